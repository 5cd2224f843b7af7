// Rights on the simulated Windows: the descriptor the journal is made with
// gives exactly Administrators, SYSTEM and the installer's user full access
// (nothing inherited, on Windows 2000 and later as on NT 4.0), and the
// recovery trusts a file by its owner and, for the journal, by who else may
// change it; where the system keeps no rights, everything is trusted as
// before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file_rights.h"
#include "platform/sim/simulated_windows.h"

namespace {

using sim::Ace;
using sim::Call;
namespace sids = sim::sids;

const char kFile[] = "C:\\Host\\~SFXJRNL.TMP";

class FileRights : public ::testing::Test {
 protected:
  FileRights() : scope_(os) {
    os.AddFolder("C:\\Host");
    // A host folder made under C:\ that every user may change.
    os.SetRights("C:\\Host", {Ace{sids::kAdministrators, sim::kFileAllAccess},
                              Ace{sids::kSystem, sim::kFileAllAccess},
                              Ace{sids::kAuthenticatedUsers, sim::kFileModify}});
  }
  // Creates `path` with the journal's descriptor, as the run does.
  void CreateWithJournalRights(const char* path) {
    JournalDescriptor descriptor;
    ASSERT_EQ(JournalDescriptor::kReady, descriptor.Build());
    platform::Handle h = platform::Os().CreateFileWithDescriptorA(
        path, platform::kGenericRead | platform::kGenericWrite, 0, platform::kCreateNew,
        descriptor.Get());
    ASSERT_NE(platform::kInvalidHandle, h);
    platform::Os().CloseHandle(h);
  }

  sim::SimulatedWindows os;

 private:
  sim::ScopedSimulation scope_;
};

TEST_F(FileRights, TheJournalsRightsAreExactlyTheTrusteesOnEveryNt) {
  for (const platform::OsVersion& version : {sim::versions::Nt40, sim::versions::WinXp,
                                             sim::versions::Win10}) {
    SCOPED_TRACE(version.major);
    os.SetVersion(version);
    os.SetProcessUser(sids::kStandardUser);
    CreateWithJournalRights(kFile);
    const std::vector<Ace> expected = {Ace{sids::kAdministrators, sim::kFileAllAccess},
                                       Ace{sids::kSystem, sim::kFileAllAccess},
                                       Ace{sids::kStandardUser, sim::kFileAllAccess}};
    EXPECT_EQ(expected, os.Rights(kFile));
    EXPECT_EQ(sids::kStandardUser, os.Owner(kFile));
    EXPECT_TRUE(TrustedFile(kFile, true));
    platform::Os().DeleteFileA(kFile);
    // Marked protected (SE_DACL_PROTECTED, bit 12 of the control word)
    // only where the system knows the mark: NT 4.0 predates it.
    JournalDescriptor descriptor;
    ASSERT_EQ(JournalDescriptor::kReady, descriptor.Build());
    const uint8_t* bytes = static_cast<const uint8_t*>(descriptor.Get());
    EXPECT_EQ(version.major >= 5, (bytes[3] & 0x10) != 0);
  }
  // A file with the folder's entries, as one made without a descriptor (or
  // with one not protected, on Windows 2000 and later) has them, is not
  // trusted as a journal; as a copy its owner decides.
  os.AddFile(kFile, "");
  os.SetOwner(kFile, sids::kAdministrators);
  EXPECT_FALSE(TrustedFile(kFile, true));
  EXPECT_TRUE(TrustedFile(kFile, false));
}

TEST_F(FileRights, TheOwnerDecides) {
  os.SetVersion(sim::versions::Win10);
  os.AddFile(kFile, "");
  os.SetRights(kFile, {Ace{sids::kAdministrators, sim::kFileAllAccess}});
  const struct {
    const char* owner;
    bool trusted;
  } cases[] = {
      {sids::kAdministrators, true}, {sids::kSystem, true},  {sids::kAdmin, true},
      {sids::kStandardUser, false},  {sids::kUsers, false},  {sids::kAuthenticatedUsers, false},
      {"S-1-5-21-1111-2222-3333", false},  // a prefix of the user's SID
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    os.SetOwner(kFile, c.owner);
    EXPECT_EQ(c.trusted, TrustedFile(kFile, true));
    EXPECT_EQ(c.trusted, TrustedFile(kFile, false));
  }
}

TEST_F(FileRights, AJournalThatOthersMayChangeIsNotTrusted) {
  os.SetVersion(sim::versions::WinXp);
  os.AddFile(kFile, "");
  os.SetOwner(kFile, sids::kAdministrators);
  const struct {
    std::vector<Ace> rights;
    bool trusted;
  } cases[] = {
      {{Ace{sids::kAdministrators, sim::kFileAllAccess}, Ace{sids::kUsers, sim::kFileReadAndExecute}},
       true},
      {{Ace{sids::kAdministrators, sim::kFileAllAccess}, Ace{sids::kEveryone, sim::kFileAllAccess, true}},
       true},  // a denial
      {{Ace{sids::kAdmin, sim::kFileAllAccess}, Ace{sids::kStandardUser, 0x2}}, false},
      {{Ace{sids::kStandardUser, 0x40000}}, false},        // may change the rights
      {{Ace{sids::kStandardUser, 0x80000}}, false},        // may take it over
      {{Ace{sids::kEveryone, 0x40000000}}, false},         // GENERIC_WRITE
      {{}, true},                                          // an empty DACL: no one at all
  };
  for (const auto& c : cases) {
    os.SetRights(kFile, c.rights);
    EXPECT_EQ(c.trusted, TrustedFile(kFile, true)) << c.rights.size();
    // The owner alone decides for a copy, which keeps its host file's rights.
    EXPECT_TRUE(TrustedFile(kFile, false));
  }
}

TEST_F(FileRights, WhereTheSystemKeepsNoRightsEverythingIsTrusted) {
  os.AddFile(kFile, "");
  os.SetOwner(kFile, sids::kStandardUser);
  // Windows 95, 98 and Me: the calls are stubs.
  for (const platform::OsVersion& version : {sim::versions::Win95, sim::versions::Win98,
                                             sim::versions::WinMe}) {
    os.SetVersion(version);
    JournalDescriptor descriptor;
    EXPECT_EQ(JournalDescriptor::kNoRights, descriptor.Build());
    EXPECT_TRUE(TrustedFile(kFile, true));
  }
  // No such calls at all.
  os.SetVersion(sim::versions::WinXp);
  os.SetHasSecurityCalls(false);
  JournalDescriptor descriptor;
  EXPECT_EQ(JournalDescriptor::kNoRights, descriptor.Build());
  EXPECT_TRUE(TrustedFile(kFile, true));
  os.SetHasSecurityCalls(true);
  EXPECT_FALSE(TrustedFile(kFile, true));
  // A FAT volume on NT: no owners, anyone may write anything there.
  os.AddDrive('D', 1 << 20);
  os.SetKeepsRights('D', false);
  os.AddFile("D:\\Host\\~SFXJRNL.TMP", "");
  EXPECT_TRUE(TrustedFile("D:\\Host\\~SFXJRNL.TMP", true));
  EXPECT_EQ(0, os.LoadedModules());
}

TEST_F(FileRights, FailuresOfTheSecurityCallsTrustNothingAndMakeNoDescriptor) {
  os.SetVersion(sim::versions::WinXp);
  os.AddFile(kFile, "");
  os.SetOwner(kFile, sids::kAdmin);
  os.SetRights(kFile, {Ace{sids::kAdmin, sim::kFileAllAccess}});
  ASSERT_TRUE(TrustedFile(kFile, true));
  os.FailCall(Call::GetFileSecurity);
  EXPECT_FALSE(TrustedFile(kFile, true));
  // Without the user, only Administrators and SYSTEM are known.
  os.FailCall(Call::GetProcessUser);
  EXPECT_FALSE(TrustedFile(kFile, true));
  os.SetOwner(kFile, sids::kAdministrators);
  os.SetRights(kFile, {Ace{sids::kSystem, sim::kFileAllAccess}});
  os.FailCall(Call::GetProcessUser);
  EXPECT_TRUE(TrustedFile(kFile, true));
  os.FailCall(Call::GetProcessUser);
  JournalDescriptor descriptor;
  EXPECT_EQ(JournalDescriptor::kFailed, descriptor.Build());
  EXPECT_FALSE(TrustedFile("C:\\Host\\absent.tmp", false));
  EXPECT_EQ(0, os.LoadedModules());
}

}  // namespace

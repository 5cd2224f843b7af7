// The installer reads what the packager writes: packages from the package
// writer are accepted with their header and table as written, and the
// writer's damaged variants are refused with the one message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "package/writer/package_writer.h"
#include "platform/sim/simulated_windows.h"
#include "support/package_fixture.h"

namespace {

using fixture::Entry;
using fixture::ToBytes;
using fixture::ToText;

// Builds one three-entry package with the fixture helpers and runs it through
// InstallJob::ReadPackage on a simulated machine, with no real files touched. The first test
// compares the job's header, entry table and block offset with the raw file bytes, found through
// the trailer's offset. The second plants a damaged variant per round and checks the return value
// and the messages shown. In both, the simulation must be in place before the job is created,
// because the job reads its installer through it.
constexpr auto& kExePath = fixture::kInstallerPath;
constexpr size_t kStubSize = 1024;

package::HeaderTexts WrittenTexts() {
  return fixture::PackageTexts("Add-on", "Line one\r\nLine two", "Pkg01");
}

std::vector<package::EntrySpec> WrittenEntries() {
  std::vector<package::EntrySpec> specs;
  specs.push_back(Entry("Data\\a.txt", ToBytes("stored bytes")));
  // The three entries differ on purpose: a short one with default settings, 20000 equal bytes that
  // pack well under Best, and one carrying the skip flag, which must still be counted in the
  // table.
  specs.push_back(
      Entry("Data\\big.dat", ToBytes(std::string(20000, 'z')), package::Compression::Best));
  specs.push_back(
      Entry("Data\\skip.dat", ToBytes("skipped"), package::Compression::None, package::kSkipFlag));
  return specs;
}

std::vector<uint8_t> WrittenPackage() {
  return fixture::BuildPackage(fixture::MakeFakeStub(kStubSize), WrittenTexts(), WrittenEntries());
}

TEST(WriterAgreement, WrittenPackageIsReadAsWritten) {
  sim::SimulatedWindows machine;
  sim::ScopedSimulation scope(machine);
  std::vector<uint8_t> file =
      fixture::PutInstaller(machine, kStubSize, WrittenTexts(), WrittenEntries());
  // Stops here on a failed build, since the comparisons below index into the file's bytes.
  ASSERT_FALSE(file.empty());

  InstallJob job("\"C:\\Setup\\inst.exe\"");
  ASSERT_EQ(job.ReadPackage(), kGoOn);
  EXPECT_TRUE(machine.messages.empty());
  uint32_t offset = fixture::GetTrailer(file);
  // The package starts right after the stub, so the trailer's offset equals kStubSize.
  EXPECT_EQ(offset, 1024u);
  EXPECT_EQ(std::memcmp(&job.Header(), file.data() + offset, sizeof job.Header()), 0);
  EXPECT_STREQ(job.GetTitle(), "Add-on");
  ASSERT_EQ(job.EntryCount(), 3u);
  EXPECT_EQ(std::memcmp(job.EntryTable(), file.data() + offset + 1248, 3 * 276), 0);
  // With a 1248-byte header and three 276-byte entries, the first block lies at 1024 + 1248 + 828
  // = 3100.
  EXPECT_EQ(job.FirstBlockOffset(), offset + 1248u + 3u * 276u);
  // The blocks lie back to back from there up to the integrity record
  // (a CRC per block and a 32-byte footer) before the trailer.
  uint64_t blocks = 0;
  for (uint32_t i = 0; i < job.EntryCount(); ++i) blocks += job.EntryTable()[i].packedSize;
  EXPECT_EQ(job.FirstBlockOffset() + blocks + 3 * 4 + 32 + 4, file.size());
  EXPECT_NE(job.BlockCrcs(), nullptr);
  EXPECT_FALSE(job.EntryTable()[1].IsStored());
}

TEST(WriterAgreement, WritersDamagedPackagesAreRefused) {
  const fixture::Damage damages[] = {
      fixture::Damage::OffsetIs100,        fixture::Damage::OffsetBeyondFile,
      fixture::Damage::OffsetAtFileLength, fixture::Damage::EntryCountZero,
      fixture::Damage::TableRunsPastEnd,   fixture::Damage::HeaderRunsPastEnd,
  };
  std::vector<uint8_t> good = WrittenPackage();
  ASSERT_FALSE(good.empty());
  for (fixture::Damage d : damages) {
    SCOPED_TRACE(static_cast<int>(d));
    // A fresh machine per round keeps earlier messages out of the list, so the comparison below
    // proves exactly one message for this damage.
    sim::SimulatedWindows machine;
    sim::ScopedSimulation scope(machine);
    machine.AddFile(kExePath, ToText(fixture::MakeDamaged(good, d)));
    InstallJob job("\"C:\\Setup\\inst.exe\"");
    EXPECT_EQ(job.ReadPackage(), kStop);
    EXPECT_EQ(machine.MessageTexts(), std::vector<std::string>{kDamagedPackage});
  }
}

}  // namespace

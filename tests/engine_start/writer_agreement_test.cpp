// The installer reads what the packager writes: packages from the package
// writer are accepted with their header and table as written, and the
// writer's damaged variants are refused with the one message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/install_job.h"
#include "package/package_writer.h"
#include "platform/sim/simulated_windows.h"

namespace {

const char kDamaged[] = "この実行ファイルが壊れている可能性があります。";
const char kExePath[] = "C:\\Setup\\inst.exe";

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> WrittenPackage() {
  package::HeaderTexts texts;
  texts.title = "Add-on";
  texts.description = "Line one\r\nLine two";
  texts.hostProductKey = "Host";
  texts.makerKey = "Maker";
  texts.packageId = "Pkg01";
  std::vector<package::EntrySpec> specs(3);
  specs[0].relativePath = "Data\\a.txt";
  specs[0].data = Bytes("stored bytes");
  specs[1].relativePath = "Data\\big.dat";
  specs[1].data = Bytes(std::string(20000, 'z'));
  specs[1].compression = package::Compression::Best;
  specs[2].relativePath = "Data\\skip.dat";
  specs[2].data = Bytes("skipped");
  specs[2].flags = package::kSkipFlag;
  return package::BuildPackage(package::MakeFakeStub(1024), texts, specs);
}

std::string AsText(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(WriterAgreement, WrittenPackageIsReadAsWritten) {
  sim::SimulatedWindows machine;
  sim::ScopedSimulation scope(machine);
  std::vector<uint8_t> file = WrittenPackage();
  ASSERT_FALSE(file.empty());
  machine.AddFile(kExePath, AsText(file));

  InstallJob job("\"C:\\Setup\\inst.exe\"");
  ASSERT_EQ(job.ReadPackage(), 1);
  EXPECT_TRUE(machine.messages.empty());
  uint32_t offset = package::GetTrailer(file);
  EXPECT_EQ(offset, 1024u);
  EXPECT_EQ(std::memcmp(&job.header, file.data() + offset, sizeof job.header), 0);
  EXPECT_STREQ(job.GetTitle(), "Add-on");
  ASSERT_EQ(job.entryCount, 3u);
  EXPECT_EQ(std::memcmp(job.entryTable.get(), file.data() + offset + 1248, 3 * 276), 0);
  EXPECT_EQ(job.firstBlockOffset, offset + 1248u + 3u * 276u);
  // The blocks lie back to back from there up to the trailer.
  uint64_t blocks = 0;
  for (uint32_t i = 0; i < job.entryCount; ++i) blocks += job.entryTable[i].packedSize;
  EXPECT_EQ(job.firstBlockOffset + blocks + 4, file.size());
  EXPECT_FALSE(job.entryTable[1].IsStored());
}

TEST(WriterAgreement, WritersDamagedPackagesAreRefused) {
  const package::Damage damages[] = {
      package::Damage::OffsetIs100,        package::Damage::OffsetBeyondFile,
      package::Damage::OffsetAtFileLength, package::Damage::EntryCountZero,
      package::Damage::TableRunsPastEnd,   package::Damage::HeaderRunsPastEnd,
  };
  std::vector<uint8_t> good = WrittenPackage();
  ASSERT_FALSE(good.empty());
  for (package::Damage d : damages) {
    SCOPED_TRACE(static_cast<int>(d));
    sim::SimulatedWindows machine;
    sim::ScopedSimulation scope(machine);
    machine.AddFile(kExePath, AsText(package::MakeDamaged(good, d)));
    InstallJob job("\"C:\\Setup\\inst.exe\"");
    EXPECT_EQ(job.ReadPackage(), 0);
    EXPECT_EQ(machine.MessageTexts(), std::vector<std::string>{kDamaged});
  }
}

}  // namespace

// Where a package ends in a signed program: the certificate table the PE
// header's security directory names, less the zero padding a signing tool
// puts before it; and the directories the reader refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/byte_source.h"
#include "package/certificate_table.h"
#include "package/package_head.h"
#include "lwc/little_endian.h"
#include "package/writer/package_writer.h"
#include "support/package_builder.h"
#include "support/signed_file.h"

namespace package {
namespace {

using fixture::kOptionalHeaderAt;
using fixture::kPeHeaderAt;
using fixture::kSecurityDirectoryAt;

// A package of `entries` one-byte-longer files, so that lengths vary.
std::vector<uint8_t> Installer(size_t stubSize, int entries, Record record) {
  HeaderTexts texts;
  texts.title = "Signed";
  std::vector<EntrySpec> specs(entries);
  for (int i = 0; i < entries; ++i) {
    specs[i].relativePath = "f" + std::to_string(i);
    specs[i].data = std::vector<uint8_t>(static_cast<size_t>(i) + 1, 'x');
  }
  return fixture::BuildPackage(fixture::PeProgram(stubSize), texts, specs, record);
}

std::vector<uint8_t> Signed(const std::vector<uint8_t>& file) {
  return fixture::SignedAsByATool(file);
}

HeadStatus Read(const std::vector<uint8_t>& file, PackageHead* head) {
  MemorySource source(file.data(), file.size());
  return ReadPackageHead(source, head);
}

TEST(SignedPackage, EndsAtTheTableLessTheSigningToolsPadding) {
  // Every padding from 0 to 7 bytes, with and without the integrity record;
  // the trailer (an offset below 65536) always ends in zero bytes.
  for (int entries = 1; entries <= 8; ++entries) {
    for (Record record : {Record::With, Record::Without}) {
      const std::vector<uint8_t> unsignedFile = Installer(600, entries, record);
      ASSERT_FALSE(unsignedFile.empty());
      const size_t padding = (8 - unsignedFile.size() % 8) % 8;
      // A package without the record has no signature to find its end by:
      // only an unpadded one is read (sfxpack writes no such package).
      if (record == Record::Without && padding != 0) continue;
      SCOPED_TRACE("entries " + std::to_string(entries) + ", padding " + std::to_string(padding) +
                   (record == Record::With ? ", record" : ", no record"));
      const std::vector<uint8_t> file = Signed(unsignedFile);
      PackageHead head;
      ASSERT_EQ(Read(file, &head), HeadStatus::Ok);
      EXPECT_EQ(head.fileLength, file.size());
      EXPECT_EQ(head.packageEnd, unsignedFile.size());
      EXPECT_EQ(head.certificates.offset, unsignedFile.size() + padding);
      EXPECT_EQ(head.certificates.size, 1200u);
      EXPECT_EQ(head.certificates.padding, padding);
      EXPECT_EQ(head.packageOffset, 600u);
      EXPECT_EQ(head.entryCount, static_cast<uint32_t>(entries));
    }
  }
}

TEST(SignedPackage, AnUnsignedFileIsReadAsBefore) {
  const std::vector<uint8_t> file = Installer(600, 3, Record::With);
  PackageHead head;
  ASSERT_EQ(Read(file, &head), HeadStatus::Ok);
  EXPECT_FALSE(head.certificates.Present());
  EXPECT_EQ(head.packageEnd, file.size());

  // A directory of size 0 names no table, whatever its address says; so do
  // a PE header with fewer than five directories and a file that is no PE.
  struct Case {
    const char* name;
    uint32_t at, value;
  } cases[] = {
      {"size 0, address set", kSecurityDirectoryAt, 0x12345678},
      {"four data directories", kOptionalHeaderAt + 92, 4},
      {"not PE32", kOptionalHeaderAt, 0x020B},
      {"no PE signature", kPeHeaderAt, 0x00004551},
      {"PE header beyond the file", 0x3C, 0x7FFFFFF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> changed = file;
    StoreLe32(&changed[kSecurityDirectoryAt], static_cast<uint32_t>(file.size()));
    StoreLe32(&changed[kSecurityDirectoryAt + 4], 0);
    StoreLe32(&changed[c.at], c.value);
    if (c.at != kSecurityDirectoryAt) StoreLe32(&changed[kSecurityDirectoryAt + 4], 100);
    PackageHead read;
    ASSERT_EQ(Read(changed, &read), HeadStatus::Ok);
    EXPECT_FALSE(read.certificates.Present());
    EXPECT_EQ(read.packageEnd, changed.size());
  }
}

TEST(SignedPackage, DamagedSecurityDirectoriesAreRefused) {
  const std::vector<uint8_t> good = Signed(Installer(600, 3, Record::With));
  const uint32_t length = static_cast<uint32_t>(good.size());
  const uint32_t table = LoadLe32(&good[kSecurityDirectoryAt]);
  struct Case {
    const char* name;
    uint32_t offset, size;
    HeadStatus status;  // Ok here: refused by the rules after the end is found
  } cases[] = {
      {"starts beyond the file", length + 8, 8, HeadStatus::CertificateTableOutsideFile},
      {"runs past the end", table, length - table + 1, HeadStatus::CertificateTableOutsideFile},
      {"size wraps around", table, 0xFFFFFFF8u, HeadStatus::CertificateTableOutsideFile},
      {"ends before the end", table, length - table - 8, HeadStatus::CertificateTableNotAtEnd},
      {"starts inside the header", 600 + 400, length - 1000, HeadStatus::OffsetTooSmall},
      {"covers the whole file", 0, length, HeadStatus::TooShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    StoreLe32(&bad[kSecurityDirectoryAt], c.offset);
    StoreLe32(&bad[kSecurityDirectoryAt + 4], c.size);
    PackageHead head;
    EXPECT_EQ(Read(bad, &head), c.status);
    EXPECT_EQ(head.entries, nullptr);
  }
}

// Readers never look past the file, also for a directory at the very end
// of a short file and a table shorter than the padding search.
TEST(SignedPackage, ShortFilesAndTablesAreReadWithinTheFile) {
  std::vector<uint8_t> file = fixture::PeProgram(0x200);
  StoreLe32(&file[kSecurityDirectoryAt], 8);
  StoreLe32(&file[kSecurityDirectoryAt + 4], 0x200 - 8);
  PackageHead head;
  EXPECT_EQ(Read(file, &head), HeadStatus::OffsetTooSmall);  // the trailer at 4 reads 0
  EXPECT_EQ(head.packageEnd, 8u);
  CertificateTable table;
  MemorySource source(file.data(), file.size());
  EXPECT_EQ(FindCertificateTable(source, file.size() - 1, &table), TableStatus::OutsideFile);
}

}  // namespace
}  // namespace package

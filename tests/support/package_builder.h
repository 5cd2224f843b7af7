// The tests' one package builder: installer files for every native test, the
// benchmarks and the fuzz seeds. Good packages come from the product's
// package writer; damaged ones are made from them here, by entries whose
// record and block the writer would never write and by changing the bytes
// of a written file. No test framework in here; callers check the results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/writer/package_writer.h"
#include "package/records.h"

namespace fixture {

std::vector<uint8_t> ToBytes(const std::string& text);
std::string ToText(const std::vector<uint8_t>& bytes);

// A deterministic stand-in for the installer program: "MZ" and filler,
// `size` bytes long.
std::vector<uint8_t> MakeFakeStub(size_t size);
// The same (at least 98 bytes) in the form the packager asks of a stub:
// "MZ", a PE header right after it (at offset 4, as its offset at 0x3C
// says), machine i386, a PE32 optional header, the Windows GUI subsystem,
// an executable image, no certificate table. It has no sections, so sfxpack
// build refuses it once past those checks: a stub it builds on is
// MakeStubWithResources() (support/pe_stub_fixture.h).
std::vector<uint8_t> MakePeStub(size_t size);

// Header texts naming the package, its host and the host's maker; no
// program and no arguments.
package::HeaderTexts PackageTexts(const std::string& title, const std::string& description,
                                  const std::string& packageId,
                                  const std::string& hostProductKey = "Host",
                                  const std::string& makerKey = "Maker");

// The header the writer makes from `texts`. A text that does not fit its
// field is the test's own mistake and ends the program.
package::PackageHeader Header(const package::HeaderTexts& texts);

package::EntrySpec Entry(const std::string& path, std::vector<uint8_t> data,
                         package::Compression compression = package::Compression::None,
                         uint32_t flags = 0);

// An entry's record and block as given, not as the writer makes them: a
// block that is no LWC block, a size field that does not go with its block,
// reserved bits set, a path that fills its field (cut to the field, without
// a terminator then). The packed size is the block's length.
package::BuiltEntry RawEntry(const std::string& path, std::vector<uint8_t> block,
                             uint32_t sizeField, uint32_t flags = 0, uint32_t reserved = 0);
// A stored entry: the data as its block, its length as the size field.
package::BuiltEntry StoredEntry(const std::string& path, const std::string& data,
                                uint32_t flags = 0);
// The writer's record and block for `spec`; a spec the writer refuses is
// the test's own mistake and ends the program.
package::BuiltEntry Built(const package::EntrySpec& spec);
// The writer's entry for `spec` with another size field.
package::BuiltEntry WithSizeField(const package::EntrySpec& spec, uint32_t sizeField);

// The writer's installer: `stub`, then the package. Empty when the writer
// refuses it.
std::vector<uint8_t> BuildPackage(const std::vector<uint8_t>& stub,
                                  const package::HeaderTexts& texts,
                                  const std::vector<package::EntrySpec>& specs,
                                  package::Record record = package::Record::With);
std::vector<uint8_t> BuildPackage(const std::vector<uint8_t>& stub,
                                  const package::PackageHeader& header,
                                  const std::vector<package::BuiltEntry>& entries,
                                  package::Record record = package::Record::With);

// The trailer (the last 4 bytes: the package offset) of a whole file.
uint32_t GetTrailer(const std::vector<uint8_t>& file);
void SetTrailer(std::vector<uint8_t>* file, uint32_t packageOffset);
// The entry count of the package the trailer points to.
void SetEntryCount(std::vector<uint8_t>* file, uint32_t count);
// The same package behind a stub of `stubSize` bytes (cut or filled in
// front of the package, the trailer following): also below the 101 bytes the
// writer refuses. A package with an integrity record then disagrees with it.
std::vector<uint8_t> WithStubSize(const std::vector<uint8_t>& file, size_t stubSize);

// Damaged packages, made from a good one.
enum class Damage {
  OffsetIs100,         // trailer holds 100
  OffsetBeyondFile,    // trailer holds the file's length + 1
  OffsetAtFileLength,  // trailer holds the file's length
  EntryCountZero,      // the entry count reads 0
  TableRunsPastEnd,    // the entry count makes the table end past the file
  HeaderRunsPastEnd,   // the package offset leaves less than a header before the end
  TitleUnterminated,   // the title fills its field, with no terminator
  EntryPathUnterminated,  // the first entry's path fills its field, with no terminator
};

// A copy of `good` (a whole installer with a valid trailer) with `damage`.
std::vector<uint8_t> MakeDamaged(const std::vector<uint8_t>& good, Damage damage);

}  // namespace fixture

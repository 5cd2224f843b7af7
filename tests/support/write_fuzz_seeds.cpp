// The package reader fuzz target's hand-made seeds, from the tests' package
// builder: good packages of a few kinds of entry, packages the writer's
// damage helpers break, one with an integrity record. The corpus
// (fuzz/corpus/package_reader_fuzz) also keeps inputs the fuzzer found,
// which no builder makes; those are left as they are.
//
//   write_fuzz_seeds DIR          writes the seeds into DIR
//   write_fuzz_seeds --check DIR  exit 1 when a seed in DIR is not what the
//                                 builder makes now (ctest runs this)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/package_builder.h"

namespace {

using fixture::Entry;
using fixture::ToBytes;

struct Seed {
  const char* name;
  std::vector<uint8_t> bytes;
};

// 280 bytes of a text that repeats every 35 bytes.
std::vector<uint8_t> Repeating() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "abcabc" + std::to_string(i % 5);
  return ToBytes(text);
}

std::vector<Seed> Seeds() {
  const std::vector<uint8_t> stub = fixture::MakeFakeStub(128);
  const package::HeaderTexts plain = fixture::PackageTexts("T", "D", "", "", "");
  const package::Record without = package::Record::Without;

  // Every kind of entry for a folder choice: stored, in folders, skipped, empty.
  const std::vector<uint8_t> folderChoice = fixture::BuildPackage(
      stub, plain,
      {Entry("A.txt", ToBytes("hello")), Entry("Sub\\Deep\\B.bin", Repeating()),
       Entry("Skip.dat", ToBytes("zz"), package::Compression::None, package::kSkipFlag),
       Entry("Empty", {})},
      without);

  package::HeaderTexts hostTexts = fixture::PackageTexts("T", "D", "P1", "Host", "Maker");
  hostTexts.programText = "A.txt";

  std::vector<Seed> seeds;
  seeds.push_back({"folder_choice", folderChoice});
  const struct {
    const char* name;
    fixture::Damage damage;
  } damaged[] = {
      {"count_zero", fixture::Damage::EntryCountZero},
      {"offset_100", fixture::Damage::OffsetIs100},
      {"table_past_end", fixture::Damage::TableRunsPastEnd},
  };
  for (const auto& d : damaged) {
    seeds.push_back({d.name, fixture::MakeDamaged(folderChoice, d.damage)});
  }
  seeds.push_back({"host_named", fixture::BuildPackage(stub, hostTexts,
                                                       {Entry("A.txt", ToBytes("x"))}, without)});
  seeds.push_back({"replace_host_file",
                   fixture::BuildPackage(stub, plain,
                                         {Entry("Sub\\C.bin", Repeating()),
                                          Entry("Host.dat", ToBytes("replaced"))},
                                         without)});
  // A stored block that starts like an LWC block, and a size field that is
  // not its block's.
  seeds.push_back(
      {"magic_and_mismatch",
       fixture::BuildPackage(stub, fixture::Header(plain),
                             {fixture::StoredEntry("Magic.bin", "LWC\x1Astored"),
                              fixture::RawEntry("Mis.bin", Repeating(), 7)},
                             without)});
  std::string data;
  for (int i = 0; i < 20; ++i) data += "data ";
  // Behind a stub of zeros after its "MZ".
  std::vector<uint8_t> zeroStub(200);
  zeroStub[0] = 'M';
  zeroStub[1] = 'Z';
  seeds.push_back(
      {"integrity_record",
       fixture::BuildPackage(zeroStub, fixture::PackageTexts("T", "", "", "Host", ""),
                             {Entry("a.txt", ToBytes("hello")), Entry("b\\c.txt", ToBytes(data)),
                              Entry("e.dat", {})})});
  return seeds;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: write_fuzz_seeds [--check] DIR\n");
    return 2;
  }
  const std::string dir = argv[argc - 1];
  int status = 0;
  for (const Seed& seed : Seeds()) {
    const std::string path = dir + "/" + seed.name;
    if (seed.bytes.empty()) {
      std::fprintf(stderr, "write_fuzz_seeds: the builder refused %s\n", seed.name);
      status = 1;
      continue;
    }
    if (check) {
      std::vector<uint8_t> stored;
      if (!ReadWhole(path, &stored) || stored != seed.bytes) {
        std::fprintf(stderr,
                     "write_fuzz_seeds: %s is not the builder's seed (write_fuzz_seeds %s "
                     "writes it)\n",
                     path.c_str(), dir.c_str());
        status = 1;
      }
      continue;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()),
              static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "write_fuzz_seeds: cannot write %s\n", path.c_str());
      status = 1;
    }
  }
  return status;
}

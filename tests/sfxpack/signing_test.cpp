// Signed installers from sfxpack build (--sign, [installer] sign), what
// list and verify say about their signatures, and signing commands that
// fail. The signing tool is the real osslsigncode with a key and a
// self-signed certificate made by openssl for the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "package/writer/package_image.h"
#include "sfxpack_test_util.h"
#include "support/pe_stub_fixture.h"
#include "tools/sfxpack/system/run_command.h"

namespace sfxpack {
namespace {

namespace fs = std::filesystem;
using sfxpack_test::Outcome;
using sfxpack_test::ReadBytes;
using sfxpack_test::ScratchDir;
using sfxpack_test::Sfxpack;
using sfxpack_test::WriteBytes;
using sfxpack_test::WriteFile;
using ::testing::HasSubstr;

// A project whose payload file has `size` bytes, and a key and a
// certificate to sign with.
struct Project {
  ScratchDir dir;
  explicit Project(size_t size = 5, const std::string& installerTable = "") {
    WriteFile(dir / "payload/a.txt", std::string(size, 'a'));
    WriteFile(dir / "manifest.toml",
              "title = \"Signed\"\n[[file]]\nsource = \"payload/a.txt\"\npath = \"a.txt\"\n" +
                  installerTable);
    WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  Outcome Build(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"build", Path("manifest.toml"), "-o", Path("setup.exe"),
                                     "--stub", Path("stub.exe")};
    args.insert(args.end(), extra.begin(), extra.end());
    return Sfxpack(args);
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A key and a self-signed certificate, made once per test run.
const fs::path& SigningKeys() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("sfxpack-signing-" + std::to_string(getpid()));
    fs::create_directories(d);
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
                                "'/CN=sfxpack test' -keyout '" + (d / "key.pem").string() +
                                "' -out '" + (d / "cert.pem").string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << "openssl (scripts/setup.sh installs it)";
    return d;
  }();
  return dir;
}

std::vector<std::string> OsslSign(const std::string& digest, bool nest = false) {
  std::vector<std::string> words = {"osslsigncode", "sign", "-certs",
                                    (SigningKeys() / "cert.pem").string(), "-key",
                                    (SigningKeys() / "key.pem").string(), "-h", digest};
  if (nest) words.push_back("-nest");
  words.insert(words.end(), {"-in", "{in}", "-out", "{out}"});
  return words;
}

std::string TomlArray(const std::vector<std::string>& words) {
  std::string text = "[";
  for (const std::string& w : words) text += (text.size() > 1 ? ", '" : "'") + w + "'";
  return text + "]";
}

std::string Quoted(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "'" : " '") + w + "'";
  return text;
}

bool OsslVerify(const fs::path& file) {
  const std::string command = "osslsigncode verify -CAfile '" +
                              (SigningKeys() / "cert.pem").string() + "' -in '" + file.string() +
                              "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(SfxpackSigning, UnsignedInstallersHaveALengthThatIsAMultipleOf8) {
  std::set<size_t> paddings;
  for (size_t size = 1; size <= 8; ++size) {
    SCOPED_TRACE(size);
    Project p(size);
    ASSERT_EQ(p.Build().code, 0);
    const std::vector<uint8_t> file = ReadBytes(p.dir / "setup.exe");
    EXPECT_EQ(file.size() % 8, 0u);
    package::PackageImage image;
    ASSERT_EQ(package::ReadPackageImage(file.data(), file.size(), &image),
              package::ImageStatus::Ok);
    // The padding lies between the stub (whole 512-byte units) and the
    // header, as zero bytes.
    const size_t stubEnd = image.packageOffset / 512 * 512;
    for (size_t i = stubEnd; i < image.packageOffset; ++i) EXPECT_EQ(file[i], 0);
    paddings.insert(image.packageOffset - stubEnd);
    EXPECT_EQ(std::string(image.header.title), "Signed");
  }
  // Eight payload lengths in a row need eight different paddings.
  EXPECT_EQ(paddings.size(), 8u);
}

TEST(SfxpackSigning, TheManifestsCommandSignsAndVerifyChecksTheDigest) {
  for (const char* digest : {"sha256", "sha1"}) {
    SCOPED_TRACE(digest);
    Project p(1000, "[installer]\nsign = " + TomlArray(OsslSign(digest)) + "\n");
    const Outcome build = p.Build();
    ASSERT_EQ(build.code, 0) << build.err;
    EXPECT_THAT(build.out, HasSubstr(", signed"));
    // Nothing but the output is left beside it.
    EXPECT_EQ(p.Entries(),
              (std::vector<std::string>{"manifest.toml", "payload", "setup.exe", "stub.exe"}));
    EXPECT_TRUE(OsslVerify(p.dir / "setup.exe"));
    const std::string name = std::strcmp(digest, "sha256") == 0 ? "SHA-256" : "SHA-1";
    const Outcome verify = Sfxpack({"verify", p.Path("setup.exe")});
    EXPECT_EQ(verify.code, 0) << verify.err;
    EXPECT_THAT(verify.out, HasSubstr("signed: " + name + ", the digest matches the file"));
    const Outcome list = Sfxpack({"list", p.Path("setup.exe")});
    EXPECT_THAT(list.out, HasSubstr("signature:        " + name + ", the digest matches the file"));
  }
}

TEST(SfxpackSigning, NestedSignaturesAndAChangedByte) {
  Project p(1000);
  const Outcome build = p.Build({"--sign", Quoted(OsslSign("sha256"))});
  ASSERT_EQ(build.code, 0) << build.err;
  // A second signature nested in the first, by hand.
  const std::string nest = "osslsigncode sign -nest -h sha1 -certs '" +
                           (SigningKeys() / "cert.pem").string() + "' -key '" +
                           (SigningKeys() / "key.pem").string() + "' -in '" +
                           p.Path("setup.exe") + "' -out '" + p.Path("nested.exe") +
                           "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(nest.c_str()), 0);
  EXPECT_TRUE(OsslVerify(p.dir / "nested.exe"));
  const Outcome nested = Sfxpack({"verify", p.Path("nested.exe")});
  EXPECT_EQ(nested.code, 0) << nested.err;
  EXPECT_THAT(nested.out, HasSubstr("signed: SHA-256, the digest matches the file; 1 nested: "
                                    "SHA-1, the digest matches the file"));
  // SHA-256 first: the systems that read only the first cannot check it.
  EXPECT_THAT(nested.out, HasSubstr("signatures in order: 1. SHA-256 (read by every Windows), "
                                    "2. SHA-1 (nested, read from Windows 8 on)\n"));
  EXPECT_EQ(nested.err,
            "sfxpack: warning: signature: the first signature is SHA-256: Windows XP, Vista and "
            "7 read only the first signature, and without their SHA-2 updates they cannot check "
            "it (unknown publisher); sign with SHA-1 first and nest SHA-256 in it (osslsigncode "
            "sign -nest, signtool sign /as)\n");

  // SHA-1 first with SHA-256 nested, as the guide signs: no warning.
  const std::string sha1 = "osslsigncode sign -h sha1 -certs '" +
                           (SigningKeys() / "cert.pem").string() + "' -key '" +
                           (SigningKeys() / "key.pem").string() + "' -in '" + p.Path("setup.exe") +
                           "' -out '" + p.Path("sha1.exe") + "' >/dev/null 2>&1";
  const std::string sha256 = "osslsigncode sign -nest -h sha256 -certs '" +
                             (SigningKeys() / "cert.pem").string() + "' -key '" +
                             (SigningKeys() / "key.pem").string() + "' -in '" + p.Path("sha1.exe") +
                             "' -out '" + p.Path("both.exe") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(sha1.c_str()), 0);
  ASSERT_EQ(std::system(sha256.c_str()), 0);
  const Outcome both = Sfxpack({"verify", p.Path("both.exe")});
  EXPECT_EQ(both.code, 0) << both.err;
  EXPECT_EQ(both.err, "");
  EXPECT_THAT(both.out, HasSubstr("signatures in order: 1. SHA-1 (read by every Windows), 2. "
                                  "SHA-256 (nested, read from Windows 8 on)\n"));

  // One byte of the program's headers, which no CRC of the package covers.
  std::vector<uint8_t> bytes = ReadBytes(p.dir / "nested.exe");
  bytes[0x300] ^= 0x01;
  WriteBytes(p.dir / "changed.exe", bytes);
  const Outcome changed = Sfxpack({"verify", p.Path("changed.exe")});
  EXPECT_EQ(changed.code, 1);
  EXPECT_THAT(changed.err, HasSubstr("signature: the signature's SHA-256 digest does not match "
                                     "the file's bytes (changed after signing)"));
  EXPECT_THAT(changed.err, HasSubstr("nested signature 1: the signature's SHA-1 digest"));
  EXPECT_THAT(changed.err, HasSubstr("2 problem(s) found"));
  const Outcome list = Sfxpack({"list", p.Path("changed.exe")});
  EXPECT_EQ(list.code, 0);
  EXPECT_THAT(list.out, HasSubstr("SHA-256, the digest does NOT match the file"));
}

TEST(SfxpackSigning, AFailedSigningCommandLeavesNoOutput) {
  const struct {
    const char* command;
    const char* message;
  } cases[] = {
      {"sh -c 'echo the key is locked >&2; exit 3' sh {in} {out}",
       "failed (exit status 3); nothing written; it said:\nthe key is locked"},
      {"sh -c 'kill -9 $$' sh {in} {out}", "failed (killed by signal 9)"},
      {"no-such-signing-tool {in} {out}", "failed (not started: 'no-such-signing-tool': No such file"},
      {"cp {in} {out}", "carries no signature"},
      {"sh -c 'exit 0' {in} {out}", "cannot open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Project p(1000);
    WriteFile(p.dir / "setup.exe", "the old installer");
    const Outcome run = p.Build({"--sign", c.command});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(sfxpack_test::ReadFile(p.dir / "setup.exe"), "the old installer");
    EXPECT_EQ(p.Entries(),
              (std::vector<std::string>{"manifest.toml", "payload", "setup.exe", "stub.exe"}));
  }
}

// A command with {in} alone signs in place, as signtool does: it gets a
// copy of the finished file, and the same checks follow.
TEST(SfxpackSigning, ACommandWithInAloneSignsACopyInPlace) {
  // osslsigncode made to sign in place: into a file beside {in}, then over it.
  ScratchDir tools;
  std::string words;
  for (const std::string& w : OsslSign("sha256"))
    words += w == "{in}" ? " \"$1\"" : w == "{out}" ? " \"$1.tmp\"" : " '" + w + "'";
  WriteFile(tools / "sign-in-place.sh", "set -e\n" + words.substr(1) +
                                           " >/dev/null\nmv \"$1.tmp\" \"$1\"\n");
  const std::string inPlace = "sh " + (tools / "sign-in-place.sh").string() + " {in}";
  Project p(1000);
  WriteFile(p.dir / "setup.exe", "the old installer");
  const Outcome build = p.Build({"--sign", inPlace});
  ASSERT_EQ(build.code, 0) << build.err;
  EXPECT_THAT(build.out, HasSubstr(", signed"));
  EXPECT_EQ(p.Entries(),
            (std::vector<std::string>{"manifest.toml", "payload", "setup.exe", "stub.exe"}));
  EXPECT_TRUE(OsslVerify(p.dir / "setup.exe"));
  EXPECT_THAT(Sfxpack({"verify", p.Path("setup.exe")}).out,
              HasSubstr("signed: SHA-256, the digest matches the file"));

  // An in-place signer that signs nothing, or that changes the package: the
  // old installer stays, nothing is left beside it.
  const struct {
    const char* command;
    const char* message;
  } refused[] = {
      {"true {in}", "carries no signature"},
      {"sh -c 'printf x >> \"$1\"' sh {in}", "holds no valid package"},
      {"rm {in}", "cannot open"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.command);
    WriteFile(p.dir / "setup.exe", "the old installer");
    const Outcome run = p.Build({"--sign", c.command});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(sfxpack_test::ReadFile(p.dir / "setup.exe"), "the old installer");
    EXPECT_EQ(p.Entries(),
              (std::vector<std::string>{"manifest.toml", "payload", "setup.exe", "stub.exe"}));
  }
}

TEST(SfxpackSigning, TheCommandLineIsCheckedBeforeAnythingIsBuilt) {
  const struct {
    const char* command;
    const char* message;
  } cases[] = {
      {"signtool sign /f x.pfx {out}", "--sign: must name the file to sign as {in} (and the signed "
                                       "file as {out}, unless the tool signs {in} in place)"},
      {"signtool 'sign {in} {out}", "--sign: a quote (') is not closed"},
      {"  ", "--sign: names no program"},
      {"", "--sign: names no program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Project p;
    const Outcome run = p.Build({"--sign", c.command});
    EXPECT_EQ(run.code, 2);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_FALSE(fs::exists(p.dir / "setup.exe"));
  }
}

TEST(SfxpackSigning, ASignedStubIsRefused) {
  Project p;
  const std::string sign = "osslsigncode sign -certs '" + (SigningKeys() / "cert.pem").string() +
                           "' -key '" + (SigningKeys() / "key.pem").string() + "' -in '" +
                           p.Path("stub.exe") + "' -out '" + p.Path("signed-stub.exe") +
                           "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(sign.c_str()), 0);
  const Outcome run = Sfxpack({"build", p.Path("manifest.toml"), "-o", p.Path("setup.exe"),
                               "--stub", p.Path("signed-stub.exe")});
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, HasSubstr("is signed (it has a certificate table)"));
  EXPECT_FALSE(fs::exists(p.dir / "setup.exe"));
}

TEST(SplitCommand, WordsQuotesAndEscapes) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"a  b\tc", {"a", "b", "c"}},
      {"osslsigncode sign -n 'My Add-on' -in {in}", {"osslsigncode", "sign", "-n", "My Add-on", "-in", "{in}"}},
      {"\"C:\\Program Files\\signtool.exe\" x", {"C:\\Program Files\\signtool.exe", "x"}},
      {"a\"b c\"d 'e\\f'", {"ab cd", "e\\f"}},
      {"\"q\\\"q\" \\$HOME \\;", {"q\"q", "$HOME", ";"}},
      {"'' x", {"", "x"}},
      {"$(rm -rf x) ; |", {"$(rm", "-rf", "x)", ";", "|"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> words;
    std::string error;
    ASSERT_TRUE(SplitCommand(c.text, &words, &error)) << error;
    EXPECT_EQ(words, c.words);
  }
  std::vector<std::string> words;
  std::string error;
  EXPECT_FALSE(SplitCommand("a \"b", &words, &error));
  EXPECT_FALSE(SplitCommand("a b\\", &words, &error));
}

}  // namespace
}  // namespace sfxpack

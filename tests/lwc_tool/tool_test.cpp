// The lwc command line tool: pack and unpack through files, its refusals
// and messages, and that a failed unpack leaves no output file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lwc/codec_data.h"
#include "lwc/lwc_block.h"
#include "tools/lwc/lwc_tool.h"

namespace {

using codec_data::Bytes;

class LwcTool : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lwc-tool-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const Bytes& data) {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  Bytes Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) { return std::ifstream(Path(name)).good(); }

  // `input` is what "-" reads.
  int Run(std::vector<std::string> args, const std::string& input = std::string()) {
    args.insert(args.begin(), "lwc");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    out.str("");
    err.str("");
    std::istringstream in(input);
    return lwc::RunTool(static_cast<int>(argv.size()), argv.data(), out, err, &in);
  }

  std::string dir_;
  std::ostringstream out, err;
};

TEST_F(LwcTool, PackAndUnpackBothLevels) {
  Bytes data = codec_data::Text(50000, 3);
  Write("in.txt", data);
  for (const char* level : {"fast", "best"}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(Run({"pack", "--level", level, Path("in.txt"), Path("in.lwc")}), 0) << err.str();
    Bytes block = Read("in.lwc");
    ASSERT_GT(block.size(), lwc::kBlockHeaderSize);
    EXPECT_LT(block.size(), data.size());
    ASSERT_EQ(Run({"unpack", Path("in.lwc"), Path("out.txt")}), 0) << err.str();
    EXPECT_TRUE(Read("out.txt") == data);
    EXPECT_FALSE(Exists("out.txt.lwc-tmp"));
  }
  // The default level is best.
  ASSERT_EQ(Run({"pack", Path("in.txt"), Path("default.lwc")}), 0);
  EXPECT_TRUE(Read("default.lwc") == Read("in.lwc"));
}

TEST_F(LwcTool, DamagedBlockGivesExit1AndNoOutput) {
  Bytes data = codec_data::Text(5000, 4);
  Write("in.txt", data);
  ASSERT_EQ(Run({"pack", Path("in.txt"), Path("in.lwc")}), 0);
  Bytes block = Read("in.lwc");
  struct {
    const char* name;
    Bytes bytes;
    const char* result;
  } cases[] = {
      {"cut", Bytes(block.begin(), block.end() - 1), "result 6, bad argument or length mismatch"},
      {"magic", [&] {
         Bytes b = block;
         b[0] = 'X';
         return b;
       }(),
       "result 3"},
      {"empty", Bytes(), "result 6, bad argument or length mismatch"},
      {"zero stream", [&] {
         Bytes b(block.begin(), block.begin() + lwc::kBlockHeaderSize);
         lwc::StoreLe32(&b[lwc::kStreamLengthOffset], 0);
         return b;
       }(),
       "result 6, damaged stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("bad.lwc", c.bytes);
    EXPECT_EQ(Run({"unpack", Path("bad.lwc"), Path("bad.out")}), 1);
    EXPECT_FALSE(Exists("bad.out"));
    EXPECT_FALSE(Exists("bad.out.lwc-tmp"));
    std::string message = err.str();
    EXPECT_NE(message.find(c.result), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line: " << message;
  }
}

TEST_F(LwcTool, HelpUsageAndRefusals) {
  EXPECT_EQ(Run({"pack", "--help"}), 0);
  EXPECT_NE(out.str().find("lwc pack [--level fast|best] IN OUT"), std::string::npos);
  EXPECT_EQ(Run({"unpack", "--help"}), 0);
  EXPECT_NE(out.str().find("lwc unpack IN OUT"), std::string::npos);
  EXPECT_EQ(Run({"--help"}), 0);

  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(Run({"squash", "a", "b"}), 2);
  EXPECT_EQ(Run({"pack", "--level", "max", "a", "b"}), 2);
  EXPECT_EQ(Run({"pack", "only-one"}), 2);
  EXPECT_EQ(Run({"unpack", "a", "b", "c"}), 2);

  EXPECT_EQ(Run({"pack", Path("missing"), Path("x")}), 1);
  Write("empty", Bytes());
  EXPECT_EQ(Run({"pack", Path("empty"), Path("x")}), 1);
  EXPECT_NE(err.str().find("empty"), std::string::npos);
  EXPECT_FALSE(Exists("x"));
}

TEST_F(LwcTool, DashIsStandardInputAndOutput) {
  const Bytes data = codec_data::Text(20000, 5);
  const std::string text(data.begin(), data.end());
  ASSERT_EQ(Run({"pack", "-", "-"}, text), 0) << err.str();
  const std::string block = out.str();
  Write("in.txt", data);
  ASSERT_EQ(Run({"pack", Path("in.txt"), Path("in.lwc")}), 0);
  const Bytes fromFile = Read("in.lwc");
  EXPECT_EQ(Bytes(block.begin(), block.end()), fromFile);
  ASSERT_EQ(Run({"unpack", "-", Path("out.txt")}, block), 0) << err.str();
  EXPECT_EQ(Read("out.txt"), data);
  ASSERT_EQ(Run({"unpack", Path("in.lwc"), "-"}), 0) << err.str();
  EXPECT_EQ(out.str(), text);
  // A damaged block on standard input: the message names it, nothing is written.
  EXPECT_EQ(Run({"unpack", "-", "-"}, block.substr(0, block.size() - 1)), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("lwc: error: standard input: result 6"), std::string::npos)
      << err.str();
}

// Every error line names the tool, and a file error gives the system's reason.
TEST_F(LwcTool, ErrorLinesBeginWithTheToolAndGiveTheReason) {
  Write("in.txt", codec_data::Text(100, 1));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"pack", Path("missing"), Path("x")}, "cannot read " },
      {{"pack", Path("in.txt"), Path("no/such/folder/x")}, "cannot write "},
      {{"squash", "a", "b"}, "unknown command 'squash'"},
      {{"pack", "--level", "max", "a", "b"}, "pack: unknown level 'max'"},
      {{"pack", "only-one"}, "pack needs IN and OUT"},
      {{}, "no command given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_NE(Run(c.args), 0);
    EXPECT_EQ(err.str().rfind(std::string("lwc: error: ") + c.message, 0), 0u) << err.str();
  }
  Run({"pack", Path("missing"), Path("x")});
  EXPECT_NE(err.str().find(": No such file or directory"), std::string::npos) << err.str();
}

// A reason source given to the tool (the system's text on Windows) is the
// reason of every file error, in place of the C runtime's.
TEST_F(LwcTool, FileErrorsTakeTheirReasonFromTheGivenSource) {
  Write("in.txt", codec_data::Text(100, 1));
  const std::vector<std::vector<std::string>> cases = {
      {"lwc", "pack", Path("missing"), Path("x")},
      {"lwc", "pack", Path("in.txt"), Path("no/such/folder/x")},
      {"lwc", "unpack", Path("missing"), Path("x")},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1] + " " + args[2] + " " + args[3]);
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream o, e;
    EXPECT_EQ(lwc::RunTool(static_cast<int>(argv.size()), argv.data(), o, e, nullptr,
                           [] { return std::string("the system's own words"); }),
              1);
    EXPECT_EQ(e.str().rfind("lwc: error: cannot ", 0), 0u) << e.str();
    EXPECT_NE(e.str().find(": the system's own words\n"), std::string::npos) << e.str();
  }
  // Without a source the C runtime's text stays.
  Run({"pack", Path("missing"), Path("x")});
  EXPECT_NE(err.str().find(": No such file or directory"), std::string::npos) << err.str();
}

// A device is written into, never replaced by a regular file.
TEST_F(LwcTool, ADeviceAsOutputIsWrittenNotReplaced) {
  Write("in.txt", codec_data::Text(1000, 2));
  ASSERT_EQ(Run({"pack", Path("in.txt"), "/dev/null"}), 0) << err.str();
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null", ec));
  EXPECT_FALSE(std::filesystem::exists("/dev/null.lwc-tmp"));
}

// On Windows a device name is a device in any folder and with any
// extension; lwc writes into it there as into /dev/null here.
TEST(LwcToolNames, WindowsDeviceNamesInAnyFolderCaseAndExtension) {
  const struct {
    const char* path;
    bool device;
  } cases[] = {
      {"nul", true},           {"NUL", true},          {"C:\\out\\nul.lwc", true},
      {"out/Con.txt", true},   {"D:com1", true},       {"lpt9 .log", true},
      {"aux.tar.gz", true},    {"null", false},        {"out\\nul\\x.lwc", false},
      {"com10", false},        {"a.nul", false},       {"console", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(lwc::NamesWindowsDevice(c.path), c.device);
  }
}

}  // namespace

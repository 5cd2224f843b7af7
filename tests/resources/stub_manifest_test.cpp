// The stub's manifest, from the resource source and from the built stub:
// a form that every target loads. Windows XP SP2 and Server 2003 RTM
// restart on an element that declares more than one namespace, XP without
// later updates refuses a trustInfo in the assembly's own (asm.v1)
// namespace, the Common-Controls 6 dependency would change the dialogs'
// look; Vista and later need requireAdministrator (the host's uninstall
// key is opened for all access) and the supportedOS entries.
#include <expat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/pe/pe_image.h"
#include "tools/pe/resource_tree.h"

namespace {

const char kAsmV1[] = "urn:schemas-microsoft-com:asm.v1";
const char kAsmV3[] = "urn:schemas-microsoft-com:asm.v3";
const char kCompatibility[] = "urn:schemas-microsoft-com:compatibility.v1";
const std::set<std::string> kSupportedOs = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
};

// Walks the manifest with expat (no namespace processing: the declarations
// themselves are what is checked) and collects every rule it breaks.
class ManifestRules {
 public:
  std::vector<std::string> Check(const std::string& text) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &Start, &End);
    if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR)
      problems_.push_back(std::string("not well-formed: ") + XML_ErrorString(XML_GetErrorCode(parser)) +
                          " at line " + std::to_string(XML_GetCurrentLineNumber(parser)));
    XML_ParserFree(parser);
    if (!administrator_) problems_.push_back("no requestedExecutionLevel requireAdministrator in asm.v3");
    if (os_ != kSupportedOs) problems_.push_back("supportedOS is not Vista, 7, 8, 8.1 and 10/11");
    return problems_;
  }

 private:
  struct Element {
    std::string name;  // local name
    std::string ns;
    std::map<std::string, std::string> prefixes;  // "" the default
  };

  static void Start(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<ManifestRules*>(self)->OnStart(name, attributes);
  }
  static void End(void* self, const XML_Char*) { static_cast<ManifestRules*>(self)->open_.pop_back(); }

  void OnStart(const std::string& qualified, const XML_Char** attributes) {
    Element e;
    e.prefixes = open_.empty() ? std::map<std::string, std::string>{} : open_.back().prefixes;
    std::map<std::string, std::string> values;
    int declarations = 0;
    for (size_t i = 0; attributes[i]; i += 2) {
      const std::string key = attributes[i], value = attributes[i + 1];
      if (key == "xmlns" || key.rfind("xmlns:", 0) == 0) {
        ++declarations;
        e.prefixes[key == "xmlns" ? "" : key.substr(6)] = value;
      } else {
        values[key] = value;
      }
    }
    if (declarations > 1)
      problems_.push_back("<" + qualified + "> declares " + std::to_string(declarations) +
                          " namespaces (XP SP2 and Server 2003 RTM restart)");
    const size_t colon = qualified.find(':');
    const std::string prefix = colon == std::string::npos ? "" : qualified.substr(0, colon);
    e.name = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
    e.ns = e.prefixes.count(prefix) ? e.prefixes[prefix] : "";
    const std::string parent = open_.empty() ? "" : open_.back().name;
    open_.push_back(e);

    if (open_.size() == 1 && (e.name != "assembly" || e.ns != kAsmV1 ||
                              values["manifestVersion"] != "1.0"))
      problems_.push_back("the root is not an asm.v1 assembly of manifestVersion 1.0");
    if (e.name == "trustInfo" && (e.ns != kAsmV3 || !prefix.empty() || e.prefixes[""] != kAsmV3))
      problems_.push_back("trustInfo is not in the asm.v3 namespace as its own default "
                          "(XP without later updates refuses it)");
    if (e.name == "requestedExecutionLevel") {
      const bool path = open_.size() == 5 && open_[1].name == "trustInfo" &&
                        open_[2].name == "security" && open_[3].name == "requestedPrivileges";
      bool sameNs = true;
      for (size_t i = 1; i < open_.size(); ++i) sameNs = sameNs && open_[i].ns == kAsmV3;
      if (path && sameNs && values["level"] == "requireAdministrator" && values["uiAccess"] == "false")
        administrator_ = true;
    }
    if (e.name == "supportedOS" && parent == "application" && e.ns == kCompatibility)
      os_.insert(values["Id"]);
    if (e.name == "dependency" || e.name == "dependentAssembly" ||
        values["name"] == "Microsoft.Windows.Common-Controls")
      problems_.push_back("a dependency (the Common-Controls 6 would change the dialogs' look)");
  }

  std::vector<Element> open_;
  std::vector<std::string> problems_;
  bool administrator_ = false;
  std::set<std::string> os_;
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::filesystem::path kSource = std::filesystem::path(PROJECT_SOURCE_DIR) / "resources";

TEST(StubManifest, TheResourceSourceKeepsEveryRule) {
  const std::string text = ReadText(kSource / "installer.manifest");
  ASSERT_FALSE(text.empty());
  EXPECT_THAT(ManifestRules().Check(text), testing::IsEmpty());
  EXPECT_LE(text.size(), 1024u);
}

// The manifest as the built stub carries it: resource type 24, number 1,
// the source's bytes.
TEST(StubManifest, TheBuiltStubCarriesTheSameBytes) {
  const std::filesystem::path stubPath =
      std::filesystem::path(PROJECT_SOURCE_DIR) / "build/windows/app/installer-stub.exe";
  if (!std::filesystem::is_regular_file(stubPath)) GTEST_SKIP() << "no Windows build of the stub";
  const std::string stubText = ReadText(stubPath);
  pe::ResourceTree tree;
  std::string error;
  ASSERT_TRUE(pe::ReadImageResources(std::vector<uint8_t>(stubText.begin(), stubText.end()), &tree,
                                     &error))
      << error;
  const auto& manifests = tree[pe::ResourceName::Id(pe::kTypeManifest)];
  ASSERT_EQ(manifests.size(), 1u);
  ASSERT_TRUE(manifests.count(pe::ResourceName::Id(1)));
  const pe::ResourceData& data = manifests.at(pe::ResourceName::Id(1)).begin()->second;
  const std::string text(data.bytes.begin(), data.bytes.end());
  EXPECT_EQ(text, ReadText(kSource / "installer.manifest"));
  EXPECT_THAT(ManifestRules().Check(text), testing::IsEmpty());
}

// Each rule catches the form it is there for.
TEST(StubManifest, TheRulesRefuseTheFormsThatBreakATarget) {
  const std::string good = ReadText(kSource / "installer.manifest");
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string s = good;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  const struct {
    const char* name;
    std::string text;
    const char* problem;
  } cases[] = {
      {"two namespaces on trustInfo",
       replaced("<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">",
                "<ms_asmv3:trustInfo xmlns:ms_asmv3=\"urn:schemas-microsoft-com:asm.v3\" "
                "xmlns=\"urn:schemas-microsoft-com:asm.v3\">") ,
       "declares 2 namespaces"},
      {"trustInfo in asm.v1", replaced("<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">", "<trustInfo>"),
       "trustInfo is not in the asm.v3"},
      {"asInvoker", replaced("requireAdministrator", "asInvoker"), "no requestedExecutionLevel"},
      {"no Windows 10", replaced("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", ""),
       "supportedOS"},
      {"Common-Controls 6",
       replaced("</assembly>",
                "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
                "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"/>"
                "</dependentAssembly></dependency></assembly>"),
       "a dependency"},
      {"not well-formed", replaced("</security>", "</securty>"), "not well-formed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(ManifestRules().Check(c.text), testing::Contains(testing::HasSubstr(c.problem)));
  }
}

}  // namespace

#include "tools/sfxpack/commands/commands.h"
#include "tools/sfxpack/system/console_stream.h"
#include "tools/sfxpack/system/interrupt_cleanup.h"
#include "tools/sfxpack/text/text_cp932.h"

int main(int argc, char** argv) {
  sfxpack::RemoveTemporariesOnInterrupt();
  const std::vector<std::string> args = sfxpack::Utf8Arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& a : args) pointers.push_back(a.c_str());
  // The native build's folder holds no stub: the Windows build of the same
  // tree makes it.
#ifdef SFXPACK_BUILD_TREE_STUB
  const std::filesystem::path buildTreeStub = std::filesystem::u8path(SFXPACK_BUILD_TREE_STUB);
#else
  const std::filesystem::path buildTreeStub;
#endif
  std::ostream& out = sfxpack::StandardOutput();
  std::ostream& err = sfxpack::StandardError();
  const int code = sfxpack::SfxpackMain(static_cast<int>(pointers.size()), pointers.data(), out,
                                        err, sfxpack::StderrIsTerminal(), buildTreeStub);
  out.flush();
  err.flush();
  return code;
}

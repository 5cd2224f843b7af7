#include "tools/sfxpack/commands/commands.h"
#include "tools/sfxpack/system/console_stream.h"
#include "tools/sfxpack/system/interrupt_cleanup.h"
#include "tools/sfxpack/text/text_cp932.h"

int main(int argc, char** argv) {
  sfxpack::RemoveTemporariesOnInterrupt();
  const std::vector<std::string> args = sfxpack::Utf8Arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& a : args) pointers.push_back(a.c_str());
  std::ostream& out = sfxpack::StandardOutput();
  std::ostream& err = sfxpack::StandardError();
  const int code = sfxpack::SfxpackMain(static_cast<int>(pointers.size()), pointers.data(), out,
                                        err, sfxpack::StderrIsTerminal());
  out.flush();
  err.flush();
  return code;
}

#include <iostream>

#include "tools/sfxpack/commands/commands.h"
#include "tools/sfxpack/system/interrupt_cleanup.h"
#include "tools/sfxpack/text/text_cp932.h"

int main(int argc, char** argv) {
  sfxpack::RemoveTemporariesOnInterrupt();
  const std::vector<std::string> args = sfxpack::Utf8Arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& a : args) pointers.push_back(a.c_str());
  return sfxpack::SfxpackMain(static_cast<int>(pointers.size()), pointers.data(), std::cout,
                              std::cerr, sfxpack::StderrIsTerminal());
}

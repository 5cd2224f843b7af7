#include <iostream>

#include "tools/sfxpack/commands.h"

int main(int argc, char** argv) { return sfxpack::SfxpackMain(argc, argv, std::cout, std::cerr); }

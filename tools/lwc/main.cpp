// lwc: packs files into LWC blocks and expands them again.
#include <iostream>

#include "package/lwc_tool.h"

int main(int argc, char** argv) { return lwc::RunTool(argc, argv, std::cout, std::cerr); }

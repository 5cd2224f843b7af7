// The installer stub's entry point in place of the C runtime's start-up:
// runs the global constructors, calls WinMain with the module, the
// command line's arguments and the default show state, runs the functions registered with atexit (the global destructors)
// newest first and ends the process with WinMain's result.
#include <windows.h>

#include "runtime/runtime.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

namespace {

// The linker's tables of global constructors: a -1 first, the functions,
// a terminating 0 (as ld lays out .ctors for PE).
extern "C" void (*__CTOR_LIST__[])();

using ExitFunction = void (*)();
// Global destructors and atexit handlers. The stub registers a handful; a
// full table refuses further ones as atexit may.
constexpr int kMaxExitFunctions = 32;
ExitFunction exitFunctions[kMaxExitFunctions];
int exitCount = 0;

void RunConstructors() {
  // Count them, then call them last to first, as the linker's order of the
  // object files is reversed in the list.
  int n = 0;
  while (__CTOR_LIST__[n + 1] != nullptr) ++n;
  for (int i = n; i >= 1; --i) __CTOR_LIST__[i]();
}

void RunExitFunctions() {
  while (exitCount > 0) exitFunctions[--exitCount]();
}

// The command line after the program's own name, as WinMain gets it.
char* ArgumentsOf(char* line) {
  char* p = line;
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (static_cast<unsigned char>(*p) > ' ') ++p;
  }
  while (*p != '\0' && static_cast<unsigned char>(*p) <= ' ') ++p;
  return p;
}

}  // namespace

extern "C" int atexit(ExitFunction function) {
  if (exitCount == kMaxExitFunctions) return -1;
  exitFunctions[exitCount++] = function;
  return 0;
}

namespace runtime {
void Exit(unsigned code) {
  RunExitFunctions();
  ::ExitProcess(code);
}
}  // namespace runtime

// The entry point (-e): the stack is only 4-byte aligned here.
extern "C" __attribute__((force_align_arg_pointer, noreturn)) void StubStartup() {
  RunConstructors();
  // The show state is the default one: the program shows only dialogs,
  // which take theirs from their templates.
  const int result = WinMain(::GetModuleHandleA(nullptr), nullptr,
                             ArgumentsOf(::GetCommandLineA()), SW_SHOWDEFAULT);
  runtime::Exit(static_cast<unsigned>(result));
  __builtin_unreachable();
}

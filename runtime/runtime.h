// The installer stub's own runtime, which takes the place of the C and C++
// runtime libraries: the entry point, memory and string functions, new and
// delete over the process heap, the helpers the compiler's code calls, and
// the formatting the kit uses. Everything else the stub needs it asks of
// the system's DLLs directly.
#pragma once

namespace runtime {

// Runs the atexit functions (the global destructors) and ends the process.
[[noreturn]] void Exit(unsigned code);

// Ends the process at once after an error nothing can recover from (memory
// for a library container exhausted, a pure virtual call): the code the
// process ends with says which.
enum FatalCode : unsigned { kFatalOutOfMemory = 0xC0DE0001u, kFatalLogic = 0xC0DE0002u };
[[noreturn]] void Fatal(FatalCode code);

}  // namespace runtime

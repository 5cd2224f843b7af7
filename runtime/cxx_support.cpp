// What the C++ compiler's code and the standard library's headers call
// into the library for, without exceptions: a pure virtual call and the
// library's error paths end the process.
#include <windows.h>

#include "runtime/runtime.h"

namespace runtime {
void Fatal(FatalCode code) { ::ExitProcess(code); }
}  // namespace runtime

extern "C" void __cxa_pure_virtual() { runtime::Fatal(runtime::kFatalLogic); }
extern "C" void abort() { runtime::Fatal(runtime::kFatalLogic); }

// The standard library's headers report these errors through functions of
// the library, which would throw; here they end the process.
namespace std {
void __throw_bad_alloc() { runtime::Fatal(runtime::kFatalOutOfMemory); }
void __throw_bad_array_new_length() { runtime::Fatal(runtime::kFatalOutOfMemory); }
void __throw_length_error(const char*) { runtime::Fatal(runtime::kFatalOutOfMemory); }
void __throw_logic_error(const char*) { runtime::Fatal(runtime::kFatalLogic); }
void __throw_out_of_range_fmt(const char*, ...) { runtime::Fatal(runtime::kFatalLogic); }
}  // namespace std

#include "platform/optional_calls.h"

namespace platform {

namespace {

struct OptionalCallRow {
  const char* module;
  const char* name;
};

const OptionalCallRow kOptionalCalls[] = {
#define OPTIONAL_CALL(module, name, since) {#module ".DLL", #name},
#include "platform/optional_calls.def"
};

}  // namespace

Module LoadOptionalModule(OptionalCall call) {
  return Os().LoadLibraryA(kOptionalCalls[static_cast<int>(call)].module);
}

ProcAddress FindOptionalCall(Module module, OptionalCall call) {
  return Os().GetProcAddress(module, kOptionalCalls[static_cast<int>(call)].name);
}

}  // namespace platform

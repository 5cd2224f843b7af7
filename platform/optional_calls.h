// The lookups of functions the installer does not import (the table in
// platform/optional_calls.def): the library of a function loaded, and the
// function found in it, through the services, so that the simulated Windows
// and fault injection see them as any other call.
#pragma once

#include "platform/services.h"

namespace platform {

enum class OptionalCall {
#define OPTIONAL_CALL(module, name, since) name,
#include "platform/optional_calls.def"
};

// LoadLibraryA of the library that holds `call`; null when it cannot be
// loaded. The caller releases it with FreeLibrary.
Module LoadOptionalModule(OptionalCall call);

// GetProcAddress of `call` in `module` (from LoadOptionalModule); null when
// the library lacks it.
ProcAddress FindOptionalCall(Module module, OptionalCall call);

}  // namespace platform

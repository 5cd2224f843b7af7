// The names of the calls that fault injection can fail, from the one list in
// service_calls.def: an enum for code, and the call names (without the A of
// the ANSI forms) for fault plans and reports.
#pragma once

namespace platform {

enum class Call {
  Any,  // every faultable call counted together, for sweeps over a whole run
#define SERVICE_CALL(result, method, name, parameters, arguments, onFault) name,
#define PLAIN_CALL(result, method, parameters, arguments)
#include "platform/service_calls.def"
  kCount
};

// "WriteFile" for Call::WriteFile, "Any" for Call::Any, "?" out of range.
const char* CallName(Call call);

// The call of that name (exact case) into *out; false when there is none.
// Reads `length` bytes of `name`, which needs no terminator.
bool CallByName(const char* name, unsigned length, Call* out);

}  // namespace platform

#include "platform/service_calls.h"

namespace platform {

namespace {

const char* const kNames[] = {
    "Any",
#define SERVICE_CALL(result, method, name, parameters, arguments, onFault) #name,
#define PLAIN_CALL(result, method, parameters, arguments)
#include "platform/service_calls.def"
};
static_assert(sizeof kNames / sizeof kNames[0] == static_cast<unsigned>(Call::kCount),
              "one name per call");

}  // namespace

const char* CallName(Call call) {
  unsigned i = static_cast<unsigned>(call);
  return i < static_cast<unsigned>(Call::kCount) ? kNames[i] : "?";
}

bool CallByName(const char* name, unsigned length, Call* out) {
  for (unsigned i = 0; i < static_cast<unsigned>(Call::kCount); ++i) {
    const char* candidate = kNames[i];
    unsigned n = 0;
    while (n < length && candidate[n] != '\0' && candidate[n] == name[n]) ++n;
    if (n == length && candidate[n] == '\0') {
      *out = static_cast<Call>(i);
      return true;
    }
  }
  return false;
}

}  // namespace platform

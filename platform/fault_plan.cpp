#include "platform/fault_plan.h"

namespace platform {

namespace {

bool SameText(const char* text, unsigned length, const char* word) {
  unsigned i = 0;
  while (i < length && word[i] != '\0' && text[i] == word[i]) ++i;
  return i == length && word[i] == '\0';
}

// Appends `text` at out[*at]; false when it (and the terminator) do not fit.
bool Append(char* out, uint32_t capacity, uint32_t* at, const char* text) {
  for (; *text != '\0'; ++text) {
    if (*at + 1 >= capacity) return false;
    out[(*at)++] = *text;
  }
  out[*at] = '\0';
  return true;
}

bool AppendNumber(char* out, uint32_t capacity, uint32_t* at, int value) {
  char digits[12];
  int n = 0;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  char text[12];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  return Append(out, capacity, at, text);
}

// Reads decimal digits (at least 1, at most 9) at *p into *value and moves
// *p past them; false when there are none.
bool ReadNumber(const char** p, int* value) {
  int n = 0;
  int digits = 0;
  while (**p >= '0' && **p <= '9' && digits < 9) {
    n = n * 10 + (**p - '0');
    ++*p;
    ++digits;
  }
  *value = n;
  return digits != 0;
}

}  // namespace

bool ArmFaultPlan(const char* plan, FaultInjectingServices& faults) {
  if (plan == nullptr) return false;
  // The call's name, up to the first colon.
  unsigned nameLength = 0;
  while (plan[nameLength] != '\0' && plan[nameLength] != ':') ++nameLength;
  Call call;
  if (plan[nameLength] != ':' || !CallByName(plan, nameLength, &call)) return false;
  const char* p = plan + nameLength + 1;
  int nth = 0;
  if (!ReadNumber(&p, &nth) || nth < 1 || *p != ':') return false;
  ++p;
  unsigned kindLength = 0;
  while (p[kindLength] != '\0' && p[kindLength] != ':') ++kindLength;
  bool persistent;
  if (SameText(p, kindLength, "once")) {
    persistent = false;
  } else if (SameText(p, kindLength, "always")) {
    persistent = true;
  } else {
    return false;
  }
  p += kindLength;
  int code = kErrorAccessDenied;
  if (*p == ':') {
    ++p;
    if (!ReadNumber(&p, &code)) return false;
  }
  if (*p != '\0') return false;
  return faults.FailCall(call, nth, persistent, static_cast<uint32_t>(code));
}

uint32_t FormatCallCounts(const FaultInjectingServices& faults, char* out, uint32_t capacity) {
  if (capacity == 0) return 0;
  out[0] = '\0';
  uint32_t at = 0;
  for (int i = 0; i < static_cast<int>(Call::kCount); ++i) {
    const Call call = static_cast<Call>(i);
    const int count = faults.CallCount(call);
    if (count == 0 && call != Call::Any) continue;
    if (!Append(out, capacity, &at, CallName(call)) || !Append(out, capacity, &at, " ") ||
        !AppendNumber(out, capacity, &at, count) || !Append(out, capacity, &at, "\r\n")) {
      return 0;
    }
  }
  if (!Append(out, capacity, &at, "fired ") ||
      !AppendNumber(out, capacity, &at, faults.FaultsFired()) ||
      !Append(out, capacity, &at, "\r\n")) {
    return 0;
  }
  return at;
}

}  // namespace platform

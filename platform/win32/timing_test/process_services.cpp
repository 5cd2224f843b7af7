// The timing build's services: the real Windows, every call timed (never
// part of the shipped installer; bench/stub/run_timing.py runs it). Each
// call is kept as its name and its start and end on the performance
// counter; the record goes to the file named by SFX_TIMING_FILE whenever a
// message box is about to be shown (the closing message ends a run) and
// after every pause, so that it holds the run whichever way it ends. What
// happens between the calls (decoding, the CRC, answering messages) is told
// from the gaps: the benchmark's script reads them.
//
// The file: "SFXT", the counter's frequency (8 bytes), the number of names
// (4), each name as a length byte and its characters, the number of calls
// (4), then each call as its start and end (8 bytes each), its name's index
// (4) and 4 bytes of padding, all little-endian.
//
// The platform headers come before <windows.h>, whose macros would rename
// the call names (CreateFile and the like).
#include "platform/services.h"
#include "platform/win32/process_services.h"
#include "platform/win32/win32_services.h"

#include "platform/win32/windows_api.h"

namespace platform {

namespace {

struct TimedCall {
  int64_t start, end;
  uint32_t name, padding;
};
static_assert(sizeof(TimedCall) == 24, "TimedCall's layout is the file's");

// Enough for a run of a few large entries (a call every 256 KiB read or
// written, a look at the clock every 8 KiB decoded); later calls are not
// kept.
constexpr uint32_t kMaxCalls = 1u << 20;
TimedCall g_calls[kMaxCalls];
uint32_t g_callCount = 0;

// The call names, in the table's order.
const char* const kNames[] = {
#define SERVICE_CALL(result, method, name, parameters, arguments, onFault) #method,
#define PLAIN_CALL(result, method, parameters, arguments) #method,
#include "platform/service_calls.def"
};
enum : uint32_t {
#define SERVICE_CALL(result, method, name, parameters, arguments, onFault) k##method,
#define PLAIN_CALL(result, method, parameters, arguments) k##method,
#include "platform/service_calls.def"
  kNameCount
};

int64_t Now() {
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return t.QuadPart;
}

char g_path[kMaxPathBuffer] = {};

void Put(HANDLE file, const void* data, uint32_t size) {
  DWORD written = 0;
  ::WriteFile(file, data, size, &written, nullptr);
}

// Straight to Windows: the record is no part of the run under test.
void Save() {
  if (g_path[0] == '\0') return;
  HANDLE file = ::CreateFileA(g_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  Put(file, "SFXT", 4);
  Put(file, &frequency.QuadPart, 8);
  const uint32_t names = kNameCount;
  Put(file, &names, 4);
  for (const char* name : kNames) {
    uint8_t length = 0;
    while (name[length] != '\0') ++length;
    Put(file, &length, 1);
    Put(file, name, length);
  }
  Put(file, &g_callCount, 4);
  Put(file, g_calls, g_callCount * sizeof(TimedCall));
  ::CloseHandle(file);
}

// Times one call from its construction to its destruction; saves the
// record before a message box and after a pause.
class Span {
 public:
  explicit Span(uint32_t name) : name_(name) {
    if (name == kMessageBoxA) Save();
    start_ = Now();
  }
  ~Span() {
    if (g_callCount < kMaxCalls) g_calls[g_callCount++] = TimedCall{start_, Now(), name_, 0};
    if (name_ == kSleep) Save();
  }

 private:
  uint32_t name_;
  int64_t start_ = 0;
};

class TimingServices : public Win32Services {
 public:
#define SERVICE_CALL(result, method, name, parameters, arguments, onFault) \
  result method parameters override {                                     \
    Span span(k##method);                                                 \
    return Win32Services::method arguments;                               \
  }
#define PLAIN_CALL(result, method, parameters, arguments) \
  result method parameters override {                    \
    Span span(k##method);                                \
    return Win32Services::method arguments;              \
  }
#include "platform/service_calls.def"

};

}  // namespace

void InstallProcessServices() {
  const DWORD length = ::GetEnvironmentVariableA("SFX_TIMING_FILE", g_path, sizeof g_path);
  if (length == 0 || length >= sizeof g_path) g_path[0] = '\0';
  SetServices(new TimingServices);
}

}  // namespace platform

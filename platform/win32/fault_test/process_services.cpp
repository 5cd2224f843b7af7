// The fault-test build's services: the real Windows behind fault injection,
// set up from the environment (never part of the shipped installer):
//
//   SFX_FAULT_PLAN          a fault plan (platform/fault_plan.h), such as
//                           "CreateFile:3:once"; a plan that cannot be read
//                           ends the program at once with exit code 3
//   SFX_FAULT_COUNTS        a file that receives the call counts; it is
//                           rewritten after every counted call, so that it
//                           holds the whole run whichever way the program ends
//                           (the application object still closes files after
//                           WinMain has returned)
//   SFX_FAULT_SHORT_PAUSES  "1": pauses of more than 20 ms last 20 ms (the
//                           pause after each entry changes nothing on disk;
//                           a sweep of many runs is the faster for it)
//   SFX_OLD_WAIT_MASKS      "1": a wait whose wake mask holds a flag the
//                           reported Windows version lacks fails, as on the
//                           real systems (Wine accepts every mask): 0x1FF
//                           before Windows XP, QS_RAWINPUT 0x400 from XP on,
//                           QS_TOUCH and QS_POINTER from Windows 8; the
//                           counts file then also tells the waits made
//                           ("waits N") and refused ("refused N")
//
// The platform headers come before <windows.h>, whose macros would rename
// the call names (CreateFile and the like).
#include "platform/fault_injecting_services.h"
#include "platform/fault_plan.h"
#include "platform/services.h"
#include "platform/win32/process_services.h"
#include "platform/win32/win32_services.h"

#include "platform/win32/windows_api.h"

namespace platform {

namespace {

class FaultTestServices : public FaultInjectingServices {
 public:
  explicit FaultTestServices(Services& real) : FaultInjectingServices(real) {}

  char countsPath[kMaxPathBuffer] = {};
  bool shortPauses = false;
  uint32_t knownWakeFlags = 0xFFFFFFFFu;  // every flag: Wine's own rule

  // Every counted call, then the counts saved.
#define SERVICE_CALL(result, method, name, parameters, arguments, onFault) \
  result method parameters override {                                     \
    result r = FaultInjectingServices::method arguments;                   \
    SaveCounts();                                                          \
    return r;                                                              \
  }
#define PLAIN_CALL(result, method, parameters, arguments)
#include "platform/service_calls.def"

  void Sleep(uint32_t milliseconds) override {
    FaultInjectingServices::Sleep(shortPauses && milliseconds > 20 ? 20 : milliseconds);
  }

  uint32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* objects,
                                     uint32_t milliseconds, uint32_t mask) override {
    ++waits;
    if ((mask & ~knownWakeFlags) != 0) {
      ++refusedWaits;
      ::SetLastError(ERROR_INVALID_PARAMETER);
      return kWaitFailed;
    }
    return FaultInjectingServices::MsgWaitForMultipleObjects(count, objects, milliseconds, mask);
  }

  uint32_t waits = 0;
  uint32_t refusedWaits = 0;

  // The counts file's own calls leave the thread's last error as the call
  // under test left it.
  void SaveCounts() {
    if (countsPath[0] == '\0') return;
    const DWORD lastError = ::GetLastError();
    WriteCounts();
    ::SetLastError(lastError);
  }

  void WriteCounts() {
    static char text[4096];
    uint32_t length = FormatCallCounts(*this, text, sizeof text - 64);
    if (knownWakeFlags != 0xFFFFFFFFu) {
      length += static_cast<uint32_t>(
          ::wsprintfA(text + length, "waits %u\r\nrefused %u\r\n", waits, refusedWaits));
    }
    // Straight to Windows: the counts file is no part of the run under test.
    HANDLE file = ::CreateFileA(countsPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, text, length, &written, nullptr);
    ::CloseHandle(file);
  }
};

// The variable's value into `buffer`; false when it is unset, empty or too long.
bool Variable(const char* name, char* buffer, DWORD capacity) {
  const DWORD length = ::GetEnvironmentVariableA(name, buffer, capacity);
  return length != 0 && length < capacity;
}

}  // namespace

void InstallProcessServices() {
  FaultTestServices* services = new FaultTestServices(*new Win32Services);
  char value[256];
  if (Variable("SFX_FAULT_PLAN", value, sizeof value) && !ArmFaultPlan(value, *services)) {
    ::ExitProcess(3);
  }
  if (!Variable("SFX_FAULT_COUNTS", services->countsPath, sizeof services->countsPath)) {
    services->countsPath[0] = '\0';
  }
  services->shortPauses = Variable("SFX_FAULT_SHORT_PAUSES", value, sizeof value) &&
                          value[0] == '1' && value[1] == '\0';
  if (Variable("SFX_OLD_WAIT_MASKS", value, sizeof value) && value[0] == '1') {
    OsVersion version;
    services->knownWakeFlags = 0x01FF;
    if (services->Inner().GetVersionExA(&version) && version.platformId == kPlatformNt) {
      const uint32_t release = version.major * 100 + version.minor;
      if (release >= 501) services->knownWakeFlags |= 0x0400;
      if (release >= 602) services->knownWakeFlags |= 0x1800;
    }
  }
  services->SaveCounts();
  SetServices(services);
}

}  // namespace platform

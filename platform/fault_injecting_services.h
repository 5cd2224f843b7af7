// Fault injection around any implementation of the services: the real
// Windows or the simulated one. Every faultable call (a SERVICE_CALL row of
// service_calls.def) is counted, per service and over all of them, and
// passed on to the wrapped services unless a fault is armed for it.
//
// A fault fails the nth call (1-based, counted from when it is armed) of one
// service, or of any with Call::Any; once, or with `persistent` that call and
// every later one. A faulted call gives the Win32 failure its row names and
// reaches nothing below but the thread's last error, which it sets to the
// fault's error code (ERROR_ACCESS_DENIED unless the fault names another,
// such as ERROR_SHARING_VIOLATION): CreateFileA gives kInvalidHandle, the
// registry calls the code itself, GetFileAttributesA kInvalidAttributes,
// GetFullPathNameA, GetWindowsDirectoryA and GetShortPathNameA 0, the
// pointer results null (a browser that fails as if cancelled), the others
// false; ReadFile and WriteFile report 0 bytes moved.
// The closes are the exception: a faulted CloseHandle or RegCloseKey still
// releases its handle below and only reports the failure, so that the
// machine stays consistent. The PLAIN_CALL rows (message boxes, sleeps,
// window messages, the command line, the profile cache's flush, the shell
// allocator's free and release, the last error and the debug channel) pass
// straight through, neither counted nor faulted.
//
// It needs no C or C++ runtime (fixed storage, no allocation), so that a test
// build of the installer can wrap the real services with it.
#pragma once

#include "platform/service_calls.h"
#include "platform/services.h"

namespace platform {

class FaultInjectingServices : public Services {
 public:
  static constexpr int kMaxFaults = 16;

  explicit FaultInjectingServices(Services& inner) : inner_(inner) {}
  // Not copyable: to wrap another wrapper, pass it as Services&.
  FaultInjectingServices(const FaultInjectingServices&) = delete;
  FaultInjectingServices& operator=(const FaultInjectingServices&) = delete;

  // Arms a fault that fails with the error code `code`; false (and nothing
  // armed) when kMaxFaults are armed.
  bool FailCall(Call call, int nth = 1, bool persistent = false,
                uint32_t code = kErrorAccessDenied);
  void ClearFaults() { armed_ = 0; }
  // Calls made so far of one service (or of all, with Call::Any).
  int CallCount(Call call) const;
  // How many calls a fault has failed.
  int FaultsFired() const { return fired_; }
  Services& Inner() { return inner_; }
  // Called each time a fault fires, before the failed call returns (the
  // simulated Windows ends the program there for its kill).
  using FireHook = void (*)(void* context);
  void OnFire(FireHook hook, void* context) {
    hook_ = hook;
    hookContext_ = context;
  }

#define SERVICE_CALL(result, method, name, parameters, arguments, onFault) \
  result method parameters override;
#define PLAIN_CALL(result, method, parameters, arguments) result method parameters override;
#include "platform/service_calls.def"

 private:
  struct Armed {
    Call call;
    int target;  // the call count at which it fires
    bool persistent;
    uint32_t code;
  };

  // Counts a call of `call` and says whether it is to fail; when it is, the
  // fault's code is the thread's last error and in faultCode_.
  bool Fault(Call call);

  Services& inner_;
  int calls_[static_cast<int>(Call::kCount)] = {};
  Armed faults_[kMaxFaults] = {};
  int armed_ = 0;
  int fired_ = 0;
  uint32_t faultCode_ = kErrorAccessDenied;
  FireHook hook_ = nullptr;
  void* hookContext_ = nullptr;
};

}  // namespace platform

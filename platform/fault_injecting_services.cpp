#include "platform/fault_injecting_services.h"

namespace platform {

bool FaultInjectingServices::FailCall(Call call, int nth, bool persistent, uint32_t code) {
  if (armed_ == kMaxFaults) return false;
  if (nth < 1) nth = 1;
  faults_[armed_++] = Armed{call, CallCount(call) + nth, persistent, code};
  return true;
}

int FaultInjectingServices::CallCount(Call call) const {
  int i = static_cast<int>(call);
  return i >= 0 && i < static_cast<int>(Call::kCount) ? calls_[i] : 0;
}

bool FaultInjectingServices::Fault(Call call) {
  ++calls_[static_cast<int>(call)];
  if (call != Call::Any) ++calls_[static_cast<int>(Call::Any)];
  bool fire = false;
  int kept = 0;
  for (int i = 0; i < armed_; ++i) {
    const Armed& f = faults_[i];
    bool spent = false;
    if (f.call == call || f.call == Call::Any) {
      const int count = calls_[static_cast<int>(f.call)];
      if (f.persistent ? count >= f.target : count == f.target) {
        fire = true;
        faultCode_ = f.code;
        spent = !f.persistent;
      }
    }
    if (!spent) faults_[kept++] = f;
  }
  armed_ = kept;
  if (fire) {
    ++fired_;
    inner_.SetLastError(faultCode_);
    if (hook_ != nullptr) hook_(hookContext_);
  }
  return fire;
}

// How each row fails (see service_calls.def); `forward` makes the real call.
#define FAULT_RETURNS(failure) return failure
#define FAULT_RETURNS_NONE_DONE(failure, count) \
  do {                                          \
    if (count != nullptr) *count = 0;           \
    return failure;                             \
  } while (0)
#define FAULT_RETURNS_CODE return static_cast<long>(faultCode_)
#define FAULT_CLOSES_THEN_RETURNS(failure) \
  do {                                     \
    forward();                             \
    inner_.SetLastError(faultCode_);       \
    return failure;                        \
  } while (0)

#define SERVICE_CALL(result, method, name, parameters, arguments, onFault) \
  result FaultInjectingServices::method parameters {                      \
    auto forward = [&]() { return inner_.method arguments; };            \
    if (Fault(Call::name)) {                                              \
      (void)forward;                                                      \
      onFault;                                                            \
    }                                                                     \
    return forward();                                                     \
  }
#define PLAIN_CALL(result, method, parameters, arguments) \
  result FaultInjectingServices::method parameters { return inner_.method arguments; }
#include "platform/service_calls.def"

#undef FAULT_RETURNS
#undef FAULT_RETURNS_NONE_DONE
#undef FAULT_RETURNS_CODE
#undef FAULT_CLOSES_THEN_RETURNS

}  // namespace platform

// The real Windows behind the services interface: every call forwards to
// the ANSI Win32 function of the same name. Only functions that Windows 95
// exports are imported; what some systems lack, such as GetDiskFreeSpaceExA
// (from Windows 95 OSR2 on) and MoveFileExA (a failing stub on Windows 9x),
// the caller finds through the table of optional calls
// (platform/optional_calls.h).
#pragma once

#include "platform/services.h"

namespace platform {

class Win32Services : public Services {
 public:
#define SERVICE_CALL(result, method, name, parameters, arguments, onFault) \
  result method parameters override;
#define PLAIN_CALL(result, method, parameters, arguments) result method parameters override;
#include "platform/service_calls.def"
};

}  // namespace platform

#include "platform/win32/process_services.h"

#include "platform/services.h"
#include "platform/win32/win32_services.h"

namespace platform {

void InstallProcessServices() { SetServices(new Win32Services); }

}  // namespace platform

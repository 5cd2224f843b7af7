// The shipped installer's services: the real Windows, and nothing else.
//
// The program runs on the real Windows only, so its services are one object
// whose type is known when the program is linked: every call through Os()
// then goes straight to its forwarder (or to Windows itself) instead of
// through the interface's table. The object holds nothing but its table
// pointer, which the linker writes; const and in the read-only data, it
// needs no construction at run time and the stub keeps no writable data.
//
// This file defines Os() and SetServices (which the shipped program never
// calls) in place of platform/services.cpp: as the program's own object it
// comes before the libraries, so the linker never takes services.cpp's.
// The test builds of the stub do not link this file and keep the services
// they install through SetServices.
#include "platform/services.h"
#include "platform/win32/process_services.h"
#include "platform/win32/win32_services.h"

namespace platform {

namespace {
__attribute__((section(".rdata"))) const Win32Services realWindows;
}

Services& Os() { return const_cast<Win32Services&>(realWindows); }

void SetServices(Services*) {}

void InstallProcessServices() {}

}  // namespace platform

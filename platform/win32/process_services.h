// The services the program runs on, installed once at start-up. The shipped
// installer gets the real Windows (process_services.cpp); its fault-test
// build links fault_test/process_services.cpp instead, which wraps the real
// Windows in fault injection.
#pragma once

namespace platform {

// Installs the process's services (see SetServices); they live until the
// process ends, since the application object's destructor still uses them.
void InstallProcessServices();

}  // namespace platform

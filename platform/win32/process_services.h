// The services the program runs on, installed once at start-up. Each build
// of the stub links its own definition: the shipped installer
// shipped/process_services.cpp, the real Windows as one object of a type
// known at link time (it also defines Os(), so no services are installed at
// run time); the fault-test build
// fault_test/process_services.cpp, which wraps the real Windows in fault
// injection, and the timing build timing_test/process_services.cpp, which
// times every call of the real Windows for bench/stub/run_timing.py.
#pragma once

namespace platform {

// Installs the process's services (see SetServices); they live until the
// process ends, since the application object's destructor still uses them.
void InstallProcessServices();

}  // namespace platform

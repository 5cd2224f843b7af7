/* For the benchmark's libdeflate built for i386 (bench/CMakeLists.txt): in
 * place of its CPU probe, a feature word that says "probed, nothing found",
 * so that it runs its plain code, the code an i386 build runs on any of the
 * processors the installer stub targets, never the forms it would pick at
 * run time for this machine's processor. */
#include <stdint.h>

volatile uint32_t libdeflate_x86_cpu_features = 1u << 31;

void libdeflate_init_x86_cpu_features(void) {}

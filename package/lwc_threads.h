// Whether the encoder may use threads: the Windows cross build's thread
// model has no std::thread, so it packs on one thread.
#pragma once

#if defined(_WIN32)
#define LWC_THREADS 0
#else
#define LWC_THREADS 1
#include <thread>
#endif

// Threads for the encoder's side-by-side work, on both builds: std::thread
// where the C++ library has it, the system's threads in the Windows cross
// build (whose thread model has no std::thread).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace lwc {

// How many threads the machine runs at once (at least 1).
unsigned HardwareThreads();

// Runs work(0), ..., work(count - 1) side by side, work(0) on the calling
// thread, and returns when all have ended. A work whose thread cannot be
// started runs on the calling thread after the others. The first exception
// a work throws is thrown again here, once all have ended.
void RunSideBySide(size_t count, const std::function<void(size_t)>& work);

// A lock for the works of RunSideBySide, usable with std::lock_guard.
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void lock();
  void unlock();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lwc

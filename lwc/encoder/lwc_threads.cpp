/*
 * Runs numbered works on one thread each and carries the first exception caught back to the
 * caller. Every work goes through a FirstError on the caller's stack, so an exception ends in that
 * object and not in a thread's entry function; the threads are waited for before the object is
 * read and destroyed. The Windows build takes its threads, interlocked flag and critical section
 * from the system, the other build uses the standard library.
 */
#include "lwc/encoder/lwc_threads.h"

#include <exception>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace lwc {

namespace {

// The first exception of the works, kept for the calling thread.
class FirstError {
 public:
  void Run(const std::function<void(size_t)>& work, size_t k) {
    try {
      work(k);
    } catch (...) {
      Keep(std::current_exception());
    }
  }
  void Rethrow() {
    // Reads error_ without the lock or the flag, so it may run only after all works have ended; a
    // null error_ means that none threw.
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void Keep(std::exception_ptr e) {
#if defined(_WIN32)
    // No std::mutex in this thread model: the first to swap the flag keeps
    // its exception.
    if (InterlockedExchange(&taken_, 1) == 0) error_ = e;
#else
    std::lock_guard<std::mutex> hold(lock_);
    if (!error_) error_ = e;
#endif
  }

  std::exception_ptr error_;
#if defined(_WIN32)
  volatile LONG taken_ = 0;
#else
  std::mutex lock_;
#endif
};

#if defined(_WIN32)
struct Start {
  const std::function<void(size_t)>* work;
  size_t k;
  FirstError* errors;
};

DWORD WINAPI RunStart(LPVOID param) {
  const Start* s = static_cast<const Start*>(param);
  s->errors->Run(*s->work, s->k);
  return 0;
}
#endif

}  // namespace

unsigned HardwareThreads() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
#else
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
#endif
}

void RunSideBySide(size_t count, const std::function<void(size_t)>& work) {
  FirstError errors;
  if (count <= 1) {
    if (count == 1) errors.Run(work, 0);
    errors.Rethrow();
    return;
  }
#if defined(_WIN32)
  // Sized once and not grown afterwards, because each thread holds a pointer to its own element.
  // Slot 0 stays unused, as work 0 runs on this thread: with a count of 3, threads are started for
  // 1 and 2.
  std::vector<Start> starts(count);
  std::vector<HANDLE> handles(count, nullptr);
  for (size_t k = 1; k < count; ++k) {
    starts[k] = {&work, k, &errors};
    handles[k] = CreateThread(nullptr, 0, RunStart, &starts[k], 0, nullptr);
  }
  errors.Run(work, 0);
  for (size_t k = 1; k < count; ++k) {
    if (handles[k]) {
      WaitForSingleObject(handles[k], INFINITE);
      CloseHandle(handles[k]);
    } else {
      errors.Run(work, k);
    }
  }
#else
  std::vector<std::thread> threads;
  std::vector<size_t> inline_;
  for (size_t k = 1; k < count; ++k) {
    try {
      // k is captured by value because the loop changes it while the thread runs; work and errors
      // are captured by reference and outlive the threads, which are joined below.
      threads.emplace_back([&, k] { errors.Run(work, k); });
    } catch (const std::system_error&) {
      inline_.push_back(k);
    }
  }
  errors.Run(work, 0);
  for (auto& t : threads) t.join();
  for (size_t k : inline_) errors.Run(work, k);
#endif
  errors.Rethrow();
}

#if defined(_WIN32)
struct Lock::Impl {
  CRITICAL_SECTION section;
};
Lock::Lock() : impl_(new Impl) { InitializeCriticalSection(&impl_->section); }
Lock::~Lock() { DeleteCriticalSection(&impl_->section); }
void Lock::lock() { EnterCriticalSection(&impl_->section); }
void Lock::unlock() { LeaveCriticalSection(&impl_->section); }
#else
struct Lock::Impl {
  std::mutex mutex;
};
Lock::Lock() : impl_(new Impl) {}
Lock::~Lock() = default;
void Lock::lock() { impl_->mutex.lock(); }
void Lock::unlock() { impl_->mutex.unlock(); }
#endif

}  // namespace lwc

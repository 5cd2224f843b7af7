// What a flush's thread costs under Wine (or on Windows): the stub runs each
// FlushFileBuffers on a thread of its own while the windows answer. For
// `count` flushes of a small record appended to one file (as the journal's
// are), the time per flush
//   direct     FlushFileBuffers on the calling thread
//   thread     a thread started per flush, waited for with
//              MsgWaitForMultipleObjects (mask 0xFF), as the stub does
//   worker     one long-lived thread woken by an event per flush
// and the same three with the flush left out (the thread's own cost alone).
// Median of `reps` rounds each.
//
//   wine flush_thread_bench.exe [count] [reps] [file]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

HANDLE g_file;
bool g_flush;

DWORD WINAPI FlushOnce(LPVOID) {
  if (g_flush) ::FlushFileBuffers(g_file);
  return 0;
}

void Answer(HANDLE object) {
  for (;;) {
    MSG m;
    while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&m);
    if (::MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, 0xFF) == WAIT_OBJECT_0) return;
  }
}

HANDLE g_request, g_done;
volatile bool g_stop;

DWORD WINAPI Worker(LPVOID) {
  for (;;) {
    ::WaitForSingleObject(g_request, INFINITE);
    if (g_stop) return 0;
    if (g_flush) ::FlushFileBuffers(g_file);
    ::SetEvent(g_done);
  }
}

void Append() {
  static const char record[48] = "F C:\\Host\\Data\\entry.dat journal record";
  DWORD done = 0;
  ::WriteFile(g_file, record, sizeof record, &done, nullptr);
}

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f) {
  return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

// One round of `count` appended records, each flushed the given way.
double Round(int way, int count) {
  LARGE_INTEGER f, a, b;
  ::QueryPerformanceFrequency(&f);
  HANDLE worker = nullptr;
  if (way == 2) {
    g_stop = false;
    DWORD id;
    worker = ::CreateThread(nullptr, 0, Worker, nullptr, 0, &id);
  }
  ::QueryPerformanceCounter(&a);
  for (int i = 0; i < count; ++i) {
    Append();
    if (way == 0) {
      if (g_flush) ::FlushFileBuffers(g_file);
    } else if (way == 1) {
      DWORD id;
      HANDLE t = ::CreateThread(nullptr, 0, FlushOnce, nullptr, 0, &id);
      Answer(t);
      ::CloseHandle(t);
    } else {
      ::SetEvent(g_request);
      Answer(g_done);
    }
  }
  ::QueryPerformanceCounter(&b);
  if (worker != nullptr) {
    g_stop = true;
    ::SetEvent(g_request);
    ::WaitForSingleObject(worker, INFINITE);
    ::CloseHandle(worker);
  }
  return Seconds(a, b, f);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  const char* path = argc > 3 ? argv[3] : "flush_bench.tmp";
  g_request = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  g_done = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const char* names[] = {"direct", "thread", "worker"};
  std::printf("%d flushes of a 48-byte record appended to one file, median of %d, us per flush\n",
              count, reps);
  std::printf("%-8s %12s %12s\n", "", "with flush", "flush left out");
  double results[2][3];
  for (int flush = 1; flush >= 0; --flush) {
    g_flush = flush != 0;
    for (int way = 0; way < 3; ++way) {
      std::vector<double> t;
      for (int r = 0; r < reps; ++r) {
        g_file = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (g_file == INVALID_HANDLE_VALUE) {
          std::printf("cannot create %s\n", path);
          return 1;
        }
        t.push_back(Round(way, count));
        ::CloseHandle(g_file);
      }
      std::sort(t.begin(), t.end());
      results[flush][way] = t[t.size() / 2] / count * 1e6;
    }
  }
  for (int way = 0; way < 3; ++way) {
    std::printf("%-8s %12.1f %12.1f\n", names[way], results[1][way], results[0][way]);
  }
  std::printf("a thread per flush costs %.1f us more than a direct flush, a worker %.1f us\n",
              results[1][1] - results[1][0], results[1][2] - results[1][0]);
  ::DeleteFileA(path);
  return 0;
}

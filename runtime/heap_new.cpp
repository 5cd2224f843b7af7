// new and delete over the process heap. The plain forms end the process
// when the heap is exhausted (there is no exception to throw); the nothrow
// forms give null, which the stub's own code checks.
#include <windows.h>

#include <new>

#include "runtime/runtime.h"

namespace {
void* Allocate(size_t size) {
  return ::HeapAlloc(::GetProcessHeap(), 0, size != 0 ? size : 1);
}
void Release(void* memory) {
  if (memory != nullptr) ::HeapFree(::GetProcessHeap(), 0, memory);
}
void* AllocateOrDie(size_t size) {
  void* memory = Allocate(size);
  if (memory == nullptr) runtime::Fatal(runtime::kFatalOutOfMemory);
  return memory;
}
}  // namespace

namespace std {
const nothrow_t nothrow{};
}

void* operator new(size_t size) { return AllocateOrDie(size); }
void* operator new[](size_t size) { return AllocateOrDie(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { Release(memory); }
void operator delete[](void* memory) noexcept { Release(memory); }
void operator delete(void* memory, size_t) noexcept { Release(memory); }
void operator delete[](void* memory, size_t) noexcept { Release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Release(memory); }

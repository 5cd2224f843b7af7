// Memory (the process heap and VirtualAlloc's pages: real memory, counted)
// and program launches.
#include "platform/sim/simulated_windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sim/sim_machine_state.h"

namespace sim {

using namespace platform;

// ---------------------------------------------------------------------------
// Processes

bool SimulatedWindows::CreateProcessA(const char* application, char* commandLine, uint32_t flags,
                                      const char* currentFolder, ProcessInfo* out) {
  LaunchRecord record;
  record.application = application ? application : "";
  record.commandLine = commandLine ? commandLine : "";
  record.currentFolder = currentFolder ? currentFolder : "";
  record.flags = flags;
  // Recorded before any check, so a launch that fails below is still in the list, with null
  // arguments kept as empty strings.
  launches.push_back(record);
  if (launchFails) return Fails(kErrorAccessDenied, false);
  // The program: the application, else the command line's first token.
  std::string program = record.application;
  // A quoted token runs to its closing quote, or to the end of the line if there is none: `"C:\A
  // B\x.exe" /s` has that quote at index 13, so 12 characters from index 1 give C:\A B\x.exe.
  // Without quotes the first space ends it, and no longer name is tried.
  if (application == nullptr) {
    const std::string& line = record.commandLine;
    if (!line.empty() && line[0] == '"') {
      size_t end = line.find('"', 1);
      program = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else {
      program = line.substr(0, line.find(' '));
    }
  }
  Impl::Where w;
  // A relative program path starts from the simulated current folder, not from the `currentFolder`
  // argument, which is only checked further down.
  if (!impl_->Resolve(program.c_str(), currentFolder_, &w)) return Fails(kErrorInvalidName, false);
  const Impl::Node* exe = impl_->Named(w);
  if (exe == nullptr) return Fails(impl_->NotFoundCode(w), false);
  if (exe->folder) return Fails(kErrorAccessDenied, false);
  if (currentFolder != nullptr) {
    Impl::Where cw;
    if (!impl_->Resolve(currentFolder, currentFolder_, &cw) || !cw.volumeExists ||
        !impl_->IsFolderKey(cw.key)) {
      return Fails(267 /* ERROR_DIRECTORY */, false);
    }
  }
  // Nothing runs: a launch leaves two handles, whose kinds make FileHandle refuse them. Both ids
  // come from one counter, so the first launch that asks for them gets 1000 and 1001.
  Handle process = impl_->NewHandleValue();
  Handle thread = impl_->NewHandleValue();
  impl_->handles[process].kind = Impl::HandleKind::Process;
  impl_->handles[thread].kind = Impl::HandleKind::Thread;
  if (out != nullptr) {
    out->process = process;
    out->thread = thread;
    out->processId = impl_->nextProcessId++;
    out->threadId = impl_->nextProcessId++;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Memory

void* SimulatedWindows::HeapAlloc(size_t size) {
  // The limit applies to each request by itself, not to the running total.
  if (size > heapLimit_) return Fails(kErrorNotEnoughMemory, nullptr);
  if (version_.platformId == kPlatformWindows && size >= platform::kNineXHeapCeiling) {
    return Fails(kErrorNotEnoughMemory, nullptr);
  }
  // A request for zero bytes still needs an address of its own as the key in `allocations_`; it is
  // counted as 0 bytes.
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) return nullptr;
  std::memset(p, 0xCD, size);  // not cleared, as the real heap
  allocations_[p] = Block{size, false};
  heapBytes_ += size;
  peakHeap_ = std::max(peakHeap_, heapBytes_);
  return p;
}

bool SimulatedWindows::HeapFree(void* memory) {
  if (memory == nullptr) return true;  // as the NT heap does
  auto it = allocations_.find(memory);
  // The `pages` flag keeps the two allocators apart: a block from VirtualAlloc is refused here,
  // and a heap block in VirtualFree.
  if (it == allocations_.end() || it->second.pages) return Fails(kErrorInvalidParameter, false);
  heapBytes_ -= it->second.size;
  std::free(it->first);
  allocations_.erase(it);
  return true;
}

uint64_t SimulatedWindows::AddressSpace() const {
  if (addressSpaceOverride_ != 0) return addressSpaceOverride_;
  return version_.platformId == kPlatformNt ? platform::kNtPageSpace : platform::kNineXPageSpace;
}

void* SimulatedWindows::VirtualAlloc(size_t size) {
  const uint64_t taken = PageSpaceOf(size);
  // The first test keeps the unsigned subtraction from wrapping. With a space of 100 and 60 in
  // use, a request taking 50 fails, since 60 > 50.
  if (taken > AddressSpace() || pageBytes_ > AddressSpace() - taken) {
    return Fails(kErrorNotEnoughMemory, nullptr);
  }
  // Committed pages read as zeros; calloc gives them without touching them.
  void* p = std::calloc(size != 0 ? size : 1, 1);
  if (p == nullptr) return nullptr;
  allocations_[p] = Block{size, true};
  pageBytes_ += taken;
  // Pages count towards the heap total too, by requested size, while `pageBytes_` counts the space
  // they take.
  heapBytes_ += size;
  peakHeap_ = std::max(peakHeap_, heapBytes_);
  return p;
}

bool SimulatedWindows::VirtualFree(void* memory) {
  if (memory == nullptr) return true;
  auto it = allocations_.find(memory);
  if (it == allocations_.end() || !it->second.pages) return Fails(kErrorInvalidParameter, false);
  // Copied out because erasing the entry ends `it`; the same PageSpaceOf(size) as at allocation
  // brings `pageBytes_` back exactly.
  const size_t size = it->second.size;
  pageBytes_ -= PageSpaceOf(size);
  heapBytes_ -= size;
  std::free(it->first);
  allocations_.erase(it);
  return true;
}

}  // namespace sim

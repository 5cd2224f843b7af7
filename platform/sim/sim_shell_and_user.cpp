// The shell and the user: the folder browser and its allocator, message boxes
// answered by the scripted user, sleeps and window messages as records.
#include "platform/sim/simulated_windows.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/answering_pause.h"
#include "platform/sim/sim_machine_state.h"

namespace sim {

using namespace platform;

namespace {

ShellAllocator const kShellMalloc =
    reinterpret_cast<ShellAllocator>(static_cast<uintptr_t>(0x5A110C00u));

}  // namespace

std::vector<std::string> SimulatedWindows::MessageTexts() const {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.text);
  return out;
}

int SimulatedWindows::LiveItemLists() const { return static_cast<int>(impl_->items.size()); }

// ---------------------------------------------------------------------------
// Shell

ItemList SimulatedWindows::SHBrowseForFolderA(const BrowseRequest& request) {
  browses.push_back(BrowseRecord{request.title ? request.title : "", std::string(), false});
  Window window = reinterpret_cast<Window>(impl_->nextBrowser);
  impl_->nextBrowser += 4;
  impl_->activeBrowser = window;
  impl_->activeBrowse = browses.size() - 1;
  if (request.callback != nullptr) {
    request.callback(window, kBffmInitialized, 0, request.callbackData);
  }
  impl_->activeBrowser = nullptr;
  BrowseAnswer answer;
  if (!browseAnswers.empty()) {
    answer = browseAnswers.front();
    browseAnswers.pop_front();
  }
  if (answer.kind == BrowseAnswer::Cancel) return nullptr;
  auto item = std::make_unique<Impl::Item>();
  item->virtualItem = answer.kind == BrowseAnswer::ChooseVirtualItem;
  item->path = answer.path;
  ItemList list = item.get();
  impl_->items[list] = std::move(item);
  return list;
}

bool SimulatedWindows::SHGetPathFromIDListA(ItemList items, char* path) {
  if (path != nullptr) path[0] = '\0';
  auto it = impl_->items.find(items);
  if (it == impl_->items.end() || path == nullptr) return false;
  const Impl::Item& item = *it->second;
  if (item.virtualItem || item.path.size() >= kMaxPathBuffer) return false;
  std::memcpy(path, item.path.c_str(), item.path.size() + 1);
  return true;
}

ShellAllocator SimulatedWindows::SHGetMalloc() {
  ++liveAllocators_;
  return kShellMalloc;
}

void SimulatedWindows::ShellFree(ShellAllocator allocator, void* memory) {
  if (allocator != kShellMalloc || liveAllocators_ == 0) return;
  impl_->items.erase(memory);
}

void SimulatedWindows::ShellRelease(ShellAllocator allocator) {
  if (allocator == kShellMalloc && liveAllocators_ > 0) --liveAllocators_;
}

// ---------------------------------------------------------------------------
// User interaction and time

int SimulatedWindows::MessageBoxA(Window owner, const char* text, const char* caption,
                                  uint32_t type) {
  // A killed program shows nothing more; its questions end the run.
  if (killed_) return (type & 0xF) == kMbOk ? kIdOk : kIdYes;
  MessageRecord record;
  record.text = text ? text : "";
  record.caption = caption ? caption : "";
  record.type = type;
  record.owner = owner;
  const uint32_t buttons = type & 0xF;
  if (buttons == kMbOk) {
    record.answer = kIdOk;  // an OK box never takes a queued answer
  } else if (!messageAnswers.empty()) {
    record.answer = messageAnswers.front();
    messageAnswers.pop_front();
  } else {
    ++unexpectedPrompts;
    // The negative answer of each button set.
    switch (buttons) {
      case 1:
        record.answer = kIdCancel;
        break;  // OK/Cancel
      case 2:
        record.answer = 3;
        break;  // Abort/Retry/Ignore: Abort
      case 3:
        record.answer = kIdCancel;
        break;  // Yes/No/Cancel
      case 5:
        record.answer = kIdCancel;
        break;  // Retry/Cancel
      default:
        record.answer = kIdNo;
        break;
    }
  }
  messages.push_back(record);
  return record.answer;
}

namespace {

// The flags of the wake mask each version knows.
uint32_t KnownWakeFlags(const OsVersion& version) {
  const bool nt = version.platformId == kPlatformNt;
  const uint32_t release = version.major * 100 + version.minor;
  uint32_t known = 0x01FF;                        // QS_KEY .. QS_ALLPOSTMESSAGE
  if (nt && release >= 501) known |= 0x0400;      // QS_RAWINPUT: Windows XP
  if (nt && release >= 602) known |= 0x1800;      // QS_TOUCH, QS_POINTER: Windows 8
  return known;
}

// The waits' system calls on this machine.
struct SimPauseSystem {
  SimulatedWindows& machine;
  uint32_t Now() { return machine.tickCount; }
  void Dispatch() {}
  uint32_t Wait(uint32_t count, const Handle* objects, uint32_t milliseconds, uint32_t mask) {
    return machine.MsgWaitForMultipleObjects(count, objects, milliseconds, mask);
  }
  uint32_t WaitPlain(Handle object, uint32_t milliseconds) {
    return machine.WaitForSingleObject(object, milliseconds);
  }
  void Sleep(uint32_t milliseconds) { machine.PlainSleep(milliseconds); }
};

}  // namespace

uint32_t SimulatedWindows::MsgWaitForMultipleObjects(uint32_t count, const Handle* objects,
                                                     uint32_t milliseconds, uint32_t mask) {
  const bool refused = refuseEveryWait_ || (mask & ~KnownWakeFlags(version_)) != 0 ||
                       count > 1 || (count == 1 && objects == nullptr);
  waits.push_back(Wait{milliseconds, mask, refused, count});
  if (refused) {
    tickCount += 1;
    return kWaitFailed;
  }
  // The only object waited for is a flush's thread, done at once.
  if (count == 1) return kWaitObject0;
  tickCount += milliseconds;
  return kWaitTimeout;
}

size_t SimulatedWindows::RefusedWaits() const {
  size_t n = 0;
  for (const Wait& w : waits) n += w.refused;
  return n;
}

uint32_t SimulatedWindows::WaitForSingleObject(Handle object, uint32_t) {
  ++plainWaits;
  return object != nullptr ? kWaitObject0 : kWaitFailed;
}

void SimulatedWindows::WaitForFlushThread() {
  SimPauseSystem system{*this};
  Handle thread = kFlushThread;
  platform::WaitAnsweringMessages(system, thread);
}

void SimulatedWindows::PlainSleep(uint32_t milliseconds) {
  plainSleeps.push_back(milliseconds);
  tickCount += milliseconds;
}

// The pause runs the installer's own answering loop over the machine's
// clock and waits.
void SimulatedWindows::Sleep(uint32_t milliseconds) {
  if (killed_) return;
  sleeps.push_back(milliseconds);
  SimPauseSystem system{*this};
  PauseAnsweringMessages(system, milliseconds);
}

uint32_t SimulatedWindows::GetLastError() { return lastError_; }

void SimulatedWindows::SetLastError(uint32_t code) { lastError_ = code; }

void SimulatedWindows::OutputDebugStringA(const char* text) {
  if (!killed_) debugLines.push_back(text != nullptr ? text : "");
}

uint32_t SimulatedWindows::GetTickCount() {
  const uint32_t now = tickCount;
  tickCount += ticksPerCall;
  return now;
}

intptr_t SimulatedWindows::SendMessageA(Window window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam) {
  if (window != nullptr && window == impl_->activeBrowser && message == kBffmSetSelectionA) {
    BrowseRecord& record = browses[impl_->activeBrowse];
    if (wParam != 0) {
      const char* path = reinterpret_cast<const char*>(lParam);
      record.preselection = path ? path : "";
    } else {
      auto it = impl_->items.find(reinterpret_cast<ItemList>(lParam));
      record.preselection = it != impl_->items.end() ? it->second->path : std::string();
    }
    record.preselectionSent = true;
    return 0;
  }
  sentMessages.push_back(SentMessage{window, message, wParam, lParam});
  return 0;
}

}  // namespace sim

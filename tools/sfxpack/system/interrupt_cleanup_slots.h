// Inside interrupt_cleanup: the fixed slots the handlers walk, and what
// each platform supplies.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace sfxpack {
namespace interrupt_detail {

// The installer and its signed copy, the spool of blocks and the parse
// items of the large entries packed at once.
constexpr int kSlots = 32;
constexpr size_t kNameChars = 4096;
enum SlotState { kFree = 0, kFilling = 1, kListed = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  std::filesystem::path::value_type name[kNameChars];
};

extern Slot g_slots[kSlots];
extern std::atomic<intptr_t> g_child;

// True while a process of this id runs (or may: one that cannot be asked).
bool ProcessRuns(unsigned long pid);

}  // namespace interrupt_detail
}  // namespace sfxpack

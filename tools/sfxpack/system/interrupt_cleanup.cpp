// The list of temporary files, kept in fixed slots so that a signal
// handler or the console's control thread can walk it without allocating
// or locking; the platform files install the handlers over it.
#include "tools/sfxpack/system/interrupt_cleanup.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "tools/sfxpack/system/interrupt_cleanup_slots.h"

namespace fs = std::filesystem;

namespace sfxpack {

namespace interrupt_detail {

Slot g_slots[kSlots];
std::atomic<intptr_t> g_child{0};

}  // namespace interrupt_detail

using interrupt_detail::g_slots;

void ListTemporary(const fs::path& path) {
  const fs::path::string_type& name = path.native();
  if (name.size() >= interrupt_detail::kNameChars) return;  // longer than any the system takes
  for (interrupt_detail::Slot& slot : g_slots) {
    int free = interrupt_detail::kFree;
    if (!slot.state.compare_exchange_strong(free, interrupt_detail::kFilling)) continue;
    std::memcpy(slot.name, name.c_str(), (name.size() + 1) * sizeof(fs::path::value_type));
    slot.state.store(interrupt_detail::kListed);
    return;
  }
}

void UnlistTemporary(const fs::path& path) {
  for (interrupt_detail::Slot& slot : g_slots) {
    if (slot.state.load() != interrupt_detail::kListed) continue;
    if (path.native() != slot.name) continue;
    slot.state.store(interrupt_detail::kFree);
    return;
  }
}

void SetRunningChild(intptr_t child) { interrupt_detail::g_child.store(child); }

namespace {

// The PID of a temporary file's name after `target`'s name: ".part-PID-N"
// or ".signed-PID-N"; 0 when the name is not one.
unsigned long TemporaryPid(const std::string& rest) {
  for (const char* kind : {".part-", ".signed-"}) {
    const size_t length = std::strlen(kind);
    if (rest.compare(0, length, kind) != 0) continue;
    const std::string numbers = rest.substr(length);
    const size_t dash = numbers.find('-');
    const bool digits = numbers.find_first_not_of("0123456789-") == std::string::npos;
    if (!digits || dash == 0 || dash > 10 || dash == std::string::npos ||
        dash + 1 == numbers.size() || numbers.find('-', dash + 1) != std::string::npos)
      return 0;
    return std::stoul(numbers.substr(0, dash));
  }
  return 0;
}

}  // namespace

std::vector<fs::path> LeftoverTemporaries(const fs::path& target) {
  std::vector<fs::path> found;
  const std::string stem = target.filename().u8string();
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().u8string();
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
    const unsigned long pid = TemporaryPid(name.substr(stem.size()));
    if (pid != 0 && !interrupt_detail::ProcessRuns(pid)) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace sfxpack

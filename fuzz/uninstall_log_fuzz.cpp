// Fuzz target: the uninstall-log update on arbitrary log bytes.
//
// Input layout: byte 0 picks the log's attributes, byte 1 a platform call
// to fail (0: none), byte 2 the number of created items (up to 15); then
// each item as a length byte and its bytes (NULs dropped; items that name
// the log are left out); the rest is the log as it lies on disk.
//
// After UpdateUninstallLog on the simulated Windows (and the run's undo when
// it fails):
//  - on success the old bytes are a prefix of the new file, and what
//    follows is exactly one CR LF-ended line per created item whose line
//    the old log did not hold (a folder item as "ADDDIR " and its path),
//    oldest first, with a CR LF first when the old log's last line had no
//    line end; the log is read-only, its other attributes kept;
//  - on failure the log has its old bytes and attributes;
//  - in both cases no handle or heap block is left behind.
// The expected lines are worked out here independently of the engine.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/install_job.h"
#include "platform/sim/simulated_windows.h"
#include "tests/support/install_job_setup.h"

namespace {

const char kLog[] = "C:\\Host\\Uninst.log";

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "uninstall log fuzz: %s\n", what);
  std::abort();
}
#define CHECK(cond)           \
  do {                        \
    if (!(cond)) Fail(#cond); \
  } while (0)

bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Whether the last character (Shift-JIS, a lead byte and the byte after it
// being one) is a backslash.
bool LastCharIsBackslash(const std::string& s) {
  size_t i = 0;
  size_t last = std::string::npos;
  while (i < s.size()) {
    last = i;
    i += (IsLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
  }
  return last != std::string::npos && s.size() - last == 1 && s[last] == '\\';
}

// The lines of a log: the non-empty pieces between CR and LF bytes; an
// unterminated last piece counts too.
std::set<std::string> LinesOf(const std::string& log) {
  std::set<std::string> lines;
  std::string piece;
  for (char c : log) {
    if (c == '\r' || c == '\n') {
      if (!piece.empty()) lines.insert(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) lines.insert(piece);
  return lines;
}

uint32_t Settable(uint32_t a) {
  a &= ~(platform::kAttrDirectory | platform::kAttrNormal);
  return a == 0 ? platform::kAttrNormal : a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Read-only, hidden, system and archive in any mix.
  const uint32_t attributes = data[0] & (platform::kAttrReadOnly | platform::kAttrHidden |
                                         platform::kAttrSystem | platform::kAttrArchive);
  const int faultAt = data[1];
  const int itemCount = data[2] & 0x0F;
  size_t at = 3;
  std::vector<std::string> items;
  for (int i = 0; i < itemCount && at < size; ++i) {
    size_t n = data[at++];
    std::string item;
    for (size_t k = 0; k < n && at < size; ++k, ++at) {
      if (data[at] != 0) item += static_cast<char>(data[at]);
    }
    // The run cannot have created the log, which was there before it; an
    // item naming it would stand for a package that replaced the log, a
    // case of the extraction run's own (the host file set aside).
    std::string folded = item;
    for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (folded.find("UNINST") != std::string::npos) continue;
    items.push_back(item);
  }
  const std::string oldLog(reinterpret_cast<const char*>(data) + at, size - at);

  sim::SimulatedWindows os;
  sim::ScopedSimulation scope(os);
  os.AddFile(kLog, oldLog, attributes);
  const uint32_t oldAttributes = os.Attributes(kLog);
  StepResult result = kStop;
  {
    InstallJob job("\"C:\\Setup\\inst.exe\"");
    InstallJobSetup::UninstallLogPath(job) = kLog;
    for (const std::string& item : items) {
      InstallJobSetup::CreatedItems(job).AddTail(CString(item.c_str()));
    }
    if (faultAt != 0) os.FailCall(sim::Call::Any, faultAt);
    result = InstallJobSetup::UpdateUninstallLog(job);
    // A failed step is undone by the run, from its records.
    if (result != kGoOn) InstallJobSetup::RollBack(job);
  }
  const std::string newLog = os.FileData(kLog);
  const uint32_t newAttributes = os.Attributes(kLog);

  if (result == kGoOn) {
    CHECK(newLog.size() >= oldLog.size());
    CHECK(newLog.compare(0, oldLog.size(), oldLog) == 0);
    const std::set<std::string> present = LinesOf(oldLog);
    std::string expected;
    for (const std::string& item : items) {
      const std::string line = LastCharIsBackslash(item) ? "ADDDIR " + item : item;
      if (present.count(line) != 0) continue;
      expected += line + "\r\n";
    }
    const bool unterminated =
        !oldLog.empty() && oldLog.back() != '\r' && oldLog.back() != '\n';
    if (!expected.empty() && unterminated) expected.insert(0, "\r\n");
    CHECK(newLog.substr(oldLog.size()) == expected);
    CHECK(newAttributes == Settable(oldAttributes | platform::kAttrReadOnly));
  } else {
    CHECK(faultAt != 0 && os.FaultsFired() != 0);
    CHECK(newLog == oldLog);
    CHECK(newAttributes == oldAttributes);
  }
  CHECK(os.OpenHandleCount() == 0);
  CHECK(os.LiveAllocations() == 0);
  return 0;
}

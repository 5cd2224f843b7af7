// A one-line progress report on stderr for long runs: rewritten in place
// after each item, ended with a newline. Small inputs show nothing.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace sfxpack {

class ProgressLine {
 public:
  ProgressLine(std::ostream& err, const char* verb, uint64_t totalBytes, size_t totalItems);
  ~ProgressLine();
  // `current` names the item being worked on, if any.
  void Update(uint64_t doneBytes, size_t doneItems, const std::string& current = std::string());

 private:
  std::ostream& err_;
  std::string verb_;
  uint64_t totalBytes_;
  size_t totalItems_;
  bool shown_;
  bool active_ = false;
  size_t lastLength_ = 0;
};

}  // namespace sfxpack

#include "kit/cstring.h"

#include <cstdio>

CString CString::Left(int count) const {
  if (count < 0) count = 0;
  return CString(s_.substr(0, static_cast<size_t>(count)));
}

CString CString::Mid(int first) const {
  if (first < 0) first = 0;
  if (static_cast<size_t>(first) >= s_.size()) return CString();
  return CString(s_.substr(static_cast<size_t>(first)));
}

CString CString::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (static_cast<size_t>(first) >= s_.size()) return CString();
  return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (needed < 0) {
    va_end(again);
    s_.clear();
    return;
  }
  std::string out(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(&out[0], out.size(), format, again);
  va_end(again);
  out.resize(static_cast<size_t>(needed));
  s_ = std::move(out);
}

// Positions are 1-based indexes, so that null means "none".
namespace {
POSITION ToPosition(size_t index) { return reinterpret_cast<POSITION>(index + 1); }
size_t ToIndex(POSITION pos) { return reinterpret_cast<size_t>(pos) - 1; }
}  // namespace

POSITION CStringList::AddTail(const CString& text) {
  items_.push_back(text);
  return ToPosition(items_.size() - 1);
}

POSITION CStringList::GetHeadPosition() const {
  return items_.empty() ? nullptr : ToPosition(0);
}

POSITION CStringList::GetTailPosition() const {
  return items_.empty() ? nullptr : ToPosition(items_.size() - 1);
}

const CString& CStringList::GetNext(POSITION& pos) const {
  size_t i = ToIndex(pos);
  pos = i + 1 < items_.size() ? ToPosition(i + 1) : nullptr;
  return items_[i];
}

const CString& CStringList::GetPrev(POSITION& pos) const {
  size_t i = ToIndex(pos);
  pos = i > 0 ? ToPosition(i - 1) : nullptr;
  return items_[i];
}

const CString& CStringList::GetAt(POSITION pos) const { return items_[ToIndex(pos)]; }

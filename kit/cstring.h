// CString and CStringList: the kit's byte strings (code page 932) and the
// ordered list of them. Only what the installer uses.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

class CString {
 public:
  CString() = default;
  CString(const char* text) : s_(text ? text : "") {}  // NOLINT: implicit like the kit's
  CString(const char* text, int length) : s_(text, static_cast<size_t>(length)) {}
  CString(const std::string& text) : s_(text) {}  // NOLINT

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  operator const char*() const { return s_.c_str(); }  // NOLINT: the kit's LPCTSTR
  const char* c_str() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  unsigned char GetAt(int index) const { return static_cast<unsigned char>(s_[static_cast<size_t>(index)]); }

  CString& operator=(const char* text) { s_ = text ? text : ""; return *this; }
  CString& operator+=(const char* text) { s_ += text ? text : ""; return *this; }
  CString& operator+=(const CString& other) { s_ += other.s_; return *this; }
  CString& operator+=(char c) { s_ += c; return *this; }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
  friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
  friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
  friend bool operator!=(const CString& a, const char* b) { return !(a == b); }

  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;

  // printf-style formatting into this string.
  void Format(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

 private:
  std::string s_;
};

// An opaque place in a CStringList, as the kit's POSITION.
using POSITION = void*;

class CStringList {
 public:
  POSITION AddTail(const CString& text);
  int GetCount() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  void RemoveAll() { items_.clear(); }

  POSITION GetHeadPosition() const;
  POSITION GetTailPosition() const;
  // Return the item at `pos` and move `pos` to the next (previous) one,
  // null past the end.
  const CString& GetNext(POSITION& pos) const;
  const CString& GetPrev(POSITION& pos) const;
  const CString& GetAt(POSITION pos) const;

 private:
  std::vector<CString> items_;
};

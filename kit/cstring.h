// CString and CStringList: the kit's byte strings (code page 932) and the
// ordered list of them. Only what the installer uses. Both keep their bytes
// in memory of their own (new and delete), with no standard library
// container behind them, so the installer stub needs no library code for
// them; exhausted memory ends the program as the kit's exception would.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

class CString {
 public:
  CString() = default;
  CString(const char* text);  // NOLINT: implicit like the kit's
  CString(const char* text, int length);
  // For code that holds standard strings (tools and tests); inline, so the
  // installer never links it.
  CString(const std::string& text)  // NOLINT
      : CString(text.data(), static_cast<int>(text.size())) {}
  CString(const CString& other);
  CString(CString&& other) noexcept;
  ~CString();
  CString& operator=(const CString& other);
  CString& operator=(CString&& other) noexcept;
  CString& operator=(const char* text);

  int GetLength() const { return static_cast<int>(length_); }
  bool IsEmpty() const { return length_ == 0; }
  void Empty();
  operator const char*() const { return c_str(); }  // NOLINT: the kit's LPCTSTR
  const char* c_str() const { return data_; }
  // A standard copy, for tools and tests.
  std::string str() const { return std::string(c_str(), length_); }
  unsigned char GetAt(int index) const {
    return static_cast<unsigned char>(c_str()[static_cast<size_t>(index)]);
  }

  CString& operator+=(const char* text);
  CString& operator+=(const CString& other);
  CString& operator+=(char c);
  friend CString operator+(const CString& a, const CString& b);
  friend CString operator+(const CString& a, const char* b);
  friend CString operator+(const char* a, const CString& b);
  friend bool operator==(const CString& a, const CString& b);
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
  friend bool operator==(const CString& a, const char* b);
  friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
  friend bool operator==(const char* a, const CString& b) { return b == a; }
  friend bool operator!=(const char* a, const CString& b) { return !(b == a); }
  // Byte order (unsigned bytes, a prefix first), for sorting.
  friend bool operator<(const CString& a, const CString& b);

  // Makes the string `length` bytes long (new bytes undefined, a terminator
  // after them) and gives its bytes to be written, as the kit's. Made
  // shorter, the string keeps its memory: the bytes after the terminator
  // stay where they were.
  char* GetBufferSetLength(int length);

  CString Left(int count) const;

  // printf-style formatting into this string (the conversions of
  // runtime/format.h).
  void Format(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

 private:
  // Makes room for `length` bytes and the terminator, keeping the first
  // `keep` bytes.
  void Reserve(size_t length, size_t keep);
  void Assign(const char* text, size_t length);
  void Append(const char* text, size_t length);

  // A string that never stored anything points to a shared empty text
  // (and owns no memory: capacity 0), so that c_str() is a plain load.
  static char empty_[1];
  char* data_ = empty_;
  size_t length_ = 0;
  size_t capacity_ = 0;  // bytes of data_ without the terminator; 0: not owned
};

// An opaque place in a CStringList, as the kit's POSITION.
using POSITION = void*;

// A doubly linked list of strings, as the kit's.
class CStringList {
 public:
  CStringList() = default;
  CStringList(const CStringList& other);
  CStringList& operator=(const CStringList& other);
  ~CStringList() { RemoveAll(); }

  POSITION AddTail(const CString& text);
  int GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  void RemoveAll();

  POSITION GetHeadPosition() const { return head_; }
  POSITION GetTailPosition() const { return tail_; }
  // Return the item at `pos` and move `pos` to the next (previous) one,
  // null past the end.
  const CString& GetNext(POSITION& pos) const;
  const CString& GetPrev(POSITION& pos) const;
  const CString& GetAt(POSITION pos) const;

 private:
  struct Node;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  int count_ = 0;
};

#include "kit/cstring.h"

#include <cstring>
#include <utility>

#include "runtime/format.h"

char CString::empty_[1] = {'\0'};

CString::CString(const char* text) {
  if (text != nullptr) Assign(text, std::strlen(text));
}

CString::CString(const char* text, int length) {
  if (text != nullptr && length > 0) Assign(text, static_cast<size_t>(length));
}

CString::CString(const CString& other) { Assign(other.c_str(), other.length_); }

CString::CString(CString&& other) noexcept
    : data_(other.data_), length_(other.length_), capacity_(other.capacity_) {
  other.data_ = empty_;
  other.length_ = other.capacity_ = 0;
}

CString::~CString() {
  if (capacity_ != 0) delete[] data_;
}

CString& CString::operator=(const CString& other) {
  if (this != &other) Assign(other.c_str(), other.length_);
  return *this;
}

CString& CString::operator=(CString&& other) noexcept {
  if (this != &other) {
    if (capacity_ != 0) delete[] data_;
    data_ = other.data_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.data_ = empty_;
    other.length_ = other.capacity_ = 0;
  }
  return *this;
}

CString& CString::operator=(const char* text) {
  Assign(text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0);
  return *this;
}

void CString::Empty() {
  length_ = 0;
  if (capacity_ != 0) data_[0] = '\0';
}

void CString::Reserve(size_t length, size_t keep) {
  if (capacity_ != 0 && length <= capacity_) return;
  size_t capacity = capacity_ + capacity_ / 2;
  if (capacity < length) capacity = length;
  if (capacity < 15) capacity = 15;
  char* bigger = new char[capacity + 1];
  if (keep != 0) std::memcpy(bigger, data_, keep);
  bigger[keep] = '\0';
  if (capacity_ != 0) delete[] data_;
  data_ = bigger;
  capacity_ = capacity;
}

void CString::Assign(const char* text, size_t length) {
  if (length == 0) {
    Empty();
    return;
  }
  if (capacity_ != 0 && text >= data_ && text <= data_ + length_) {
    // A part of this string itself: move it to the front.
    std::memmove(data_, text, length);
  } else {
    Reserve(length, 0);
    if (length != 0) std::memcpy(data_, text, length);
  }
  length_ = length;
  if (capacity_ != 0) data_[length] = '\0';
}

void CString::Append(const char* text, size_t length) {
  if (length == 0) return;
  const size_t total = length_ + length;
  if (capacity_ != 0 && total > capacity_ && text >= data_ && text <= data_ + length_) {
    // The text lives in the buffer that is about to be replaced.
    CString copy(text, static_cast<int>(length));
    Append(copy.c_str(), length);
    return;
  }
  Reserve(total, length_);
  std::memmove(data_ + length_, text, length);
  length_ = total;
  data_[length_] = '\0';
}

CString& CString::operator+=(const char* text) {
  if (text != nullptr) Append(text, std::strlen(text));
  return *this;
}

CString& CString::operator+=(const CString& other) {
  Append(other.c_str(), other.length_);
  return *this;
}

CString& CString::operator+=(char c) {
  Append(&c, 1);
  return *this;
}

CString operator+(const CString& a, const CString& b) {
  CString out(a);
  out += b;
  return out;
}

CString operator+(const CString& a, const char* b) {
  CString out(a);
  out += b;
  return out;
}

CString operator+(const char* a, const CString& b) {
  CString out(a);
  out += b;
  return out;
}

bool operator==(const CString& a, const CString& b) {
  return a.length_ == b.length_ && std::memcmp(a.c_str(), b.c_str(), a.length_) == 0;
}

bool operator==(const CString& a, const char* b) {
  if (b == nullptr) b = "";
  const size_t n = std::strlen(b);
  return a.length_ == n && std::memcmp(a.c_str(), b, n) == 0;
}

bool operator<(const CString& a, const CString& b) {
  const size_t n = a.length_ < b.length_ ? a.length_ : b.length_;
  const int order = std::memcmp(a.c_str(), b.c_str(), n);
  return order < 0 || (order == 0 && a.length_ < b.length_);
}

char* CString::GetBufferSetLength(int length) {
  const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  Reserve(n, n < length_ ? n : length_);
  length_ = n;
  data_[n] = '\0';
  return data_;
}

CString CString::Left(int count) const {
  if (count < 0) count = 0;
  if (static_cast<size_t>(count) > length_) count = static_cast<int>(length_);
  return CString(c_str(), count);
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const size_t needed = runtime::FormatTextV(nullptr, 0, format, args);
  va_end(args);
  Reserve(needed, 0);
  runtime::FormatTextV(data_, needed + 1, format, again);
  va_end(again);
  length_ = needed;
}

struct CStringList::Node {
  CString value;
  Node* prev;
  Node* next;
};

CStringList::CStringList(const CStringList& other) {
  for (Node* n = other.head_; n != nullptr; n = n->next) AddTail(n->value);
}

CStringList& CStringList::operator=(const CStringList& other) {
  if (this != &other) {
    RemoveAll();
    for (Node* n = other.head_; n != nullptr; n = n->next) AddTail(n->value);
  }
  return *this;
}

POSITION CStringList::AddTail(const CString& text) {
  Node* node = new Node{text, tail_, nullptr};
  if (tail_ != nullptr) {
    tail_->next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
  ++count_;
  return node;
}

void CStringList::RemoveAll() {
  for (Node* n = head_; n != nullptr;) {
    Node* next = n->next;
    delete n;
    n = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
}

const CString& CStringList::GetNext(POSITION& pos) const {
  Node* node = static_cast<Node*>(pos);
  pos = node->next;
  return node->value;
}

const CString& CStringList::GetPrev(POSITION& pos) const {
  Node* node = static_cast<Node*>(pos);
  pos = node->prev;
  return node->value;
}

const CString& CStringList::GetAt(POSITION pos) const { return static_cast<Node*>(pos)->value; }

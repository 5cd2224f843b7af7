// Windows side of console_stream.h: a stream buffer over a standard handle
// that writes UTF-16 to a console (WriteConsoleW) and UTF-8 with CR LF to
// anything else (WriteFile).
#include <windows.h>

#include <streambuf>

#include "tools/sfxpack/system/console_stream.h"

namespace sfxpack {

namespace {

class HandleBuffer : public std::streambuf {
 public:
  explicit HandleBuffer(DWORD which) : handle_(GetStdHandle(which)) {
    DWORD mode = 0;
    console_ = handle_ && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
  }
  ~HandleBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    pending_ += static_cast<char>(c);
    if (pending_.size() >= 4096) Flush(false);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    if (pending_.size() >= 4096) Flush(false);
    return n;
  }
  int sync() override {
    Flush(true);
    return 0;
  }

 private:
  // Writes what is pending; a character cut at the end waits for its
  // other bytes unless `all`.
  void Flush(bool all) {
    if (pending_.empty() || !handle_ || handle_ == INVALID_HANDLE_VALUE) return;
    const size_t ready = all ? pending_.size() : CompleteUtf8Length(pending_);
    const std::string text = pending_.substr(0, ready);
    pending_.erase(0, ready);
    if (text.empty()) return;
    if (console_) {
      std::wstring wide(text.size(), L'\0');
      const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        &wide[0], static_cast<int>(wide.size()));
      for (int done = 0; done < n;) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(n - done > 8192 ? 8192 : n - done);
        if (!WriteConsoleW(handle_, wide.data() + done, chunk, &written, nullptr) || written == 0)
          return;
        done += static_cast<int>(written);
      }
      return;
    }
    const std::string bytes = WithCrLf(text, &lastWasCr_);
    for (size_t done = 0; done < bytes.size();) {
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                     &written, nullptr) ||
          written == 0)
        return;
      done += written;
    }
  }

  HANDLE handle_;
  bool console_ = false;
  bool lastWasCr_ = false;
  std::string pending_;
};

}  // namespace

std::ostream& StandardOutput() {
  static HandleBuffer buffer(STD_OUTPUT_HANDLE);
  static std::ostream stream(&buffer);
  return stream;
}

std::ostream& StandardError() {
  static HandleBuffer buffer(STD_ERROR_HANDLE);
  static std::ostream stream(&buffer);
  stream.setf(std::ios::unitbuf);  // every message at once, as stderr is
  return stream;
}

}  // namespace sfxpack

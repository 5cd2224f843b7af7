// The streams sfxpack writes its output and its messages to. Inside sfxpack
// every text is UTF-8. On Windows a stream that is a console gets it through
// WriteConsoleW, as UTF-16, so that it reads right whatever the console's
// code page (chcp 932, 65001, 437); a file or a pipe gets it as UTF-8
// without a byte order mark, its lines ending in CR LF as Windows text
// files do. On POSIX the bytes go out as they are.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace sfxpack {

std::ostream& StandardOutput();
std::ostream& StandardError();

// How much of `utf8` ends on a character boundary: the rest is the start
// of a character whose other bytes have not been written yet (at most 3
// bytes are held back; a byte that no character can continue is not).
size_t CompleteUtf8Length(const std::string& utf8);

// `text` with every LF that no CR precedes made CR LF; `lastWasCr` carries
// the state from one piece of a stream to the next.
std::string WithCrLf(const std::string& text, bool* lastWasCr);

}  // namespace sfxpack

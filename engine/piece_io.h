// A file's bytes read, written and copied a piece at a time, so that the
// windows answer their messages in between and a copy of any size needs no
// more memory than one piece (a Windows 9x heap refuses a single block of
// 256 MB).
#pragma once

#include <cstdint>

#include "engine/answer_pacer.h"
#include "kit/cfile.h"

constexpr uint32_t kIoPiece = 256 * 1024;

// Reads `count` bytes in pieces, polling the pacer in between; false on a
// read error or a short read. With `crc`, continues the CRC-32 there over
// each piece just read, while its bytes are still in the cache, instead of a
// second pass over the whole block.
bool ReadInPieces(CFile& file, void* buffer, uint32_t count, AnswerPacer& pacer, uint32_t* crc);

// Writes `count` bytes in pieces, polling the pacer in between.
bool WriteInPieces(CFile& file, const void* buffer, uint32_t count, AnswerPacer& pacer);

// Copies `count` bytes from `from` to `to` through one buffer of kIoPiece
// bytes, whatever the size, continuing the CRC-32 in `crc` over them (null:
// none).
bool CopyInPieces(CFile& from, CFile& to, uint32_t count, AnswerPacer& pacer, uint32_t* crc);

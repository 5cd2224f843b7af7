#include "engine/piece_io.h"

#include "engine/heap_bytes.h"
#include "package/crc32.h"

// Reads `count` bytes in pieces, polling the pacer in between; false on a
// read error or a short read. With `crc`, continues the CRC-32 there over
// each piece just read, while its bytes are still in the cache, instead of a
// second pass over the whole block.
bool ReadInPieces(CFile& file, void* buffer, uint32_t count, AnswerPacer& pacer, uint32_t* crc) {
  char* at = static_cast<char*>(buffer);
  while (count != 0) {
    const uint32_t piece = count < kIoPiece ? count : kIoPiece;
    uint32_t done = 0;
    if (!file.Read(at, piece, &done) || done != piece) return false;
    if (crc != nullptr) *crc = package::Crc32(*crc, at, piece);
    at += piece;
    count -= piece;
    pacer.Poll();
  }
  return true;
}

// Writes `count` bytes in pieces, polling the pacer in between.
bool WriteInPieces(CFile& file, const void* buffer, uint32_t count, AnswerPacer& pacer) {
  const char* at = static_cast<const char*>(buffer);
  do {
    const uint32_t piece = count < kIoPiece ? count : kIoPiece;
    if (!file.Write(at, piece)) return false;
    at += piece;
    count -= piece;
    pacer.Poll();
  } while (count != 0);
  return true;
}

// Copies `count` bytes from `from` to `to` through one buffer of kIoPiece
// bytes, whatever the size, continuing the CRC-32 in `crc` over them.
bool CopyInPieces(CFile& from, CFile& to, uint32_t count, AnswerPacer& pacer, uint32_t* crc) {
  HeapBytes piece(count < kIoPiece ? count : kIoPiece);
  if (piece.get() == nullptr) return false;
  do {
    const uint32_t n = count < kIoPiece ? count : kIoPiece;
    if (!ReadInPieces(from, piece.get(), n, pacer, crc) ||
        !WriteInPieces(to, piece.get(), n, pacer)) {
      return false;
    }
    count -= n;
  } while (count != 0);
  return true;
}

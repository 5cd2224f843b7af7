#!/usr/bin/env bash
# The decoder benchmarks: the stub's decoder against the mingw zlib's
# inflate and libdeflate built for i386 in one process under Wine, the
# tools' decoder against the system's libdeflate and zlib natively
# (decoder_bench, median of 7), then the installer's run of one 200 MiB
# entry under Wine with its breakdown (run_timing.py, median of 5). Builds
# what it needs (the native and windows presets must be configured) and the
# corpus (make_corpus.sh, kept in CORPUS_DIR for the next run).
#
#   [LIBDEFLATE_SOURCE=DIR] bench/stub/run.sh [CORPUS_DIR]    (default build/stub-corpus)
#
# LIBDEFLATE_SOURCE is a libdeflate source tree
# (git clone https://github.com/ebiggers/libdeflate DIR); without it the
# 32-bit benchmark runs without libdeflate and says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
corpus=${1:-$root/build/stub-corpus}
parts=(python.txt elf.bin text.txt sjis.txt libs.bin)
if [ -n "${LIBDEFLATE_SOURCE:-}" ]; then
  cmake "$root/build/windows" -DLIBDEFLATE_SOURCE="$LIBDEFLATE_SOURCE" >/dev/null
else
  echo "LIBDEFLATE_SOURCE not set: the 32-bit benchmark runs without libdeflate" >&2
fi
cmake --build "$root/build/native" --target lwc sfxpack decoder_bench -j4 >/dev/null
cmake --build "$root/build/windows" --target decoder_bench installer-stub-timing robot probe \
  -j4 >/dev/null
bash "$root/bench/stub/make_corpus.sh" "$root/build/native/tools/lwc/lwc" "$corpus"
WINEDEBUG=-all wine "$root/build/windows/bench/decoder_bench.exe" --reps 7 "Z:$corpus" "${parts[@]}"
echo
"$root/build/native/bench/decoder_bench" --reps 7 "$corpus" "${parts[@]}"
echo
python3 "$root/bench/stub/run_timing.py" --runs 5 --corpus "$corpus" \
  "stub=$root/build/windows/app/installer-stub-timing.exe"

#!/usr/bin/env bash
# The 32-bit benchmarks, what users run: the stub's decoder against the
# mingw zlib's inflate in one process under Wine (decoder_bench.exe, median
# of 7), then the installer's run of one 200 MiB entry under Wine with its
# breakdown (run_timing.py, median of 5). Builds what it needs (the native
# and windows presets must be configured) and the corpus (make_corpus.sh,
# kept in CORPUS_DIR for the next run).
#
#   bench/stub/run.sh [CORPUS_DIR]    (default build/stub-corpus)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
corpus=${1:-$root/build/stub-corpus}
cmake --build "$root/build/native" --target lwc sfxpack -j4 >/dev/null
cmake --build "$root/build/windows" --target decoder_bench installer-stub-timing robot probe \
  -j4 >/dev/null
bash "$root/bench/stub/make_corpus.sh" "$root/build/native/tools/lwc/lwc" "$corpus"
echo "The stub's decoder against zlib's inflate, 32-bit under Wine, MB/s (median of 7):"
echo
WINEDEBUG=-all wine "$root/build/windows/bench/decoder_bench.exe" --reps 7 "Z:$corpus" \
  python.txt elf.bin text.txt sjis.txt libs.bin
echo
python3 "$root/bench/stub/run_timing.py" --runs 5 --corpus "$corpus" \
  "stub=$root/build/windows/app/installer-stub-timing.exe"

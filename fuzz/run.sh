#!/bin/sh
# Builds the fuzz targets with clang and runs each for a while.
#   fuzz/run.sh [SECONDS] [BUILD_DIR] [TARGET...]   (default: 30 s each, all)
# A short run suits CI (e.g. 20); pass 3600 or more for a long one. New
# inputs go to a scratch corpus under BUILD_DIR; the seeds in
# fuzz/corpus/<name>_fuzz/ are only read. A crash leaves its input in
# BUILD_DIR and makes the script fail.
set -eu
seconds=${1:-30}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${2:-/tmp/build-fuzz}
[ $# -ge 2 ] && shift 2 || shift $#
# Absolute, since the targets run from inside it.
mkdir -p "$build"
build=$(cd "$build" && pwd)

if [ $# -gt 0 ]; then
  targets="$*"
else
  # The codec targets also in the installer stub's form of the decoder
  # (<name>_small).
  targets=$(cd "$here" && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//' \
    | sed 's/^\(lwc_.*\)$/\1 \1_small/')
fi

cmake -S "$root" -B "$build" -DFUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
for name in $targets; do
  cmake --build "$build" -j8 --target "fuzz_$name"
done

status=0
for name in $targets; do
  work="$build/fuzz-corpus/$name"
  seeds="$here/corpus/${name%_small}_fuzz"
  mkdir -p "$work"
  [ -d "$seeds" ] || seeds=""
  # The resource readers' inputs up to 128 KB: a resource section fans out
  # only from some tens of kilobytes on, and libFuzzer's own bound is the
  # largest seed or 4,096 bytes, which the others keep.
  max_len=""
  [ "$name" = pe_resources ] && max_len=-max_len=131072
  echo "== fuzz_$name: $seconds s${max_len:+, inputs up to 131072 bytes}"
  if ! (cd "$build" && "./fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 \
        $max_len -print_final_stats=1 "$work" $seeds); then
    status=1
  fi
done
exit $status

#!/usr/bin/env bash
# The packing's peak memory at the best level: sfxpack build on trees of
# 30, 300 and 1000 MiB of this machine's files and on one file of 2 GB
# (bench/memory/make_trees.py), with --threads 8, under /usr/bin/time -v.
#   bench/memory/run.sh SFXPACK STUB [DIR] [OTHER_SFXPACK]
# DIR (default /tmp/sfxpack-memory) holds the trees, made when missing;
# with OTHER_SFXPACK (an earlier build, say) the trees are built by it
# too, with its own defaults, and the installers
# compared byte for byte. The 2 GB file's entry is refused at the end (no
# installer can hold it compressed), after the packing whose memory counts.
set -uo pipefail
sfxpack=$1 stub=$2 dir=${3:-/tmp/sfxpack-memory} other=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
[ -d "$dir/one2g" ] || python3 "$here/make_trees.py" "$dir"
run() {  # run BINARY TREE OUT [ARGS]
  local bin=$1 tree=$2 out=$3; shift 3
  mkdir -p "$(dirname "$out")"
  /usr/bin/time -v "$bin" build "$dir/$tree/manifest.toml" -o "$out" --stub "$stub" "$@" \
    >"$out.log" 2>&1
  local rc=$?
  printf '%-9s rc=%d  %s  peak %s KiB\n' "$tree" "$rc" \
    "$(grep Elapsed "$out.log" | awk -F': ' '{print $2}')" \
    "$(grep 'Maximum resident' "$out.log" | awk -F': ' '{print $2}')"
}
for tree in tree30 tree300 tree1000 one2g; do
  run "$sfxpack" "$tree" "$dir/out/$tree.exe" --threads 8 --accept-long-install
  if [ -n "$other" ] && [ "$tree" != one2g ]; then
    run "$other" "$tree" "$dir/out-other/$tree.exe"
    cmp -s "$dir/out/$tree.exe" "$dir/out-other/$tree.exe" && echo "$tree: the same bytes" ||
      echo "$tree: the installers differ"
  fi
done

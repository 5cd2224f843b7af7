#!/usr/bin/env bash
# Checks the installer stub as shipped (the file sfxpack appends to): its
# size against the limit, that it carries no symbols, and its imports. It
# lists the DLLs and functions the stub imports and fails on
#   - a DLL outside scripts/imports-allow.txt (system DLLs only: no C runtime),
#   - a wide (W) function other than MultiByteToWideChar and
#     WideCharToMultiByte (Windows 95 has most of them only as failing stubs),
#   - a function without a "present" line in scripts/imports-win95.txt (what
#     the first Windows 95 and NT 4.0 export, with its sources), or with a
#     "missing" or "stub" line there,
#   - a wait whose wake mask holds a flag above 0xFF, which the systems
#     before Windows XP refuse (scripts/check-wait-masks.py),
# and names the object file or library member that pulls each flagged
# function in. It lists the functions looked up at run time and fails on a
# lookup outside their one table, platform/optional_calls.def
# (scripts/check-lookups.py).
#
#   scripts/check-imports.sh [--max-size BYTES] [--list FILE] [--map LINKER_MAP] [STUB_EXE]
#
# STUB_EXE defaults to build/windows/app/installer-stub.exe, BYTES to 53248,
# FILE to scripts/imports-win95.txt. Without --map the stub is linked once
# more into a temporary file with -Wl,-Map from its CMake build folder, to
# find where the flagged imports come from. --strict is accepted and changes
# nothing (every flagged function fails).
# Exit status: 0 when everything passes; 1 otherwise; 2 on a usage or tool
# error.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

map=""
exe=""
max_size=53248
list=$here/imports-win95.txt
while [ $# -gt 0 ]; do
  case "$1" in
    --strict) ;;
    --map) shift; map=${1:-} ;;
    --max-size) shift; max_size=${1:-} ;;
    --list) shift; list=${1:-} ;;
    -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
    *) exe=$1 ;;
  esac
  shift
done
exe=${exe:-$root/build/windows/app/installer-stub.exe}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}

if [ ! -f "$exe" ]; then
  echo "check-imports: no such file: $exe (build the windows preset first)" >&2
  exit 2
fi
if ! command -v "$objdump" >/dev/null; then
  echo "check-imports: $objdump not found" >&2
  exit 2
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# "DLL<TAB>function" for every import.
"$objdump" -p "$exe" | awk '
  /^\tDLL Name: / { dll = $3; next }
  dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print dll "\t" $3; next }
  dll != "" && /^$/ { next }
' >"$tmp/imports"
if [ ! -s "$tmp/imports" ]; then
  echo "check-imports: no imports found in $exe" >&2
  exit 2
fi

# A linker map for the sources of flagged imports.
if [ -z "$map" ]; then
  linktxt=$(dirname "$exe")/CMakeFiles/$(basename "$exe" .exe).dir/link.txt
  if [ -f "$linktxt" ]; then
    cmd=$(grep -E -- "-o $(basename "$exe")( |$)" "$linktxt" | head -1)
    if [ -n "$cmd" ]; then
      cmd=${cmd/-o $(basename "$exe")/-o $tmp/relinked.exe -Wl,-Map,$tmp/stub.map}
      cmd=$(printf '%s' "$cmd" | sed -E 's/-Wl,--out-implib,[^ ]+//')
      (cd "$(dirname "$exe")" && eval "$cmd") >"$tmp/relink.log" 2>&1 && map=$tmp/stub.map
    fi
  fi
fi

# The map's first section, one "MEMBER<TAB>REFERENCING FILE<TAB>SYMBOL" a
# line: which archive member was pulled in, by which file, for which symbol.
if [ -n "$map" ] && [ -f "$map" ]; then
  awk '
    /^Archive member included/ { on = 1; next }
    on && /^(Discarded input sections|Allocating common symbols|Memory Configuration)/ { exit }
    !on { next }
    /^[^ ]/ {
      member = $1
      if (NF > 1) { rest = $0; sub(/^[^ ]+ +/, "", rest); emit(rest) }
      next
    }
    /^ +[^ ]/ { rest = $0; sub(/^ +/, "", rest); emit(rest) }
    function emit(text,   sym, file) {
      if (match(text, / \(.*\)$/)) {
        sym = substr(text, RSTART + 2, RLENGTH - 3)
        file = substr(text, 1, RSTART - 1)
      } else { sym = ""; file = text }
      print member "\t" file "\t" sym
    }
  ' "$map" >"$tmp/members"
fi

short() { printf '%s' "$1" | sed -E 's#.*/##'; }

# Who pulled in NAME: the member holding NAME's import (_imp__NAME@n,
# __imp_NAME, _NAME@n or _NAME) and the files that pulled that member in,
# up to our own objects.
source_of() {
  local name=$1
  [ -s "$tmp/members" ] 2>/dev/null || { echo "(no linker map)"; return; }
  local file
  file=$(awk -F'\t' -v n="$name" '
    { s = $3; sub(/^_+imp_+/, "", s); sub(/^_/, "", s); sub(/@[0-9]+$/, "", s) }
    s == n { print $2; exit }' "$tmp/members")
  if [ -z "$file" ]; then
    echo "(not in the map)"
    return
  fi
  local chain
  chain=$(short "$file")
  local depth=0
  while [ $depth -lt 5 ]; do
    local up
    up=$(awk -F'\t' -v m="$file" '$1 == m { print $2; exit }' "$tmp/members")
    [ -n "$up" ] && [ "$up" != "(--whole-archive)" ] || break
    chain="$chain <- $(short "$up")"
    file=$up
    depth=$((depth + 1))
  done
  printf '%s' "$chain"
}

echo "Imports of $exe:"
awk -F'\t' '{ n[$1]++; f[$1] = f[$1] " " $2 } END { for (d in n) printf "  %s (%d):%s\n", d, n[d], f[d] }' \
  "$tmp/imports" | sort

status=0
# DLLs outside the allow-list.
grep -v -E '^\s*(#|$)' "$here/imports-allow.txt" | tr 'A-Z' 'a-z' | sed 's/\s*$//' >"$tmp/allow"
for dll in $(cut -f1 "$tmp/imports" | sort -u); do
  if ! grep -qx "$(printf '%s' "$dll" | tr 'A-Z' 'a-z')" "$tmp/allow"; then
    echo "check-imports: FAIL: $dll is not an allowed system DLL (scripts/imports-allow.txt)"
    status=1
  fi
done

# Wide functions: Windows 95 exports most of them only as stubs that fail.
wide_allowed="MultiByteToWideChar WideCharToMultiByte"
flagged=0
while IFS=$'\t' read -r dll fn; do
  case " $wide_allowed " in *" $fn "*) continue ;; esac
  if printf '%s' "$fn" | grep -qE '[a-z0-9]W$'; then
    echo "check-imports: FAIL: $dll!$fn is a wide function (only $wide_allowed may be), pulled in by $(source_of "$fn")"
    flagged=$((flagged + 1))
    status=1
  fi
done <"$tmp/imports"

# Every function must be on the list of what the first Windows 95 exports,
# and on no list of what it lacks or only stubs.
if [ ! -f "$list" ]; then
  echo "check-imports: no such list: $list" >&2
  exit 2
fi
while IFS=$'\t' read -r dll fn; do
  base=$(printf '%s' "$dll" | tr 'a-z' 'A-Z' | sed 's/\.DLL$//')
  entry=$(grep -E "^(missing|stub)[[:space:]]+${fn}[[:space:]]" "$list" | head -1)
  if [ -n "$entry" ]; then
    level=${entry%% *}
    note=$(printf '%s' "$entry" | sed -E 's/^[a-z]+[[:space:]]+[^[:space:]]+[[:space:]]+//')
    echo "check-imports: FAIL: $dll!$fn ($level on Windows 95; $note), pulled in by $(source_of "$fn")"
    flagged=$((flagged + 1))
    status=1
  elif ! grep -qiE "^present[[:space:]]+${base}[[:space:]]+${fn}([[:space:]]|$)" "$list"; then
    echo "check-imports: FAIL: $dll!$fn is not on the list of what the first Windows 95 exports ($(basename "$list")), pulled in by $(source_of "$fn")"
    flagged=$((flagged + 1))
    status=1
  fi
done <"$tmp/imports"

# What is looked up at run time: only what the table of optional calls holds.
if ! python3 "$here/check-lookups.py" --root "$root" --imports "$tmp/imports" --list "$list" "$exe"; then
  status=1
fi

total=$(wc -l <"$tmp/imports")
dlls=$(cut -f1 "$tmp/imports" | sort -u | wc -l)
echo "check-imports: $total functions from $dlls DLLs; $flagged flagged for Windows 95"

# The size of the stub as shipped, and no symbols in it.
size=$(stat -c %s "$exe")
echo "check-imports: $(basename "$exe"): $size bytes (limit $max_size), $total imported functions"
if [ "$size" -gt "$max_size" ]; then
  echo "check-imports: FAIL: $(basename "$exe") is $size bytes, more than $max_size"
  status=1
fi
if "$objdump" -f "$exe" | grep -q HAS_SYMS; then
  echo "check-imports: FAIL: $(basename "$exe") carries symbols (not stripped)"
  status=1
fi
# No wait with a wake mask the first systems refuse.
if ! OBJDUMP=$objdump python3 "$here/check-wait-masks.py" "$exe"; then
  echo "check-imports: FAIL: a wake mask above 0xFF in $(basename "$exe") (scripts/check-wait-masks.py)"
  status=1
fi
[ $status -eq 0 ] && echo "check-imports: OK"
exit $status

#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the native and the
# Windows trees, runs the native tests (unit and simulated Windows), the
# same tests again under ASan and UBSan, the import check of the stub, the
# end-to-end suite of the real installer under Wine and Xvfb, and a short
# run of every fuzz target.
# In CI (CI=true) the end-to-end suite must run: without Wine or Xvfb the
# run fails. Build logs go to build/logs/.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/setup.sh || exit 1
mkdir -p build/logs

failed=()
build() {  # build NAME PRESET
  local log=build/logs/$2-build.log
  echo "== $1 (log: $log)"
  if cmake --preset "$2" >"$log" 2>&1 && cmake --build --preset "$2" >>"$log" 2>&1; then
    grep -E 'warning:' "$log" | sort -u | head -20
    return 0
  fi
  tail -40 "$log"
  failed+=("$1")
  return 1
}

if build "native build" native; then
  echo "== native tests"
  ctest --preset native || failed+=("native tests")
else
  echo "native tests: not run, the native build failed"
  failed+=("native tests")
fi
if build "sanitizer build" sanitize; then
  echo "== native tests under ASan and UBSan"
  ctest --preset sanitize || failed+=("sanitizer tests")
else
  failed+=("sanitizer tests")
fi
if build "windows build" windows; then
  echo "== the stub as shipped: size, symbols, imports"
  bash scripts/check-imports.sh || failed+=("imports")
  # The native tests that read the built stub skipped themselves before it
  # existed: run them again now.
  echo "== native tests on the built stub"
  ctest --preset native -R 'TheRealStub|TheBuiltStub' --no-tests=error || failed+=("tests on the built stub")
  echo "== end-to-end tests"
  python3 e2e/run.py --require || failed+=("end-to-end tests")
  echo "== the dialog's text: sfxpack's layout against the real dialog"
  python3 e2e/layout_check.py || failed+=("dialog layout check")
  echo "== sfxpack.exe under Wine against the Linux build"
  python3 e2e/windows_tools.py || failed+=("windows tools")
  echo "== scripts/preview.sh: its status and reason"
  python3 e2e/preview_test.py || failed+=("preview test")
  echo "== the examples of README.md and docs/packaging.md, run as written"
  python3 e2e/doc_examples.py || failed+=("doc examples")
else
  echo "e2e: not run, the Windows build failed"
  failed+=("end-to-end tests")
fi

echo "== fuzz targets, 10 s each (log: build/logs/fuzz.log)"
if bash fuzz/run.sh 10 "$here/build/fuzz" >build/logs/fuzz.log 2>&1; then
  grep -E '^== |stat::number_of_executed_units' build/logs/fuzz.log | paste - - | \
    awk '{sub(":", "", $2); print "  " $2 ": " $NF " runs, no finding"}'
else
  tail -40 build/logs/fuzz.log
  failed+=("fuzz")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "test: FAILED: ${failed[*]}"
  exit 1
fi
echo "test: all passed"

#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the native and the
# Windows trees, runs the native tests (unit and simulated Windows), then
# the end-to-end suite of the real installer under Wine and Xvfb.
# In CI (CI=true) the end-to-end suite must run: without Wine or Xvfb the
# run fails.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/setup.sh || exit 1

failed=()
step() {
  local name=$1; shift
  echo "== $name"
  if ! "$@"; then
    failed+=("$name")
    return 1
  fi
}

step "native build" bash -c 'cmake --preset native >/dev/null && cmake --build --preset native'
native_built=$?
if [ $native_built -eq 0 ]; then
  step "native tests" ctest --preset native
fi
step "windows build" bash -c 'cmake --preset windows >/dev/null && cmake --build --preset windows'
windows_built=$?
if [ $windows_built -eq 0 ]; then
  step "end-to-end tests" python3 e2e/run.py
else
  echo "e2e: not run, the Windows build failed"
  failed+=("end-to-end tests")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "test: FAILED: ${failed[*]}"
  exit 1
fi
echo "test: all passed"

#!/usr/bin/env bash
# A packager's preview: takes a manifest (NAME.toml) or a built installer,
# makes a host from the package's own registry names in a private Wine
# prefix (build/preview/prefix), runs the installer there under Xvfb with
# the robot pressing through every window, and writes a screenshot of each
# window, the main dialog and the progress dialog among them, to
# build/preview/*.png. Builds what is missing first, as the demo does.
#
#   scripts/preview.sh MANIFEST.toml|SETUP.exe [--show] [--timeout S] [--progress-timeout S]
#
# --show runs the installer on your DISPLAY to click through instead.
# --timeout: how long the robot waits for each window (30 s); --progress-timeout:
# how long it follows the progress dialog before it gives up (300 s).
# Prints the texts as the main dialog lays them out (sfxpack list). Ends
# with status 0 only when the installer went through to its closing
# message; otherwise the last line says why (a package sfxpack refuses, a
# robot that gave up, a window that never appeared, the installer's own
# error message).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: scripts/preview.sh MANIFEST.toml|SETUP.exe [--show] [--timeout S] [--progress-timeout S]" >&2; exit 2; }
input=$(realpath "$1")
shift
headless=--headless
if [ "${1:-}" = "--show" ]; then headless=; shift; fi
cd "$here"

bash scripts/setup.sh >/dev/null
mkdir -p build
echo "preview: building the native and the Windows tree"
cmake --preset native >/dev/null
cmake --build --preset native -j 4 >build/preview-native-build.log 2>&1 ||
  { tail -30 build/preview-native-build.log; echo "preview: failed: the native build failed" >&2; exit 1; }
cmake --preset windows >/dev/null
cmake --build --preset windows -j 4 >build/preview-windows-build.log 2>&1 ||
  { tail -30 build/preview-windows-build.log; echo "preview: failed: the Windows build failed" >&2; exit 1; }

sfxpack=build/native/tools/sfxpack/sfxpack
setup=$input
case "$input" in
  *.toml|*.TOML)
    setup=build/PreviewSetup.exe
    echo "preview: building the installer from $input"
    "$sfxpack" build "$input" --stub build/windows/app/installer-stub.exe -o "$setup" ||
      { echo "preview: failed: sfxpack build refused $input" >&2; exit 1; }
    ;;
esac
"$sfxpack" list "$setup" || { echo "preview: failed: sfxpack list refused $setup" >&2; exit 1; }
exec python3 e2e/demo.py "$setup" --out build/preview $headless "$@"

#!/usr/bin/env bash
# The demo: installs what is missing, builds both trees, builds the demo
# installer from demo/manifest.toml with sfxpack, and runs it under Wine on
# a demo host in a private prefix (build/demo/prefix): on your display when
# DISPLAY is set, else under Xvfb with the robot pressing through and
# screenshots in build/demo/*.png. Pass --headless to use Xvfb anyway.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/setup.sh
echo "demo: building the native tree"
cmake --preset native >/dev/null
cmake --build --preset native >build/demo-native-build.log 2>&1 ||
  { tail -30 build/demo-native-build.log; exit 1; }
echo "demo: building the Windows tree"
cmake --preset windows >/dev/null
cmake --build --preset windows >build/demo-windows-build.log 2>&1 ||
  { tail -30 build/demo-windows-build.log; exit 1; }

mkdir -p build
setup=build/DemoSetup.exe
echo "demo: building the demo installer from demo/manifest.toml"
build/native/tools/sfxpack/sfxpack build demo/manifest.toml \
  --stub build/windows/app/installer-stub.exe -o "$setup"
build/native/tools/sfxpack/sfxpack list "$setup"
exec python3 e2e/demo.py "$setup" "$@"

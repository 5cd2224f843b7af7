#!/usr/bin/env bash
# Installs what the builds and the tests need on a Debian 12 machine and
# skips what is already there. Safe to run again. Needs root (apt-get).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

native_pkgs=(cmake g++ clang libgtest-dev libgmock-dev libbenchmark-dev
  libtomlplusplus-dev libcli11-dev zlib1g-dev libzstd-dev liblzma-dev
  libclang-rt-14-dev libexpat1-dev zstd xz-utils gzip locales pkg-config gettext
  libfreetype-dev libssl-dev openssl osslsigncode libdeflate-dev libdeflate-tools)
windows_pkgs=(g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 libz-mingw-w64-dev)
wine_pkgs=(wine wine64 wine32:i386 xvfb xdotool x11-apps imagemagick python3
  fonts-ipafont-mincho fonts-ipafont-gothic
  fuse3 python3-fusepy)  # the power-cut sweep's pass-through file system

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture"
  dpkg --add-architecture i386
  updated=0
fi
for p in "${native_pkgs[@]}" "${windows_pkgs[@]}" "${wine_pkgs[@]}"; do
  have "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
else
  echo "setup: all packages present"
fi

# Wine maps host file names and command-line text through the C library's
# locale; with a Japanese UTF-8 locale GetACP() answers 932.
loc="$here/build/locale"
if [ ! -d "$loc/ja_JP.UTF-8" ]; then
  echo "setup: building the ja_JP.UTF-8 locale into $loc"
  mkdir -p "$loc"
  localedef -i ja_JP -f UTF-8 "$loc/ja_JP.UTF-8" 2>/dev/null || [ -d "$loc/ja_JP.UTF-8" ]
fi

#!/usr/bin/env bash
# Builds the corpus of the decoder benchmarks from this machine's own files,
# each part raw, as a best-level LWC block (.lwc), as a gzip -9 stream (.gz,
# for zlib) and as libdeflate's strongest stream (.12.gz, libdeflate-gzip
# -12 from libdeflate-tools, for libdeflate; left out when the tool is
# missing):
#   python.txt   28 MiB of Python sources
#   elf.bin      32 MiB of ELF shared libraries
#   text.txt     16 MiB of text documents (Debian changelogs)
#   sjis.txt      4 MiB of Japanese text in Shift-JIS (the ja message
#                 catalogues, characters code page 932 cannot hold dropped)
#   libs.bin    200 MiB of shared libraries
#
#   bench/stub/make_corpus.sh LWC_TOOL DIR
# Parts already in DIR are kept (delete DIR to start over).
set -euo pipefail
lwc=$1
dir=$2
mkdir -p "$dir"
mib=$((1024 * 1024))

part() {  # name, size in MiB, command printing the bytes
  local name=$1 size=$2 cmd=$3
  if [ ! -s "$dir/$name.gz" ]; then
    bash -c "$cmd" 2>/dev/null | head -c $((size * mib)) > "$dir/$name" || true
    "$lwc" pack --level best "$dir/$name" "$dir/$name.lwc"
    gzip -9 -n -c "$dir/$name" > "$dir/$name.gz"
    echo "made $name: $(stat -c %s "$dir/$name") bytes, LWC $(stat -c %s "$dir/$name.lwc")," \
         "gzip $(stat -c %s "$dir/$name.gz")" >&2
  fi
  if [ ! -s "$dir/$name.12.gz" ] && command -v libdeflate-gzip >/dev/null; then
    libdeflate-gzip -12 -c "$dir/$name" > "$dir/$name.12.gz.part"
    mv "$dir/$name.12.gz.part" "$dir/$name.12.gz"
    echo "made $name.12.gz: $(stat -c %s "$dir/$name.12.gz") bytes" >&2
  fi
}

part python.txt 28 "find /usr/lib/python3* -name '*.py' | sort | xargs cat"
part elf.bin 32 "ls /usr/lib/x86_64-linux-gnu/*.so* | sort | xargs cat"
part text.txt 16 "zcat -f /usr/share/doc/*/changelog*.gz"
part sjis.txt 4 "for f in /usr/share/locale/ja/LC_MESSAGES/*.mo; do msgunfmt \"\$f\"; done \
  | iconv -c -f UTF-8 -t CP932"
part libs.bin 200 "ls -r /usr/lib/x86_64-linux-gnu/*.so* | xargs cat"

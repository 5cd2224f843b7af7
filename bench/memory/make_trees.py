#!/usr/bin/env python3
"""Trees of this machine's own files for the packing's memory benchmark:
ELF programs and libraries, headers, documentation and Python sources
(already-compressed files left out), hard-linked into DIR/treeN/payload
for N MiB each, and DIR/one2g/payload/big.bin, one file of 2,000,000,000
bytes made of them. Each tree gets a manifest."""

import os
import random
import sys

SKIP = ('.gz', '.xz', '.bz2', '.zst', '.png', '.jpg', '.jpeg', '.zip', '.jar', '.gif', '.lz4',
        '.br', '.woff', '.woff2', '.ttf', '.otf', '.pyc')
ROOTS = ['/usr/include', '/usr/lib/x86_64-linux-gnu', '/usr/bin', '/usr/share/doc',
         '/usr/lib/python3', '/usr/lib/gcc']
MANIFEST = '''title = "memory"
description = "the packing's memory"
program = ""
arguments = ""
host_product_key = "Host"
maker_key = "Maker"
package_id = "{id}"

[files]
folder = "payload"
'''


def files():
    found = []
    for root in ROOTS:
        for d, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                p = os.path.join(d, name)
                if name.lower().endswith(SKIP) or os.path.islink(p) or not os.path.isfile(p):
                    continue
                size = os.path.getsize(p)
                if 0 < size <= 200 << 20:
                    found.append((p, size))
    random.Random(5).shuffle(found)
    return found


def main():
    out = sys.argv[1]
    sizes = [int(a) for a in sys.argv[2:]] or [30, 300, 1000]
    found = files()
    for mib in sizes:
        tree = os.path.join(out, f'tree{mib}')
        os.makedirs(os.path.join(tree, 'payload'), exist_ok=True)
        total = n = 0
        for p, size in found:
            if total + size > mib << 20:
                continue
            # ASCII names that Windows keeps as they are.
            stem = os.path.basename(p).encode('ascii', 'ignore').decode()[:40].rstrip('. ') or 'x'
            try:
                os.link(p, os.path.join(tree, 'payload', f'f{n:05d}_{stem}'))
            except OSError:
                continue
            total += size
            n += 1
            if total > (mib << 20) - (1 << 20):
                break
        with open(os.path.join(tree, 'manifest.toml'), 'w') as f:
            f.write(MANIFEST.format(id=f'Tree{mib}'))
        print(f'{tree}: {n} files, {total} bytes')
    big = os.path.join(out, 'one2g')
    os.makedirs(os.path.join(big, 'payload'), exist_ok=True)
    left = 2_000_000_000
    with open(os.path.join(big, 'payload', 'big.bin'), 'wb') as f:
        while left > 0:
            for p, size in found:
                with open(p, 'rb') as src:
                    data = src.read(left)
                f.write(data)
                left -= len(data)
                if left == 0:
                    break
    with open(os.path.join(big, 'manifest.toml'), 'w') as f:
        f.write(MANIFEST.format(id='One2G'))
    print(f'{big}: one file of 2000000000 bytes')


main()

#!/usr/bin/env python3
"""scripts/preview.sh tells the truth: it ends with status 0 only when the
installer went through to its closing message, and otherwise with a last
line that says why.

    e2e/preview_test.py [--out DIR]

Three previews, each in its own Wine prefix: a one-file package (status 0),
a package of 8 files whose progress dialog the robot may follow for only 3
seconds (the installer pauses a second after each file: the robot gives up),
and an installer whose head was damaged after the build (sfxpack verify
refuses it before any Wine starts). Prints one line per preview and exits non-zero when
any went otherwise.
"""

import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
SFXPACK = os.path.join(REPO, "build", "native", "tools", "sfxpack", "sfxpack")
STUB = os.path.join(REPO, "build", "windows", "app", "installer-stub.exe")


def manifest(folder, files):
    os.makedirs(os.path.join(folder, "payload"), exist_ok=True)
    for i in range(files):
        with open(os.path.join(folder, "payload", f"f{i}.txt"), "w") as f:
            f.write(f"file {i}\n")
    path = os.path.join(folder, "m.toml")
    with open(path, "w", encoding="utf-8") as f:
        f.write('title = "プレビューの確認"\ndescription = "確認用のパッケージです。"\n'
                'host_product_key = "PreviewHost"\nmaker_key = "Maker"\npackage_id = "p"\n'
                '[files]\nfolder = "payload"\n')
    return path


def preview(args):
    r = subprocess.run(["bash", os.path.join(REPO, "scripts", "preview.sh")] + args,
                       capture_output=True, text=True, cwd=REPO)
    lines = [l for l in r.stderr.splitlines() if l.strip()]
    return r.returncode, (lines[-1] if lines else ""), r.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(REPO, "build", "preview-test"))
    a = ap.parse_args()
    out = os.path.abspath(a.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

    good = manifest(os.path.join(out, "good"), 1)
    slow = manifest(os.path.join(out, "slow"), 8)
    # A built installer with one byte of its title changed: the integrity
    # record no longer matches the head.
    damaged = os.path.join(out, "damaged.exe")
    subprocess.run([SFXPACK, "build", good, "--stub", STUB, "-o", damaged], check=True,
                   capture_output=True)
    data = bytearray(open(damaged, "rb").read())
    title = "プレビューの確認".encode("cp932")
    at = data.rfind(title)
    data[at] ^= 1
    open(damaged, "wb").write(bytes(data))

    cases = [
        ("a package that installs", [good, "--timeout", "20"], 0, None),
        ("a robot that gives up", [slow, "--timeout", "20", "--progress-timeout", "3"], 1,
         "demo: failed: the robot gave up (progress-timeout): the progress dialog was still "
         "open after 3 s"),
        ("a package sfxpack refuses", [damaged], 1,
         "demo: failed: the package is refused: sfxpack: error: head: the head (header, entry "
         "count, entry table) does not match its CRC-32 in the integrity record"),
    ]
    failed = 0
    for name, args, want_code, want_line in cases:
        code, last, stdout = preview(args)
        ok = code == want_code and (want_line is None or last == want_line)
        if want_code == 0 and "demo: screenshots" not in stdout:
            ok = False
        failed += not ok
        print(f"  {'ok  ' if ok else 'FAIL'} {name}: status {code}, last line {last!r}")
    print(f"preview: {len(cases) - failed} of {len(cases)} as they should")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

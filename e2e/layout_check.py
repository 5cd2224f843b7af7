#!/usr/bin/env python3
"""The dialog text's layout, predicted by sfxpack and drawn by the real
installer under Wine, side by side.

    e2e/layout_check.py [--out DIR] [--windows-build DIR] [--sfxpack PATH]

For every case of the table below it builds an installer with sfxpack, reads
sfxpack's layout of its title and description (`sfxpack list MANIFEST`),
then starts the installer in one Wine prefix, where the robot measures
what the main dialog's static controls draw (DrawTextA with DT_CALCRECT and
DT_WORDBREAK at the control's width, in the dialog's font made again by
face and size) and presses 中止. It prints one line per case and text, and
"layout: N of M agree"; the exit status is non-zero when any disagree or a
run did not go as planned.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import run  # noqa: E402

REPO = run.REPO
FACE = "ＭＳ 明朝"  # the dialogs' font, as resources/installer.rc names it
POINTS = 12
HOST = {"host_product_key": "Host", "maker_key": "Maker", "package_id": "layout"}

# (name, title, description); "\n" is a line break in the manifest.
WORD7 = "abcdefg"
CASES = [
    ("short", "短い題", "一行だけ"),
    ("words-45x7", "題", " ".join([WORD7] * 45)),
    ("long-word", "a" * 61, "b" * 100 + " cd"),
    ("long-word-after-short", "x " + "y" * 70, "ab " + "c" * 59 + " d"),
    ("full-60-halfwidth", "a" * 60, "b" * 60 + "\n" + "c" * 60),
    ("full-30-fullwidth", "あ" * 30, "い" * 30 + "\n" + "う" * 31),
    ("one-over", "a" * 59 + " bb", "a" * 60 + "b"),
    ("halfwidth-katakana", "ｶﾀｶﾅ" * 16, "ｱｲｳｴｵｶｷｸｹｺ " * 6),
    ("halfwidth-katakana-full", "ﾃ" * 60, "ﾃﾞｰﾀ" * 15 + "ﾄ"),
    ("mixed-widths", "Version 2.0 の追加データ集です。" * 2,
     "このパッケージには abc 123 の地図データと、ﾊﾝｶｸ の説明書が入っています。" * 3),
    ("mixed-word-at-edge", "あ" * 27 + " abcdefgh", "い" * 28 + "abcdefgh ijk"),
    ("dbcs-then-word", "漢字漢字漢字" + "x" * 50, "漢" + "y" * 58 + "漢字"),
    ("line-breaks", "一\n二\n三", "1\n2\n3\n4\n5\n6"),
    ("line-breaks-empty", "上\n\n下", "a\n\n\nb\n"),
    ("breaks-and-wrap", "題", "短い行\n" + "長" * 35 + "\n" + WORD7 + " " * 60 + "x"),
    ("trail-5c", "表示" * 10 + "ソ十能" * 8, "予" * 31 + "\n" + "表" * 29 + " 噂申"),
    ("blanks", "   前に空白", "a" + " " * 70 + "b\n" + " " * 59 + "c"),
    ("ampersand", "A&&B&C " * 9, "&a" * 62),
    ("many-lines", "題", "\n".join(str(i) for i in range(1, 21))),
    ("title-grows", "\n".join(["題"] * 5), "説明"),
    ("empty", "題", ""),
    ("only-line-break", "\n", "\n"),
    ("long-word-then-wide", "z" * 65 + "漢字", "w" * 62 + "ｶﾅ" + "v" * 70),
    ("katakana-after-word", "abc" * 19 + "ｶﾅ", "x" * 59 + "ﾃﾞ"),
    ("tabs", "a\tb", "\t".join(["abcdefgh"] * 12)),
    ("tab-at-edge", "a" * 55 + "\t" + "b" * 5, "ab " + "c" * 70 + "漢字 de"),
    ("long-word-then-break", "y" * 70 + "\nz", " " + "q" * 70),
    ("long-word-last-break", "y" * 70 + "\n", "c" * 70 + "\n\nd"),
    ("wide-run-then-break", "あ" * 31 + "\nz", "a " + "b" * 61 + " \nc"),
]


def manifest_text(title, description):
    def q(s):
        return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'
    lines = [f"title = {q(title)}", f"description = {q(description)}", 'program = ""']
    lines += [f"{k} = {q(v)}" for k, v in HOST.items()]
    lines += ["[[file]]", 'source = "a.txt"', 'path = "a.txt"', ""]
    return "\n".join(lines)


def predicted(listing):
    """The line counts and the dialog's size from `sfxpack list`."""
    got = {}
    m = re.search(r"^main dialog: (\d+) x (\d+) pixels", listing, re.M)
    if m:
        got["window"] = (int(m.group(1)), int(m.group(2)))
    for name in ("title", "description"):
        m = re.search(rf"^{name}: (\d+) lines? in a box for (\d+)", listing, re.M)
        if m:
            got[name] = int(m.group(1))
    return got


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(REPO, "build", "layout-check"))
    ap.add_argument("--windows-build", default=os.path.join(REPO, "build", "windows"))
    ap.add_argument("--sfxpack",
                    default=os.path.join(REPO, "build", "native", "tools", "sfxpack", "sfxpack"))
    a = ap.parse_args()
    out = os.path.abspath(a.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    stub = os.path.join(a.windows_build, "app", "installer-stub.exe")

    expected = []
    for i, (name, title, description) in enumerate(CASES):
        work = os.path.join(out, name)
        os.makedirs(work)
        with open(os.path.join(work, "a.txt"), "w") as f:
            f.write("a\n")
        manifest = os.path.join(work, "m.toml")
        with open(manifest, "w", encoding="utf-8") as f:
            f.write(manifest_text(title, description))
        exe = os.path.join(work, f"case{i:02d}.exe")
        b = subprocess.run([a.sfxpack, "build", manifest, "--stub", stub, "-o", exe],
                           capture_output=True, text=True)
        if b.returncode != 0:
            print(f"layout: {name}: sfxpack build failed: {b.stderr.strip()}", file=sys.stderr)
            return 1
        listing = subprocess.run([a.sfxpack, "list", manifest], capture_output=True,
                                 text=True, check=True).stdout
        p = predicted(listing)
        if "title" not in p or "description" not in p or "window" not in p:
            print(f"layout: {name}: sfxpack list shows no layout", file=sys.stderr)
            return 1
        expected.append((name, exe, p))

    opts = argparse.Namespace(out=out, windows_build=a.windows_build, robot=None, probe=None,
                              stub=None, sfxpack=a.sfxpack)
    r = run.Runner(opts)
    r.start_displays(1)
    try:
        r.make_template()
        prefix = os.path.join(out, "prefix")
        os.rename(r.template, prefix)
        env = run.wine_env(prefix, r.displays.get())
        log = os.path.join(out, "wine.log")
        # The host of e2e/scenarios/fixtures/host.toml.
        sc = dict(run.load_scenario(os.path.join(HERE, "scenarios", "fixtures", "host.toml")),
                  package={"path": "C:\\Setup\\case00.exe"})
        r.build_package = lambda sc, workdir: open(expected[0][1], "rb").read()
        r.prepare(sc, prefix, out, env, log)
        steps = [f"caption {run.hexarg(run.CAPTION)}", "timeout 30"]
        for i, (name, exe, _) in enumerate(expected):
            target = f"C:\\Setup\\case{i:02d}.exe"
            shutil.copy(exe, run.win_to_unix(prefix, target, create_dirs=True))
            steps += [f"start {run.hexarg(target)}",
                      f"expect main measure 1006 {run.hexarg(FACE)} {POINTS} "
                      f"measure 1011 {run.hexarg(FACE)} {POINTS} press 2",
                      "expect message press 1", "exit"]
        with open(os.path.join(prefix, "drive_c", "e2e", "steps.txt"), "w",
                  newline="\r\n") as f:
            f.write("\n".join(steps) + "\n")
        run.run(["wine", "C:\\e2e\\robot.exe", "C:\\e2e\\steps.txt", "C:\\e2e\\transcript.txt"],
                env, 60 + 20 * len(expected), log)
        subprocess.run(["wineserver", "-k"], env=env)
        records = run.parse_transcript(os.path.join(prefix, "drive_c", "e2e", "transcript.txt"))
    finally:
        r.stop_displays()

    # The records of each run: its main dialog's window and the two measures.
    runs, current = [], None
    for rec in records:
        if rec["tag"] == "START":
            current = {}
            runs.append(current)
        elif current is not None and rec["tag"] == "WINDOW" and rec.get("kind") == "main":
            current["rect"] = [int(v) for v in rec["rect"].split(",")]
        elif current is not None and rec["tag"] == "MEASURE":
            current[int(rec["id"])] = rec
        elif rec["tag"] in ("MISMATCH", "ERROR"):
            print(f"layout: the robot stopped: {' '.join(f'{k}={v}' for k, v in rec.items())}",
                  file=sys.stderr)
    agree = total = 0
    font_line = None
    for (name, _, p), got in zip(expected, runs + [{}] * (len(expected) - len(runs))):
        if 1006 not in got or 1011 not in got:
            print(f"  {name}: not measured")
            total += 3
            continue
        if font_line is None:
            m = got[1011]
            font_line = (f"layout: the dialog's font under Wine: {m['line_height']} pixels a line, "
                         f"base units {m['base']}, boxes {m['width']} pixels wide, "
                         f"dialog client {m['dialog']}")
        rect = got.get("rect", [0, 0, 0, 0])
        window = (rect[2] - rect[0], rect[3] - rect[1])
        for what, want, have in (("title", p["title"], int(got[1006]["lines"])),
                                 ("description", p["description"], int(got[1011]["lines"])),
                                 ("window", p["window"], window)):
            total += 1
            ok = want == have
            agree += ok
            print(f"  {name} {what}: sfxpack {want}, drawn {have}"
                  + ("" if ok else "  DISAGREE"))
    if font_line:
        print(font_line)
    print(f"layout: {agree} of {total} agree")
    return 0 if agree == total and len(runs) == len(expected) else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The installer's run under Wine, timed: one large entry (the 200 MiB part
of the 32-bit corpus, bench/stub/make_corpus.sh), compressed at the best
level and stored, installed by the timing build of the stub
(installer-stub-timing.exe: every system call timed) through the
end-to-end robot. For each run: the time from the press on 解凍 to the
closing message (the robot's clock), and its breakdown from the stub's own
record of its calls:

  read      ReadFile calls, and the CRC between them
  decode    from the output buffer's allocation (VirtualAlloc) to the first write after
            it, less the reads of the clock within (the progress polls)
  write     WriteFile calls and the gaps between them
  progress  the progress reports sent during the decoding (SendMessageA),
            the reads of the clock that pace the answers
  flush     FlushFileBuffers: the journal's records, and the files and
            the log made durable before the run is committed
  pauses    Sleep
  the rest  what is left: the dialogs, folders, files opened and closed

Several stubs may be compared side by side (the runs take turns); each
figure is the median of the runs.

  bench/stub/run_timing.py [--runs N] --corpus DIR NAME=STUB [NAME=STUB...]
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "e2e"))
import run as e2e  # noqa: E402

ENTRY = "data\\libs.bin"
TIMING_FILE = "C:\\e2e\\timing.bin"


def read_timing(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"SFXT", "not a timing record"
    frequency, count = struct.unpack_from("<qI", data, 4)
    at = 16
    names = []
    for _ in range(count):
        n = data[at]
        names.append(data[at + 1:at + 1 + n].decode())
        at += 1 + n
    (calls,) = struct.unpack_from("<I", data, at)
    at += 4
    out = []
    for i in range(calls):
        start, end, name, _ = struct.unpack_from("<qqII", data, at + 24 * i)
        out.append((names[name], start / frequency, end / frequency))
    return out


def breakdown(calls):
    """Seconds per part, from the first call of the run (the first ReadFile
    of the entry's block) to the message box that ends it."""
    parts = dict(read=0.0, decode=0.0, write=0.0, progress=0.0, flush=0.0, pauses=0.0)
    state = None  # "read", "decode", "write": what the gaps since the last call belong to
    last_end = None
    for name, start, end in calls:
        if name == "MessageBoxA":
            break
        took = end - start
        gap = start - last_end if last_end is not None else 0.0
        if name in ("SendMessageA", "GetTickCount"):
            if state == "decode":
                parts["progress"] += took
                parts["decode"] += gap
            elif state in ("read", "write"):
                parts[state] += gap + took
            last_end = end
            continue
        if state in ("read", "decode", "write"):
            parts[state] += gap
        if name == "ReadFile" and state != "decode":
            parts["read"] += took
            state = "read"
        elif name in ("VirtualAlloc", "HeapAlloc") and state == "read":
            state = "decode"  # the output buffer: the decoding follows
        elif name == "WriteFile":
            parts["write"] += took
            state = "write"
        elif name == "FlushFileBuffers":
            parts["flush"] += took
            state = None
        elif name == "Sleep":
            parts["pauses"] += took
            state = None
        else:
            state = None
        last_end = end
    return parts


class TimedRunner(e2e.Runner):
    """The end-to-end runner with a package made once, outside it."""

    def build_package(self, sc, workdir):
        with open(sc["_installer"], "rb") as f:
            return f.read()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("stubs", nargs="+", help="NAME=PATH of a timing build of the stub")
    ap.add_argument("--corpus", required=True, help="the folder make_corpus.sh filled")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--out", default=os.path.join(REPO, "build", "run-timing"))
    ap.add_argument("--sfxpack", default=os.path.join(REPO, "build", "native", "tools",
                                                      "sfxpack", "sfxpack"))
    ap.add_argument("--windows-build", default=os.path.join(REPO, "build", "windows"))
    args = ap.parse_args()
    stubs = [s.split("=", 1) for s in args.stubs]
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(dir=args.out)

    # Each stub's installers are built by sfxpack from the same files, as a
    # packager builds them (sfxpack rewrites each stub's resources, so a
    # package cannot be moved from one stub to another); the best level
    # gives the same block for every stub.
    installers = {}
    for kind, compress in (("best", "true"), ("stored", "false")):
        folder = os.path.join(work, kind)
        os.makedirs(os.path.join(folder, "payload", "data"))
        os.link(os.path.join(args.corpus, "libs.bin"),
                os.path.join(folder, "payload", "data", "libs.bin"))
        manifest = os.path.join(folder, "manifest.toml")
        with open(manifest, "w", encoding="utf-8") as f:
            f.write('title = "計時"\ndescription = "大きな項目ひとつ。"\n'
                    'host_product_key = "Host"\nmaker_key = "Maker"\n'
                    'package_id = "Timing"\nlevel = "best"\n\n'
                    f'[files]\nfolder = "payload"\ncompress = {compress}\n')
        for name, path in stubs:
            out = os.path.join(work, f"{name}-{kind}.exe")
            subprocess.run([args.sfxpack, "build", manifest, "--stub", path, "-o", out],
                           check=True, stdout=subprocess.DEVNULL)
            installers[(name, kind)] = out
            print(f"made the {kind} installer of {name}: {os.path.getsize(out)} bytes",
                  file=sys.stderr)

    ns = argparse.Namespace(out=work, windows_build=args.windows_build, robot=None, probe=None,
                            stub=stubs[0][1], sfxpack=args.sfxpack, keep=True, timeout=300,
                            sweep_all=False, sweep_form="once")
    runner = TimedRunner(ns)
    os.environ["SFX_TIMING_FILE"] = TIMING_FILE
    base = e2e.load_scenario(os.path.join(REPO, "e2e", "scenarios", "fixtures", "host.toml"))
    results = {}
    try:
        runner.start_displays(1)
        runner.make_template()
        for r in range(args.runs):
            for (name, kind), installer in installers.items():
                sc = e2e.merge(base, {
                    "wait": 120,
                    "steps": [
                        {"expect": "main", "press": "解凍"},
                        {"expect": "progress", "follow": True},
                        {"expect": "message", "text": "解凍を終了しました。", "press": "OK"},
                    ],
                })
                sc["_installer"] = installer
                label = f"{name}-{kind}-{r}"
                _, fails, _ = runner.run_scenario(label, sc)
                workdir = os.path.join(work, "work", label)
                if fails:
                    print(f"{label}: {fails}", file=sys.stderr)
                    return 1
                records = e2e.parse_transcript(os.path.join(workdir, "transcript.txt"))
                press = next(float(x["ms"]) for x in records
                             if x["tag"] == "PRESS" and x["id"] == "1")
                closing = [float(x["ms"]) for x in records
                           if x["tag"] == "WINDOW" and x["kind"] == "message"][-1]
                parts = breakdown(read_timing(os.path.join(workdir, "prefix", "drive_c", "e2e",
                                                           "timing.bin")))
                parts["total"] = (closing - press) / 1000
                parts["rest"] = parts["total"] - sum(
                    parts[k] for k in ("read", "decode", "write", "progress", "flush", "pauses"))
                results.setdefault((name, kind), []).append(parts)
                shutil.rmtree(os.path.join(workdir, "prefix"), ignore_errors=True)
                print(f"{label}: {parts['total']:.2f} s", file=sys.stderr)
    finally:
        runner.stop_wineservers()
        runner.stop_displays()

    keys = ("total", "read", "decode", "write", "progress", "flush", "pauses", "rest")
    print(f"Seconds, median of {args.runs} runs (one 200 MiB entry):\n")
    print("| stub | entry | 解凍 to closing message | read | decode | write | progress "
          "| flush | pauses | the rest | less the pauses |")
    print("|---|---|" + "---:|" * 9)
    for (name, kind), runs in results.items():
        med = {k: statistics.median(p[k] for p in runs) for k in keys}
        less = statistics.median(p["total"] - p["pauses"] for p in runs)
        print(f"| {name} | {kind} | " + " | ".join(f"{med[k]:.3f}" for k in keys) +
              f" | {less:.3f} |")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

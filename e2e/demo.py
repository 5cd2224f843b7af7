#!/usr/bin/env python3
"""The demo: the bundled demo installer on a demo host in a private Wine
prefix (build/demo/prefix).

    e2e/demo.py INSTALLER [--headless]

The host "DemoHost" of maker "DemoMaker" lives in C:\\DemoHost with its
uninstaller and uninstall log, registered as the demo manifest names them.
With a DISPLAY the installer runs there for the user to click through;
without one (or with --headless) it runs under Xvfb and the robot presses
through every window, taking a screenshot of each (build/demo/*.png).
Afterwards it prints what happened: the messages, the files installed and
the uninstall log before and after.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import run  # noqa: E402

REPO = run.REPO
HOST = "C:\\DemoHost"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\DemoHost"
MARKER = r"HKCU\Software\DemoMaker\DemoHost"
LOG = HOST + "\\Install.log"
SETUP = "C:\\Setup\\DemoSetup.exe"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("installer")
    ap.add_argument("--headless", action="store_true")
    ap.add_argument("--windows-build", default=os.path.join(REPO, "build", "windows"))
    a = ap.parse_args()

    out = os.path.join(REPO, "build", "demo")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    opts = argparse.Namespace(out=out, windows_build=a.windows_build, robot=None, probe=None,
                              stub=None, sfxpack=None)
    r = run.Runner(opts)
    interactive = bool(os.environ.get("DISPLAY")) and not a.headless
    if interactive:
        r.displays.put(os.environ["DISPLAY"])
    else:
        r.start_displays(1)
    try:
        print("demo: making the Wine prefix (32-bit, Japanese locale, virtual desktop)")
        took = r.make_template()
        prefix = os.path.join(out, "prefix")
        os.rename(r.template, prefix)
        display = r.displays.get()
        env = run.wine_env(prefix, display)
        log = os.path.join(out, "wine.log")

        sc = {
            "windows": "winxp",
            "registry": [
                {"key": UNINSTALL, "name": "DisplayName", "value": "デモホスト"},
                {"key": UNINSTALL, "name": "UninstallString",
                 "value": HOST + "\\Uninst.exe*" + LOG},
                {"key": MARKER, "name": "Path", "value": HOST},
            ],
            "files": [
                {"path": HOST + "\\DemoHost.exe", "text": "demo host program"},
                {"path": HOST + "\\Uninst.exe", "text": "demo uninstaller"},
                {"path": LOG, "text": HOST + "\\DemoHost.exe\r\n" + HOST + "\\Uninst.exe\r\n"
                 + HOST + "\\Install.log\r\n", "readonly": True},
            ],
            "package": {"path": SETUP},
        }
        r.build_package = lambda sc, workdir: open(a.installer, "rb").read()
        subprocess.run(["wineserver", "-p"], env=env)
        r.prepare(sc, prefix, out, env, log)
        host_dir = run.win_to_unix(prefix, HOST)
        before = run.tree_of(host_dir)
        log_before = open(run.win_to_unix(prefix, LOG), "rb").read()
        print(f"demo: prefix ready in {took:.0f} s: {prefix}")
        print(f"demo: host {HOST}, uninstall entry {UNINSTALL}, marker key {MARKER}")
        print(f"demo: installer {SETUP}")

        transcript = os.path.join(prefix, "drive_c", "e2e", "transcript.txt")
        if interactive:
            print(f"demo: running the installer on {display}; click through it")
            subprocess.run(["wine", SETUP], env=env)
            steps = []
        else:
            print("demo: running the installer under Xvfb; the robot presses through")
            snapdir = run.hexarg("C:\\e2e")
            steps = [f"caption {run.hexarg(run.CAPTION)}", "timeout 30",
                     f"start {run.hexarg(SETUP)}", f"auto {snapdir}", "exit"]
        steps += [f"regdump {run.hexarg(MARKER)}", f"file {run.hexarg(LOG)}"]
        if interactive:
            steps.insert(0, "# after the user's run")
        with open(os.path.join(prefix, "drive_c", "e2e", "steps.txt"), "w",
                  newline="\r\n") as f:
            f.write("\n".join(steps) + "\n")
        run.run(["wine", "C:\\e2e\\robot.exe", "C:\\e2e\\steps.txt",
                 "C:\\e2e\\transcript.txt"], env, 600, log)
        subprocess.run(["wineserver", "-k"], env=env)

        records = run.parse_transcript(transcript)
        report(records, prefix, before, host_dir, log_before, out)
        return 0
    finally:
        r.stop_displays()


def report(records, prefix, before, host_dir, log_before, out):
    windows, unexpected = run.group_windows(records)
    if windows or unexpected:
        print("\ndemo: what the installer showed")
    for w in windows + unexpected:
        if w.kind == "message":
            c = w.ctrl(65535)
            print(f"  message: {c['text'] if c else ''}")
        elif w.kind == "main":
            t, d = w.ctrl(1006), w.ctrl(1011)
            print("  main dialog:")
            print("    title: " + (t["text"] if t else "").replace("\r\n", "\n           "))
            print("    description: " + (d["text"] if d else "")
                  .replace("\r\n", "\n                 "))
        elif w.kind == "progress":
            files = []
            for p in w.progress:
                f = run.text_of(p.get("t1012", "-"))
                if f and (not files or files[-1] != f):
                    files.append(f)
            print(f"  progress dialog: {len(w.progress)} states, files: {', '.join(files)}")
        else:
            print(f"  {w.describe()}")
    for rec in records:
        if rec["tag"] == "EXIT":
            print(f"  the installer ended (exit code {rec['code']})")

    after = run.tree_of(host_dir)
    new = sorted(k for k in after if k not in before)
    print(f"\ndemo: files and folders installed under {HOST}: {len(new)}")
    for k in new:
        size = "" if after[k] is None else f" ({len(after[k])} bytes)"
        print(f"  {k}{size}")
    log_after = open(run.win_to_unix(prefix, LOG), "rb").read()
    print(f"\ndemo: {LOG} before:")
    print("  " + log_before.decode("cp932").replace("\r\n", "\n  ").rstrip())
    ro = [r.get("present") == "1" and int(r["attrs"]) & 1 for r in records
          if r["tag"] == "FILE"]
    print(f"demo: {LOG} after" + (f" (read-only: {'yes' if ro[0] else 'no'}):" if ro else ":"))
    print("  " + log_after.decode("cp932").replace("\r\n", "\n  ").rstrip())
    for rec in records:
        if rec["tag"] == "REGVALUE":
            print(f"demo: {MARKER} value {run.text_of(rec['name'])!r} = "
                  f"{run.unhex(rec['data'])!r}")
    shots = sorted(glob.glob(os.path.join(prefix, "drive_c", "e2e", "*.bmp")))
    pngs = []
    for bmp in shots:
        png = os.path.join(out, os.path.basename(bmp)[:-4] + ".png")
        if subprocess.run(["convert", bmp, png]).returncode == 0:
            pngs.append(png)
    if pngs:
        print("\ndemo: screenshots")
        for p in pngs:
            print(f"  {os.path.relpath(p, REPO)}")


if __name__ == "__main__":
    sys.exit(main())

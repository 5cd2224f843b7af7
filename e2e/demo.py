#!/usr/bin/env python3
"""The demo: an installer on a made-up host in a private Wine prefix
(OUT/prefix, OUT being build/demo unless --out says otherwise).

    e2e/demo.py INSTALLER [--headless] [--out DIR]

The host is made from the installer's own registry names: for the host
product key HOST it lives in C:\\HOST (C:\\Host when HOST is no plain folder
name) with its uninstaller and uninstall log, registered under HOST's
uninstall entry, and the install-marker key of the maker key exists. A
package without a host product key gets no host; the installer then asks
for a folder (the robot takes the one it offers). With a DISPLAY the
installer runs there for the user to click through; without one (or with
--headless) it runs under Xvfb and the robot presses through every window,
taking a screenshot of each (OUT/*.png). Afterwards it prints what happened:
the messages, the files installed and the uninstall log before and after.
"""

import argparse
import glob
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import pkgfile  # noqa: E402
import run  # noqa: E402

REPO = run.REPO
SETUP = "C:\\Setup\\Setup.exe"
ROOT = "C:\\"  # where the installer offers to install a package without a host


def header_texts(data):
    """The header's texts of a whole installer, decoded from code page 932
    (None when the file holds no package)."""
    if len(data) < 4:
        return None
    offset = struct.unpack("<I", data[-4:])[0]
    if offset <= 100 or offset + pkgfile.HEADER_SIZE > len(data):
        return None
    header = data[offset:offset + pkgfile.HEADER_SIZE]
    texts = {}
    for field, at, width in pkgfile.HEADER_TEXTS:
        raw = header[at:at + width].split(b"\0", 1)[0]
        texts[field] = raw.decode("cp932", errors="replace")
    return texts


class Host:
    """Where the made-up host lives and what the installer will look up, as
    the installer builds the names from the header."""

    def __init__(self, texts):
        self.key = texts["host"]
        self.folder = None
        if self.key:
            plain = not any(c in self.key for c in '\\/:*?"<>|') and self.key.strip(". ")
            self.folder = "C:\\" + (self.key if plain else "Host")
            self.uninstall = ("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                              + self.key)
            maker = "Software\\" + texts["maker"]
            if not maker.endswith("\\"):
                maker += "\\"
            self.marker = "HKCU\\" + maker + self.key
            self.log = self.folder + "\\Install.log"

    def scenario(self):
        if not self.key:
            return {"registry": [], "files": []}
        program = self.folder + "\\" + (self.folder.split("\\")[-1]) + ".exe"
        return {
            "registry": [
                {"key": self.uninstall, "name": "DisplayName", "value": self.key},
                {"key": self.uninstall, "name": "UninstallString",
                 "value": self.folder + "\\Uninst.exe*" + self.log},
                {"key": self.marker, "name": "Path", "value": self.folder},
            ],
            "files": [
                {"path": program, "text": "host program"},
                {"path": self.folder + "\\Uninst.exe", "text": "uninstaller"},
                {"path": self.log, "text": program + "\r\n" + self.folder + "\\Uninst.exe\r\n"
                 + self.log + "\r\n", "readonly": True},
            ],
        }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("installer")
    ap.add_argument("--headless", action="store_true")
    ap.add_argument("--windows-build", default=os.path.join(REPO, "build", "windows"))
    ap.add_argument("--out", default=os.path.join(REPO, "build", "demo"),
                    help="where the prefix, the log and the screenshots go (made afresh)")
    a = ap.parse_args()

    data = open(a.installer, "rb").read()
    texts = header_texts(data)
    if texts is None:
        print(f"demo: {a.installer} holds no package", file=sys.stderr)
        return 1
    host = Host(texts)
    out = os.path.abspath(a.out)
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

        sc = dict(host.scenario(), windows="winxp", package={"path": SETUP})
        r.build_package = lambda sc, workdir: data
        subprocess.run(["wineserver", "-p"], env=env)
        r.prepare(sc, prefix, out, env, log)
        host_dir = run.win_to_unix(prefix, host.folder or ROOT)
        before = run.tree_of(host_dir)
        log_before = open(run.win_to_unix(prefix, host.log), "rb").read() if host.key else None
        print(f"demo: prefix ready in {took:.0f} s: {prefix}")
        if host.key:
            print(f"demo: host {host.folder}, uninstall entry {host.uninstall}, "
                  f"marker key {host.marker}")
        else:
            print("demo: the package names no host; the installer asks for a folder")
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
        if host.key:
            steps += [f"regdump {run.hexarg(host.marker)}", f"file {run.hexarg(host.log)}"]
        if interactive:
            steps.insert(0, "# after the user's run")
        with open(os.path.join(prefix, "drive_c", "e2e", "steps.txt"), "w",
                  newline="\r\n") as f:
            f.write("\n".join(steps) + "\n")
        run.run(["wine", "C:\\e2e\\robot.exe", "C:\\e2e\\steps.txt",
                 "C:\\e2e\\transcript.txt"], env, 600, log)
        subprocess.run(["wineserver", "-k"], env=env)

        records = run.parse_transcript(transcript)
        report(records, prefix, host, before, host_dir, log_before, out)
        return 0
    finally:
        r.stop_displays()


def report(records, prefix, host, before, host_dir, log_before, out):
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
    # The robot's own folder (its screenshots) is no part of the installation.
    new = sorted(k for k in after if k not in before and k.split("/")[0] != "e2e")
    print(f"\ndemo: files and folders installed under {host.folder or ROOT}: {len(new)}")
    for k in new:
        size = "" if after[k] is None else f" ({len(after[k])} bytes)"
        print(f"  {k}{size}")
    if host.key:
        log_after = open(run.win_to_unix(prefix, host.log), "rb").read()
        print(f"\ndemo: {host.log} before:")
        print("  " + log_before.decode("cp932").replace("\r\n", "\n  ").rstrip())
        ro = [r.get("present") == "1" and int(r["attrs"]) & 1 for r in records
              if r["tag"] == "FILE"]
        print(f"demo: {host.log} after"
              + (f" (read-only: {'yes' if ro[0] else 'no'}):" if ro else ":"))
        print("  " + log_after.decode("cp932").replace("\r\n", "\n  ").rstrip())
        for rec in records:
            if rec["tag"] == "REGVALUE":
                print(f"demo: {host.marker} value {run.text_of(rec['name'])!r} = "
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

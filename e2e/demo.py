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
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import run  # noqa: E402

REPO = run.REPO
SETUP = "C:\\Setup\\Setup.exe"
ROOT = "C:\\"  # where the installer offers to install a package without a host


# The header's texts as `sfxpack list INSTALLER` prints them: "key: QUOTED".
LIST_KEYS = {"title": "title", "description": "description", "program": "program",
             "arguments": "arguments", "host_product_key": "host", "maker_key": "maker",
             "package_id": "package_id"}


def unquote(quoted):
    """A text as sfxpack quotes it: in double quotes, with \\r, \\n, \\t, \\"
    and \\xNN escaped (a backslash before anything else is itself)."""
    body = quoted[1:-1]
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body) and body[i + 1] in 'rnt"':
            out.append({"r": "\r", "n": "\n", "t": "\t", '"': '"'}[body[i + 1]])
            i += 2
        elif (c == "\\" and body[i + 1:i + 2] == "x" and len(body) >= i + 4
              and all(h in "0123456789ABCDEF" for h in body[i + 2:i + 4])):
            out.append(chr(int(body[i + 2:i + 4], 16)))
            i += 4
        else:
            out.append(c)
            i += 1
    return "".join(out)


def package_texts(sfxpack, installer):
    """The package's texts as sfxpack reads them, after `sfxpack verify` has
    checked every part of the package that the installer checks (a damaged
    or signed file included): (texts, None), or (None, the reason the
    package is refused)."""
    for command in ("verify", "list"):
        try:
            r = subprocess.run([sfxpack, command, installer], capture_output=True, text=True)
        except OSError as e:
            return None, f"cannot run {sfxpack}: {e.strerror}"
        if r.returncode != 0:
            lines = [l for l in r.stderr.splitlines() if l.strip()]
            return None, (lines[0] if lines
                          else f"sfxpack {command} ended with status {r.returncode}")
    texts = {}
    for line in r.stdout.splitlines():
        key, sep, rest = line.partition(":")
        rest = rest.strip()
        if sep and key in LIST_KEYS and len(rest) >= 2 and rest[0] == rest[-1] == '"':
            texts[LIST_KEYS[key]] = unquote(rest)
    missing = [k for k in LIST_KEYS.values() if k not in texts]
    if missing:
        return None, f"sfxpack list shows no {', '.join(missing)}"
    return texts, None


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
    ap.add_argument("--sfxpack",
                    default=os.path.join(REPO, "build", "native", "tools", "sfxpack", "sfxpack"))
    ap.add_argument("--timeout", type=int, default=30,
                    help="seconds the robot waits for each window (default 30)")
    ap.add_argument("--progress-timeout", type=int, default=300,
                    help="seconds the robot follows the progress dialog before it gives up "
                         "(default 300)")
    a = ap.parse_args()

    texts, refused = package_texts(a.sfxpack, a.installer)
    if texts is None:
        return fail(f"the package is refused: {refused}")
    data = open(a.installer, "rb").read()
    host = Host(texts)
    out = os.path.abspath(a.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    opts = argparse.Namespace(out=out, windows_build=a.windows_build, robot=None, probe=None,
                              stub=None, sfxpack=a.sfxpack)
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
            steps = [f"caption {run.hexarg(run.CAPTION)}", f"timeout {a.timeout}",
                     f"progress-timeout {a.progress_timeout}",
                     f"start {run.hexarg(SETUP)}", f"auto {snapdir}", "exit"]
        if host.key:
            steps += [f"regdump {run.hexarg(host.marker)}", f"file {run.hexarg(host.log)}"]
        if interactive:
            steps.insert(0, "# after the user's run")
        with open(os.path.join(prefix, "drive_c", "e2e", "steps.txt"), "w",
                  newline="\r\n") as f:
            f.write("\n".join(steps) + "\n")
        try:
            run.run(["wine", "C:\\e2e\\robot.exe", "C:\\e2e\\steps.txt",
                     "C:\\e2e\\transcript.txt"], env,
                    60 + 2 * a.timeout + a.progress_timeout, log)
        except run.ScenarioError as e:
            return fail(f"the robot did not end: {e}")
        finally:
            subprocess.run(["wineserver", "-k"], env=env)

        records = run.parse_transcript(transcript)
        report(records, prefix, host, before, host_dir, log_before, out)
        reason = verdict(records, interactive, a.timeout, a.progress_timeout)
        return fail(reason) if reason else 0
    finally:
        r.stop_displays()


def fail(reason):
    print(f"demo: failed: {reason}", file=sys.stderr)
    return 1


# What the robot writes when it gives up, in words.
ROBOT_ERRORS = {
    "progress-timeout": "the progress dialog was still open after {progress} s",
    "exit-timeout": "the installer did not end",
    "unknown-window": "the installer showed a window the robot does not know",
    "no-button": "a window lacked the button to press",
    "start-failed": "the installer could not be started",
}
DONE_MESSAGE = "解凍を終了しました。"
DAMAGED_MESSAGE = "この実行ファイルが壊れている可能性があります。"
QUESTIONS = {"すでにインストールされています。\nもう一度インストールしますか？"}


def verdict(records, interactive, timeout, progress_timeout):
    """None when the run went through to the installer's closing message,
    else the one-line reason it did not."""
    if not any(rec["tag"] == "DONE" for rec in records):
        return "the robot wrote no end to its transcript"
    for rec in records:
        if rec["tag"] == "ERROR":
            what = rec.get("what", "?")
            words = ROBOT_ERRORS.get(what, "it stopped").format(progress=progress_timeout)
            return f"the robot gave up ({what}): {words}"
        if rec["tag"] == "MISMATCH":
            return f"the robot gave up: it waited for a {rec.get('want')} window and got " \
                   f"{rec.get('got')}"
    if interactive:
        return None  # the user clicked through; only the checks after it ran
    windows, unexpected = run.group_windows(records)
    if not windows and not unexpected:
        return "no window of the installer appeared"
    for w in windows + unexpected:
        if w.kind != "message":
            continue
        c = w.ctrl(65535)
        text = (c["text"] if c else "").replace("\r\n", "\n")
        if text == DAMAGED_MESSAGE:
            return f"the installer refused its package: {text}"
        if text != DONE_MESSAGE and text not in QUESTIONS:
            return "the installer reported: " + text.replace("\n", " ")
    if any(rec["tag"] == "DONE" and rec.get("ok") != "1" for rec in records):
        return (f"the robot gave up: no further window appeared within {timeout} s and the "
                "installer did not end")
    if not any(w.kind == "message" and w.ctrl(65535)
               and w.ctrl(65535)["text"] == DONE_MESSAGE for w in windows):
        return f"the installer ended without its closing message ({DONE_MESSAGE})"
    return None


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

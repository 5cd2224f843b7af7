#!/usr/bin/env python3
"""The end-to-end runner: the real installer under Wine, inside Xvfb.

Makes a template Wine prefix once per run (32-bit, virtual desktop, the
Japanese locale, Mincho for "ＭＳ 明朝"), then for every scenario in
e2e/scenarios/*.toml: copies the template, sets the Windows version and the
registry and files the scenario asks for, puts the installer built from the
scenario's package into drive C, lets the robot drive it, and checks the
robot's transcript, the files and the registry against the scenario.

    e2e/run.py [-j N] [--keep] [NAME_SUBSTRING ...]

Prints one line per scenario and "e2e: N passed, M failed"; exits non-zero
on any failure. Without Wine or Xvfb it fails when CI is set or --require is
given, and skips otherwise.
"""

import argparse
import concurrent.futures
import contextlib
import glob
import os
import queue
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import fault_sweep  # noqa: E402
import kill_sweep  # noqa: E402
import peak_memory  # noqa: E402
import pkgfile  # noqa: E402
import signing  # noqa: E402

CAPTION = "ｶﾙﾃﾞﾛ"
BUTTONS = {"OK": 1, "Cancel": 2, "Yes": 6, "No": 7, "解凍": 1, "中止": 2}
WINE_VERSIONS = {"win95", "win98", "winme", "nt351", "nt40", "win2k", "winxp", "win7",
                 "win10"}


PROBE_OUT = "C:\\e2e\\probe.txt"  # where the probe writes what it was started with
RESINFO_OUT = "C:\\e2e\\resinfo.txt"  # what resinfo.exe read of the installer's resources


class ScenarioError(Exception):
    pass


# ---------------------------------------------------------------- helpers

def wine_env(prefix, display):
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": prefix,
        "WINEARCH": "win32",
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        "WINEDEBUG": "-all",
        "DISPLAY": display,
        "LOCPATH": os.path.join(REPO, "build", "locale"),
        "LC_ALL": "ja_JP.UTF-8",
    })
    env.pop("LANG", None)
    env.pop("LANGUAGE", None)
    return env


def run(cmd, env, timeout, log=None):
    """Runs cmd in its own process group; kills the group on timeout."""
    out = open(log, "ab") if log else subprocess.DEVNULL
    try:
        p = subprocess.Popen(cmd, env=env, stdout=out, stderr=out, start_new_session=True)
        try:
            return p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            raise ScenarioError(f"{' '.join(cmd)} did not end within {timeout} s")
    finally:
        if log:
            out.close()


def reg_file(lines):
    """A .reg file for `wine regedit /S`: UTF-16LE with its BOM, so that
    Japanese key and value names survive."""
    text = "Windows Registry Editor Version 5.00\r\n\r\n" + "\r\n".join(lines) + "\r\n"
    return b"\xff\xfe" + text.encode("utf-16-le")


def reg_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


ROOTS = {"HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER"}


def reg_key(key):
    root, _, rest = key.partition("\\")
    if root not in ROOTS:
        raise ScenarioError(f"registry key must start with HKLM\\ or HKCU\\: {key}")
    return f"[{ROOTS[root]}\\{rest}]"


def reg_value_line(item):
    name = item.get("name", "")
    lhs = "@" if name == "" else reg_string(name)
    kind = item.get("type", "sz")
    if kind == "sz":
        return f"{lhs}={reg_string(item['value'])}"
    if kind == "dword":
        return f"{lhs}=dword:{int(item['value']):08x}"
    if kind == "binary":
        data = value_bytes(item)
        return f"{lhs}=hex:" + ",".join(f"{b:02x}" for b in data)
    raise ScenarioError(f"unknown registry type {kind}")


def value_bytes(item):
    if "hex" in item:
        return bytes.fromhex(item["hex"])
    if "text" in item:
        return item["text"].encode("cp932")
    if "value" in item:
        return item["value"].encode("cp932")
    return b""


def win_to_unix(prefix, path, create_dirs=False):
    """C:\\A\\B → PREFIX/drive_c/A/B, matching existing components without
    regard to case as Windows does."""
    if len(path) < 3 or path[1:3] != ":\\" or path[0].upper() != "C":
        raise ScenarioError(f"only drive C paths are supported: {path}")
    cur = os.path.join(prefix, "drive_c")
    parts = [p for p in path[3:].split("\\") if p]
    for i, part in enumerate(parts):
        exact = os.path.join(cur, part)
        if not os.path.exists(exact) and os.path.isdir(cur):
            for name in os.listdir(cur):
                if name.casefold() == part.casefold():
                    exact = os.path.join(cur, name)
                    break
        cur = exact
        if create_dirs and i < len(parts) - 1:
            os.makedirs(cur, exist_ok=True)
    return cur


def hexarg(s):
    b = s.encode("cp932") if isinstance(s, str) else s
    return b.hex() if b else "-"


def unhex(h):
    return b"" if h == "-" else bytes.fromhex(h)


def text_of(h):
    return unhex(h).decode("cp932", errors="replace")


# ------------------------------------------------------------- transcript

def parse_transcript(path):
    records = []
    if not os.path.exists(path):
        return records
    with open(path, "rb") as f:
        for raw in f.read().decode("ascii", errors="replace").splitlines():
            words = raw.split()
            if not words:
                continue
            rec = {"tag": words[0]}
            for w in words[1:]:
                k, _, v = w.partition("=")
                rec[k] = v
            records.append(rec)
    return records


class Window:
    def __init__(self, rec):
        self.rec = rec
        self.kind = rec["kind"]
        self.caption = text_of(rec["caption"])
        self.rect = tuple(int(x) for x in rec["rect"].split(","))
        self.client = tuple(int(x) for x in rec["client"].split(","))
        self.ctrls = []
        self.progress = []
        self.events = []
        self.figures = []  # measurements worth printing (answer times)

    def ctrl(self, cid):
        for c in self.ctrls:
            if c["id"] == cid:
                return c
        return None

    def describe(self):
        texts = "; ".join(f"{c['id']}:{c['text']!r}" for c in self.ctrls if c["text"])
        return f"{self.kind} window ({texts})"


def group_windows(records):
    """WINDOW and UNEXPECTED records with their controls and what followed."""
    windows, unexpected, current = [], [], None
    for rec in records:
        tag = rec["tag"]
        if tag in ("WINDOW", "UNEXPECTED"):
            current = Window(rec)
            (windows if tag == "WINDOW" else unexpected).append(current)
        elif tag == "CTRL" and current is not None:
            current.ctrls.append({
                "id": int(rec["id"]),
                "class": text_of(rec["class"]),
                "text": text_of(rec["text"]),
                "rect": tuple(int(x) for x in rec["rect"].split(",")),
                "visible": rec["visible"] == "1",
                "enabled": rec["enabled"] == "1",
            })
        elif tag == "PROGRESS" and current is not None:
            current.progress.append(rec)
        elif current is not None:
            current.events.append(rec)
    return windows, unexpected


# ---------------------------------------------------------------- the run

class Runner:
    def __init__(self, args):
        self.args = args
        self.out = os.path.abspath(args.out)
        # Absolute paths: scenarios resolve their own files from their folder.
        self.windows_build = os.path.abspath(args.windows_build)
        self.robot = os.path.abspath(
            args.robot or os.path.join(self.windows_build, "e2e", "robot.exe"))
        self.probe = os.path.abspath(
            args.probe or os.path.join(self.windows_build, "e2e", "probe.exe"))
        self.resinfo = os.path.join(self.windows_build, "e2e", "resinfo.exe")
        self.stub = os.path.abspath(
            args.stub or os.path.join(self.windows_build, "app", "installer-stub.exe"))
        # The fault-test build of the stub, for scenarios of kind "fault-sweep".
        self.faults_stub = os.path.abspath(
            os.path.join(os.path.dirname(self.stub), "installer-stub-faults.exe"))
        self.sfxpack = os.path.abspath(
            args.sfxpack or os.path.join(REPO, "build", "native", "tools", "sfxpack", "sfxpack"))
        self.template = os.path.join(self.out, "template")
        self.displays = queue.Queue()
        self.xvfbs = []
        self.print_lock = threading.Lock()
        self.active = {}  # prefix -> environment, while its wineserver runs

    def stop_wineservers(self):
        """Ends the persistent wineservers of scenarios still running (after
        an interruption); nothing of a run may linger."""
        for prefix, env in list(self.active.items()):
            subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        self.active.clear()

    # -- displays
    def start_displays(self, count):
        for _ in range(count):
            r, w = os.pipe()
            p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                                  "-nolisten", "tcp"], pass_fds=(w,),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(w)
            num = b""
            with os.fdopen(r, "rb") as f:
                while not num.endswith(b"\n"):
                    chunk = f.read(1)
                    if not chunk:
                        break
                    num += chunk
            if not num.strip():
                raise ScenarioError("Xvfb did not start")
            self.xvfbs.append(p)
            self.displays.put(":" + num.decode().strip())

    def stop_displays(self):
        for p in self.xvfbs:
            p.terminate()
        for p in self.xvfbs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()

    # -- the template prefix
    def make_template(self):
        display = self.displays.get()
        try:
            start = time.monotonic()
            shutil.rmtree(self.template, ignore_errors=True)
            os.makedirs(self.out, exist_ok=True)
            env = wine_env(self.template, display)
            log = os.path.join(self.out, "template.log")
            open(log, "wb").close()
            if not os.path.isdir(os.path.join(REPO, "build", "locale", "ja_JP.UTF-8")):
                raise ScenarioError("no ja_JP.UTF-8 locale in build/locale (scripts/setup.sh "
                                    "builds it)")
            if run(["wineboot", "-i"], env, 180, log) != 0:
                raise ScenarioError(f"wineboot failed, see {log}")
            reg = os.path.join(self.out, "template.reg")
            with open(reg, "wb") as f:
                f.write(reg_file([
                    r"[HKEY_CURRENT_USER\Software\Wine\Explorer]",
                    '"Desktop"="Default"',
                    "",
                    r"[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]",
                    '"Default"="800x600"',
                    "",
                    r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]",
                    '"ＭＳ 明朝"="IPAMincho"',
                    '"ＭＳ Ｐ明朝"="IPAPMincho"',
                    '"ＭＳ ゴシック"="IPAGothic"',
                    '"ＭＳ Ｐゴシック"="IPAPGothic"',
                    "",
                ]))
            if run(["wine", "regedit", "/S", reg], env, 120, log) != 0:
                raise ScenarioError(f"regedit failed on the template, see {log}")
            run(["wineserver", "-w"], env, 120, log)
            os.makedirs(os.path.join(self.template, "drive_c", "e2e"), exist_ok=True)
            for exe in (self.robot, self.probe, self.resinfo):
                if os.path.exists(exe):
                    shutil.copy(exe, os.path.join(self.template, "drive_c", "e2e"))
            return time.monotonic() - start
        finally:
            self.displays.put(display)

    # -- packages
    def build_package(self, sc, workdir):
        pkg = sc.get("package", {})
        sign = pkg.get("sign", {})
        if pkg.get("manifest"):  # an empty one (a case of a scenario built by sfxpack): none
            manifest = os.path.join(HERE, "scenarios", pkg["manifest"])
            if "generate" in pkg:
                manifest = self.generated_payload(manifest, pkg["generate"], workdir)
            out = os.path.join(workdir, "installer.exe")
            log = os.path.join(workdir, "sfxpack.log")
            extra = []
            if sign.get("by") == "manifest":
                words = signing.command(self.out, sign.get("digest", "sha256"))
                manifest = signing.manifest_with_sign(manifest, workdir, words)
            elif sign.get("by") == "option":
                words = signing.command(self.out, sign.get("digest", "sha256"))
                extra = ["--sign", " ".join("'" + w + "'" for w in words)]
            stub = self.faults_stub if pkg.get("stub") == "faults" else self.stub
            rc = run([self.sfxpack, "build", manifest, "--stub", stub, "-o", out] + extra,
                     dict(os.environ), 120, log)
            if rc != 0:
                raise ScenarioError(f"sfxpack build failed ({log})")
            with open(out, "rb") as f:
                data = f.read()
        else:
            stub_path = pkg.get("stub", "stub")
            if stub_path == "stub":
                stub_path = self.stub
            elif stub_path == "faults":
                stub_path = self.faults_stub
            with open(stub_path, "rb") as f:
                stub = f.read()
            entries = self.entries(pkg.get("entries", []), workdir)
            if "offset" in pkg:  # the package inside the program's header space
                body = pkgfile.package_body(pkg, entries, os.path.join(HERE, "scenarios"))
                data = pkgfile.stub_with_package_at(stub, int(pkg["offset"]), body)
            else:
                data = pkgfile.assemble(stub, pkg, entries, os.path.join(HERE, "scenarios"),
                                        record=bool(pkg.get("record", False)))
        if pkg.get("damage", "none") != "none":
            data = pkgfile.damage(data, pkg["damage"])
        unsigned_length = len(data)
        try:
            if sign.get("by") == "hand":
                data = signing.sign_bytes(data, workdir, lambda i, o: signing.command(
                    self.out, sign.get("digest", "sha256"), files=(i, o)))
            if sign.get("nest"):
                data = signing.sign_bytes(data, workdir, lambda i, o: signing.command(
                    self.out, sign["nest"], nest=True, files=(i, o)))
        except signing.SigningError as e:
            raise ScenarioError(str(e))
        if "flip" in pkg:  # one byte changed: flip = "place" or { at = "place", xor = N }
            flip = pkg["flip"] if isinstance(pkg["flip"], dict) else {"at": pkg["flip"]}
            data = pkgfile.flip(data, flip["at"], int(flip.get("xor", 1)))
        if sign.get("damage"):
            data = signing.damage_directory(data, sign["damage"])
        if sign:
            checked = os.path.join(workdir, "signed-installer.exe")
            with open(checked, "wb") as f:
                f.write(data)
            fails = signing.check(checked, sign, self.sfxpack, self.out, unsigned_length)
            if fails:
                raise ScenarioError("; ".join(fails))
        return data

    def generated_payload(self, manifest, specs, workdir):
        """A copy of the manifest's folder in the work folder, with the
        generated files (generate = [{path, generated = SIZE}]) added to its
        payload folder; the copy's manifest."""
        source = os.path.join(workdir, "package-source")
        shutil.copytree(os.path.dirname(manifest), source)
        with open(manifest, "rb") as f:
            folder = tomllib.load(f)["files"]["folder"]
        for spec in specs:
            target = os.path.join(source, folder, *spec["path"].replace("\\", "/").split("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(pkgfile.entry_data(spec))
        return os.path.join(source, os.path.basename(manifest))

    def entries(self, specs, workdir):
        """Entry specs with the runner's own values filled in:
        file = "@probe" is the probe program; size = "beyond-drive" spreads
        a size larger than the whole drive over as many entries as needed."""
        out = []
        for e in specs:
            e = dict(e)
            if e.get("file") == "@probe":
                e["file"] = self.probe
            if e.get("size") == "beyond-drive":
                st = os.statvfs(workdir)
                need = st.f_blocks * st.f_frsize + 1
                n = 0
                while need > 0:
                    part = min(need, 0xFFFFFFFF)
                    out.append(dict(e, path=f"{e['path']}.{n}", size=part))
                    need -= part
                    n += 1
                continue
            out.append(e)
        return out

    # -- one scenario
    def run_scenario(self, name, sc):
        if sc.get("kind") == "fault-sweep":
            return fault_sweep.run_sweep(sys.modules[__name__], self, name, sc)
        if sc.get("kind") == "kill-sweep":
            return kill_sweep.run_sweep(sys.modules[__name__], self, name, sc)
        start = time.monotonic()
        workdir = os.path.join(self.out, "work", name.replace("[", "-").replace("]", ""))
        shutil.rmtree(workdir, ignore_errors=True)
        os.makedirs(workdir)
        display = self.displays.get()
        prefix = os.path.join(workdir, "prefix")
        env = wine_env(prefix, display)
        # Settings of a test build of the stub (its variables reach the
        # installer through the robot that starts it).
        env.update({k: str(v) for k, v in sc.get("environment", {}).items()})
        failures = []
        try:
            subprocess.run(["cp", "-a", self.template, prefix], check=True)
            try:
                os.remove(os.path.join(prefix, "wineserver"))
            except FileNotFoundError:
                pass
            log = os.path.join(workdir, "wine.log")
            with self.print_lock:
                self.active[prefix] = env
            run(["wineserver", "-p"], env, 30, log)
            try:
                self.prepare(sc, prefix, workdir, env, log)
                before = {p: tree_of(win_to_unix(prefix, p))
                          for p in sc.get("after", {}).get("unchanged", [])}
                steps = self.robot_steps(sc)
                with open(os.path.join(prefix, "drive_c", "e2e", "steps.txt"), "w",
                          encoding="ascii", newline="\r\n") as f:
                    f.write("\n".join(steps) + "\n")
                timeout = int(sc.get("timeout", self.args.timeout))
                # measure_peak = true: the installer's peak resident memory.
                exe = sc.get("package", {}).get("path", "C:\\e2e\\installer.exe")
                peak = (peak_memory.PeakWatcher(prefix, exe.split("\\")[-1])
                        if sc.get("measure_peak") else None)
                with peak or contextlib.nullcontext():
                    run(["wine", "C:\\e2e\\robot.exe", "C:\\e2e\\steps.txt",
                         "C:\\e2e\\transcript.txt"], env, timeout, log)
                if peak is not None:
                    with open(os.path.join(workdir, "figures.txt"), "a", encoding="utf-8") as f:
                        f.write(f"installer peak resident (VmHWM): {peak.peak_kib} KiB\n")
                if "resources" in sc.get("after", {}):
                    run(["wine", "C:\\e2e\\resinfo.exe", exe, RESINFO_OUT], env, 60, log)
            finally:
                run(["wineserver", "-k"], env, 30)
                with self.print_lock:
                    self.active.pop(prefix, None)
            shutil.copy(os.path.join(prefix, "drive_c", "e2e", "transcript.txt")
                        if os.path.exists(os.path.join(prefix, "drive_c", "e2e", "transcript.txt"))
                        else os.devnull, os.path.join(workdir, "transcript.txt"))
            failures = self.check(sc, prefix, workdir)
            for p, tree in before.items():
                now = tree_of(win_to_unix(prefix, p))
                if now != tree:
                    changed = sorted(set(now.items()) ^ set(tree.items()))
                    failures.append(f"{p} changed: {[c[0] for c in changed][:8]}")
        except ScenarioError as e:
            failures.append(str(e))
        except Exception as e:  # a broken scenario file or fixture
            failures.append(f"{type(e).__name__}: {e}")
        finally:
            self.displays.put(display)
        for bmp in glob.glob(os.path.join(prefix, "drive_c", "e2e", "*.bmp")):
            png = os.path.join(workdir, os.path.basename(bmp)[:-4] + ".png")
            if shutil.which("convert"):
                subprocess.run(["convert", bmp, png], stderr=subprocess.DEVNULL)
        elapsed = time.monotonic() - start
        if not failures and not self.args.keep:
            shutil.rmtree(prefix, ignore_errors=True)
        return name, failures, elapsed

    def prepare(self, sc, prefix, workdir, env, log):
        version = sc.get("windows", "winxp")
        if version not in WINE_VERSIONS:
            raise ScenarioError(f"unknown Windows version {version}")
        lines = [r"[HKEY_CURRENT_USER\Software\Wine]", f'"Version"="{version}"', ""]
        by_key = {}
        for item in sc.get("registry", []):
            by_key.setdefault(item["key"], []).append(item)
        for key, items in by_key.items():
            lines.append(reg_key(key))
            lines += [reg_value_line(i) for i in items if "name" in i or "value" in i]
            lines.append("")
        reg = os.path.join(workdir, "setup.reg")
        with open(reg, "wb") as f:
            f.write(reg_file(lines))
        run(["wine", "regedit", "/S", reg], env, 60, log)
        for item in sc.get("files", []):
            target = win_to_unix(prefix, item["path"], create_dirs=True)
            if item.get("folder"):
                os.makedirs(target, exist_ok=True)
                continue
            if "symlink" in item:  # a Unix symbolic link, which Wine shows as a link
                os.symlink(win_to_unix(prefix, item["symlink"]), target)
                continue
            with open(target, "wb") as f:
                f.write(self.file_bytes(item, prefix))
        data = self.build_package(sc, workdir)
        exe = sc.get("package", {}).get("path", "C:\\e2e\\installer.exe")
        target = win_to_unix(prefix, exe, create_dirs=True)
        with open(target, "wb") as f:
            f.write(data)
        with open(os.path.join(workdir, "installer.exe"), "wb") as f:
            f.write(data)
        # Read-only files get their attribute from Wine (DOS attributes are
        # kept in an extended attribute); set them through Wine itself.
        for item in sc.get("files", []):
            if item.get("readonly"):
                run(["wine", "cmd", "/c", "attrib", "+r", item["path"]], env, 60, log)

    def robot_steps(self, sc):
        exe = sc.get("package", {}).get("path", "C:\\e2e\\installer.exe")
        steps = [f"caption {hexarg(CAPTION)}", f"timeout {int(sc.get('wait', 20))}"]
        steps += [f"hold {hexarg(p)}" for p in sc.get("hold", [])]
        steps += [f"run {hexarg(p)}" for p in sc.get("run", [])]
        if "command_line" in sc:  # the installer's file, started with exactly this line
            steps.append(f"start {hexarg(exe)} {hexarg(sc['command_line'])}")
        else:
            steps.append(f"start {hexarg(exe)}")
        for st in sc.get("steps", []):
            if st.get("start"):  # the installer again, after the last run ended
                steps += ["exit", f"start {hexarg(exe)}"]
            elif "expect" in st:
                line = ["expect", st["expect"]]
                if "snap" in st:
                    line += ["snap", hexarg(st["snap"])]
                if "browse" in st:
                    line += ["browse", hexarg(st["browse"])]
                if st.get("follow") == "poking":
                    line += ["follow-poking"]
                elif st.get("follow") == "asking":
                    line += ["follow-asking"]
                elif st.get("follow"):
                    line += ["follow"]
                if st.get("poke_main"):
                    line += ["poke-main"]
                if "press" in st:
                    press = st["press"]
                    line += ["press", str(BUTTONS.get(press, press))]
                steps.append(" ".join(line))
            elif st.get("follow"):
                steps.append("follow")
        steps.append("exit")
        after = sc.get("after", {})
        keys = []
        for item in after.get("registry", []) + after.get("registry_absent", []):
            if item["key"] not in keys:
                keys.append(item["key"])
        steps += [f"regdump {hexarg(k)}" for k in keys]
        if "probe" in after:
            if after["probe"].get("runs", 1) == 0:
                steps.append("timeout 4")  # long enough for a start that should not come
            steps.append(f"waitfile {hexarg(PROBE_OUT)}")
        for item in after.get("attributes", []):
            steps.append(f"file {hexarg(item['path'])}")
        return steps

    # -- checks
    def check(self, sc, prefix, workdir):
        fails = []
        want_counts = sc.get("after", {}).get("call_counts", {})
        if want_counts:
            counts = fault_sweep.read_counts(win_to_unix(prefix, fault_sweep.COUNTS)) or {}
            for call, n in want_counts.items():
                if counts.get(call, 0) != n:
                    fails.append(f"{call} called {counts.get(call, 0)} times, expected {n}")
        want_debug = sc.get("after", {}).get("debug_lines", [])
        if want_debug:
            got = debug_lines(os.path.join(workdir, "wine.log"))
            for line in want_debug:
                if line not in got:
                    fails.append(f"debug channel: no line {line!r} (got {got[:6]!r})")
        records = parse_transcript(os.path.join(workdir, "transcript.txt"))
        if not records:
            return ["the robot wrote no transcript"]
        for rec in records:
            if rec["tag"] == "MISMATCH":
                got = rec.get("got")
                fails.append(f"expected a {rec['want']} window, got {got}")
            elif rec["tag"] == "START" and rec.get("acp") != "932":
                fails.append(f"the prefix runs code page {rec.get('acp')}, not 932 "
                             "(the Japanese locale is missing)")
            elif rec["tag"] == "HOLD" and rec.get("ok") != "1":
                fails.append(f"could not hold {text_of(rec['path'])} open")
            elif rec["tag"] == "RUN" and rec.get("ok") != "1":
                fails.append(f"could not run {text_of(rec['path'])}")
            elif rec["tag"] == "ERROR":
                fails.append("robot: " + " ".join(f"{k}={v}" for k, v in rec.items()
                                                 if k != "tag"))
        windows, unexpected = group_windows(records)
        for w in unexpected:
            fails.append(f"unexpected {w.describe()} after the last step")
        wanted = [s for s in sc.get("steps", []) if "expect" in s]
        for i, st in enumerate(wanted):
            if i >= len(windows):
                fails.append(f"step {i + 1} ({st['expect']}): no window")
                break
            fails += [f"step {i + 1} ({st['expect']}): {m}"
                      for m in self.check_window(st, windows[i])]
        exits = [r for r in records if r["tag"] == "EXIT"]
        runs = 1 + sum(1 for st in sc.get("steps", []) if st.get("start"))
        if len(exits) < runs and not fails:
            fails.append(f"{runs} runs, but the end of only {len(exits)} seen")
        if "exit_code" in sc:
            for e in exits:
                if int(e["code"]) != int(sc["exit_code"]):
                    fails.append(f"exit code {e['code']}, expected {sc['exit_code']}")
        fails += self.check_after(sc.get("after", {}), prefix, records)
        figures = [f for w in windows for f in w.figures]
        if figures:
            with open(os.path.join(workdir, "figures.txt"), "a", encoding="utf-8") as f:
                f.write("\n".join(figures) + "\n")
        return fails

    def check_window(self, st, w):
        fails = []
        if "text" in st:
            c = w.ctrl(65535)
            got = c["text"] if c else None
            if got != st["text"]:
                fails.append(f"message text {got!r}, expected {st['text']!r}")
        if "buttons" in st:
            have = sorted(c["id"] for c in w.ctrls if c["class"].lower() == "button"
                          and c["visible"])
            want = sorted(BUTTONS.get(b, b) for b in st["buttons"])
            if have != want:
                fails.append(f"buttons {have}, expected {want}")
        for cid, text in st.get("texts", {}).items():
            c = w.ctrl(int(cid))
            got = c["text"] if c else None
            if got != text:
                fails.append(f"control {cid} text {got!r}, expected {text!r}")
        for cid, want in st.get("enabled", {}).items():
            c = w.ctrl(int(cid))
            if c is None or c["enabled"] != want:
                fails.append(f"control {cid} enabled={c and c['enabled']}, expected {want}")
        if "progress_files" in st:
            seen = []
            for p in w.progress:
                t = text_of(p.get("t%d" % st.get("progress_control", 1012), "-"))
                if not seen or seen[-1] != t:
                    seen.append(t)
            seen = [t for t in seen if t]
            if seen != st["progress_files"]:
                fails.append(f"progress file texts {seen}, expected {st['progress_files']}")
        if "progress_fill" in st:
            # The bar's filled share in thousandths, as the robot saw it between
            # repaints (a repaint that erases shows 0 for a moment, and one
            # caught half-way less than the bar it was drawing: the bar only
            # grows during a run, so a reading below the last state is such a
            # moment).
            fills = [int(p["fill"]) for p in w.progress if int(p.get("fill", "-1")) > 0]
            steps = []
            for f in fills:
                if steps and f < steps[-1] - 15:
                    continue
                if not steps or abs(steps[-1] - f) > 15:
                    steps.append(f)
            want = st["progress_fill"]
            if len(steps) != len(want) or any(abs(a - b) > 15 for a, b in zip(steps, want)):
                fails.append(f"progress bar fill {steps}, expected {want} (thousandths)")
        if "answers_within" in st:
            # Every WM_NULL the robot sent either dialog during the run was
            # answered, each within the limit (milliseconds).
            limit = float(st["answers_within"])
            # An ask that found its window destroyed before it answered (the
            # run ended meanwhile) tells nothing.
            asks = [e for e in w.events if e["tag"] == "ASK"
                    and not (e.get("gone") == "1" and float(e["ms"]) < 0)]
            for who in ("main", "progress"):
                times = sorted(float(e["ms"]) for e in asks if e["who"] == who)
                if len(times) < 3:
                    fails.append(f"{who} dialog asked {len(times)} times during the run "
                                 f"(answers in ms, -1 none: {times}), expected many")
                    continue
                missed = sum(1 for t in times if t < 0)
                worst = max(times)
                median = times[len(times) // 2]
                w.figures.append(f"WM_NULL to the {who} dialog: {len(times)} asks, "
                                 f"median {median:.1f} ms, max {worst:.1f} ms")
                if missed or worst > limit:
                    fails.append(f"{who} dialog: {missed} asks unanswered, slowest answer "
                                 f"{worst:.1f} ms, limit {limit:.0f} ms")
        if "owner_buttons" in st:
            # "disabled": 解凍 and 中止 of the main dialog cannot be pressed at
            # any moment of the run the robot saw.
            flags = {p.get("owner") for p in w.progress}
            want = {"disabled": {"00"}, "enabled": {"11"}}[st["owner_buttons"]]
            if not w.progress or flags != want:
                fails.append(f"main dialog buttons during the run {sorted(flags)} "
                             f"(enabled flags of 解凍, 中止), expected {sorted(want)}")
        fails += check_layout(st.get("layout"), w)
        return fails

    @staticmethod
    def file_bytes(item, prefix):
        """A file's bytes as a scenario gives them: text, hex, a file of the
        scenarios folder, or copy = a file of the prefix before the run."""
        if "copy" in item:
            with open(win_to_unix(prefix, item["copy"]), "rb") as f:
                return f.read()
        if "text" in item or "hex" in item:
            return value_bytes(item)
        return pkgfile.entry_data(item, os.path.join(HERE, "scenarios"))

    def check_after(self, after, prefix, records):
        fails = []
        for item in after.get("files", []):
            target = win_to_unix(prefix, item["path"])
            if not os.path.isfile(target):
                fails.append(f"{item['path']} is missing")
                continue
            with open(target, "rb") as f:
                got = f.read()
            want = self.file_bytes(item, prefix)
            if got != want:
                at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b),
                          min(len(got), len(want)))
                lo = max(0, at - 20)
                fails.append(f"{item['path']}: {len(got)} bytes, expected {len(want)}; from "
                             f"byte {at}: {got[lo:at + 40]!r}, expected {want[lo:at + 40]!r}")
        if after.get("waits_accepted"):
            # The fault-test build's tally (SFX_OLD_WAIT_MASKS): every wait
            # the run made had a mask the reported version knows.
            try:
                with open(win_to_unix(prefix, "C:\\e2e\\counts.txt"), encoding="ascii") as f:
                    tally = dict(line.split() for line in f.read().splitlines() if line.strip())
                waits, refused = int(tally.get("waits", 0)), int(tally.get("refused", -1))
                if waits == 0 or refused != 0:
                    fails.append(f"waits: {waits} made, {refused} refused (expected some, none)")
            except (OSError, ValueError) as e:
                fails.append(f"no wait tally from the fault-test build: {e}")
        for p in after.get("absent", []):
            if os.path.lexists(win_to_unix(prefix, p)):
                fails.append(f"{p} exists, expected absent")
        regs = {}
        cur = None
        for rec in records:
            if rec["tag"] == "REGKEY":
                cur = text_of(rec["key"]).casefold()
                regs[cur] = {} if rec["present"] == "1" else None
            elif rec["tag"] == "REGVALUE" and cur is not None and regs.get(cur) is not None:
                regs[cur][text_of(rec["name"]).casefold()] = (int(rec["type"]),
                                                             unhex(rec["data"]))
        for item in after.get("registry", []):
            key = regs.get(item["key"].casefold())
            got = None if key is None else key.get(item.get("name", "").casefold())
            if got is None:
                fails.append(f"registry {item['key']} value {item.get('name', '')!r} missing")
                continue
            if "value" in item or "hex" in item or "text" in item:
                want = value_bytes(item)
                data = got[1]
                if got[0] in (1, 2) and data.endswith(b"\0"):
                    data = data[:-1]
                if data != want:
                    fails.append(f"registry {item['key']} {item.get('name', '')!r} = "
                                 f"{data!r}, expected {want!r}")
        for item in after.get("registry_absent", []):
            key = regs.get(item["key"].casefold())
            if "name" not in item:
                if key is not None:
                    fails.append(f"registry key {item['key']} exists, expected absent")
            elif key is not None and item["name"].casefold() in key:
                fails.append(f"registry {item['key']} value {item['name']!r} exists")
        if "probe" in after:
            fails += check_probe(after["probe"], win_to_unix(prefix, PROBE_OUT))
        if "resources" in after:
            fails += check_resources(after["resources"], win_to_unix(prefix, RESINFO_OUT))
        attrs = {text_of(r["path"]).casefold(): r for r in records if r["tag"] == "FILE"}
        for item in after.get("attributes", []):
            rec = attrs.get(item["path"].casefold())
            if rec is None or rec["present"] != "1":
                fails.append(f"{item['path']}: no attributes (absent)")
                continue
            ro = bool(int(rec["attrs"]) & 1)
            if "readonly" in item and ro != item["readonly"]:
                fails.append(f"{item['path']}: read-only {ro}, expected {item['readonly']}")
        return fails


def expand(name, path):
    """A scenario file gives one scenario, or one per value of its matrix:
        matrix = { key = "windows", values = ["win95", "win98"] }
    (a dotted key such as "package.damage" reaches into a table), or one per
    [[cases]] table, merged into the rest of the file. A case's
    outcome = "NAME" takes what the file's [outcomes.NAME] table holds (the
    steps and the checks after, say), so that cases that end alike say so
    once."""
    sc = load_scenario(path)
    cases = sc.pop("cases", None)
    outcomes = sc.pop("outcomes", {})
    if cases:  # [[cases]] name = "...", then what this case changes
        out = []
        for c in cases:
            own = {k: v for k, v in c.items() if k not in ("name", "outcome")}
            if "outcome" in c:
                if c["outcome"] not in outcomes:
                    raise ValueError(f"{path}: case {c['name']}: no [outcomes.{c['outcome']}]")
                own = merge(outcomes[c["outcome"]], own)
            out.append((f"{name}[{c['name']}]", merge(sc, own)))
        return out
    m = sc.pop("matrix", None)
    if not m:
        return [(name, sc)]
    out = []
    for value in m["values"]:
        copy = copy_deep(sc)
        *parents, last = m["key"].split(".")
        t = copy
        for k in parents:
            t = t.setdefault(k, {})
        t[last] = value
        out.append((f"{name}[{value}]", copy))
    return out


def load_scenario(path):
    """A scenario file; include = "fixtures/x.toml" starts from that file's
    content (tables merged, lists joined, the including file's values win)."""
    with open(path, "rb") as f:
        sc = tomllib.load(f)
    inc = sc.pop("include", None)
    if inc is None:
        return sc
    return merge(load_scenario(os.path.join(os.path.dirname(path), inc)), sc)


def debug_lines(log):
    """The installer's lines on the debug channel (OutputDebugStringA) as
    Wine's debugstr channel writes them into the log, unescaped, without
    their line ends."""
    out = []
    try:
        with open(log, "rb") as f:
            text = f.read().decode("latin-1")
    except FileNotFoundError:
        return out
    for line in text.splitlines():
        if ":debugstr:" not in line or '"' not in line:
            continue
        quoted = line[line.index('"') + 1:line.rindex('"')]
        raw = quoted.encode("latin-1").decode("unicode_escape").encode("latin-1")
        out.append(raw.decode("cp932", errors="replace").rstrip("\r\n"))
    return out


def merge(base, own):
    out = copy_deep(base)
    for k, v in own.items():
        if isinstance(v, dict) and isinstance(out.get(k), dict):
            out[k] = merge(out[k], v)
        elif isinstance(v, list) and isinstance(out.get(k), list):
            out[k] = out[k] + copy_deep(v)
        else:
            out[k] = copy_deep(v)
    return out


def copy_deep(x):
    if isinstance(x, dict):
        return {k: copy_deep(v) for k, v in x.items()}
    if isinstance(x, list):
        return [copy_deep(v) for v in x]
    return x


def check_probe(want, path):
    """The probe's record: started once, with this command line, in one of
    these current folders (Windows may drop the trailing backslash)."""
    if not os.path.exists(path):
        return [] if want.get("runs", 1) == 0 else ["the probe program was not started"]
    with open(path, "rb") as f:
        lines = [l.split() for l in f.read().decode("ascii").splitlines() if l]
    if len(lines) != want.get("runs", 1):
        return [f"the probe was started {len(lines)} times, expected {want.get('runs', 1)}"]
    fails = []
    for words in lines:
        rec = dict(w.partition("=")[::2] for w in words[1:])
        cmdline, cwd = text_of(rec["cmdline"]), text_of(rec["cwd"])
        if "cmdline" in want and cmdline != want["cmdline"]:
            fails.append(f"probe command line {cmdline!r}, expected {want['cmdline']!r}")
        if "cwd" in want and cwd.casefold() not in [c.casefold() for c in want["cwd"]]:
            fails.append(f"probe current folder {cwd!r}, expected one of {want['cwd']}")
    return fails


def check_resources(want, path):
    """The installer's resources as the shell reads them (resinfo.exe):
    version = "A.B.C.D" (both fixed versions), strings = { Key = "text" }
    (the texts VerQueryValueA gives, code page 932; a key given as "" must
    be absent), icon = [[size, bits], ...] (group 128, every image found,
    the 32 and 16 icons made by the system), manifest = "file" (byte for
    byte, relative to the scenarios folder, and taken by the system's own
    manifest parser)."""
    if not os.path.exists(path):
        return ["resinfo wrote nothing"]
    records = parse_transcript(path)
    fails = [f"resinfo: {r}" for r in records if r["tag"] == "ERROR"]
    fixed = next((r for r in records if r["tag"] == "FIXED"), None)
    if "version" in want:
        got = fixed and (fixed["file"], fixed["product"])
        if got != (want["version"], want["version"]):
            fails.append(f"fixed versions {got}, expected {want['version']} twice")
    tr = next((r for r in records if r["tag"] == "TRANSLATION"), None)
    if not tr or (tr["language"], tr["codepage"]) != ("0411", "1200"):
        fails.append(f"translation {tr}, expected Japanese (0411) and code page 1200")
    strings = {r["name"]: text_of(r["text"]) for r in records if r["tag"] == "STRING"}
    for key, text in want.get("strings", {}).items():
        got = strings.get(key)
        if (got or "") != text:
            fails.append(f"version string {key} = {got!r}, expected {text!r}")
    if "icon" in want:
        entries = [(int(r["width"]), int(r["bits"])) for r in records if r["tag"] == "ENTRY"]
        if entries != [tuple(e) for e in want["icon"]]:
            fails.append(f"icon group 128 holds {entries}, expected {want['icon']}")
        fails += [f"icon image {r['id']} missing or of another size"
                  for r in records if r["tag"] == "ENTRY" and r["found"] != "1"]
        made = {r["size"]: r["made"] for r in records if r["tag"] == "ICON"}
        if made != {"32": "1", "16": "1"}:
            fails.append(f"the system made the icons {made}, expected 32 and 16")
    if "manifest" in want:
        with open(os.path.join(HERE, "scenarios", want["manifest"]), "rb") as f:
            expected = f.read()
        got = next((unhex(r["text"]) for r in records if r["tag"] == "MANIFEST"), None)
        if got != expected:
            fails.append("the manifest resource differs from " + want["manifest"])
        actctx = next((r for r in records if r["tag"] == "ACTCTX"), None)
        if actctx and actctx["made"] != "1":
            fails.append(f"the system's manifest parser refuses the manifest ({actctx})")
    return fails


def tree_of(root):
    """Every file and folder below root with its bytes (folders: None)."""
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for d in dirnames:
            p = os.path.join(dirpath, d)
            # A link stays the same link (os.walk does not follow it).
            tree[os.path.relpath(p, root) + "/"] = (
                os.readlink(p).encode() if os.path.islink(p) else None)
        for n in filenames:
            p = os.path.join(dirpath, n)
            if os.path.islink(p):
                tree[os.path.relpath(p, root)] = b"link to " + os.readlink(p).encode()
                continue
            with open(p, "rb") as f:
                tree[os.path.relpath(p, root)] = f.read()
    return tree


def check_layout(spec, w):
    """Control rectangles in dialog units. The pixel size of a dialog unit
    depends on the font Wine finds, so the units are measured from a
    reference control (or the client area, "client") whose size in dialog
    units is known:
        layout = { unit_from = [ID, width_du, height_du], client = [w, h],
                   rects = { "ID" = [x, y, w, h], ... }, tolerance = 1.0 }
    A rect matches when each figure is within the tolerance (dialog units);
    a small reference measures the unit less exactly, hence the option."""
    if not spec:
        return []
    fails = []
    tol = float(spec.get("tolerance", 1.0))
    ref_id, ref_w, ref_h = spec["unit_from"]
    if ref_id == "client":
        l, t, r, b = w.client
    else:
        ref = w.ctrl(ref_id)
        if ref is None:
            return [f"layout reference control {ref_id} is missing"]
        l, t, r, b = ref["rect"]
    ux, uy = (r - l) / ref_w, (b - t) / ref_h
    if "client" in spec:
        l, t, r, b = w.client
        got = ((r - l) / ux, (b - t) / uy)
        if any(abs(g - e) > tol for g, e in zip(got, spec["client"])):
            fails.append(f"client area {tuple(round(g, 1) for g in got)} du, "
                         f"expected {tuple(spec['client'])}")
    for cid, (x, y, cw, ch) in spec.get("rects", {}).items():
        c = w.ctrl(int(cid))
        if c is None:
            fails.append(f"control {cid} is missing")
            continue
        l, t, r, b = c["rect"]
        got = (l / ux, t / uy, (r - l) / ux, (b - t) / uy)
        if any(abs(g - e) > tol for g, e in zip(got, (x, y, cw, ch))):
            fails.append(f"control {cid} at {tuple(round(g, 1) for g in got)} du, "
                         f"expected {(x, y, cw, ch)}")
    return fails


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("filters", nargs="*", help="run only scenarios whose name holds one")
    ap.add_argument("-j", "--jobs", type=int, default=max(1, min(8, (os.cpu_count() or 2) // 2)))
    ap.add_argument("--timeout", type=int, default=120, help="per scenario, seconds")
    ap.add_argument("--keep", action="store_true", help="keep every prefix")
    ap.add_argument("--require", action="store_true",
                    help="fail, not skip, without Wine or Xvfb (always so when CI is set)")
    ap.add_argument("--windows-build", default=os.path.join(REPO, "build", "windows"))
    ap.add_argument("--out", default=os.path.join(REPO, "build", "e2e"),
                    help="where the template and the scenarios' prefixes go")
    ap.add_argument("--robot")
    ap.add_argument("--probe")
    ap.add_argument("--stub")
    ap.add_argument("--sfxpack")
    ap.add_argument("--sweep-all", action="store_true",
                    help="fault sweeps fail every point, not their sample")
    ap.add_argument("--sweep-form", choices=("once", "always"), default="once",
                    help="fault sweeps fail each point's call once (the default) or "
                         "from then on")
    args = ap.parse_args()

    ci = os.environ.get("CI", "").lower() in ("1", "true", "yes") or args.require
    missing = [t for t in ("wine", "wineserver", "wineboot", "Xvfb") if not shutil.which(t)]
    runner = Runner(args)
    for f in (runner.robot, runner.stub):
        if not os.path.exists(f):
            missing.append(f)
    if missing:
        print(f"e2e: missing {', '.join(missing)}")
        if ci:
            print("e2e: 0 passed, 1 failed (the end-to-end tests are required here)")
            return 1
        print("e2e: skipped")
        return 0

    scen_dir = os.path.join(HERE, "scenarios")
    names = []
    unreadable = 0
    for n in sorted(os.listdir(scen_dir)):
        if n.endswith(".toml"):
            try:
                names += expand(n[:-5], os.path.join(scen_dir, n))
            except (tomllib.TOMLDecodeError, OSError, KeyError) as e:
                print(f"FAIL {n[:-5]}: the scenario cannot be read: {e}")
                unreadable += 1
    if args.filters:
        names = [(n, sc) for n, sc in names if any(f in n for f in args.filters)]
    # A fault sweep runs several prefixes side by side: it may use every worker.
    sweeps = any(sc.get("kind") in ("fault-sweep", "kill-sweep") for _, sc in names)
    jobs = max(1, min(args.jobs, args.jobs if sweeps else (len(names) or 1)))
    suite_start = time.monotonic()
    pool = None
    skipped = 0
    try:
        runner.start_displays(jobs)
        took = runner.make_template()
        print(f"e2e: template prefix made in {took:.1f} s", flush=True)
        passed, failed = 0, unreadable
        # A scenario may need more free disk than the test machine has
        # (Wine reports the host's real free space); such a case cannot
        # show what it is about there, and is reported as skipped.
        free = shutil.disk_usage(runner.out).free
        runnable = []
        for n, sc in names:
            need = int(sc.get("needs_free_disk", 0))
            if need > free:
                skipped += 1
                print(f"skip {n}: needs {need / 1e9:.1f} GB free disk, "
                      f"{free / 1e9:.1f} GB free here", flush=True)
            else:
                runnable.append((n, sc))
        pool = concurrent.futures.ThreadPoolExecutor(jobs)
        futures = [pool.submit(runner.run_scenario, n, sc) for n, sc in runnable]
        for fut in concurrent.futures.as_completed(futures):
            name, fails, elapsed = fut.result()
            if fails:
                failed += 1
                print(f"FAIL {name} ({elapsed:.1f} s)", flush=True)
                for m in fails:
                    print(f"     {m}", flush=True)
                work = name.replace("[", "-").replace("]", "")
                print(f"     see {os.path.relpath(runner.out, REPO)}/work/{work}/",
                      flush=True)
            else:
                passed += 1
                print(f"ok   {name} ({elapsed:.1f} s)", flush=True)
            work = name.replace("[", "-").replace("]", "")
            figures = os.path.join(runner.out, "work", work, "figures.txt")
            if os.path.exists(figures):
                with open(figures, encoding="utf-8") as f:
                    for line in f.read().splitlines():
                        print(f"     {line}", flush=True)
    except ScenarioError as e:
        print(f"e2e: {e}")
        print("e2e: 0 passed, 1 failed")
        return 1
    except KeyboardInterrupt:
        print("e2e: interrupted")
        return 130
    finally:
        signal.signal(signal.SIGINT, signal.SIG_IGN)  # clean up in peace
        if pool is not None:
            pool.shutdown(wait=False, cancel_futures=True)
        runner.stop_wineservers()
        runner.stop_displays()
    tail = f", {skipped} skipped" if skipped else ""
    print(f"e2e: {passed} passed, {failed} failed{tail}")
    print(f"e2e: {time.monotonic() - suite_start:.0f} s, {jobs} workers")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

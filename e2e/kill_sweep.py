"""The kill sweep on the real installer: a scenario of kind "kill-sweep".

The shipped stub, built into the scenario's installer, runs under Wine and
is ended with SIGKILL (no clean-up of any kind: the process stops dead) at
chosen points of a run, then started again with the reinstall question
answered No. The sweep

1. runs the install once to the end: it must install exactly (the
   scenario's [after] checks); what the watched folders and registry keys
   hold before and after it are "as before" and "installed", and its length
   (from the installer's start to its end) spreads the timed points;
2. for every point, in a prefix of its own restored in between (as the
   fault sweep's): starts the installer, kills it at the point, notes what
   the kill left (set-aside copies, the journal, a partial file), starts it
   again answering No, and compares the watched state with "as before" and
   "installed". Anything else, or a start that hangs, fails the point.

The points: `timed` moments spread evenly over the run's length (the pauses
between entries, the large entry's write), the moments the run's journal
first holds its k-th record of a kind (it is written before the step it
covers: each set-aside S, each new folder D, the marker M, the log L, the
commit C), and moments the large entry's file has reached a share of its
size.

Scenario keys:

    kind = "kill-sweep"
    [sweep]
    watch = ['C:\\Host']   # the host folder (the journal lies there)
    workers = 4            # prefixes run side by side (at most -j)
    timed = 16             # timed points
    files = 8              # the new files' records (the last one starts
                           # the last entry; the points at the run's end
                           # count from it)
    big = 'C:\\Host\\Data\\Big.bin'   # the large entry, and its size
    big_size = 67108864
    power_cut = true       # also the power cut at every point, per model
                           # (e2e/power_cut.py): the host folder a logging
                           # pass-through file system during the killed run

The table of kill phases against outcomes goes to sweep.txt in the
scenario's work folder and the runner's output.
"""

import os
import shutil
import signal
import struct
import subprocess
import threading
import time
import zlib

import fault_sweep
import power_cut

e2e = None  # the runner's module (e2e/run.py), given to run_sweep

JOURNAL_NAME = "~SFXJRNL.TMP"
UNDONE = "前回中断されたインストールを元に戻しました。"
COMPLETED = "前回中断されたインストールを完了しました。"
# Journal records by kind, for the points and the phases.
EVENTS = [("B", 1), ("S", 1), ("D", 1), ("S", 2), ("D", 2), ("D", 3), ("S", 3), ("S", 4),
          ("F", 4), ("F", 6), ("M", 1), ("L", 1), ("L", 2), ("C", 1)]
# The end of the run (the marker, the log, the commit, the copies' discard)
# takes milliseconds after the last entry's pause: points at these offsets
# (ms) from the end of that pause, counted from the last file's record.
TAIL = [0, 16, 20, 24, 28, 32, 36, 40]


def journal_kinds(path):
    """The kinds of the journal's whole records, in order ("" without one)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    kinds, at = [], 0
    while len(data) - at >= 10:
        n = struct.unpack_from("<I", data, at)[0]
        if n < 2 or n > len(data) - at - 8:
            break
        if zlib.crc32(data[at:at + 4 + n]) != struct.unpack_from("<I", data, at + 4 + n)[0]:
            break
        kinds.append(chr(data[at + 4]))
        at += n + 8
    return "".join(kinds)


def installer_pid(prefix, exe_name):
    """The Unix process of the installer running in `prefix`, or None."""
    want = ("WINEPREFIX=" + prefix).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmd = f.read()
            if exe_name.encode() not in cmd or b"robot" in cmd:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if want not in f.read().split(b"\0"):
                    continue
        except OSError:
            continue
        return int(entry)
    return None


def phase_of(kinds, seen):
    """Where in the run the journal says the kill came (`seen`: whether the
    journal had been there before)."""
    if kinds is None:
        return "run ended, closing message" if seen else "before the journal"
    if kinds == "":
        return "journal created, empty"
    if "C" in kinds:
        return "committed, copies being discarded"
    if "L" in kinds:
        return "log being updated"
    if "M" in kinds:
        return "marker being written"
    if kinds == "B":
        return "journal begun, no step yet"
    return "entries being written"


class KillWorker(fault_sweep.Worker):
    def steps(self, killed_run):
        sc = self.sc
        exe = sc.get("package", {}).get("path", "C:\\e2e\\installer.exe")
        head = [f"caption {e2e.hexarg(e2e.CAPTION)}", f"timeout {int(sc.get('wait', 15))}"]
        state = [f"tree {e2e.hexarg(p)}" for p in fault_sweep.watched_folders(sc)]
        state += [f"regdump {e2e.hexarg(k)}" for k in fault_sweep.watched_keys(sc)]
        if killed_run:
            return head + state + [f"start {e2e.hexarg(exe)}", "drive", "exit"]
        return head + [f"start {e2e.hexarg(exe)}", "answer-no", "drive", "exit"] + state

    def robot(self, steps):
        path = os.path.join(self.prefix, "drive_c", "e2e", "steps.txt")
        with open(path, "w", encoding="ascii", newline="\r\n") as f:
            f.write("\n".join(steps) + "\n")
        transcript = os.path.join(self.prefix, "drive_c", "e2e", "transcript.txt")
        try:
            os.remove(transcript)
        except FileNotFoundError:
            pass
        return subprocess.Popen(["wine", "C:\\e2e\\robot.exe", "C:\\e2e\\steps.txt",
                                 "C:\\e2e\\transcript.txt"], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), transcript

    def host(self, path):
        return e2e.win_to_unix(self.prefix, path)

    def clean_run(self):
        """The run to the end: (records, seconds from the installer's start to its end)."""
        self.restore()
        proc, transcript = self.robot(fault_sweep.robot_steps(self.sc))
        exe = os.path.basename(self.sc.get("package", {}).get("path", "installer.exe"))
        started = ended = None
        deadline = time.monotonic() + int(self.sc.get("timeout", 180))
        while proc.poll() is None and time.monotonic() < deadline:
            pid = installer_pid(self.prefix, exe)
            if pid and started is None:
                started = time.monotonic()
            if started is not None and not pid and ended is None:
                ended = time.monotonic()
            time.sleep(0.01)
        if proc.poll() is None:
            proc.kill()
        return e2e.parse_transcript(transcript), (ended or time.monotonic()) - (started or 0)

    def killed_run(self, point):
        """Runs to `point` and kills the installer there; what the kill left."""
        self.restore()
        mount = None
        if self.sc.get("sweep", {}).get("power_cut"):
            folder = self.host(fault_sweep.watched_folders(self.sc)[0])
            self.pristine_host = os.path.join(self.workdir, "host-before")
            shutil.rmtree(self.pristine_host, ignore_errors=True)
            shutil.copytree(folder, self.pristine_host, symlinks=True)
            mount = power_cut.Mount(folder, os.path.join(self.workdir, "changes.log"))
        try:
            return self._killed_run(point)
        finally:
            if mount is not None:
                mount.close()
                self.killed_registry()

    def killed_registry(self):
        """The watched keys as the kill left them, for each model's start."""
        self.killed_regs = []
        for i, key in enumerate(fault_sweep.watched_keys(self.sc)):
            out = os.path.join(self.workdir, f"killed{i}.reg")
            unix = os.path.join(self.prefix, "drive_c", "e2e", f"killed{i}.reg")
            e2e.run(["wine", "reg", "export", key, f"C:\\e2e\\killed{i}.reg", "/y"], self.env,
                    60, self.log)
            if os.path.exists(unix):
                shutil.move(unix, out)
                self.killed_regs.append(out)

    def power_cut_start(self, model, left):
        """The disk and the registry as a power cut at the kill leaves them
        under `model`, then the next start."""
        folder = self.host(fault_sweep.watched_folders(self.sc)[0])
        ops = power_cut.read_log(os.path.join(self.workdir, "changes.log"))
        power_cut.write(power_cut.rebuild(self.pristine_host, ops, model), folder)
        e2e.run(["wine", "regedit", "/S", os.path.join(self.workdir, "restore.reg")], self.env,
                60, self.log)
        if not power_cut.registry_lost(model, left):
            for reg in self.killed_regs:
                e2e.run(["wine", "regedit", "/S", reg], self.env, 60, self.log)
        return self.next_start()

    def _killed_run(self, point):
        proc, transcript = self.robot(self.steps(True))
        exe = os.path.basename(self.sc.get("package", {}).get("path", "installer.exe"))
        cfg = self.sc.get("sweep", {})
        folder = fault_sweep.watched_folders(self.sc)[0]
        journal = self.host(folder.rstrip("\\") + "\\" + JOURNAL_NAME)
        big = self.host(cfg.get("big", "C:\\Host\\Data\\Big.bin"))
        deadline = time.monotonic() + int(self.sc.get("timeout", 180))
        pid = None
        while pid is None and time.monotonic() < deadline and proc.poll() is None:
            pid = installer_pid(self.prefix, exe)
            time.sleep(0.005)
        if pid is None:
            proc.kill()
            return {"error": "the installer did not start"}
        t0 = time.monotonic()
        kind, arg = point
        seen = False
        while time.monotonic() < deadline:
            seen = seen or os.path.exists(journal)
            if kind == "time" and time.monotonic() - t0 >= arg:
                break
            if kind == "record":
                kinds = journal_kinds(journal) or ""
                if kinds.count(arg[0]) >= arg[1]:
                    break
            if kind == "tail":
                kinds = journal_kinds(journal) or ""
                if kinds.count("F") >= int(cfg.get("files", 8)):
                    # The last entry is written, then its pause.
                    time.sleep(max(0.0, (1000 + arg) / 1000.0))
                    break
            if kind == "big":
                try:
                    if os.path.getsize(big) >= arg:
                        break
                except OSError:
                    pass
            if not os.path.exists(f"/proc/{pid}"):
                break
            time.sleep(0.002)
        alive = os.path.exists(f"/proc/{pid}")
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            alive = False
        at = time.monotonic() - t0
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
        before_state = fault_sweep.states(e2e.parse_transcript(transcript))[0]
        if self.sc.get("sweep", {}).get("power_cut"):
            # Wine reports the mount of the pass-through file system as a
            # reparse point (0x400) on the watched folder itself: test
            # machinery, not the folder's own state.
            files = before_state[0]
            key = folder.rstrip("\\").casefold()
            if files.get(key):
                files[key] = (files[key][0] & ~0x400,) + tuple(files[key][1:])
        left = {"at": at, "alive": alive, "kinds": journal_kinds(journal),
                "restored": before_state, "seen": seen}
        root = self.host(folder)
        copies = 0
        for dirpath, _, names in os.walk(root):
            copies += sum(1 for n in names if n.upper().startswith("~SFX") and
                          n.upper() != JOURNAL_NAME)
        left["copies"] = copies
        try:
            left["big"] = os.path.getsize(big)
        except OSError:
            left["big"] = None
        left["partial"] = left["big"] is not None and left["big"] < int(
            cfg.get("big_size", 67108864))
        return left

    def next_start(self):
        proc, transcript = self.robot(self.steps(False))
        try:
            proc.wait(timeout=int(self.sc.get("timeout", 180)))
        except subprocess.TimeoutExpired:
            proc.kill()
        return e2e.parse_transcript(transcript)


def points_of(cfg, length):
    timed = int(cfg.get("timed", 16))
    out = [("time", round(length * (i + 0.5) / timed, 2)) for i in range(timed)]
    out += [("record", e) for e in EVENTS]
    out += [("tail", ms) for ms in TAIL]
    size = int(cfg.get("big_size", 67108864))
    out += [("big", size // 4), ("big", size * 3 // 4)]
    return out


def describe(point):
    kind, arg = point
    if kind == "time":
        return f"at {arg:.2f} s"
    if kind == "record":
        return f"journal record {arg[0]} #{arg[1]}"
    if kind == "tail":
        return f"{arg:+d} ms after the last pause"
    return f"large entry at {arg >> 20} MiB"


def run_sweep(runner_module, runner, name, sc):
    global e2e
    e2e = runner_module
    fault_sweep.e2e = runner_module
    start = time.monotonic()
    workdir = os.path.join(runner.out, "work", name.replace("[", "-").replace("]", ""))
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    cfg = sc.get("sweep", {})
    failures, workers, lines = [], [], []
    try:
        count = max(1, min(int(cfg.get("workers", 4)), runner.args.jobs))
        with fault_sweep.DISPLAYS_TAKEN:
            displays = [runner.displays.get() for _ in range(count)]
        workers = [KillWorker(runner, sc, os.path.join(workdir, f"w{i}"), d)
                   for i, d in enumerate(displays)]
        fault_sweep.start_workers(workers)

        records, length = workers[0].clean_run()
        before, installed = fault_sweep.states(records)
        clean = fault_sweep.problems(records)
        clean += runner.check_after(sc.get("after", {}), workers[0].prefix, records)
        if clean:
            raise e2e.ScenarioError("the run to the end: " + "; ".join(clean))
        points = points_of(cfg, length)
        results = {}
        cuts = {}
        todo = list(enumerate(points))
        lock = threading.Lock()

        def work(w):
            while True:
                with lock:
                    if not todo:
                        return
                    i, point = todo.pop(0)
                left = w.killed_run(point)
                recs = w.next_start() if "error" not in left else []
                results[i] = (point, left, judge(recs, left, before, installed))
                if cfg.get("power_cut") and "error" not in left:
                    cuts[i] = {m: judge(w.power_cut_start(m, left), left, before, installed)
                               for m in power_cut.MODELS}

        threads = [threading.Thread(target=work, args=(w,)) for w in workers]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

        # Per phase: the points, what the kill left (copies, journals, a
        # partial large file), and the outcomes after the next start.
        table = {}
        for i in sorted(results):
            point, left, (verdict, shown) = results[i]
            phase = (phase_of(left.get("kinds"), left.get("seen")) if left.get("alive")
                     else "after the installer ended")
            row = table.setdefault(phase, {"points": 0, "copies": 0, "journals": 0,
                                           "partial": 0, "outcomes": {}})
            row["points"] += 1
            row["copies"] += left.get("copies", 0)
            row["journals"] += left.get("kinds") is not None
            row["partial"] += bool(left.get("partial"))
            outcome = f"{verdict} ({shown})"
            row["outcomes"][outcome] = row["outcomes"].get(outcome, 0) + 1
            if verdict not in ("as before", "installed"):
                failures.append(f"{describe(point)}: {verdict}")
        exact = sum(1 for _, _, (v, _) in results.values() if v in ("as before", "installed"))
        lines.append(f"{name}: run of {length:.1f} s, {len(points)} kill points, {exact} exact "
                     f"(as before or installed, nothing left over)")
        lines.append("kill phase | points | left by the kill: copies, journals, partial "
                     "large file | after the next start (recovery message)")
        for phase, row in table.items():
            outcomes = ", ".join(f"{n} {o}" for o, n in sorted(row["outcomes"].items()))
            lines.append(f"  {phase} | {row['points']} | {row['copies']}, {row['journals']}, "
                         f"{row['partial']} | {outcomes}")
        if cfg.get("power_cut"):
            lines.append("power cut at the same points | held (as before or installed, nothing "
                         "left over, the marker right)")
            lines.append(f"  kill (nothing lost) | {exact}/{len(points)}")
            for m in power_cut.MODELS:
                ok = sum(1 for c in cuts.values() if c[m][0] in ("as before", "installed"))
                lines.append(f"  {m} | {ok}/{len(points)}")
                if m == "registry lost":
                    rewritten = sum(1 for i, c in cuts.items()
                                    if "C" in (results[i][1].get("kinds") or "") and
                                    c[m] == ("installed", "completed"))
                    lines.append(f"    of them cut after the commit record, the marker lost and "
                                 f"written again from it: {rewritten}")
                for i in sorted(cuts):
                    verdict = cuts[i][m][0]
                    if verdict not in ("as before", "installed"):
                        failures.append(f"{describe(results[i][0])}, power cut ({m}): {verdict}")
        detail = []
        for i in sorted(results):
            point, left, (verdict, shown) = results[i]
            if i in cuts:
                verdict = verdict + "; power cut: " + ", ".join(
                    f"{m} {cuts[i][m][0]} ({cuts[i][m][1]})" for m in power_cut.MODELS)
            detail.append(f"  {describe(point)}: killed at {left.get('at', 0):.2f} s "
                          f"(journal {left.get('kinds')!r}, {left.get('copies')} copies, "
                          f"large file {left.get('big')}) -> {verdict}, {shown}")
        with open(os.path.join(workdir, "sweep.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines + ["every point:"] + detail) + "\n")
    except e2e.ScenarioError as e:
        failures.append(str(e))
    except Exception as e:  # noqa: BLE001 - a broken scenario file or fixture
        failures.append(f"{type(e).__name__}: {e}")
    finally:
        fault_sweep.finish_workers(runner, workers, lines, failures)
    return name, failures, time.monotonic() - start


def judge(records, left, before, installed):
    """(outcome, the recovery message shown)."""
    if "error" in left:
        return left["error"], "-"
    if left["restored"] != before:
        return "restore failed: " + "; ".join(fault_sweep.diff(before, left["restored"])[:3]), "-"
    trouble = fault_sweep.problems(records)
    shown = fault_sweep.messages(records)
    message = ("undone" if UNDONE in shown else "completed" if COMPLETED in shown
               else "no recovery message")
    if trouble:
        return "hung or broke: " + "; ".join(trouble[:2]), message
    end = fault_sweep.states(records)[1]
    if end == installed:
        return "installed", message
    if end == before:
        return "as before", message
    return "left over: " + "; ".join(fault_sweep.diff(installed, end)[:4]), message

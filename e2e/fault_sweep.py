"""The fault sweep on the real installer: a scenario of kind "fault-sweep".

The fault-test build of the stub (installer-stub-faults.exe) runs over the
real Windows behind fault injection, armed from its environment:
SFX_FAULT_PLAN="CreateFile:3:once" fails that call, SFX_FAULT_COUNTS names
a file that receives the call counts. The sweep

1. runs the install once without a fault, counting its calls: it must
   install exactly (the scenario's [after] checks) and show only the
   closing message; what the watched folders and registry keys hold then is
   "installed", what they held before is "as before";
2. checks that a plan the installer cannot read ends it at once (exit
   code 3, no window, nothing changed);
3. fails every counted call once, in a run of its own on the same prefix,
   restored in between (the watched folders copied back, the watched keys
   deleted and written again): afterwards the watched folders (every file's
   bytes and attributes, every folder) and keys are either exactly as before,
   with a message shown, or exactly installed. Anything else is a leftover;
   a run that hangs, or whose fault did not fire, fails the point too.

Scenario keys:

    kind = "fault-sweep"
    [sweep]
    watch = ['C:\\Host']   # folders compared (the registry keys compared are
                          # the scenario's [[registry]] keys)
    sample = 40           # points run without --sweep-all (evenly spread, so
                          # the same ones each time); 0: all
    workers = 3           # prefixes run side by side (at most -j)
    clean_messages = [...] # the messages of the run without a fault, in
                          # order (default: only "解凍を終了しました。")

With --sweep-form always each point's call and every later call of the same
service fail instead (a service that breaks and stays broken), which cannot
always be undone: such a run shows the leftovers, it is not part of CI.

The figures (points, as before, installed, leftovers with the
call and what was left) go to sweep.txt in the scenario's work folder and
the runner's output.
"""

import os
import shutil
import subprocess
import threading
import time

e2e = None  # the runner's module (e2e/run.py), given to run_sweep

COUNTS = "C:\\e2e\\counts.txt"
# Sweeps take their displays one whole set at a time: two sweeps that each
# held part of the displays would wait for each other forever.
DISPLAYS_TAKEN = threading.Lock()
CLOSING_OK = "解凍を終了しました。"


class Worker:
    """One prefix with the scenario prepared in it, and its display."""

    def __init__(self, runner, sc, workdir, display):
        self.runner = runner
        self.sc = sc
        self.workdir = workdir
        self.display = display
        self.prefix = os.path.join(workdir, "prefix")
        self.env = e2e.wine_env(self.prefix, display)
        self.log = os.path.join(workdir, "wine.log")
        self.pristine = os.path.join(workdir, "pristine")

    def start(self):
        os.makedirs(self.workdir, exist_ok=True)
        subprocess.run(["cp", "-a", self.runner.template, self.prefix], check=True)
        try:
            os.remove(os.path.join(self.prefix, "wineserver"))
        except FileNotFoundError:
            pass
        with self.runner.print_lock:
            self.runner.active[self.prefix] = self.env
        e2e.run(["wineserver", "-p"], self.env, 30, self.log)
        self.runner.prepare(self.sc, self.prefix, self.workdir, self.env, self.log)
        # The watched folders as prepared, kept to be copied back.
        os.makedirs(self.pristine)
        for i, folder in enumerate(watched_folders(self.sc)):
            src = e2e.win_to_unix(self.prefix, folder)
            if os.path.exists(src):
                subprocess.run(["cp", "-a", src, os.path.join(self.pristine, str(i))], check=True)
        with open(os.path.join(self.workdir, "restore.reg"), "wb") as f:
            f.write(restore_reg(self.sc))

    def restore(self):
        for i, folder in enumerate(watched_folders(self.sc)):
            dst = e2e.win_to_unix(self.prefix, folder)
            shutil.rmtree(dst, ignore_errors=True)
            saved = os.path.join(self.pristine, str(i))
            if os.path.exists(saved):
                subprocess.run(["cp", "-a", saved, dst], check=True)
        e2e.run(["wine", "regedit", "/S", os.path.join(self.workdir, "restore.reg")], self.env,
                60, self.log)
        for p in (COUNTS, e2e.PROBE_OUT):
            try:
                os.remove(e2e.win_to_unix(self.prefix, p))
            except FileNotFoundError:
                pass

    def run_once(self, plan):
        """One run of the installer with this plan (None: counting only);
        gives the transcript's records and the counts the installer wrote."""
        self.restore()
        env = dict(self.env, SFX_FAULT_COUNTS=COUNTS, SFX_FAULT_SHORT_PAUSES="1")
        if plan:
            env["SFX_FAULT_PLAN"] = plan
        else:
            env.pop("SFX_FAULT_PLAN", None)
        steps = os.path.join(self.prefix, "drive_c", "e2e", "steps.txt")
        with open(steps, "w", encoding="ascii", newline="\r\n") as f:
            f.write("\n".join(robot_steps(self.sc)) + "\n")
        transcript = os.path.join(self.prefix, "drive_c", "e2e", "transcript.txt")
        try:
            os.remove(transcript)
        except FileNotFoundError:
            pass
        e2e.run(["wine", "C:\\e2e\\robot.exe", "C:\\e2e\\steps.txt", "C:\\e2e\\transcript.txt"],
                env, int(self.sc.get("timeout", 90)), self.log)
        records = e2e.parse_transcript(transcript)
        counts = read_counts(e2e.win_to_unix(self.prefix, COUNTS))
        return records, counts

    def stop(self):
        e2e.run(["wineserver", "-k"], self.env, 30)
        with self.runner.print_lock:
            self.runner.active.pop(self.prefix, None)


def watched_folders(sc):
    return sc.get("sweep", {}).get("watch", ["C:\\Host"])


def watched_keys(sc):
    keys = []
    for item in sc.get("registry", []):
        if item["key"] not in keys:
            keys.append(item["key"])
    return keys


def restore_reg(sc):
    """A .reg file that deletes each watched key and writes it again with the
    scenario's values."""
    lines = []
    for key in watched_keys(sc):
        full = e2e.reg_key(key)  # "[HKEY_...\\...]"
        lines += ["[-" + full[1:], ""]
    by_key = {}
    for item in sc.get("registry", []):
        by_key.setdefault(item["key"], []).append(item)
    for key, items in by_key.items():
        lines.append(e2e.reg_key(key))
        lines += [e2e.reg_value_line(i) for i in items if "name" in i or "value" in i]
        lines.append("")
    return e2e.reg_file(lines)


def robot_steps(sc):
    exe = sc.get("package", {}).get("path", "C:\\e2e\\installer.exe")
    state = [f"tree {e2e.hexarg(p)}" for p in watched_folders(sc)]
    state += [f"regdump {e2e.hexarg(k)}" for k in watched_keys(sc)]
    return ([f"caption {e2e.hexarg(e2e.CAPTION)}", f"timeout {int(sc.get('wait', 15))}"] +
            state + [f"start {e2e.hexarg(exe)}", "drive", "exit"] + state)


def read_counts(path):
    counts = {}
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        for line in f.read().decode("ascii", errors="replace").splitlines():
            name, _, n = line.partition(" ")
            if n.strip().isdigit():
                counts[name] = int(n)
    return counts


def start_workers(workers):
    """Starts every worker (each makes its prefix) side by side; the first
    failure is the sweep's."""
    errors = []

    def start_worker(w):
        try:
            w.start()
        except Exception as e:  # noqa: BLE001 - reported as the sweep's failure
            errors.append(f"{type(e).__name__}: {e}")

    threads = [threading.Thread(target=start_worker, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise e2e.ScenarioError(errors[0])


def finish_workers(runner, workers, lines, failures):
    """Stops the workers and gives their displays back, prints the sweep's
    lines, and removes the workers' prefixes when nothing failed (and
    --keep is not given)."""
    for w in workers:
        w.stop()
        runner.displays.put(w.display)
    with runner.print_lock:
        for line in lines:
            print(f"     {line}", flush=True)
    if not failures and not runner.args.keep:
        for w in workers:
            shutil.rmtree(w.prefix, ignore_errors=True)


def states(records):
    """The watched state before the start and after the end of the run:
    {path: (attributes, size, hash)} and {key: {name: (type, data)} or None}."""
    out = []
    files, regs, cur = {}, {}, None
    for rec in records:
        tag = rec["tag"]
        if tag == "START":
            out.append((files, regs))
            files, regs, cur = {}, {}, None
        elif tag == "TREE":
            path = e2e.text_of(rec["path"]).casefold()
            files[path] = None if rec["present"] != "1" else (
                int(rec["attrs"]), rec.get("size"), rec.get("hash"))
        elif tag == "REGKEY":
            cur = e2e.text_of(rec["key"]).casefold()
            regs[cur] = {} if rec["present"] == "1" else None
        elif tag == "REGVALUE" and cur is not None and regs.get(cur) is not None:
            regs[cur][e2e.text_of(rec["name"]).casefold()] = (rec["type"], rec["data"])
    out.append((files, regs))
    return out[0], (out[1] if len(out) > 1 else ({}, {}))


def diff(a, b):
    """What differs from state a to state b, briefly."""
    fa, ra = a
    fb, rb = b
    out = []
    for p in sorted(set(fa) | set(fb)):
        if fa.get(p, "absent") != fb.get(p, "absent"):
            if p not in fa or fa[p] is None:
                out.append(f"added {p}")
            elif p not in fb or fb[p] is None:
                out.append(f"removed {p}")
            elif fa[p][0] != fb[p][0]:
                out.append(f"attributes of {p} {fa[p][0]:#x} -> {fb[p][0]:#x}")
            else:
                out.append(f"bytes of {p}")
    for k in sorted(set(ra) | set(rb)):
        if ra.get(k) != rb.get(k):
            va, vb = ra.get(k) or {}, rb.get(k) or {}
            names = sorted(n for n in set(va) | set(vb) if va.get(n) != vb.get(n))
            out.append(f"registry {k}: {', '.join(names) or 'key'}")
    return out


def messages(records):
    return [w.ctrl(65535)["text"] for w in e2e.group_windows(records)[0]
            if w.kind == "message" and w.ctrl(65535)]


def problems(records):
    out = []
    for rec in records:
        if rec["tag"] in ("MISMATCH", "ERROR", "UNEXPECTED"):
            out.append(" ".join(f"{k}={v}" for k, v in rec.items()))
    if not any(r["tag"] == "EXIT" for r in records):
        out.append("the end of the run was not seen")
    return out


def sample(points, count):
    """`count` points spread evenly over the list (all when count is 0 or more
    than there are): the same ones on every run."""
    if count <= 0 or count >= len(points):
        return list(points)
    return [points[i * len(points) // count] for i in range(count)]


def run_sweep(runner_module, runner, name, sc):
    global e2e
    e2e = runner_module
    start = time.monotonic()
    workdir = os.path.join(runner.out, "work", name.replace("[", "-").replace("]", ""))
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    sc = e2e.copy_deep(sc)
    sc.setdefault("package", {})["stub"] = runner.faults_stub
    cfg = sc.get("sweep", {})
    failures = []
    workers = []
    lines = []
    try:
        if not os.path.exists(runner.faults_stub):
            raise e2e.ScenarioError(f"no fault-test stub at {runner.faults_stub}")
        count = max(1, min(int(cfg.get("workers", 3)), runner.args.jobs))
        with DISPLAYS_TAKEN:
            displays = [runner.displays.get() for _ in range(count)]
        workers = [Worker(runner, sc, os.path.join(workdir, f"w{i}"), d)
                   for i, d in enumerate(displays)]
        start_workers(workers)

        # The run without a fault: it must install, and it gives the points.
        records, counts = workers[0].run_once(None)
        shutil.copy(os.path.join(workers[0].prefix, "drive_c", "e2e", "transcript.txt"),
                    os.path.join(workdir, "transcript-clean.txt"))
        before, installed = states(records)
        clean = problems(records)
        clean += runner.check_after(sc.get("after", {}), workers[0].prefix, records)
        want = cfg.get("clean_messages", [CLOSING_OK])
        if messages(records) != want:
            clean.append(f"messages {messages(records)}, expected {want}")
        if counts is None:
            clean.append("the installer wrote no call counts")
        if clean:
            raise e2e.ScenarioError("the run without a fault: " + "; ".join(clean))
        # A plan the installer cannot read ends it at once, changing nothing.
        records, _ = workers[0].run_once("NoSuchCall:1:once")
        exits = [r["code"] for r in records if r["tag"] == "EXIT"]
        refused = states(records)
        if exits != ["3"] or e2e.group_windows(records)[0] or refused[1] != before:
            raise e2e.ScenarioError(f"an unreadable plan: exit {exits}, windows "
                                    f"{len(e2e.group_windows(records)[0])}, changes "
                                    f"{diff(before, refused[1])[:3]}")
        points = [(call, n) for call, total in counts.items()
                  if call not in ("Any", "fired") for n in range(1, total + 1)]
        chosen = points if runner.args.sweep_all else sample(points, int(cfg.get("sample", 40)))

        form = runner.args.sweep_form
        results = {}
        todo = list(chosen)
        lock = threading.Lock()

        def work(w):
            while True:
                with lock:
                    if not todo:
                        return
                    point = todo.pop(0)
                plan = f"{point[0]}:{point[1]}:{form}"
                recs, got = w.run_once(plan)
                results[point] = judge(recs, got, before, installed, form)

        threads = [threading.Thread(target=work, args=(w,)) for w in workers]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

        as_before = [p for p in chosen if results[p][0] == "as before"]
        as_installed = [p for p in chosen if results[p][0] == "installed"]
        bad = [p for p in chosen if results[p][0] not in ("as before", "installed")]
        lines.append(f"{name}: {len(points)} points ({counts.get('Any', 0)} calls counted), "
                     f"failed {form}, "
                     f"{len(chosen)} run: {len(as_before)} as before with a message, "
                     f"{len(as_installed)} installed exactly, {len(bad)} other")
        per_call = {}
        for call, total in counts.items():
            if call not in ("Any", "fired"):
                per_call[call] = total
        lines.append("calls: " + ", ".join(f"{c} {n}" for c, n in per_call.items()))
        for p in as_installed:
            lines.append(f"  installed despite {p[0]} #{p[1]}: {results[p][1]}")
        for p in bad:
            verdict, detail, _ = results[p]
            lines.append(f"  {verdict}: {p[0]} #{p[1]}: {detail}")
            failures.append(f"{p[0]} #{p[1]}: {verdict}: {detail}")
        detail = [f"  {p[0]} #{p[1]}: {results[p][0]}: {' | '.join(results[p][2])}"
                  for p in chosen]
        with open(os.path.join(workdir, "sweep.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines + ["every point, with the messages shown:"] + detail) + "\n")
    except e2e.ScenarioError as e:
        failures.append(str(e))
    except Exception as e:  # noqa: BLE001 - a broken scenario file or fixture
        failures.append(f"{type(e).__name__}: {e}")
    finally:
        finish_workers(runner, workers, lines, failures)
    return name, failures, time.monotonic() - start


def judge(records, counts, before, installed, form):
    """("as before" | "installed" | what went wrong, detail, messages shown)."""
    verdict, detail = judge_state(records, counts, before, installed, form)
    return verdict, detail, [m.replace("\n", " ") for m in messages(records)]


def judge_state(records, counts, before, installed, form):
    trouble = problems(records)
    if trouble:
        return "hung or broke", "; ".join(trouble[:3])
    fired = None if counts is None else counts.get("fired")
    if fired is None or (fired != 1 if form == "once" else fired < 1):
        return "fault not fired", f"fired {fired}"
    start_state, end_state = states(records)
    if start_state != before:
        return "restore failed", "; ".join(diff(before, start_state)[:4])
    if end_state == installed:
        shown = [m for m in messages(records) if m != CLOSING_OK]
        return "installed", "messages " + (" | ".join(m.replace("\n", " ") for m in shown)
                                           if shown else "none but the closing one")
    if end_state == before:
        if messages(records):
            return "as before", ""
        return "no message", "the host is as before, but no message was shown"
    # Named against the nearer of the two states the run may leave.
    from_before, from_installed = diff(before, end_state), diff(installed, end_state)
    if len(from_installed) < len(from_before):
        return "leftover", "against installed: " + "; ".join(from_installed[:6])
    return "leftover", "against before: " + "; ".join(from_before[:6])

"""The installer's peak resident memory under Wine: the largest VmHWM of
the host processes that run the installer (Wine's preloader running
installer.exe) in one prefix, read from /proc while the robot drives it."""

import os
import threading


def installer_processes(prefix, exe_name):
    """PIDs of the processes of `prefix` whose command line names `exe_name`."""
    want_env = b"WINEPREFIX=" + os.fsencode(prefix)
    want_exe = os.fsencode(exe_name).lower()
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().lower()
            if want_exe not in cmdline:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if want_env not in f.read().split(b"\0"):
                    continue
        except OSError:  # gone, or not ours to read
            continue
        pids.append(int(entry))
    return pids


def high_water_kib(pid):
    """VmHWM of a process in KiB, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


class PeakWatcher:
    """Polls every `interval` seconds until stopped; `peak_kib` is the
    largest VmHWM seen of the installer's processes (0 when none ran)."""

    def __init__(self, prefix, exe_name="installer.exe", interval=0.05):
        self.prefix = prefix
        self.exe_name = exe_name
        self.interval = interval
        self.peak_kib = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()

    def _watch(self):
        while not self._stop.is_set():
            for pid in installer_processes(self.prefix, self.exe_name):
                hwm = high_water_kib(pid)
                if hwm is not None and hwm > self.peak_kib:
                    self.peak_kib = hwm
            self._stop.wait(self.interval)

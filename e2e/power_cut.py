"""The power cut for the kill sweep (e2e/kill_sweep.py): the target folder
is a pass-through file system (e2e/powercut_fs.py) during the killed run,
which logs every change the real installer makes; from the folder as it was
before the run and that log, the disk is rebuilt as a power cut at the kill
would leave it, under one of these models:

  ordered        names kept in the order they were made (each flush commits
                 the earlier ones: NTFS, ext4); a file's bytes as its last
                 FlushFileBuffers left them, what was written after lost
  strict         as ordered, but a name made, renamed or removed, and an
                 attribute set, is lost unless its folder was flushed after
                 it (FAT without ordered metadata)
  registry lost  as ordered, and the registry's changes lost: Wine 8's
                 RegFlushKey writes nothing to its registry file, so the
                 watched keys go back to what they held before the run
                 (a run cut after its commit record must write the marker
                 again from it) - except where the journal was gone at the
                 cut: the run had ended, and its RegFlushKey, which came
                 before the commit record, had returned, which on Windows
                 means the hive is on the disk (under Wine nothing could
                 bring such a marker back)
"""
import os
import pickle
import shutil
import subprocess
import time

MODELS = ("ordered", "strict", "registry lost")
FS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "powercut_fs.py")


def registry_lost(model, left):
    """Whether the registry's changes are lost at this cut (`left`: what the
    kill left, as the kill sweep notes it)."""
    if model != "registry lost":
        return False
    return not (left.get("kinds") is None and (left.get("seen") or not left.get("alive")))


class Mount:
    """The folder `folder` served by the logging pass-through file system
    while the object lives: its contents move to a backing folder beside it."""

    def __init__(self, folder, log):
        self.folder = folder
        self.backing = folder.rstrip("/") + ".backing"
        self.log = log
        shutil.rmtree(self.backing, ignore_errors=True)
        os.rename(folder, self.backing)
        os.mkdir(folder)
        try:
            os.remove(log)
        except FileNotFoundError:
            pass
        self.proc = subprocess.Popen(["/usr/bin/python3", FS, self.backing, folder, log],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not self.mounted():
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError(f"the pass-through file system did not mount on {folder}")
            time.sleep(0.05)

    def mounted(self):
        with open("/proc/mounts") as f:
            return any(line.split()[1] == self.folder for line in f)

    def close(self):
        """Unmounts; the folder holds what the run left (the kill's state)."""
        for args in (["umount", self.folder], ["umount", "-l", self.folder]):
            if not self.mounted():
                break
            subprocess.run(args, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if not self.mounted():
                    break
                time.sleep(0.05)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        os.rmdir(self.folder)
        os.rename(self.backing, self.folder)


def read_log(path):
    ops = []
    with open(path, "rb") as f:
        while True:
            try:
                ops.append(pickle.load(f))
            except EOFError:
                break
            except pickle.UnpicklingError:  # the last record cut by the kill
                break
    return ops


class Inode:
    def __init__(self, folder, data=b"", mode=0o644, xattrs=None, durable=b""):
        self.folder = folder
        self.data = bytearray(data)
        self.durable = bytes(durable)
        self.mode = mode
        self.xattrs = dict(xattrs or {})


def parent(path):
    return path.rsplit("/", 1)[0] or "/"


def load(folder):
    """The folder's entries: {"/rel/path": Inode}, a file's bytes durable."""
    entries = {}
    for dirpath, dirs, files in os.walk(folder):
        rel = "/" + os.path.relpath(dirpath, folder).replace(os.sep, "/")
        rel = "/" if rel == "/." else rel
        for name in dirs + files:
            full = os.path.join(dirpath, name)
            path = (rel.rstrip("/") + "/" + name)
            st = os.lstat(full)
            xattrs = {n: os.getxattr(full, n) for n in os.listxattr(full)}
            if name in dirs:
                entries[path] = Inode(True, mode=st.st_mode & 0o7777, xattrs=xattrs)
            else:
                with open(full, "rb") as f:
                    data = f.read()
                entries[path] = Inode(False, data, st.st_mode & 0o7777, xattrs, durable=data)
    return entries


def rebuild(pristine, ops, model):
    """The entries a power cut after `ops` leaves under `model`."""
    entries = load(pristine)
    pending = []  # (folder, path, inode before or None, attributes only, (mode, xattrs) before)

    def note(path, attrs_only=False):
        before = entries.get(path)
        saved = (before.mode, dict(before.xattrs)) if before is not None else None
        pending.append((parent(path), path, before, attrs_only, saved))

    for op in ops:
        kind, path = op[0], op[1]
        if kind == "mkdir":
            note(path)
            entries[path] = Inode(True, mode=0o755)
        elif kind == "create":
            note(path)
            entries[path] = Inode(False)
        elif kind in ("unlink", "rmdir"):
            note(path)
            entries.pop(path, None)
        elif kind == "rename":
            new = op[2]
            moved = [p for p in entries if p == path or p.startswith(path + "/")]
            for p in moved:
                note(p)
                note(new + p[len(path):])
            for p in moved:
                entries[new + p[len(path):]] = entries.pop(p)
        elif kind == "write" and path in entries:
            offset, data = op[2], op[3]
            node = entries[path]
            if len(node.data) < offset:
                node.data.extend(b"\0" * (offset - len(node.data)))
            node.data[offset:offset + len(data)] = data
        elif kind == "truncate" and path in entries:
            node = entries[path]
            del node.data[op[2]:]
            node.data.extend(b"\0" * (op[2] - len(node.data)))
        elif kind == "chmod" and path in entries:
            note(path, True)
            entries[path].mode = op[2] & 0o7777
        elif kind == "setxattr" and path in entries:
            note(path, True)
            entries[path].xattrs[op[2]] = op[3]
        elif kind == "removexattr" and path in entries:
            note(path, True)
            entries[path].xattrs.pop(op[2], None)
        elif kind == "fsync" and path in entries:
            entries[path].durable = bytes(entries[path].data)
        elif kind == "fsyncdir":
            pending = [c for c in pending if c[0] != path]
    if model == "strict":
        for folder, path, before, attrs_only, saved in reversed(pending):
            now = entries.get(path)
            if attrs_only:
                if now is not None and saved is not None:
                    now.mode, now.xattrs = saved[0], dict(saved[1])
                continue
            for p in [p for p in entries if p == path or p.startswith(path + "/")]:
                del entries[p]
            if before is not None and (folder == "/" or folder in entries):
                entries[path] = before
    for node in entries.values():
        if not node.folder:
            node.data = bytearray(node.durable)
    return entries


def write(entries, folder):
    """Makes `folder` hold exactly `entries`."""
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    for path in sorted(entries, key=lambda p: p.count("/")):
        node = entries[path]
        full = os.path.join(folder, path.lstrip("/"))
        if node.folder:
            os.makedirs(full, exist_ok=True)
        else:
            with open(full, "wb") as f:
                f.write(node.data)
        for name, value in node.xattrs.items():
            os.setxattr(full, name, value)
    for path, node in entries.items():
        os.chmod(os.path.join(folder, path.lstrip("/")), node.mode)

#!/usr/bin/python3
"""A pass-through file system that logs every change, for the power-cut
sweep (e2e/power_cut.py): mounted over a folder, it passes every call to
the folder's real contents (BACKING) and appends each change to LOG, in
order, as pickled tuples:

    ("mkdir", path) ("rmdir", path) ("create", path) ("unlink", path)
    ("rename", old, new) ("write", path, offset, bytes) ("truncate", path, length)
    ("chmod", path, mode) ("setxattr", path, name, value) ("removexattr", path, name)
    ("fsync", path) ("fsyncdir", path)

Paths are relative to the mount's root ("/" for the root itself). It
needs fusepy (Debian's python3-fusepy, for the system's Python) and runs
in the foreground until the folder is unmounted.

    /usr/bin/python3 e2e/powercut_fs.py BACKING MOUNTPOINT LOG
"""
import errno
import os
import pickle
import sys
import threading

from fusepy import FUSE, FuseOSError, Operations


class LoggingPassThrough(Operations):
    def __init__(self, root, log):
        self.root = root
        self.log = open(log, "ab", buffering=0)
        self.guard = threading.Lock()

    def _full(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def _note(self, *op):
        with self.guard:
            self.log.write(pickle.dumps(op))

    # --- reading ---
    def access(self, path, mode):
        if not os.access(self._full(path), mode):
            raise FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        st = os.lstat(self._full(path))
        return {k: getattr(st, k) for k in ("st_atime", "st_ctime", "st_gid", "st_mode",
                                              "st_mtime", "st_nlink", "st_size", "st_uid")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._full(path))

    def readlink(self, path):
        return os.readlink(self._full(path))

    def statfs(self, path):
        st = os.statvfs(self._full(path))
        return {k: getattr(st, k) for k in ("f_bavail", "f_bfree", "f_blocks", "f_bsize",
                                              "f_favail", "f_ffree", "f_files", "f_flag",
                                              "f_frsize", "f_namemax")}

    def getxattr(self, path, name, position=0):
        try:
            return os.getxattr(self._full(path), name)
        except OSError as e:
            raise FuseOSError(e.errno)

    def listxattr(self, path):
        return os.listxattr(self._full(path))

    def open(self, path, flags):
        fd = os.open(self._full(path), flags)
        if flags & os.O_TRUNC:
            self._note("truncate", path, 0)
        return fd

    def read(self, path, length, offset, fh):
        return os.pread(fh, length, offset)

    def release(self, path, fh):
        return os.close(fh)

    def opendir(self, path):
        return 0

    def releasedir(self, path, fh):
        return 0

    # --- changes, logged once they are done ---
    def chmod(self, path, mode):
        os.chmod(self._full(path), mode)
        self._note("chmod", path, mode)

    def chown(self, path, uid, gid):
        os.chown(self._full(path), uid, gid)

    def mkdir(self, path, mode):
        os.mkdir(self._full(path), mode)
        self._note("mkdir", path)

    def rmdir(self, path):
        os.rmdir(self._full(path))
        self._note("rmdir", path)

    def create(self, path, mode, fi=None):
        fd = os.open(self._full(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
        self._note("create", path)
        return fd

    def unlink(self, path):
        os.unlink(self._full(path))
        self._note("unlink", path)

    def rename(self, old, new):
        os.rename(self._full(old), self._full(new))
        self._note("rename", old, new)

    def link(self, target, name):
        raise FuseOSError(errno.EPERM)

    def symlink(self, name, target):
        raise FuseOSError(errno.EPERM)

    def truncate(self, path, length, fh=None):
        with open(self._full(path), "r+b") as f:
            f.truncate(length)
        self._note("truncate", path, length)

    def utimens(self, path, times=None):
        os.utime(self._full(path), times)

    def write(self, path, data, offset, fh):
        n = os.pwrite(fh, data, offset)
        self._note("write", path, offset, bytes(data[:n]))
        return n

    def setxattr(self, path, name, value, options, position=0):
        os.setxattr(self._full(path), name, value, options)
        self._note("setxattr", path, name, bytes(value))

    def removexattr(self, path, name):
        try:
            os.removexattr(self._full(path), name)
        except OSError as e:
            raise FuseOSError(e.errno)
        self._note("removexattr", path, name)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)
        self._note("fsync", path)

    def fsyncdir(self, path, datasync, fh):
        self._note("fsyncdir", path)


def main():
    backing, mountpoint, log = sys.argv[1:4]
    FUSE(LoggingPassThrough(os.path.abspath(backing), log), mountpoint, foreground=True,
         nothreads=False, allow_other=True, default_permissions=False)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""sfxpack.exe, the Windows build of the packager, under Wine, against the
Linux build on the same files.

    e2e/windows_tools.py [--out DIR] [--windows-build DIR] [--sfxpack PATH]

- verify --strict of an installer signed by osslsigncode (SHA-1 first,
  SHA-256 nested) passes, and fails on a copy with one changed byte of its
  headers, with the same findings as the Linux build's;
- Ctrl-C (SIGINT to the Wine process, which Wine hands to the console's
  control handlers) while a 300 MB installer is written leaves no file;
- a signing command with {in} alone (a .cmd run by cmd.exe that puts a
  signed copy of the same installer over {in}, as signtool signs in place)
  gives a signed installer that both builds verify;
- its messages read right in a console at code page 932 ("chcp 932"): the
  helper consoleread.exe runs it in a console of its own and reads the
  console's cells back with ReadConsoleOutputW;
- a manifest whose paths Windows would take for one file (データ/ａ.txt and
  データ/Ａ.txt, full-width letters that NTFS and FAT fold) or for a file and
  a folder of the same name (Maps and maps/n.txt) is refused by `build`
  with exit 1, nothing written, the same messages as the Linux build's;
- on the cases of e2e/layout_check.py its `list` predicts the dialog's
  lines and size as the Linux build does (GDI's font there, FreeType's
  IPA Mincho here; Wine draws "ＭＳ 明朝" with IPA Mincho).

Prints one line per check and "windows tools: N of M passed"; the exit status
is non-zero when any check fails.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import layout_check  # noqa: E402
import run  # noqa: E402
import signing  # noqa: E402

REPO = run.REPO


def z_path(path):
    """A Linux path as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Checks:
    def __init__(self):
        self.passed = self.total = 0

    def check(self, name, ok, detail=""):
        self.total += 1
        self.passed += bool(ok)
        print(f"  {'ok  ' if ok else 'FAIL'} {name}" + ("" if ok else f": {detail}"), flush=True)


def wine_sfxpack(exe, args, env, log):
    """sfxpack.exe's exit status, standard output and error (UTF-8 into a pipe)."""
    p = subprocess.run(["wine", exe] + args, env=env, capture_output=True, timeout=300)
    with open(log, "ab") as f:
        f.write(b"$ sfxpack.exe " + " ".join(args).encode() + b"\n" + p.stdout + p.stderr)
    # Lines end in CR LF on Windows; the comparisons take them as LF.
    text = [t.decode("utf-8", "replace").replace("\r\n", "\n") for t in (p.stdout, p.stderr)]
    return p.returncode, text[0], text[1]


def check_verify(c, a, out, env, log):
    """verify --strict of a signed installer and of a copy with a changed byte."""
    work = os.path.join(out, "verify")
    os.makedirs(work)
    unsigned = os.path.join(work, "unsigned.exe")
    subprocess.run([a.sfxpack, "build", os.path.join(REPO, "demo", "manifest.toml"), "--stub",
                    os.path.join(a.windows_build, "app", "installer-stub.exe"), "-q",
                    "-o", unsigned], check=True)
    first = os.path.join(work, "sha1.exe")
    good = os.path.join(work, "signed.exe")
    subprocess.run(signing.command(out, "sha1", files=(unsigned, first)), check=True,
                   capture_output=True)
    subprocess.run(signing.command(out, "sha256", nest=True, files=(first, good)), check=True,
                   capture_output=True)
    changed = os.path.join(work, "changed.exe")
    data = bytearray(open(good, "rb").read())
    data[0x300] ^= 1  # the program's headers: no CRC of the package covers them
    open(changed, "wb").write(data)
    for name, path, want in (("good", good, 0), ("changed", changed, 1)):
        code, stdout, stderr = wine_sfxpack(a.windows_sfxpack, ["verify", "--strict", z_path(path)],
                                            env, log)
        linux = subprocess.run([a.sfxpack, "verify", "--strict", path], capture_output=True,
                               text=True)
        c.check(f"verify --strict, {name} signed installer: exit {want}", code == want,
                f"exit {code}: {stderr.strip()}")
        c.check(f"verify --strict, {name}: the same findings as the Linux build",
                stdout.replace(z_path(path), path) == linux.stdout
                and stderr.replace(z_path(path), path) == linux.stderr,
                f"Windows:\n{stdout}{stderr}Linux:\n{linux.stdout}{linux.stderr}")
    code, stdout, _ = wine_sfxpack(a.windows_sfxpack, ["verify", z_path(good)], env, log)
    c.check("verify names both digests as matching",
            "SHA-1, the digest matches the file" in stdout
            and "SHA-256, the digest matches the file" in stdout, stdout)


def check_ctrl_c(c, a, out, env, log):
    """Ctrl-C while a 300 MB installer is written leaves no file beside it."""
    work = os.path.join(out, "ctrl-c")
    os.makedirs(os.path.join(work, "payload"))
    with open(os.path.join(work, "payload", "big.bin"), "wb") as f:
        f.truncate(300 << 20)  # sparse: no disk to make it
    with open(os.path.join(work, "manifest.toml"), "w") as f:
        f.write('title = "Big"\n[[file]]\nsource = "payload/big.bin"\npath = "big.bin"\n'
                "compress = false\n")
    with open(log, "ab") as f:
        p = subprocess.Popen(["wine", a.windows_sfxpack, "build",
                              z_path(os.path.join(work, "manifest.toml")),
                              "-o", z_path(os.path.join(work, "setup.exe")), "-q"],
                             env=env, stdout=f, stderr=f)
        seen = False
        for _ in range(60000):
            if any(".part-" in n for n in os.listdir(work)):
                seen = True
                break
            time.sleep(0.001)
        p.send_signal(signal.SIGINT)
        p.wait(timeout=120)
    left = sorted(os.listdir(work))
    c.check("Ctrl-C while a 300 MB installer is written: the temporary file was there",
            seen, left)
    c.check("Ctrl-C: nothing left beside the output, no installer",
            left == ["manifest.toml", "payload"], left)


def check_in_place_signer(c, a, out, env, log):
    """sfxpack.exe build --sign "cmd /c sign.cmd {in}": the .cmd signs in place."""
    work = os.path.join(out, "in-place")
    os.makedirs(os.path.join(work, "linux"))
    os.makedirs(os.path.join(work, "windows"))
    manifest = os.path.join(REPO, "demo", "manifest.toml")
    stub = os.path.join(a.windows_build, "app", "installer-stub.exe")
    # The Linux build's installer of the same name, signed: both builds
    # write the same bytes, so it is the signed form of what sfxpack.exe
    # hands the command.
    linux = os.path.join(work, "linux", "setup.exe")
    subprocess.run([a.sfxpack, "build", manifest, "--stub", stub, "-q", "-o", linux], check=True)
    presigned = os.path.join(work, "presigned.exe")
    subprocess.run(signing.command(out, "sha1", files=(linux, presigned)), check=True,
                   capture_output=True)
    script = os.path.join(work, "sign.cmd")
    with open(script, "w", newline="\r\n") as f:
        f.write(f"@copy /y {z_path(presigned)} %1 >nul\n")
    target = os.path.join(work, "windows", "setup.exe")
    code, stdout, stderr = wine_sfxpack(
        a.windows_sfxpack, ["build", z_path(manifest), "--stub", z_path(stub), "-o",
                            z_path(target), "--sign", f"cmd /c '{z_path(script)}' {{in}}"], env, log)
    c.check("build --sign with {in} alone: exit 0, signed", code == 0 and ", signed" in stdout,
            f"exit {code}: {stdout}{stderr}")
    left = sorted(os.listdir(os.path.join(work, "windows")))
    c.check("build --sign with {in} alone: only the installer is left", left == ["setup.exe"], left)
    if os.path.exists(target):
        code, stdout, _ = wine_sfxpack(a.windows_sfxpack, ["verify", "--strict", z_path(target)],
                                       env, log)
        c.check("the in-place signed installer verifies",
                code == 0 and "signed: SHA-1, the digest matches the file" in stdout, stdout)


def check_console(c, a, out, env, log):
    """sfxpack.exe's messages as a console at code page 932 shows them."""
    work = os.path.join(out, "console")
    os.makedirs(work)
    manifest = os.path.join(work, "追加データ.toml")
    with open(manifest, "w", encoding="utf-8") as f:
        f.write('title = "追加データ"\n\n[[file]]\nsource = "無い.txt"\npath = "ａ.txt"\n')
    linux = subprocess.run([a.sfxpack, "list", manifest], capture_output=True, text=True)
    want = linux.stderr.replace(manifest, z_path(manifest))
    command = os.path.join(work, "command.txt")
    with open(command, "w", encoding="utf-8") as f:
        f.write(f"{z_path(a.windows_sfxpack)} list {z_path(manifest)}\n")
    shown = os.path.join(work, "shown.txt")
    helper = os.path.join(a.windows_build, "e2e", "consoleread.exe")
    run.run(["wine", helper, "932", z_path(command), z_path(shown)], env, 120, log)
    lines = open(shown, encoding="utf-8").read().split("\n") if os.path.exists(shown) else []
    # The console wraps long lines at its width: the rows are joined again.
    # A blank that falls at the end of a row is dropped with the row's
    # trailing blanks, so blanks are left out of the comparison.
    text = "".join(lines[1:])
    c.check("chcp 932: the console shows the Linux build's message, Japanese included",
            lines[:1] == ["EXIT 1"] and
            text.replace(" ", "") == want.replace("\n", "").replace(" ", "") and
            "追加データ" in text,
            f"shown: {lines!r}, wanted: {want!r}")


def check_colliding_paths(c, a, out, env, log):
    """Paths that Windows would take for one file, or for a file and a folder."""
    work = os.path.join(out, "paths")
    os.makedirs(work)
    with open(os.path.join(work, "a.txt"), "w") as f:
        f.write("a\n")
    cases = [("full-width", ["データ/ａ.txt", "データ/Ａ.txt"], "are the same path on Windows"),
             ("file-and-folder", ["Maps", "maps/n.txt"], "which is a file of the package")]
    for name, paths, said in cases:
        manifest = os.path.join(work, name + ".toml")
        with open(manifest, "w", encoding="utf-8") as f:
            f.write('title = "衝突"\n' + "".join(
                f'\n[[file]]\nsource = "a.txt"\npath = "{p}"\n' for p in paths))
        output = os.path.join(work, name + ".exe")
        linux = subprocess.run([a.sfxpack, "build", manifest, "-o", output], capture_output=True,
                               text=True)
        code, _, stderr = wine_sfxpack(a.windows_sfxpack,
                                       ["build", z_path(manifest), "-o", z_path(output)], env, log)
        want = linux.stderr.replace(manifest, z_path(manifest))
        c.check(f"build refuses the {name} pair as the Linux build does, nothing written",
                linux.returncode == 1 and code == 1 and said in stderr and stderr == want
                and not os.path.exists(output),
                f"exit {code} (Linux {linux.returncode}): {stderr!r}, Linux: {want!r}")


def check_layout(c, a, out, env, log):
    """Both builds' layout of the dialog's texts on the layout check's cases."""
    work = os.path.join(out, "layout")
    agree = 0
    differ = []
    source = None
    for name, title, description in layout_check.CASES:
        folder = os.path.join(work, name)
        os.makedirs(folder)
        with open(os.path.join(folder, "a.txt"), "w") as f:
            f.write("a\n")
        manifest = os.path.join(folder, "m.toml")
        with open(manifest, "w", encoding="utf-8") as f:
            f.write(layout_check.manifest_text(title, description))
        linux = subprocess.run([a.sfxpack, "list", manifest], capture_output=True, text=True)
        _, windows, _ = wine_sfxpack(a.windows_sfxpack, ["list", z_path(manifest)], env, log)
        want, have = layout_check.predicted(linux.stdout), layout_check.predicted(windows)
        if source is None:
            source = next((l for l in windows.splitlines() if l.startswith("main dialog:")), "")
        if want and want == have:
            agree += 1
        else:
            differ.append(f"{name}: Linux {want}, Windows {have}")
    print(f"  sfxpack.exe's {source}")
    c.check(f"layout: both builds agree on {agree} of {len(layout_check.CASES)} cases",
            agree == len(layout_check.CASES), "; ".join(differ))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(REPO, "build", "windows-tools"))
    ap.add_argument("--windows-build", default=os.path.join(REPO, "build", "windows"))
    ap.add_argument("--sfxpack",
                    default=os.path.join(REPO, "build", "native", "tools", "sfxpack", "sfxpack"))
    a = ap.parse_args()
    a.windows_build = os.path.abspath(a.windows_build)
    out = os.path.abspath(a.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    a.windows_sfxpack = os.path.join(a.windows_build, "tools", "sfxpack", "sfxpack.exe")

    opts = argparse.Namespace(out=out, windows_build=a.windows_build, robot=None, probe=None,
                              stub=None, sfxpack=a.sfxpack)
    r = run.Runner(opts)
    c = Checks()
    r.start_displays(1)
    try:
        r.make_template()
        prefix = os.path.join(out, "prefix")
        os.rename(r.template, prefix)
        env = run.wine_env(prefix, r.displays.get())
        log = os.path.join(out, "wine.log")
        try:
            check_verify(c, a, out, env, log)
            check_ctrl_c(c, a, out, env, log)
            check_in_place_signer(c, a, out, env, log)
            check_console(c, a, out, env, log)
            check_colliding_paths(c, a, out, env, log)
            check_layout(c, a, out, env, log)
        finally:
            subprocess.run(["wineserver", "-k"], env=env)
    finally:
        r.stop_displays()
    print(f"windows tools: {c.passed} of {c.total} passed")
    return 0 if c.passed == c.total else 1


if __name__ == "__main__":
    sys.exit(main())

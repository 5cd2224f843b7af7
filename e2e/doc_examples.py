#!/usr/bin/env python3
"""The examples of README.md and docs/packaging.md, run as the documents
write them, so that neither the commands nor their sample outputs drift.

Every fenced block of the two documents is checked as one of these:

- a block of shell commands (```sh): a line with a placeholder (MANIFEST,
  SETUP.exe, [--level fast|best], ...) is a synopsis: every option it names
  must be in the command's --help. The other lines are run, in a scratch
  folder that holds a copy of demo/ and the tree's build/ (sfxpack and lwc
  on the PATH), and must end with status 0;
- an output block: its lines "$ COMMAND" are run there in turn, and what
  each writes (its errors and warnings, then its report) must be the lines
  that follow it. A line "..." stands for any lines, "..." inside a line for
  any text;
- a TOML block: a manifest, or part of one, that sfxpack must accept;
- a block after <!-- not run: REASON -->, which says why it cannot be.

A block after <!-- example: NAME --> is run once NAME's set-up below has
made its files. A block that is none of these fails the check, so that a
new example is run or says why not.

    e2e/doc_examples.py [--update] [--keep] [--doc DOC] [--only DOC:LINE]

--update writes the output of every block without "..." that differs back
into its document (after a change of the stub's size, for example).
Prints one line per block that failed and "doc examples: N checked, M not
run, K failed"; exits 1 on any failure.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
DOCS = ["README.md", "docs/packaging.md"]
SFXPACK = os.path.join(REPO, "build", "native", "tools", "sfxpack", "sfxpack")
LWC = os.path.join(REPO, "build", "native", "tools", "lwc", "lwc")
STUB = os.path.join(REPO, "build", "windows", "app", "installer-stub.exe")
MARK = re.compile(r"^\s*<!--\s*(example|not run):\s*(.*?)\s*-->\s*$")
FENCE = re.compile(r"^(\s*)```(\w*)\s*$")
PLACEHOLDER = re.compile(r"\[|\b(?:[A-Z]{2,}[A-Z0-9_]*)\b")


class Block:
    def __init__(self, doc, line, indent, lang, lines, mark):
        self.doc, self.line, self.indent, self.lang = doc, line, indent, lang
        self.lines = lines  # without the indent
        self.mark = mark    # ("example", NAME), ("not run", REASON) or None

    def where(self):
        return f"{self.doc}:{self.line}"


def read_blocks(doc):
    text = open(os.path.join(REPO, doc), encoding="utf-8").read().split("\n")
    blocks, i, mark = [], 0, None
    while i < len(text):
        m = MARK.match(text[i])
        if m:
            mark = (m.group(1), m.group(2))
            i += 1
            continue
        f = FENCE.match(text[i])
        if not f:
            if text[i].strip():
                mark = None  # a mark belongs to the block right after it
            i += 1
            continue
        indent, start, body = f.group(1), i + 1, []
        i += 1
        while i < len(text) and not re.match(r"^\s*```\s*$", text[i]):
            body.append(text[i][len(indent):] if text[i].startswith(indent) else text[i])
            i += 1
        blocks.append(Block(doc, start, indent, f.group(2), body, mark))
        mark = None
        i += 1
    return blocks


# ---------------------------------------------------------------- running

class Scratch:
    """A scratch folder: a copy of demo/, the tree's build/, and a bin/ with
    sfxpack and lwc first on the PATH."""

    def __init__(self, root, with_tree=True):
        self.path = tempfile.mkdtemp(prefix="doc-example-", dir=root)
        if with_tree:
            shutil.copytree(os.path.join(REPO, "demo"), os.path.join(self.path, "demo"))
            os.symlink(os.path.join(REPO, "build"), os.path.join(self.path, "build"))
        self.bin = tempfile.mkdtemp(prefix="bin-", dir=root)
        os.symlink(SFXPACK, os.path.join(self.bin, "sfxpack"))
        os.symlink(LWC, os.path.join(self.bin, "lwc"))

    def file(self, name, data):
        path = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data.encode("utf-8") if isinstance(data, str) else data)
        return path

    def run(self, command):
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"],
                   LC_ALL="C.UTF-8")
        env.pop("SFXPACK_DIALOG_FONT", None)
        r = subprocess.run(["bash", "-c", command], cwd=self.path, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        return r.returncode, r.stderr.decode("utf-8", "replace") + r.stdout.decode(
            "utf-8", "replace")


def expected_pattern(lines):
    """The lines as a regular expression: "..." alone any lines, inside a
    line any text."""
    parts = []
    for line in lines:
        if line.strip() == "...":
            parts.append(r"(?:[^\n]*\n)*?")
        else:
            parts.append(r"[^\n]*?".join(re.escape(p) for p in line.split("...")) + r"\n")
    return re.compile("".join(parts), re.S)


def commands_of(lines):
    """The shell lines joined at their trailing backslashes; an indented
    line goes on a synopsis of the line before it."""
    out, pending = [], ""
    for line in lines:
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
            continue
        if not pending and out and line[:1].isspace() and PLACEHOLDER.search(out[-1]):
            out[-1] += " " + line.strip()
            continue
        out.append(pending + line)
        pending = ""
    return [c for c in out if c.strip() and not c.lstrip().startswith("#")]


def without_comment(command):
    words = shlex.split(command, comments=True)
    return words


def help_of(program, sub):
    exe = {"sfxpack": SFXPACK, "lwc": LWC}.get(program)
    if not exe:
        return None
    args = [exe] + ([sub] if sub else []) + ["--help"]
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.stdout.decode("utf-8", "replace")


def check_synopsis(command):
    """Every option of a synopsis line is in its command's --help."""
    words = without_comment(command)
    program = os.path.basename(words[0])
    sub = words[1] if len(words) > 1 and re.match(r"^[a-z]+$", words[1]) else None
    text = help_of(program, sub)
    if text is None:
        return [f"no --help to check the synopsis of {program}"]
    options = re.findall(r"(?<![\w-])(--?[a-z][\w-]*)", " ".join(words[1:]))
    return [f"'{o}' is not in '{program} {sub or ''} --help'".replace("  ", " ")
            for o in options if o not in ("--help",) and not re.search(
                r"(?<![\w-])" + re.escape(o) + r"(?![\w-])", text)]


def run_shell(block, scratch):
    problems = []
    for command in commands_of(block.lines):
        if PLACEHOLDER.search(" ".join(without_comment(command))):
            problems += check_synopsis(command)
            continue
        code, output = scratch.run(command)
        if code != 0:
            problems.append(f"'{command.strip()}' ended with status {code}:\n{output}")
    return problems, None


def run_output(block, scratch):
    """Runs the block's "$" lines; returns the problems and, for a block
    without wildcards, the lines it should hold."""
    if not block.lines or not block.lines[0].startswith("$ "):
        return [f"an output block without a '$ COMMAND' line or a mark"], None
    problems, actual_lines, i = [], [], 0
    exact = not any("..." in line for line in block.lines)
    while i < len(block.lines):
        command = block.lines[i][2:]
        j = i + 1
        while j < len(block.lines) and not block.lines[j].startswith("$ "):
            j += 1
        expected = block.lines[i + 1:j]
        _, output = scratch.run(command)
        if not expected_pattern(expected).fullmatch(output):
            problems.append(f"$ {command}\n  the document says:\n" +
                            "".join(f"    {e}\n" for e in expected) + "  it writes:\n" +
                            "".join(f"    {o}\n" for o in output.splitlines()))
        actual_lines += [block.lines[i]] + output.splitlines()
        i = j
    return problems, (actual_lines if exact else None)


def run_toml(block, scratch, manifest_name="m.toml"):
    """A manifest or a part of one: it parses, and sfxpack lists it."""
    text = "\n".join(block.lines) + "\n"
    try:
        tomllib.loads(text)
    except tomllib.TOMLDecodeError as e:
        return [f"not TOML: {e}"], None
    scratch.file(manifest_name, text)
    code, output = scratch.run(f"sfxpack list {manifest_name}")
    return ([] if code == 0 else [f"sfxpack list refused it:\n{output}"]), None


# ---------------------------------------------------------------- set-ups

def demo_manifest(s):
    return os.path.join(s.path, "demo", "manifest.toml")


def edit_demo(s, old, new):
    path = demo_manifest(s)
    text = open(path, encoding="utf-8").read()
    assert old in text, old
    open(path, "w", encoding="utf-8").write(text.replace(old, new))


def files_of(s, folder, count, size=0):
    os.makedirs(os.path.join(s.path, folder), exist_ok=True)
    for n in range(count):
        with open(os.path.join(s.path, folder, f"f{n:05}"), "wb") as f:
            f.truncate(size)


def sparse_total(s, folder, count, total):
    """`count` files whose sizes add up to `total` bytes (sparse)."""
    files_of(s, folder, count)
    each, rest = divmod(total, count)
    for n in range(count):
        with open(os.path.join(s.path, folder, f"f{n:05}"), "wb") as f:
            f.truncate(each + (1 if n < rest else 0))


def build_demo(s):
    code, output = s.run("sfxpack build demo/manifest.toml -o demo-setup.exe")
    assert code == 0, output


def flip(path, offset, mask=0x01):
    with open(path, "r+b") as f:
        f.seek(offset)
        b = f.read(1)[0]
        f.seek(offset)
        f.write(bytes([b ^ mask]))


def package_offset(path):
    with open(path, "rb") as f:
        f.seek(-4, os.SEEK_END)
        return int.from_bytes(f.read(4), "little")


def changed_bytes(s):
    """Two damaged copies of the demo's installer: a byte of the first
    (stored) block, and a byte of the title's padding in the header."""
    build_demo(s)
    setup = os.path.join(s.path, "demo-setup.exe")
    offset = package_offset(setup)
    for name, at in (("changed-block.exe", offset + 1244 + 4 + 276 * 4 + 3),
                     ("changed-head.exe", offset + 150)):
        shutil.copy(setup, os.path.join(s.path, name))
        flip(os.path.join(s.path, name), at)


def damaged_stream(s):
    """The demo's installer with the last byte of its LWC block (entry 2)
    changed, and the integrity record made again over it, as a builder that
    packed damaged bytes would have made it: only decoding can find it."""
    import struct
    import zlib
    build_demo(s)
    path = os.path.join(s.path, "demo-setup.exe")
    data = bytearray(open(path, "rb").read())
    table = package_offset(path) + 1248
    count = struct.unpack_from("<I", data, table - 4)[0]
    packed = [struct.unpack_from("<I", data, table + 276 * i + 260)[0] for i in range(count)]
    start = table + 276 * count + packed[0]
    record = table + 276 * count + sum(packed)
    footer = len(data) - 4 - 32
    data[start + packed[1] - 1] ^= 0xFF
    struct.pack_into("<I", data, record + 4, zlib.crc32(bytes(data[start:start + packed[1]])))
    struct.pack_into("<I", data, footer + 20, zlib.crc32(bytes(data[record:footer + 20])))
    open(path, "wb").write(data)


def folder_links(s):
    s.file("m.toml", 'title = "t"\n[files]\nfolder = "p"\n')
    s.file("p/a.txt", "a")
    os.makedirs(os.path.join(s.path, "elsewhere"))
    os.makedirs(os.path.join(s.path, "p", "gcc"))
    names = ["libcc1-0"] + [f"link{n:02}" for n in range(1, 55)]
    for name in names:
        os.symlink(os.path.join(s.path, "elsewhere"), os.path.join(s.path, "p", "gcc", name))


def layout(s):
    """A description of six lines by the count, whose last the box wraps."""
    def words(n):  # seven to a line of the box, 7.5 to a counted line of 60 bytes
        return " ".join(["abcdefg"] * n)
    s.file("m.toml", 'title = "短い題"\ndescription = """\n' + "\n".join(
        [words(7)] * 4 + [words(15)]) + '"""\n[files]\nfolder = "p"\n')
    s.file("p/a.txt", "a")


def signer(s):
    """A self-signed signer in signer.p12, its password in pass.txt."""
    s.file("pass.txt", "pass\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                    "-subj", "/CN=Doc Example", "-keyout", "key.pem", "-out", "cert.pem"],
                   cwd=s.path, check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", "key.pem", "-in", "cert.pem",
                    "-out", "signer.p12", "-passout", "pass:pass"],
                   cwd=s.path, check=True, capture_output=True)
    os.remove(os.path.join(s.path, "key.pem"))
    os.remove(os.path.join(s.path, "cert.pem"))


def signed(s):
    """The demo's installer signed: SHA-256 alone (signed.exe), SHA-1 alone
    (sha1.exe), SHA-1 with SHA-256 nested (nested.exe), and signed.exe with
    a changed byte (changed.exe)."""
    signer(s)
    build_demo(s)
    sign = "osslsigncode sign -pkcs12 signer.p12 -readpass pass.txt"
    for command in (f"{sign} -h sha256 -in demo-setup.exe -out signed.exe",
                    f"{sign} -h sha1 -in demo-setup.exe -out sha1.exe",
                    f"{sign} -h sha256 -nest -in sha1.exe -out nested.exe"):
        code, output = s.run(command)
        assert code == 0, output
    shutil.copy(os.path.join(s.path, "signed.exe"), os.path.join(s.path, "changed.exe"))
    flip(os.path.join(s.path, "changed.exe"), 0x40)


def sign_script(s):
    """The guide's sign.sh, less its timestamp server, with a signer."""
    signer(s)
    sign = "osslsigncode sign -pkcs12 signer.p12 -readpass pass.txt"
    s.file("sign.sh", "#!/bin/sh\nset -e\n"
           f'{sign} -h sha1 -in "$1" -out "$1.sha1"\n'
           f'{sign} -h sha256 -nest -in "$1.sha1" -out "$2"\n'
           'rm "$1.sha1"\n')


def long_path(s):
    s.file("a.txt", "a")
    s.file("m.toml", 'title = "t"\n\n[[file]]\nsource = "a.txt"\npath = "short.txt"\n\n'
           '[[file]]\nsource = "a.txt"\npath = "' + "d" * 151 + '/long.txt"\n')


SETUPS = {
    "demo-program": lambda s: edit_demo(s, 'program = ""', 'program = "Viewer.exe"'),
    "demo-title": lambda s: edit_demo(s, 'title = "デモ追加データ　第一弾"', 'title = "Café"'),
    "demo-thumbs": lambda s: s.file("demo/payload/画像/Thumbs.db", "thumbs"),
    "demo-built": build_demo,
    "folder-links": folder_links,
    "layout": layout,
    "long-path": long_path,
    "wave-dash": lambda s: (s.file("a.txt", "a"), s.file(
        "m.toml", 'title = "1〜2"\n[[file]]\nsource = "a.txt"\npath = "a.txt"\n')),
    "payload-folder": lambda s: (s.file("payload/a.txt", "a"), s.file("payload/work/b.txt", "b"),
                                 s.file("payload/art.psd", "c")),
    "file-list": lambda s: (s.file("build/readme.txt", "read me"),
                            s.file("build/old-map.dat", "old")),
    "installer-table": lambda s: (s.file("art/addon.ico", open(
        os.path.join(REPO, "resources", "installer.ico"), "rb").read()),
        s.file("payload/a.txt", "a")),
    "400-files": lambda s: (files_of(s, "p", 400), s.file("m.toml", '[files]\nfolder = "p"\n')),
    "5068-files": lambda s: (sparse_total(s, "p", 5068, 123600000),
                             s.file("m.toml", '\n[files]\nfolder = "p"\n')),
    "70000-files": lambda s: (files_of(s, "p", 70000),
                              s.file("m.toml", '\n[files]\nfolder = "p"\n')),
    "changed-bytes": changed_bytes,
    "damaged-stream": damaged_stream,
    # 300 MB of zeros: a compressed entry of that size, packed in a second.
    "300-mb-entry": lambda s: (s.file("m.toml", '[files]\nfolder = "p"\n'),
                               s.file("p/maps/all.dat", b""),
                               os.truncate(os.path.join(s.path, "p/maps/all.dat"), 300000000)),
    "signed": signed,
    "sign-script": sign_script,
}
# Set-ups whose scratch folder holds no tree (a manifest of its own, whose
# build/ is the packager's).
BARE = {"file-list", "installer-table"}


def check(block, root):
    kind, name = block.mark or (None, None)
    if kind == "not run":
        return "not run", [], None
    if kind == "example" and name == "the-two-commands":
        return "checked", the_two_commands(block), None
    if kind == "example" and name == "demo-manifest":
        return "checked", demo_manifest_is_the_file(block), None
    if kind == "example" and name not in SETUPS:
        return "failed", [f"no set-up named '{name}'"], None
    scratch = Scratch(root, with_tree=name not in BARE)
    if name:
        SETUPS[name](scratch)
    if block.lang == "sh":
        problems, fixed = run_shell(block, scratch)
    elif block.lang == "toml":
        problems, fixed = run_toml(block, scratch)
    else:
        problems, fixed = run_output(block, scratch)
    return ("failed" if problems else "checked"), problems, fixed


def demo_manifest_is_the_file(block):
    """The guide's demo manifest is demo/manifest.toml, less its comments."""
    shown = [line for line in block.lines if not line.startswith("#")]
    real = [line for line in open(os.path.join(REPO, "demo", "manifest.toml"),
                                  encoding="utf-8").read().splitlines()
            if not line.startswith("#")]
    return [] if shown == real else ["it is not demo/manifest.toml (less its comments)"]


def the_two_commands(block):
    """scripts/demo.sh runs through to the closing message; scripts/test.sh
    is what runs this check, among the others."""
    commands = [shlex.split(c, comments=True)[0] for c in commands_of(block.lines)]
    if commands != ["scripts/demo.sh", "scripts/test.sh"]:
        return [f"the README's two commands are now {commands}"]
    r = subprocess.run(["bash", "scripts/demo.sh"], cwd=REPO, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=900)
    problems = [] if r.returncode == 0 else [
        "scripts/demo.sh ended with status " + str(r.returncode) + ":\n" +
        r.stdout.decode("utf-8", "replace")[-2000:]]
    if "e2e/doc_examples.py" not in open(os.path.join(REPO, "scripts", "test.sh")).read():
        problems.append("scripts/test.sh does not run e2e/doc_examples.py")
    return problems


def update(doc, fixes):
    """Writes each block's lines back into its document."""
    path = os.path.join(REPO, doc)
    text = open(path, encoding="utf-8").read().split("\n")
    for block, lines in sorted(fixes, key=lambda f: -f[0].line):
        end = block.line + len(block.lines)
        text[block.line:end] = [block.indent + line for line in lines]
    open(path, "w", encoding="utf-8").write("\n".join(text))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--update", action="store_true",
                    help="write the outputs that differ back into the documents")
    ap.add_argument("--keep", action="store_true", help="keep the scratch folders")
    ap.add_argument("--only", help="check only the block at DOC:LINE (its first line)")
    ap.add_argument("--doc", action="append", help="check only this document (repeatable)")
    args = ap.parse_args()
    for exe in (SFXPACK, LWC, STUB):
        if not os.path.exists(exe):
            print(f"doc examples: {exe} is missing (build the native and the windows preset)")
            return 1
    root = tempfile.mkdtemp(prefix="doc-examples-")
    counts = {"checked": 0, "not run": 0, "failed": 0}
    try:
        for doc in args.doc or DOCS:
            fixes = []
            for block in read_blocks(doc):
                if args.only and args.only != block.where():
                    continue
                verdict, problems, fixed = check(block, root)
                if verdict == "failed" and args.update and fixed is not None:
                    fixes.append((block, fixed))
                    verdict = "checked"
                    print(f"{block.where()}: updated")
                counts[verdict] += 1
                for p in problems if verdict == "failed" else []:
                    print(f"{block.where()}: {p}")
            if fixes:
                update(doc, fixes)
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
    print(f"doc examples: {counts['checked']} checked, {counts['not run']} not run, "
          f"{counts['failed']} failed")
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())

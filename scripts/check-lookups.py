#!/usr/bin/env python3
"""Checks the functions the installer stub looks up at run time against the
one table of them, platform/optional_calls.def (check-imports.sh runs it
beside the check of the imports).

    check-lookups.py --root ROOT --imports FILE --list FILE STUB_EXE
    check-lookups.py --self-test

It lists the table (library, function, oldest system that has it) and fails on

  - a call of LoadLibrary* or GetProcAddress in the stub's sources outside
    the table's lookups (platform/optional_calls.cpp) and the forwarders to
    Win32 (platform/win32/win32_services.cpp): a lookup that bypasses the
    table;
  - a library name in the stub's file (NAME.DLL) that it neither imports nor
    finds through the table;
  - a function name in the stub's file that the stub does not import and the
    table does not hold, where the name is one of the Win32 functions that
    the list of imports (scripts/imports-win95.txt) knows: a lookup written
    around the table.

FILE of --imports holds one "DLL<TAB>function" line per import of the stub.
Exit status 0 when everything passes, 1 on a failure, 2 on a usage error.
"""

import os
import re
import sys
import tempfile

# The folders whose sources make the stub; the packager's side and the
# simulated Windows are not part of it.
STUB_FOLDERS = ["app", "engine", "kit", "lwc", "package", "platform", "runtime", "text", "ui"]
NOT_STUB = ["package/writer", "lwc/encoder", "platform/sim"]
# The files that may call LoadLibraryA and GetProcAddress themselves.
LOOKUP_FILES = {"platform/optional_calls.cpp", "platform/win32/win32_services.cpp"}
TABLE = "platform/optional_calls.def"

ROW = re.compile(r'^OPTIONAL_CALL\(\s*(\w+)\s*,\s*(\w+)\s*,\s*"([^"]*)"\s*\)\s*$')
LOOKUP = re.compile(r"\b(LoadLibrary\w*|GetProcAddress)\s*\(")
DLL_NAME = re.compile(r"^[A-Za-z0-9_]+\.[Dd][Ll][Ll]$")


def read_table(root):
    """[(module.DLL, function, since)] from the table; raises on a bad row."""
    rows = []
    with open(os.path.join(root, TABLE), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.startswith("OPTIONAL_CALL("):
                continue
            m = ROW.match(line)
            if not m:
                raise ValueError(f"{TABLE}:{number}: a row must be one line: {line.strip()}")
            rows.append((m.group(1) + ".DLL", m.group(2), m.group(3)))
    return rows


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def source_lookups(root):
    """["path:line: text"] of every lookup outside the table's files."""
    found = []
    for folder in STUB_FOLDERS:
        base = os.path.join(root, folder)
        for here, dirs, files in os.walk(base):
            rel_here = os.path.relpath(here, root).replace(os.sep, "/")
            if any(rel_here == n or rel_here.startswith(n + "/") for n in NOT_STUB):
                dirs[:] = []
                continue
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                rel = f"{rel_here}/{name}"
                if rel in LOOKUP_FILES:
                    continue
                with open(os.path.join(here, name), encoding="utf-8", errors="replace") as f:
                    lines = strip_comments(f.read()).split("\n")
                for number, line in enumerate(lines, 1):
                    if LOOKUP.search(line):
                        found.append(f"{rel}:{number}: {line.strip()}")
    return found


def known_functions(list_path):
    """Every function name the list of imports knows (present, missing, stub)."""
    names = set()
    with open(list_path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[0] == "present":
                names.add(parts[2])
            elif len(parts) >= 2 and parts[0] in ("missing", "stub"):
                names.add(parts[1])
    return names


def file_strings(path):
    with open(path, "rb") as f:
        data = f.read()
    return {m.group().decode("ascii") for m in re.finditer(rb"[\x21-\x7e]{4,}", data)}


def binary_lookups(exe, imports, table, known):
    """Failures for library and function names in the stub outside imports and table."""
    imported_dlls = {dll.lower() for dll, _ in imports}
    imported_fns = {fn for _, fn in imports}
    table_dlls = {module.lower() for module, _, _ in table}
    table_fns = {name for _, name, _ in table}
    failures = []
    for s in sorted(file_strings(exe)):
        if DLL_NAME.match(s) and s.lower() not in imported_dlls | table_dlls:
            failures.append(f"the stub names the library {s}, which it does not import "
                            f"and the table does not hold")
        elif s in known and s not in imported_fns and s not in table_fns:
            failures.append(f"the stub names the function {s}, which it does not import "
                            f"and the table does not hold")
    return failures


def read_imports(path):
    imports = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "\t" in line:
                dll, fn = line.rstrip("\n").split("\t", 1)
                imports.append((dll, fn))
    return imports


def check(root, exe, imports, list_path, out):
    table = read_table(root)
    print("Looked up at run time (platform/optional_calls.def):", file=out)
    for module, name, since in table:
        print(f"  {module}!{name}  ({since})", file=out)
    failures = [f"{where}: a run-time lookup outside the table ({TABLE})"
                for where in source_lookups(root)]
    failures += binary_lookups(exe, imports, table, known_functions(list_path))
    for f in failures:
        print(f"check-lookups: FAIL: {f}", file=out)
    print(f"check-lookups: {len(table)} functions in the table, {len(failures)} flagged", file=out)
    return 1 if failures else 0


def self_test():
    """A planted lookup is caught in the sources and in the file; a clean tree passes."""
    failures = 0

    def expect(label, got, want):
        nonlocal failures
        if got != want:
            print(f"check-lookups self-test: FAIL: {label}: status {got}, expected {want}")
            failures += 1

    with tempfile.TemporaryDirectory() as tmp:
        def write(rel, text):
            path = os.path.join(tmp, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)

        write(TABLE, 'OPTIONAL_CALL(KERNEL32, GetDiskFreeSpaceExA, "Windows 95 OSR2")\n')
        write("platform/optional_calls.cpp", 'Os().GetProcAddress(module, "x");\n')
        write("engine/free_space.cpp",
              "// GetProcAddress(kernel, ...) in a comment is no lookup\n"
              "Module m = LoadOptionalModule(OptionalCall::GetDiskFreeSpaceExA);\n")
        write("platform/sim/sim_volumes.cpp", "ProcAddress SimulatedWindows::GetProcAddress(\n")
        write("list.txt", "present KERNEL32 CreateFileA x\nmissing GetDiskFreeSpaceExA x\n"
                          "missing GetLongPathNameA x\n")
        imports = [("KERNEL32.dll", "CreateFileA")]
        stub = os.path.join(tmp, "stub.exe")
        with open(stub, "wb") as f:
            f.write(b"MZ\0KERNEL32.dll\0CreateFileA\0KERNEL32.DLL\0GetDiskFreeSpaceExA\0")
        list_path = os.path.join(tmp, "list.txt")
        sink = open(os.devnull, "w")
        expect("clean tree", check(tmp, stub, imports, list_path, sink), 0)

        # A lookup in the sources that passes the table by.
        write("engine/planted.cpp", 'ProcAddress p = Os().GetProcAddress(kernel, "GetLongPathNameA");\n')
        expect("planted source lookup", check(tmp, stub, imports, list_path, sink), 1)
        os.remove(os.path.join(tmp, "engine/planted.cpp"))
        write("kit/win32/planted.cpp", 'HMODULE h = ::LoadLibraryA ("SHLWAPI.DLL");\n')
        expect("planted direct LoadLibrary", check(tmp, stub, imports, list_path, sink), 1)
        os.remove(os.path.join(tmp, "kit/win32/planted.cpp"))
        expect("clean again", check(tmp, stub, imports, list_path, sink), 0)

        # Names in the file: a function Windows 95 lacks, a library not imported.
        for planted in (b"GetLongPathNameA", b"SHLWAPI.DLL"):
            with open(stub, "ab") as f:
                f.write(b"\0" + planted + b"\0")
            expect(f"planted {planted.decode()} in the file",
                   check(tmp, stub, imports, list_path, sink), 1)
            with open(stub, "wb") as f:
                f.write(b"MZ\0KERNEL32.dll\0CreateFileA\0KERNEL32.DLL\0GetDiskFreeSpaceExA\0")

        # A row split over two lines is refused rather than misread.
        write(TABLE, 'OPTIONAL_CALL(KERNEL32, GetDiskFreeSpaceExA,\n  "Windows 95 OSR2")\n')
        try:
            read_table(tmp)
            expect("split row", 0, 1)
        except ValueError:
            pass
        sink.close()
    if failures == 0:
        print("check-lookups self-test: OK")
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = imports_path = list_path = exe = None
    args = argv[1:]
    while args:
        a = args.pop(0)
        if a in ("--root", "--imports", "--list") and args:
            v = args.pop(0)
            if a == "--root":
                root = v
            elif a == "--imports":
                imports_path = v
            else:
                list_path = v
        else:
            exe = a
    if not (root and imports_path and list_path and exe):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        return check(root, exe, read_imports(imports_path), list_path, sys.stdout)
    except (OSError, ValueError) as e:
        print(f"check-lookups: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

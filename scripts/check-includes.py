#!/usr/bin/env python3
"""Checks that every #include of the source tree points down the layers.

Each file of a layer folder may include only the headers of its own layer
and of the layers below it (cmake/layers.cmake lists them). A quoted include
whose first folder is one of the tree's folders is checked; system headers
(<...>) and includes of tests, benchmarks and fuzzers are not. Prints one
line per include that points up and exits 1 when there is any.

    scripts/check-includes.py [ROOT]   # the tree (default: this checkout)
    scripts/check-includes.py --self-test
"""
import os
import re
import sys
import tempfile

# The tree's own folders: an include that starts with one of them is ours.
PROJECT_FOLDERS = ("runtime", "text", "platform", "package", "kit", "engine", "ui", "app", "tools")

# Header groups, each a regular expression on the included path.
RUNTIME = r"runtime/"
TEXT = r"text/"
# The codec, and the byte-order header it shares with the package records.
CODEC = r"package/(lwc_|little_endian\.h$)"
PLATFORM = r"platform/[^/]+$"        # the interface, not win32/ or sim/
PLATFORM_WIN32 = r"platform/win32/"
PLATFORM_SIM = r"platform/sim/"
PACKAGE = r"package/"
KIT = r"kit/[^/]+$"
KIT_WIN32 = r"kit/win32/"
ENGINE = r"engine/"
UI = r"ui/[^/]+$"
UI_WIN32 = r"ui/win32/"
APP = r"app/[^/]+$"
APP_WIN32 = r"app/win32/"
TOOLS = r"tools/"

# (files, what they may include), the first matching rule decides; a
# layer's files may include their own layer and the layers below it.
RULES = [
    (r"runtime/", [RUNTIME]),
    (r"text/", [TEXT]),
    # The lwc command's logic also knows the Windows device names.
    (r"package/lwc_tool", [CODEC, TEXT]),
    (r"package/(lwc_|little_endian)", [CODEC]),
    (r"platform/win32/", [PLATFORM_WIN32, PLATFORM, TEXT]),
    (r"platform/sim/", [PLATFORM_SIM, PLATFORM, TEXT]),
    (r"platform/", [PLATFORM, TEXT]),
    (r"package/", [PACKAGE, PLATFORM, TEXT]),
    (r"kit/win32/", [KIT_WIN32, KIT, PLATFORM_WIN32, PLATFORM, TEXT]),
    (r"kit/", [KIT, RUNTIME, PLATFORM, TEXT]),
    (r"engine/", [ENGINE, KIT, PACKAGE, PLATFORM, TEXT]),
    (r"ui/win32/", [UI_WIN32, UI, ENGINE, KIT_WIN32, KIT, PACKAGE, PLATFORM, TEXT]),
    (r"ui/", [UI, ENGINE, KIT, PACKAGE, PLATFORM, TEXT]),
    (r"app/win32/", [APP_WIN32, APP, UI_WIN32, UI, ENGINE, KIT_WIN32, KIT, PACKAGE,
                     PLATFORM_WIN32, PLATFORM, TEXT]),
    (r"app/", [APP, ENGINE, KIT, PACKAGE, PLATFORM, TEXT]),
    # The tools sit on top of the portable layers; nothing of Win32 or of the
    # simulated Windows.
    (r"tools/", [TOOLS, UI, ENGINE, KIT, PACKAGE, PLATFORM, TEXT]),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")


def rule_for(path):
    for files, allowed in RULES:
        if re.match(files, path):
            return allowed
    return None


def check(root):
    """Returns the upward includes of the tree at `root`, one line each."""
    faults = []
    for folder in PROJECT_FOLDERS:
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(dirpath, name)
                path = os.path.relpath(full, root).replace(os.sep, "/")
                allowed = rule_for(path)
                if allowed is None:
                    continue
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if target.split("/", 1)[0] not in PROJECT_FOLDERS:
                            continue
                        if not any(re.match(a, target) for a in allowed):
                            faults.append(f"{path}:{number}: includes {target}, which lies above it")
    return faults


def self_test():
    """The check on small trees: each upward include is found, a tree that
    points down passes."""
    upward = [
        ("engine/a.cpp", "app/startup.h"),
        ("engine/a.cpp", "ui/layout.h"),
        ("engine/a.cpp", "tools/sfxpack/manifest.h"),
        ("ui/a.cpp", "app/startup.h"),
        ("platform/sim/a.cpp", "engine/install_job.h"),
        ("platform/a.h", "package/records.h"),
        ("platform/a.h", "kit/cfile.h"),
        ("package/a.cpp", "engine/install_job.h"),
        ("package/lwc_a.cpp", "platform/services.h"),
        ("package/lwc_a.cpp", "package/records.h"),
        ("kit/a.cpp", "engine/install_job.h"),
        ("kit/a.cpp", "kit/win32/cwnd.h"),
        ("text/a.cpp", "platform/services.h"),
        ("tools/a.cpp", "platform/sim/simulated_windows.h"),
        ("engine/a.cpp", "platform/win32/win32_services.h"),
    ]
    downward = [
        ("engine/a.cpp", "kit/cfile.h"),
        ("engine/a.cpp", "package/records.h"),
        ("engine/a.cpp", "text/path_text.h"),
        ("ui/win32/a.cpp", "kit/win32/cwnd.h"),
        ("app/a.cpp", "engine/install_job.h"),
        ("package/a.cpp", "package/lwc_decoder.h"),
        ("platform/sim/a.cpp", "text/path_text.h"),
        ("tools/a.cpp", "ui/layout.h"),
        ("engine/a.cpp", "gtest/gtest.h"),  # not ours: never checked
    ]
    failures = 0
    for cases, expect_fault in ((upward, True), (downward, False)):
        for source, header in cases:
            with tempfile.TemporaryDirectory() as root:
                full = os.path.join(root, source)
                os.makedirs(os.path.dirname(full))
                with open(full, "w") as f:
                    f.write(f'// test\n#include <cstdint>\n#include "{header}"\n')
                faults = check(root)
                if bool(faults) != expect_fault:
                    print(f"self-test: {source} including {header}: "
                          f"{'not found' if expect_fault else 'refused'}")
                    failures += 1
    print(f"self-test: {len(upward)} upward and {len(downward)} downward includes, "
          f"{failures} misjudged")
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-includes: {len(faults)} include(s) point up the layers")
        return 1
    print("check-includes: every include points down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

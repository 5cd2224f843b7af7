#!/usr/bin/env python3
"""Checks that every #include of the source tree points down the layers.

Each file of a layer folder may include only the headers of its own layer
and of the layers below it (cmake/layers.cmake lists them). A quoted include
whose first folder is one of the tree's folders is checked; system headers
(<...>) and includes of tests, benchmarks and fuzzers are not. Prints one
line per include that points up and exits 1 when there is any.

    scripts/check-includes.py [ROOT]   # the tree (default: this checkout)
    scripts/check-includes.py --self-test
    scripts/check-includes.py --graph [ROOT]   # the layers by floor, drawn from the includes
"""
import os
import re
import sys
import tempfile

# The layers, each a folder (cmake/layers.cmake makes one library of each),
# and the layers each may include besides itself. A file belongs to the
# deepest layer folder that holds it: platform/sim/x.cpp to platform/sim,
# platform/x.cpp to platform. Listed bottom up.
TOOLS_BASE = ["ui", "engine", "kit", "package/writer", "package", "lwc/encoder", "lwc/decoder",
              "lwc", "platform", "text", "runtime"]


def sfxpack_parts(*parts):
    """The given parts of sfxpack, and everything the tools may include."""
    return [f"tools/sfxpack/{part}" for part in parts] + ["tools", *TOOLS_BASE]


LAYERS = {
    "runtime": [],
    "text": [],
    "lwc": [],                                   # the block's layout
    "lwc/decoder": ["lwc"],
    "lwc/encoder": ["lwc"],
    "platform": ["text"],
    "platform/win32": ["platform", "text"],
    "platform/sim": ["platform", "text"],
    "package": ["lwc/decoder", "lwc", "platform", "text"],
    "package/writer": ["package", "lwc/encoder", "lwc/decoder", "lwc", "platform", "text"],
    "kit": ["runtime", "platform", "text"],
    "kit/win32": ["kit", "platform/win32", "platform", "text"],
    "engine": ["kit", "package", "lwc", "platform", "text"],
    "ui": ["engine", "kit", "package", "lwc", "platform", "text"],
    "ui/win32": ["ui", "engine", "kit/win32", "kit", "package", "lwc", "platform/win32",
                 "platform", "text"],
    "app": ["engine", "kit", "package", "lwc", "platform", "text"],
    "app/win32": ["app", "ui/win32", "ui", "engine", "kit/win32", "kit", "package", "lwc",
                  "platform/win32", "platform", "text"],
    # The tools sit on top of the portable layers and the packager's side;
    # nothing of Win32 or of the simulated Windows.
    "tools": TOOLS_BASE,
    # sfxpack's parts, on top of the tools' shared code (tools/pe, ...).
    "tools/sfxpack/text": ["tools", *TOOLS_BASE],
    "tools/sfxpack/system": [*sfxpack_parts("text")],
    "tools/sfxpack/report": [*sfxpack_parts("text")],
    "tools/sfxpack/dialog": [*sfxpack_parts("report", "text")],
    "tools/sfxpack/signing": [*sfxpack_parts("report", "system", "text")],
    "tools/sfxpack/manifest": [*sfxpack_parts("signing", "dialog", "report", "system", "text")],
    "tools/sfxpack/packing": [*sfxpack_parts("manifest", "signing", "dialog", "report", "system",
                                             "text")],
    "tools/sfxpack/commands": [*sfxpack_parts("packing", "manifest", "signing", "dialog",
                                              "report", "system", "text")],
    # main.cpp: hands the command line to the commands.
    "tools/sfxpack": [*sfxpack_parts("commands", "packing", "manifest", "signing", "dialog",
                                     "report", "system", "text")],
}

# The tree's own top folders: an include that starts with one of them is ours.
PROJECT_FOLDERS = sorted({layer.split("/")[0] for layer in LAYERS})


def layer_of(path):
    """The deepest layer folder holding `path` (a file or a header named in
    an include), or None."""
    parts = path.split("/")[:-1]
    while parts:
        folder = "/".join(parts)
        if folder in LAYERS:
            return folder
        parts.pop()
    return None


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")


def includes(root):
    """Yields (path, line number, layer, included path, its layer) for every
    quoted include of ours in the layer folders of the tree at `root`."""
    for folder in PROJECT_FOLDERS:
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(dirpath, name)
                path = os.path.relpath(full, root).replace(os.sep, "/")
                layer = layer_of(path)
                if layer is None:
                    continue
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if target.split("/", 1)[0] not in PROJECT_FOLDERS:
                            continue
                        yield path, number, layer, target, layer_of(target)


def check(root):
    """Returns the upward includes of the tree at `root`, one line each."""
    faults = []
    for path, number, layer, target, target_layer in includes(root):
        if target_layer not in {layer, *LAYERS[layer]}:
            faults.append(f"{path}:{number}: includes {target}, which lies above it")
    return faults


def graph(root):
    """The layers as the includes draw them: each layer on the floor one
    above the highest layer it includes, with the layers it includes."""
    edges = {layer: set() for layer in LAYERS}
    for _, _, layer, _, target_layer in includes(root):
        if target_layer != layer and target_layer is not None:
            edges[layer].add(target_layer)
    floor = {}

    def floor_of(layer, seen=()):
        if layer in seen:
            raise SystemExit(f"check-includes: a cycle through {layer}")
        if layer not in floor:
            floor[layer] = 1 + max((floor_of(t, seen + (layer,)) for t in edges[layer]),
                                   default=-1)
        return floor[layer]

    for layer in LAYERS:
        floor_of(layer)
    lines = []
    for level in range(max(floor.values()) + 1):
        for layer in sorted(l for l in LAYERS if floor[l] == level):
            below = ", ".join(sorted(edges[layer], key=lambda t: (-floor[t], t)))
            lines.append(f"floor {level}: {layer}" + (f" -> {below}" if below else ""))
    return lines


def self_test():
    """The check on small trees: each upward include is found, a tree that
    points down passes."""
    upward = [
        ("engine/a.cpp", "app/startup.h"),
        ("engine/a.cpp", "ui/layout.h"),
        ("engine/a.cpp", "tools/sfxpack/manifest/manifest.h"),
        ("ui/a.cpp", "app/startup.h"),
        ("platform/sim/a.cpp", "engine/install_job.h"),
        ("platform/a.h", "package/records.h"),
        ("platform/a.h", "kit/cfile.h"),
        ("package/a.cpp", "engine/install_job.h"),
        ("lwc/decoder/a.cpp", "platform/services.h"),
        ("lwc/decoder/a.cpp", "package/records.h"),
        ("lwc/decoder/a.cpp", "lwc/encoder/lwc_encoder.h"),
        ("lwc/encoder/a.cpp", "lwc/decoder/lwc_decoder.h"),
        ("lwc/a.h", "lwc/decoder/lwc_decoder.h"),
        ("engine/a.cpp", "lwc/encoder/lwc_encoder.h"),
        ("engine/a.cpp", "package/writer/package_writer.h"),
        ("package/a.cpp", "lwc/encoder/lwc_encoder.h"),
        ("package/a.cpp", "package/writer/package_writer.h"),
        ("app/a.cpp", "tools/sfxpack/manifest/manifest.h"),
        ("kit/a.cpp", "engine/install_job.h"),
        ("kit/a.cpp", "kit/win32/cwnd.h"),
        ("text/a.cpp", "platform/services.h"),
        ("tools/a.cpp", "platform/sim/simulated_windows.h"),
        ("engine/a.cpp", "platform/win32/win32_services.h"),
        ("tools/pe/a.cpp", "tools/sfxpack/manifest/manifest.h"),
        ("tools/sfxpack/text/a.cpp", "tools/sfxpack/system/file_io.h"),
        ("tools/sfxpack/report/a.cpp", "tools/sfxpack/commands/commands.h"),
        ("tools/sfxpack/signing/a.cpp", "tools/sfxpack/manifest/manifest.h"),
        ("tools/sfxpack/manifest/a.cpp", "tools/sfxpack/packing/pack_plan.h"),
        ("tools/sfxpack/dialog/a.cpp", "tools/sfxpack/system/file_io.h"),
        ("tools/sfxpack/packing/a.cpp", "tools/sfxpack/commands/commands.h"),
    ]
    downward = [
        ("engine/a.cpp", "kit/cfile.h"),
        ("engine/a.cpp", "package/records.h"),
        ("engine/a.cpp", "text/path_text.h"),
        ("ui/win32/a.cpp", "kit/win32/cwnd.h"),
        ("app/a.cpp", "engine/install_job.h"),
        ("package/a.cpp", "lwc/decoder/lwc_decoder.h"),
        ("platform/sim/a.cpp", "text/path_text.h"),
        ("tools/a.cpp", "ui/layout.h"),
        ("tools/sfxpack/main.cpp", "tools/sfxpack/commands/commands.h"),
        ("tools/sfxpack/commands/a.cpp", "tools/sfxpack/manifest/manifest.h"),
        ("tools/sfxpack/manifest/a.cpp", "tools/sfxpack/report/error_line.h"),
        ("tools/sfxpack/system/a.cpp", "tools/system_reason.h"),
        ("tools/sfxpack/text/a.cpp", "package/records.h"),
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
    if argv[1:2] == ["--graph"]:
        root = argv[2] if len(argv) > 2 else os.path.join(os.path.dirname(__file__), "..")
        print("\n".join(graph(os.path.abspath(root))))
        return 0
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

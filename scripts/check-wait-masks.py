#!/usr/bin/env python3
"""Checks that the stub's machine code waits with no wake mask above 0xFF.

Windows 95, 98, Me, NT 4.0 and 2000 refuse MsgWaitForMultipleObjects with a
flag they lack in its mask (QS_RAWINPUT 0x400 from Windows XP on, QS_TOUCH
0x800 and QS_POINTER 0x1000 from Windows 8), and mingw-w64's QS_ALLINPUT,
QS_ALLEVENTS and QS_INPUT hold QS_RAWINPUT. The check disassembles the
stub and fails on

  - a call of the imported MsgWaitForMultipleObjects whose mask (its fifth
    argument, pushed first or stored at 0x10(%esp)) is an immediate above
    0xFF;
  - anywhere in the code, one of the wide masks as the headers give them
    (QS_ALLINPUT 0x4FF or 0x1CFF, QS_ALLEVENTS 0x4BF or 0x1CBF, QS_INPUT
    0x407 or 0x1C07, each also with QS_ALLPOSTMESSAGE) put into a call's
    argument slot, on the stack or in a register, in the instructions
    before a call: the wait's own mask passes through the services' table,
    whose call is virtual, so its place alone cannot tell it.

    scripts/check-wait-masks.py STUB_EXE
    scripts/check-wait-masks.py --self-test   # builds two small programs with mingw-w64

Exit status: 0 when nothing is found, 1 when something is, 2 on a tool error.
"""
import os
import re
import subprocess
import sys
import tempfile

OBJDUMP = os.environ.get("OBJDUMP", "i686-w64-mingw32-objdump")
WINDOW = 16           # instructions looked at before a call


def run(args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


def import_slots(exe, wanted):
    """The addresses of the import-table slots of the functions `wanted`."""
    p = run([OBJDUMP, "-p", exe])
    base = int(re.search(r"ImageBase\s+([0-9a-f]+)", p).group(1), 16)
    descriptors = re.findall(r"^ [0-9a-f]{8}\t[0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8} "
                             r"([0-9a-f]{8})$", p, re.M)
    slots = set()
    for first, block in zip(descriptors, re.split(r"\n\tDLL Name: ", p)[1:]):
        names = re.findall(r"^\t[0-9a-f]+\t +[0-9]+ +(\S+)", block, re.M)
        for i, name in enumerate(names):
            if name in wanted:
                slots.add(base + int(first, 16) + 4 * i)
    return slots


def immediate(instruction):
    m = re.search(r"\$0x([0-9a-f]+),", instruction) or re.search(r"push\s+\$0x([0-9a-f]+)$",
                                                                   instruction)
    return int(m.group(1), 16) if m else None


# The wide masks as mingw-w64's headers give them (QS_INPUT, QS_ALLEVENTS,
# QS_ALLINPUT, with the Windows 8 flags or without), alone or with
# QS_ALLPOSTMESSAGE.
WIDE_MASKS = {base | later | post for base in (0x407, 0x4BF, 0x4FF)
              for later in (0, 0x1800) for post in (0, 0x100)}


def wide_mask(value):
    return value in WIDE_MASKS


def findings(exe):
    slots = import_slots(exe, {"MsgWaitForMultipleObjects"})
    lines = [l for l in run([OBJDUMP, "-d", "--no-show-raw-insn", exe]).splitlines()
             if re.match(r"^ +[0-9a-f]+:\t", l)]
    # Thunks that jump to the import ("jmp *SLOT") count as the import.
    targets = {f"*0x{s:x}" for s in slots}
    for l in lines:
        addr, _, text = l.strip().partition(":\t")
        if text.startswith("jmp") and text.split()[-1] in targets:
            targets.add(f"0x{int(addr, 16):x}")
    out = []
    for i, l in enumerate(lines):
        text = l.split(":\t", 1)[1].strip()
        if not text.startswith("call"):
            continue
        before = [b.split(":\t", 1)[1].strip() for b in lines[max(0, i - WINDOW):i]]
        operand = text.split()[-1]
        if operand in targets:
            pushes = [b for b in before if b.startswith("push")]
            mask_pushes = pushes[-5:-4] if len(pushes) >= 5 else []
            slot = [b for b in before if b.endswith(",0x10(%esp)")]
            for b in mask_pushes + slot[-1:]:
                v = immediate(b)
                if v is not None and v > 0xFF:
                    out.append(f"{l.strip()}: MsgWaitForMultipleObjects with mask 0x{v:X} ({b})")
        for b in before:
            v = immediate(b)
            if v is not None and wide_mask(v) and ("%esp" in b or b.startswith("push") or
                                                   re.search(r",%e[a-d]x$", b)):
                out.append(f"{l.strip()}: wake mask 0x{v:X} before the call ({b})")
    return sorted(set(out))


SELF_TEST = r"""
#include <windows.h>
int WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) {
  HANDLE h = (HANDLE)(ULONG_PTR)d;
  return (int)MsgWaitForMultipleObjects(d & 1, &h, FALSE, (DWORD)d, MASK);
}
"""


def self_test():
    gcc = os.environ.get("CC_MINGW", "i686-w64-mingw32-gcc")
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "wait.c")
        with open(src, "w") as f:
            f.write(SELF_TEST)
        for mask, flagged in (("QS_ALLINPUT", True), ("0x4BF", True), ("0xFF", False),
                              ("QS_ALLINPUT & 0xFF", False)):
            for opt in ("-O0", "-Os"):
                exe = os.path.join(tmp, "wait.exe")
                subprocess.run([gcc, opt, "-mwindows", f"-DMASK=({mask})", src, "-o", exe],
                               check=True)
                found = findings(exe)
                if bool(found) != flagged:
                    print(f"check-wait-masks: self-test FAILED: mask {mask} {opt}: {found}")
                    ok = False
    print("check-wait-masks: self-test " + ("passed" if ok else "failed"))
    return 0 if ok else 1


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    try:
        found = findings(sys.argv[1])
    except (subprocess.CalledProcessError, OSError, AttributeError) as e:
        print(f"check-wait-masks: cannot read {sys.argv[1]}: {e}", file=sys.stderr)
        return 2
    for f in found:
        print(f"check-wait-masks: FAIL: {f}")
    if not found:
        print("check-wait-masks: no wake mask above 0xFF in the stub's code")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

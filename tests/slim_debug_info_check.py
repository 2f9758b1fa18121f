#!/usr/bin/env python3
"""tools/slim_debug_info.py on a small program built as each build type builds the programs, with each
toolchain: it cuts a program of DWARF 4 (also one without .debug_ranges), leaves any other program as it
is with one line saying so (a Release or Debug build's DWARF 5, no debug information at all), and never
fails: the build runs it after every link.

    slim_debug_info_check.py --build-type NAME=FLAGS ... --toolchain NAME COMPILER OBJCOPY OBJDUMP BASE_FLAGS ...

The first toolchain is also given a program of DWARF 4 whose units need no range lists, and one without
debug information."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

from debug_info_check import faults

# An inlined call, a local variable and a function of its own, with main placed apart at -O2.
SOURCE = r"""
#include <cstdio>
static inline int Twice(int value) { return value * 2; }
__attribute__((noinline)) int Scaled(int value) {
    int result = Twice(value) + 1;
    std::printf("%d\n", result);
    return result;
}
int main(int count, char**) { return Scaled(count) > 100; }
"""
# Code in one piece (no header's inline functions placed apart): at -O0 its unit needs no range list.
SOURCE_IN_ONE_PIECE = r"""
int Scaled(int value) {
    int result = value * 2 + 1;
    return result;
}
int main(int count, char**) { return Scaled(count) > 100; }
"""
VERSION = re.compile(r"^\s+Version:\s+(\d+)", re.M)


def build(compiler, flags, work, name, text):
    source = os.path.join(work, name + ".cpp")
    with open(source, "w") as f:
        f.write(text)
    program = os.path.join(work, name + ".exe")
    subprocess.run([compiler, *flags.split(), "-static", source, "-o", program], check=True, timeout=300)
    return program


def check(case, compiler, objcopy, objdump, flags, work, expect_no_ranges=False):
    """What is wrong with the tool's handling of the case's program ([] when nothing), and whether the
    program was one to cut."""
    name = re.sub(r"\W+", "_", case)
    program = build(compiler, flags, work, name, SOURCE_IN_ONE_PIECE if expect_no_ranges else SOURCE)
    dump = subprocess.run([objdump, "-h", "--dwarf=info", program], check=True, capture_output=True, text=True)
    if expect_no_ranges and " .debug_ranges " in dump.stdout:
        return [f"{case}: the program has .debug_ranges, so the case does not show what it should"], False
    to_cut = "4" in VERSION.findall(dump.stdout)
    with open(program, "rb") as f:
        before = f.read()
    tool = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "slim_debug_info.py")
    run = subprocess.run([sys.executable, tool, objcopy, program], capture_output=True, text=True, timeout=300)
    said = run.stdout.splitlines()
    wrong = []
    if run.returncode != 0 or run.stderr:
        wrong.append(f"exit status {run.returncode}, error output:\n{run.stderr.strip()[-2000:]}")
    if len(said) != 1 or not said[0].startswith(name + ".exe: "):
        wrong.append(f"said {said!r} instead of one line about the program")
    if to_cut:
        if said and "kept" not in said[0]:
            wrong.append("a program of DWARF 4 was not cut")
        wrong += faults(objdump, program, least_functions=1)[0]
    else:
        with open(program, "rb") as f:
            if f.read() != before:
                wrong.append("a program with nothing to cut was changed")
        if said and "left as it is" not in said[0]:
            wrong.append("the line does not say the program is left as it is")
    print(f"{case}: {said[0] if said else '(nothing said)'}", flush=True)
    return [f"{case}: {w}" for w in wrong], to_cut


# A line table whose sequence ends before the last row kept (0x1010, end at 0x1008): the compiler writes
# none, but the tool must refuse it as malformed, not loop on the negative advance it would write.
BACKWARD_TABLE_CHECK = r"""
import struct, sys
sys.path.insert(0, sys.argv[1])
import slim_debug_info as tool
header = struct.pack("<BBBbBB", 1, 1, 1, -5, 14, 13) + bytes([0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1])
header += b"\0" + b"a.c\0\0\0\0" + b"\0"
program = b"\0\x09\x02" + (0x1000).to_bytes(8, "little") + b"\x01"  # a row at 0x1000
program += b"\x02\x10\x03\x01\x01"  # and at 0x1010, a line on
program += b"\0\x09\x02" + (0x1008).to_bytes(8, "little") + b"\0\x01\x01"  # the end, back at 0x1008
body = struct.pack("<HI", 4, len(header)) + header + program
try:
    tool.logical_lines(struct.pack("<I", len(body)) + body, 0, [], 8)
    print("accepted")
except tool.Malformed as error:
    print("malformed:", error)
"""


def check_backward_table():
    """What is wrong with the tool's handling of a line table whose address moves back ([] when nothing)."""
    tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools")
    try:
        run = subprocess.run([sys.executable, "-c", BACKWARD_TABLE_CHECK, tools], capture_output=True, text=True,
                             timeout=30)
    except subprocess.TimeoutExpired:
        return ["a line table that ends before its last row: the tool did not return in 30 s"]
    print(f"a line table that ends before its last row: {run.stdout.strip()}", flush=True)
    if run.returncode != 0 or not run.stdout.startswith("malformed:"):
        return [f"a line table that ends before its last row was not refused as malformed: {run.stdout}{run.stderr}"]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-type", action="append", required=True, metavar="NAME=FLAGS")
    parser.add_argument("--toolchain", action="append", nargs=5, required=True,
                        metavar=("NAME", "COMPILER", "OBJCOPY", "OBJDUMP", "BASE_FLAGS"))
    arguments = parser.parse_args()
    build_types = [entry.split("=", 1) for entry in arguments.build_type]
    wrong = check_backward_table()
    cut = 0
    with tempfile.TemporaryDirectory() as work:
        for t, (toolchain, compiler, objcopy, objdump, base) in enumerate(arguments.toolchain):
            cases = [(f"{toolchain} {build_type}", f"{base} {flags}", False) for build_type, flags in build_types]
            if t == 0:
                cases += [(f"{toolchain} DWARF 4 without range lists", f"{base} -O0 -gdwarf-4", True),
                          (f"{toolchain} without debug information", f"{base} -O2 -s", False)]
            for case, flags, no_ranges in cases:
                found, to_cut = check(case, compiler, objcopy, objdump, flags, work, no_ranges)
                wrong += found
                cut += to_cut
    if not cut:
        wrong.append("no case had debug information to cut")
    if wrong:
        print("\n".join(wrong))
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()

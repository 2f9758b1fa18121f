#!/usr/bin/env python3
"""Fails when a program carries more of its own DWARF than its call stacks print (tools/slim_debug_info.py):
its units of DWARF 4 hold functions and the scopes around them, but no variables, parameters or inlined
calls, and .debug_loc is gone. The whole of it cost seconds at a run's first call stack.

    debug_info_check.py OBJDUMP PROGRAM.exe [OBJDUMP PROGRAM.exe ...]"""
import re
import subprocess
import sys

UNIT = re.compile(r"^\s+Compilation Unit @ offset", re.M)
VERSION = re.compile(r"^\s+Version:\s+(\d+)", re.M)
ENTRY = re.compile(r"^ <(\d+)><[0-9a-f]+>: Abbrev Number: \d+ \((DW_TAG_\w+)\)", re.M)
INLINED = "DW_TAG_inlined_subroutine"


def count(units):
    """Entries by tag in the units of DWARF 4."""
    tags = {}
    for unit in units:
        version = VERSION.search(unit)
        if version and version.group(1) == "4":
            for _, tag in ENTRY.findall(unit):
                tags[tag] = tags.get(tag, 0) + 1
    return tags


def faults(objdump, program, least_functions=100):
    """What the program carries beyond what its call stacks print (none: []), and how many functions its
    units of DWARF 4 hold."""
    sections = subprocess.run([objdump, "-h", program], check=True, capture_output=True, text=True).stdout
    info = subprocess.run([objdump, "--dwarf=info", program], check=True, capture_output=True, text=True)
    tags = count(UNIT.split(info.stdout)[1:])
    found = [f"{tags[t]} {t}" for t in ("DW_TAG_variable", "DW_TAG_formal_parameter", INLINED) if tags.get(t)]
    if " .debug_loc " in sections:
        found.append(".debug_loc is still there")
    functions = tags.get("DW_TAG_subprogram", 0)
    if functions < least_functions:
        found.append(f"only {functions} functions are left")
    if "Warning" in info.stderr:
        found.append("objdump warns: " + info.stderr.strip()[:300])
    return found, functions


def main():
    failed = False
    arguments = sys.argv[1:]
    for objdump, program in zip(arguments[::2], arguments[1::2]):
        found, functions = faults(objdump, program)
        if found:
            failed = True
            print(f"{program}: " + "; ".join(found))
        else:
            print(f"{program}: {functions} functions, nothing else of its own code")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()

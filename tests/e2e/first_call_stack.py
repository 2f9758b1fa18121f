#!/usr/bin/env python3
"""Figures of the first call stack a game program writes (run by hand, not by CTest; it checks nothing):
the program enters the main scene with an item list of one model whose texture is missing, so the item
renderer's load writes the run's first call stack. Printed per program: the first walk's time (the
"Call stack" scope of _profile.txt, whose first sample loads the symbols), the load of the list ("Init
item renderer") and the program's peak resident memory, beside the same run with the shipped list,
which writes no call stack; and whether the stack names its functions with their source lines.

A third case runs a copy of the program whose symbol engine starts without DBGHELP_NOLIVE (the copy sets
a variable of another name instead), which shows what that variable saves at the first walk: without it
the engine follows the Unix libraries under the process and reads their list again at every module join.

    first_call_stack.py [RUNS]      RUNS runs of each case (3 by default); VANTREL_E2E_PROGRAMS picks
                                    the programs (both x64 programs by default)"""
import os
import re
import subprocess
import sys
import time

from client_e2e import programs, start_game
from harness import BUILD, DEVICE_READY, Failure, profile_figure, wait_until
from test_call_stack import BROKEN_LIST
# A frame of a written call stack: "   module: Function - file - Line N".
FRAME_WITH_LINE = re.compile(r"^   \S+: \S.* - .+\.(cpp|h) - Line \d+$", re.M)


def peak_resident_mb(program):
    """The peak resident memory (VmHWM) of the program's Wine process, in MB."""
    out = subprocess.run(["ps", "-s", str(program.process.pid), "-o", "pid=,args="], capture_output=True,
                         text=True, timeout=10).stdout
    peaks = []
    for line in out.splitlines():
        pid, args = line.split(None, 1)
        if program.exe_name not in args:
            continue
        try:
            with open(f"/proc/{pid}/status") as f:
                peaks += [int(l.split()[1]) for l in f if l.startswith("VmHWM:")]
        except OSError:
            pass
    if not peaks:
        raise Failure("the program's process is not found:\n" + out)
    return max(peaks) / 1024


# The variable that keeps Wine's symbol engine to the modules it is given (code/engine/LogFile.cpp), and a
# name of the same length that nothing reads, for the copy that goes without it.
NOLIVE = b"DBGHELP_NOLIVE\0"
UNREAD = b"VANTREL_UNREAD\0"


def copy_without_nolive(exe):
    """Writes a copy of the program beside it that sets no DBGHELP_NOLIVE, and returns its name; None when
    the program names the variable other than once (it no longer sets it, or the figure would be unsure)."""
    with open(os.path.join(BUILD, "code", exe), "rb") as f:
        data = f.read()
    if data.count(NOLIVE) != 1:
        return None
    name = os.path.splitext(exe)[0] + "-live.exe"
    with open(os.path.join(BUILD, "code", name), "wb") as f:
        f.write(data.replace(NOLIVE, UNREAD))
    DEVICE_READY[name] = DEVICE_READY[exe]  # its device reports as the program's does
    return name


def run(exe, files):
    program = start_game(exe, None, extra_files=files)
    with program:
        # The main scene loads the item list before it is first drawn.
        time.sleep(2)
        peak = peak_resident_mb(program)
        program.close()
        program.wait_exit(120)
        wait_until("_profile.txt's report", lambda: "-- Profiles --" in program.read("_profile.txt"), 30)
        profile = program.read("_profile.txt")
        errors = program.read("_error.txt")
        return {
            "stack": profile_figure(profile, "Call stack", "Max time"),
            "items": profile_figure(profile, "Init item renderer", "Max time"),
            "peak": peak,
            "lines": len(FRAME_WITH_LINE.findall(errors)),
        }


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    load = os.getloadavg()[0]
    exes = programs(["vantrel-d3d9.exe", "vantrel-gl.exe"])
    size = {exe: os.path.getsize(os.path.join(BUILD, "code", exe)) / 1e6 for exe in exes}
    print(f"machine load {load:.1f}; {runs} runs a case")
    print(f"{'program':18} {'size':>7} {'case':16} {'first walk':>11} {'item list':>10} {'peak':>8} "
          f"{'frames with lines':>18}")
    for exe in exes:
        live = copy_without_nolive(exe) if exe in os.listdir(os.path.join(BUILD, "code")) else None
        if not live:
            print(f"{exe}: no copy without DBGHELP_NOLIVE (the program does not name it once, or is not in "
                  f"{os.path.join(BUILD, 'code')})")
        cases = [("shipped list", {}, exe), ("missing texture", BROKEN_LIST, exe)]
        if live:
            cases.append(("without NOLIVE", BROKEN_LIST, live))
        try:
            for case, files, program in cases:
                for _ in range(runs):
                    r = run(program, files)
                    walk = f"{r['stack']:8.0f} ms" if r["stack"] is not None else "      none"
                    items = f"{r['items']:7.0f} ms" if r["items"] is not None else "       ?"
                    print(f"{exe:18} {size[exe]:5.1f}MB {case:16} {walk:>11} {items:>10} {r['peak']:5.0f} MB "
                          f"{r['lines']:>18}", flush=True)
        finally:
            if live:
                os.unlink(os.path.join(BUILD, "code", live))


if __name__ == "__main__":
    main()

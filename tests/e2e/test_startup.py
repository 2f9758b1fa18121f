#!/usr/bin/env python3
"""Each program starts, opens an 800 x 600 client area, writes its logs and closes cleanly, its exit
reports written."""
from client_e2e import wait_chooser_drawn
from harness import Program, Failure, LOGS, for_programs, run_tests


def starts_and_closes(exe, while_running=None):
    """while_running(program) adds checks of the running program before it is closed."""
    # Old log files in the working folder must be emptied at start.
    with Program(exe, files={name: "old text\n" for name in LOGS}) as program:
        program.start()
        program.wait_window()
        # The window opens before the device starts; close it only once frames are drawn.
        wait_chooser_drawn(program)
        x, y, w, h = program.client_rect()
        if (w, h) != (800, 600):
            raise Failure(f"client area is {w} x {h}, expected 800 x 600")
        stat = program.read("_stat.txt")
        if not stat.startswith("OS Version: "):
            raise Failure(f"_stat.txt starts with {stat[:40]!r}")
        if "CPU info:\n  -code name: " not in stat:
            raise Failure("no CPU info block in _stat.txt")
        if while_running:
            while_running(program)
        program.expect_no_boxes()
        program.close_and_expect_exit_0()
        for name in LOGS:
            if not program.exists(name):
                raise Failure(f"{name} was not made")
            if "old text" in program.read(name):
                raise Failure(f"{name} was not emptied at start")
        stat = program.read("_stat.txt")
        if "average FPS for invididual scenes:\n  -CChooseINI (over " not in stat:
            raise Failure("no per-scene frame-rate report in _stat.txt:\n" + stat)
        # The profiler writes its report as the program's static objects are destroyed, after WinMain.
        if "Total program execution time: " not in program.read("_profile.txt"):
            raise Failure("_profile.txt lacks the report written at exit:\n" + program.read("_profile.txt")[-2000:])
        errors = program.read("_error.txt")
        for bad in ("Memory", "memory", "leak"):
            if bad in errors:
                raise Failure("_error.txt reports a memory problem:\n" + errors)


if __name__ == "__main__":
    run_tests(for_programs("starts_and_closes", starts_and_closes))

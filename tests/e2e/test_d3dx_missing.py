#!/usr/bin/env python3
"""Without the D3DX library the program starts anyway, names the missing library in the same
warning as a missing Direct3D 9, logs it, and ends with exit code 1 once the box is answered."""
from harness import Program, Failure, run_tests, wait_until

LIBRARY = "d3dx9_28.dll"


def warns_names_the_library_and_exits_1():
    with Program() as program:
        # Disabled for this run only. The system refuses to start a program that imports a missing
        # library, so reaching the window also shows that the program loads it at run time.
        program.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;d3dx9_28=d"
        program.start()
        program.wait_window()
        wait_until('the "warning" box', lambda: program.box_open("warning"), 60, step=0.2)
        text = program.wintool("text", "warning").stdout.replace("\r\n", "\n")
        for part in ("DirectX9.0c or greater is required to run this program.", f"{LIBRARY} is missing."):
            if part not in text:
                raise Failure(f"the warning box lacks {part!r}:\n{text}")
        program.answer_box("warning")
        code = program.wait_exit()
        if code != 1:
            raise Failure(f"exit code {code}, expected 1")
        errors = program.read("_error.txt")
        if f"Failed to load {LIBRARY}\n" not in errors:
            raise Failure("_error.txt does not name the library:\n" + errors)
        stat = program.read("_stat.txt")
        if not stat.startswith("OS Version: "):
            raise Failure("no system report in _stat.txt:\n" + stat)
        if "Occlusion Queries" in stat:
            raise Failure("the graphics foundation was started without D3DX:\n" + stat)


if __name__ == "__main__":
    run_tests([("warns_names_the_library_and_exits_1", warns_names_the_library_and_exits_1)])

#!/usr/bin/env python3
"""The player-file chooser: the error screen of a folder without player files (keys change nothing)
and the list of a folder with two player files."""
import time

from client_e2e import lit_pixels, player_file, run_for_programs, scene_report, start_and_settle
from harness import Failure, Program

NO_FILES = "No valid player .ini files found.\n"


def no_valid_player_file(exe):
    # One broken player file and one settings file: neither is listed.
    files = {"broken.ini": "V1.6\nName=Half\n", "desktop.ini": player_file("Settings")}
    with Program(exe=exe, files=files) as program:
        start_and_settle(program)
        shot = program.screenshot("none.png")
        if lit_pixels(shot, 200, 296, 400, 70) < 50:
            raise Failure("the error text at (200, 300) is not drawn")
        if lit_pixels(shot, 255, 236, 55, 36) > 0:
            raise Failure("a cursor is drawn without a list")
        errors = program.read("_error.txt")
        if NO_FILES not in errors:
            raise Failure("_error.txt lacks the no-files line:\n" + errors)
        if "Error: Could not load all vital data fields from player .ini: broken.ini\n" not in errors:
            raise Failure("the broken file's failure is not logged:\n" + errors)
        program.hold_keys("Down", "Return", "Up", "Return")
        time.sleep(0.5)
        program.expect_no_boxes()
        program.close_and_expect_exit_0()
        report = scene_report(program)
        if "  -CChooseINI (over " not in report or "CMain" in report:
            raise Failure("keys changed the scene of an empty chooser:\n" + report)
        if program.read("_error.txt").count(NO_FILES) != 1:
            raise Failure("the no-files line is not logged exactly once")


def two_files_are_listed(exe):
    files = {"alpha.ini": player_file("Alpha One"), "beta.ini": player_file("Beta Two"),
             "gamma.inix": player_file("Gamma")}
    with Program(exe=exe, files=files) as program:
        start_and_settle(program)
        shot = program.screenshot("list.png")
        # Each entry is followed by an empty line: rows at y 250 and about 282.
        for row_y in (250, 282):
            if lit_pixels(shot, 310, row_y, 200, 18) < 30:
                raise Failure(f"no list entry drawn at y {row_y}")
        if lit_pixels(shot, 310, 314, 300, 40) > 0:
            raise Failure("a third entry is drawn (a four-letter extension was listed)")
        if lit_pixels(shot, 200, 300, 100, 60) > 0:
            raise Failure("the error text is drawn beside a list")
        if lit_pixels(shot, 255, 236, 55, 36, threshold=100) < 40:
            raise Failure("the cursor image is not drawn beside the first entry")
        errors = program.read("_error.txt")
        if NO_FILES in errors or "player .ini" in errors:
            raise Failure("a valid file was refused:\n" + errors)
        program.close_and_expect_exit_0()


if __name__ == "__main__":
    run_for_programs([
        ("no_valid_player_file", no_valid_player_file),
        ("two_files_are_listed", two_files_are_listed),
    ])

#!/usr/bin/env python3
"""The Direct3D program starts its device, reports it, shows a cleared frame and reports its frame rate at exit."""
import re
import time

from harness import Program, Failure, run_tests

DEVICE_LINES = ["Video card: ", "Max texture dimesnions: ", "Using Vertex Shader version: ",
                "Using Pixel Shader version: ", "Initial free texture memory(vid mem + agp mem): "]


def device_report_frames_and_exit():
    with Program() as program:
        program.start()
        program.wait_window()
        program.wait_device()
        stat = program.read("_stat.txt")
        for line in DEVICE_LINES:
            if line not in stat:
                raise Failure(f"no {line!r} line in _stat.txt:\n{stat}")
        if not re.search(r"Device (does|DOES NOT) support Occlusion Queries\.\n\n", stat):
            raise Failure("no occlusion query line")
        time.sleep(2.0)  # let frames run
        shot = program.screenshot()
        # The first scene clears to black; sample the corners and the middle of the 800 x 600 frame.
        for x, y in [(5, 5), (400, 300), (790, 590)]:
            r, g, b = program.pixel(shot, x, y)
            if max(r, g, b) > 8:
                raise Failure(f"pixel ({x}, {y}) is {(r, g, b)}, expected the cleared black frame")
        program.expect_no_boxes()
        program.close_and_expect_exit_0()
        stat = program.read("_stat.txt")
        if not re.search(r"Average framerate \(over \d+ seconds\): \d+ frames/second\n", stat):
            raise Failure("no frame-rate line in _stat.txt:\n" + stat)
        errors = program.read("_error.txt")
        for bad in ("Previous BeginFrame", "never shut down", "Bad:", "not initialized"):
            if bad in errors:
                raise Failure(f"_error.txt holds {bad!r}:\n{errors}")


if __name__ == "__main__":
    run_tests([("device_report_frames_and_exit", device_report_frames_and_exit)])

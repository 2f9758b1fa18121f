#!/usr/bin/env python3
"""Every frame shows the frame-rate text at the top left; the font atlas count reaches _stat.txt."""
import re
import time

from harness import Program, Failure, for_programs, run_tests


def lit_pixels(program, path, region, background):
    """Pixels of the region (x0, y0, x1, y1) that differ clearly from the background colour."""
    x0, y0, x1, y1 = region
    import subprocess
    out = subprocess.run(["/usr/bin/convert", path, "-crop", f"{x1 - x0}x{y1 - y0}+{x0}+{y0}", "+repage", "-depth", "8",
                          "txt:-"], check=True, capture_output=True, text=True, timeout=30).stdout
    count = 0
    for line in out.splitlines()[1:]:
        m = re.search(r"\((\d+),(\d+),(\d+)", line)
        if m and max(abs(int(c) - b) for c, b in zip(m.groups(), background)) > 60:
            count += 1
    return count


def expect_fps_text(program, timeout=45):
    """Waits until a screenshot shows the frame-rate text at the top left, and only from (5, 5) on."""
    deadline = time.monotonic() + timeout * program.timeout_scale
    count = 0
    while time.monotonic() < deadline:
        shot = program.screenshot()
        background = program.pixel(shot, 790, 590)
        count = lit_pixels(program, shot, (0, 0, 160, 45), background)
        if count >= 30:
            break
        time.sleep(0.5)
    if count < 30:
        raise Failure(f"only {count} text pixels near (5, 5) in the screenshot")
    # Nothing of the text lies left of or above its position.
    if lit_pixels(program, shot, (0, 0, 4, 45), background) or lit_pixels(program, shot, (0, 0, 160, 4), background):
        raise Failure("text pixels above or left of (5, 5)")


def fps_text_drawn(exe):
    with Program(exe) as program:
        program.start()
        program.wait_window()
        expect_fps_text(program)
        program.close_and_expect_exit_0()
        stat = program.read("_stat.txt")
        m = re.search(r"Font textures generated: (\d+)\n\n", stat)
        if not m or int(m.group(1)) < 1:
            raise Failure("no font atlas count in _stat.txt:\n" + stat)
        shaders = program.read("_shaders.txt")
        if "gbfont" in shaders:
            raise Failure("the text shader did not load:\n" + shaders)


if __name__ == "__main__":
    run_tests(for_programs("fps_text_drawn", fps_text_drawn))

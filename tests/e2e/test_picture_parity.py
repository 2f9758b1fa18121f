#!/usr/bin/env python3
"""The programs draw the same picture: each plays the demo into its dream (walls, floors, item models,
avatars, dream markers with their labels, the chat's text) and is shot once the view is at rest; the
OpenGL program's and the x87 program's shots are compared with the Direct3D 9 program's block by block.

Each 20 x 20 block must agree in its mean absolute pixel difference and in its mean colour (each
channel's mean), within the program's TOLERANCES. The OpenGL program legitimately differs where textures
are sampled differently (Direct3D 9 textures made by Create have one level, the OpenGL ones a mip chain)
and along 3D edges: the distant stripes of the demo's walls reach a difference of about 20. Item faces
lit differently change a block's mean by 40 to 70, and text drawn one pixel apart moves every glyph
edge, a difference of 40 to 55 in each block of the chat's lines: both fail. The x87 program draws
through the same Direct3D 9 back end and differs only where its floating point rounds otherwise, by at
most 0.7 in a block's mean absolute difference and 0.4 in a channel's mean (five runs on a busy
machine): it is held to 3 and 2, so that a fault of its own shows long before it reaches the OpenGL
program's allowance. The frame-rate text and the chat line that names the server's port (a free port,
another one in each run) are left out. Shots are kept in build/x64/e2e-output/parity/."""
import os
import subprocess

import demo
from harness import BUILD, X87_PROGRAM, Failure, Skip, run_tests, x87_unavailable

OUTPUT = os.path.join(BUILD, "e2e-output", "parity")
REFERENCE = "vantrel-d3d9.exe"
WIDTH, HEIGHT, BLOCK = 800, 600, 20
# (mean absolute difference, largest change of a channel's mean) allowed in a block, by program.
TOLERANCES = {"vantrel-gl.exe": (32, 20), X87_PROGRAM: (3, 2)}
# (x, y, w, h): the frame-rate text, and the port number in the chat's first line.
LEFT_OUT = [(0, 0, 140, 45), (180, 300, 180, 40)]


def shoot(exe):
    """The demo dream in the program, its last chat line shown and the view at rest, with the mouse over the
    chat; returns the kept shot."""
    kept = os.path.join(OUTPUT, os.path.splitext(exe)[0] + ".png")
    demo.screenshot(kept, exe)
    return kept


def rgb(path):
    data = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True,
                          timeout=30).stdout
    if len(data) != WIDTH * HEIGHT * 3:
        raise Failure(f"{path} is not {WIDTH} x {HEIGHT}")
    return data


def left_out(bx, by):
    return any(x < bx + BLOCK and bx < x + w and y < by + BLOCK and by < y + h for x, y, w, h in LEFT_OUT)


def block_differences(a, b):
    """(mean absolute difference, largest difference of a channel's mean, x, y) of each compared block."""
    blocks = []
    for by in range(0, HEIGHT, BLOCK):
        for bx in range(0, WIDTH, BLOCK):
            if left_out(bx, by):
                continue
            total, sums = 0, [0, 0, 0]
            for y in range(by, by + BLOCK):
                at = (y * WIDTH + bx) * 3
                for i, (p, q) in enumerate(zip(a[at:at + BLOCK * 3], b[at:at + BLOCK * 3])):
                    total += abs(p - q)
                    sums[i % 3] += p - q
            n = BLOCK * BLOCK
            blocks.append((total / (3 * n), max(abs(s) / n for s in sums), bx, by))
    return blocks


def expect_same_picture(shot, reference, tolerance):
    mad_tolerance, mean_tolerance = tolerance
    blocks = block_differences(rgb(shot), rgb(reference))
    bad = [b for b in blocks if b[0] > mad_tolerance or b[1] > mean_tolerance]
    if bad:
        listed = ", ".join(f"({x}, {y}): {mad:.1f} / {mean:.1f}" for mad, mean, x, y in bad[:8])
        raise Failure(f"{len(bad)} of {len(blocks)} blocks of {os.path.basename(shot)} differ from "
                      f"{os.path.basename(reference)} (block: mean absolute difference / largest change of a "
                      f"channel's mean, allowed {mad_tolerance} / {mean_tolerance}): {listed}")
    mad = max(blocks)
    mean = max(blocks, key=lambda b: b[1])
    print(f"  {os.path.basename(shot)}: largest block difference {mad[0]:.2f} at ({mad[2]}, {mad[3]}), largest "
          f"change of a channel's mean {mean[1]:.2f} at ({mean[2]}, {mean[3]})")


class Shots:
    def __init__(self):
        self.reference = None

    def get_reference(self):
        if not self.reference:
            self.reference = shoot(REFERENCE)
        return self.reference


def main():
    shots = Shots()

    def opengl():
        expect_same_picture(shoot("vantrel-gl.exe"), shots.get_reference(), TOLERANCES["vantrel-gl.exe"])

    def x87():
        reason = x87_unavailable()
        if reason:
            raise Skip(f"the x87 program cannot run here: {reason}")
        expect_same_picture(shoot(X87_PROGRAM), shots.get_reference(), TOLERANCES[X87_PROGRAM])

    run_tests([("opengl_draws_the_direct3d_picture", opengl), ("x87_draws_the_direct3d_picture", x87)])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Each program starts its graphics device, reports it, shows its first frame (the player-file chooser
over a cleared background) and ends cleanly; the two programs' frames agree."""
import re
import subprocess

from client_e2e import wait_chooser_drawn
from harness import Program, Failure, for_programs, run_tests

D3D_LINES = ["Video card: ", "Max texture dimesnions: ", "Using Vertex Shader version: ",
             "Using Pixel Shader version: ", "Initial free texture memory(vid mem + agp mem): "]
# The OpenGL program tests its extensions in this order and writes one line for each.
GL_EXTENSIONS = ["GL_ARB_vertex_buffer_object", "GL_ARB_multitexture", "GL_ARB_shading_language_100",
                 "GL_ARB_shader_objects", "GL_ARB_texture_cube_map", "WGL_EXT_swap_control", "GL_EXT_texture3D",
                 "GL_ATI_separate_stencil", "GL_EXT_stencil_two_side", "GL_EXT_stencil_wrap",
                 "GL_ARB_texture_mirrored_repeat", "GL_ARB_texture_border_clamp", "GL_EXT_bgra",
                 "GL_SGIS_generate_mipmap", "GL_EXT_framebuffer_object", "GL_ARB_occlusion_query",
                 "GL_ARB_texture_compression"]
# The labels under which the OpenGL program reports the driver's errors: none may appear in a normal run.
GL_ERROR_LABELS = ["OpenGL Init Errors", "Clear Screen", "Error making Vertex Buffer", "Error making Index Buffer",
                   "VertexBuffer.Set:", "IndexBuffer.Set:", "Lock VB:", "Lock IB:", "GL tex creation stuff",
                   "Texture unlock, update", "Error loading image to texture", "RenderTexture",
                   "Compiling shaders:", "Linking Shaders:", "GetErrors() is stuck", "ClearErrors() is stuck"]
SHOTS = {}


def check_d3d_report(stat):
    for line in D3D_LINES:
        if line not in stat:
            raise Failure(f"no {line!r} line in _stat.txt:\n{stat}")
    if not re.search(r"Device (does|DOES NOT) support Occlusion Queries\.\n\n", stat):
        raise Failure("no occlusion query line")


def check_gl_report(stat):
    m = re.search(r"OpenGL info:\n  vender: .*\n  renderer: .*\n  version: .*\n\nChecking OpenGL Extensions:\n"
                  r"((?:.*\n)*?)\n", stat)
    if not m:
        raise Failure("no OpenGL info block in _stat.txt:\n" + stat)
    lines = m.group(1).splitlines()
    names = [re.sub(r"^\* (\S+) NOT supported\.$|^(\S+) supported\.$", r"\1\2", line) for line in lines]
    if names != GL_EXTENSIONS:
        raise Failure(f"extension lines out of table order: {lines}")


def frame_pixels(program, shot):
    """The frame as text rows of the ImageMagick txt format, below the frame-rate text."""
    out = subprocess.run(["/usr/bin/convert", shot, "-crop", "800x540+0+60", "+repage", "-depth", "8", "txt:-"],
                         check=True, capture_output=True, text=True, timeout=60).stdout
    return [tuple(int(c) for c in m.groups()) for m in re.finditer(r"\((\d+),(\d+),(\d+)", out)]


def device_report_frames_and_exit(exe):
    with Program(exe) as program:
        program.start()
        program.wait_window()
        program.wait_device()
        stat = program.read("_stat.txt")
        if exe == "vantrel-gl.exe":
            check_gl_report(stat)
        else:
            check_d3d_report(stat)
        wait_chooser_drawn(program)
        shot = program.screenshot()
        # The first scene clears to black; sample the corners and the lower middle of the 800 x 600
        # frame, where the chooser draws nothing.
        for x, y in [(5, 5), (400, 500), (790, 590)]:
            r, g, b = program.pixel(shot, x, y)
            if max(r, g, b) > 8:
                raise Failure(f"pixel ({x}, {y}) is {(r, g, b)}, expected the cleared black frame")
        SHOTS[exe] = frame_pixels(program, shot)
        program.expect_no_boxes()
        program.close_and_expect_exit_0()
        stat = program.read("_stat.txt")
        # Only the Direct3D program counts frames for its own report.
        if exe != "vantrel-gl.exe" and not re.search(r"Average framerate \(over \d+ seconds\): \d+ frames/second\n",
                                                     stat):
            raise Failure("no frame-rate line in _stat.txt:\n" + stat)
        errors = program.read("_error.txt")
        for bad in ["Previous BeginFrame", "never shut down", "Bad:", "not initialized"] + GL_ERROR_LABELS:
            if bad in errors:
                raise Failure(f"_error.txt holds {bad!r}:\n{errors}")


def frames_agree():
    """The same frame in both programs, below the frame-rate text. The frame holds text, whose glyph
    edges the two back ends sample differently, so the frames are compared as 20 x 20 blocks: each
    block's sum of each channel within 6% of a full block. A text drawn in one program only, in
    another colour or far from its place differs by far more."""
    if len(SHOTS) < 2:
        return  # one program only was asked for
    a, b = (SHOTS[exe] for exe in sorted(SHOTS))
    if len(a) != len(b):
        raise Failure("the screenshots differ in size")
    block, width = 20, 800
    limit = 0.06 * 255 * block * block
    sums = []
    for pixels in (a, b):
        blocks = {}
        for i, pixel in enumerate(pixels):
            key = (i % width // block, i // width // block)
            total = blocks.setdefault(key, [0, 0, 0])
            for c in range(3):
                total[c] += pixel[c]
        sums.append(blocks)
    off = [(x * block, y * block + 60) for (x, y), sa in sums[0].items()
           if max(abs(p - q) for p, q in zip(sa, sums[1][(x, y)])) > limit]
    if off:
        raise Failure(f"{len(off)} blocks differ between the two programs, at (x, y) {sorted(off)[:10]}")


if __name__ == "__main__":
    run_tests(for_programs("device_report_frames_and_exit", device_report_frames_and_exit) +
              [("frames_agree", frames_agree)])

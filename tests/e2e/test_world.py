#!/usr/bin/env python3
"""The world renderer in the main scene, against the fake game server and a fixture dream loaded by a
map line (';' with "patches\\default\\" graphics): nothing but the chat before a dream, the floor in the
palette colour of its shape, a click on the screen centre looking at the view centre, an avatar and a
dream marker that change the picture, and an error log that stays quiet frame after frame; in the
Direct3D 9 and the OpenGL program."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))

import dream_files as df  # noqa: E402
from client_e2e import (differing_pixels, lit_pixels, run_for_programs, start_game, wait_chat_steady,  # noqa: E402
                        wait_colour, wait_view_at_rest)
from fake_game_server import FakeGameServer  # noqa: E402
from harness import PROGRAMS, Failure, wait_until  # noqa: E402

MAP_W, MAP_H = 16, 24
CENTRE = (8, 12)     # game cell of the view centre
FLOOR = 5            # every cell's floor number
FLOOR_PIXEL = 40     # the pixel value of that floor's shape: sample palette entry 40
AVATAR_CELL = (8, 10)   # two rows beyond the centre: above it on the screen
MARKER_CELL = (7, 11)


def b95(n):
    return chr(32 + n // 95) + chr(32 + n % 95)


def cell(x, y):
    return b95(x) + b95(y)


def dream_files():
    """The game folder's files: a uniform map under dream\\ and a "patches\\default\\" folder whose floor 5
    is a diamond of one pixel value throughout (no border, so every texel of it has one colour)."""
    floors = [df.floor_shape(df.floor_value(n), border=df.floor_value(n)) for n in range(8)]
    floors[FLOOR] = df.floor_shape(FLOOR_PIXEL, border=FLOOR_PIXEL)
    patches = df.sample_patches()
    patches["floors.qsh"] = df.qsh_bytes(floors)
    files = {"patches/default/" + name: data for name, data in patches.items()}
    files["dream/default.map"] = df.map_bytes(MAP_W, MAP_H, floors=lambda x, y: FLOOR)
    return files


def click(program, x, y):
    """A left click at a point of the client area."""
    left, top, _, _ = program.client_rect()
    subprocess.run(["xdotool", "mousemove", str(left + x), str(top + y), "click", "1"], env=program.env,
                   check=True, timeout=10)


def move_mouse(program, x, y):
    left, top, _, _ = program.client_rect()
    subprocess.run(["xdotool", "mousemove", str(left + x), str(top + y)], env=program.env, check=True,
                   timeout=10)


def the_world_of_a_map_line(exe):
    floor_rgb = df.sample_palette()[FLOOR_PIXEL]
    with FakeGameServer() as server:
        with start_game(exe, server, extra_files=dream_files()) as program:
            server.wait_logged_in(timeout=30)
            # The hovered cell follows the mouse: keep it in the chat box, far from what is looked at.
            move_mouse(program, 20, 590)
            before = wait_chat_steady(program, "no-dream.png")
            # Below the frame-rate text and above the chat window nothing may be lit.
            lit = lit_pixels(before, 0, 45, 800, 250)
            if lit:
                raise Failure(f"{lit} pixels above the chat window are lit before any dream")

            server.play(["]cc" + df.PALETTE_NAME, ";dream\\default.map", "@" + cell(*CENTRE)])

            wait_colour(program, (400, 150), floor_rgb, "the floor colour", 30, "floor.png")

            # The camera glides to the view centre: a click while it moves picks a cell beside it.
            wait_view_at_rest(program)
            server.skip_to_end()
            click(program, 400, 300)
            server.expect_line("l " + cell(*CENTRE), timeout=10)

            plain = program.screenshot("plain.png")
            # Above the chat window, around and beyond the view centre.
            world = (150, 50, 500, 245)

            def changed_from(before, name):
                return lambda: differing_pixels(before, program.screenshot(name), *world) >= 30
            red = '"' * 10  # every colour digit 2: the vest table's red
            server.send_line("<" + red + cell(*AVATAR_CELL) + "  ")
            wait_until("an arrow where the avatar line put it", changed_from(plain, "avatar.png"), 20, step=0.5)
            with_avatar = program.path("avatar.png")

            server.send_line("]s" + cell(*MARKER_CELL) + "  Crystal|Caverns north")
            wait_until("a dream marker where its line put it", changed_from(with_avatar, "marker.png"), 20,
                       step=0.5)

            # Frame after frame, nothing is logged.
            errors = program.read("_error.txt")
            time.sleep(10)
            later = program.read("_error.txt")
            if later != errors:
                raise Failure("the error log grew while the world was drawn:\n" + later[len(errors):][:2000])
            program.expect_no_boxes()
            program.close_and_expect_exit_0()


if __name__ == "__main__":
    # The world is drawn through the neutral graphics interface only: both back ends show it.
    run_for_programs([("the_world_of_a_map_line", the_world_of_a_map_line)], default=PROGRAMS)

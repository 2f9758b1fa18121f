#!/usr/bin/env python3
"""Figures of an item list that names many faulty models (run by hand, not by CTest; it checks
nothing): the lines in _error.txt and the "Init item renderer" time of _profile.txt for a
data\\items\\items.txt naming 30 and 300 models whose one chunk holds no vertex and no index and whose
texture is missing, against a list that names none.

    item_list_bounds.py [COUNT ...]     30 and 300 by default; VANTREL_E2E_PROGRAMS picks the programs
                                        (both x64 programs by default), VANTREL_BUILD the build to run"""
import sys
import time

from client_e2e import COLORS, DESC, NAME, PASSWORD, main_scene_shown, player_file, programs, wait_chooser_ready
from fake_game_server import FakeGameServer
from harness import Failure, Program, profile_figure, wait_until

# No leading RandomID: each load parses its text, as a list of new models does.
ZERO_MODEL = ("Mesh { Name { m } Chunk { TextureC { 0 gone.bmp } Vertices { PNT2 0 } Indices { 0 } } }\r\n"
              "Bone { Name { b } Mesh { m } }\r\n")


def item_files(count):
    files = {"data/items/items.txt": f"{max(count, 1)}\r\n" +
             "".join(f"{i} zero{i}.mbm\r\n" for i in range(1, count + 1))}
    files.update({f"data/items/zero{i}.mbm": ZERO_MODEL for i in range(1, count + 1)})
    return files


def run(exe, count):
    with FakeGameServer() as game:
        files = {"tester.ini": player_file(NAME, PASSWORD, COLORS, DESC, "12"),
                 "data/quor_ip.txt": game.address_line()}
        files.update(item_files(count))
        with Program(exe=exe, files=files) as program:
            program.start()
            program.wait_window()
            wait_chooser_ready(program)
            started = time.monotonic()
            # The list is read when the main scene is made; the models' statistics show it has begun.
            for _ in range(3):
                program.hold_keys("Return")
                try:
                    wait_until("the item list's first model", lambda: program.exists("_meshStats.txt") and
                               "zero1.mbm" in program.read("_meshStats.txt") or main_scene_shown(program), 20,
                               step=0.5)
                    break
                except Failure:
                    pass
            wait_until("the main scene", lambda: main_scene_shown(program), 1800, step=2)
            shown = time.monotonic() - started
            program.close()
            program.wait_exit(300)
            return {"error lines": program.read("_error.txt").count("\n"),
                    "Init item renderer (s)": profile_figure(program.read("_profile.txt"), "Init item renderer",
                                                             "Total time"),
                    "main scene after (s)": round(shown, 1)}


if __name__ == "__main__":
    counts = [int(c) for c in sys.argv[1:]] or [30, 300]
    for exe in programs(["vantrel-d3d9.exe", "vantrel-gl.exe"]):
        for count in [0] + counts:
            try:
                print(f"{exe} {count} models: {run(exe, count)}", flush=True)
            except Exception as error:
                print(f"{exe} {count} models: failed: {error}", flush=True)

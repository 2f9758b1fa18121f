#!/usr/bin/env python3
"""The demo: the generated game folder, the demo's game and file servers, and the steps that take the
program from the chooser into the demo dream. The play-through test drives it step by step; tools/run
uses it in two ways:

    demo.py serve FOLDER READY_FILE   writes the game folder into FOLDER (the program and data/ are
                                      copied there by tools/run), starts both servers on free local
                                      ports, writes READY_FILE, and serves until the program leaves
    demo.py screenshot FILE [EXE]     runs the program (vantrel-d3d9.exe by default) on a private
                                      display through the demo into the dream and saves the screen
"""
import os
import shutil
import subprocess
import sys

from client_e2e import (CHAT, WORLD, cursor_row, differing_pixels, main_scene_shown, press_until, region_rgb,
                        wait_chooser_ready, wait_colour, wait_view_at_rest)
from demo_game_server import DemoGameServer
from fake_file_server import FakeFileServer
from harness import Failure, Program, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import demo_game  # noqa: E402

BLOCK_SIZE = 512  # small blocks, so that the download shows its progress over several of them
FLOOR_POINT = (400, 150)  # a screen point on the grass beyond the view centre


class DemoServers:
    """The demo's game server and file server, on free ports of 127.0.0.1."""

    def __init__(self, auto=True):
        self.files = FakeFileServer(demo_game.demo_dream_archive(), BLOCK_SIZE).start()
        self.game = DemoGameServer(auto=auto)

    def folder_files(self):
        return demo_game.game_folder_files(self.game.port, self.files.port)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.game.stop()
        self.files.stop()
        return False


def list_rows(shot):
    """The width in pixels of the chooser's first two entries (rows at y 250 and 282)."""
    widths = []
    for row in range(2):
        data = region_rgb(shot, 310, 248 + 32 * row, 490, 22)
        lit = [i // 3 % 490 for i in range(0, len(data), 3) if max(data[i:i + 3]) > 48]
        widths.append(max(lit) + 1 if lit else 0)
    return widths


def choose_second_player(program):
    """Waits for the chooser, checks that it lists both player files, moves the cursor to the second
    entry and chooses it; returns the player (name, file, password, description) that entry holds,
    told apart from the first by the width of its text."""
    wait_chooser_ready(program)
    shot = program.screenshot("chooser.png")
    widths = list_rows(shot)
    if min(widths) < 40:
        raise Failure(f"the chooser does not list two entries (text widths {widths})")
    texts = [f"{name} ({file})" for name, file, _, _ in demo_game.PLAYERS]
    longer = max(range(2), key=lambda i: len(texts[i]))
    second = longer if widths[1] > widths[0] else 1 - longer
    press_until(program, "Down", lambda: cursor_row(program) == 1, "the cursor on the second entry")
    press_until(program, "Return", lambda: main_scene_shown(program), "the main scene")
    return demo_game.PLAYERS[second]


def wait_world(program, timeout=60, name="world.png"):
    """Waits until the dream's grass shows at FLOOR_POINT; returns that screenshot."""
    return wait_colour(program, FLOOR_POINT, demo_game.floor_rgb(demo_game.GRASS), "the dream's grass colour",
                       timeout * program.timeout_scale, name)


def chat_lines(shot):
    """The colour of each text line in the chat window, top first: "white", or "green" for the client's own
    status lines ("> ..."). A line is a run of pixel rows holding near-white or light green pixels."""
    x, y, w, h = CHAT
    data = region_rgb(shot, x, y, w, h)
    lines, white, green = [], 0, 0
    for row in range(h):
        row_white = row_green = 0
        for i in range(row * w * 3, (row + 1) * w * 3, 3):
            r, g, b = data[i:i + 3]
            if min(r, g, b) >= 215:
                row_white += 1
            elif g >= 215 and g - r >= 30 and g - b >= 30:
                row_green += 1
        if row_white + row_green:
            white, green = white + row_white, green + row_green
        elif white + green:
            lines.append("white" if white >= green else "green")
            white = green = 0
    if white + green:
        lines.append("white" if white >= green else "green")
    return lines


def wait_last_chat_line(program, timeout=30):
    """Waits until the dream's chat line, the server's last line, shows in the chat window: a white line
    right below the green "> Dream load succeeded.", the last line of the chat."""
    seen = []

    def shown():
        seen[:] = chat_lines(program.screenshot("chat.png"))
        return seen[-2:] == ["green", "white"]
    wait_until("the dream's chat line at the end of the chat window", shown, timeout * program.timeout_scale,
               step=0.5, seen=lambda: f"the chat's lines were {seen}")


def wait_changed(program, before, name, what, region=WORLD, pixels=30, timeout=20):
    """Waits until a screenshot differs from `before` in the region; returns the new screenshot's path."""
    def changed():
        shot = program.screenshot(name)
        return shot if differing_pixels(before, shot, *region) >= pixels else None
    return wait_until(what, changed, timeout * program.timeout_scale, step=0.5)


def screenshot(out, exe="vantrel-d3d9.exe"):
    """Runs the demo into the dream and saves the screen (the client area) to out."""
    with DemoServers() as servers, Program(exe=exe, files=servers.folder_files()) as program:
        program.start()
        program.wait_window()
        choose_second_player(program)
        servers.game.wait_for(lambda: "brindlecove" in servers.game.received, "the dream to load",
                              timeout=90 * program.timeout_scale)
        wait_world(program)
        # The avatars, markers and items drawn and the camera at rest, with the mouse over the chat.
        left, top, _, _ = program.client_rect()
        subprocess.run(["xdotool", "mousemove", str(left + 20), str(top + 590)], env=program.env, timeout=10)
        servers.game.wait_dream_played(timeout=30 * program.timeout_scale)
        wait_last_chat_line(program)
        shot = wait_view_at_rest(program, "demo.png")
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        shutil.copy(shot, out)
        program.close_and_expect_exit_0()


def serve(folder, ready_file):
    """Serves the demo for tools/run until the program's connection ends (or an interrupt)."""
    with DemoServers() as servers:
        demo_game.write_game_folder(folder, servers.game.port, servers.files.port)
        with open(ready_file, "w") as f:
            f.write(f"{servers.game.port} {servers.files.port}\n")
        try:
            servers.game.wait_connected(timeout=900)
            servers.game.wait_client_closed(timeout=1e9)
        except KeyboardInterrupt:
            pass


def main(argv):
    if len(argv) >= 4 and argv[1] == "serve":
        serve(argv[2], argv[3])
        return 0
    if len(argv) in (3, 4) and argv[1] == "screenshot":
        screenshot(argv[2], *argv[3:])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

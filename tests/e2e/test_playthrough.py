#!/usr/bin/env python3
"""A whole play-through of the demo, for each program: the game folder of the demo (two player files,
"patches\\default\\", the address files); the second player file is chosen; the login; a chat line and
avatars; a typed line and a move; the dream named, downloaded (bzip2 and LZW members), unpacked, loaded
and answered; the world drawn in the grass colour; keypad 6 turns the camera; a click looks at the view
centre; a marker and an item appear; the server closes; WM_CLOSE ends the program with 0. Afterwards
the error log is empty, nothing leaked and the password is in no file but its player file. Each step's
screenshot is kept in build/x64/e2e-output/playthrough/<program>/."""
import os
import shutil
import subprocess
import sys

import demo
from client_e2e import wait_chat_change, wait_chat_steady, wait_view_at_rest
from demo_game_server import cell, item_line, marker_line
from harness import BUILD, Failure, Program, for_programs, run_tests

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import dream_archive  # noqa: E402
import demo_game  # noqa: E402

OUTPUT = os.path.join(BUILD, "e2e-output", "playthrough")


class Steps:
    """Numbered screenshots of the steps, kept in the program's output folder."""

    def __init__(self, program):
        self.program = program
        self.folder = os.path.join(OUTPUT, os.path.splitext(program.exe_name)[0])
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.count = 0

    def keep(self, shot, name):
        self.count += 1
        shutil.copy(shot, os.path.join(self.folder, "%02d-%s.png" % (self.count, name)))
        return shot

    def shoot(self, name):
        return self.keep(self.program.screenshot(name + ".png"), name)


def files_holding(folder, secret):
    """Files under the folder, player files aside, whose bytes hold the secret."""
    found = []
    for base, _, names in os.walk(folder):
        for name in names:
            if name.endswith(".ini"):
                continue
            with open(os.path.join(base, name), "rb") as f:
                if secret.encode() in f.read():
                    found.append(os.path.relpath(os.path.join(base, name), folder))
    return found


def click(program, x, y):
    left, top, _, _ = program.client_rect()
    subprocess.run(["xdotool", "mousemove", str(left + x), str(top + y), "click", "1"], env=program.env,
                   check=True, timeout=10)


def play_through(exe):
    with demo.DemoServers(auto=False) as servers, Program(exe=exe, files=servers.folder_files()) as program:
        game, files = servers.game, servers.files
        program.start()
        program.wait_window()
        steps = Steps(program)

        # The chooser lists both player files; the second one is chosen.
        name, _, password, desc = demo.choose_second_player(program)
        steps.keep(program.path("chooser.png"), "chooser")
        game.wait_logged_in(timeout=60)
        login = game.lines()[:3]
        expected = [f"connect {name} {password}", f"desc {desc}", "color " + demo_game.COLORS + '!" ']
        if login != expected:
            raise Failure(f"the login sent {login!r}, expected {expected!r}")
        game.skip_to_end()

        # A chat line and avatars (the view centre is set first, so they stand in the window).
        before = wait_chat_steady(program, "login.png")
        steps.keep(before, "logged-in")
        game.play(game.lobby_lines())
        wait_chat_change(program, before, "the welcome line in the chat")
        lobby = demo.wait_changed(program, before, "lobby.png", "the avatars drawn above the chat")
        steps.keep(lobby, "chat-and-avatars")

        # A typed line comes back as chat; a movement key moves the avatar and the view.
        program.type_text("hello meadow")
        program.hold_keys("Return")
        game.expect_line('"hello meadow', timeout=20)
        game.expect_line("")  # the typed line ends in its own line feed, and one more goes with it
        wait_chat_change(program, lobby, "the typed line in the chat")
        typed = steps.shoot("typed-line")
        program.hold_keys("Home")
        game.expect_line("m 7", timeout=20)
        steps.keep(demo.wait_changed(program, typed, "moved.png", "the view after a move"), "moved")

        # The dream: its palette, then its id; the file server's blocks; unpacked, loaded, answered.
        game.skip_to_end()
        game.enter_dream()
        game.expect_line("brindlecove", timeout=60)
        connection = files.wait_connections(1, 10)[0]
        if not connection.done.wait(10):
            raise Failure("the file-server connection did not end with BYE")
        archive = demo_game.demo_dream_archive()
        blocks = -(-len(archive) // (demo.BLOCK_SIZE - 10))
        request = f"RC {name} {password} {demo_game.DREAM_ID} 0 2 4096\n".encode()  # the block size the client asks for
        if connection.request != request or connection.acks != list(range(blocks)) or not connection.bye:
            raise Failure(f"file server saw {connection.request!r}, PKOK {connection.acks}, BYE {connection.bye}")
        folder = f"vtrl_tmp/{demo_game.DREAM_ID}/"
        methods = set()
        for member, method, data in demo_game.demo_dream_members():
            methods.add(method)
            if program.read(folder + member.replace("\\", "/"), binary=True) != data:
                raise Failure(f"the member {member} was not unpacked as packed")
        if not {dream_archive.LZW, dream_archive.BZIP2} <= methods:
            raise Failure("the demo dream lacks an LZW or a bzip2 member")

        # The world: the grass around the player once the camera has come to the new centre.
        demo.wait_world(program)
        game.wait_dream_played(timeout=30)
        world = steps.keep(wait_view_at_rest(program, "world.png"), "world")

        # Keypad 6 turns the camera (and moves nobody).
        mark = len(game.lines())
        program.hold_keys("KP_Right", hold=0.5)
        demo.wait_changed(program, world, "turning.png", "the view turned by keypad 6")
        turned = steps.keep(wait_view_at_rest(program, "turned.png"), "turned")

        # A click on the screen centre looks at the view centre (the view at rest: while it turns, the
        # centre of the screen passes over other cells).
        click(program, 400, 300)
        line = game.expect_line_starting("l ", timeout=20)
        if line != "l " + cell(*game.position):
            raise Failure(f"the click sent {line!r}, the view centre is {game.position}")
        stray = [sent for sent in game.lines()[mark:] if sent.startswith("m ") or sent in ("<", ">")]
        if stray:
            raise Failure(f"keypad 6 or the click sent moves: {stray}")
        steps.shoot("looked")

        # A dream marker and an item appear near the player.
        gx, gy = demo_game.grid_start()
        # Beyond the view centre now that the view has turned a quarter round.
        game.send_line(marker_line(*demo_game.grid_to_game(gx + 3, gy - 2), "Sunken|Library"))
        shot = steps.keep(demo.wait_changed(program, turned, "marker.png", "the new dream marker"), "marker")
        game.send_line(item_line(*demo_game.grid_to_game(gx + 2, gy - 3), 2))
        steps.keep(demo.wait_changed(program, shot, "item.png", "the new item"), "item")

        # The server closes: the chat says so and the program goes on.
        before = wait_chat_steady(program, "before-close.png")
        game.close()
        game.wait_client_closed(timeout=20)
        wait_chat_change(program, before, "the lost-connection line in the chat")
        steps.shoot("server-closed")
        program.expect_no_boxes()
        program.close_and_expect_exit_0()

        errors = program.read("_error.txt")
        if errors.strip():
            raise Failure("_error.txt is not empty:\n" + errors[:3000])
        holding = files_holding(program.work, password)
        if holding:
            raise Failure(f"the password is written in {holding}")


if __name__ == "__main__":
    run_tests(for_programs("play_through", play_through))

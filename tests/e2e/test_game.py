#!/usr/bin/env python3
"""The main game scene against the fake game server: the login lines, a '(' line in the chat, typed
lines and the movement keys, the password kept out of every file, and a server that closes."""
import os

from client_e2e import (COLOR_LINE, DESC, NAME, PASSWORD, run_for_programs, start_game, wait_chat_change,
                        wait_chat_steady)
from fake_game_server import FakeGameServer
from harness import Failure


def files_holding(program, secret):
    """Files of the working folder (player files aside) whose bytes hold the secret."""
    found = []
    for folder, _, names in os.walk(program.work):
        for name in names:
            if name.endswith(".ini"):
                continue
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                if secret.encode() in f.read():
                    found.append(os.path.relpath(path, program.work))
    return found


def login_chat_moves_and_lost_connection(exe):
    with FakeGameServer() as server:
        with start_game(exe, server) as program:
            server.wait_logged_in(timeout=30)
            data = server.bytes_received().decode("latin-1")
            expected = f"connect {NAME} {PASSWORD}\ndesc {DESC}\n{COLOR_LINE}\n"
            if data != expected:
                raise Failure(f"the login sent {data!r}, expected {expected!r}")
            server.skip_to_end()

            before = wait_chat_steady(program, "before.png")
            server.send_line("(Hello from the fake server")
            wait_chat_change(program, before, "the '(' line in the chat window")

            program.type_text("hi there")
            program.keys("Return")
            server.expect_line('"hi there')
            server.expect_line("")
            # The navigation keys of the extended block; each row of the movement table. They arrive as
            # key messages, so a short press is enough (a long one could repeat).
            program.keys("Home", "End", "Prior", "Next", "Insert", "Delete")
            for row in ["m 7", "m 1", "m 9", "m 3", "<", ">"]:
                server.expect_line(row, timeout=10)

            netlog = program.read("_netlog.txt")
            if "{SENT TO SERVER}connect (NAME/PASS REMOVED FOR SECURITY)\n" not in netlog:
                raise Failure("_netlog.txt does not mask the connect line:\n" + netlog[:2000])
            holding = files_holding(program, PASSWORD)
            if holding:
                raise Failure(f"the password is written in {holding}")

            before = wait_chat_steady(program, "before-close.png")
            server.close()
            server.wait_client_closed(timeout=20)
            wait_chat_change(program, before, "the lost-connection line in the chat window")
            # Not connected: Enter sends nothing and the program goes on.
            program.type_text("late")
            program.keys("Return")
            program.expect_no_boxes()
            program.close_and_expect_exit_0()
            if files_holding(program, PASSWORD):
                raise Failure("the password is written in a file at exit")
            errors = program.read("_error.txt")
            if "SendData" in errors or "not connected" in errors:
                raise Failure("a send was tried while not connected:\n" + errors)


if __name__ == "__main__":
    run_for_programs([("login_chat_moves_and_lost_connection", login_chat_moves_and_lost_connection)])

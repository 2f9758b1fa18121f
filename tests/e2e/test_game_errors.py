#!/usr/bin/env python3
"""The main game scene without a game server: a missing address file and a refused connection show
their chat lines, log their errors and leave the program running until it is closed."""
import socket

from client_e2e import CHAT, lit_pixels, run_for_programs, start_game
from harness import Failure, wait_until


def missing_address_file(exe):
    with start_game(exe, None, remove=["data/quor_ip.txt"]) as program:
        wait_until("chat lines", lambda: lit_pixels(program.screenshot("chat.png"), *CHAT) > 100, 30, step=0.5)
        errors = program.read("_error.txt")
        if "Failed to load quor's ip and port from file.\n" not in errors:
            raise Failure("_error.txt lacks the address-file line:\n" + errors)
        program.keys("Home")
        program.expect_no_boxes()
        program.close_and_expect_exit_0()


def refused_connection(exe):
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()  # nothing listens there now
    with start_game(exe, None, {"data/quor_ip.txt": f"127.0.0.1 {port}\n"}) as program:
        wait_until("chat lines", lambda: lit_pixels(program.screenshot("chat.png"), *CHAT) > 100, 30, step=0.5)
        errors = program.read("_error.txt")
        if f"Failed to connect to host \"127.0.0.1\" port {port}\n" not in errors:
            raise Failure("_error.txt lacks the failed connect:\n" + errors)
        program.close_and_expect_exit_0()


if __name__ == "__main__":
    run_for_programs([
        ("missing_address_file", missing_address_file),
        ("refused_connection", refused_connection),
    ])

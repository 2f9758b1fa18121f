#!/usr/bin/env python3
"""A game server that floods (a ten-megabyte line without a line feed, then 100,000 short lines)
leaves the program responsive, with its memory bounded and the overlong line reported."""
import os

from client_e2e import resident_kb, run_for_programs, start_game, wait_chat_steady
from fake_game_server import FakeGameServer
from harness import Failure, wait_until


def flooding_server(exe):
    with FakeGameServer() as server:
        with start_game(exe, server) as program:
            server.wait_logged_in(timeout=30)
            wait_chat_steady(program)  # the login's lines drawn: the memory of a settled scene
            base = resident_kb(program)
            server.send(b"(" + b"x" * (10 * 1024 * 1024))  # ten megabytes without a line feed
            server.send(b"\n")
            server.send(b"".join(b"(flood %d\n" % i for i in range(100000)))
            server.send_line("(after the flood")
            server.skip_to_end()
            # Responsive: a typed line still goes out.
            wait_until("the flood to be read", lambda: program.exists("_netlog.txt")
                       and os.path.getsize(program.path("_netlog.txt")) > 10 * 1024 * 1024, 60, step=0.5)
            program.type_text("alive")
            program.keys("Return")
            server.expect_line('"alive', timeout=60)
            grown = resident_kb(program) - base
            if grown > 150 * 1024:
                raise Failure(f"the flood grew the program by {grown} KiB")
            errors = program.read("_error.txt")
            if "Warning: a line from the game server is longer than 65536 bytes; it is dropped.\n" not in errors:
                raise Failure("the overlong line was not reported:\n" + errors[-2000:])
            program.close_and_expect_exit_0(timeout=60)


if __name__ == "__main__":
    run_for_programs([("flooding_server", flooding_server)])

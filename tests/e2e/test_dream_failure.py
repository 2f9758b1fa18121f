#!/usr/bin/env python3
"""A dream download that fails end to end: the file server's welcome is wrong, the client asks "Erp"
whether to go back, and Return on the question sends "goback" to the game server."""
import subprocess

from client_e2e import run_for_programs
from fake_file_server import FakeFileServer
from fake_game_server import FakeGameServer
from harness import Failure, wait_until
from test_dream_download import logged_in_game, sample_dream


def press_return_on_box(program, title, timeout=30):
    """Waits for the message box of that title to take the keys and presses Return on it (its default
    button)."""
    wait_until(f'the box "{title}"', lambda: program.box_open(title), timeout, step=0.2)
    wait_until(f'the box "{title}" in the foreground', lambda: program.is_foreground("#32770", title), 10,
               step=0.2)
    subprocess.run(["xdotool", "key", "--delay", "60", "Return"], env=program.env, check=True, timeout=10)
    wait_until(f'the box "{title}" to close', lambda: not program.box_open(title), 10, step=0.2)


def failing_file_server_asks_to_go_back(exe):
    with FakeFileServer(sample_dream(), 4096, mode="bad_welcome") as files, FakeGameServer() as game:
        with logged_in_game(exe, game, {"data/quorfile_ip.txt": files.address_file()}) as program:
            game.send_line("]q 1234")
            press_return_on_box(program, "Erp")
            game.expect_line("goback", timeout=20)
            if files.requests() and files.requests()[0] is not None:
                raise Failure("the client sent a request after a bad welcome")
            errors = program.read("_error.txt")
            if "Anomolous message recieved in response to file server connect.\n" not in errors:
                raise Failure("_error.txt lacks the bad-welcome line:\n" + errors)
            if program.exists("vtrl_tmp/1234/1234.dream"):
                raise Failure("the failed download left its archive")
            program.close_and_expect_exit_0()


if __name__ == "__main__":
    run_for_programs([("failing_file_server_asks_to_go_back", failing_file_server_asks_to_go_back)])

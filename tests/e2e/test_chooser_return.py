#!/usr/bin/env python3
"""Return in the player-file chooser hands the chosen file over to the main game scene: the fake game
server sees the login of the first entry after Return, and of the second after Down and Return."""
from client_e2e import (cursor_row, main_scene_shown, player_file, press_until, run_for_programs,
                        scene_report, start_and_settle)
from fake_game_server import FakeGameServer
from harness import Failure, Program


def chosen_name(exe, keys):
    """Runs the chooser over two player files, moves the cursor with the keys (each with the entry it
    must reach) and chooses with Return; returns the login line the server saw."""
    with FakeGameServer() as server:
        files = {"alpha.ini": player_file("Alpha", password="pa"), "beta.ini": player_file("Beta", password="pb"),
                 "data/quor_ip.txt": server.address_line()}
        with Program(exe=exe, files=files) as program:
            start_and_settle(program)
            for key, row in keys:
                press_until(program, key, lambda: cursor_row(program) == row, f"the cursor on entry {row}")
            press_until(program, "Return", lambda: main_scene_shown(program), "the main scene")
            line = server.expect_line_starting("connect ", timeout=30)
            server.wait_logged_in(timeout=30)
            program.close_and_expect_exit_0()
            report = scene_report(program)
            if "  -CChooseINI (over " not in report or "  -CMain (over " not in report:
                raise Failure("the scene report does not show the hand-over:\n" + report)
            return line


def return_hands_over_to_the_chosen_file(exe):
    first = chosen_name(exe, [])
    second = chosen_name(exe, [("Down", 1)])
    if {first, second} != {"connect Alpha pa", "connect Beta pb"}:
        raise Failure(f"Return gave {first!r}, Down and Return gave {second!r}")


if __name__ == "__main__":
    run_for_programs([("return_hands_over_to_the_chosen_file", return_hands_over_to_the_chosen_file)])

#!/usr/bin/env python3
"""Dream loads that fail end to end: the file server's welcome is wrong, the client asks "Erp"
whether to go back, and Return on the question sends "goback" to the game server; and dreams whose
maps are encrypted, named again and again, show the "encrypted" box once for the connection, also
when they load after the game server has closed it."""
import os
import subprocess
import sys
import time

from client_e2e import run_for_programs
from fake_file_server import FakeFileServer
from fake_game_server import FakeGameServer
from harness import ROOT, Failure, wait_until
from test_dream_download import logged_in_game, sample_dream

sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures"))
import dream_archive  # noqa: E402
import dream_files  # noqa: E402

ENCRYPTED_TITLE = "Evil Encrypted Dreams..."
ENCRYPTED_LINE = "This map is encrypted.  Encrypted dreams are not yet supported: "
# A failed dream change within this long after the answer to the question takes that answer unasked.
BURST_SECONDS = 2.0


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


def next_box(program, timeout=30):
    """Waits for a message box and gives its title."""
    found = []
    wait_until("a message box", lambda: found.extend(program.boxes()) or found, timeout, step=0.2)
    return found[0]


def encrypted_dreams_show_one_box(exe):
    """One dream with an encrypted map named three times (downloaded, then from the cache) and a second
    such dream, each named well after the last answer: every load fails and asks "Erp", and the
    "encrypted" box comes once in all."""
    secret = dream_files.map_bytes(1, 1, header=["width=1", "height=1", "encoded=1", "BODY"])
    archive = dream_archive.archive([("default.map", dream_archive.STORED, secret)])
    with FakeFileServer(archive, 4096) as files, FakeGameServer() as game:
        with logged_in_game(exe, game, {"data/quorfile_ip.txt": files.address_file()}) as program:
            encrypted_boxes = 0
            for dream in ("1234", "1234", "1234", "5678"):
                game.send_line("]q " + dream)
                title = next_box(program)
                if title == ENCRYPTED_TITLE:
                    encrypted_boxes += 1
                    program.answer_box(ENCRYPTED_TITLE, "ok")
                    wait_until("the box to close", lambda: not program.box_open(ENCRYPTED_TITLE), 10, step=0.2)
                    title = next_box(program)
                if title != "Erp":
                    raise Failure(f'after "]q {dream}" the box "{title}" showed, expected "Erp"')
                program.answer_box("Erp", "yes")
                game.expect_line("goback", timeout=20)
                wait_until('the box "Erp" to close', lambda: not program.box_open("Erp"), 10, step=0.2)
                time.sleep(BURST_SECONDS + 0.5)  # the next failure comes alone
            if encrypted_boxes != 1:
                raise Failure(f'the box "{ENCRYPTED_TITLE}" showed {encrypted_boxes} times, expected once')
            if len([request for request in files.requests() if request is not None]) != 2:
                raise Failure(f"the file server was asked {files.requests()}, expected once a dream")
            program.close_and_expect_exit_0()
            errors = program.read("_error.txt")
            logged = [line[len(ENCRYPTED_LINE):] for line in errors.splitlines() if line.startswith(ENCRYPTED_LINE)]
            if logged != ["vtrl_tmp\\1234\\default.map"] * 2 + ["vtrl_tmp\\5678\\default.map"]:
                raise Failure(f"the later encrypted maps were logged as {logged}:\n" + errors[-2000:])


def dreams_after_the_close_show_one_box(exe):
    """Eight dreams with an encrypted map named in one delivery, then the game server closes: the dreams
    load after the connection is gone, each fails (asking "Erp" unless it comes right after an answer),
    and the "encrypted" box comes once in all (each other dream logs its map instead)."""
    secret = dream_files.map_bytes(1, 1, header=["width=1", "height=1", "encoded=1", "BODY"])
    archive = dream_archive.archive([("default.map", dream_archive.STORED, secret)])
    dreams = [str(1001 + i) for i in range(8)]
    maps = {f"vtrl_tmp\\{dream}\\default.map" for dream in dreams}

    def logged():
        errors = program.read("_error.txt") if program.exists("_error.txt") else ""
        return [line[len(ENCRYPTED_LINE):] for line in errors.splitlines() if line.startswith(ENCRYPTED_LINE)]

    with FakeFileServer(archive, 4096) as files, FakeGameServer() as game:
        with logged_in_game(exe, game, {"data/quorfile_ip.txt": files.address_file()}) as program:
            game.send("".join(f"]q {dream}\n" for dream in dreams))
            game.close()
            # The "Erp" questions that come are answered as they come; every dream
            # has loaded once each has shown the "encrypted" box or logged its map.
            encrypted_boxes = 0
            deadline = time.monotonic() + 120
            while True:
                titles = program.boxes()
                for title in titles:
                    if title == ENCRYPTED_TITLE:
                        encrypted_boxes += 1
                        program.answer_box(ENCRYPTED_TITLE, "ok")
                        # The next box is a question, never another of these.
                        wait_until("the box to close", lambda: not program.box_open(ENCRYPTED_TITLE), 10, step=0.2)
                    elif title == "Erp":
                        program.wintool("box", "Erp", "yes")
                    else:
                        raise Failure(f'the box "{title}" showed, expected "Erp" or "{ENCRYPTED_TITLE}"')
                if not titles and encrypted_boxes + len(logged()) >= len(dreams):
                    break
                if time.monotonic() > deadline:
                    raise Failure(f"{encrypted_boxes} boxes and {len(logged())} logged maps after 120 s, "
                                  f"expected {len(dreams)} in all")
                time.sleep(0.2)
            if encrypted_boxes != 1:
                raise Failure(f'the box "{ENCRYPTED_TITLE}" showed {encrypted_boxes} times, expected once')
            found = logged()
            if len(found) != len(dreams) - 1 or len(set(found)) != len(found) or not set(found) <= maps:
                raise Failure(f"the later encrypted maps were logged as {found}")
            program.close_and_expect_exit_0()


if __name__ == "__main__":
    run_for_programs([("failing_file_server_asks_to_go_back", failing_file_server_asks_to_go_back),
                      ("encrypted_dreams_show_one_box", encrypted_dreams_show_one_box),
                      ("dreams_after_the_close_show_one_box", dreams_after_the_close_show_one_box)])

#!/usr/bin/env python3
"""Figures of what one game-server connection's lines cost by every route they take (run by hand, not
by CTest; it checks nothing): the "encrypted" boxes of dreams named again and again, the log lines and
the time until Home answers after 100 ";" lines naming a large map, the log lines of a dream of nine
bad shape archives named 20 times, the file-server connections for three spellings of one id; the
boxes of eight dreams named in one delivery that load after the server closed, the file-server
connections for "]q cs1" then "]q cs1.", the makings of floor and wall textures for "]q cs1" then
"]q CS1", the go-back questions of 200 refused ids in one delivery and of 40 sent one every half second,
and the decoder's log lines of a dream of 250 LZW members past the dictionary named 20 times.

    connection_bounds.py [SCENARIO ...]     all scenarios by default; VANTREL_E2E_PROGRAMS picks the
                                            programs (both x64 programs by default)"""
import collections
import os
import sys
import threading
import time

from client_e2e import programs, start_game
from fake_file_server import FakeFileServer
from fake_game_server import FakeGameServer, ServerFailure
from harness import ROOT, profile_figure
from stalling_file_server import StallingFileServer
from test_dream_download import patches, sample_dream

sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures"))
import dream_archive  # noqa: E402
import dream_files  # noqa: E402

SECRET = dream_files.map_bytes(1, 1, header=["width=1", "height=1", "encoded=1", "BODY"])
ENCRYPTED = "Evil Encrypted Dreams..."


class Boxes:
    """Answers every message box as it comes ("Erp" with Yes, any other with OK) and counts them."""

    def __init__(self, program):
        self.program = program
        self.count = collections.Counter()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopping.wait(0.1):
            for title in self.program.boxes():
                if self.program.wintool("box", title, "yes" if title == "Erp" else "ok").returncode == 0:
                    self.count[title] += 1

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=30)


def error_lines(program):
    return program.read("_error.txt").count("\n") if program.exists("_error.txt") else 0


def home_answers(program, game, timeout=300):
    """Holds Home until the client sends "m 7"; the seconds it took, or None."""
    started = time.monotonic()
    while time.monotonic() - started < timeout:
        program.hold_keys("Home")
        try:
            game.expect_line_starting("m 7", timeout=2)
            return time.monotonic() - started
        except ServerFailure:
            pass
    return None


def in_game(exe, archive, run):
    with FakeFileServer(archive, 4096) as files, FakeGameServer() as game:
        with start_game(exe, game, {"data/quorfile_ip.txt": files.address_file()}) as program:
            game.wait_logged_in(timeout=60)
            game.skip_to_end()
            boxes = Boxes(program)
            try:
                figures = run(program, game, boxes)
            finally:
                boxes.stop()
            program.close()
            program.wait_exit(300)
            figures["log lines at the end"] = error_lines(program)
            return figures


def wait_answers(game, count, timeout=300):
    """Waits for count answers to dream loads ("goback" or "brindlecove")."""
    end = time.monotonic() + timeout
    got = 0
    while got < count and time.monotonic() < end:
        line = game.expect_line(timeout=max(1, end - time.monotonic()))
        if line in ("goback", "brindlecove"):
            got += 1
    return got


def one_dream_named_20_times(exe):
    archive = dream_archive.archive([("default.map", dream_archive.STORED, SECRET)])

    def run(program, game, boxes):
        for _ in range(20):
            game.send_line("]q 1234")
            wait_answers(game, 1)
        return {"boxes": boxes.count[ENCRYPTED]}
    return in_game(exe, archive, run)


def eight_dreams_in_one_delivery(exe):
    archive = dream_archive.archive([("default.map", dream_archive.STORED, SECRET)])

    def run(program, game, boxes):
        game.send("".join(f"]q {1001 + i}\n" for i in range(8)))
        wait_answers(game, 8)
        return {"boxes": boxes.count[ENCRYPTED]}
    return in_game(exe, archive, run)


def dream_of_255_maps(exe):
    members = [("default.map", dream_archive.STORED, SECRET)]
    members += [(f"m{i}.map", dream_archive.STORED, SECRET) for i in range(255)]
    archive = dream_archive.archive(members)

    def run(program, game, boxes):
        game.send_line("]q 1234")
        wait_answers(game, 1)
        game.send("".join(f";vtrl_tmp\\1234\\m{i}.map\n" for i in range(255)))
        seconds = home_answers(program, game)
        return {"boxes": boxes.count[ENCRYPTED], "Home answered after (s)": seconds}
    return in_game(exe, archive, run)


def hundred_lines_naming(exe, map_data):
    archive = dream_archive.archive([("default.map", dream_archive.BZIP2, map_data)])

    def run(program, game, boxes):
        game.send_line("]q 1234")
        wait_answers(game, 1)
        time.sleep(1)
        before = error_lines(program)
        game.send("".join(";vtrl_tmp\\1234\\default.map\n" for _ in range(100)))
        seconds = home_answers(program, game)
        return {"Home answered after (s)": None if seconds is None else round(seconds, 1),
                "log lines the lines wrote": error_lines(program) - before, "boxes": dict(boxes.count)}
    return in_game(exe, archive, run)


def hundred_lines_naming_a_header(exe):
    """A 57-byte map header of 2000 x 500 without a body."""
    return hundred_lines_naming(exe, dream_files.map_bytes(2000, 500, body=b""))


def hundred_lines_naming_a_large_map(exe):
    """A valid 2048 x 2048 map (an 8,192 x 8,192 grid)."""
    return hundred_lines_naming(exe, dream_files.map_bytes(2048, 2048, body=bytes(6 * 2048 * 2048)))


def nine_archives_named_20_times(exe):
    bad = dream_files.qs2_bytes([(2000, dream_files.shape(2, 2, lambda x, y: 1))] * 12)
    members = [("default.map", dream_archive.STORED, dream_archive.small_map())]
    members += [(f"{name}.qs2", dream_archive.STORED, bad)
                for name in ["floors", "wall"] + [f"wall_{k}" for k in range(1, 8)]]
    archive = dream_archive.archive(members)

    def run(program, game, boxes):
        before = error_lines(program)
        for _ in range(20):
            game.send_line("]q 1234")
            wait_answers(game, 1)
        return {"log lines before the close": error_lines(program) - before}
    return in_game(exe, archive, run)


def three_spellings_of_one_id(exe):
    with StallingFileServer() as files, FakeGameServer() as game:
        with start_game(exe, game, {"data/quorfile_ip.txt": files.address_file()}) as program:
            game.wait_logged_in(timeout=60)
            game.send("]q cs1\n]q CS1\n]q Cs1\n")
            time.sleep(5)
            accepted = files.counts()[0]
            program.close()
            program.wait_exit(60)
            return {"file-server connections": accepted}


def eight_dreams_then_close(exe):
    """The game server closes right after naming them: the dreams load when the connection is gone."""
    archive = dream_archive.archive([("default.map", dream_archive.STORED, SECRET)])

    def run(program, game, boxes):
        game.send("".join(f"]q {1001 + i}\n" for i in range(8)))
        game.close()
        # Every dream has loaded once each has shown the "encrypted" box or logged its map; a failure
        # right after the answer to a question takes it unasked.
        end = time.monotonic() + 300
        while (boxes.count[ENCRYPTED] + program.read("_error.txt").count("This map is encrypted.") < 8 and
               time.monotonic() < end):
            time.sleep(0.2)
        time.sleep(1)
        return {"boxes": boxes.count[ENCRYPTED], "questions": boxes.count["Erp"]}
    return in_game(exe, archive, run)


def id_with_a_trailing_dot(exe):
    with StallingFileServer() as files, FakeGameServer() as game:
        with start_game(exe, game, {"data/quorfile_ip.txt": files.address_file()}) as program:
            game.wait_logged_in(timeout=60)
            boxes = Boxes(program)
            try:
                game.send("]q cs1\n]q cs1.\n")
                time.sleep(5)
            finally:
                boxes.stop()
            accepted = files.counts()[0]
            program.close()
            program.wait_exit(60)
            errors = program.read("_error.txt")
            return {"file-server connections": accepted,
                    '"already being downloaded" lines': errors.count("Dream already being downloaded"),
                    "refused ids": errors.count("Error: the game server named the dream id"),
                    "questions": boxes.count["Erp"]}


def refused_ids(exe, count, gap, wait):
    """Ids that name no folder ("]q x:0" ...), all in one delivery (gap 0) or one every gap seconds: the
    questions asked and the answers sent within the wait, each question answered as it comes."""
    with FakeGameServer() as game:
        with start_game(exe, game) as program:
            game.wait_logged_in(timeout=60)
            game.skip_to_end()
            boxes = Boxes(program)
            sender = None
            try:
                started = time.monotonic()
                if gap:
                    def trickle():
                        for i in range(count):
                            game.send_line(f"]q x:{i}")
                            time.sleep(gap)
                    sender = threading.Thread(target=trickle, daemon=True)
                    sender.start()
                else:
                    game.send("".join(f"]q x:{i}\n" for i in range(count)))
                answers, seconds, end = 0, None, started + wait
                while answers < count and time.monotonic() < end:
                    try:
                        line = game.expect_line(timeout=max(1, end - time.monotonic()))
                    except ServerFailure:
                        break
                    if line in ("goback", "brindlecove"):
                        answers += 1
                        seconds = round(time.monotonic() - started, 1)
            finally:
                boxes.stop()
                if sender:
                    sender.join(timeout=count * gap + 30)
            program.close()
            program.wait_exit(300)
            return {"ids": count, "questions": boxes.count["Erp"], "answers": answers,
                    "last answer after (s)": seconds}


def refused_ids_in_one_delivery(exe):
    return refused_ids(exe, 200, 0, 120)


def refused_ids_one_every_half_second(exe):
    return refused_ids(exe, 40, 0.5, 120)


def lzw_members_past_the_dictionary_named_20_times(exe):
    """A dream of 250 LZW members whose first code is past the dictionary: they decode to nothing, so
    every visit decodes them again."""
    past = dream_archive.invert(dream_archive.lzw_codes([256, 511]))
    archive = (dream_archive.header() + dream_archive.member("default.map", dream_archive.STORED,
                                                             dream_archive.small_map()) +
               b"".join(dream_archive.entry(f"m{i}.bin", dream_archive.LZW, past) for i in range(250)))

    def run(program, game, boxes):
        for _ in range(20):
            game.send_line("]q 1234")
            wait_answers(game, 1)
        return {"decoder lines before the close": program.read("_error.txt").count("code bigger than dict")}
    return in_game(exe, archive, run)


def textures_of_one_dream_in_two_cases(exe):
    """The samples of the profiler's scope of each texture converter: two for each making."""
    with FakeFileServer(sample_dream(), 4096) as files, FakeGameServer() as game:
        with start_game(exe, game, dict(patches(), **{"data/quorfile_ip.txt": files.address_file()})) as program:
            game.wait_logged_in(timeout=60)
            game.skip_to_end()
            for dream in ("cs1", "CS1"):
                game.send_line("]q " + dream)
                wait_answers(game, 1)
            program.close()
            program.wait_exit(300)
            samples = profile_figure(program.read("_profile.txt"), "Generate textures from quor graphics",
                                     "Samples taken")
            return {"texture makings": int(samples or 0) // 2}


SCENARIOS = collections.OrderedDict([
    ("one_dream_named_20_times", one_dream_named_20_times),
    ("eight_dreams_in_one_delivery", eight_dreams_in_one_delivery),
    ("dream_of_255_maps", dream_of_255_maps),
    ("hundred_lines_naming_a_header", hundred_lines_naming_a_header),
    ("hundred_lines_naming_a_large_map", hundred_lines_naming_a_large_map),
    ("nine_archives_named_20_times", nine_archives_named_20_times),
    ("three_spellings_of_one_id", three_spellings_of_one_id),
    ("eight_dreams_then_close", eight_dreams_then_close),
    ("id_with_a_trailing_dot", id_with_a_trailing_dot),
    ("textures_of_one_dream_in_two_cases", textures_of_one_dream_in_two_cases),
    ("refused_ids_in_one_delivery", refused_ids_in_one_delivery),
    ("refused_ids_one_every_half_second", refused_ids_one_every_half_second),
    ("lzw_members_past_the_dictionary_named_20_times", lzw_members_past_the_dictionary_named_20_times),
])

if __name__ == "__main__":
    chosen = sys.argv[1:] or list(SCENARIOS)
    for exe in programs(["vantrel-d3d9.exe", "vantrel-gl.exe"]):
        for name in chosen:
            try:
                print(f"{exe} {name}: {SCENARIOS[name](exe)}", flush=True)
            except Exception as error:
                print(f"{exe} {name}: failed: {error}", flush=True)

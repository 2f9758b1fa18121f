#!/usr/bin/env python3
"""Dream downloads end to end, with a fake game server and a fake file server: "]q 1234" fetches the
archive block by block, unpacks it into vtrl_tmp\\1234\\ and answers "brindlecove"; the same dream
again comes from the cached archive; a hostile archive writes nothing outside its dream's folder.
test_dream_failure.py has the failing file server."""
import os
import sys

from client_e2e import CHAT, region_rgb, run_for_programs, start_game, wait_chat_steady
from fake_file_server import FakeFileServer
from fake_game_server import FakeGameServer
from harness import ROOT, Failure, wait_until

sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures"))
import dream_archive  # noqa: E402
import dream_files  # noqa: E402

NOTES = b"floor 1 2 3\nwall 4 5 6\n" * 300
# The sample dream's members, each method used, and one in a sub-folder.
METHODS = {"default.map": dream_archive.LZW, "floors.qs2": dream_archive.BZIP2, "floore.qs2": dream_archive.STORED,
           "wall.qs2": dream_archive.BZIP2, "wall_1.qs2": dream_archive.LZW}


def sample_members():
    members = dict(dream_files.sample_dream_members())
    members["sub\\notes.txt"] = NOTES
    return members


def sample_dream():
    return dream_archive.archive([(name, METHODS.get(name, dream_archive.STORED), data)
                                  for name, data in sample_members().items()])


def patches():
    """The game's own shapes and palette, which the dream's shapes build on."""
    return {f"patches/default/{name}": data for name, data in dream_files.sample_patches().items()}


def green_pixels(path):
    """Pixels of the chat window in the colour of "> " status lines (0.75, 1, 0.75)."""
    data = region_rgb(path, *CHAT)
    return sum(1 for i in range(0, len(data), 3)
               if data[i + 1] > 200 and data[i + 1] - data[i] > 30 and data[i + 1] - data[i + 2] > 30)


def files_under(folder):
    found = set()
    for base, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(base, name), folder).replace(os.sep, "/"))
    return found


def logged_in_game(exe, game, files):
    program = start_game(exe, game, files)
    try:
        game.wait_logged_in(timeout=60)
    except BaseException:
        program.__exit__(None, None, None)
        raise
    game.skip_to_end()
    return program


def download_unpack_and_cached_repeat(exe):
    archive = sample_dream()
    with FakeFileServer(archive, 4096) as files, FakeGameServer() as game:
        with logged_in_game(exe, game, dict(patches(), **{"data/quorfile_ip.txt": files.address_file()})) as program:
            before = green_pixels(wait_chat_steady(program, "before.png"))
            game.send_line("]q 1234")
            game.expect_line("brindlecove", timeout=30)
            first = files.wait_connections(1, 10)[0]
            if not first.done.wait(10):
                raise Failure("the file-server connection did not end with BYE")
            if first.request != b"RC Tester Pa55-w0rd! 1234 0 2 4096\n":
                raise Failure(f"the request was {first.request!r}")
            blocks = (len(archive) + 4085) // 4086
            if first.acks != list(range(blocks)) or not first.bye:
                raise Failure(f"acknowledged {first.acks} (expected 0..{blocks - 1}), BYE {first.bye}")
            if program.read("vtrl_tmp/1234/1234.dream", binary=True) != archive:
                raise Failure("vtrl_tmp\\1234\\1234.dream differs from the archive served")
            if program.read("vtrl_tmp/1234/1234.dream.size") != str(len(archive)):
                raise Failure("the .size file does not hold the archive's size")
            for name, content in sample_members().items():
                name = name.replace("\\", "/")
                if not program.exists(f"vtrl_tmp/1234/{name}") or \
                        program.read(f"vtrl_tmp/1234/{name}", binary=True) != content:
                    raise Failure(f"the member {name} was not unpacked as packed")
            after = [before]

            def new_lines():
                after[0] = green_pixels(program.screenshot("after.png"))
                return after[0] >= before + 200
            wait_until("new \"> \" lines in the chat", new_lines, 30, step=0.5,
                       seen=lambda: f"{before} green pixels before, {after[0]} last")
            netlog = program.read("_netlog.txt")
            if "RC (NAME/PASS REMOVED FOR SECURITY)" not in netlog or "Pa55-w0rd!" in netlog:
                raise Failure("the request is not masked in _netlog.txt")

            # The same dream again: the cached archive, no request, and still an answer.
            game.send_line("]q 1234")
            game.expect_line("brindlecove", timeout=30)
            # A download would have asked before the answer: the answer follows the unpacked archive.
            if any(request is not None for request in files.requests()[1:]):
                raise Failure(f"the cached dream was requested again: {files.requests()}")
            program.expect_no_boxes()
            program.close_and_expect_exit_0()


def hostile_archive_stays_in_its_folder(exe):
    outside_root = ["/root.txt", "/up.txt"]
    present_before = {path for path in outside_root if os.path.exists(path)}
    with FakeFileServer(dream_archive.escaping_names_dream(), 4096) as files, FakeGameServer() as game:
        with logged_in_game(exe, game, {"data/quorfile_ip.txt": files.address_file()}) as program:
            before = files_under(program.work)
            game.send_line("]q 1234")
            game.expect_line("brindlecove", timeout=30)
            program.expect_no_boxes()
            program.close_and_expect_exit_0()
            new = {name for name in files_under(program.work) - before
                   if not name.startswith("vtrl_tmp/1234/") and not name.startswith("_")}
            if new:
                raise Failure(f"files written outside vtrl_tmp\\1234\\: {sorted(new)}")
            unpacked = files_under(program.path("vtrl_tmp/1234"))
            if unpacked != {"1234.dream", "1234.dream.size", "default.map", "ok.txt"}:
                raise Failure(f"vtrl_tmp\\1234\\ holds {sorted(unpacked)}")
            created = {path for path in outside_root if os.path.exists(path)} - present_before
            if created:
                raise Failure(f"files written at the root: {sorted(created)}")
            # A handful of escaping names: each is logged whole, and nothing is counted.
            errors = program.read("_error.txt")
            escaping = errors.count("its name leads out of the dream's folder")
            if escaping != len(dream_archive.ESCAPING_NAMES) or "Warning: Skipping file ... (and" in errors:
                raise Failure(f"{escaping} escaping names logged, expected each of the "
                              f"{len(dream_archive.ESCAPING_NAMES)} once:\n" + errors)


if __name__ == "__main__":
    run_for_programs([
        ("download_unpack_and_cached_repeat", download_unpack_and_cached_repeat),
        ("hostile_archive_stays_in_its_folder", hostile_archive_stays_in_its_folder),
    ])

#!/usr/bin/env python3
"""Robustness runs of the real program against hostile servers (long: run by hand, not by CTest).

    robustness.py game [--lines N] [--seed S]        hostile game server (100,000 lines by default)
    robustness.py files [--archives N] [--seed S]    hostile file server: each misbehaviour, then
                                                     N mutated archives (2,000 by default)
    robustness.py all                                both
Programs: VANTREL_E2E_PROGRAMS (comma-separated), both x64 programs by default.

Checks: frames keep coming (screenshots keep changing), the program answers a typed line after the
flood, it writes nothing outside its folder (its folder sits in a folder of its own that must stay
empty, and no file anywhere takes a name from the escaping paths), dreams unpack only into
vtrl_tmp\\<id>\\, its memory stays bounded, no memory error or leak is reported, and WM_CLOSE ends it
with exit code 0. Prints the figures."""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import threading
import time

from client_e2e import differing_pixels, main_scene_shown, press_until, resident_kb, wait_chooser_ready
from demo_game_server import cell
from fake_file_server import FakeFileServer
from fake_game_server import FakeGameServer
from harness import PREFIX, PROGRAMS, Failure, Program, profile_figure, wait_until
from hostile_file_server import MODES, HostileFileServer, Mutator
import hostile_game_server
from hostile_game_server import ESCAPE_MARK, HostileGameServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import demo_game  # noqa: E402
import dream_archive  # noqa: E402

MEMORY_BOUND_KB = 400 * 1024  # growth over the run that counts as unbounded


class NestedProgram(Program):
    """A program whose working folder lies in a folder of its own: "..\\" paths land there."""

    def __init__(self, exe, files):
        super().__init__(exe=exe, files=files)
        self.outer = self.work
        inner = os.path.join(self.outer, "game")
        os.mkdir(inner)
        for name in os.listdir(self.outer):
            if name != "game":
                shutil.move(os.path.join(self.outer, name), inner)
        self.work = inner

    def cleanup(self):
        if os.environ.get("VANTREL_KEEP_WORK"):
            print("working folder kept:", self.work)
        else:
            shutil.rmtree(self.outer, ignore_errors=True)


class Watch:
    """Every few seconds: a screenshot (do frames keep coming?) and the program's resident memory;
    answers message boxes as they come ("Erp" with Yes, so the client goes back; any other with OK)."""

    def __init__(self, program, interval=2.0):
        self.program = program
        self.interval = interval
        self.stop_event = threading.Event()
        self.boxes = collections.Counter()
        self.shots = self.changed = 0
        self.longest_still = 0.0
        self.base_kb = self.peak_kb = resident_kb(program)
        self.ended = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.box_thread = threading.Thread(target=self._answer_erp, daemon=True)

    def start(self):
        self.thread.start()
        self.box_thread.start()
        return self

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    def stop(self):
        self.stop_event.set()
        self.thread.join(timeout=60)
        self.box_thread.join(timeout=60)

    def _answer_erp(self):
        """The dream question stops every frame until answered: it is looked for often (xdotool is
        quick) and answered with Yes at once."""
        while not self.stop_event.wait(0.1):
            if erp_open(self.program) and self.program.wintool("box", "Erp", "yes").returncode == 0:
                self.boxes["Erp"] += 1

    def answer_boxes(self):
        for title in self.program.boxes():
            self.boxes[title] += 1
            self.program.wintool("box", title, "yes" if title == "Erp" else "ok")

    def _run(self):
        last, last_change = None, time.monotonic()
        while not self.stop_event.wait(self.interval):
            if self.program.process.poll() is not None:
                self.ended = self.program.process.returncode
                print(f"  watch: the program ended with {self.ended}", flush=True)
                return
            try:
                self.answer_boxes()
                shot = self.program.screenshot("watch-%d.png" % (self.shots % 2))
                self.shots += 1
                if last is None or differing_pixels(last, shot, 0, 0, 800, 600) > 0:
                    self.changed += 1
                    last_change = time.monotonic()
                self.longest_still = max(self.longest_still, time.monotonic() - last_change)
                last = shot
                self.peak_kb = max(self.peak_kb, resident_kb(self.program))
            except Exception as error:  # the program may be ending; the checks after the run tell
                print("  watch:", error)

    def report(self):
        return (f"{self.shots} screenshots, {self.changed} changed, longest without a new frame "
                f"{self.longest_still:.1f} s; resident memory {self.base_kb // 1024} MiB at start, peak "
                f"{self.peak_kb // 1024} MiB; boxes answered {dict(self.boxes) or 'none'}")


def choose_first_player(program):
    program.start()
    program.wait_window()
    wait_chooser_ready(program)
    press_until(program, "Return", lambda: main_scene_shown(program), "the main scene")


def game_folder(game_port, file_port):
    files = demo_game.game_folder_files(game_port, file_port)
    files["dream/default.map"] = demo_game.demo_map()
    return files


def new_files(program, before):
    found = set()
    for base, _, names in os.walk(program.work):
        for name in names:
            found.add(os.path.relpath(os.path.join(base, name), program.work).replace(os.sep, "/"))
    return found - before


def files_named(mark):
    """Files and folders whose names hold mark, where a path out of the game folder could land."""
    roots = [("/", 1), ("/tmp", 3), (os.path.expanduser("~"), 2), (os.path.join(PREFIX, "drive_c"), 3)]
    found = []
    for root, depth in roots:
        out = subprocess.run(["find", root, "-xdev", "-maxdepth", str(depth), "-name", f"*{mark}*"],
                             capture_output=True, text=True, timeout=120)
        found += out.stdout.split()
    return found


def valid_id(dream_id):
    """An id the client may use as a folder name."""
    return dream_id and ".." not in dream_id and all(33 <= ord(c) <= 126 and c not in '\\/:<>"|?*' for c in dream_id)


def in_dream_folder(name, served_ids):
    """name lies in vtrl_tmp\\<id>\\ of a served id (any valid id when served_ids is None)."""
    parts = name.split("/")
    if len(parts) < 3 or parts[0] != "vtrl_tmp":
        return False
    return parts[1] in served_ids if served_ids is not None else valid_id(parts[1])


def check_end(program, watch, created, served_ids):
    """The checks after the program has ended: exit code, log, files."""
    errors = program.read("_error.txt")
    for bad in ("leak", "Memory", "memory manag", "Unhandled exception"):
        if bad in errors:
            raise Failure(f"_error.txt reports {bad!r}:\n" + errors[errors.find(bad) - 500:][:2000])
    outside = [name for name in os.listdir(program.outer) if name != "game"]
    if outside:
        raise Failure(f"written beside the game folder: {outside}")
    marked = files_named(ESCAPE_MARK)
    if marked:
        raise Failure(f"files named from escaping paths: {marked}")
    stray = sorted(name for name in created if not (
        name.startswith("_") or name.endswith(".png") or name.startswith("gen/") or name == "wine-output.txt" or
        in_dream_folder(name, served_ids)))
    if stray:
        raise Failure(f"files written outside vtrl_tmp\\<id>\\: {stray[:20]}")
    if watch.peak_kb - watch.base_kb > MEMORY_BOUND_KB:
        raise Failure(f"memory grew by {(watch.peak_kb - watch.base_kb) // 1024} MiB")
    stat = program.read("_stat.txt")
    at = stat.find("  -CMain (over ")
    return errors, stat[at:stat.find("\n", at)] if at >= 0 else "(no CMain frame report)"


def longest_frames(program):
    """The longest frame and the longest update of one, in seconds, as the program's own profiler
    measured them ("_profile.txt"): a screenshot that stays the same may only show a scene at rest."""
    profile = program.read("_profile.txt")

    def longest(name):
        milliseconds = profile_figure(profile, name, "Max time")
        return milliseconds / 1000 if milliseconds is not None else float("nan")
    return (f"longest frame {longest('Frame'):.1f} s (its update {longest('Frame: update'):.1f} s), longest "
            f"making of floor or wall textures {longest('Generate textures from quor graphics'):.2f} s")


def error_kinds(errors):
    """The commonest messages, with the names they quote (in quotes, in parentheses or after "file: ")
    and numbers left out."""
    kinds = collections.Counter(re.sub(r'"[^"]*"|\([^)]*\)?|(?<=file: ).*|\d+', "", line)[:60]
                                for line in errors.splitlines() if line.strip())
    return ", ".join(f"{n} x {k!r}" for k, n in kinds.most_common(8))


def times_reported(errors, head):
    """How often a message starting with head was reported, counting the ones that a repeat summary
    ("<head> ... (and N more)") stands for."""
    summaries = re.findall(re.escape(head) + r"[^\n]* \.\.\. \(and (\d+) more\)", errors)
    return errors.count(head) - len(summaries) + sum(int(n) for n in summaries)


# --- the hostile game server ----------------------------------------------------------------

def game_run(exe, lines, seed):
    started = time.monotonic()
    with FakeFileServer(demo_game.demo_dream_archive(), 4096) as files, HostileGameServer(seed) as game:
        with NestedProgram(exe, game_folder(game.port, files.port)) as program:
            choose_first_player(program)
            game.wait_logged_in(timeout=60)
            before = new_files(program, set())
            game.play(["]cc" + demo_game.PALETTE, ";dream\\default.map", "@" + cell(*demo_game.START)])
            with Watch(program) as watch:
                flood_and_drop(program, game, watch, lines)
            watch.answer_boxes()
            program.close_and_expect_exit_0(timeout=120)
            dreams = {name.split("/")[1] for name in new_files(program, before) if name.startswith("vtrl_tmp/")}
            errors, frames = check_end(program, watch, new_files(program, before), None)
            g = game.generator
            print(f"[ OK ] hostile game server [{exe}] ({time.monotonic() - started:.0f} s)")
            print(f"  sent {game.lines_sent} random lines + the 10 MB line, {g.bytes / 1e6:.1f} MB in "
                  f"{game.deliveries} deliveries (most ending inside a line), {g.escaping} escaping paths and ids, "
                  f"a 5,000-byte line without a line feed, then a reset")
            print("  rows:", ", ".join(f"{k or 'other'} {v}" for k, v in sorted(g.counts.items())))
            print(f"  the flood took {game.flood_seconds:.0f} s to send, the client had read it all after "
                  f"{game.read_seconds:.0f} s, a typed line went out {game.answered:.1f} s later; {frames.strip()}")
            refused_paths = sum(times_reported(errors, f"Error: the game server named the {what}")
                                for what in ("map", "palette"))
            print(f"  {times_reported(errors, 'Error: the game server named the dream id')} dream ids refused (each "
                  f"asked its question: no frames while it is open), {refused_paths} map and palette paths refused")
            print(f"  dream folders made: {len(dreams)} (ids named by \"]q\" rows, valid ones downloaded)")
            print("  " + watch.report())
            print("  " + longest_frames(program))
            print(f"  _error.txt: {len(errors.splitlines())} lines: {error_kinds(errors)}")


def log_tail_holds(program, name, text, size=1 << 16):
    with open(program.path(name), "rb") as f:
        f.seek(0, os.SEEK_END)
        f.seek(max(0, f.tell() - size))
        return text in f.read()


def flood_and_drop(program, game, watch, lines):
    """The flood, a typed line that must still go out, a last line without a line feed, the reset."""
    started = time.monotonic()
    game.flood(lines, big_line_at=lines // 2)
    game.send_line("(after the flood")
    game.flood_seconds = time.monotonic() - started
    # The client logs what it reads: the last line in _netlog.txt means the flood has been read.
    wait_until("the client to read the flood", lambda: log_tail_holds(program, "_netlog.txt", b"(after the flood"),
               600, step=1)
    game.read_seconds = time.monotonic() - started
    sent_at = time.monotonic()
    for attempt in range(5):
        if watch.ended is not None:
            raise Failure(f"the program ended with {watch.ended} during the flood")
        wait_until("no question open", lambda: not erp_open(program), 30, step=0.2)
        watch.answer_boxes()
        # A question that came and went may have taken the keyboard: a click gives it back.
        subprocess.run(["xdotool", "mousemove", "--window", program.window, "795", "595", "click", "1"],
                       env=program.env, timeout=10)
        program.type_text("alive")
        program.keys("Return")
        try:
            # Under load a key of the five can be lost on its way; any typed line shows the loop runs.
            game.wait_for(lambda: any(line.startswith('"al') for line in game.received), "the typed line",
                          timeout=60)
            break
        except Exception:
            if attempt == 4:
                raise
    game.answered = time.monotonic() - sent_at
    rng = game.generator.random
    game.drop(tail=b"(" + bytes(rng.randrange(32, 127) for _ in range(5000)))
    time.sleep(5)


# --- the hostile file server ----------------------------------------------------------------

def base_archives():
    big_map = demo_game.demo_map()
    return [demo_game.demo_dream_archive(), dream_archive.dream(), dream_archive.escaping_names_dream(),
            dream_archive.archive([("default.map", dream_archive.BZIP2, big_map),
                                   ("floors.qs2", dream_archive.LZW, demo_game.demo_dream_members()[1][2]),
                                   ("sub\\notes.txt", dream_archive.STORED, b"notes\n" * 50)]),
            dream_archive.truncated_entry_dream(), dream_archive.past_end_dream()]


def erp_open(program):
    out = subprocess.run(["xdotool", "search", "--name", "^Erp$"], env=program.env, capture_output=True, text=True)
    return bool(out.stdout.split())


def ask_dream(game, watch, dream_id, timeout=60):
    """Names the dream and waits for the client's answer, answering its question; returns the answer."""
    mark = len(game.lines())
    game.send_line("]q " + dream_id)
    end = time.monotonic() + timeout
    polls = 0
    while time.monotonic() < end:
        answers = [line for line in game.lines()[mark:] if line in ("brindlecove", "goback")]
        if answers:
            return answers[0]
        time.sleep(0.02)
        polls += 1
        # The failure path asks; Yes (the default button) goes back. Any other box is the watch's.
        if polls > 5 and erp_open(watch.program):
            time.sleep(0.15)  # Wine gives the new box the keyboard focus
            subprocess.run(["xdotool", "key", "Return"], env=watch.program.env, timeout=10)
            watch.boxes["Erp"] += 1
            polls = -25
    raise Failure(f"no answer to dream {dream_id} within {timeout} s")


def unpacked_bytes(program, dream_id):
    """Bytes of the files a dream's archive unpacked (the archive and its size file left out)."""
    total = 0
    for base, _, names in os.walk(program.path(f"vtrl_tmp/{dream_id}")):
        total += sum(os.path.getsize(os.path.join(base, name)) for name in names
                     if name not in (f"{dream_id}.dream", f"{dream_id}.dream.size"))
    return total


def files_run(exe, archives, seed):
    started = time.monotonic()
    with HostileFileServer(seed) as files, FakeGameServer() as game:
        with NestedProgram(exe, game_folder(game.port, files.port)) as program:
            choose_first_player(program)
            game.wait_logged_in(timeout=60)
            game.play(["]cc" + demo_game.PALETTE])
            before = new_files(program, set())
            watch = Watch(program, interval=3.0).start()
            served, outcomes = [], collections.Counter()
            # Several blocks, so that blocks can come out of order, untagged or cut short.
            good = dream_archive.archive(demo_game.demo_dream_members() + [
                ("filler.bin", dream_archive.STORED, bytes(files.random.randrange(256) for _ in range(20000)))])
            for n, mode in enumerate(MODES):
                dream_id = f"mode{n}"
                files.serve_next(good, mode)
                answer = ask_dream(game, watch, dream_id)
                served.append(dream_id)
                outcomes[f"{mode}: {answer}"] += 1
                if answer == "goback":  # the transfer ends right after the answer; its archive goes with it
                    wait_until(f"the failed download ({mode}) to remove its archive",
                               lambda: not program.exists(f"vtrl_tmp/{dream_id}/{dream_id}.dream"), 10)
            # An LZW member that would unpack past the cap, once.
            files.serve_next(dream_archive.header() +
                             dream_archive.entry("bomb.bin", dream_archive.LZW, dream_archive.lzw_bomb()) +
                             dream_archive.member("default.map", dream_archive.LZW, dream_archive.small_map()))
            outcomes["lzw bomb: " + ask_dream(game, watch, "bomb", timeout=120)] += 1
            served.append("bomb")
            disk = {"lzw bomb": unpacked_bytes(program, "bomb")}
            # Small archives of many members, or members just under or past the cap of one.
            for n, (what, data) in enumerate(dream_archive.unpack_floods()):
                dream_id = f"flood{n}"
                files.serve_next(data)
                lines_before = program.read("_error.txt").count("\n")
                outcomes[f"{what}: " + ask_dream(game, watch, dream_id, timeout=300)] += 1
                served.append(dream_id)
                disk[f"{what} ({len(data):,} bytes, {program.read('_error.txt').count(chr(10)) - lines_before} "
                     f"log lines)"] = unpacked_bytes(program, dream_id)
            mutator = Mutator(seed)
            bases = base_archives()
            kinds = collections.Counter()
            mutated_disk = []
            for i in range(archives):
                data, what = mutator.mutate(mutator.random.choice(bases))
                for part in what.split(", "):
                    kinds[part] += 1
                dream_id = f"m{i:05d}"
                files.serve_next(data)
                outcomes["mutated: " + ask_dream(game, watch, dream_id)] += 1
                served.append(dream_id)
                mutated_disk.append(unpacked_bytes(program, dream_id))
                if i % 250 == 0:
                    print(f"  {i} mutated archives served", flush=True)
            watch.stop()
            watch.answer_boxes()
            program.close_and_expect_exit_0(timeout=120)
            created = new_files(program, before)
            errors, frames = check_end(program, watch, created, served)
            members = [name for name in created if name.startswith("vtrl_tmp/") and not name.endswith(
                (".dream", ".dream.size"))]
            print(f"[ OK ] hostile file server [{exe}] ({time.monotonic() - started:.0f} s)")
            print(f"  {len(MODES)} misbehaviours ({', '.join(MODES)}), an LZW bomb, {archives} mutated archives "
                  f"({mutator.escaping_names} escaping member names); {len(members)} member files unpacked, all "
                  f"inside vtrl_tmp\\<id>\\")
            print("  mutations:", ", ".join(f"{k} {v}" for k, v in kinds.most_common()))
            print("  answers:", ", ".join(f"{k} {v}" for k, v in sorted(outcomes.items())))
            print("  disk written per archive: " + "; ".join(f"{k}: {v:,} bytes" for k, v in disk.items()))
            if mutated_disk:
                print(f"  disk written per mutated archive: at most {max(mutated_disk):,} bytes, "
                      f"{sum(mutated_disk) / len(mutated_disk):,.0f} on average, {sum(mutated_disk):,} in all")
            print(f"  {frames.strip()}; " + watch.report())
            print("  " + longest_frames(program))
            print(f"  _error.txt: {len(errors.splitlines())} lines: {error_kinds(errors)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("run", choices=["game", "files", "all"])
    parser.add_argument("--lines", type=int, default=100000)
    parser.add_argument("--archives", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=19)
    parser.add_argument("--without-dream-ids", action="store_true",
                        help="no \"]q\" rows: each refused id asks its question, which stops every frame")
    args = parser.parse_args()
    if args.without_dream_ids:
        hostile_game_server.WEIGHTS["]q"] = 0
    failed = 0
    for exe in PROGRAMS:
        for run in (["game", "files"] if args.run == "all" else [args.run]):
            try:
                if run == "game":
                    game_run(exe, args.lines, args.seed)
                else:
                    files_run(exe, args.archives, args.seed)
            except Exception as error:
                failed += 1
                print(f"[FAIL] hostile {run} server [{exe}]: {type(error).__name__}: {error}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A game server that floods leaves the program responsive, with its memory bounded: a ten-megabyte
line without a line feed, then 100,000 short lines (the overlong line reported); and 1,500 dreams
named at once while the file server stalls every download halfway (threads and memory bounded, a
movement key still answered, WM_CLOSE still ends the program).

    test_game_flood.py --figures 50 1500    prints threads, memory, the Home key and the close for
                                            each count of dreams (no checks)"""
import os
import subprocess
import sys
import time

from client_e2e import resident_kb, run_for_programs, programs, start_game, thread_count, wait_chat_steady
from fake_game_server import FakeGameServer, ServerFailure
from harness import Failure, wait_until
from stalling_file_server import StallingFileServer

# What 1,500 dreams named at once may cost: the transfers that hold a getter at once are bounded.
DREAM_FLOOD = 1500
MAX_NEW_THREADS = 64
MAX_NEW_MEMORY_KB = 256 * 1024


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


def name_dreams_at_once(exe, count, close_timeout):
    """Names count dreams in one delivery while the file server stalls; returns the figures: threads
    and resident memory before and at their peak, whether Home sent "m 7" (and how soon), and how the
    program ended after WM_CLOSE."""
    figures = {"dreams": count}
    with StallingFileServer() as files, FakeGameServer() as game:
        with start_game(exe, game, {"data/quorfile_ip.txt": files.address_file()}) as program:
            game.wait_logged_in(timeout=30)
            wait_chat_steady(program)
            figures["threads"] = [thread_count(program)] * 2
            figures["memory_kb"] = [resident_kb(program)] * 2

            def sample():
                figures["threads"][1] = max(figures["threads"][1], thread_count(program))
                figures["memory_kb"][1] = max(figures["memory_kb"][1], resident_kb(program))

            game.send("".join(f"]q {5000 + i}\n" for i in range(count)))
            # Until the file server has seen no new connection for three seconds (at most 30 s).
            last, still_since, end = None, time.monotonic(), time.monotonic() + 30
            while time.monotonic() < end and time.monotonic() - still_since < 3:
                time.sleep(0.5)
                sample()
                now = files.counts()[0]
                if now != last:
                    last, still_since = now, time.monotonic()
            figures["connections"] = files.counts()[0]
            game.skip_to_end()
            started = time.monotonic()
            figures["home"] = None
            while figures["home"] is None and time.monotonic() - started < 60:
                program.hold_keys("Home")
                try:
                    game.expect_line_starting("m 7", timeout=5)
                    figures["home"] = time.monotonic() - started
                except ServerFailure:
                    sample()
            sample()
            figures["connections_at_close"] = files.counts()[0]
            program.close()
            started = time.monotonic()
            try:
                code = program.process.wait(timeout=close_timeout)
                figures["close"] = (code, time.monotonic() - started)
            except subprocess.TimeoutExpired:
                figures["close"] = (None, close_timeout)
    return figures


def describe(f):
    t, m = f["threads"], f["memory_kb"]
    home = f"answers in {f['home']:.1f} s" if f["home"] is not None else "no \"m 7\" within 60 s"
    code, seconds = f["close"]
    close = f"ends with {code} in {seconds:.1f} s" if code is not None else f"not ended after {seconds:.0f} s"
    return (f"| {f['dreams']:,} | {t[0]} -> {t[1]} | {m[0] // 1024} -> {m[1] // 1024} MB | {home} | {close} | "
            f"{f['connections']} file-server connections ({f['connections_at_close']} at the close)")


def dreams_named_by_the_thousand(exe):
    f = name_dreams_at_once(exe, DREAM_FLOOD, close_timeout=30)
    print("  " + describe(f))
    grown_threads = f["threads"][1] - f["threads"][0]
    grown_kb = f["memory_kb"][1] - f["memory_kb"][0]
    if grown_threads > MAX_NEW_THREADS:
        raise Failure(f"{DREAM_FLOOD} dreams grew the threads by {grown_threads} (at most {MAX_NEW_THREADS})")
    if grown_kb >= MAX_NEW_MEMORY_KB:
        raise Failure(f"{DREAM_FLOOD} dreams grew the memory by {grown_kb} KiB (less than {MAX_NEW_MEMORY_KB})")
    if f["home"] is None:
        raise Failure("Home sent no \"m 7\" within 60 s")
    code, seconds = f["close"]
    if code != 0 or seconds > 10:
        raise Failure(f"after WM_CLOSE: exit code {code} after {seconds:.1f} s (expected 0 within 10 s)")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--figures"]:
        for exe in programs():
            print(exe)
            for count in (int(n) for n in sys.argv[2:]):
                print(describe(name_dreams_at_once(exe, count, close_timeout=120)), flush=True)
    else:
        run_for_programs([("flooding_server", flooding_server),
                          ("dreams_named_by_the_thousand", dreams_named_by_the_thousand)])

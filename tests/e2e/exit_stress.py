#!/usr/bin/env python3
"""Runs the programs' exit paths many times, several at once, beside one busy loop per core, and prints
how each ended. Not a test: it prints figures (runs, and exits other than 0 with their codes and
signals) for each path and program.

Paths (each logs in to a fake game server first, then closes the main window):
  box        test_dream_failure.py's encrypted_dreams_show_one_box, which once ended on SIGSEGV: four
             dreams with an encrypted map, the "encrypted" box once and "Erp" for each, each answered,
             and the window closed right after the last
  transfers  eight dreams named from a file server that stalls each download halfway: closed while the
             eight transfers run
  loading    a dream downloaded, unpacked and loaded: closed a moment after the file server's request,
             at a point of the load that changes from run to run
  lost       the game server closes the connection: closed once the client has read the end

Each worker runs its programs in a Wine prefix of its own (.cache/wine-stressTAG-N, copied from the
template on first use); the prefixes' wineservers are stopped at the end. The program's Wine output has
Wine's report of faults, threads and processes (--winedebug). A run that ends other than with 0, or
goes otherwise than its path says, keeps its folder's Wine output, logs and core files under --keep;
the crashing thread's backtrace is printed when gdb can read a core, and every thread's is kept.

    tests/e2e/exit_stress.py --rounds 25 --jobs 4           # 200 runs of both programs
    tests/e2e/exit_stress.py --paths box,lost --programs vantrel-gl.exe --no-load
    tests/e2e/exit_stress.py --exe-dir OTHER/code --tag b   # other programs, beside a run of these
"""
import argparse
import collections
import glob
import multiprocessing
import os
import resource
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import client_e2e  # noqa: E402
import harness  # noqa: E402
from fake_file_server import FakeFileServer  # noqa: E402
from fake_game_server import FakeGameServer  # noqa: E402
from harness import ROOT, exit_status, wait_until  # noqa: E402
from stalling_file_server import StallingFileServer  # noqa: E402
from test_dream_download import logged_in_game, patches, sample_dream  # noqa: E402
from test_dream_failure import encrypted_dreams_show_one_box  # noqa: E402

# Wine's report of faults and of its threads and processes (the program's own output stays small).
DEFAULT_WINEDEBUG = "err+all,+seh,+process,+thread"
EXIT_TIMEOUT = 60


def close_after_box(exe, index):
    encrypted_dreams_show_one_box(exe)


def close_while_transferring(exe, index):
    with StallingFileServer() as files, FakeGameServer() as game:
        with logged_in_game(exe, game, {"data/quorfile_ip.txt": files.address_file()}) as program:
            game.send("".join(f"]q {2000 + index * 10 + n}\n" for n in range(8)))
            wait_until("eight answered requests", lambda: files.counts()[1] >= 8, 60, step=0.1)
            close(program)


def close_while_loading(exe, index):
    with FakeFileServer(sample_dream(), 4096) as files, FakeGameServer() as game:
        extra = dict(patches(), **{"data/quorfile_ip.txt": files.address_file()})
        with logged_in_game(exe, game, extra) as program:
            game.send_line("]q 1234")
            files.wait_connections(1, 60)
            time.sleep((index % 6) * 0.25)
            close(program)


def close_after_loss(exe, index):
    with FakeGameServer() as game:
        with logged_in_game(exe, game, {}) as program:
            game.close()
            wait_until("the client to close its end", lambda: game.client_closed, 30, step=0.1)
            time.sleep((index % 4) * 0.25)
            close(program)


PATHS = {"box": close_after_box, "transfers": close_while_transferring, "loading": close_while_loading,
         "lost": close_after_loss}


def close(program):
    """Closes the main window and waits for the program to end."""
    program.close()
    program.wait_exit(EXIT_TIMEOUT)


class StressProgram(harness.Program):
    """A program of the stress runs: Wine reports faults, threads and processes, and the folder stays
    until the run has been looked at."""
    winedebug_channels = DEFAULT_WINEDEBUG
    exe_dir = None
    last = None

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.winedebug = self.winedebug_channels
        if self.exe_dir:
            shutil.copy(os.path.join(self.exe_dir, self.exe_name), self.work)
        StressProgram.last = self

    def cleanup(self):
        pass


class Runner:
    """Runs one task in a worker: the worker's own prefix, and the folder of a run that ended other
    than with 0 kept under keep."""

    def __init__(self, keep, winedebug, exe_dir, tag):
        self.keep = keep
        self.winedebug = winedebug
        self.exe_dir = exe_dir
        self.tag = tag

    def run(self, task):
        path, exe, index = task
        identity = multiprocessing.current_process()._identity
        harness.PREFIX = os.path.join(ROOT, ".cache", f"wine-stress{self.tag}-{identity[-1] if identity else 0}")
        client_e2e.Program = StressProgram
        StressProgram.winedebug_channels = self.winedebug
        StressProgram.exe_dir = self.exe_dir
        StressProgram.last = None
        started = time.monotonic()
        error = None
        try:
            PATHS[path](exe, index)
        except Exception as failure:  # the run did not go as the path says (the program's end still counts)
            error = f"{type(failure).__name__}: {failure}"[:500]
        program = StressProgram.last
        code = program.process.poll() if program and program.process else None
        # tools/wine-exec ended by the harness (a negative code) is a program that did not end by itself.
        if code is not None and code < 0:
            code = None
        notes = []
        if program:
            if code not in (0, None) or error:
                notes = keep_program_output(program, self.keep, f"{path}-{exe}-{index}")
            shutil.rmtree(program.work, ignore_errors=True)
        return path, exe, index, code, error, time.monotonic() - started, notes


def keep_program_output(program, keep, name):
    """Keeps a failed run's Wine output, logs and cores under keep/name; returns notes to print: where
    they are, and each core's backtrace."""
    folder = os.path.join(keep, name)
    os.makedirs(folder, exist_ok=True)
    for item in ["wine-output.txt"] + harness.LOGS + [os.path.basename(c) for c in glob.glob(program.path("core*"))]:
        if program.exists(item):
            shutil.copy(program.path(item), folder)
    notes = [f"  kept in {folder}"]
    for core in glob.glob(os.path.join(folder, "core*")):
        notes.append(harness.core_backtrace(core, harness.LOADER, frames=30))
        # Every thread's frames, beside the core.
        if shutil.which("gdb"):
            with open(core + "-threads.txt", "w") as out:
                subprocess.run(["gdb", "-batch", "-nx", "-ex", "info threads", "-ex", "thread apply all bt 30",
                                harness.LOADER, "-c", core], stdout=out, stderr=subprocess.STDOUT, timeout=600)
    return notes


def busy_loops(count):
    """One shell loop per core, each in a session of its own."""
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"], start_new_session=True) for _ in range(count)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--programs", default="vantrel-d3d9.exe,vantrel-gl.exe")
    parser.add_argument("--paths", default=",".join(PATHS))
    parser.add_argument("--rounds", type=int, default=25, help="runs of each path for each program")
    parser.add_argument("--jobs", type=int, default=4, help="runs at once")
    parser.add_argument("--no-load", action="store_true", help="no busy loops beside the runs")
    parser.add_argument("--loops-per-core", type=int, default=1, help="busy loops for each core (default 1)")
    parser.add_argument("--winedebug", default=DEFAULT_WINEDEBUG)
    parser.add_argument("--exe-dir", help="where the programs come from (default: the build's code/)")
    parser.add_argument("--tag", default="", help="names this run's prefixes (.cache/wine-stressTAG-N), for "
                        "runs side by side")
    parser.add_argument("--keep", default=os.path.join(harness.BUILD, "e2e-output", "exit-stress"),
                        help="where the folders of failed runs go")
    args = parser.parse_args()
    programs = [p for p in args.programs.split(",") if p]
    paths = [p for p in args.paths.split(",") if p]
    for path in paths:
        if path not in PATHS:
            parser.error(f"no path {path}: {', '.join(PATHS)}")
    keep = os.path.join(args.keep, time.strftime("%Y%m%d-%H%M%S") + args.tag)
    # Cores land in the crashing process's working folder.
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    tasks = [(path, exe, index) for index in range(args.rounds) for exe in programs for path in paths]
    loops = [] if args.no_load else busy_loops((os.cpu_count() or 1) * args.loops_per_core)
    print(f"{len(tasks)} runs, {args.jobs} at once, {len(loops)} busy loops, WINEDEBUG={args.winedebug}; "
          f"load {os.getloadavg()[0]:.1f}", flush=True)
    results = []
    started = time.monotonic()
    try:
        runner = Runner(keep, args.winedebug, args.exe_dir and os.path.abspath(args.exe_dir), args.tag)
        with multiprocessing.Pool(args.jobs) as pool:
            for result in pool.imap_unordered(runner.run, tasks):
                results.append(result)
                path, exe, index, code, error, seconds, notes = result
                status = "; ".join(([error] if error else []) +
                                   [exit_status(code) if code is not None else "ended by the harness"])
                print(f"[{len(results)}/{len(tasks)}] {path} {exe} #{index}: {status} ({seconds:.0f} s, load "
                      f"{os.getloadavg()[0]:.1f})", flush=True)
                for note in notes:
                    print(note, flush=True)
    finally:
        for loop in loops:
            os.killpg(loop.pid, signal.SIGKILL)
            loop.wait()
        for prefix in glob.glob(os.path.join(ROOT, ".cache", f"wine-stress{args.tag}-*")):
            if os.path.isdir(prefix):
                subprocess.run(["/usr/lib/wine/wineserver64", "-k"], env=dict(os.environ, WINEPREFIX=prefix),
                               capture_output=True, timeout=60)
    summarize(results, programs, paths, time.monotonic() - started)


def summarize(results, programs, paths, seconds):
    """Per path and program: the runs, the programs that ended by themselves (exits), those that ended
    other than with 0 and how, and the runs that went otherwise than the path says (a wait that ran out,
    a box that did not come)."""
    print(f"\n{'path':<10} {'program':<18} {'runs':>4} {'exits':>5} {'not 0':>5}  codes; runs gone otherwise")
    total = failed = unreached = 0
    for exe in programs:
        for path in paths:
            mine = [r for r in results if r[0] == path and r[1] == exe]
            exits = [r[3] for r in mine if r[3] is not None]
            codes = collections.Counter(exit_status(c) for c in exits if c != 0)
            missed = sum(1 for r in mine if r[4] is not None)
            total += len(exits)
            failed += sum(codes.values())
            unreached += missed
            print(f"{path:<10} {exe:<18} {len(mine):>4} {len(exits):>5} {sum(codes.values()):>5}  "
                  f"{', '.join(f'{n}x {c}' for c, n in codes.items()) or '-'}; {missed}")
    print(f"all: {len(results)} runs, {total} exits, {failed} other than 0, {unreached} runs gone otherwise "
          f"({seconds / 60:.1f} min)")


if __name__ == "__main__":
    main()

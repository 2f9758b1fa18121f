#!/usr/bin/env python3
"""Runs the programs in game folders that lack a file of data\\ or hold a damaged image there, and prints
how fast each scene's logs grow and how many frames a second it draws. Not a test: it prints figures.

Cases (--cases picks kinds of them, --files narrows the sweeps to names matching a pattern):
  shipped    the data folder as shipped
  three      the chooser's cursor and the chat's scroll bar taken away together (pickINI.bmp,
             ui\\sbar0.png, ui\\sbar1.png)
  missing    every file of data\\ taken away in turn
  truncated  every image of data\\ cut to its first half in turn (the header stays, the pixels end early)
  garbage    every image of data\\ replaced in turn by as many bytes of noise

Each run plays the demo (tests/e2e/demo.py: its game folder, game server and file server): the chooser
is drawn, then Return logs in and the demo dream loads in the main scene. Each scene is measured over a
fixed window (--seconds, --sweep-seconds for the missing, truncated and garbage cases) once it has
settled (--settle seconds after the chooser's title shows, or after the dream's lines were sent): the
size, lines and "blank texture" messages of _error.txt at its start and end, the growth over it, the
growth of the other logs, and the frames a second. Those come from Wine's fps channel, which the
programs' Wine output carries every second and a half (the presents of Direct3D 9, the buffer swaps of
OpenGL): the rates it printed within the window are averaged. The per-scene average the program writes
to _stat.txt at exit is printed beside it; it counts the whole time the scene ran, loading included.
The lines written most often in the window are printed below the table for every scene whose
_error.txt grew. Each run then closes the window and waits for the program to end, and ends it when it
does not.

Each worker runs its programs in a Wine prefix of its own (PREFIXES/wine-missingTAG-N, copied from the
template on first use); the prefixes' wineservers are stopped at the end. The programs and wintool are
copied at the start, so a build that replaces them meanwhile does not change a run.

    tests/e2e/missing_data.py                                   # every case, both programs
    tests/e2e/missing_data.py --cases shipped,three --seconds 20
    tests/e2e/missing_data.py --cases missing --files 'shaders/*' --programs vantrel-gl.exe
    tests/e2e/missing_data.py --exe-dir OTHER/build/x64/code --tag b
"""
import argparse
import collections
import fnmatch
import glob
import json
import multiprocessing
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from client_e2e import lit_pixels, press_until  # noqa: E402
from demo import DemoServers  # noqa: E402
from harness import ROOT, Failure, Timeout, exit_status, wait_until  # noqa: E402

THREE = ["pickINI.bmp", "ui/sbar0.png", "ui/sbar1.png"]
IMAGE_SUFFIXES = (".bmp", ".png", ".jpg", ".jpeg", ".gif", ".tga", ".dds", ".tif", ".tiff")
KINDS = ["shipped", "three", "missing", "truncated", "garbage"]
SCENES = {"chooser": "CChooseINI", "main": "CMain"}
EXIT_TIMEOUT = 60
# Wine's channels of the programs: its errors, and the frame rate every second and a half.
WINEDEBUG = "-all,err+all,+fps"
FPS_LINE = re.compile(r"trace:fps:(\w+) .*?@ approx ([0-9.]+)fps")
# The chooser's title, which every frame of the chooser draws and the main scene leaves black until a
# dream is drawn.
TITLE = (175, 30, 300, 50)
OTHER_LOGS = ["_stat.txt", "_netlog.txt", "_shaders.txt", "_meshStats.txt"]


# --- cases -----------------------------------------------------------------------------------------
def data_files(data_dir):
    """The files of the data folder, as paths relative to it with forward slashes, sorted."""
    found = []
    for base, _, names in os.walk(data_dir):
        for name in names:
            found.append(os.path.relpath(os.path.join(base, name), data_dir).replace(os.sep, "/"))
    return sorted(found)


def make_cases(kinds, data_dir, pattern):
    """(name, kind, [(relative path, change)]) of each case; change is "missing", "truncated" or "garbage"."""
    files = [f for f in data_files(data_dir) if fnmatch.fnmatch(f, pattern)]
    images = [f for f in files if f.lower().endswith(IMAGE_SUFFIXES)]
    cases = []
    if "shipped" in kinds:
        cases.append(("shipped", "shipped", []))
    if "three" in kinds:
        cases.append(("missing " + ",".join(THREE), "three", [(f, "missing") for f in THREE]))
    for kind, names in (("missing", files), ("truncated", images), ("garbage", images)):
        if kind in kinds:
            cases += [(f"{kind} {name}", kind, [(name, kind)]) for name in names]
    return cases


def apply_case(program, changes):
    for name, change in changes:
        path = program.path("data/" + name)
        if change == "missing":
            os.unlink(path)
            continue
        with open(path, "rb") as f:
            data = f.read()
        if change == "truncated":
            data = data[:len(data) // 2]
        else:
            data = random.Random(name).randbytes(len(data))
        with open(path, "wb") as f:
            f.write(data)


# --- measuring -------------------------------------------------------------------------------------
def file_size(program, name):
    try:
        return os.path.getsize(program.path(name))
    except OSError:
        return 0


def read_bytes(program, name, start=0):
    try:
        with open(program.path(name), "rb") as f:
            f.seek(start)
            return f.read()
    except OSError:
        return b""


def snapshot(program):
    """How the logs and the Wine output stand now."""
    errors = read_bytes(program, "_error.txt")
    return {"time": time.monotonic(), "bytes": len(errors), "lines": errors.count(b"\n"),
            "blank": errors.count(b"blank texture"),
            "other": {name: file_size(program, name) for name in OTHER_LOGS},
            "wine": file_size(program, "wine-output.txt")}


def frame_rates(text):
    """The rates of Wine's fps lines in text: Direct3D 9's presents where there are any (wined3d draws
    with OpenGL, so its buffer swaps come too), otherwise the buffer swaps."""
    by_function = collections.defaultdict(list)
    for function, rate in FPS_LINE.findall(text):
        by_function[function].append(float(rate))
    for function in ("wined3d_cs_exec_present", "wglSwapBuffers"):
        if by_function.get(function):
            return by_function[function]
    return []


def frequent_lines(text, count=3):
    """The lines written most often, with their counts: the heads of the messages, not their call
    stacks (indented lines) nor blank lines."""
    lines = [line.strip() for line in text.splitlines() if line.strip() and not line[:1].isspace()]
    return collections.Counter(lines).most_common(count)


def measure(program, seconds):
    """Measures the program over a window of `seconds` from now."""
    start = snapshot(program)
    end_at = time.monotonic() + seconds
    while time.monotonic() < end_at and program.process.poll() is None:
        time.sleep(min(0.5, max(0.0, end_at - time.monotonic())))
    end = snapshot(program)
    span = end["time"] - start["time"]
    wine = read_bytes(program, "wine-output.txt", start["wine"])[:end["wine"] - start["wine"]]
    rates = frame_rates(wine.decode("latin-1"))
    # The first line in the window covers time before it in part: left out when others follow.
    window_rates = rates[1:] if len(rates) > 2 else rates
    grown = read_bytes(program, "_error.txt", start["bytes"])[:end["bytes"] - start["bytes"]]
    other = {name: end["other"][name] - start["other"][name] for name in OTHER_LOGS
             if end["other"][name] != start["other"][name]}
    return {"seconds": span, "start": {k: start[k] for k in ("bytes", "lines", "blank")},
            "end": {k: end[k] for k in ("bytes", "lines", "blank")},
            "growth": (end["bytes"] - start["bytes"]) / span if span > 0 else 0.0,
            "line_growth": (end["lines"] - start["lines"]) / span if span > 0 else 0.0,
            "fps": sum(window_rates) / len(window_rates) if window_rates else None,
            "other": other, "frequent": frequent_lines(grown.decode("latin-1")),
            "ended": program.process.poll() is not None, "load": os.getloadavg()[0]}


def scene_averages(program):
    """{scene class: frames a second} from the report in _stat.txt."""
    stat = read_bytes(program, "_stat.txt").decode("latin-1")
    return {name: int(rate) for name, rate in re.findall(r"-(\w+) \(over \d+ seconds\): (\d+) frames/sec", stat)}


# --- a run ----------------------------------------------------------------------------------------
class MeasuredProgram(harness.Program):
    """A program of these runs: Wine prints its frame rate; the folder stays until the run is read."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.winedebug = WINEDEBUG

    def cleanup(self):
        pass


def chooser_title_shown(program):
    return lit_pixels(program.screenshot("title.png"), *TITLE) > 100


def answer_boxes(program, notes):
    """Notes each open message box with its text and answers it (yes, else ok): a box stops the frames."""
    for title in program.boxes():
        text = program.wintool("text", title).stdout.strip().replace("\n", " ")
        notes.append(f'box "{title}": {text[:120]}')
        if program.wintool("box", title, "yes").returncode != 0:
            program.wintool("box", title, "ok")


def reach_main_scene(program, servers, notes):
    """Chooses the first player with Return; returns once the main scene runs (it connects to the game
    server, or logs that it has no address, or the chooser's title is gone)."""
    game = servers.game

    def entered():
        if game.conn is not None:
            return True
        if b"Failed to load quor's ip" in read_bytes(program, "_error.txt"):
            notes.append("no server address")
            return True
        return not chooser_title_shown(program)
    press_until(program, "Return", entered, "the main scene", tries=3, timeout=20)


def settle_main_scene(program, servers, notes, timeout=120):
    """Waits for the dream: the client's "brindlecove" (loaded) or "goback" (failed), then for the demo
    server's lines in the dream."""
    game = servers.game
    try:
        game.wait_logged_in(timeout=30)
    except Exception:
        notes.append("no login")
        return
    # A failed download or load asks whether to go back, and the frames wait for the answer.
    end = time.monotonic() + timeout
    while True:
        try:
            game.wait_for(lambda: any(line in ("brindlecove", "goback") for line in game.received), "the dream",
                          timeout=5)
            break
        except Exception:
            if time.monotonic() > end or program.process.poll() is not None:
                notes.append("no dream within %d s" % timeout)
                return
            answer_boxes(program, notes)
    if "goback" in game.lines():
        notes.append("dream failed (goback)")
        return
    try:
        game.wait_dream_played(timeout=30)
        notes.append("dream")
    except Exception:
        notes.append("dream's lines not sent")


def run_case(case, exe, options):
    """Runs one program in one case; returns its rows, notes and exit."""
    name, kind, changes = case
    seconds = options["seconds"] if kind in ("shipped", "three") else options["sweep_seconds"]
    rows = []
    notes = []
    exit_text = None
    with DemoServers() as servers:
        program = MeasuredProgram(exe=exe, files=servers.folder_files())
        try:
            apply_case(program, changes)
            program.start()
            program.wait_window()
            try:
                program.wait_device()
            except Timeout:
                notes.append("no device report")
            try:
                wait_until("the chooser's title", lambda: chooser_title_shown(program), 30, step=0.5)
            except Timeout:
                notes.append("no chooser title")
            # The window in the foreground, as a player has it (an inactive program runs at a lower
            # priority) and as the keys need it.
            subprocess.run(["xdotool", "mousemove", "--window", program.window, "795", "595", "click", "1"],
                           env=program.env, timeout=10)
            try:
                wait_until("the window in the foreground", program.is_foreground, 10, step=0.5)
            except Timeout:
                notes.append("not in the foreground")
            if "chooser" in options["scenes"]:
                time.sleep(options["settle"])
                answer_boxes(program, notes)
                rows.append(("chooser", measure(program, seconds)))
            if "main" in options["scenes"] and program.process.poll() is None:
                reach_main_scene(program, servers, notes)
                settle_main_scene(program, servers, notes)
                time.sleep(options["settle"])
                answer_boxes(program, notes)
                rows.append(("main scene", measure(program, seconds)))
            if program.process.poll() is None:
                program.close()
                try:
                    code = program.wait_exit(EXIT_TIMEOUT)
                    exit_text = exit_status(code)
                except Failure:
                    exit_text = f"no exit within {EXIT_TIMEOUT} s, killed"
            else:
                exit_text = "ended by itself: " + exit_status(program.process.returncode)
        except Exception as failure:  # the run did not go as planned: what was measured still counts
            notes.append(f"{type(failure).__name__}: {failure}"[:300])
            if exit_text is None and program.process and program.process.poll() is not None:
                exit_text = "ended by itself: " + exit_status(program.process.returncode)
        finally:
            program.stop()
            averages = scene_averages(program)
            if options["keep"]:
                keep_logs(program, os.path.join(options["keep"], safe_name(f"{name}-{exe}")))
            shutil.rmtree(program.work, ignore_errors=True)
    results = []
    for scene, figures in rows:
        figures["average"] = averages.get(SCENES["chooser" if scene == "chooser" else "main"])
        results.append({"case": name, "kind": kind, "program": exe, "scene": scene, **figures})
    return {"case": name, "program": exe, "rows": results, "notes": notes, "exit": exit_text or "killed"}


def safe_name(text):
    return re.sub(r"[^A-Za-z0-9._-]+", "_", text)


def keep_logs(program, folder):
    os.makedirs(folder, exist_ok=True)
    for item in ["wine-output.txt"] + harness.LOGS:
        if program.exists(item):
            shutil.copy(program.path(item), folder)


class Runner:
    """Runs one (case, program) in a worker with the worker's own prefix."""

    def __init__(self, options):
        self.options = options

    def run(self, task):
        case, exe = task
        identity = multiprocessing.current_process()._identity
        harness.PREFIX = os.path.join(self.options["prefixes"],
                                      f"wine-missing{self.options['tag']}-{identity[-1] if identity else 0}")
        harness.BUILD = self.options["build"]
        started = time.monotonic()
        result = run_case(case, exe, self.options)
        result["seconds"] = time.monotonic() - started
        return result


# --- printing --------------------------------------------------------------------------------------
def short_program(exe):
    return exe.replace("vantrel-", "").replace(".exe", "")


def figure(value, digits=0):
    return "-" if value is None else f"{value:.{digits}f}"


HEADER = (f"{'case':<46} {'prog':<4} {'scene':<10} {'error log at settle':>21} {'at end of window':>22} "
          f"{'B/s':>8} {'lines/s':>7} {'fps':>6} {'avg':>5} {'load':>5}  other logs")


def row_text(row):
    s, e = row["start"], row["end"]
    other = ", ".join(f"{name} +{size / row['seconds']:.0f} B/s" for name, size in row["other"].items()) or "-"
    return (f"{row['case'][:46]:<46} {short_program(row['program']):<4} {row['scene']:<10} "
            f"{s['bytes']:>9} B {s['lines']:>5} l {s['blank']:>4} b {e['bytes']:>10} B {e['lines']:>5} l "
            f"{e['blank']:>4} b {row['growth']:>8.0f} {row['line_growth']:>7.1f} {figure(row['fps']):>6} "
            f"{figure(row['average']):>5} {row['load']:>5.1f}  {other}")


def print_table(results, options):
    print(f"\nWindow {options['seconds']:g} s (shipped, three), {options['sweep_seconds']:g} s (the sweeps), "
          f"after {options['settle']:g} s of settling; fps: Wine's fps channel over the window; avg: the "
          f"scene's average in _stat.txt; l: lines, b: \"blank texture\" messages; load: the machine's load "
          f"average at the window's end.")
    print(HEADER)
    for result in results:
        for row in result["rows"]:
            print(row_text(row))
        if not result["rows"] or result["notes"] or not result["exit"].startswith("exit code 0"):
            print(f"{'':<46} {short_program(result['program']):<4} notes: "
                  f"{'; '.join(result['notes']) or '-'}; {result['exit']}")
    growing = [row for result in results for row in result["rows"] if row["growth"] > 0]
    if growing:
        print("\nLines written most often within the window, where _error.txt grew:")
        for row in growing:
            print(f"  {row['case']} [{short_program(row['program'])}, {row['scene']}]: " +
                  "; ".join(f"{count}x {line[:110]!r}" for line, count in row["frequent"]))


# --- main ------------------------------------------------------------------------------------------
def snapshot_programs(exe_dir, programs, wintool, folder):
    """Copies the programs and wintool into a build-like folder (code/, tests/); returns it."""
    os.makedirs(os.path.join(folder, "code"))
    os.makedirs(os.path.join(folder, "tests"))
    for exe in programs:
        source = os.path.join(exe_dir, exe)
        shutil.copy2(source, os.path.join(folder, "code", exe))
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(os.path.getmtime(source)))
        print(f"{exe}: {source}, {os.path.getsize(source)} bytes, {stamp}", flush=True)
    shutil.copy2(wintool, os.path.join(folder, "tests", "wintool.exe"))
    return folder


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--programs", default="vantrel-d3d9.exe,vantrel-gl.exe")
    parser.add_argument("--cases", default=",".join(KINDS), help=f"kinds of cases ({', '.join(KINDS)})")
    parser.add_argument("--files", default="*", help="the files of the sweeps (a pattern, relative to data/)")
    parser.add_argument("--scenes", default="chooser,main", help="chooser, main or both")
    parser.add_argument("--seconds", type=float, default=20, help="the window of each scene (default 20)")
    parser.add_argument("--sweep-seconds", type=float, help="the window in the sweeps (default: --seconds)")
    parser.add_argument("--settle", type=float, default=3, help="seconds between the scene's start and the window")
    parser.add_argument("--jobs", type=int, default=2, help="runs at once")
    parser.add_argument("--exe-dir", help="where the programs come from (default: the build's code/)")
    parser.add_argument("--wintool", help="wintool.exe (default: the build's tests/, else beside --exe-dir)")
    parser.add_argument("--prefixes", default=os.path.join(ROOT, ".cache"), help="where the Wine prefixes go")
    parser.add_argument("--tag", default="", help="names this run's prefixes (wine-missingTAG-N)")
    parser.add_argument("--keep", help="a folder to keep each run's logs and Wine output in")
    parser.add_argument("--json", help="a file to write the figures to")
    args = parser.parse_args()
    programs = [p for p in args.programs.split(",") if p]
    kinds = [k for k in args.cases.split(",") if k]
    scenes = [s for s in args.scenes.split(",") if s]
    for kind in kinds:
        if kind not in KINDS:
            parser.error(f"no kind of case {kind}: {', '.join(KINDS)}")
    for scene in scenes:
        if scene not in SCENES:
            parser.error(f"no scene {scene}: {', '.join(SCENES)}")
    exe_dir = os.path.abspath(args.exe_dir or os.path.join(harness.BUILD, "code"))
    wintool = args.wintool or os.path.join(harness.BUILD, "tests", "wintool.exe")
    if not os.path.exists(wintool):
        wintool = os.path.join(os.path.dirname(exe_dir), "tests", "wintool.exe")
    scratch = tempfile.mkdtemp(prefix="vantrel-missing-")
    try:
        build = snapshot_programs(exe_dir, programs, wintool, os.path.join(scratch, "build"))
        # tools/wine-desktop finds wintool through VANTREL_BUILD.
        os.environ["VANTREL_BUILD"] = build
        # Each run copies the tree's data/ (harness.Program).
        cases = make_cases(kinds, os.path.join(ROOT, "data"), args.files)
        tasks = [(case, exe) for case in cases for exe in programs]
        options = {"seconds": args.seconds, "sweep_seconds": args.sweep_seconds or args.seconds,
                   "settle": args.settle, "scenes": scenes, "keep": args.keep and os.path.abspath(args.keep),
                   "prefixes": os.path.abspath(args.prefixes), "tag": args.tag, "build": build}
        os.makedirs(options["prefixes"], exist_ok=True)
        print(f"{len(cases)} cases, {len(tasks)} runs, {args.jobs} at once; load {os.getloadavg()[0]:.1f}",
              flush=True)
        results = []
        started = time.monotonic()
        try:
            with multiprocessing.Pool(args.jobs) as pool:
                for result in pool.imap_unordered(Runner(options).run, tasks):
                    results.append(result)
                    print(f"[{len(results)}/{len(tasks)}] {result['case']} {result['program']}: "
                          f"{result['exit']} ({result['seconds']:.0f} s, load {os.getloadavg()[0]:.1f})"
                          + (f"; {'; '.join(result['notes'])}" if result["notes"] else ""), flush=True)
                    for row in result["rows"]:
                        print("  " + row_text(row), flush=True)
        finally:
            for prefix in glob.glob(os.path.join(options["prefixes"], f"wine-missing{args.tag}-*")):
                if os.path.isdir(prefix):
                    subprocess.run(["/usr/lib/wine/wineserver64", "-k"], env=dict(os.environ, WINEPREFIX=prefix),
                                   capture_output=True, timeout=60)
        order = {(case[0], exe): n for n, (case, exe) in enumerate(tasks)}
        results.sort(key=lambda r: order[(r["case"], r["program"])])
        print_table(results, options)
        print(f"\n{len(results)} runs in {(time.monotonic() - started) / 60:.1f} min")
        if args.json:
            with open(args.json, "w") as f:
                json.dump(results, f, indent=1)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()

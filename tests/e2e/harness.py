"""End-to-end harness: runs the real program under Wine on a private Xvfb in a fresh working
folder, and reads what a user would see: its window, screenshots, boxes, exit code and logs."""
import fnmatch
import glob
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.environ.get("VANTREL_ROOT") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("VANTREL_BUILD") or os.path.join(ROOT, "build", "x64")
X87_BUILD = os.path.join(os.path.dirname(BUILD), "x87")
WINE_EXEC = os.path.join(ROOT, "tools", "wine-exec")
PREFIX = os.path.join(ROOT, ".cache", "wine-e2e")
# The x87 program is 32-bit: tools/wine-exec runs it under the 32-bit loader (emulated where the
# kernel runs no 32-bit code) in its own prefix with a 32-bit half, and everything waits longer.
X87_PROGRAM = "vantrel-d3d9-x87.exe"
# Wine's loaders (tools/wine-exec): the Unix process of a program, and what its core is a core of.
LOADER = "/usr/lib/wine/wine64"
X87_LOADER = "/usr/lib/wine/wine"
X87_PREFIX = os.path.join(ROOT, ".cache", "wine-e2e-x87")
X87_TEMPLATE = os.path.join(ROOT, ".cache", "wine-template-x87")
X87_TIMEOUT_SCALE = 4
WINDOW_CLASS = "VantrelWindow"
WINTOOL_EXIT = re.compile(r"^wintool: exit (-?\d+)\n?", re.M)
# Runs of wintool before it counts as not answering: on a busy machine a run now and then ends without
# a word (no "wintool: exit N" line), the tool never having run.
WINTOOL_RUNS = 4
# How long a key is held, and the pause after it (seconds). The programs read their keys once a frame
# (DirectInput): a tap falls between two reads when a busy machine runs a frame only every tenth of a
# second or less often. The hold stays below the X server's auto-repeat delay (660 ms), past which a
# held key repeats.
KEY_HOLD = 0.4
KEY_GAP = 0.3
WINDOW_TITLE = "Vantrel - An alternate Quorvale client"
SKIPPED = 77  # the exit code CTest's SKIP_RETURN_CODE names
# Wine's channels for the programs under test: its errors only (none in a normal run), such as a DLL
# that cannot load or a stack that overflowed; an unhandled fault is reported whatever the channels.
PROGRAM_WINEDEBUG = "-all,err+all"
# Frames of a core's backtrace that a failed run prints.
CORE_FRAMES = 20
# Lines of the program's Wine output and of _error.txt that a failed run prints.
TAIL_LINES = 20
LOGS = ["_error.txt", "_stat.txt", "_netlog.txt", "_shaders.txt", "_meshStats.txt", "_profile.txt"]
# The programs every end-to-end test of the game runs against; VANTREL_E2E_PROGRAMS (names separated
# by commas) picks some of them while iterating.
PROGRAMS = ["vantrel-d3d9.exe", "vantrel-gl.exe"]
if os.environ.get("VANTREL_E2E_PROGRAMS"):
    PROGRAMS = [p for p in os.environ["VANTREL_E2E_PROGRAMS"].split(",") if p]
# What each program's _stat.txt holds once its graphics device has started (the report's last line).
DEVICE_READY = {
    "vantrel-d3d9.exe": re.compile(r"Occlusion Queries\.\n"),
    "vantrel-gl.exe": re.compile(r"GL_ARB_texture_compression (NOT )?supported\.\n\n"),
}


class Failure(Exception):
    pass


def exit_status(code):
    """An exit code as a failure names it. tools/wine-exec gives 128 + N when the Wine loader died on
    signal N (the Unix process ended without Windows seeing a fault); a negative code is a signal that
    ended tools/wine-exec itself."""
    number = code - 128 if code is not None and code > 128 else -code if code is not None and code < 0 else 0
    try:
        name = signal.Signals(number).name if number else None
    except ValueError:
        name = None
    return f"exit code {code}" + (f" ({name})" if name else "")


def allow_core_dumps():
    """Lets the process that calls it (the program's loader, before it starts) leave a core where it
    crashes: a program that dies on a signal in Wine's Unix side leaves nothing else that says where."""
    _, hard = resource.getrlimit(resource.RLIMIT_CORE)
    try:
        resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))
    except (ValueError, OSError):
        pass


def core_backtrace(core, loader, frames=CORE_FRAMES):
    """The backtrace of the thread that crashed, as gdb reads it from a core of Wine's loader (which
    names the Unix libraries, Wine's and the graphics driver's, of each frame), or why there is none."""
    if not shutil.which("gdb"):
        return f"{os.path.basename(core)}: gdb is not installed to read it"
    try:
        out = subprocess.run(["gdb", "-batch", "-nx", "-ex", f"bt {frames}", loader, "-c", core],
                             capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return f"{os.path.basename(core)}: gdb did not read it within 120 s"
    kept = []
    for line in out.stdout.splitlines():
        if line.startswith(("#", "Program terminated")) and line not in kept:
            kept.append(line)
    return "\n".join(kept) or out.stderr.strip()[-1000:]


def tail(text, lines=TAIL_LINES):
    """The last lines of a text, each cut to a readable length, for a failure's report."""
    kept = text.rstrip("\n").split("\n")[-lines:]
    return "\n".join(line if len(line) <= 300 else line[:300] + " ..." for line in kept)


class Timeout(Failure):
    """A wait ran out of time: what it waited for did not happen (any other failure stopped it first)."""


class Skip(Exception):
    """The test cannot run on this machine; the reason is printed."""


def x87_unavailable():
    """Why the x87 program cannot run here (tools/setup's note), or None when it can."""
    if os.path.exists(os.path.join(X87_TEMPLATE, ".vantrel-ready")):
        return None
    try:
        with open(os.path.join(ROOT, ".cache", "x87-unavailable")) as f:
            return f.read().strip() or "tools/setup could not prepare it"
    except OSError:
        return "tools/setup has not prepared it"


def end_process_group(process, timeout=10):
    """Ends a process started in a session of its own (start_new_session) together with what it started
    there (Wine's loader and helpers), if it is still running, and waits for it."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except OSError:
            pass
        process.wait(timeout=timeout)


def hold_keys(env, window, *keys, hold=KEY_HOLD, gap=KEY_GAP):
    """Holds each key down for `hold` seconds and lets it go for `gap`, sent to the X window (which
    should have the focus: DirectInput reads the keyboard only while its window is in the foreground)."""
    for key in keys:
        subprocess.run(["xdotool", "keydown", "--window", window, key], env=env, check=True, timeout=10)
        try:
            time.sleep(hold)
        finally:
            subprocess.run(["xdotool", "keyup", "--window", window, key], env=env, check=True, timeout=10)
        time.sleep(gap)


def profile_figure(profile, scope, field):
    """A figure of a scope in the text of _profile.txt ("Max time", "Total time", "Samples taken", ...),
    in the file's unit, or None when the scope is not there."""
    found = re.search(r"^" + re.escape(scope) + r" - [^\n]*\n(?: [^\n]*\n)*? " + re.escape(field) +
                      r": ([0-9.eE+-]+)", profile, re.M)
    return float(found.group(1)) if found else None


def wait_until(what, predicate, timeout, step=0.05, seen=None):
    """Polls predicate until it returns a true value; raises Timeout after timeout seconds, with what
    seen() tells of the last state polled when it is given. A failure inside predicate (no window, a
    screenshot that could not be taken) ends the wait with its own message."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Timeout(f"timed out after {timeout} s waiting for {what}" + (f": {seen()}" if seen else ""))
        time.sleep(step)


class Display:
    """A private Xvfb at depth 24."""

    def __init__(self):
        self.pidfile = tempfile.mktemp(prefix="vantrel-xvfb-")
        out = subprocess.run([os.path.join(ROOT, "tools", "xvfb-start"), self.pidfile], check=True,
                             capture_output=True, text=True, timeout=30)
        self.name = out.stdout.strip()

    def close(self):
        try:
            with open(self.pidfile) as f:
                os.kill(int(f.read().strip()), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        try:
            os.unlink(self.pidfile)
        except OSError:
            pass


class WineDesktop:
    """Wine's desktop process for the prefix and display of env, started before a program makes its first
    window and kept up until close (tools/wine-desktop): the window would wait only 10 s for it."""

    def __init__(self, env, timeout=120):
        self.folder = tempfile.mkdtemp(prefix="vantrel-desktop-")
        ready = os.path.join(self.folder, "ready")
        self.log = open(os.path.join(self.folder, "log"), "w+b")
        self.process = subprocess.Popen([os.path.join(ROOT, "tools", "wine-desktop"), ready], env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            wait_until("Wine's desktop", lambda: os.path.exists(ready) or self.process.poll() is not None,
                       timeout, step=0.1)
            if not os.path.exists(ready):
                self.log.seek(0)
                raise Failure("Wine's desktop did not start: " + self.log.read().decode("latin-1")[-1000:])
        except BaseException:
            self.close()
            raise

    def close(self):
        end_process_group(self.process)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class Program:
    """One run of a program in its own working folder. As a context manager it is stopped and its
    folder removed at the end of the block."""

    def __init__(self, exe="vantrel-d3d9.exe", files=None):
        self.work = tempfile.mkdtemp(prefix="vantrel-e2e-")
        self.exe_name = exe
        x87 = exe == X87_PROGRAM
        self.timeout_scale = X87_TIMEOUT_SCALE if x87 else 1
        shutil.copy(os.path.join(X87_BUILD if x87 else BUILD, "code", exe), self.work)
        shutil.copytree(os.path.join(ROOT, "data"), os.path.join(self.work, "data"))
        for name, content in (files or {}).items():
            path = os.path.join(self.work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content if isinstance(content, bytes) else content.encode())
        self.display = Display()
        self.env = dict(os.environ, DISPLAY=self.display.name, VANTREL_WINEPREFIX=X87_PREFIX if x87 else PREFIX,
                        WINEDEBUG="-all")
        # Wine's channels for the program itself (its helpers and the tools stay silent).
        self.winedebug = PROGRAM_WINEDEBUG
        if x87:
            self.env["VANTREL_WINETEMPLATE"] = X87_TEMPLATE
        self.process = None
        self.desktop = None
        self.window = None

    def __enter__(self):
        return self

    def __exit__(self, kind, error, trace):
        # Callers that stop a program on their own failure call this with nothing from their except block.
        kind = kind or sys.exc_info()[0]
        state = self.running()
        self.stop()
        if kind is not None and not issubclass(kind, Skip):
            self.report(state)
        self.cleanup()
        return False

    # --- running -------------------------------------------------------------------------
    def start(self):
        self.desktop = WineDesktop(self.env, 120 * self.timeout_scale)
        self.output = open(os.path.join(self.work, "wine-output.txt"), "wb")
        self.process = subprocess.Popen([WINE_EXEC, self.exe_name], cwd=self.work,
                                        env=dict(self.env, WINEDEBUG=self.winedebug), stdout=self.output,
                                        stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=allow_core_dumps)
        return self

    def wintool(self, *args, timeout=20):
        """Runs wintool; its exit code is the one its last line names. Wine's server kills a process whose
        Unix side is still ending half a second after the process ended: on a busy machine wintool has
        then answered, and its process ends with SIGKILL (137 from tools/wine-exec) all the same. A run
        without that line (or past the timeout) did not answer at all, whatever its exit code: it is
        logged and run again, and a tool that never answers is a failure that says so. A run past the
        timeout whose output holds the line has answered (its process did not end in time). The result's
        `unanswered` counts the runs before it that did not answer: what they were to do may be done."""
        tool = os.path.join(BUILD, "tests", "wintool.exe")
        command = " ".join(["wintool", *args])
        for run in range(1, WINTOOL_RUNS + 1):
            try:
                out = subprocess.run([WINE_EXEC, tool, *args], cwd=self.work, env=self.env, capture_output=True,
                                     text=True, timeout=timeout)
                silence = f"no answer (exit code {out.returncode})"
            except subprocess.TimeoutExpired as expired:
                silence = f"no answer within {timeout} s"
                text = [part.decode("latin-1") if isinstance(part, bytes) else part or ""
                        for part in (expired.stdout, expired.stderr)]
                out = subprocess.CompletedProcess(expired.cmd, None, *text)
            answers = list(WINTOOL_EXIT.finditer(out.stdout))
            if answers:
                last = answers[-1]
                out.stdout = out.stdout[:last.start()] + out.stdout[last.end():]
                out.returncode = int(last.group(1))
                out.unanswered = run - 1
                return out
            output = out.stdout + out.stderr
            print(f"{command}: {silence}, run {run} of {WINTOOL_RUNS}, {self.running()}: "
                  f"{output.strip()[-300:]!r}", flush=True)
            if run < WINTOOL_RUNS:
                time.sleep(0.5 * run)
        raise Failure(f"{command} did not answer in {WINTOOL_RUNS} runs ({self.running()}): the tool itself "
                      "did not run, which tells nothing of the windows")

    def wait_window(self, timeout=60):
        """Waits for the main window; returns its X window id."""
        timeout *= self.timeout_scale
        def find():
            if self.process.poll() is not None:
                errors = self.read("_error.txt")[-2000:] if self.exists("_error.txt") else "(no _error.txt)"
                raise Failure(f"program ended with {exit_status(self.process.returncode)} before its window "
                              f"appeared; _error.txt ends:\n{errors}")
            out = subprocess.run(["xdotool", "search", "--name", f"^{WINDOW_TITLE}$"], env=self.env,
                                 capture_output=True, text=True, timeout=10)
            ids = out.stdout.split()
            return ids[0] if ids else None
        self.window = wait_until("the main window", find, timeout, step=0.2)
        return self.window

    def running(self):
        """How the program stands, for a failure's message."""
        if not self.process:
            return "the program was not started"
        code = self.process.poll()
        return "the program is running" if code is None else f"the program ended with {exit_status(code)}"

    def report(self, state):
        """Prints why a run failed, as far as the program's folder tells: how the program stood, and the
        tails of Wine's output and of _error.txt. A failure in CI is read from its log alone."""
        kept = "kept" if os.environ.get("VANTREL_KEEP_WORK") else "deleted after the test unless VANTREL_KEEP_WORK=1 is set"
        lines = [f"--- {self.exe_name}: {state}; its folder {self.work} ({kept})"]
        for name in ("wine-output.txt", "_error.txt"):
            if not self.exists(name):
                lines.append(f"--- no {name}")
                continue
            text = self.read(name)
            if not text:
                lines.append(f"--- {name} is empty")
                continue
            lines.append(f"--- {name} ({len(text)} bytes), its last {TAIL_LINES} lines:")
            lines.append(tail(text))
        for core in sorted(glob.glob(self.path("core*"))):
            lines.append(f"--- {os.path.basename(core)}, the crashing thread:")
            lines.append(core_backtrace(core, X87_LOADER if self.exe_name == X87_PROGRAM else LOADER))
        print("\n".join(lines), flush=True)

    def client_rect(self):
        out = self.wintool("rect", WINDOW_CLASS)
        if out.returncode != 0:
            raise Failure(f"wintool found no main window (exit code {out.returncode}, {self.running()}): "
                          f"{(out.stdout + out.stderr).strip()[-1000:]!r}")
        return tuple(int(v) for v in out.stdout.split())

    def screenshot(self, name="screen.png"):
        """Saves the client area as a PNG in the working folder; returns its path."""
        x, y, w, h = self.client_rect()
        path = os.path.join(self.work, name)
        out = subprocess.run(["import", "-display", self.display.name, "-window", "root", "-crop",
                              f"{w}x{h}+{x}+{y}", "+repage", path], capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            raise Failure(f"the screenshot of {w}x{h}+{x}+{y} failed (import: exit code {out.returncode}, "
                          f"{self.running()}): {out.stderr.strip()[-1000:]!r}")
        return path

    def pixel(self, path, x, y):
        """(r, g, b) of one pixel of a PNG."""
        out = subprocess.run(["/usr/bin/convert", path, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)] "
                              f"%[fx:int(255*p{{{x},{y}}}.g)] %[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                             capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            raise Failure(f"the pixel ({x}, {y}) of {os.path.basename(path)} could not be read (convert: "
                          f"exit code {out.returncode}): {out.stderr.strip()[-1000:]!r}")
        return tuple(int(v) for v in out.stdout.split())

    def hold_keys(self, *keys, hold=KEY_HOLD, gap=KEY_GAP):
        """Focuses the main window and holds each key in turn (hold_keys)."""
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=self.env, timeout=10)
        hold_keys(self.env, self.window, *keys, hold=hold, gap=gap)

    def keys(self, *keys):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=self.env, timeout=10)
        subprocess.run(["xdotool", "key", "--window", self.window, "--delay", "60", *keys], env=self.env,
                       check=True, timeout=30)

    def type_text(self, text):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=self.env, timeout=10)
        subprocess.run(["xdotool", "type", "--window", self.window, "--delay", "60", text], env=self.env,
                       check=True, timeout=60)

    def is_foreground(self, window_class=WINDOW_CLASS, title=None):
        """Whether that window (the main window by default) is in the foreground and takes the keys."""
        return self.wintool("foreground", window_class, *([title] if title else [])).returncode == 0

    def box_open(self, title):
        return self.wintool("exists", title).returncode == 0

    def boxes(self):
        """Titles of the message boxes open on the display."""
        return [line for line in self.wintool("boxes").stdout.splitlines() if line]

    def answer_box(self, title, answer="ok", timeout=30):
        timeout *= self.timeout_scale
        wait_until(f'a box titled "{title}"', lambda: self.box_open(title), timeout, step=0.2)
        if self.wintool("box", title, answer).returncode != 0:
            raise Failure(f'could not answer the box "{title}"')

    def close(self):
        """Asks the main window to close (WM_CLOSE). No window after a run of wintool that did not answer
        is a window that run closed (wait_exit then tells whether the program ended)."""
        out = self.wintool("close", WINDOW_CLASS)
        if out.returncode != 0 and not out.unanswered:
            raise Failure(f"no main window to close ({self.running()})")

    def wait_exit(self, timeout=60):
        timeout *= self.timeout_scale
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"program did not end within {timeout} s")

    def wait_device(self, timeout=60):
        """Waits until the graphics device has written its report to _stat.txt (its last line)."""
        timeout *= self.timeout_scale
        ready = DEVICE_READY.get(self.exe_name, DEVICE_READY["vantrel-d3d9.exe"])
        wait_until("the device report", lambda: ready.search(self.read("_stat.txt")), timeout)

    def expect_no_boxes(self):
        boxes = self.boxes()
        if boxes:
            raise Failure(f"a message box is open: {boxes}")

    def close_and_expect_exit_0(self, timeout=60):
        """Closes the main window and waits for the program to end with exit code 0."""
        self.close()
        code = self.wait_exit(timeout)
        if code != 0:
            raise Failure(exit_status(code))

    def stop(self):
        """Ends the program (if still running) and its display."""
        if self.process:
            end_process_group(self.process)
            self.output.close()
        if self.desktop:
            self.desktop.close()
        self.display.close()

    # --- results -------------------------------------------------------------------------
    def path(self, name):
        return os.path.join(self.work, name.replace("\\", "/"))

    def read(self, name, binary=False):
        with open(self.path(name), "rb") as f:
            data = f.read()
        return data if binary else data.decode("latin-1").replace("\r\n", "\n")

    def exists(self, name):
        return os.path.exists(self.path(name))

    def cleanup(self):
        if os.environ.get("VANTREL_KEEP_WORK"):
            print("working folder kept:", self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def for_programs(name, test, programs=None):
    """(name[program], function) pairs that run test(program) once for each program."""
    return [(f"{name}[{exe}]", (lambda exe=exe: test(exe))) for exe in (programs or PROGRAMS)]


def run_tests(tests):
    """Runs (name, function) pairs; prints one line each and a closing count; exits non-zero on failure,
    and with SKIPPED when every test was skipped (CTest counts that as a skip). Arguments of the script
    are patterns (fnmatch) naming the tests to run: CTest runs a part of a file that may be skipped on its
    own (tests/CMakeLists.txt)."""
    patterns = sys.argv[1:]
    if patterns:
        tests = [(name, test) for name, test in tests if any(fnmatch.fnmatchcase(name, p) for p in patterns)]
        if not tests:
            print(f"no test is named by {patterns}")
            sys.exit(1)
    failed = skipped = 0
    for name, test in tests:
        started = time.monotonic()
        try:
            test()
            print(f"[ OK ] {name} ({time.monotonic() - started:.1f} s)")
        except Skip as reason:
            skipped += 1
            print(f"[SKIP] {name}: {reason}")
        except Exception as error:  # every failure is reported, the next test still runs
            failed += 1
            print(f"[FAIL] {name}: {type(error).__name__}: {error}")
    print(f"{len(tests) - failed - skipped} passed, {failed} failed, {skipped} skipped")
    sys.exit(1 if failed else SKIPPED if skipped == len(tests) else 0)

"""Helpers of the game client's end-to-end tests: the programs under test, player files, held keys
and screenshot regions."""
import os
import subprocess
import time

from harness import KEY_HOLD, Failure, Program, Timeout, run_tests, wait_until

# Every client test runs once per program; VANTREL_E2E_PROGRAMS (comma-separated) replaces the list.
DEFAULT_PROGRAMS = ["vantrel-d3d9.exe"]


def programs(default=DEFAULT_PROGRAMS):
    names = os.environ.get("VANTREL_E2E_PROGRAMS")
    return [n for n in names.split(",") if n] if names else list(default)


def run_for_programs(tests, default=DEFAULT_PROGRAMS):
    """Runs (name, function(exe)) pairs once for each program under test (default: the list given,
    or DEFAULT_PROGRAMS)."""
    run_tests([(f"{name} [{exe}]", (lambda fn, exe: lambda: fn(exe))(fn, exe))
               for exe in programs(default) for name, fn in tests])


def player_file(name, password="secret-pw", colors="!\"#$%&'()*", desc="A quiet traveller", spec="12",
                version="V1.6"):
    return f"{version}\r\nName={name}\r\nPassword={password}\r\nColors={colors}\r\nDesc={desc}\r\nSpec={spec}\r\n\r\n"


def wait_chooser_drawn(program, timeout=60):
    """Waits until the chooser draws its title: the device runs and frames are drawn."""
    program.wait_device(timeout)
    wait_until("the chooser's title", lambda: lit_pixels(program.screenshot("ready.png"), 175, 30, 300, 50) > 100,
               timeout * program.timeout_scale, step=0.5)


def wait_chooser_ready(program, timeout=60):
    """Waits until the chooser draws its title (the keyboard starts before the first scene), then
    clicks a blank corner so that the window is active and DirectInput reads the keys."""
    wait_chooser_drawn(program, timeout)
    subprocess.run(["xdotool", "mousemove", "--window", program.window, "795", "595", "click", "1"],
                   env=program.env, check=True, timeout=10)
    wait_until("the main window in the foreground", program.is_foreground, 10 * program.timeout_scale, step=0.2)


def start_and_settle(program):
    program.start()
    program.wait_window()
    wait_chooser_ready(program)


def scene_report(program):
    """The per-scene part of the frame-rate report the program writes when it ends."""
    stat = program.read("_stat.txt")
    at = stat.find("average FPS for invididual scenes:\n")
    if at < 0:
        raise Failure("no per-scene frame-rate report in _stat.txt:\n" + stat)
    return stat[at:]


def main_scene_shown(program):
    """The main scene draws its scroll bar right of the chat window; the chooser leaves that black."""
    return lit_pixels(program.screenshot("scene.png"), 741, 301, 22, 254) > 100


def cursor_row(program):
    """The list entry the chooser's cursor stands at (-1 when none is drawn)."""
    shot = program.screenshot("cursor.png")
    counts = [lit_pixels(shot, 255, 238 + 32 * row, 55, 32, threshold=100) for row in range(4)]
    best = max(range(4), key=lambda row: counts[row])
    return best if counts[best] > 40 else -1


def press_until(program, key, done, what, tries=3, timeout=15):
    """Holds the key, and again when done() is not true within the timeout (a key held while the window
    was not yet taking keys is lost). A slower program sees a key only when it is held over one of its
    frames: the key is held longer."""
    for _ in range(tries):
        program.hold_keys(key, hold=KEY_HOLD * program.timeout_scale)
        try:
            wait_until(what, done, timeout * program.timeout_scale, step=0.5)
            return
        except Timeout as last:
            timed_out = last
    raise Failure(f"{key} did not bring {what} after {tries} presses ({timed_out})")


def wait_steady(program, region, what, name="steady.png", timeout=30, interval=0.5):
    """Waits until two screenshots `interval` seconds apart (longer for a slower program) show the same
    region; returns the last one. Whatever glides or scrolls into place there has come to rest."""
    last = program.screenshot(name)
    changed = None

    def steady():
        nonlocal last, changed
        time.sleep(interval * program.timeout_scale)
        shot = program.screenshot(name + ".next.png")
        changed = differing_pixels(last, shot, *region)
        os.replace(shot, last)
        return changed == 0
    return wait_until(what, lambda: steady() and last, timeout * program.timeout_scale, step=0,
                      seen=lambda: f"{changed} pixels of {region} changed between the last two screenshots")


def wait_chat_steady(program, name="steady.png", timeout=30):
    """Waits until the chat window has stopped changing; returns the last screenshot."""
    return wait_steady(program, CHAT, "a steady chat window", name, timeout)


def wait_view_at_rest(program, name="rest.png", timeout=30):
    """Waits until the camera has come to rest: the world above the chat window stays the same from one
    screenshot to the next (keep the mouse still: the hovered cell follows it). Clicks on the world and
    pictures of it wait for this; while the camera glides, a point of the screen shows another cell from
    frame to frame. Returns the last screenshot."""
    return wait_steady(program, WORLD, "the view to come to rest", name, timeout)


def wait_chat_change(program, before, what, timeout=30):
    """Waits until the chat window differs from the screenshot `before` in more than a few pixels."""
    wait_until(what, lambda: differing_pixels(before, program.screenshot("changed.png"), *CHAT) > 30, timeout,
               step=0.5)


def region_rgb(path, x, y, w, h):
    """The RGB bytes of a rectangle of a PNG, rows top first."""
    out = subprocess.run(["/usr/bin/convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
                          "rgb:-"], capture_output=True, timeout=30)
    if out.returncode != 0:
        raise Failure(f"{w}x{h}+{x}+{y} of {os.path.basename(path)} could not be read (convert: exit code "
                      f"{out.returncode}): {out.stderr.decode('latin-1').strip()[-1000:]!r}")
    return out.stdout


def near(rgb, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, expected))


def wait_colour(program, point, expected, what, timeout=30, name="colour.png", tolerance=6):
    """Waits until the pixel at point shows the expected (r, g, b), each channel within tolerance;
    returns that screenshot. Running out of time names the colour last seen beside the expected one."""
    seen = []

    def shown():
        shot = program.screenshot(name)
        seen[:] = [program.pixel(shot, *point)]
        return shot if near(seen[0], expected, tolerance) else None
    return wait_until(f"{what} at {point}", shown, timeout, step=0.5,
                      seen=lambda: f"it showed {seen[0]}, expected {expected}")


def lit_pixels(path, x, y, w, h, threshold=48):
    """Pixels of the rectangle with any channel above the threshold."""
    data = region_rgb(path, x, y, w, h)
    return sum(1 for i in range(0, len(data), 3) if max(data[i:i + 3]) > threshold)


def differing_pixels(path_a, path_b, x, y, w, h, threshold=24):
    a, b = region_rgb(path_a, x, y, w, h), region_rgb(path_b, x, y, w, h)
    return sum(1 for i in range(0, min(len(a), len(b)), 3)
               if max(abs(a[i + k] - b[i + k]) for k in range(3)) > threshold)


# The player of the game-scene tests.
NAME, PASSWORD = "Tester", "Pa55-w0rd!"
COLORS, DESC = "!\"#$%&'()*", "A quiet traveller"
# Spec=12: the digits 1 and 2 go out as the Base95 characters '!' and '"'.
COLOR_LINE = "color " + COLORS + "!\" "
CHAT = (40, 300, 700, 250)  # the chat window's rectangle
WORLD = (0, 45, 800, 250)  # the screen above the chat window, below the frame-rate text


def start_game(exe, server, extra_files=None, remove=()):
    """Starts the program over one player file (pointed at the server when one is given) and chooses it
    with Return; the caller stops the program (it is a context manager)."""
    files = {"tester.ini": player_file(NAME, PASSWORD, COLORS, DESC, "12")}
    if server:
        files["data/quor_ip.txt"] = server.address_line()
    files.update(extra_files or {})
    program = Program(exe=exe, files=files)
    try:
        for name in remove:
            os.unlink(program.path(name))
        program.start()
        program.wait_window()
        wait_chooser_ready(program)
        press_until(program, "Return", lambda: main_scene_shown(program), "the main scene")
    except BaseException:
        program.__exit__(None, None, None)
        raise
    return program


def _process_figure(program, field):
    out = subprocess.run(["ps", "-s", str(program.process.pid), "-o", f"{field}=,args="], capture_output=True,
                         text=True, timeout=10).stdout
    values = [int(line.split()[0]) for line in out.splitlines() if program.exe_name in line]
    if not values:
        raise Failure("the program's process is not found:\n" + out)
    return max(values)


def resident_kb(program):
    """Resident memory of the program's Wine process, in KiB."""
    return _process_figure(program, "rss")


def thread_count(program):
    """Threads of the program's Wine process (each thread of the program is one of them)."""
    return _process_figure(program, "nlwp")

#!/usr/bin/env python3
"""Keys that xdotool sends to a Wine window on Xvfb reach DirectInput and the typed-character
queue. The window is the keyboard test window of engine_tests.exe (KeyboardLive), which checks
what it saw and ends with its exit code."""
import os
import shutil
import subprocess
import tempfile

from harness import (BUILD, PREFIX, WINE_EXEC, Display, Failure, WineDesktop, end_process_group, hold_keys,
                     run_tests, wait_until)

TITLE = "Vantrel keyboard live test"


def keys_reach_directinput():
    work = tempfile.mkdtemp(prefix="vantrel-e2e-keys-")
    display = Display()
    env = dict(os.environ, DISPLAY=display.name, VANTREL_WINEPREFIX=PREFIX, WINEDEBUG="-all",
               VANTREL_KEYBOARD_LIVE="1")
    try:
        desktop = WineDesktop(env)
    except BaseException:
        display.close()
        raise
    output = open(os.path.join(work, "output.txt"), "w+b")
    process = subprocess.Popen([WINE_EXEC, os.path.join(BUILD, "tests", "engine_tests.exe"),
                                "--gtest_filter=KeyboardLive.*"], cwd=work, env=env, stdout=output,
                               stderr=subprocess.STDOUT, start_new_session=True)

    def xdotool(*args):
        subprocess.run(["xdotool", *args], env=env, check=True, timeout=30)

    try:
        def find():
            if process.poll() is not None:
                raise Failure(f"test program ended with {process.returncode} before its window appeared")
            out = subprocess.run(["xdotool", "search", "--name", f"^{TITLE}$"], env=env, capture_output=True,
                                 text=True, timeout=10)
            ids = out.stdout.split()
            return ids[0] if ids else None

        window = wait_until("the keyboard test window", find, 60, step=0.2)
        # Focus first: DirectInput reads the keyboard only while the window is in the foreground.
        xdotool("windowfocus", "--sync", window)
        # DirectInput is read once an update: each key is held over many of them (a press of
        # xdotool key --delay 60 lasts 30 ms and falls between two reads on a busy machine).
        hold_keys(env, window, "a", "Return", "Up", "F11")
        try:
            code = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("the keyboard test window did not finish within 60 s")
        output.seek(0)
        text = output.read().decode("latin-1")
        # The test program's last line names its result: Wine may end a finished process with SIGKILL.
        if "[unit tests: exit 0]" not in text or "keyboard live: 4 keys pressed" not in text:
            raise Failure(f"exit code {code}:\n{text}")
    finally:
        end_process_group(process)
        output.close()
        desktop.close()
        display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    run_tests([("keys_reach_directinput", keys_reach_directinput)])

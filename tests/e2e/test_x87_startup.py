#!/usr/bin/env python3
"""The x87 program (32-bit; emulated where the kernel runs no 32-bit code) starts, opens its window,
writes its logs, shows the frame-rate text and closes cleanly: the start-up test in one run."""
from harness import X87_PROGRAM, Skip, run_tests, x87_unavailable
from test_fps_text import expect_fps_text
from test_startup import starts_and_closes


def x87_starts_and_closes():
    reason = x87_unavailable()
    if reason:
        raise Skip(f"the x87 program cannot run here: {reason}")
    starts_and_closes(X87_PROGRAM, while_running=expect_fps_text)


if __name__ == "__main__":
    run_tests([("x87_starts_and_closes", x87_starts_and_closes)])

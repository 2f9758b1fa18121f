"""A hostile game server for the robustness runs: the fake game server of the tests, which after the
login sends lines of every row type with random lengths and random bytes (a fixed seed), control
bytes, paths and dream ids that try to leave the game folder, deliveries that end in the middle of a
line, a ten-megabyte line, and at the end drops the connection without a goodbye.

Every escaping path or id holds the word ESCAPE_MARK, so a search of the disk finds any file that one
of them made."""
import random
import socket
import struct
import time

from fake_game_server import FakeGameServer

ESCAPE_MARK = "vtrlesc"
# Paths for the ';' map row and the "]cc" palette row that lead out of the folder they are read in.
ESCAPING_PATHS = ["..\\" + ESCAPE_MARK + ".map", "..\\..\\..\\" + ESCAPE_MARK, "C:\\" + ESCAPE_MARK + ".map",
                  "c:" + ESCAPE_MARK, "\\" + ESCAPE_MARK, "/" + ESCAPE_MARK, "dream\\..\\..\\" + ESCAPE_MARK,
                  "dream/../../" + ESCAPE_MARK, "\\\\server\\share\\" + ESCAPE_MARK, "..", "dream\\..",
                  "Z:\\tmp\\" + ESCAPE_MARK]
# Dream ids of the "]q" row that the client must refuse (each asks the "Erp" question).
ESCAPING_IDS = ["..", "..\\" + ESCAPE_MARK, "../" + ESCAPE_MARK, "C:" + ESCAPE_MARK, "\\" + ESCAPE_MARK,
                "a/" + ESCAPE_MARK, ESCAPE_MARK + "\r", ESCAPE_MARK + "\x01", ESCAPE_MARK + "\x7f",
                ESCAPE_MARK + "\xe9"]
# Ids the demo's file server serves (a real download each; later ones come from the cache).
VALID_IDS = ["7001", "7002", "7003"]

# The rows of the server table: (first characters, minimum length); the two login errors are exact.
ROWS = [("(", 2), ("[", 2), (")", 5), ("/", 21), ("1", 7), ("<", 17), (";", 6), (">", 7), ("@", 5),
        ("]cc", 4), ("]s", 8), ("]t", 6), ("]q", 6), ("]", 2), ("", 1)]
EXACT = ["Nope.", "Invalid Name or password."]
# How often each row comes (per thousand lines); map loads redo the dream's textures, dream ids ask.
WEIGHTS = {"(": 120, "[": 60, ")": 80, "/": 100, "1": 100, "<": 100, ";": 4, ">": 100, "@": 60, "]cc": 30,
           "]s": 90, "]t": 60, "]q": 1, "]": 40, "": 50}


class Generator:
    """Random server lines (without their line feeds) from a fixed seed; counts what it made."""

    def __init__(self, seed=19):
        self.random = random.Random(seed)
        self.counts = {}
        self.escaping = 0
        self.bytes = 0

    def _bytes(self, n):
        r = self.random
        if r.random() < 0.5:  # printable text
            return bytes(r.randrange(32, 127) for _ in range(n))
        return bytes(b if b != 10 else 13 for b in (r.randrange(256) for _ in range(n)))

    def _length(self, minimum):
        r = self.random.random()
        if r < 0.2:
            return max(0, minimum - 1)
        if r < 0.4:
            return minimum
        if r < 0.95:
            return minimum + self.random.randrange(40)
        if r < 0.999:
            return minimum + self.random.randrange(2000)
        return minimum + self.random.randrange(65536, 200000)

    def _field(self, prefix):
        """What follows the row's first characters."""
        r = self.random
        if prefix in (";", "]cc") and r.random() < 0.5:
            self.escaping += 1
            path = r.choice(ESCAPING_PATHS + (["dream\\default.map"] if prefix == ";" else ["sample.pcx"]))
            return path.encode("latin-1")
        if prefix == "]q":
            if r.random() < 0.5:
                self.escaping += 1
                return b" " + r.choice(ESCAPING_IDS).encode("latin-1")
            return b" " + r.choice(VALID_IDS).encode()
        minimum = dict(ROWS)[prefix]
        return self._bytes(max(0, self._length(minimum) - len(prefix)))

    def line(self):
        r = self.random
        if r.random() < 0.002:
            text = r.choice(EXACT).encode()
            self.counts["exact"] = self.counts.get("exact", 0) + 1
        else:
            prefix = r.choices(list(WEIGHTS), weights=list(WEIGHTS.values()))[0]
            first = prefix.encode() if prefix else bytes([r.choice([b for b in range(256) if b not in b"()[]/1<;>@\n"])])
            text = first + self._field(prefix)
            self.counts[prefix or "other"] = self.counts.get(prefix or "other", 0) + 1
        self.bytes += len(text) + 1
        return text


class HostileGameServer(FakeGameServer):
    def __init__(self, seed=19, timeout=60):
        super().__init__(timeout=timeout)
        self.generator = Generator(seed)
        self.deliveries = 0
        self.lines_sent = 0

    def flood(self, count, big_line_at=None, big_line_bytes=10 * 1024 * 1024, on_progress=None):
        """Sends count random lines in deliveries of random sizes that end anywhere in a line; at line
        big_line_at a line of big_line_bytes bytes (without a line feed until its end) goes first."""
        r = self.generator.random
        pending = bytearray()
        for i in range(count):
            if i == big_line_at:
                self._deliver(pending)
                pending = bytearray()
                big = bytearray(b"(")
                while len(big) < big_line_bytes:
                    big += self.generator._bytes(65536)
                self.send(bytes(big[:big_line_bytes]))
                self.send(b"\n")
                self.deliveries += 2
                self.generator.counts["10 MB line"] = 1
            pending += self.generator.line() + b"\n"
            self.lines_sent += 1
            if len(pending) > r.randrange(1, 65536):
                cut = r.randrange(len(pending) + 1)
                self._deliver(pending[:cut])
                pending = pending[cut:]
                if on_progress and i % 5000 == 0:
                    on_progress(i)
        self._deliver(pending)

    def _deliver(self, data):
        if data:
            self.send(bytes(data))
            self.deliveries += 1
            if self.generator.random.random() < 0.05:
                time.sleep(0.01)

    def drop(self, tail=b""):
        """Sends tail (a line without its line feed), then resets the connection."""
        if tail:
            self.send(tail)
        time.sleep(0.5)
        self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.conn.close()

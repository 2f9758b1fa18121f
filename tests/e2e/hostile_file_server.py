"""A hostile file server for the robustness runs: the fake file server of the tests, told before each
download what to serve (`serve_next`): an archive and a way to misbehave. Besides the fake server's
own modes it can send a welcome of random bytes, close at once, reply with block sizes or totals out
of range or not in digits, number a block far past the end, follow a good reply with random bytes, or
send bytes after the last block. `mutated_archives` makes broken dream archives from a fixed seed."""
import random
import socket
import struct
import threading
import time
import types

import fake_file_server
from fake_file_server import FakeFileServer, block, blocks
from hostile_game_server import ESCAPE_MARK

EXTRA_MODES = ("garbage_welcome", "close_at_once", "block_size_10", "block_size_huge", "total_not_digits",
               "total_negative", "block_number_huge", "garbage_blocks", "trailing_bytes")
MODES = tuple(m for m in fake_file_server.MODES if m != "ok") + EXTRA_MODES


class HostileFileServer(FakeFileServer):
    def __init__(self, seed=15, block_size=4096):
        super().__init__(b"", block_size)
        self.random = random.Random(seed)
        self._plan = (b"", "ok")
        self._plan_lock = threading.Lock()

    def serve_next(self, archive, mode="ok"):
        """What the next connections get."""
        with self._plan_lock:
            self._plan = (archive, mode)

    def _reply_and_wire_for(self, archive, mode):
        size, total = self.block_size, len(archive)
        if mode in fake_file_server.MODES:
            view = types.SimpleNamespace(archive=archive, block_size=size, mode=mode)
            return FakeFileServer._reply_and_wire(view)
        if mode == "block_size_10":
            return f"44 {total} dream 10\n".encode(), b"SC" + bytes(8)
        if mode == "block_size_huge":
            return f"44 {total} dream {(16 << 20) + 1}\n".encode(), b""
        if mode == "total_not_digits":
            return f"44 {total}x dream {size}\n".encode(), b""
        if mode == "total_negative":
            return f"44 -{total} dream {size}\n".encode(), b""
        reply = f"44 {total} dream {size}\n".encode()
        if mode == "block_number_huge":
            return reply, block(0xFFFFFFFF, archive[:size - 10], size)
        if mode == "garbage_blocks":
            return reply, bytes(self.random.randrange(256) for _ in range(3 * size))
        if mode == "trailing_bytes":
            return reply, blocks(archive, size) + b"SC" + bytes(self.random.randrange(256) for _ in range(size))
        return reply, blocks(archive, size)

    def _serve(self, peer, record):
        with self._plan_lock:
            archive, mode = self._plan
        try:
            if mode == "close_at_once":
                peer.shutdown(socket.SHUT_RDWR)
                return
            if mode == "garbage_welcome":
                peer.sendall(bytes(self.random.randrange(256) for _ in range(200)) + b"\n")
            else:
                peer.sendall(b"10\n" if mode == "bad_welcome" else self.welcome)
            end = time.monotonic() + 30
            while record.request is None and not record.closed and time.monotonic() < end:
                time.sleep(0.01)
            if record.request is None:
                return
            reply, wire = self._reply_and_wire_for(archive, mode)
            fake_file_server.send_all(peer, reply + wire, record)
            if mode == "close_mid":
                time.sleep(0.3)
                peer.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


# --- mutated archives ---------------------------------------------------------------------

def entries(archive):
    """(offset, name field, packed size, method) of the well-formed entries from the start."""
    found, at = [], 28
    while at + 62 <= len(archive) and archive[at:at + 2] == b"QZ":
        size, _, method = struct.unpack_from("<III", archive, at + 50)
        found.append((at, archive[at + 2:at + 50], size, method))
        if size > len(archive) - at - 62:
            break
        at += 62 + size
    return found


class Mutator:
    """Broken archives from good ones; each mutation names what it did."""

    def __init__(self, seed=15):
        self.random = random.Random(seed)
        self.escaping_names = 0

    def _entry(self, data):
        found = entries(data)
        return self.random.choice(found) if found else None

    def mutate(self, archive):
        r = self.random
        data = bytearray(archive)
        done = []
        for _ in range(r.randint(1, 3)):
            op = r.randrange(10)
            entry = self._entry(data)
            if op == 0 or not entry:
                for _ in range(r.randint(1, 16)):
                    if data:
                        data[r.randrange(len(data))] ^= 1 << r.randrange(8)
                done.append("flipped bits")
            elif op == 1:
                at, _, size, _ = entry
                for _ in range(r.randint(1, 8)):
                    if size:
                        data[at + 62 + r.randrange(min(size, len(data) - at - 62))] = r.randrange(256)
                done.append("packed bytes")
            elif op == 2:
                del data[r.randrange(len(data) + 1):]
                done.append("cut")
            elif op == 3:
                at = entry[0]
                size = r.choice([0, 1, entry[2] - 1, entry[2] + 1, r.randrange(1 << 32), 0xFFFFFFFF, 0x7FFFFFFF])
                struct.pack_into("<I", data, at + 50, size % (1 << 32))
                done.append("packed size")
            elif op == 4:
                struct.pack_into("<I", data, entry[0] + 58, r.choice([0, 1, 2, 3, 7, 255, 0xFFFFFFFF]))
                done.append("method")
            elif op == 5:
                self.escaping_names += 1
                name = r.choice(["..\\", "../", "\\", "/", "C:", "sub\\..\\..\\", "..\\..\\..\\"]) + ESCAPE_MARK
                data[entry[0] + 2:entry[0] + 50] = name.encode().ljust(48, b"\0")
                done.append("escaping name")
            elif op == 6:
                data[entry[0] + 2:entry[0] + 50] = bytes(r.randrange(1, 256) for _ in range(48))
                done.append("random name")
            elif op == 7:
                data += b"QZ" + bytes(r.randrange(256) for _ in range(r.randrange(100)))
                done.append("garbage entry")
            elif op == 8:
                at, _, size, _ = entry
                data += data[at:at + 62 + size]
                done.append("repeated entry")
            else:
                data[r.randrange(4)] = r.randrange(256)
                done.append("magic")
        return bytes(data), ", ".join(done)

#!/usr/bin/env python3
"""A fake file server on 127.0.0.1 for the end-to-end tests: sends its welcome, answers the "RC"
request line with the archive's size and block size, streams the archive in numbered "SC" blocks,
and records what each client sends (the request, the "PKOK" numbers, "BYE"). Each connection stays
open until the client has sent "BYE\\n" or closed it.

Modes that misbehave: bad_welcome ("10\\n"), three_words (a reply of three words), out_of_order
(blocks 0, 2, 1, ...), untagged (block 1 without "SC"), close_mid (the connection drops after the
first block), zero_total (a total of 0), huge_total (a total past 2^31-1).

As a program: fake_file_server.py ARCHIVE [--port N] [--block-size N] [--mode MODE] serves until
interrupted and prints each connection's record.
"""
import argparse
import socket
import struct
import threading
import time

MODES = ("ok", "bad_welcome", "three_words", "out_of_order", "untagged", "close_mid", "zero_total", "huge_total")


def block(number, payload, block_size, tag=b"SC"):
    """One block: the tag, the number (u32 little-endian), 4 unused bytes, the payload padded."""
    return (tag + struct.pack("<I", number) + b"vtrl" + payload).ljust(block_size, b"\0")


def blocks(archive, block_size, order=None):
    payload = block_size - 10
    count = (len(archive) + payload - 1) // payload
    numbers = list(range(count)) if order is None else order
    return b"".join(block(n, archive[n * payload:(n + 1) * payload], block_size) for n in numbers)


def send_all(peer, data, record, patience=60):
    """sendall that outlasts the socket's timeout, which the reading thread sets for its own recv:
    a client that takes longer to drain a large archive is waited for while it makes progress,
    up to patience seconds without any, or until it closes."""
    view = memoryview(data)
    last_progress = time.monotonic()
    while view:
        try:
            sent = peer.send(view)
        except socket.timeout:
            if record.closed or time.monotonic() - last_progress > patience:
                raise
            continue
        view = view[sent:]
        last_progress = time.monotonic()


class Connection:
    """What one client sent."""

    def __init__(self):
        self.request = None  # the first line, with its line feed
        self.acks = []       # the numbers of the "PKOK" lines, in order
        self.bye = False
        self.received = b""
        self.closed = False
        self.done = threading.Event()


class FakeFileServer:
    def __init__(self, archive=b"", block_size=4096, mode="ok", welcome=b"10 Vantrel fake file server\n", port=0):
        if mode not in MODES:
            raise ValueError(f"unknown mode {mode}")
        self.archive = archive
        self.block_size = block_size
        self.mode = mode
        self.welcome = b"10\n" if mode == "bad_welcome" else welcome
        self.connections = []
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", port))
        self._listener.listen(8)
        self._listener.settimeout(0.2)
        self.port = self._listener.getsockname()[1]
        self._threads = []

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        thread = threading.Thread(target=self._accept_loop, daemon=True)
        thread.start()
        self._threads.append(thread)
        return self

    def stop(self):
        self._stopping.set()
        for thread in self._threads:
            thread.join(timeout=5)
        self._listener.close()

    def address_file(self):
        """The content of "data\\quorfile_ip.txt" for this server."""
        return f"127.0.0.1 {self.port}\n"

    def requests(self):
        with self._lock:
            return [c.request for c in self.connections]

    def wait_connections(self, count, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self._lock:
                if len(self.connections) >= count:
                    return list(self.connections)
            time.sleep(0.05)
        raise TimeoutError(f"fewer than {count} file-server connections within {timeout} s")

    # --- serving -------------------------------------------------------------------------
    def _accept_loop(self):
        while not self._stopping.is_set():
            try:
                peer, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            record = Connection()
            with self._lock:
                self.connections.append(record)
            for target in (self._read, self._serve):
                thread = threading.Thread(target=target, args=(peer, record), daemon=True)
                thread.start()
                self._threads.append(thread)

    def _read(self, peer, record):
        """Records the client's lines until "BYE\\n", its close, or the server stops."""
        peer.settimeout(0.2)
        pending = b""
        try:
            while not self._stopping.is_set():
                try:
                    data = peer.recv(65536)
                except socket.timeout:
                    continue
                if not data:
                    break
                record.received += data
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    if record.request is None:
                        record.request = line + b"\n"
                    elif line.startswith(b"PKOK "):
                        record.acks.append(int(line[5:]))
                    elif line == b"BYE":
                        record.bye = True
                if record.bye:
                    break
        except OSError:
            pass
        finally:
            record.closed = True
            record.done.set()
            try:
                peer.close()
            except OSError:
                pass

    def _reply_and_wire(self):
        total, size = len(self.archive), self.block_size
        if self.mode == "three_words":
            return f"44 {total} {size}\n".encode(), b""
        if self.mode == "zero_total":
            return f"44 0 dream {size}\n".encode(), b""
        if self.mode == "huge_total":
            return f"44 2147483648 dream {size}\n".encode(), b""
        reply = f"44 {total} dream {size}\n".encode()
        payload = size - 10
        count = (total + payload - 1) // payload
        if self.mode == "out_of_order" and count > 2:
            return reply, blocks(self.archive, size, [0, 2, 1] + list(range(3, count)))
        if self.mode == "untagged" and count > 1:
            wire = blocks(self.archive, size)
            return reply, wire[:size] + b"XC" + wire[size + 2:]
        if self.mode == "close_mid":
            return reply, blocks(self.archive, size)[:size + size // 2]
        return reply, blocks(self.archive, size)

    def _serve(self, peer, record):
        try:
            peer.sendall(self.welcome)
            end = time.monotonic() + 30
            while record.request is None and not record.closed and time.monotonic() < end:
                time.sleep(0.01)
            if record.request is None:
                return
            reply, wire = self._reply_and_wire()
            send_all(peer, reply + wire, record)
            if self.mode == "close_mid":
                time.sleep(0.3)
                peer.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("archive")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--block-size", type=int, default=4096)
    parser.add_argument("--mode", choices=MODES, default="ok")
    args = parser.parse_args()
    with open(args.archive, "rb") as f:
        archive = f.read()
    server = FakeFileServer(archive, args.block_size, args.mode, port=args.port)
    print(f"fake file server on 127.0.0.1 port {server.port}", flush=True)
    with server:
        seen = 0
        try:
            while True:
                time.sleep(0.5)
                with server._lock:
                    records = server.connections[seen:]
                for record in records:
                    if record.done.is_set():
                        print(f"request {record.request!r}: {len(record.acks)} PKOK, BYE {record.bye}", flush=True)
                        seen += 1
                    else:
                        break
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()

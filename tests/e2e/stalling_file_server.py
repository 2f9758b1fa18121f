"""A file server that stalls every download halfway, for the tests of many dreams at once: it accepts
any number of connections (one thread for all of them), sends the welcome, answers the "RC" request
with the size of an archive of ten blocks, sends five of them and then sends nothing more while the
connection stays open. It counts the connections it accepted and the requests it answered."""
import selectors
import socket
import struct
import threading

BLOCK_SIZE = 4096
BLOCKS = 10
SENT_BLOCKS = 5


def half_an_archive():
    """The reply and the first half of the blocks of an archive of BLOCKS blocks."""
    payload = BLOCK_SIZE - 10
    total = payload * BLOCKS
    blocks = b"".join((b"SC" + struct.pack("<I", n) + b"vtrl" + bytes([n]) * payload) for n in range(SENT_BLOCKS))
    return f"44 {total} dream {BLOCK_SIZE}\n".encode() + blocks


class StallingFileServer:
    def __init__(self, backlog=4096):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(backlog)
        self.listener.setblocking(False)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.accepted = 0
        self.requests = 0
        self.open = 0  # connections the client has not closed
        self._stopping = False
        self._selector = selectors.DefaultSelector()
        self._selector.register(self.listener, selectors.EVENT_READ, None)
        self._thread = threading.Thread(target=self._serve, name="stalling-file-server", daemon=True)
        self._thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def address_file(self):
        """The content of "data\\quorfile_ip.txt" for this server."""
        return f"127.0.0.1 {self.port}\n"

    def counts(self):
        with self.lock:
            return self.accepted, self.requests, self.open

    def _serve(self):
        reply = half_an_archive()
        while not self._stopping:
            for key, _ in self._selector.select(timeout=0.2):
                if key.data is None:
                    try:
                        peer, _ = self.listener.accept()
                    except OSError:
                        continue
                    peer.sendall(b"10 Vantrel stalling file server\n")
                    peer.setblocking(False)
                    self._selector.register(peer, selectors.EVENT_READ, bytearray())
                    with self.lock:
                        self.accepted += 1
                        self.open += 1
                    continue
                peer, pending = key.fileobj, key.data
                try:
                    data = peer.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    self._selector.unregister(peer)
                    peer.close()
                    with self.lock:
                        self.open -= 1
                    continue
                if b"\n" in pending or b"\n" not in data:
                    pending += data
                    continue
                pending += data
                # The request is answered once; the half archive fits the socket's buffer.
                peer.setblocking(True)
                try:
                    peer.sendall(reply)
                except OSError:
                    pass
                peer.setblocking(False)
                with self.lock:
                    self.requests += 1

    def stop(self):
        self._stopping = True
        self._thread.join(timeout=5)
        for key in list(self._selector.get_map().values()):
            try:
                key.fileobj.close()
            except OSError:
                pass
        self._selector.close()

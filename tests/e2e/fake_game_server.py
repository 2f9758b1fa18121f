"""A fake Quorvale game server on 127.0.0.1 for the end-to-end tests.

It accepts one client, sends the greeting (whose last line holds "END") in one delivery, waits for
the client's "connect " line, then sends the description request (a line of thirteen '&') in a
later delivery. From then on the test scripts it: `send_line`, `send`, `play` (a list of server
lines), and reads what the client sent with `expect_line`, `expect_line_starting` or `lines`.
Every line the client sends is recorded (without its line feed, as text decoded as latin-1), and
so is every byte. Every wait has a timeout; `close` only half-closes the connection, so the client
reads everything that was sent before it sees the end.

    with FakeGameServer() as server:
        files = {"data/quor_ip.txt": server.address_line(), ...}
        ... start the program, choose the player file ...
        server.expect_line_starting("connect ")
        server.wait_logged_in()
        server.send_line("(Hello")
"""
import socket
import threading
import time

DEFAULT_GREETING = ["Welcome to Quorvale (fake server for tests).", "Tell us who you are.", "END"]
DESCRIPTION_REQUEST = "Describe your character: &&&&&&&&&&&&&"
ACCEPT_LIMIT = 900


class ServerFailure(Exception):
    pass


class FakeGameServer:
    def __init__(self, greeting=None, login=True, timeout=60):
        """greeting: the lines sent on accept (None: DEFAULT_GREETING); login: answer the connect line
        with the description request; timeout: the default of the waits after the client connected."""
        self.greeting = DEFAULT_GREETING if greeting is None else greeting
        self.login = login
        self.timeout = timeout
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.cond = threading.Condition()
        self.conn = None
        self.data = bytearray()      # every byte the client sent
        self.received = []          # its lines, without line feeds
        self.cursor = 0             # the next line expect_line looks at
        self.client_closed = False
        self.login_sent = False
        self.error = None
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, name="fake-game-server", daemon=True)
        self.thread.start()

    # --- set-up -----------------------------------------------------------------------------
    def address_line(self):
        """The content of data\\quor_ip.txt that points the client here."""
        return f"127.0.0.1 {self.port}\n"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    # --- serving ----------------------------------------------------------------------------
    def _serve(self):
        try:
            # The program may take long to start on a busy machine: accept until stopped (or for
            # ACCEPT_LIMIT seconds); the test's own waits time out long before.
            self.listener.settimeout(0.5)
            end = time.monotonic() + ACCEPT_LIMIT
            while True:
                try:
                    conn, _ = self.listener.accept()
                    break
                except socket.timeout:
                    with self.cond:
                        if self.stopping:
                            return
                    if time.monotonic() > end:
                        raise
            conn.settimeout(None)
            with self.cond:
                self.conn = conn
                self.cond.notify_all()
            threading.Thread(target=self._read, name="fake-game-server-reader", daemon=True).start()
            if self.greeting:
                self.send("".join(line + "\n" for line in self.greeting))
            if self.login:
                self.wait_for(lambda: any(l.startswith("connect ") for l in self.received), "the connect line")
                time.sleep(0.2)  # the request must come in a later delivery than the greeting
                self.send_line(DESCRIPTION_REQUEST)
                with self.cond:
                    self.login_sent = True
                    self.cond.notify_all()
        except Exception as error:  # reported by the next wait of the test
            with self.cond:
                if not self.stopping:
                    self.error = error
                self.cond.notify_all()

    def _read(self):
        pending = bytearray()
        while True:
            try:
                chunk = self.conn.recv(65536)
            except OSError:
                chunk = b""
            with self.cond:
                if not chunk:
                    self.client_closed = True
                    self.cond.notify_all()
                    return
                self.data += chunk
                pending += chunk
                while b"\n" in pending:
                    line, _, rest = pending.partition(b"\n")
                    self.received.append(line.decode("latin-1"))
                    pending = bytearray(rest)
                self.cond.notify_all()

    # --- waiting ----------------------------------------------------------------------------
    def wait_for(self, predicate, what, timeout=None):
        """Waits (under the server's lock) until predicate() is true; raises ServerFailure on timeout."""
        end = time.monotonic() + (self.timeout if timeout is None else timeout)
        with self.cond:
            while True:
                if self.error:
                    raise ServerFailure(f"fake game server failed: {self.error!r}")
                value = predicate()
                if value:
                    return value
                left = end - time.monotonic()
                if left <= 0:
                    raise ServerFailure(f"fake game server: timed out waiting for {what}; "
                                        f"received {self.received[-10:]!r}")
                self.cond.wait(min(left, 0.2))

    def wait_connected(self, timeout=None):
        self.wait_for(lambda: self.conn is not None, "a client", timeout)

    def wait_logged_in(self, timeout=None):
        """Waits for the client's "color " line (sent after "desc " in answer to the request)."""
        self.wait_for(lambda: self.login_sent and any(l.startswith("color ") for l in self.received),
                      "the login to finish", timeout)

    def expect_line(self, expected=None, timeout=None):
        """The next line the client sent after the last one expected; checked when expected is given."""
        line = self.wait_for(lambda: self._take(lambda l: True), "a line from the client", timeout)[0]
        if expected is not None and line != expected:
            raise ServerFailure(f"expected the line {expected!r}, got {line!r}")
        return line

    def expect_line_starting(self, prefix, timeout=None):
        """The first line from the cursor on that starts with prefix; later expectations start after it."""
        return self.wait_for(lambda: self._take(lambda l: l.startswith(prefix)), f"a line starting {prefix!r}",
                             timeout)[0]

    def _take(self, accept):
        for i in range(self.cursor, len(self.received)):
            if accept(self.received[i]):
                self.cursor = i + 1
                return (self.received[i],)
        return None

    def skip_to_end(self):
        """Later expectations see only lines that arrive from now on."""
        with self.cond:
            self.cursor = len(self.received)

    def lines(self):
        with self.cond:
            return list(self.received)

    def bytes_received(self):
        with self.cond:
            return bytes(self.data)

    def wait_client_closed(self, timeout=None):
        self.wait_for(lambda: self.client_closed, "the client to close", timeout)

    # --- sending ----------------------------------------------------------------------------
    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        self.wait_connected()
        self.conn.sendall(data)

    def send_line(self, text):
        self.send((text.encode("latin-1") if isinstance(text, str) else text) + b"\n")

    def play(self, lines, pause=0.0):
        """Sends server lines in order, each as its own delivery when pause > 0."""
        for line in lines:
            self.send_line(line)
            if pause:
                time.sleep(pause)

    # --- ending -----------------------------------------------------------------------------
    def close(self):
        """Ends the connection from the server's side: the client reads what was sent, then sees the end.
        The reader keeps taking the client's bytes, so nothing is reset."""
        if self.conn:
            try:
                self.conn.shutdown(socket.SHUT_WR)
            except OSError:
                pass

    def stop(self):
        with self.cond:
            self.stopping = True
        if self.conn:
            self.close()
            # Give the client a moment to read the end before the socket goes.
            try:
                self.wait_for(lambda: self.client_closed, "the client to close", timeout=2)
            except ServerFailure:
                pass
            try:
                self.conn.close()
            except OSError:
                pass
        try:
            self.listener.close()
        except OSError:
            pass

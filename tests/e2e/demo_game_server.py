"""The demo's game server: the fake game server of the tests with a small world behind it. After the
login it greets the player and shows a few other avatars; it names the demo dream (after the palette
line); once the client answers "brindlecove" it puts the player into the dream with dream markers and
items around; then it answers what the player does: movement keys move the player's avatar and the
view centre (water and the map's edge stop it), typed lines come back as chat, a click says what lies
on the clicked cell.

    with DemoGameServer() as server:       # auto=False: the caller sends lobby_lines() and enter_dream()
        ... point "data\\quor_ip.txt" at server.address_line(), start the program ...
"""
import os
import sys
import threading

from fake_game_server import FakeGameServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import demo_game as demo  # noqa: E402
import dream_files as df  # noqa: E402


def b95(n, digits=2):
    """A number in the game's Base95 digits (two for coordinates and numbers, one for colours)."""
    return chr(32 + n // 95) + chr(32 + n % 95) if digits == 2 else chr(32 + n % 95)


def cell(x, y):
    return b95(x) + b95(y)


# Frame numbers whose avatar faces grid -y, -x, +y and +x (facings 0 to 3).
FACING_FRAME = {0: 13, 1: 9, 2: 1, 3: 5}
# Movement lines and the grid step each makes (with the facing the avatar then shows).
MOVES = {"m 9": ((-1, 0), 1), "m 7": ((0, -1), 0), "m 1": ((1, 0), 3), "m 3": ((0, 1), 2)}
FLOOR_NAMES = {demo.GRASS: "grass", demo.PATH: "a stone path", demo.SAND: "sand", demo.WATER: "water",
               demo.MOSS: "moss"}


def avatar_line(colors, x, y, frame):
    return "<" + colors + cell(x, y) + b95(frame)


def move_line(colors, x, y, frame, old_x, old_y):
    return "/" + colors + cell(x, y) + b95(frame) + cell(old_x, old_y)


def centre_line(x, y):
    return "@" + cell(x, y)


def marker_line(x, y, text):
    return "]s" + cell(x, y) + "  " + text


def item_line(x, y, number):
    return ">" + cell(x, y) + b95(number)


def at_grid(dx, dy):
    """The game cell dx, dy grid cells from the start."""
    sx, sy = demo.grid_start()
    return demo.grid_to_game(sx + dx, sy + dy)


# Other avatars of the demo, before and in the dream: (colours, grid offset from the start, facing).
LOBBY_AVATARS = [('"' * 10, (-2, -1), 2), ("$$$$$%%%%%", (1, -3), 3)]
DREAM_AVATARS = [("##########", (-3, -2), 3), ("&&&&&''''(", (2, -4), 0), ("))))))))))", (-1, 3), 1)]
DREAM_MARKERS = [((-5, -3), "Crystal|Caverns north"), ((1, -6), "Kestrel|Island")]
DREAM_ITEMS = [((-2, -4), 1), ((3, -1), 3), ((-4, -7), 4)]


GREETING = ["Welcome to the Quorvale demo server.", "It knows one dream and a few travellers.", "END"]


class DemoGameServer(FakeGameServer):
    def __init__(self, auto=True, timeout=60):
        super().__init__(greeting=GREETING, timeout=timeout)
        self.auto = auto
        self.colors = demo.COLORS
        self.position = demo.START
        self.facing = 2
        self.in_dream = False
        self.dream_played = False  # every line of the dream (avatars, markers, items, the chat line) sent
        self._send_lock = threading.Lock()
        self._seen = 0
        threading.Thread(target=self._react, name="demo-game-server", daemon=True).start()

    def send(self, data):
        with self._send_lock:
            super().send(data)

    def player_name(self):
        """The name of the connect line."""
        for line in self.lines():
            if line.startswith("connect "):
                return line.split(" ")[1]
        return "traveller"

    # --- the world's lines ------------------------------------------------------------------
    def enter_dream(self):
        """The palette for the dream's shapes, then the dream itself."""
        self.play(["]cc" + demo.PALETTE, "]q " + demo.DREAM_ID])

    def lobby_lines(self):
        lines = [centre_line(*self.position), "(Welcome to the Vantrel demo, %s!" % self.player_name(),
                 "[This server runs on your own machine; the dream comes from its file server."]
        for colors, (dx, dy), facing in LOBBY_AVATARS:
            lines.append(avatar_line(colors, *at_grid(dx, dy), FACING_FRAME[facing]))
        return lines

    def wait_dream_played(self, timeout=None):
        self.wait_for(lambda: self.dream_played, "the dream's lines to be sent", timeout)

    def dream_lines(self):
        lines = [centre_line(*self.position), avatar_line(self.colors, *self.position, FACING_FRAME[self.facing])]
        for colors, (dx, dy), facing in DREAM_AVATARS:
            lines.append(avatar_line(colors, *at_grid(dx, dy), FACING_FRAME[facing]))
        lines += [marker_line(*at_grid(dx, dy), text) for (dx, dy), text in DREAM_MARKERS]
        lines += [item_line(*at_grid(dx, dy), number) for (dx, dy), number in DREAM_ITEMS]
        lines.append("(You wake in a meadow. The keys Home, End, Page Up and Page Down walk; "
                     "keypad 4 and 6 turn the view.")
        return lines

    # --- answering the player -----------------------------------------------------------------
    def _react(self):
        self.wait_for(lambda: self.login_sent or self.stopping, "the login", timeout=1e9)
        if self.stopping:
            return
        if self.auto:
            self.play(self.lobby_lines())
            self.enter_dream()
        while True:
            with self.cond:
                while self._seen >= len(self.received) and not self.client_closed and not self.stopping:
                    self.cond.wait(0.5)
                if self._seen >= len(self.received):
                    return
                line = self.received[self._seen]
                self._seen += 1
            try:
                self.answer(line)
            except OSError:
                return

    def answer(self, line):
        if line == "brindlecove":
            if not self.in_dream:
                self.in_dream = True
                self.play(self.dream_lines())
                with self.cond:
                    self.dream_played = True
                    self.cond.notify_all()
        elif line == "goback":
            self.send_line("(The dream could not be entered; you stay where you are.")
        elif line in MOVES:
            self.walk(*MOVES[line])
        elif line in ("<", ">"):
            self.facing = (self.facing + (1 if line == ">" else 3)) % 4
            x, y = self.position
            self.send_line(move_line(self.colors, x, y, FACING_FRAME[self.facing], x, y))
        elif line.startswith('"') and len(line) > 1:
            self.send_line("(%s: %s" % (self.player_name(), line[1:]))
        elif line.startswith("wh "):
            self.send_line("[Nobody of that name is in the demo.")
        elif line.startswith("l ") and len(line) == 6:
            x, y = (ord(line[2]) - 32) * 95 + ord(line[3]) - 32, (ord(line[4]) - 32) * 95 + ord(line[5]) - 32
            self.send_line("(You see %s." % self.describe(x, y))

    def walk(self, step, facing):
        x, y = self.position
        gx, gy = df.game_to_grid(x, y, demo.MAP_H)
        nx, ny = demo.grid_to_game(gx + step[0], gy + step[1])
        self.facing = facing
        frame = FACING_FRAME[facing]
        if not (0 <= nx < demo.MAP_W and 0 <= ny < demo.MAP_H) or demo.demo_floor(nx, ny) == demo.WATER:
            self.send_line(move_line(self.colors, x, y, frame, x, y))
            self.send_line("(The water is too deep to wade through.")
            return
        self.position = (nx, ny)
        self.play([move_line(self.colors, nx, ny, frame, x, y), centre_line(nx, ny)])

    def describe(self, x, y):
        if not (0 <= x < demo.MAP_W and 0 <= y < demo.MAP_H):
            return "nothing but mist"
        return FLOOR_NAMES.get(demo.demo_floor(x, y), "the ground")

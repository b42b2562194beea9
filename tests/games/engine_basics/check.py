#!/usr/bin/env python3
"""A script-level game drives the script engine through the real player:
"gameTick" runs every frame, a real key press (XTEST through xdotool) reaches
jsb.onKeyDown with keyCode 65 for A, console formatting reaches standard
output, an uncaught exception gives the engine's report and the shell's
"Uncaught Exception" block, "__restartVM" re-runs the start-up scripts in a
fresh script world with fresh handlers, and "close" ends the player with 0.

Usage: check.py PLAYER GAMEDIR (starts its own Xvfb display, so that the keys
it types reach only this player)."""
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from x11 import PrivateDisplay  # noqa: E402

TIMEOUT = 30


class Player:
    def __init__(self, player, gamedir):
        self.lines = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen([player, gamedir], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, errors="replace")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def output(self):
        with self.lock:
            return list(self.lines)

    def wait_for(self, text, count=1, after=0):
        """Index of the count-th line at or after `after` that contains text."""
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            found = [i for i, line in enumerate(self.output()) if i >= after and text in line]
            if len(found) >= count:
                return found[count - 1]
            if self.process.poll() is not None and len(found) < count:
                time.sleep(0.2)
                found = [i for i, line in enumerate(self.output()) if i >= after and text in line]
                if len(found) >= count:
                    return found[count - 1]
                fail(self, "player exited (%s) before printing %r" % (self.process.returncode, text))
            time.sleep(0.05)
        fail(self, "timed out waiting for %r" % text)


def fail(player, message):
    print("FAIL: " + message)
    if player is not None:
        print("---- player output (last 80 lines) ----")
        for line in player.output()[-80:]:
            print(line)
        if player.process.poll() is None:
            player.process.kill()
    sys.exit(1)


def find_window(player):
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        found = subprocess.run(["xdotool", "search", "--pid", str(player.process.pid)],
                               capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    fail(player, "no window appeared")


def press(window, key):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)


def main():
    player_path, gamedir = sys.argv[1], sys.argv[2]
    player = Player(player_path, gamedir)
    window = find_window(player)

    # First start: the adapter, then main.js; console formatting; ticks every frame.
    adapter = player.wait_for("JS: ADAPTER READY")
    start = player.wait_for("JS: GAME START generation=1 jsb=object")
    if start < adapter:
        fail(player, "main.js ran before the adapter script")
    player.wait_for("JS: a 5 b", after=start)
    last_tick = player.wait_for("JS: TICK 5 forward", after=start)
    for n in range(1, 5):
        player.wait_for("JS: TICK %d forward" % n, after=start)

    # A real key press: A is keyCode 65.
    press(window, "a")
    player.wait_for("JS: KEYDOWN keyCode=65 repeat=false generation=1", after=last_tick)

    # An uncaught exception in a handler: the engine's report, then the shell's block.
    press(window, "t")
    report = player.wait_for("ERROR: Uncaught Error: x, location: ", after=start)
    block = player.wait_for("Uncaught Exception:", after=start)
    player.wait_for(" - msg : Uncaught Error: x", after=block)
    if block < report:
        fail(player, "the shell's block came before the engine's report")

    # Restart: the start-up scripts run again in a fresh world with fresh handlers.
    press(window, "r")
    restart = player.wait_for("JS: GAME START generation=1 jsb=object", count=2)
    player.wait_for("JS: TICK 1 forward", after=restart)
    press(window, "a")
    player.wait_for("JS: KEYDOWN keyCode=65 repeat=false generation=1", after=restart)

    # "close" ends the loop; the player exits with 0.
    press(window, "q")
    try:
        status = player.process.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        fail(player, "the player did not exit after close()")
    if status != 0:
        fail(player, "exit status %d after close()" % status)
    if os.environ.get("KORRIN_SHOW_OUTPUT"):
        print("\n".join(player.output()))
    print("PASS")


if __name__ == "__main__":
    with PrivateDisplay():
        main()

#!/usr/bin/env python3
"""Real input through the window reaches the scripts with the script codes:
XTEST events from xdotool become jsb.onMouseDown / onMouseUp / onMouseWheel /
onKeyDown / onKeyUp calls, minimising and restoring become jsb.onPause and
jsb.onResume, and a resize becomes jsb.onResize. The scripts
see window.innerWidth x innerHeight = 1920x980.

Usage: check.py PLAYER GAMEDIR (starts its own 1920 x 1080 Xvfb display)."""
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from x11 import ICONIC_STATE, NORMAL_STATE, PrivateDisplay, set_wm_state  # noqa: E402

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

    def events(self, kind, after):
        """The JSON records of the `kind` lines from index `after` on."""
        marker = "JS: " + kind + " "
        with self.lock:
            return [json.loads(line.split(marker, 1)[1]) for line in self.lines[after:] if marker in line]

    def wait_for(self, text):
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            with self.lock:
                for i, line in enumerate(self.lines):
                    if text in line:
                        return i, line
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        fail(self, "no line with %r" % text)

    def mark(self):
        with self.lock:
            return len(self.lines)


def fail(player, message):
    print("FAIL: " + message)
    if player is not None:
        with player.lock:
            for line in player.lines[-60:]:
                print(line)
        if player.process.poll() is None:
            player.process.kill()
    sys.exit(1)


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, capture_output=True)


def expect_events(player, kind, after, expected):
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        seen = player.events(kind, after)
        if len(seen) >= len(expected):
            break
        time.sleep(0.05)
    if seen != expected:
        fail(player, "%s events %s, expected %s" % (kind, seen, expected))


def main():
    player = Player(sys.argv[1], sys.argv[2])
    _, ready = player.wait_for("JS: INPUT READY")
    if not ready.endswith("1920x980"):
        fail(player, "scripts see the view as %s, expected 1920x980" % ready.split()[-1])
    window = subprocess.run(["xdotool", "search", "--pid", str(player.process.pid)],
                            capture_output=True, text=True).stdout.split()[0]
    xdotool("windowfocus", "--sync", window)

    # Buttons: X button 1 left, 2 middle, 3 right, 8 the fourth GLFW button;
    # each reports where the cursor is.
    mark = player.mark()
    xdotool("mousemove", "--sync", 100, 200)
    for button in (1, 3, 2, 8):
        xdotool("click", button)
    expect_events(player, "MOUSEDOWN", mark, [{"button": b, "x": 100, "y": 200} for b in (0, 2, 1, 3)])
    expect_events(player, "MOUSEUP", mark, [{"button": b, "x": 100, "y": 200} for b in (0, 2, 1, 3)])

    # The wheel reports its offsets, never the cursor position.
    mark = player.mark()
    xdotool("click", 4)
    xdotool("click", 5)
    expect_events(player, "WHEEL", mark, [{"dx": 0, "dy": 1}, {"dx": 0, "dy": -1}])

    # Keys: the letter's capital code, the right-hand and keypad ranges.
    # xdotool may add modifier presses of its own (Shift, Num Lock) around a
    # key, so each key is checked for its own down and up codes.
    for key, code in (("a", 65), ("Shift_L", 16), ("Shift_R", 20016), ("Control_R", 20017), ("KP_5", 10053),
                      ("KP_Enter", 20013), ("Return", 13), ("F1", 112), ("Insert", -1)):
        mark = player.mark()
        xdotool("key", key)
        deadline = time.time() + TIMEOUT
        while time.time() < deadline and {"keyCode": code} not in player.events("KEYUP", mark):
            time.sleep(0.05)
        downs = [e["keyCode"] for e in player.events("KEYDOWN", mark)]
        ups = [e["keyCode"] for e in player.events("KEYUP", mark)]
        if code not in downs or code not in ups:
            fail(player, "key %s gave downs %s and ups %s, expected %d" % (key, downs, ups, code))
        if any(e["repeat"] for e in player.events("KEYDOWN", mark)):
            fail(player, "a single press reported a repeat")

    # A modifier held during a key.
    mark = player.mark()
    xdotool("key", "shift+b")
    deadline = time.time() + TIMEOUT
    while time.time() < deadline and len(player.events("KEYUP", mark)) < 2:
        time.sleep(0.05)
    if {"keyCode": 66, "shift": True, "repeat": False} not in player.events("KEYDOWN", mark):
        fail(player, "shift+b did not report the shift key: %s" % player.events("KEYDOWN", mark))

    # Minimising and restoring: pause and resume reach the scripts.
    mark = player.mark()
    set_wm_state(int(window), ICONIC_STATE)
    expect_events(player, "PAUSE", mark, [{}])
    set_wm_state(int(window), NORMAL_STATE)
    expect_events(player, "RESUME", mark, [{}])

    # Resizing the window.
    mark = player.mark()
    xdotool("windowsize", "--sync", window, 800, 600)
    expect_events(player, "RESIZE", mark, [{"width": 800, "height": 600}])

    player.process.terminate()
    status = player.process.wait(timeout=TIMEOUT)
    if status != 0:
        fail(player, "status %d after SIGTERM" % status)
    print("PASS")


if __name__ == "__main__":
    with PrivateDisplay():
        main()

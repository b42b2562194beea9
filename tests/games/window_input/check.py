#!/usr/bin/env python3
"""Real input through the window reaches the scripts with the script codes:
XTEST events from xdotool become jsb.onMouseDown / onMouseUp / onMouseWheel /
onKeyDown / onKeyUp calls, minimising and restoring become jsb.onPause and
jsb.onResume, and a resize becomes jsb.onResize. The scripts
see window.innerWidth x innerHeight = 1920x980.

Usage: check.py PLAYER GAMEDIR (starts its own 1920 x 1080 Xvfb display)."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import (ICONIC_STATE, NORMAL_STATE, TIMEOUT, Player, fail, find_window,  # noqa: E402
                     run_check, set_wm_state, xdotool)


def expect_events(player, kind, after, expected):
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        seen = player.events(kind, after)
        if len(seen) >= len(expected):
            break
        time.sleep(0.05)
    if seen != expected:
        fail("%s events %s, expected %s" % (kind, seen, expected), player)


def main():
    player = Player(sys.argv[1], sys.argv[2])
    at = player.wait_for("JS: INPUT READY")
    ready = player.output()[at]
    if not ready.endswith("1920x980"):
        fail("scripts see the view as %s, expected 1920x980" % ready.split()[-1], player)
    window = find_window(player)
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
            fail("key %s gave downs %s and ups %s, expected %d" % (key, downs, ups, code), player)
        if any(e["repeat"] for e in player.events("KEYDOWN", mark)):
            fail("a single press reported a repeat", player)

    # A modifier held during a key reports its own flag and no other.
    for modifier, flag in (("shift", "shift"), ("alt", "alt"), ("ctrl", "ctrl"), ("super", "meta")):
        mark = player.mark()
        xdotool("key", modifier + "+b")
        deadline = time.time() + TIMEOUT
        while time.time() < deadline and {"keyCode": 66} not in player.events("KEYUP", mark):
            time.sleep(0.05)
        expected = {"keyCode": 66, "shift": False, "alt": False, "ctrl": False, "meta": False, "repeat": False}
        expected[flag] = True
        if expected not in player.events("KEYDOWN", mark):
            fail("%s+b gave %s, expected %s" % (modifier, player.events("KEYDOWN", mark), expected), player)

    # A held key repeats: one press, then repeats, each with the letter's code.
    mark = player.mark()
    xdotool("keydown", "c")
    time.sleep(1.5)
    xdotool("keyup", "c")
    deadline = time.time() + TIMEOUT
    while time.time() < deadline and {"keyCode": 67} not in player.events("KEYUP", mark):
        time.sleep(0.05)
    downs = [(e["keyCode"], e["repeat"]) for e in player.events("KEYDOWN", mark)]
    if len(downs) < 2 or downs[0] != (67, False) or any(d != (67, True) for d in downs[1:]):
        fail("holding c gave %s, expected a press then repeats" % downs, player)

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
    status = player.wait_exit()
    if status != 0:
        fail("status %d after SIGTERM" % status, player)
    print("PASS")


if __name__ == "__main__":
    run_check(main)

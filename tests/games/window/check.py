#!/usr/bin/env python3
"""The player opens a 1920 x 980 window on a game folder, runs its loop with
the timer slack lowered, and ends with status 0 and the slack restored when
the window is closed the way a window manager closes it (WM_DELETE_WINDOW).

Usage: check.py PLAYER GAMEDIR (starts its own 1920 x 1080 Xvfb display)."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import Player, fail, find_window, run_check, send_delete_window  # noqa: E402


def window_geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", str(window)],
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "Geometry:" in line:
            return line.split("Geometry:")[1].strip()
    return out


def main():
    player_path, gamedir = sys.argv[1], sys.argv[2]
    with open("/proc/self/timerslack_ns") as f:
        inherited_slack = int(f.read())

    # A folder that does not exist is refused before any window opens.
    refused = subprocess.run([player_path, "/nonexistent/game/folder"], capture_output=True, text=True, timeout=60)
    if refused.returncode == 0:
        fail("a missing game folder must give a nonzero status")
    if "Game folder not found: /nonexistent/game/folder" not in refused.stdout:
        fail("no message for the missing game folder: " + refused.stdout)

    player = Player(player_path, gamedir)
    window = int(find_window(player))
    geometry = window_geometry(window)
    if geometry != "1920x980":
        fail("window is %s, expected 1920x980" % geometry, player)

    time.sleep(1.0)  # let the loop run for a while
    if player.process.poll() is not None:
        fail("the player ended on its own with status %d" % player.process.returncode, player)
    with open("/proc/%d/timerslack_ns" % player.process.pid) as f:
        running_slack = int(f.read())
    if running_slack != 1:
        fail("timer slack while running is %d ns, expected 1" % running_slack, player)

    send_delete_window(window)
    status = player.wait_exit()
    if status != 0:
        fail("status %d after closing the window" % status, player)
    expected = "Timer slack restored to %d ns" % inherited_slack
    if not player.find(expected):
        fail("expected '%s' in the output" % expected, player)
    print("window: 1920x980, slack 1 ns while running, restored to %d ns, status 0" % inherited_slack)


if __name__ == "__main__":
    run_check(main)

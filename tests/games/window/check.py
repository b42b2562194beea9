#!/usr/bin/env python3
"""The player opens a 1920 x 980 window on a game folder, runs its loop with
the timer slack lowered, and ends with status 0 and the slack restored when
the window is closed the way a window manager closes it (WM_DELETE_WINDOW).

Usage: check.py PLAYER GAMEDIR (starts its own 1920 x 1080 Xvfb display)."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from x11 import PrivateDisplay, send_delete_window  # noqa: E402


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_for_window(pid, deadline):
    while time.time() < deadline:
        found = subprocess.run(["xdotool", "search", "--pid", str(pid)],
                               capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return int(ids[0])
        time.sleep(0.1)
    return None


def window_geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", str(window)],
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "Geometry:" in line:
            return line.split("Geometry:")[1].strip()
    return out


def main():
    player, gamedir = sys.argv[1], sys.argv[2]
    with open("/proc/self/timerslack_ns") as f:
        inherited_slack = int(f.read())

    # A folder that does not exist is refused before any window opens.
    refused = subprocess.run([player, "/nonexistent/game/folder"], capture_output=True, text=True, timeout=60)
    if refused.returncode == 0:
        fail("a missing game folder must give a nonzero status")
    if "Game folder not found: /nonexistent/game/folder" not in refused.stdout:
        fail("no message for the missing game folder: " + refused.stdout)

    log = tempfile.TemporaryFile(mode="w+")
    process = subprocess.Popen([player, gamedir], stdout=log, stderr=subprocess.STDOUT)
    try:
        window = wait_for_window(process.pid, time.time() + 30)
        if window is None:
            fail("the player opened no window")
        geometry = window_geometry(window)
        if geometry != "1920x980":
            fail("window is %s, expected 1920x980" % geometry)

        time.sleep(1.0)  # let the loop run for a while
        if process.poll() is not None:
            fail("the player ended on its own with status %d" % process.returncode)
        with open("/proc/%d/timerslack_ns" % process.pid) as f:
            running_slack = int(f.read())
        if running_slack != 1:
            fail("timer slack while running is %d ns, expected 1" % running_slack)

        send_delete_window(window)
        status = process.wait(timeout=30)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()

    log.seek(0)
    output = log.read()
    if status != 0:
        fail("status %d after closing the window; output:\n%s" % (status, output))
    expected = "Timer slack restored to %d ns" % inherited_slack
    if expected not in output:
        fail("expected '%s' in the output:\n%s" % (expected, output))
    print("window: 1920x980, slack 1 ns while running, restored to %d ns, status 0" % inherited_slack)


if __name__ == "__main__":
    with PrivateDisplay():
        main()

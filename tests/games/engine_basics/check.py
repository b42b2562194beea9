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
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import Player, fail, find_window, press, run_check  # noqa: E402


def main():
    player_path, gamedir = sys.argv[1], sys.argv[2]
    player = Player(player_path, gamedir)
    window = find_window(player)

    # First start: the adapter, then main.js; console formatting; ticks every frame.
    adapter = player.wait_for("JS: ADAPTER READY")
    start = player.wait_for("JS: GAME START generation=1 jsb=object")
    if start < adapter:
        fail("main.js ran before the adapter script", player)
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
        fail("the shell's block came before the engine's report", player)

    # Restart: the start-up scripts run again in a fresh world with fresh handlers.
    press(window, "r")
    restart = player.wait_for("JS: GAME START generation=1 jsb=object", count=2)
    player.wait_for("JS: TICK 1 forward", after=restart)
    press(window, "a")
    player.wait_for("JS: KEYDOWN keyCode=65 repeat=false generation=1", after=restart)

    # "close" ends the loop; the player exits with 0.
    press(window, "q")
    status = player.wait_exit()
    if status != 0:
        fail("exit status %d after close()" % status, player)
    if os.environ.get("KORRIN_SHOW_OUTPUT"):
        print("\n".join(player.output()))
    print("PASS")


if __name__ == "__main__":
    run_check(main)

#!/usr/bin/env python3
"""SIGTERM and SIGINT end the player within a few seconds even while its main
thread never comes back to the run loop (here a script that spins for ever in
a frame, as a driver call that compiles for minutes would): the signal only
sets a flag, and the watchdog it arms ends the program after the grace period
with status 0 and one line on standard error. Without a stuck thread the
signal still ends the run the ordinary way, with no watchdog line.

Usage: check.py PLAYER GAMEDIR (GAMEDIR is not used; starts its own Xvfb display)."""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import Player, finish, find_window, report_case, run_check, scratch_folder, write_game  # noqa: E402

GRACE = 3      # seconds the player waits for its loop after a signal
SLACK = 4      # start-up of the process exit, a loaded machine
WATCHDOG_LINE = "The run loop did not end after the termination signal"

STUCK = """
var frames = 0;
function gameTick() {
    if (++frames === 3) {
        console.log('SPINNING');
        for (;;) {}
    }
}
"""
IDLE = "console.log('IDLE');\n"


def run_case(player_path, name, main, marker, sig, stuck):
    with scratch_folder("korrin-stuck-") as game:
        write_game(game, {"jsb-adapter/jsb-builtin.js": "", "main.js": main})
        player = Player(player_path, game)
        find_window(player)
        player.wait_for("JS: " + marker)
        time.sleep(0.3)
        problems = []
        if player.process.poll() is not None:
            problems.append("the player ended before the signal (%s)" % player.process.returncode)
        sent = time.time()
        player.process.send_signal(sig)
        status = player.wait_exit(timeout=GRACE + SLACK, kill_late=True)
        took = time.time() - sent
        if status is None:
            problems.append("still running %.1f s after %s" % (took, sig.name))
        elif status != 0:
            problems.append("status %d after %s" % (status, sig.name))
        watchdog = bool(player.find(WATCHDOG_LINE))
        if stuck and status is not None and not watchdog:
            problems.append("no watchdog line for a stuck main thread")
        if stuck and took < GRACE - 0.5:
            problems.append("ended %.1f s after the signal, before the grace period" % took)
        if not stuck and watchdog:
            problems.append("the watchdog fired although the loop ended on its own")
        return report_case(name, problems, player)


def main():
    player_path = sys.argv[1]
    finish([
        run_case(player_path, "SIGTERM ends a player stuck in a frame", STUCK, "SPINNING", signal.SIGTERM, True),
        run_case(player_path, "SIGINT ends a player stuck in a frame", STUCK, "SPINNING", signal.SIGINT, True),
        run_case(player_path, "SIGTERM ends an idle player at once", IDLE, "IDLE", signal.SIGTERM, False),
    ])


if __name__ == "__main__":
    run_check(main)

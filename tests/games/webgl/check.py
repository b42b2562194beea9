#!/usr/bin/env python3
"""WebGL on "__gl" in the real player: a game compiles a GLSL ES shader (one whose precision
qualifier after "(" needs the GLSL ES attempt on Mesa), uploads a 2 x 2 texture with
UNPACK_FLIP_Y_WEBGL, draws it over a 2 x 2 frame buffer by direct calls and again through one
_flushCommands stream, and prints what readPixels returns both times: the rows come back flipped,
the script's array is unchanged, and no WebGL error is left.

Usage: check.py PLAYER GAMEDIR (starts its own Xvfb display)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import Player, finish, report_case, run_check  # noqa: E402

RED, GREEN, BLUE, WHITE = [255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255], [255, 255, 255, 255]
# readPixels gives the bottom row first; flip-Y put the first memory row (red, green) on top.
EXPECTED = BLUE + WHITE + RED + GREEN


def main():
    player_path, gamedir = sys.argv[1], sys.argv[2]
    player = Player(player_path, gamedir)
    player.wait_for("JS: RESULT")
    status = player.wait_exit()
    result = player.events("RESULT", 0)[0]
    verdicts = []
    problems = []
    for key in ("linked", "complete", "sourceUnchanged", "streamRan"):
        if result.get(key) is not True:
            problems.append("%s: %r" % (key, result.get(key)))
    if result["errors"]:
        problems.append("errors: %r" % result["errors"])
    if status != 0:
        problems.append("player exited with %s" % status)
    verdicts.append(report_case("program, texture and frame buffer", problems, player))
    for way in ("direct", "stream"):
        got = result.get(way)
        verdicts.append(report_case("textured quad drawn by %s calls" % way,
                                    [] if got == EXPECTED else ["pixels %r, expected %r" % (got, EXPECTED)], player))
    finish(verdicts)


if __name__ == "__main__":
    run_check(main)

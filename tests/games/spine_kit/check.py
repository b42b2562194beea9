#!/usr/bin/env python3
"""A Spine skeleton read and changed from script through the runtime's classes ("Bone", "Slot",
the renderer's skin switch), drawn by the real player (main.js beside this file), read back from
the window and compared with the geometry of the official JavaScript 3.8 runtime run as a black box
(tests/korrin/editor-support/spine_peer/pose.js) given the same changes (CHANGES below) on the same
skeleton and atlas (kit.json, kit.atlas).

The script logs what it read of the setup pose (checked against kit.json) and of the changed slots,
switches to the skin "alt" (the head slot's attachment becomes "blueAlt", a green region of another
size and angle), turns the arm bone by -40 degrees, scales the body bone to 0.8 in x, moves the head
bone by 10, empties the tag slot and tints the badge slot through its colour (yellow becomes green).
In the picture:

  - inside each quad the peer's changed pose puts (its centre and points three quarters of the way
    to each corner), the region's colour;
  - no lit pixel outside those quads (a margin of 1.5 pixels for edges): the emptied slot and the
    setup places of the changed bones stay dark;
  - after "r" restarts the script world, the same picture again.

Usage: check.py PLAYER GAMEDIR (starts its own Xvfb display)."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import gamekit  # noqa: E402
from gamekit import report_case, run_check, scratch_folder, screenshot  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(os.path.dirname(os.path.dirname(HERE)), "korrin", "editor-support", "spine_peer", "pose.js")
COLOURS = {"red": (255, 0, 0), "green": (0, 255, 0), "blue": (0, 0, 255), "yellow": (255, 255, 0),
           "blueAlt": (0, 255, 0), "tag": (255, 0, 0)}
# What main.js does, in the peer's terms: absolute local values from kit.json's setup pose.
CHANGES = {"skin": "alt", "bones": {"arm": {"rotation": -110}, "body": {"scaleX": 0.8}, "head": {"x": 180}},
           "slots": {"tagSlot": None}, "colors": {"badgeSlot": [0, 1, 1, 1]}}
# What the script reads: arm rotation and scale, body y, head x, head's parent, body's children,
# the head slot's attachment and bone, the arm's data name; then the changed slots.
READ = [-70, 1.399999976158142, -100, 170, True, 2, "blue", True, "arm", [1, 1, 1, 1]]
CHANGED = ["blueAlt", "green", -110, None, [0, 1, 1, 1]]


def peer_quads(folder):
    """[(attachment name, [(x, y) * 4], colour)] of the changed pose, by the peer (slots without
    attachment left out): the region's colour tinted by the slot's."""
    changes = os.path.join(folder, "changes.json")
    with open(changes, "w") as out:
        json.dump(CHANGES, out)
    job = "%s %s 1 - %s\n" % (os.path.join(HERE, "kit.json"), os.path.join(HERE, "kit.atlas"), changes)
    done = subprocess.run(["node", PEER], input=job, capture_output=True, text=True, timeout=60)
    pose = json.loads(done.stdout.strip().splitlines()[0])
    if "error" in pose:
        raise AssertionError("the peer could not pose the skeleton: " + pose["error"])
    quads = []
    for slot in pose["slots"]:
        if slot["attachment"] is None:
            continue
        v = slot["vertices"]
        colour = tuple(int(round(c * k)) for c, k in zip(COLOURS[slot["attachment"]], slot["color"]))
        quads.append((slot["attachment"], [(v[i], v[i + 1]) for i in range(0, 8, 2)], colour))
    return quads


def inside(point, quad, margin):
    """Whether the point lies in the convex quad grown by `margin` (either winding)."""
    signs = []
    for i in range(4):
        (ax, ay), (bx, by) = quad[i], quad[(i + 1) % 4]
        length = ((bx - ax) ** 2 + (by - ay) ** 2) ** 0.5
        signs.append(((bx - ax) * (point[1] - ay) - (by - ay) * (point[0] - ax)) / length)
    return all(s >= -margin for s in signs) or all(s <= margin for s in signs)


def judge(image, width, height, quads):
    import numpy
    shot = numpy.asarray(image.convert("RGB")).astype(int)
    problems = []

    def pixel(x, y):  # world (x, y) -> the colour of the pixel there
        return tuple(shot[int(height / 2.0 - y), int(width / 2.0 + x)])

    for name, quad, colour in quads:
        cx = sum(p[0] for p in quad) / 4.0
        cy = sum(p[1] for p in quad) / 4.0
        samples = [(cx, cy)] + [(cx + 0.75 * (px - cx), cy + 0.75 * (py - cy)) for px, py in quad]
        wrong = [(round(x, 1), round(y, 1), pixel(x, y)) for x, y in samples if pixel(x, y) != colour]
        if wrong:
            problems.append("%s quad %s: %s inside instead of %s" % (name, [(round(x), round(y)) for x, y in quad],
                                                                     wrong[:3], colour))
    rows, columns = numpy.nonzero(numpy.any(shot != 0, axis=2))
    stray = [(c, r) for r, c in zip(rows, columns)
             if not any(inside((c + 0.5 - width / 2.0, height / 2.0 - (r + 0.5)), q, 1.5) for _, q, _ in quads)]
    if stray:
        problems.append("%d lit pixels outside every quad, e.g. %s %s" % (
            len(stray), stray[0], tuple(shot[stray[0][1], stray[0][0]])))
    if len(rows) < 4000:
        problems.append("only %d lit pixels" % len(rows))
    return problems


def main():
    from PIL import Image
    player_path, gamedir = sys.argv[1], sys.argv[2]
    verdicts = []
    with scratch_folder("korrin-spine-kit-") as folder:
        quads = peer_quads(folder)
        script = gamekit.middleware_script(gamedir, [("SKELETON", open(os.path.join(HERE, "kit.json")).read()),
                                                     ("ATLAS", open(os.path.join(HERE, "kit.atlas")).read())])
        player, window, view = gamekit.start_middleware_game(player_path, folder, script)
        setup = player.wait_for("JS: DRAWN")
        problems = []
        line = player.output()[player.wait_for("JS: DATA ")]
        if not line.endswith("JS: DATA true"):
            problems.append("%r instead of true" % line)
        for marker, expected in (("JS: READ ", READ), ("JS: CHANGED ", CHANGED)):
            line = player.output()[player.wait_for(marker)]
            if json.loads(line.split(marker, 1)[1]) != expected:
                problems.append("%r instead of %s" % (line, expected))
        verdicts.append(report_case("the script reads the setup pose and its changes through the spine classes",
                                    problems, player))

        shots = {}
        for shot, key in (("first", None), ("restarted", "r")):
            if key:
                gamekit.press(window, key)
                setup = player.wait_for("JS: DRAWN", after=setup + 1)
            shots[shot] = os.path.join(folder, shot + ".png")
            screenshot(window, shots[shot], player)
        for shot, case in (("first", "every region where the peer puts it for the same changes, in its colour"),
                           ("restarted", "the same picture after a restart of the script world")):
            image = Image.open(shots[shot])
            if list(image.size) != view:
                problems = ["the window is %dx%d, the script saw %s" % (image.size + (view,))]
            else:
                problems = judge(image, view[0], view[1], quads)
            verdicts.append(report_case(case, problems, player))

        gamekit.end_picture_check(player, verdicts, folder)
    gamekit.finish(verdicts)


if __name__ == "__main__":
    gamekit.use_system_python()
    run_check(main)

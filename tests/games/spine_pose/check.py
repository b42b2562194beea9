#!/usr/bin/env python3
"""A Spine skeleton in its setup pose, loaded and drawn by the real player through the "spine"
namespace only (main.js beside this file), read back from the window and compared with a picture
painted here from the geometry of the official JavaScript 3.8 runtime run as a black box
(tests/korrin/editor-support/spine_peer/pose.js) on the same skeleton and atlas (pose.json,
pose.atlas).

Every attachment shows one solid colour of the atlas page, so the reference is painted from the
peer's world vertices alone, slot by slot in the peer's draw order:

  - regions as quads (one of them stored rotated in the atlas), a weighted mesh bent over two bones
    as the peer's triangles;
  - a region clipped by a concave clipping polygon: only where both the peer's region quad and the
    peer's clipping polygon cover a pixel (the intersection is computed here, not taken from either
    runtime's clipper);
  - a two-colour (tinted) slot: texture x light + (1 - texture) x dark, with the peer's light and
    dark colours as the renderer writes them (colour bytes);
  - an additive slot over another region: the two colours add up.

Pixels within a pixel of an edge are left out; every other pixel of the window must match within a
few levels, the background black. After "r" restarts the script world, the same picture again.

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
# The atlas page's colour under each region (main.js paints the page).
REGION_COLOURS = {"red": (255, 0, 0), "green": (0, 255, 0), "cyan": (0, 255, 255), "magenta": (255, 0, 255),
                  "blue": (0, 0, 255), "yellow": (255, 255, 0), "grey": (128, 128, 128)}
EDGE = 1.0         # pixels whose centre lies this close to an edge are not compared
TOLERANCE = 4      # colour levels
SHOWN = 150        # compared pixels each slot must own in the picture


def peer_pose():
    job = "%s %s 1 -\n" % (os.path.join(HERE, "pose.json"), os.path.join(HERE, "pose.atlas"))
    done = subprocess.run(["node", PEER], input=job, capture_output=True, text=True, timeout=60)
    pose = json.loads(done.stdout.strip().splitlines()[0])
    if "error" in pose:
        raise AssertionError("the peer could not pose the skeleton: " + pose["error"])
    return pose


def points(vertices):
    return [(vertices[i], vertices[i + 1]) for i in range(0, len(vertices), 2)]


def drawn_slots(pose):
    """[(slot name, convex polygons, clipping polygon or None, texture colour, light, dark, additive)]
    in draw order, from the peer's pose."""
    drawn, clip, clip_end = [], None, None
    for slot in pose["slots"]:
        kind = slot.get("type")
        if kind == "clipping" and clip is None:
            clip, clip_end = points(slot["vertices"]), slot["end"]
        elif kind in ("region", "mesh"):
            corners = points(slot["vertices"])
            if kind == "region":
                polygons = [corners]
            else:
                t = slot["triangles"]
                polygons = [[corners[t[i]], corners[t[i + 1]], corners[t[i + 2]]] for i in range(0, len(t), 3)]
            # Colour bytes as the renderer writes them (truncated), straight alpha, white node.
            light = [int(c * 255) for c in slot["color"][:3]]
            dark = [int(c * 255) for c in slot["dark"]] if slot["dark"] else [0, 0, 0]
            drawn.append((slot["name"], polygons, clip, REGION_COLOURS[slot["attachment"]], light, dark,
                          slot["blend"] == 1))
        if clip is not None and slot["name"] == clip_end:
            clip = None
    return drawn


def paint(width, height, drawn):
    """The reference picture (height x width x 3), the mask of pixels too close to an edge to judge,
    and for each pixel the index of the last slot that covers it (-1: background)."""
    import numpy
    x = numpy.arange(width)[None, :] + 0.5 - width / 2.0
    y = height / 2.0 - (numpy.arange(height)[:, None] + 0.5)

    def convex(polygon):  # (inside by more than EDGE, within EDGE of an edge)
        area = sum(ax * by - bx * ay for (ax, ay), (bx, by) in zip(polygon, polygon[1:] + polygon[:1]))
        nearest = None
        for (ax, ay), (bx, by) in zip(polygon, polygon[1:] + polygon[:1]):
            length = ((bx - ax) ** 2 + (by - ay) ** 2) ** 0.5
            if length == 0:
                continue
            d = ((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / length * (1 if area > 0 else -1)
            nearest = d if nearest is None else numpy.minimum(nearest, d)
        return nearest > EDGE, numpy.abs(nearest) <= EDGE

    def concave(polygon):  # even-odd inside, within EDGE of an edge
        inside = numpy.zeros((height, width), bool)
        distance = numpy.full((height, width), numpy.inf)
        for (ax, ay), (bx, by) in zip(polygon, polygon[1:] + polygon[:1]):
            crosses = (ay > y) != (by > y)
            at = ax + (y - ay) * (bx - ax) / ((by - ay) if by != ay else 1e-12)
            inside ^= crosses & (x < at)
            ex, ey = bx - ax, by - ay
            u = numpy.clip(((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey), 0, 1)
            distance = numpy.minimum(distance, numpy.hypot(x - ax - u * ex, y - ay - u * ey))
        near = distance <= EDGE
        return inside & ~near, near

    picture = numpy.zeros((height, width, 3))
    unsure = numpy.zeros((height, width), bool)
    owner = numpy.full((height, width), -1)
    for index, (name, polygons, clip, texture, light, dark, additive) in enumerate(drawn):
        covered = numpy.zeros((height, width), bool)
        edge = numpy.zeros((height, width), bool)
        for polygon in polygons:
            inside, near = convex(polygon)
            covered |= inside
            edge |= near
        edge &= ~covered
        if clip is not None:
            clip_inside, clip_near = concave(clip)
            edge = (edge & (clip_inside | clip_near)) | (clip_near & (covered | edge))
            covered &= clip_inside
        t = numpy.array(texture) / 255.0
        colour = t * numpy.array(light) + (1 - t) * numpy.array(dark)
        if additive:
            picture[covered] = numpy.minimum(255, picture[covered] + colour)
        else:
            picture[covered] = colour
        owner[covered] = index
        unsure |= edge
    return picture, unsure, owner


def judge(image, width, height, drawn):
    import numpy
    shot = numpy.asarray(image.convert("RGB")).astype(int)
    picture, unsure, owner = paint(width, height, drawn)
    judged = ~unsure
    wrong = judged & (numpy.abs(shot - numpy.rint(picture)).max(axis=2) > TOLERANCE)
    problems = []
    for index, name in [(-1, "background")] + [(i, d[0]) for i, d in enumerate(drawn)]:
        mine = owner == index
        rows, columns = numpy.nonzero(wrong & mine)
        if len(rows):
            r, c = rows[0], columns[0]
            problems.append("%s: %d pixels differ, e.g. at (%d, %d) %s instead of %s" % (
                name, len(rows), c, r, tuple(shot[r, c]), tuple(int(v) for v in numpy.rint(picture[r, c]))))
        if index >= 0 and numpy.count_nonzero(judged & mine) < SHOWN:
            problems.append("%s owns only %d judged pixels of the reference" % (name, numpy.count_nonzero(judged & mine)))
    return problems


def main():
    from PIL import Image
    player_path, gamedir = sys.argv[1], sys.argv[2]
    drawn = drawn_slots(peer_pose())
    verdicts = []
    with scratch_folder("korrin-spine-pose-") as folder:
        script = gamekit.middleware_script(gamedir, [("SKELETON", open(os.path.join(HERE, "pose.json")).read()),
                                                     ("ATLAS", open(os.path.join(HERE, "pose.atlas")).read())])
        player, window, view = gamekit.start_middleware_game(player_path, folder, script)
        setup = player.wait_for("JS: DRAWN")
        problems = []
        for marker, expected in (("JS: DATA ", "true"), ("JS: BONES ", "[true,true,true]")):
            line = player.output()[player.wait_for(marker)]
            if not line.endswith(marker + expected):
                problems.append("%r instead of %s" % (line, expected))
        verdicts.append(report_case("the data and the bones reach the script as spine objects", problems, player))

        shots = {}
        for shot, key in (("first", None), ("restarted", "r")):
            if key:
                gamekit.press(window, key)
                setup = player.wait_for("JS: DRAWN", after=setup + 1)
            shots[shot] = os.path.join(folder, shot + ".png")
            screenshot(window, shots[shot], player)
        for shot, case in (("first", "the picture painted from the peer's setup pose: regions, a weighted mesh, "
                                     "a clipped region, a two-colour slot and an additive slot"),
                           ("restarted", "the same picture after a restart of the script world")):
            image = Image.open(shots[shot])
            if list(image.size) != view:
                problems = ["the window is %dx%d, the script saw %s" % (image.size + (view,))]
            else:
                problems = judge(image, view[0], view[1], drawn)
            verdicts.append(report_case(case, problems, player))

        gamekit.end_picture_check(player, verdicts, folder)
    gamekit.finish(verdicts)


if __name__ == "__main__":
    gamekit.use_system_python()
    run_check(main)

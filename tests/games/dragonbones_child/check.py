#!/usr/bin/env python3
"""A DragonBones armature with a child armature in a slot and a weighted mesh, drawn by the real
player through the "dragonBones" namespace only (main.js beside this file): the factory parses
hand-made data and an atlas (puppet_ske.json, puppet_tex.json); a real-time display of "puppet" in
the world clock and a cache-mode display of it both loop "move", which bends the mesh over two bones
and moves the child armature "spinner", whose blade turns on its own. The game holds at fixed step
counts (the first one before any time passed: the setup pose); at each hold the picture is read
back and compared with the official JavaScript 5.6 runtime run as a black box (peer_game.js beside
this file, only the runtime's API called), posed with the y axis up as the engine's scene:

  - each display matches a reference painted, texture and all, from the peer's vertices: images
    (one of them pivoted at a corner, two-coloured so that a picture upside down shows) and the
    mesh, the child armature's inside its holding slot; the real-time display at the hold's time,
    the cache-mode display at the frame it shows;
  - once time has passed, the cache-mode display shows the same pixels as the real-time display.

Usage: check.py PLAYER GAMEDIR (starts its own Xvfb display)."""
import json
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import gamekit  # noqa: E402
from gamekit import report_case, run_check, scratch_folder, screenshot  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
HOLDS = os.path.join(os.path.dirname(HERE), "dragonbones_armature", "holds.js")  # how the game steps and holds
OFFSET = 200
FRAME = 1.0 / 60
# A step of 0 (as the first frame of a game), then frames of 1/60 s; holds after these many steps:
# the setup pose, in the first pass of "move" and of the child's "spin", in its second pass, and in
# the second pass of "move". No hold ends a pass, where the real-time display starts over with the
# first key's pose, which no bake holds.
STEPS = [0.0] + [FRAME] * 90
STOPS = [1, 11, 38, 90]
BAKED = 61  # one pass of "move" (1 s) and one more
SKE = os.path.join(HERE, "puppet_ske.json")
TEX = os.path.join(HERE, "puppet_tex.json")
PAGE = 64


def peer():
    job = {"ske": SKE, "tex": TEX, "armature": "puppet", "animation": "move", "steps": STEPS, "stops": STOPS,
           "bakedFrames": BAKED}
    done = subprocess.run(["node", os.path.join(HERE, "peer_game.js")], input=json.dumps(job), capture_output=True,
                          text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError("the peer failed: " + done.stderr)
    return json.loads(done.stdout)


def page_colour(u, v):
    """The atlas page of main.js at texture coordinates (u, v), v = 0 at its first (top) row."""
    import numpy
    column = numpy.clip((u * PAGE).astype(int), 0, PAGE - 1)
    row = numpy.clip((v * PAGE).astype(int), 0, PAGE - 1)
    top, left = row < 32, column < 32
    red = (top & left) | (~top & ~left)  # red, yellow
    green = ~left  # green, yellow
    blue = ~top & left
    return numpy.stack([red, green, blue], axis=-1).astype(int) * 255


def compose(outer, inner):
    a, b, c, d, tx, ty = outer
    ia, ib, ic, id_, itx, ity = inner
    return [a * ia + c * ib, b * ia + d * ib, a * ic + c * id_, b * ic + d * id_, a * itx + c * ity + tx,
            b * itx + d * ity + ty]


def apply(m, x, y):
    return m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]


def triangles(armature, pose, to_scene):
    """[((x, y), (u, v)) * 3] in drawing order. An image is its packed region with the top-left corner at
    (-pivot x, -pivot y) of its slot's space, whose y axis points down as the data's, placed by the
    peer's slot matrix; a mesh vertex is the peer's, in armature space; a child armature's space is
    its holding slot's display space, y down again: the holder's matrix after a turn of its y axis."""
    ske = {a["name"]: a for a in json.load(open(SKE))["armature"]}
    regions = {t["name"]: t for t in json.load(open(TEX))["SubTexture"]}
    displays = {s["name"]: s["display"] for s in ske[armature]["skin"][0]["slot"]}
    out = []
    for slot_name in pose["order"]:
        slot = pose["slots"][slot_name]
        if slot["displayIndex"] < 0:
            continue
        display = displays[slot_name][slot["displayIndex"]]
        kind = display.get("type", "image")
        if kind == "armature":
            holder = compose(to_scene, slot["matrix"])
            out += triangles(display.get("path", display["name"]), slot["child"], compose(holder, [1, 0, 0, -1, 0, 0]))
            continue
        region = regions[display.get("path", display["name"])]
        x0, y0, w, h = region["x"], region["y"], region["width"], region["height"]
        if kind == "mesh":
            points = [apply(to_scene, slot["vertices"][i], slot["vertices"][i + 1]) for i in range(0, len(slot["vertices"]), 2)]
            uvs = [((x0 + display["uvs"][i] * w) / PAGE, (y0 + display["uvs"][i + 1] * h) / PAGE)
                   for i in range(0, len(display["uvs"]), 2)]
            t = display["triangles"]
            out += [[(points[k], uvs[k]) for k in t[i:i + 3]] for i in range(0, len(t), 3)]
            continue
        px, py = slot["pivot"]
        m = compose(to_scene, slot["matrix"])
        corners = [(apply(m, lx, ly), ((x0 + cu * w) / PAGE, (y0 + cv * h) / PAGE))
                   for (lx, ly), (cu, cv) in (((-px, -py), (0, 0)), ((w - px, -py), (1, 0)),
                                              ((w - px, h - py), (1, 1)), ((-px, h - py), (0, 1)))]
        out += [[corners[0], corners[1], corners[2]], [corners[0], corners[2], corners[3]]]
    return out


def paint(width, height, shapes):
    """The reference picture (height x width x 3, y up on the screen) and the mask of pixels too close
    to an edge of the picture (a shape's or a colour's inside a texture) to judge."""
    import numpy
    picture = numpy.zeros((height, width, 3), int)
    for tri in shapes:
        (p0, t0), (p1, t1), (p2, t2) = tri
        xs = [width / 2.0 + p[0] for p in (p0, p1, p2)]
        ys = [height / 2.0 - p[1] for p in (p0, p1, p2)]
        left, right = max(0, int(math.floor(min(xs)))), min(width, int(math.ceil(max(xs))) + 1)
        top, bottom = max(0, int(math.floor(min(ys)))), min(height, int(math.ceil(max(ys))) + 1)
        if left >= right or top >= bottom:
            continue
        cx = numpy.arange(left, right)[None, :] + 0.5
        cy = numpy.arange(top, bottom)[:, None] + 0.5
        area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0])
        if abs(area) < 1e-9:
            continue
        w0 = ((xs[1] - cx) * (ys[2] - cy) - (xs[2] - cx) * (ys[1] - cy)) / area
        w1 = ((xs[2] - cx) * (ys[0] - cy) - (xs[0] - cx) * (ys[2] - cy)) / area
        w2 = 1 - w0 - w1
        inside = (w0 >= 0) & (w1 >= 0) & (w2 >= 0)
        u = w0 * t0[0] + w1 * t1[0] + w2 * t2[0]
        v = w0 * t0[1] + w1 * t1[1] + w2 * t2[1]
        block = picture[top:bottom, left:right]
        block[inside] = page_colour(u, v)[inside]
    edge = numpy.zeros((height, width), bool)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            shifted = numpy.roll(numpy.roll(picture, dy, axis=0), dx, axis=1)
            edge |= numpy.any(shifted != picture, axis=2)
    grown = edge.copy()
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            grown |= numpy.roll(numpy.roll(edge, dy, axis=0), dx, axis=1)
    return picture, grown


def nearest_frames(steps, period, last):
    """The baked frame the cache-mode display shows after each count of steps: float time in steps of
    dt, the frame nearest that time (frame i holds the pose after i + 1 steps of 1/60 s), the step
    that ends a pass on the last frame and the next pass going on from the time left past the end."""
    import numpy
    f32 = numpy.float32
    frame_time = float(f32(FRAME))

    def nearest(seconds):
        return max(0, math.floor(seconds / frame_time + 0.5) - 1)

    acc = f32(0)
    shown = []
    for dt in steps:
        acc = f32(acc + f32(f32(1) * f32(dt)))
        frame = nearest(float(acc))
        if frame >= last:
            left = max(0.0, float(acc) - period * math.floor((float(acc) + frame_time / 2) / period))
            acc = f32(left)
            frame = last if left < frame_time / 2 else nearest(left)
        shown.append(frame)
    return shown


def judge(shot, picture, unsure, columns, what):
    import numpy
    part = (slice(None), slice(*columns))
    lit = int(numpy.count_nonzero(numpy.any(picture[part] != 0, axis=2)))
    wrong = numpy.any(shot[part] != picture[part], axis=2) & ~unsure[part]
    problems = []
    if lit < 1000:
        problems.append("%s: only %d lit pixels in the reference" % (what, lit))
    if wrong.any():
        rows, cols = numpy.nonzero(wrong)
        r, c = rows[0], cols[0] + columns[0]
        problems.append("%s: %d pixels differ from the reference (of %d lit), e.g. at column %d row %d: %s, "
                        "the reference %s" % (what, len(rows), lit, c, r, list(shot[r, c]), list(picture[r, c])))
    return problems


def main():
    import numpy
    from PIL import Image
    player_path, gamedir = sys.argv[1], sys.argv[2]
    expected = peer()
    # "move": 24 frames at 24 a second, baked in 60 steps.
    cached = nearest_frames(STEPS, 1.0, 59)
    verdicts = []
    with scratch_folder("korrin-dragonbones-child-") as folder:
        script = gamekit.middleware_script(gamedir, [("SKE", open(SKE).read()), ("TEX", open(TEX).read()),
                                                     ("OFFSET", OFFSET), ("STEPS", STEPS), ("STOPS", STOPS)], HOLDS)
        player, window, view = gamekit.start_middleware_game(player_path, folder, script)
        width, height = view
        for index, stop in enumerate(STOPS):
            gamekit.wait_for_hold(player, window, index)
            shot_path = os.path.join(folder, "hold-%d.png" % index)
            screenshot(window, shot_path, player)
            image = Image.open(shot_path)
            title = "hold %d (%d steps)" % (index, stop)
            if list(image.size) != view:
                verdicts.append(report_case(title, ["the window is %dx%d, the script saw %s" % (image.size + (view,))],
                                            player))
                continue
            shot = numpy.asarray(image.convert("RGB")).astype(int)
            frame = cached[stop - 1]
            shapes = (triangles("puppet", expected["stops"][index], [1, 0, 0, 1, -OFFSET, 0])
                      + triangles("puppet", expected["baked"][frame + 1], [1, 0, 0, 1, OFFSET, 0]))
            picture, unsure = paint(width, height, shapes)
            middle = width // 2
            problems = judge(shot, picture, unsure, (0, middle), "the real-time display")
            verdicts.append(report_case("%s: the real-time display is drawn where the peer's pose puts it" % title,
                                        problems, player))
            problems = judge(shot, picture, unsure, (middle, width), "the cache-mode display (frame %d)" % frame)
            verdicts.append(report_case("%s: the cache-mode display is drawn where the peer's pose puts it" % title,
                                        problems, player))
            if index > 0:
                left = shot[:, middle - 2 * OFFSET:middle]
                right = shot[:, middle:middle + 2 * OFFSET]
                differ = numpy.any(left != right, axis=2)
                problems = (["%d pixels differ, e.g. at row %d" % (differ.sum(), numpy.nonzero(differ)[0][0])]
                            if differ.any() else [])
                verdicts.append(report_case("%s: the cache-mode display shows the real-time display's pixels" % title,
                                            problems, player))
        gamekit.end_picture_check(player, verdicts, folder)
    gamekit.finish(verdicts)


if __name__ == "__main__":
    gamekit.use_system_python()
    run_check(main)

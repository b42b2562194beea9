#!/usr/bin/env python3
"""A Spine skeleton animated by the real player through the "spine" namespace only (main.js beside
this file): a spine.SkeletonAnimation node plays "wave", then "nod" with a mix, every listener
logging; a spine.SkeletonCacheAnimation node loops "wave" from the shared cache, and a real-time
spine.SkeletonAnimation twin below it loops "wave" too. The game stops at several fixed frame
counts (STOPS, frames of 1/60 s: during "wave", in the mix into "nod", after "nod" ended and the
loop came round); at each stop the picture is read back and compared with the official JavaScript
3.8 runtime run as a black box (tests/korrin/editor-support/spine_peer/state.js) on the same
skeleton (anim.json, anim.atlas) and the same steps:

  - the listener log of the real-time node up to each stop, kind by kind, equals the peer's state
    listener events; every call has the node as receiver and a TrackEntry (and an Event for user
    events);
  - each region quad of the mixing node and of the twin where the peer's pose puts it, in its
    colour, and no lit pixel elsewhere;
  - the cached node's picture equals its real-time twin's, pixel for pixel;
  - the cached node's start and complete notifications;
  - after "r" restarts the script world, the same logs and pictures again (the game gave its share
    of the data back once the nodes held it: the restart must give back only the shares the data
    manager still owned, so the cache the cached node keeps across the restart is still whole).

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
PEER = os.path.join(os.path.dirname(os.path.dirname(HERE)), "korrin", "editor-support", "spine_peer", "state.js")
COLOURS = {"red": (255, 0, 0), "green": (0, 255, 0), "blue": (0, 0, 255), "yellow": (255, 255, 0)}
STOPS = [20, 55, 90]  # in frames of 1/60 s
OFFSET = 300  # the mixing node left of the centre, the cached node and its twin right of it
UP, DOWN = 160, -190  # the cached node above its twin


def peer(steps):
    job = {"skeleton": os.path.join(HERE, "anim.json"), "atlas": os.path.join(HERE, "anim.atlas"), "steps": steps}
    done = subprocess.run(["node", PEER], input=json.dumps(job) + "\n", capture_output=True, text=True, timeout=60)
    return json.loads(done.stdout.strip().splitlines()[0])["steps"]


def quads(pose, dx, dy):
    """[(attachment, [(x, y) * 4])] of the regions of a peer pose, moved by (dx, dy)."""
    skeleton = json.load(open(os.path.join(HERE, "anim.json")))
    bones = [b["name"] for b in skeleton["bones"]]
    slot_bones = {s["name"]: s["bone"] for s in skeleton["slots"]}
    regions = {}
    for slot, attachments in skeleton["skins"][0]["attachments"].items():
        for name, a in attachments.items():
            regions[(slot, name)] = a
    out = []
    for slot in pose["slots"]:
        name, attachment = slot[0], slot[1]
        if attachment is None:
            continue
        a = regions[(name, attachment)]
        m = pose["bones"][bones.index(slot_bones[name])]
        angle = math.radians(a.get("rotation", 0))
        hw, hh = a["width"] / 2.0 * a.get("scaleX", 1), a["height"] / 2.0 * a.get("scaleY", 1)
        corners = []
        for lx, ly in ((-hw, -hh), (-hw, hh), (hw, hh), (hw, -hh)):
            x = a.get("x", 0) + lx * math.cos(angle) - ly * math.sin(angle)
            y = a.get("y", 0) + lx * math.sin(angle) + ly * math.cos(angle)
            corners.append((m[0] * x + m[1] * y + m[4] + dx, m[2] * x + m[3] * y + m[5] + dy))
        out.append((attachment, corners))
    return out


def inside(point, quad, margin):
    signs = []
    for i in range(4):
        (ax, ay), (bx, by) = quad[i], quad[(i + 1) % 4]
        length = ((bx - ax) ** 2 + (by - ay) ** 2) ** 0.5
        signs.append(((bx - ax) * (point[1] - ay) - (by - ay) * (point[0] - ax)) / length)
    return all(s >= -margin for s in signs) or all(s <= margin for s in signs)


def judge(image, width, height, expected):
    """expected: [(quads, reach toward the corners, margin)] of each node."""
    import numpy
    shot = numpy.asarray(image.convert("RGB")).astype(int)
    problems = []

    def pixel(x, y):
        return tuple(shot[int(height / 2.0 - y), int(width / 2.0 + x)])

    every = []
    for node_quads, reach, margin in expected:
        for name, quad in node_quads:
            cx = sum(p[0] for p in quad) / 4.0
            cy = sum(p[1] for p in quad) / 4.0
            samples = [(cx, cy)] + [(cx + reach * (px - cx), cy + reach * (py - cy)) for px, py in quad]
            wrong = [(round(x, 1), round(y, 1), pixel(x, y)) for x, y in samples if pixel(x, y) != COLOURS[name]]
            if wrong:
                problems.append("%s quad %s: %s inside" % (name, [(round(x), round(y)) for x, y in quad], wrong[:3]))
            every.append((quad, margin))
    rows, columns = numpy.nonzero(numpy.any(shot != 0, axis=2))
    stray = [(c, r) for r, c in zip(rows, columns)
             if not any(inside((c + 0.5 - width / 2.0, height / 2.0 - (r + 0.5)), q, m) for q, m in every)]
    if stray:
        problems.append("%d lit pixels outside every quad, e.g. %s" % (len(stray), stray[0]))
    return problems


def near_edge(point, quads, margin):
    """Whether the point lies within `margin` of an edge of one of the quads."""
    px, py = point
    for _, quad in quads:
        for (ax, ay), (bx, by) in zip(quad, quad[1:] + quad[:1]):
            ex, ey = bx - ax, by - ay
            u = max(0.0, min(1.0, ((px - ax) * ex + (py - ay) * ey) / (ex * ex + ey * ey)))
            if math.hypot(px - ax - u * ex, py - ay - u * ey) <= margin:
                return True
    return False


def twins_differ(image, width, height, twin_quads):
    """Where the cached node's picture (upper right) differs from its twin's (lower right). The two
    stand at different places, so an edge passing within a pixel's rounding of a pixel centre may
    fall either way: pixels within a pixel of an edge of the twin's quads are not compared."""
    import numpy
    shot = numpy.asarray(image.convert("RGB")).astype(int)
    top = int(height / 2.0 - UP)  # the row of the cached node's origin
    shift = UP - DOWN
    rows = slice(max(0, top - 170), top + 120)
    columns = slice(int(width / 2.0), width)
    cached, twin = shot[rows, columns], shot[rows.start + shift:rows.stop + shift, columns]
    lit = int(numpy.count_nonzero(numpy.any(twin != 0, axis=2)))
    differ = [(r + rows.start + shift, c + columns.start) for r, c in zip(*numpy.nonzero(numpy.any(cached != twin, axis=2)))]
    differ = [(r, c) for r, c in differ if not near_edge((c + 0.5 - width / 2.0, height / 2.0 - (r + 0.5)), twin_quads, 1.0)]
    problems = []
    if differ:
        r, c = differ[0]
        problems.append("%d pixels of the cached node differ from its real-time twin, e.g. (%d, %d) %s, the twin %s" % (
            len(differ), c, r - shift, tuple(shot[r - shift, c]), tuple(shot[r, c])))
    if lit < 3000:
        problems.append("the twin shows only %d lit pixels" % lit)
    return problems


def main():
    from PIL import Image
    player_path, gamedir = sys.argv[1], sys.argv[2]
    # The peer on the same steps: a pose after each update and apply; the listener events up to each stop.
    steps = [["mix", "wave", "nod", 0.2], ["set", 0, "wave", False], ["apply"], ["add", 0, "nod", False, 0]]
    steps += [["update", 1.0 / 60], ["apply"]] * STOPS[-1]
    mixing = peer(steps)
    loop = peer([["set", 0, "wave", True], ["apply"]] + [["update", 1.0 / 60], ["apply"]] * STOPS[-1])
    expected = []
    for frames in STOPS:
        at = 4 + 2 * frames - 1  # the apply after the frames-th update
        kinds = [e[1] for step in mixing[:at + 1] for e in step["events"] if e[0] == "s"]
        twin = quads(loop[2 * frames + 1]["pose"], OFFSET, DOWN)
        expected.append((kinds, twin, [(quads(mixing[at]["pose"], -OFFSET, UP), 0.75, 1.5), (twin, 0.75, 1.5),
                                       ([(name, [(x, y + UP - DOWN) for x, y in q]) for name, q in twin], 0.75, 1.5)]))

    verdicts = []
    with scratch_folder("korrin-spine-animation-") as folder:
        script = gamekit.middleware_script(gamedir, [("SKELETON", open(os.path.join(HERE, "anim.json")).read()),
                                                     ("ATLAS", open(os.path.join(HERE, "anim.atlas")).read()),
                                                     ("STOPS", STOPS), ("OFFSET", OFFSET), ("UP", UP), ("DOWN", DOWN)])
        player, window, view = gamekit.start_middleware_game(player_path, folder, script)
        if view[1] < 2 * (UP + 160):
            gamekit.fail("the window is %s, too low for the two rows of nodes" % view, player)
        runs = {}
        for run, key in (("first", None), ("restarted", "r")):
            start = player.mark() if key else 0
            if key:
                gamekit.press(window, key)
            runs[run] = []
            for index in range(len(STOPS)):
                if index:
                    gamekit.press(window, "n")
                stopped = player.wait_for("JS: STOP %d " % index, after=start)
                lines = player.output()[start:stopped]
                shot = os.path.join(folder, "%s-%d.png" % (run, index))
                screenshot(window, shot, player)
                runs[run].append(([json.loads(l.split("JS: LISTEN ", 1)[1]) for l in lines if "JS: LISTEN " in l],
                                  [json.loads(l.split("JS: CACHED ", 1)[1]) for l in lines if "JS: CACHED " in l], shot))
        for run in ("first", "restarted"):
            for (listen, cached, shot), (kinds, twin, nodes), frames in zip(runs[run], expected, STOPS):
                when = "%s, after %d frames" % (run, frames)
                problems = []
                if [entry[0] for entry in listen] != kinds:
                    problems.append("listener kinds %s, the peer's %s" % ([entry[0] for entry in listen], kinds))
                bad = [entry for entry in listen if not all(entry[1:])]
                if bad:
                    problems.append("calls without a TrackEntry, the node as receiver or an Event: %s" % bad[:3])
                notified = [["start", "wave"]] + [["complete", "wave"]] * (frames // 60)
                if cached != notified:
                    problems.append("cached node notifications %s instead of %s" % (cached, notified))
                verdicts.append(report_case("%s: the listener log follows the peer's event sequence" % when, problems, player))
                image = Image.open(shot)
                if list(image.size) != view:
                    problems = ["the window is %dx%d, the script saw %s" % (image.size + (view,))]
                else:
                    problems = judge(image, view[0], view[1], nodes)
                verdicts.append(report_case("%s: the mixing node and the twin where the peer's poses put them" % when,
                                            problems, player))
                problems = twins_differ(image, view[0], view[1], twin) if list(image.size) == view else ["window size"]
                verdicts.append(report_case("%s: the cached node shows its real-time twin's pixels" % when, problems, player))
        gamekit.end_picture_check(player, verdicts, folder)
    gamekit.finish(verdicts)


if __name__ == "__main__":
    gamekit.use_system_python()
    run_check(main)

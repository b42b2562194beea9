#!/usr/bin/env python3
"""A Spine skeleton animated by the real player through the "spine" namespace only (main.js beside
this file): a spine.SkeletonAnimation node plays "wave", then "nod" with a mix, every listener
logging; a spine.SkeletonCacheAnimation node beside it loops "wave" from the shared cache. After
FRAMES frames of 1/60 s the picture is read back and compared with the official JavaScript 3.8
runtime run as a black box (tests/korrin/editor-support/spine_peer/state.js) on the same skeleton
(anim.json, anim.atlas) and the same steps:

  - the listener log of the real-time node, kind by kind, equals the peer's state listener events;
    every call has the node as receiver and a TrackEntry (and an Event for user events);
  - each region quad of both nodes where the peer's pose puts it, in its colour (the cached node
    within the frame it shows);
  - the cached node's start and complete notifications;
  - after "r" restarts the script world, the same log and picture again.

Usage: check.py PLAYER GAMEDIR (starts its own Xvfb display)."""
import json
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import gamekit  # noqa: E402
from gamekit import Player, find_window, report_case, run_check, scratch_folder, screenshot, write_game  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ADAPTER = os.path.join(os.path.dirname(HERE), "engine_basics", "jsb-adapter", "jsb-builtin.js")
PEER = os.path.join(os.path.dirname(os.path.dirname(HERE)), "korrin", "editor-support", "spine_peer", "state.js")
COLOURS = {"red": (255, 0, 0), "green": (0, 255, 0), "blue": (0, 0, 255), "yellow": (255, 255, 0)}
FRAMES = 66
OFFSET = 300


def peer(steps):
    job = {"skeleton": os.path.join(HERE, "anim.json"), "atlas": os.path.join(HERE, "anim.atlas"), "steps": steps}
    done = subprocess.run(["node", PEER], input=json.dumps(job) + "\n", capture_output=True, text=True, timeout=60)
    return json.loads(done.stdout.strip().splitlines()[0])["steps"]


def quads(pose, dx):
    """[(attachment, [(x, y) * 4])] of the regions of a peer pose, moved by dx."""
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
            corners.append((m[0] * x + m[1] * y + m[4] + dx, m[2] * x + m[3] * y + m[5]))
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


def press(window, key):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)


def main():
    from PIL import Image
    player_path, gamedir = sys.argv[1], sys.argv[2]
    steps = [["mix", "wave", "nod", 0.2], ["set", 0, "wave", False], ["apply"], ["add", 0, "nod", False, 0]]
    for _ in range(FRAMES):
        steps += [["update", 1.0 / 60], ["apply"]]
    realtime = peer(steps)
    peer_kinds = [e[1] for step in realtime for e in step["events"] if e[0] == "s"]
    realtime_quads = quads(realtime[-1]["pose"], -OFFSET)
    loop = [["set", 0, "wave", True], ["apply"]] + [["update", 1.0 / 60]] * FRAMES + [["apply"]]
    cached_quads = quads(peer(loop)[-1]["pose"], OFFSET)

    verdicts = []
    with scratch_folder("korrin-spine-animation-") as folder:
        game = os.path.join(folder, "game")
        script = ("var SKELETON = %s;\nvar ATLAS = %s;\nvar FRAMES = %d;\nvar OFFSET = %d;\n" % (
            json.dumps(open(os.path.join(HERE, "anim.json")).read()), json.dumps(open(os.path.join(HERE, "anim.atlas")).read()),
            FRAMES, OFFSET) + open(os.path.join(gamedir, "main.js")).read())
        write_game(game, {"jsb-adapter/jsb-builtin.js": open(ADAPTER).read(), "main.js": script})
        player = Player(player_path, game)
        window = find_window(player)
        player.wait_for("JS: RENDERER true")
        view = json.loads(player.output()[player.wait_for("JS: VIEW ")].split("JS: VIEW ", 1)[1])
        shots = {}
        logs = {}
        start = 0
        for shot, key in (("first", None), ("restarted", "r")):
            if key:
                start = player.mark()
                press(window, key)
            player.wait_for("JS: DRAWN", after=start)
            frozen = player.wait_for("JS: FROZEN", after=start)
            lines = player.output()[start:frozen]
            logs[shot] = ([json.loads(l.split("JS: LISTEN ", 1)[1]) for l in lines if "JS: LISTEN " in l],
                          [json.loads(l.split("JS: CACHED ", 1)[1]) for l in lines if "JS: CACHED " in l])
            shots[shot] = os.path.join(folder, shot + ".png")
            screenshot(window, shots[shot], player)
        for shot in ("first", "restarted"):
            listen, cached = logs[shot]
            problems = []
            kinds = [entry[0] for entry in listen]
            if kinds != peer_kinds:
                problems.append("listener kinds %s, the peer's %s" % (kinds, peer_kinds))
            bad = [entry for entry in listen if not all(entry[1:])]
            if bad:
                problems.append("calls without a TrackEntry, the node as receiver or an Event: %s" % bad[:3])
            if cached != [["start", "wave"], ["complete", "wave"]]:
                problems.append("cached node notifications %s" % cached)
            verdicts.append(report_case("%s: the listener log follows the peer's event sequence" % shot, problems, player))
            image = Image.open(shots[shot])
            if list(image.size) != view:
                problems = ["the window is %dx%d, the script saw %s" % (image.size + (view,))]
            else:
                problems = judge(image, view[0], view[1], [(realtime_quads, 0.75, 1.5), (cached_quads, 0.5, 4)])
            verdicts.append(report_case("%s: both nodes drawn where the peer's pose puts them" % shot, problems, player))
        errors = [line for line in player.output() if line.startswith("E/") or "Uncaught" in line]
        verdicts.append(report_case("no error lines", ["error lines: %s" % errors[:3]] if errors else [], player))
        if False in verdicts:
            print("screenshots kept in %s" % folder)
            os.environ["KORRIN_KEEP_OUTPUT"] = "1"
        player.stop()
    gamekit.finish(verdicts)


if __name__ == "__main__":
    gamekit.use_system_python()
    run_check(main)

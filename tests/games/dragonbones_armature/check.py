#!/usr/bin/env python3
"""DragonBones armatures played by the real player through the "dragonBones" namespace only
(main.js beside this file): the factory parses hand-made data and an atlas (dancers_ske.json,
dancers_tex.json); a real-time display of "dancer" in the world clock plays "wave" twice, and a
cached display of "dancer" loops "wave". The game
holds at fixed step counts (the first one before any time passed: the setup pose); at each hold the
picture is read back and compared with the official JavaScript 5.6 runtime run as a black box
(peer_game.js beside this file, only the runtime's API called) on the same data and steps:

  - every region of the real-time display where the peer's pose puts it, in its colour;
  - every region of the cached display where the peer's "dancer" is after the steps that the frame
    shown was baked from;
  - no lit pixel outside those regions;
  - the real-time display's events, in order, equal the peer's, each with the display as receiver
    and its armature and an animation state on the event; the cached display's are start,
    then complete and loopComplete at the end of every pass;
  - after "r" restarts the script world, the same events and pictures again.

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
HOLDS = os.path.join(HERE, "holds.js")  # how the game steps and holds
COLOURS = {"red": (255, 0, 0), "green": (0, 255, 0), "blue": (0, 0, 255), "yellow": (255, 255, 0)}
OFFSET = 200
FRAME = 1.0 / 60
# A step of 0 (as the first frame of a game), then frames of 1/60 s; holds after these many steps:
# the setup pose, mid-way through the first pass, after the frame event, after both passes.
STEPS = [0.0] + [FRAME] * 130
STOPS = [1, 21, 46, 131]
TYPES = ["start", "loopComplete", "complete", "frameEvent"]
SKE = os.path.join(HERE, "dancers_ske.json")
TEX = os.path.join(HERE, "dancers_tex.json")


def peer():
    job = {"ske": SKE, "tex": TEX, "steps": STEPS, "stops": STOPS, "listen": TYPES, "play": ["wave", 0],
           "bakedFrames": 70}
    done = subprocess.run(["node", os.path.join(HERE, "peer_game.js")], input=json.dumps(job), capture_output=True,
                          text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError("the peer failed: " + done.stderr)
    return json.loads(done.stdout)


def region_names():
    """(armature, slot) -> region name of the image each slot shows."""
    names = {}
    for armature in json.load(open(SKE))["armature"]:
        for slot in armature["skin"][0]["slot"]:
            display = slot["display"][0]
            if display.get("type", "image") == "image":
                names[(armature["name"], slot["name"])] = display["name"]
    return names


def sizes():
    return {t["name"]: (t["width"], t["height"]) for t in json.load(open(TEX))["SubTexture"]}


def apply(m, x, y):
    return m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]


def quads(armature, pose, dx):
    """[(region, [(x, y) * 4])] on the screen (y up), the node at (dx, 0): the packed image has its
    top-left corner at (-pivot x, -pivot y) of its slot's space, whose y axis points down as the
    data's, and the peer's slot matrix, posed y up as the scene, puts it on the screen."""
    names, size = region_names(), sizes()
    out = []
    for slot_name in pose["order"]:
        slot = pose["slots"][slot_name]
        if slot["displayIndex"] < 0:
            continue
        region = names[(armature, slot_name)]
        w, h = size[region]
        px, py = slot["pivot"]
        corners = []
        for lx, ly in ((-px, -py), (w - px, -py), (w - px, h - py), (-px, h - py)):
            x, y = apply(slot["matrix"], lx, ly)
            corners.append((dx + x, y))
        out.append((region, corners))
    return out


def cached_frames(steps):
    """The frame the cached display shows after each count of steps, and its events, as the display
    advances: float time in steps of dt; the frame is the baked pose nearest that time (frame i holds
    the pose after i + 1 steps of 1/60 s: round(time / (1/60)) - 1); a pass ends at the last baked
    frame (60 frames of the 1 s animation), which the step reaching it shows, and the next pass goes
    on from the time left past the end."""
    import numpy
    f32 = numpy.float32
    frame_time = float(f32(FRAME))
    period = 1.0  # "wave": 24 frames at 24 a second
    last = 59

    def nearest(seconds):
        return max(0, math.floor(seconds / frame_time + 0.5) - 1)

    acc = f32(0)
    play_count = 0
    shown, events = [], []
    for dt in steps:
        if acc <= f32(0.00001) and play_count == 0 and dt > 0:
            events.append("start")
        acc = f32(acc + f32(f32(1) * f32(dt)))
        frame = nearest(float(acc))
        if frame >= last:
            play_count += 1
            left = float(acc) - period * math.floor((float(acc) + frame_time / 2) / period)
            left = max(left, 0.0)
            acc = f32(left)
            frame = last if left < frame_time / 2 else nearest(left)
            events += ["complete", "loopComplete"]
        shown.append((frame, list(events)))
    return shown


def inside(point, quad, margin):
    signs = []
    for i in range(4):
        (ax, ay), (bx, by) = quad[i], quad[(i + 1) % 4]
        length = ((bx - ax) ** 2 + (by - ay) ** 2) ** 0.5
        signs.append(((bx - ax) * (point[1] - ay) - (by - ay) * (point[0] - ax)) / length)
    return all(s >= -margin for s in signs) or all(s <= margin for s in signs)


def judge(image, width, height, expected, margin=1.5):
    import numpy
    shot = numpy.asarray(image.convert("RGB")).astype(int)
    problems = []

    def pixel(x, y):
        return tuple(shot[int(height / 2.0 - y), int(width / 2.0 + x)])

    for name, quad in expected:
        cx = sum(p[0] for p in quad) / 4.0
        cy = sum(p[1] for p in quad) / 4.0
        samples = [(cx, cy)] + [(cx + 0.75 * (px - cx), cy + 0.75 * (py - cy)) for px, py in quad]
        wrong = [(round(x, 1), round(y, 1), pixel(x, y)) for x, y in samples if pixel(x, y) != COLOURS[name]]
        if wrong:
            problems.append("%s quad %s: %s inside" % (name, [(round(x), round(y)) for x, y in quad], wrong[:3]))
    rows, columns = numpy.nonzero(numpy.any(shot != 0, axis=2))
    stray = [(c, r) for r, c in zip(rows, columns)
             if not any(inside((c + 0.5 - width / 2.0, height / 2.0 - (r + 0.5)), q, margin) for _, q in expected)]
    if stray:
        problems.append("%d lit pixels outside every region, e.g. %s" % (len(stray), stray[0]))
    return problems


def main():
    from PIL import Image
    player_path, gamedir = sys.argv[1], sys.argv[2]
    expected = peer()
    cached = cached_frames(STEPS)
    verdicts = []
    with scratch_folder("korrin-dragonbones-armature-") as folder:
        script = gamekit.middleware_script(gamedir, [("SKE", open(SKE).read()), ("TEX", open(TEX).read()),
                                                     ("OFFSET", OFFSET), ("STEPS", STEPS), ("STOPS", STOPS)], HOLDS)
        player, window, view = gamekit.start_middleware_game(player_path, folder, script)
        for run_name, key in (("first", None), ("restarted", "r")):
            start = 0
            if key:
                start = player.mark()
                gamekit.press(window, key)
            for index, stop in enumerate(STOPS):
                held = gamekit.wait_for_hold(player, window, index, after=start)
                lines = player.output()[start:held]
                shot = os.path.join(folder, "%s-%d.png" % (run_name, index))
                screenshot(window, shot, player)
                title = "%s, hold %d (%d steps)" % (run_name, index, stop)

                events = [json.loads(l.split("JS: EVENT ", 1)[1]) for l in lines if "JS: EVENT " in l]
                peer_events = [[e[0], e[3]] for e in expected["stops"][index]["events"] if e[1] == 0]
                problems = []
                if [e[:2] for e in events] != peer_events:
                    problems.append("events %s, the peer's %s" % ([e[:2] for e in events], peer_events))
                bad = [e for e in events if not all(e[2:])]
                if bad:
                    problems.append("events without the display as receiver, its armature or a state: %s"
                                    % bad[:3])
                cached_events = [json.loads(l.split("JS: CACHED ", 1)[1]) for l in lines if "JS: CACHED " in l]
                frame, expected_cached = cached[stop - 1]
                if [e[0] for e in cached_events] != expected_cached or not all(e[1] for e in cached_events):
                    problems.append("cached display events %s, expected %s" % (cached_events, expected_cached))
                verdicts.append(report_case("%s: the events follow the peer's sequence" % title, problems, player))

                image = Image.open(shot)
                if list(image.size) != view:
                    problems = ["the window is %dx%d, the script saw %s" % (image.size + (view,))]
                else:
                    regions = (quads("dancer", expected["stops"][index]["realtime"], -OFFSET)
                               + quads("dancer", expected["baked"][frame + 1], OFFSET))
                    problems = judge(image, view[0], view[1], regions)
                verdicts.append(report_case("%s: both displays drawn where the peer's poses put them" % title,
                                            problems, player))
        gamekit.end_picture_check(player, verdicts, folder)
    gamekit.finish(verdicts)


if __name__ == "__main__":
    gamekit.use_system_python()
    run_check(main)

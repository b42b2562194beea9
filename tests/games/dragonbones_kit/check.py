#!/usr/bin/env python3
"""An armature played, faded and stopped from script, in the real player, through the
"dragonBones" namespace only (main.js beside this file): a display of "walker" (kit_ske.json,
kit_tex.json) in the world clock; at fixed step counts the script plays "idle", fades "wave" in on
layer 1 of group "upper", fades "kick" in over it on the same layer and group (so "wave" fades
out), halves the weight of "idle", stops the armature at 0.5 s of "turn" with gotoAndStopByTime,
plays "turn" on from there and stops it. The game holds at fixed step counts; at each hold the
picture is read back and compared with the official JavaScript 5.6 runtime run as a black box
(the state driver of the runtime tests, peer/state.js, only the runtime's API called) on the same
calls and steps:

  - every region where the peer's pose puts it, in its colour, and no lit pixel outside them;
  - the states the script reads (name, time, playing, fading) equal the peer's;
  - after "r" restarts the script world, the same states and pictures again.

Usage: check.py PLAYER GAMEDIR (starts its own Xvfb display)."""
import importlib.util
import json
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import gamekit  # noqa: E402
from gamekit import report_case, run_check, scratch_folder, screenshot  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
GAMES = os.path.dirname(HERE)
HOLDS = os.path.join(GAMES, "dragonbones_armature", "holds.js")  # how the game steps and holds
PEER = os.path.join(GAMES, "..", "korrin", "editor-support", "dragonbones-runtime", "peer")
SKE = os.path.join(HERE, "kit_ske.json")
TEX = os.path.join(HERE, "kit_tex.json")
FRAME = 1.0 / 60
STEPS = [0.0] + [FRAME] * 110
# (step count, call): made before the step's advance.
SCENARIO = [
    (0, {"op": "play", "name": "idle"}),
    (10, {"op": "fadeIn", "name": "wave", "fadeInTime": 0.25, "playTimes": 0, "layer": 1, "group": "upper"}),
    (35, {"op": "fadeIn", "name": "kick", "fadeInTime": 0.2, "playTimes": 1, "layer": 1, "group": "upper"}),
    (50, {"op": "stateWeight", "name": "idle", "value": 0.5}),
    (60, {"op": "gotoAndStopByTime", "name": "turn", "value": 0.5}),
    (80, {"op": "gotoAndPlayByTime", "name": "turn", "value": 0.5, "playTimes": 1}),
    (95, {"op": "stop", "name": "turn"}),
]
# Holds after these many steps: the first pose, the fade of "wave" half done, the two fades of the
# layer crossing, "kick" on a lighter "idle", stopped in "turn", "turn" playing, stopped again.
STOPS = [1, 20, 45, 58, 70, 90, 110]

# The drawing and pixel tests of the dragonbones_armature check, whose colours and atlas page are
# the same.
_spec = importlib.util.spec_from_file_location("armature_check", os.path.join(GAMES, "dragonbones_armature", "check.py"))
armature_check = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(armature_check)


def peer(folder):
    """The peer's states and pose after the steps of every stop, posed with the y axis up as the
    engine's scene."""
    for name in (SKE, TEX):
        shutil.copy(name, folder)
    calls = []
    for index, dt in enumerate(STEPS):
        calls += [call for at, call in SCENARIO if at == index]
        # The time as the runtime gets it, a 32-bit float (fifteen of 1/60 make 0.25 as float, a
        # bit less as double: a fade of 0.25 s would end a frame apart).
        calls.append({"op": "advance", "dt": struct.unpack("f", struct.pack("f", dt))[0]})
    sequence = os.path.join(folder, "game.seq.json")
    with open(sequence, "w") as out:
        json.dump({"ske": os.path.basename(SKE), "tex": os.path.basename(TEX), "armatures": ["walker"],
                   "listen": [], "steps": calls}, out)
    script = ("const peer = process.argv[1]; require(peer + '/pose.js').db.DragonBones.yDown = false;"
              "process.stdout.write(JSON.stringify(require(peer + '/state.js').runSequence(process.argv[2])));")
    done = subprocess.run(["node", "-e", script, PEER, sequence], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError("the peer failed: " + done.stderr)
    advances = [step for step in json.loads(done.stdout) if "poses" in step]
    return [advances[stop - 1] for stop in STOPS]


def region_names():
    """slot -> the region of the image it shows."""
    names = {}
    for slot in json.load(open(SKE))["armature"][0]["skin"][0]["slot"]:
        names[slot["name"]] = slot["display"][0]["name"]
    return names


def quads(pose):
    """[(region, [(x, y) * 4])] on the screen (y up), the display at the centre: the packed image
    has its top-left corner at (-pivot x, -pivot y) of its slot's space, whose y axis points down
    as the data's, and the peer's slot matrix, posed y up as the scene, puts it on the screen."""
    names = region_names()
    size = {t["name"]: (t["width"], t["height"]) for t in json.load(open(TEX))["SubTexture"]}
    out = []
    for slot_name in pose["order"]:
        slot = pose["slots"][slot_name]
        if slot["displayIndex"] < 0:
            continue
        region = names[slot_name]
        w, h = size[region]
        px, py = slot["pivot"]
        corners = [armature_check.apply(slot["matrix"], lx, ly)
                   for lx, ly in ((-px, -py), (w - px, -py), (w - px, h - py), (-px, h - py))]
        out.append((region, corners))
    return out


def state_problems(seen, expected):
    """The script's [name, time, playing, fade] per state against the peer's states."""
    peer_states = sorted([s["name"], s["time"], s["playing"], s["fade"]] for s in expected)
    ours = sorted(seen)
    if len(ours) != len(peer_states) or any(
            a[0] != b[0] or abs(a[1] - b[1]) > 1e-4 or a[2:] != b[2:] for a, b in zip(ours, peer_states)):
        return ["states %s, the peer's %s" % (ours, peer_states)]
    return []


def main():
    from PIL import Image
    player_path, gamedir = sys.argv[1], sys.argv[2]
    verdicts = []
    with scratch_folder("korrin-dragonbones-kit-") as folder:
        expected = peer(folder)
        script = gamekit.middleware_script(gamedir, [("SKE", open(SKE).read()), ("TEX", open(TEX).read()),
                                                     ("STEPS", STEPS), ("STOPS", STOPS), ("SCENARIO", SCENARIO)],
                                           HOLDS)
        player, window, view = gamekit.start_middleware_game(player_path, folder, script)
        for run_name, key in (("first", None), ("restarted", "r")):
            start = 0
            if key:
                start = player.mark()
                gamekit.press(window, key)
            for index, stop in enumerate(STOPS):
                held = gamekit.wait_for_hold(player, window, index, after=start)
                seen = json.loads(player.output()[held].split("JS: HOLD %d " % index, 1)[1])
                shot = os.path.join(folder, "%s-%d.png" % (run_name, index))
                screenshot(window, shot, player)
                title = "%s, hold %d (%d steps)" % (run_name, index, stop)
                verdicts.append(report_case("%s: the states the script reads are the peer's" % title,
                                            state_problems(seen, expected[index]["states"][0]), player))
                image = Image.open(shot)
                if list(image.size) != view:
                    problems = ["the window is %dx%d, the script saw %s" % (image.size + (view,))]
                else:
                    problems = armature_check.judge(image, view[0], view[1], quads(expected[index]["poses"][0]))
                verdicts.append(report_case("%s: every region drawn where the peer's pose puts it" % title,
                                            problems, player))
        gamekit.end_picture_check(player, verdicts, folder)
    gamekit.finish(verdicts)


if __name__ == "__main__":
    gamekit.use_system_python()
    run_check(main)

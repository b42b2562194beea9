#!/usr/bin/env python3
"""Two particle emitters and a label in one frame of the real player (main.js beside this file),
read back from the window.

The script makes two middleware.ParticleSimulator objects, each with its own texture (a solid
2 x 2 picture handed over as a middleware texture) and its own effect: a fountain in gravity mode
and a ring in radius mode, both in world space, every variance zero. It draws them and a
jsb.LabelRenderer label through the render flow for FRAMES frames of 1/60 s, then goes on drawing
with frames of 0 s, which move nothing. This check follows the emitters' rules itself, in single
precision as the engine computes (emission time, launches, gravity, the ring's turn), and compares
the screenshot with those numbers:

  - the number of live particles of each emitter;
  - the pixel at every particle's centre in the emitter's colour (vertex colour times texture);
  - no lit pixel outside the particles' quads and the label's box, and no colour there but the
    emitters' own;
  - the label's white text in its box, drawn in the same frame.

Usage: check.py PLAYER GAMEDIR (GAMEDIR holds main.js; starts its own Xvfb display)."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import gamekit  # noqa: E402
from gamekit import report_case, run_check, scratch_folder, screenshot  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
LABEL_KIT = os.path.join(os.path.dirname(HERE), "label_draw", "label_kit.js")

FRAMES = 90
PARAMS = {
    "frames": FRAMES,
    # Gravity mode: 24 particles a second thrown up and to the right, falling back.
    "fountain": {"node": [-220, -180], "texture": [255, 64, 0], "colour": [255, 255, 255], "gravity": [0, -300],
                 "fields": {"positionType": 0, "emitterMode": 0, "emissionRate": 24, "totalParticles": 200,
                            "duration": -1, "life": 5, "lifeVar": 0, "startSize": 8, "startSizeVar": 0,
                            "endSize": -1, "endSizeVar": 0, "angle": 70, "angleVar": 0, "speed": 420,
                            "speedVar": 0, "radialAccel": 0, "radialAccelVar": 0, "tangentialAccel": 0,
                            "tangentialAccelVar": 0, "startSpin": 0, "startSpinVar": 0, "endSpin": 0,
                            "endSpinVar": 0}},
    # Radius mode: particles launched at 90 degrees on a circle of 110 that turn at 150 degrees a second.
    "ring": {"node": [200, 20], "texture": [0, 200, 255], "colour": [255, 255, 255], "gravity": [0, 0],
             "fields": {"positionType": 0, "emitterMode": 1, "emissionRate": 30, "totalParticles": 200,
                        "duration": -1, "life": 5, "lifeVar": 0, "startSize": 10, "startSizeVar": 0,
                        "endSize": -1, "endSizeVar": 0, "angle": 90, "angleVar": 0, "startRadius": 110,
                        "startRadiusVar": 0, "endRadius": -1, "endRadiusVar": 0, "rotatePerS": 150,
                        "rotatePerSVar": 0, "startSpin": 0, "startSpinVar": 0, "endSpin": 0, "endSpinVar": 0}},
    "label": {"node": [0, 230], "text": "Fountains", "width": 200},
}
BLACK, WHITE = (0, 0, 0), (255, 255, 255)


def tinted(emitter):
    return tuple(round(c * t / 255.0) for c, t in zip(emitter["colour"], emitter["texture"]))


def follow(emitter, frames):
    """World centres of the live particles after `frames` frames of 1/60 s, by the emitter's rules
    in single precision."""
    import numpy
    f32 = numpy.float32
    p = emitter["fields"]
    step = f32(1.0 / 60)
    rate = f32(1.0 / p["emissionRate"])
    launch = f32((f32(p["angle"]) + f32(0)) * 0.017453292)
    gravity = [f32(g) for g in emitter["gravity"]]
    counter = f32(0)
    particles = []
    for _ in range(frames):
        if len(particles) < p["totalParticles"]:
            counter = f32(counter + step)
        while len(particles) < p["totalParticles"] and counter > rate:
            if p["emitterMode"] == 0:
                speed = f32(p["speed"])
                particles.append({"x": f32(0), "y": f32(0), "vx": f32(numpy.cos(launch) * speed),
                                  "vy": f32(numpy.sin(launch) * speed), "ttl": f32(p["life"])})
            else:
                particles.append({"angle": launch, "spin": f32(f32(p["rotatePerS"]) * 0.017453292),
                                  "radius": f32(p["startRadius"]), "ttl": f32(p["life"])})
            counter = f32(counter - rate)
        for q in particles:
            q["ttl"] = f32(q["ttl"] - step)
            if p["emitterMode"] == 0:
                q["vx"] = f32(q["vx"] + gravity[0] * step)
                q["vy"] = f32(q["vy"] + gravity[1] * step)
                q["x"] = f32(q["x"] + q["vx"] * step)
                q["y"] = f32(q["y"] + q["vy"] * step)
            else:
                q["angle"] = f32(q["angle"] + q["spin"] * step)
                q["x"] = f32(-numpy.cos(q["angle"]) * q["radius"])
                q["y"] = f32(-numpy.sin(q["angle"]) * q["radius"])
        if any(q["ttl"] <= 0 for q in particles):
            raise AssertionError("the scenario keeps every particle alive")
    node = emitter["node"]
    return [(node[0] + float(q["x"]), node[1] + float(q["y"])) for q in particles]


def judge(image, width, height):
    """Problems of the frozen frame against the followed particles."""
    import numpy
    shot = numpy.asarray(image.convert("RGB")).astype(int)
    problems = []

    def pixel_of(x, y):  # world (x, y) -> (column, row)
        return int(math.floor(width / 2.0 + x)), int(math.floor(height / 2.0 - y))

    covered = numpy.zeros((height, width), dtype=bool)
    xs = numpy.arange(width) + 0.5 - width / 2.0
    ys = height / 2.0 - (numpy.arange(height) + 0.5)
    gx, gy = numpy.meshgrid(xs, ys)
    for name in ("fountain", "ring"):
        emitter = PARAMS[name]
        colour = tinted(emitter)
        half = emitter["fields"]["startSize"] / 2.0
        centres = follow(emitter, FRAMES)
        missing = []
        for x, y in centres:
            column, row = pixel_of(x, y)
            if not (0 <= column < width and 0 <= row < height):
                problems.append("%s particle at (%.1f, %.1f) is off the window" % (name, x, y))
                continue
            if tuple(shot[row, column]) != colour:
                missing.append(((x, y), tuple(shot[row, column])))
            covered |= (numpy.abs(gx - x) <= half + 1) & (numpy.abs(gy - y) <= half + 1)
            own = (numpy.abs(gx - x) <= half + 1) & (numpy.abs(gy - y) <= half + 1)
            strange = own & numpy.any(shot != 0, axis=2) & numpy.any(shot != colour, axis=2)
            if strange.any():
                problems.append("%s quad at (%.1f, %.1f) holds a colour other than %s" % (name, x, y, colour))
        if missing:
            problems.append("%d of %d %s particles not at their place in %s, e.g. %s" % (
                len(missing), len(centres), name, colour, missing[:3]))
    label = PARAMS["label"]
    lx, ly = label["node"]
    box = (numpy.abs(gx - lx) <= label["width"] / 2.0 + 2) & (numpy.abs(gy - ly) <= 22)
    text = box & numpy.all(shot == WHITE, axis=2)
    if text.sum() < 150:
        problems.append("only %d white label pixels in its box" % text.sum())
    stray = numpy.any(shot != 0, axis=2) & ~covered & ~box
    if stray.any():
        rows, columns = numpy.nonzero(stray)
        problems.append("%d lit pixels outside every particle and the label, e.g. (%d, %d) %s" % (
            len(rows), columns[0], rows[0], tuple(shot[rows[0], columns[0]])))
    return problems


def main():
    from PIL import Image
    player_path, gamedir = sys.argv[1], sys.argv[2]
    verdicts = []
    with scratch_folder("korrin-particle-fountain-") as folder:
        script = gamekit.middleware_script(gamedir, [("PARAMS", PARAMS)], LABEL_KIT)
        player, window, view = gamekit.start_middleware_game(player_path, folder, script)
        frozen = player.events("FROZEN", player.wait_for("JS: FROZEN "))[0]
        player.wait_for("JS: STILL")
        png = os.path.join(folder, "frame.png")
        screenshot(window, png, player)

        expected = [len(follow(PARAMS["fountain"], FRAMES)), len(follow(PARAMS["ring"], FRAMES))]
        problems = []
        if frozen[:2] != expected:
            problems.append("live particles %s, the rules give %s" % (frozen[:2], expected))
        if frozen[2:] != [True, True]:
            problems.append("emitters not active: %s" % frozen[2:])
        verdicts.append(report_case("both emitters hold the particles their rules give", problems, player))

        image = Image.open(png)
        problems = []
        if list(image.size) != view:
            problems.append("the window is %dx%d, the script saw %s" % (image.size + (view,)))
        else:
            problems = judge(image, view[0], view[1])
        verdicts.append(report_case("the fountain, the ring and the label drawn in one frame where their numbers put "
                                    "them", problems, player))

        gamekit.end_picture_check(player, verdicts, folder)
    gamekit.finish(verdicts)


if __name__ == "__main__":
    gamekit.use_system_python()
    run_check(main)

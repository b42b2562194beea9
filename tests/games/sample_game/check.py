#!/usr/bin/env python3
"""The bundled sample (samples/hello, "Star Catcher") played for a few seconds
in the real player, on a temporary copy so that the source tree stays clean.

- The committed sprite sheet holds the pixels tools/make_sample_assets.py writes, and
  the committed sounds last what it makes them last.
- Under a private 800 x 700 Xvfb display (the window is 800 x 600), with
  OpenAL Soft writing to a wave file, the game starts with its music playing.
- Screenshots of the window (ImageMagick's `import`) show the ship's flat
  colour where the game says the ship is, a heart per life and the score text;
  the score text changes as the score does.
- Holding the mouse button under a falling star (xdotool) steers the ship
  there and catches it: ten points and the pickup sound; held at the left
  edge it steers the ship there. Holding Right moves the ship right, on
  screen as in the game's state line.
- Minimised (WM_STATE), the run stands still until it is restored.
- Resizing the window to 640 x 480 reaches the game, which keeps the ship on
  the new bottom edge.
- Escape ends it with status 0; the best score it printed is the "best" item
  of "jsb.sqlite" (sqlite3 tool), and a second run starts from it.
- The wave file holds sound, and the player printed no error line.

Usage: check.py PLAYER GAMEDIR (GAMEDIR is not used; the sample comes from
samples/hello)."""
import io
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import (ICONIC_STATE, NORMAL_STATE, TIMEOUT, TOOLS_DIR, Player, fail, find_window,  # noqa: E402
                     player_environment, read_float_wave, run_check, scratch_folder, set_wm_state, use_system_python,
                     xdotool)

SAMPLE = os.path.join(os.path.dirname(TOOLS_DIR), "samples", "hello")
SCREEN, WINDOW = "800x700x24", (800, 600)
SHIP, HEART, TEXT = (64, 200, 255), (230, 40, 80), (255, 255, 255)
SCORE_BOX = (8, 4, 368, 48)  # where the game draws its score line
ERROR_LINE = re.compile(r"^E/|\[ERROR\]|ERROR:|Uncaught|failed|\(EE\)")


def line_with(player, text):
    at = player.wait_for(text)
    return player.output()[at]


def state_after(player, mark, reason=None):
    """The first state record at or after line `mark` (with that reason, when given)."""
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        for record in player.events("hello: state", mark):
            if reason is None or record["reason"] == reason:
                return record
        if player.process.poll() is not None:
            break
        time.sleep(0.05)
    fail("no state line%s after line %d" % (" for " + reason if reason else "", mark), player)


def catch_a_star(player, window, budget=12):
    """Holds the mouse button under a falling star that the ship can reach in time, until the
    game reports a catch; the catch record."""
    deadline = time.time() + budget
    while time.time() < deadline:
        state = state_after(player, player.mark())
        ship = state["ship"]
        # State lines are up to half a second old: the star may be 140 px lower by now.
        reachable = [t for t in state["things"] if t[0] == "star" and
                     abs(t[1] - ship["x"]) / 480.0 + 0.6 < (ship["y"] - 40 - t[2] - 140) / 280.0]
        if not reachable:
            continue
        star = max(reachable, key=lambda t: t[2])
        mark = player.mark()
        xdotool("mousemove", "--window", window, star[1], ship["y"])
        xdotool("mousedown", 1)
        until = time.time() + (ship["y"] - star[2]) / 160.0 + 0.5
        caught = []
        while time.time() < until and not caught:
            caught = [r for r in player.events("hello: state", mark) if r["reason"] == "catch"]
            time.sleep(0.05)
        xdotool("mouseup", 1)
        if caught:
            return caught[0]
    fail("the ship caught no star in %d s" % budget, player)


def hold(what, seconds):
    xdotool(what[0], *what[1:])
    time.sleep(seconds)


def screenshot(window):
    from PIL import Image
    png = subprocess.run(["import", "-window", window, "png:-"], capture_output=True, check=True).stdout
    return Image.open(io.BytesIO(png)).convert("RGB")


def pixels_of(image, colour, box=None):
    box = box or (0, 0) + image.size
    crop = image.crop(box)
    width = crop.size[0]
    return [(box[0] + i % width, box[1] + i // width) for i, p in enumerate(crop.getdata()) if p == colour]


def frame_problems(image, record):
    """What the window's picture gets wrong for the game's state: the ship's flat colour centred
    where the game puts the ship, a heart per life, the score text."""
    problems = []
    if image.size != tuple(record["view"]):
        problems.append("window is %s, the game draws for %s" % (image.size, record["view"]))
    ship = pixels_of(image, SHIP)
    if not ship:
        problems.append("no ship pixels")
    else:
        xs, ys = [p[0] for p in ship], [p[1] for p in ship]
        centre = ((min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2)
        # The hull's colour sits a little above the cell's centre (rim and flame below it).
        if abs(centre[0] - record["ship"]["x"]) > 4 or abs(centre[1] - record["ship"]["y"]) > 12:
            problems.append("ship drawn around %s, the game has it at %s" % (centre, record["ship"]))
    hearts = pixels_of(image, HEART, (image.size[0] - 130, 0, image.size[0], 48))
    if not 300 * record["lives"] <= len(hearts) <= 500 * record["lives"]:
        problems.append("%d heart pixels in the top right corner for %d lives" % (len(hearts), record["lives"]))
    if len(pixels_of(image, TEXT, SCORE_BOX)) < 150:
        problems.append("no score text in the top left corner")
    return problems


def check_frame(player, window, what):
    """A screenshot that matches the game's state just before or just after it (a rock may
    strike in between); the screenshot and the later state."""
    earlier = player.events("hello: state", 0)[-1]
    image = screenshot(window)
    later = state_after(player, player.mark(), "tick")
    problems = [frame_problems(image, record) for record in (earlier, later)]
    if all(problems):
        fail("%s: %s" % (what, "; ".join(problems[1])), player)
    return image, later


def wave_has_sound(path):
    """At least a tenth of the samples are audible."""
    _, samples = read_float_wave(path)
    return bool(samples) and sum(1 for s in samples if abs(s) > 1e-3) > len(samples) // 10


def check_assets(work):
    made = os.path.join(work, "made")
    subprocess.run([sys.executable, os.path.join(TOOLS_DIR, "make_sample_assets.py"), made], check=True)
    committed = os.path.join(SAMPLE, "assets")
    from PIL import Image
    fresh, kept = [Image.open(os.path.join(folder, "sprites.png")) for folder in (made, committed)]
    if (fresh.mode, fresh.size, fresh.tobytes()) != (kept.mode, kept.size, kept.tobytes()):
        fail("samples/hello/assets/sprites.png does not hold the pixels that tools/make_sample_assets.py writes")
    for name in ("pickup.ogg", "crash.ogg", "music.ogg"):
        lengths = [subprocess.run(["soxi", "-D", os.path.join(folder, name)], capture_output=True, text=True,
                                  check=True).stdout.strip() for folder in (made, committed)]
        if lengths[0] != lengths[1]:
            fail("%s lasts %s s, the generator makes it %s s" % (name, lengths[1], lengths[0]))


def sqlite(game, sql):
    return subprocess.run(["sqlite3", os.path.join(game, "jsb.sqlite"), sql],
                          capture_output=True, text=True, check=True).stdout


def main():
    player_path = sys.argv[1]
    with scratch_folder("korrin-sample-game-") as work:
        check_assets(work)
        game = os.path.join(work, "hello")
        shutil.copytree(SAMPLE, game, ignore=shutil.ignore_patterns("jsb.sqlite*"))
        wave = os.path.join(work, "played.wav")
        config = os.path.join(work, "alsoft.conf")
        open(config, "w").write("[general]\ndrivers=wave\nfrequency=44100\nchannels=stereo\nsample-type=float32\n"
                                "[wave]\nfile=%s\n" % wave)
        env = player_environment(ALSOFT_DRIVERS="wave", ALSOFT_CONF=config)

        player = Player(player_path, game, env=env)
        start = line_with(player, "JS: hello: Star Catcher")
        if "best 0," not in start or "music -1" in start:
            fail("first start line: %s" % start, player)
        if "drawing with WebGL" not in start:
            fail("the game found no WebGL on __gl: %s" % start, player)
        player.wait_for("JS: hello: sprites 128x32")
        window = find_window(player)
        xdotool("windowfocus", "--sync", window)
        first = state_after(player, player.mark(), "tick")
        if first["view"] != list(WINDOW) or first["lives"] != 3 or first["over"]:
            fail("the first run's state: %s" % first, player)

        # The ship sits still until it is steered: its picture matches the state.
        time.sleep(1.2)
        shot, before = check_frame(player, window, "before steering")
        score_pixels = shot.crop(SCORE_BOX).tobytes()

        # Steering under a star with the mouse catches it: ten points and the pickup sound.
        caught = catch_a_star(player, window)
        if caught["sound"] < 0 or caught["score"] < before["score"] + 10:
            fail("the catch: %s, before it: %s" % (caught, before), player)

        # Holding the mouse button near the left edge steers the ship there.
        mark = player.mark()
        xdotool("mousemove", "--window", window, 120, WINDOW[1] - 50)
        hold(("mousedown", 1), 1.8)
        xdotool("mouseup", 1)
        pressed = player.wait_for('"reason":"mouse 120"', after=mark)  # past the catch's own release
        steered = state_after(player, pressed, "mouse up")
        if abs(steered["ship"]["x"] - 120) > 2:
            fail("the mouse held at x=120 left the ship at %s" % steered["ship"], player)

        # Holding Right moves it right, on screen as in the game.
        mark = player.mark()
        hold(("keydown", "Right"), 0.4)
        xdotool("keyup", "Right")
        moved = state_after(player, mark, "release right")
        if not moved["ship"]["x"] > steered["ship"]["x"] + 60:
            fail("Right held for 0.4 s moved the ship from %s to %s" % (steered["ship"], moved["ship"]), player)
        check_frame(player, window, "after Right")

        # The score rose with the seconds survived, and its text with it.
        later = state_after(player, player.mark(), "tick")
        if not later["score"] > before["score"] or later["best"] != later["score"]:
            fail("score went from %s to %s" % (before, later), player)
        shot, _ = check_frame(player, window, "after steering")
        if shot.crop(SCORE_BOX).tobytes() == score_pixels:
            fail("the score text did not change with the score", player)

        # Minimised, the run stands still; restored, it goes on.
        mark = player.mark()
        set_wm_state(int(window), ICONIC_STATE)
        paused = state_after(player, mark, "pause")
        time.sleep(1.2)
        set_wm_state(int(window), NORMAL_STATE)
        resumed = state_after(player, mark, "resume")
        if (resumed["score"], resumed["things"]) != (paused["score"], paused["things"]):
            fail("the run went on while minimised: %s, then %s" % (paused, resumed), player)
        xdotool("windowfocus", "--sync", window)

        # A smaller window: the game learns its size and keeps the ship at the bottom.
        mark = player.mark()
        xdotool("windowsize", "--sync", window, 640, 480)
        resized = state_after(player, mark, "resize")
        if resized["view"] != [640, 480] or resized["ship"]["y"] != 480 - 48:
            fail("after resizing to 640 x 480: %s" % resized, player)
        time.sleep(0.3)
        check_frame(player, window, "after resizing")

        # Escape ends the game and keeps the best score.
        mark = player.mark()
        xdotool("key", "Escape")
        ended = state_after(player, mark, "escape")
        status = player.wait_exit()
        if status != 0:
            fail("exit status %s after Escape" % status, player)
        stored = sqlite(game, "SELECT value FROM data WHERE key = 'best';").strip()
        if stored != str(ended["best"]) or ended["best"] <= 0:
            fail("jsb.sqlite holds best %r, the game ended with %s" % (stored, ended), player)
        errors = [line for line in player.output() if ERROR_LINE.search(line)]
        if errors:
            fail("error lines: %s" % errors[:5], player)
        if not wave_has_sound(wave):
            fail("the wave output holds no sound")

        # The next run starts from the stored best score.
        again = Player(player_path, game, env=env)
        line = line_with(again, "JS: hello: Star Catcher")
        if ("best %s," % stored) not in line:
            fail("the second run started with %r, the store holds %s" % (line, stored), again)
        find_window(again)
        again.wait_for("JS: hello: state")
        xdotool("key", "--window", find_window(again), "Escape")
        if again.wait_exit() != 0:
            fail("the second run did not end on Escape", again)
    print("PASS")


if __name__ == "__main__":
    use_system_python()
    run_check(main, SCREEN)

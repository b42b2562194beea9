#!/usr/bin/env python3
"""The 2D canvas and the local store through the real player, run twice on one game folder.

First run: the script registers DejaVu Sans with jsb.loadFont, draws "Korrin" on a
jsb.CanvasRenderingContext2D in that family, receives the RGBA buffer through its callback, prints
it as hex ("JS: PIXELS w h hex"), stores two items in sys.localStorage and closes. The check writes
the pixels as a PNG with PIL, finds the text in it where the script drew it, and reads the items
back from "jsb.sqlite" in the game folder with the sqlite3 tool. Second run: the script reads the
items and counts its launches; they must have survived.

Usage: check.py PLAYER GAMEDIR (GAMEDIR is not used; starts its own Xvfb display)."""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import Player, fail, run_check, scratch_folder, use_system_python, write_game  # noqa: E402

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
WIDTH, HEIGHT, X, Y, SIZE = 240, 64, 12, 10, 36

ADAPTER = open(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                            "engine_basics", "jsb-adapter", "jsb-builtin.js")).read()

MAIN = """
var launches = Number(sys.localStorage.getItem('launches') || '0') + 1;
sys.localStorage.setItem('launches', launches);
if (launches === 1) {
    var family = jsb.loadFont('DejaVuSans', "url('fonts/DejaVuSans.ttf') format('truetype')");
    console.log('LOADFONT ' + family);
    var canvas = new jsb.CanvasRenderingContext2D(%(w)d, %(h)d);
    var pixels = null;
    canvas._setCanvasBufferUpdatedCallback(function (data) { pixels = data; });
    canvas._setPremultiply(false);
    canvas.font = '%(size)dpx DejaVuSans';
    canvas.textBaseline = 'top';
    canvas.fillStyle = '#ff8000';
    canvas.fillText('Korrin', %(x)d, %(y)d);
    var hex = '';
    for (var i = 0; i < pixels.length; ++i) hex += (pixels[i] < 16 ? '0' : '') + pixels[i].toString(16);
    console.log('PIXELS ' + canvas._width + ' ' + canvas._height + ' ' + hex);
    sys.localStorage.setItem('greeting', 'hello canvas');
}
console.log('STORE ' + JSON.stringify([launches, sys.localStorage.getItem('greeting')]));
close();
""" % {"w": WIDTH, "h": HEIGHT, "size": SIZE, "x": X, "y": Y}


def run_player(player_path, game):
    player = Player(player_path, game)
    player.wait_for("JS: STORE ")
    status = player.wait_exit()
    if status != 0:
        fail("exit status %s" % status, player)
    return player


def sqlite(game, sql):
    return subprocess.run(["sqlite3", os.path.join(game, "jsb.sqlite"), sql],
                          capture_output=True, text=True, check=True).stdout


def check_pixels(player, folder):
    from PIL import Image, ImageDraw, ImageFont
    line = player.output()[player.wait_for("JS: PIXELS ")]
    width, height, hex_text = line.split("JS: PIXELS ", 1)[1].split(" ")
    if (int(width), int(height)) != (WIDTH, HEIGHT):
        fail("canvas size %s x %s" % (width, height), player)
    data = bytes.fromhex(hex_text)
    if len(data) != WIDTH * HEIGHT * 4:
        fail("%d bytes of pixels" % len(data), player)
    image = Image.frombytes("RGBA", (WIDTH, HEIGHT), data)
    png = os.path.join(folder, "canvas.png")
    image.save(png)
    box = Image.open(png).getchannel("A").getbbox()
    if box is None:
        fail("the PNG shows no text")
    left, top, right, bottom = box
    # FreeType's own drawing of the face at that size, through PIL, with the left end of the
    # ascender line at (0, 0); the canvas emboldens a regular face, so it may come out wider.
    font = ImageFont.truetype(FONT, SIZE, layout_engine=ImageFont.Layout.BASIC)
    ascent, descent = font.getmetrics()
    reference = Image.new("L", (4 * WIDTH, 4 * HEIGHT))
    ImageDraw.Draw(reference).text((16, 16), "Korrin", font=font, fill=255, anchor="la")
    ink = [v - 16 for v in reference.getbbox()]
    problems = []
    if abs(left - (X + ink[0])) > 2:
        problems.append("text starts at x=%d, expected about %d" % (left, X + ink[0]))
    if abs(top - (Y + SIZE - ascent + ink[1])) > 2:
        problems.append("text top at y=%d, expected about %d" % (top, Y + SIZE - ascent + ink[1]))
    if not (0.9 * (ink[2] - ink[0]) <= right - left <= 1.25 * (ink[2] - ink[0])):
        problems.append("text %d wide, the face draws it %d wide" % (right - left, ink[2] - ink[0]))
    colours = {image.getpixel((x, y))[:3] for x in range(left, right) for y in range(top, bottom)
               if image.getpixel((x, y))[3] > 0}
    if colours != {(255, 128, 0)}:
        problems.append("text colours %s" % sorted(colours)[:5])
    if problems:
        fail("; ".join(problems) + " (PNG at %s)" % png)


def main():
    player_path = sys.argv[1]
    with scratch_folder("korrin-canvas-storage-") as folder:
        game = os.path.join(folder, "game")
        write_game(game, {"jsb-adapter/jsb-builtin.js": ADAPTER, "main.js": MAIN})
        os.makedirs(os.path.join(game, "fonts"))
        shutil.copy(FONT, os.path.join(game, "fonts", "DejaVuSans.ttf"))

        first = run_player(player_path, game)
        first.wait_for("JS: LOADFONT DejaVuSans")
        check_pixels(first, folder)
        first.wait_for('JS: STORE [1,"hello canvas"]')
        stored = sqlite(game, "SELECT key || '=' || value FROM data WHERE key IN ('greeting', 'launches') ORDER BY key;")
        if stored != "greeting=hello canvas\nlaunches=1\n":
            fail("jsb.sqlite after the first run holds %r" % stored, first)

        second = run_player(player_path, game)
        second.wait_for('JS: STORE [2,"hello canvas"]')
        if sqlite(game, "SELECT value FROM data WHERE key = 'launches';") != "2\n":
            fail("the launch count did not reach the store", second)
    print("PASS")


if __name__ == "__main__":
    use_system_python()
    run_check(main)

#!/usr/bin/env python3
"""A label drawn by a script through jsb.LabelRenderer in the real player (main.js beside this
file): the script writes the label's "_cfg" and "_layout" blocks at the offsets the engine
publishes, sets "Hello, world" in DejaVu Sans 24 px, a 120-pixel box that wraps, centred
alignment, white text and a 2-pixel red outline, and draws it through the render flow with its
own distance-field effect. The check reads the window back with ImageMagick's import:

  - lit pixels only inside the label's box (120 wide, two 40-pixel lines, at the window centre),
    and only the text and outline colours;
  - two lines, the upper one the wider ("Hello, wo" over "rld": lines break at any character),
    each centred in the box within a few pixels;
  - the outline colour around the glyphs: no text pixel touches the background.

Then a space key changes the text to "Hi" and the outline to green with the content flag alone:
one line, green outline, no red left. "r" restarts the script world, whose new label must look
like the first one (the process-wide glyph atlases outlive the old one). "d" drops the label
and collects it: the node goes on drawing its last fill. The laid-out size
reaches the component's node through setContentSize, the native side clears the update flags,
and "q" ends the player with 0 and no error lines.

Usage: check.py PLAYER GAMEDIR (GAMEDIR holds main.js and label_kit.js, put before it after the shared scene; starts its own Xvfb
display)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import gamekit  # noqa: E402
from gamekit import report_case, run_check, scratch_folder, screenshot  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

BOX_WIDTH, LINE_HEIGHT, OUTLINE = 120, 40, 2
BLACK, WHITE = (0, 0, 0), (255, 255, 255)
RED, GREEN = (255, 0, 0), (0, 255, 0)
CENTRING_SLACK = 3  # px between the left and right margins of a centred line


def lit_pixels(image):
    """{(x, y): colour} of every pixel that is not the black background."""
    pixels = image.load()
    width, height = image.size
    return {(x, y): pixels[x, y] for y in range(height) for x in range(width) if pixels[x, y] != BLACK}


def bands(ys):
    """The runs of consecutive rows in ys, as (first, last) pairs."""
    runs = []
    for y in sorted(set(ys)):
        if runs and y == runs[-1][1] + 1:
            runs[-1][1] = y
        else:
            runs.append([y, y])
    return [tuple(run) for run in runs]


def judge_label(image, lines, outline_colour, other_outline):
    """The problems of a label of `lines` centred lines in the box at the window centre."""
    problems = []
    width, height = image.size
    centre_x, centre_y = width / 2, height / 2
    lit = lit_pixels(image)
    if not lit:
        return ["nothing drawn"]
    # The box: its width, the lines' height, and the outline beyond the glyphs' quads.
    half_w = BOX_WIDTH / 2 + OUTLINE + 1
    half_h = lines * LINE_HEIGHT / 2 + OUTLINE + 1
    outside = [p for p in lit if abs(p[0] + 0.5 - centre_x) > half_w or abs(p[1] + 0.5 - centre_y) > half_h]
    if outside:
        xs, ys = [p[0] for p in lit], [p[1] for p in lit]
        problems.append("%d lit pixels outside the box %.0f..%.0f x %.0f..%.0f (lit %d..%d x %d..%d)" % (
            len(outside), centre_x - half_w, centre_x + half_w, centre_y - half_h, centre_y + half_h,
            min(xs), max(xs), min(ys), max(ys)))
    colours = {}
    for colour in lit.values():
        colours[colour] = colours.get(colour, 0) + 1
    strange = {c: n for c, n in colours.items() if c not in (WHITE, outline_colour)}
    if strange:
        problems.append("colours other than the text's and the outline's: %s" % sorted(strange.items())[:5])
    if colours.get(other_outline):
        problems.append("%d pixels still in the old outline colour %s" % (colours[other_outline], other_outline))
    if colours.get(WHITE, 0) < 60 * lines:
        problems.append("only %d text pixels" % colours.get(WHITE, 0))
    if colours.get(outline_colour, 0) < 120 * lines:
        problems.append("only %d outline pixels" % colours.get(outline_colour, 0))
    # The outline lies around the glyphs: no text pixel borders on the background.
    bare = [p for p, c in lit.items() if c == WHITE and any(
        (p[0] + dx, p[1] + dy) not in lit for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))]
    if bare:
        problems.append("%d text pixels touch the background (no outline there), e.g. %s" % (len(bare), bare[:3]))
    rows = bands(p[1] for p in lit)
    if len(rows) != lines:
        problems.append("%d bands of rows %s, expected %d lines" % (len(rows), rows, lines))
        return problems
    left_edge, right_edge = centre_x - BOX_WIDTH / 2, centre_x + BOX_WIDTH / 2
    widths = []
    for first, last in rows:
        xs = [p[0] for p in lit if first <= p[1] <= last]
        left, right = min(xs) - left_edge, right_edge - (max(xs) + 1)
        widths.append(max(xs) + 1 - min(xs))
        if abs(left - right) > CENTRING_SLACK:
            problems.append("the line in rows %d..%d is not centred: margins %.1f and %.1f" % (first, last, left, right))
    if lines == 2:
        spacing = (rows[1][0] + rows[1][1]) / 2 - (rows[0][0] + rows[0][1]) / 2
        if abs(spacing - LINE_HEIGHT) > 8:
            problems.append("line centres %.1f px apart, line height %d" % (spacing, LINE_HEIGHT))
        if widths[0] <= widths[1]:
            problems.append("the upper line (%d px) is not wider than the lower (%d px): not \"Hello, wo\" over "
                            "\"rld\" the right way up" % tuple(widths))
    return problems


def main():
    from PIL import Image
    player_path, gamedir = sys.argv[1], sys.argv[2]
    verdicts = []
    with scratch_folder("korrin-label-draw-") as folder:
        script = gamekit.middleware_script(gamedir, [], os.path.join(gamedir, "label_kit.js"))
        player, window, view = gamekit.start_middleware_game(player_path, folder, script)
        drawn = player.wait_for("JS: DRAWN 1 ")

        shots = {}
        for shot, phase, key in (("first", 1, None), ("changed", 2, "space"), ("restarted", 1, "r")):
            if key:
                gamekit.press(window, key)
                drawn = player.wait_for("JS: DRAWN %d " % phase, after=drawn + 1)
            shots[shot] = os.path.join(folder, shot + ".png")
            screenshot(window, shots[shot], player)

        problems = []
        first = Image.open(shots["first"]).convert("RGB")
        if list(first.size) != view:
            problems.append("the window is %dx%d, the script saw %s" % (first.size + (view,)))
        problems += judge_label(first, 2, RED, GREEN)
        verdicts.append(report_case("\"Hello, world\" wrapped, centred and outlined in its box", problems, player))

        problems = judge_label(Image.open(shots["changed"]).convert("RGB"), 1, GREEN, RED)
        verdicts.append(report_case("a new text and outline colour through the content flag", problems, player))

        problems = judge_label(Image.open(shots["restarted"]).convert("RGB"), 2, RED, GREEN)
        verdicts.append(report_case("the same label again after a restart of the script world", problems, player))

        # The game drops its label: the script object is collected, and the node's custom assembler
        # keeps drawing its last fill from the buffers, effects and atlas page it holds.
        dropped = player.mark()
        gamekit.press(window, "d")
        player.wait_for("JS: FRAMES AFTER DROP 5", after=dropped)
        shots["dropped"] = os.path.join(folder, "dropped.png")
        screenshot(window, shots["dropped"], player)
        problems = judge_label(Image.open(shots["dropped"]).convert("RGB"), 2, RED, GREEN)
        collected = [line for line in player.output()[dropped:] if "(js->native map) size:" in line][:2]
        sizes = [int(line.split("size:")[1].split(",")[0]) for line in collected]
        if len(sizes) != 2 or sizes[1] >= sizes[0]:
            problems.append("the collection freed no native object: %s" % collected)
        verdicts.append(report_case("the node keeps its last fill after the label is collected", problems, player))

        problems = []
        for text in ("JS: CONTENT SIZE 120 80", "JS: CONTENT SIZE 120 40", "JS: DRAWN 1 flags=0 calls=1",
                     "JS: DRAWN 2 flags=0 calls=1"):
            if not player.find(text):
                problems.append("no line %r" % text)
        gamekit.press(window, "q")
        status = player.wait_exit()
        if status != 0:
            problems.append("the player exited with %s" % status)
        errors = gamekit.error_lines(player)
        if errors:
            problems.append("error lines: %s" % errors[:3])
        verdicts.append(report_case("content size, cleared flags, one draw, a clean exit", problems, player))
        if False in verdicts:
            print("screenshots kept in %s" % folder)
            os.environ["KORRIN_KEEP_OUTPUT"] = "1"
    gamekit.finish(verdicts)


if __name__ == "__main__":
    gamekit.use_system_python()
    run_check(main)

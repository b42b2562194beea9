#!/usr/bin/env python3
"""The file system and the text input box through the real player, on a copy of the game in a
temporary folder: main.js writes, lists, reads back and removes files with jsb.FileUtils under the
writable path (the game folder). Then characters typed into the window (XTEST through
xdotool) reach jsb.onTextInput as "input" events with the whole text, also for characters of two
and four UTF-8 bytes; Backspace removes a whole character; maxLength counts characters; Enter
completes a single-line box and hides it; a multi-line box takes Enter as a line break; a click
inside the box stays with it, a click outside completes the box and still reaches jsb.onMouseDown;
keys reach the scripts' handlers only while no box is shown; after "__restartVM" the new world's
jsb.onTextInput gets the events.

Usage: check.py PLAYER GAMEDIR (starts its own Xvfb display)."""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import TIMEOUT, Player, fail, find_window, map_characters, run_check, xdotool  # noqa: E402


def text_events(player, after, count):
    """The first `count` TEXT events from `after` on, as (event, text) pairs."""
    deadline = time.time() + TIMEOUT
    while time.time() < deadline and len(player.events("TEXT", after)) < count:
        time.sleep(0.05)
    return [(e["event"], e["text"]) for e in player.events("TEXT", after)]


def expect_text(player, after, expected, what):
    seen = text_events(player, after, len(expected))
    if seen != expected:
        fail("%s: text events %s, expected %s" % (what, seen, expected), player)


def key(name):
    xdotool("key", name)


def type_text(text):
    for character in text:
        xdotool("type", character)


def main():
    map_characters("\u00e9\U0001F600")
    gamedir = tempfile.mkdtemp(prefix="korrin-input-box-")
    shutil.copytree(sys.argv[2], gamedir, dirs_exist_ok=True, ignore=shutil.ignore_patterns("check.py", "jsb.sqlite"))
    try:
        run_game(sys.argv[1], gamedir)
    finally:
        shutil.rmtree(gamedir, ignore_errors=True)


def run_game(player_path, gamedir):
    player = Player(player_path, gamedir)
    player.wait_for("JS: GAME START")
    files = player.events("FILES", 0)
    expected = {"made": True, "wrote": True, "listed": ["a.txt", "b.bin"], "readBack": "h\u00e9llo|1,2,255",
                "removed": True, "gone": True}
    if files != [expected]:
        fail("the file steps gave %s, expected %s" % (files, [expected]), player)
    if os.path.exists(os.path.join(gamedir, "notes")):
        fail("the notes folder is still on disk", player)
    window = find_window(player)
    xdotool("windowfocus", "--sync", window)

    # A single-line box of at most 6 characters.
    mark = player.mark()
    key("1")
    player.wait_for('JS: SHOWN {"box":1}', after=mark)
    mark = player.mark()
    type_text("\u00e9\U0001F600ab")
    expect_text(player, mark, [("input", "\u00e9"), ("input", "\u00e9\U0001F600"), ("input", "\u00e9\U0001F600a"),
                               ("input", "\u00e9\U0001F600ab")], "typing")
    mark = player.mark()
    key("BackSpace")
    key("BackSpace")
    key("BackSpace")
    expect_text(player, mark, [("input", "\u00e9\U0001F600a"), ("input", "\u00e9\U0001F600"), ("input", "\u00e9")],
                "Backspace removes whole characters")
    # Six characters (not bytes) at most: "5" is refused, so the Backspace after it removes "3".
    mark = player.mark()
    type_text("wxyz35")
    key("BackSpace")
    expect_text(player, mark, [("input", "\u00e9w"), ("input", "\u00e9wx"), ("input", "\u00e9wxy"),
                               ("input", "\u00e9wxyz"), ("input", "\u00e9wxyz3"), ("input", "\u00e9wxyz")],
                "maxLength")
    mark = player.mark()
    key("Return")
    expect_text(player, mark, [("complete", "\u00e9wxyz")], "Enter")

    # The box is gone: keys reach the scripts again. A multi-line box with a default text.
    mark = player.mark()
    key("2")
    player.wait_for('JS: SHOWN {"box":2}', after=mark)
    mark = player.mark()
    type_text("a")
    key("Return")
    expect_text(player, mark, [("input", "hia"), ("input", "hia\n")], "a line break in a multi-line box")
    # The box spans x 100..500 and, 980 pixels high, y 840..880 in window coordinates.
    mark = player.mark()
    xdotool("mousemove", "--window", window, "--sync", 150, 845)
    xdotool("click", 1)
    xdotool("mousemove", "--window", window, "--sync", 150, 835)
    xdotool("click", 1)
    player.wait_for("JS: MOUSEDOWN", after=mark)
    order = [line.split("JS: ", 1)[1].split(" ", 1)[0] for line in player.output()[mark:] if "JS: " in line]
    if order != ["TEXT", "MOUSEDOWN"] or player.events("MOUSEDOWN", mark) != [{"x": 150, "y": 835}]:
        fail("a click inside, then one outside gave %s" % player.output()[mark:], player)
    expect_text(player, mark, [("complete", "hia\n")], "a click outside")
    downs = [e["keyCode"] for e in player.events("KEYDOWN", 0)]
    if downs != [49, 50]:
        fail("keys typed into a box reached the scripts: %s" % downs, player)

    # Shown and hidden at once: keys go to the scripts, no text events.
    mark = player.mark()
    key("3")
    player.wait_for('JS: SHOWN {"box":3}', after=mark)
    key("k")
    player.wait_for('JS: KEYDOWN {"keyCode":75}', after=mark)
    if player.events("TEXT", mark):
        fail("a hidden box sent %s" % player.events("TEXT", mark), player)

    # A restarted script world gets the events in its own handler.
    mark = player.mark()
    key("r")
    player.wait_for("JS: GAME START", after=mark)
    mark = player.mark()
    key("1")
    player.wait_for('JS: SHOWN {"box":1}', after=mark)
    type_text("\u00e9")
    key("Return")
    expect_text(player, mark, [("input", "\u00e9"), ("complete", "\u00e9")], "after a restart")

    key("q")
    status = player.wait_exit()
    if status != 0:
        fail("exit status %s after close()" % status, player)
    print("PASS")


if __name__ == "__main__":
    run_check(main)

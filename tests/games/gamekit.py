"""Shared helpers of the game checks (tests/games/*/check.py).

A check starts the real player on a game folder, reads its output line by
line while it runs, waits for marker lines (console.log in a script gives a
"JS: ..." line), drives the window with xdotool and finally looks at the
exit status. Each check runs inside its own private Xvfb display, so that
input and window-manager messages reach only its own players.

A check ends a player as its user would, by closing its window (`stop`, and
`run_check` for every player still running when the check passed), and the
player must then exit with status 0: under the sanitizer build that is where
the leak checker reports at exit, and its report fails the check. Only a check
that already failed kills its players.

A check imports it with
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    import gamekit
"""
import array
import contextlib
import json
import mmap
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "window"))
from x11 import (ICONIC_STATE, NORMAL_STATE, PrivateDisplay, map_characters, send_delete_window,  # noqa: E402,F401
                 set_wm_state)

TIMEOUT = 30
# A sanitizer build's exit (the engine's teardown, then the leak checker's scan) on a loaded machine.
EXIT_TIMEOUT = 60
TOOLS_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools")


_started = []  # every Player, so that none outlives its check


class Player:
    """One player process whose standard output and error are collected as lines."""

    def __init__(self, player, gamedir, env=None):
        self.lines = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen([player, gamedir], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, errors="replace", env=env)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        _started.append(self)

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def output(self):
        with self.lock:
            return list(self.lines)

    def mark(self):
        """The index of the next line, to look only at what comes later."""
        with self.lock:
            return len(self.lines)

    def find(self, text, after=0):
        """Indexes of the lines from `after` on that contain text."""
        return [i for i, line in enumerate(self.output()) if i >= after and text in line]

    def wait_for(self, text, count=1, after=0):
        """Index of the count-th line at or after `after` that contains text."""
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            exited = self.process.poll() is not None
            if exited:
                self.reader.join(TIMEOUT)  # every line the player wrote is in
            found = self.find(text, after)
            if len(found) >= count:
                return found[count - 1]
            if exited:
                fail("player exited (%s) before printing %r" % (self.process.returncode, text), self)
            time.sleep(0.05)
        fail("timed out waiting for %r" % text, self)

    def events(self, kind, after):
        """The JSON records of the "JS: <kind> {...}" lines from index `after` on."""
        marker = "JS: " + kind + " "
        return [json.loads(line.split(marker, 1)[1]) for line in self.output()[after:] if marker in line]

    def wait_exit(self, timeout=TIMEOUT, kill_late=False):
        """The exit status, after every line has been read. A player still
        running after timeout fails the check, or with kill_late is killed
        and gives None."""
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            if not kill_late:
                fail("the player did not exit", self)
            self.kill()
            status = None
        self.reader.join(timeout)
        return status

    def window(self):
        """The id of the player's first X window, or None while it has none."""
        found = subprocess.run(["xdotool", "search", "--pid", str(self.process.pid)], capture_output=True, text=True)
        ids = found.stdout.split()
        return ids[0] if ids else None

    def stop(self):
        """Ends a running player by closing its window (by SIGTERM while it has none); the check
        fails unless it then exits with status 0 within EXIT_TIMEOUT."""
        if self.process.poll() is not None:
            return
        window = self.window()
        if window is not None:
            send_delete_window(int(window))
        else:
            self.process.terminate()
        status = self.wait_exit(timeout=EXIT_TIMEOUT, kill_late=True)
        if status is None:
            fail("the player was still running %d s after it was asked to close, and was killed" % EXIT_TIMEOUT, self)
        if status != 0:
            fail("the player exited with status %d after it was asked to close" % status, self)

    def kill(self):
        """The last resort, for a check that has already failed."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


# The first line of a report of AddressSanitizer, LeakSanitizer or UndefinedBehaviorSanitizer.
SANITIZER_REPORT = ("==ERROR: ", ": runtime error: ")
SANITIZER_REPORT_LINES = 1000


def print_output_tail(player):
    """The player's last 80 lines, or its output from a sanitizer's first report on (a report of
    leaks at exit is longer than 80 lines, and its first leaks are the largest)."""
    lines = player.output()
    report = [i for i, line in enumerate(lines) if any(marker in line for marker in SANITIZER_REPORT)]
    if report:
        print("---- player output from the sanitizer's report on ----")
        shown = lines[report[0]:report[0] + SANITIZER_REPORT_LINES]
    else:
        print("---- player output (last 80 lines) ----")
        shown = lines[-80:]
    for line in shown:
        print(line)


def fail(message, player=None):
    print("FAIL: " + message)
    if player is not None:
        player.kill()
        player.reader.join(TIMEOUT)  # every line, a report at exit included
        print_output_tail(player)
    sys.exit(1)


def report_case(name, problems, player):
    """Prints one case's verdict (with the player's output when it failed); True when it passed."""
    if not problems:
        print("ok: " + name)
        return True
    print("FAIL: %s:\n  %s" % (name, "\n  ".join(problems)))
    print_output_tail(player)
    return False


def finish(verdicts):
    """Ends a check of several cases: status 1 unless every verdict is True."""
    failed = verdicts.count(False)
    if failed:
        print("FAIL: %d of %d cases" % (failed, len(verdicts)))
        sys.exit(1)
    print("PASS")


def error_lines(player):
    """The player's error lines so far: engine errors and uncaught script exceptions."""
    return [line for line in player.output() if line.startswith("E/") or "Uncaught" in line]


def end_picture_check(player, verdicts, folder):
    """Ends a picture check's run: one more verdict, that the player wrote no error lines; the
    folder with its screenshots kept (and named) when any verdict failed; the player stopped."""
    errors = error_lines(player)
    verdicts.append(report_case("no error lines", ["error lines: %s" % errors[:3]] if errors else [], player))
    if False in verdicts:
        print("screenshots kept in %s" % folder)
        os.environ["KORRIN_KEEP_OUTPUT"] = "1"
    player.stop()


def find_window(player):
    """The first X window of the player's process."""
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        window = player.window()
        if window is not None:
            return window
        if player.process.poll() is not None:
            break
        time.sleep(0.1)
    fail("no window appeared", player)


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, capture_output=True)


def press(window, key):
    """Gives the window the focus and presses a key (an xdotool key name) in it."""
    subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)


def screenshot(window, path, player):
    """Saves the window's picture to path (ImageMagick's import); a failure fails the check."""
    taken = subprocess.run(["import", "-window", window, path], capture_output=True, text=True)
    if taken.returncode != 0:
        fail("import failed: " + taken.stderr, player)


@contextlib.contextmanager
def scratch_folder(prefix, keep_on_failure=False):
    """A fresh folder for a check's game and pictures, removed at the end unless
    KORRIN_KEEP_OUTPUT is set (keep_on_failure sets it when the check fails)."""
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        yield folder
    except SystemExit:
        if keep_on_failure:
            os.environ["KORRIN_KEEP_OUTPUT"] = "1"
        raise
    finally:
        if not os.environ.get("KORRIN_KEEP_OUTPUT"):
            shutil.rmtree(folder, ignore_errors=True)


def write_game(root, files):
    """Writes a game folder: files maps a path relative to root to its text or bytes."""
    for relative, content in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode("utf-8") if isinstance(content, str) else content)


MIDDLEWARE_SCENE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "middleware_scene.js")
MIDDLEWARE_ADAPTER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "engine_basics", "jsb-adapter",
                                  "jsb-builtin.js")


def middleware_script(gamedir, values, *scripts):
    """The main.js of a middleware game: a var line for each (name, value) of values (the value as
    JSON), the shared scene (middleware_scene.js), the given script files, then gamedir's main.js."""
    lines = "".join("var %s = %s;\n" % (name, json.dumps(value)) for name, value in values)
    parts = [MIDDLEWARE_SCENE] + list(scripts) + [os.path.join(gamedir, "main.js")]
    return lines + "".join(open(path).read() for path in parts)


def start_middleware_game(player_path, folder, script):
    """Writes a middleware game (the engine_basics adapter, script as its main.js) into folder/game,
    starts the player on it and waits for its renderer: (player, window, view), view the [width,
    height] the script logs."""
    game = os.path.join(folder, "game")
    write_game(game, {"jsb-adapter/jsb-builtin.js": open(MIDDLEWARE_ADAPTER).read(), "main.js": script})
    player = Player(player_path, game)
    window = find_window(player)
    player.wait_for("JS: RENDERER true")
    return player, window, player.events("VIEW", player.wait_for("JS: VIEW "))[0]


def wait_for_hold(player, window, index, after=0):
    """Index of the line of hold `index` of a game stepping by holds.js: hold 0 comes by itself (at
    or after `after`), each later one once "n" is pressed."""
    if index > 0:
        after = player.mark()
        press(window, "n")
    return player.wait_for("JS: HOLD %d" % index, after=after)


def make_jsc(text, key, output, gzip=False):
    """Writes output, the compiled form of the script text under key, with tools/fixtures/make_jsc.py."""
    os.makedirs(os.path.dirname(output), exist_ok=True)
    command = [sys.executable, os.path.join(TOOLS_DIR, "fixtures", "make_jsc.py"), "--key", key]
    if gzip:
        command.append("--gzip")
    made = subprocess.run(command + ["-", output], input=text.encode("utf-8"), capture_output=True)
    if made.returncode != 0:
        fail("make_jsc.py failed: " + made.stderr.decode("utf-8", "replace"))


def player_environment(**settings):
    """The player's environment: this one without a script key, then `settings` (None removes)."""
    env = dict(os.environ)
    env.pop("KORRIN_SCRIPT_KEY", None)
    for name, value in settings.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def sanitized(player_path):
    """Whether the player was built with AddressSanitizer (tools/test.sh --asan): it calls the
    sanitizer's start-up."""
    with open(player_path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as image:
        return image.find(b"__asan_init") >= 0


def use_system_python():
    """Runs the check again under the system interpreter when another one started it: PIL and
    NumPy are Debian packages."""
    if not os.environ.get("KORRIN_SYSTEM_PYTHON") and sys.executable != "/usr/bin/python3":
        os.environ["KORRIN_SYSTEM_PYTHON"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)


def read_float_wave(path):
    """(channels, rate, bits) and the interleaved samples of a float WAVE file as OpenAL Soft's
    "wave" driver writes it; samples is None when the file has no data chunk."""
    data = open(path, "rb").read()
    layout, at = None, 12
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            channels, rate = struct.unpack("<HI", data[at + 10:at + 16])
            layout = (channels, rate, struct.unpack("<H", data[at + 22:at + 24])[0])
        if chunk == b"data":
            samples = array.array("f")
            body = data[at + 8:at + 8 + size]
            samples.frombytes(body[:len(body) // 4 * 4])
            return layout, samples
        at += 8 + size + (size & 1)
    return layout, None


def run_check(main, screen="1920x1080x24"):
    """Runs main() inside a private display of that size; no player outlives it. When main
    returns, the players still running are ended as `stop` ends them."""
    with PrivateDisplay(screen):
        try:
            main()
            for player in _started:
                player.stop()
        finally:
            for player in _started:
                player.kill()

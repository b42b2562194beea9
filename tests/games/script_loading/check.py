#!/usr/bin/env python3
"""The player's start-up runs "jsb-adapter/jsb-builtin.js" and, about one
second later, "main.js", each in its compiled ".jsc" form when there is one
(made here by tools/fixtures/make_jsc.py, with a plain or a gzip payload)
and in its plain form otherwise. The script key comes from KORRIN_SCRIPT_KEY,
else from the "script_key" line of "korrin.settings" in the game folder. A
compiled script that does not decrypt under the key is refused with the
loader's error line, the plain file beside it is not run, and no key ever
shows in the output.

Each case is a game folder written into a temporary directory; the player
runs on it until main.js closes it (or the adapter's watchdog does, when
main.js never ran) and must exit with status 0.

Usage: check.py PLAYER GAMEDIR (GAMEDIR is not used; starts its own Xvfb display)."""
import collections
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import Player, finish, make_jsc, player_environment, report_case, run_check, write_game  # noqa: E402

ADAPTER = "jsb-adapter/jsb-builtin.js"
MAIN = "main.js"

# 13 bytes (the cipher pads it to 16); the wrong key differs in the last one only.
KEY = "Tq7-game-key!"
WRONG_KEY = "Tq7-game-key?"

SCRIPTS = {
    # The adapter also keeps a watchdog, so that a game whose main.js never
    # runs still ends (with status 0) and shows what happened.
    ADAPTER: """
var adapterAt = performance.now();
var mainDone = false;
console.log('ADAPTER RAN form=%s', '{form}');
function gameTick() {
    if (!mainDone && performance.now() - adapterAt > 3000) {
        mainDone = true;
        console.log('WATCHDOG CLOSE');
        close();
    }
}
""",
    MAIN: """
mainDone = true;
console.log('MAIN RAN form=%s after=%d', '{form}', Math.round(performance.now() - adapterAt));
close();
""",
}

# What a plain file beside a compiled one prints if it is ever run.
DECOY = "console.log('DECOY RAN %s'); close();\n"

# Where the compiled ones' key comes from, and the payload of each script:
# "plain" (script file), "jsc" (compiled, plain payload), "jsc-gzip".
Case = collections.namedtuple("Case", "name forms env settings refused")
CASES = [
    Case("plain scripts, no key", {ADAPTER: "plain", MAIN: "plain"}, None, None, None),
    Case("compiled, key from the environment", {ADAPTER: "jsc", MAIN: "jsc"}, KEY, None, None),
    Case("compiled gzip, key from the environment", {ADAPTER: "jsc-gzip", MAIN: "jsc-gzip"}, KEY, None, None),
    Case("compiled gzip, key from korrin.settings", {ADAPTER: "jsc-gzip", MAIN: "jsc-gzip"}, None,
         "script_key=%s\n" % KEY, None),
    Case("compiled, settings with comments and blanks", {ADAPTER: "jsc", MAIN: "jsc"}, None,
         "# shipped with the game\n\nwindow_title = x\n  script_key = %s  \n" % KEY, None),
    Case("the environment's key wins over the settings", {ADAPTER: "jsc-gzip", MAIN: "jsc"}, KEY,
         "script_key=%s\n" % WRONG_KEY, None),
    Case("compiled adapter, plain main.js", {ADAPTER: "jsc-gzip", MAIN: "plain"}, KEY, None, None),
    Case("wrong key from the environment", {ADAPTER: "plain", MAIN: "jsc"}, WRONG_KEY, None, MAIN),
    Case("wrong key from korrin.settings, gzip", {ADAPTER: "plain", MAIN: "jsc-gzip"}, None,
         "script_key=%s\n" % WRONG_KEY, MAIN),
    Case("compiled main.js but no key at all", {ADAPTER: "plain", MAIN: "jsc"}, None, None, MAIN),
]


def write_case(root, case):
    for script, form in case.forms.items():
        text = SCRIPTS[script].replace("{form}", form)
        if form == "plain":
            write_game(root, {script: text})
        else:
            compiled = os.path.join(root, os.path.splitext(script)[0] + ".jsc")
            make_jsc(text, KEY, compiled, gzip=(form == "jsc-gzip"))
            write_game(root, {script: DECOY % script})  # the compiled form must win
    if case.settings is not None:
        write_game(root, {"korrin.settings": case.settings})


def problems_of(case, player, status):
    """What the output and status of one run got wrong (empty when nothing)."""
    lines = player.output()
    text = "\n".join(lines)
    problems = []

    def first(marker):
        found = player.find(marker)
        return found[0] if found else None

    if status is None:
        problems.append("the player did not exit by itself")
    elif status != 0:
        problems.append("exit status %d" % status)
    for key in (KEY, WRONG_KEY):
        if key in text:
            problems.append("the key %r shows in the output" % key)
    if first("DECOY RAN") is not None:
        problems.append("a plain file ran although its compiled form exists: " + lines[first("DECOY RAN")])

    adapter = first("JS: ADAPTER RAN form=%s" % case.forms[ADAPTER])
    if adapter is None:
        problems.append("the adapter did not run")
    if case.refused is None:
        main = first("JS: MAIN RAN form=%s after=" % case.forms[MAIN])
        if main is None:
            problems.append("main.js did not run")
        elif adapter is not None:
            after = int(lines[main].rsplit("after=", 1)[1])
            if main < adapter:
                problems.append("main.js ran before the adapter")
            # It is scheduled one second after the adapter; the upper bound
            # only catches a schedule that is plainly wrong.
            if not 900 <= after <= 5000:
                problems.append("main.js ran %d ms after the adapter, expected about 1000" % after)
        for bad in ("E/jswrapper", "Uncaught", "WATCHDOG CLOSE"):
            if bad in text:
                problems.append("unexpected %r in the output" % bad)
    else:
        compiled = os.path.splitext(case.refused)[0] + ".jsc"
        if first("Can't decrypt code for %s" % compiled) is None:
            problems.append("no decryption error line for %s" % compiled)
        if first("ScriptEngine::runScript script %s, buffer is empty!" % case.refused) is None:
            problems.append("no empty-script line for %s" % case.refused)
        if first("JS: MAIN RAN") is not None:
            problems.append("main.js ran from a compiled file under the wrong key")
        if first("JS: WATCHDOG CLOSE") is None:
            problems.append("the game did not go on after the refusal")
    return problems


def main():
    player_path = sys.argv[1]
    verdicts = []
    for case in CASES:
        with tempfile.TemporaryDirectory(prefix="korrin-script-loading-") as root:
            write_case(root, case)
            player = Player(player_path, root, env=player_environment(KORRIN_SCRIPT_KEY=case.env))
            status = player.wait_exit(timeout=20, kill_late=True)
            verdicts.append(report_case(case.name, problems_of(case, player, status), player))
    finish(verdicts)


if __name__ == "__main__":
    run_check(main)

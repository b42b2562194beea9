#!/usr/bin/env python3
"""Modules through the real player: main.js loads app/a.js with
requireModule, and a.js loads, relative to its own directory, ./b (cached:
evaluated once, the same exports object twice), ./lib (a directory: its
index.js, also asked for as ./lib/index.js), a directory with quotes in its
name (whose module resolves its own relative names against that directory),
a cycle (c1 -> c2 -> c1, refused at the second c1 with an error line; the
rest goes on) and a module that throws (undefined, evaluated once). The
scripts print "JS: CHECK <name> <json>" lines that are compared with a table.

When it is done, main.js restarts the scripts (__restartVM); the second
script world must see the same table, so the restart emptied the module
cache (every module is evaluated afresh) and, for compiled scripts, kept the
key. The check then ends the player with SIGTERM (status 0).

The game runs twice: from plain files, and with every script compiled
(gzip payloads, key from KORRIN_SCRIPT_KEY) beside plain decoys that must not
run.

Usage: check.py PLAYER GAMEDIR (GAMEDIR is not used; starts its own Xvfb display)."""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import Player, finish, make_jsc, player_environment, report_case, run_check, write_game  # noqa: E402

KEY = "modules-key-0001"
QUOTED = "it's \"quoted\""

GAME = {
    "jsb-adapter/jsb-builtin.js": """
function report(name, value) {
    console.log('CHECK ' + name + ' ' + JSON.stringify(value === undefined ? 'undefined' : value));
}
function lastPart(dir) { return dir.split('/').pop(); }
function count(name) { globalThis[name] = (globalThis[name] || 0) + 1; }
""",
    "main.js": """
var app = requireModule('./app/a');
var again = requireModule('app/a.js');
report('top.same-exports', app === again);
report('top.a-evaluations', globalThis.aEvaluations);
report('top.a-name', app.name);
report('done', true);
__restartVM();
""",
    "app/a.js": """
count('aEvaluations');
var b = requireModule('./b');
var bAgain = requireModule('./b');
report('cache.same-exports', b === bAgain);
report('cache.b-evaluations', globalThis.bEvaluations);
report('relative.b-dir', lastPart(b.dir));

var lib = requireModule('./lib');
report('directory.export', typeof lib === 'function' ? lib() : typeof lib);
report('directory.same-as-index', lib === requireModule('./lib/index.js'));

var quoted = requireModule('./%(quoted)s');
report('quote.dir', lastPart(quoted.dir));
report('quote.inner', quoted.inner);

var c1 = requireModule('./c1');
report('cycle.c1-got-c2', c1.partner);
report('cycle.c2-got-c1', c1.c2SawC1);

var t1 = requireModule('./throws');
var t2 = requireModule('./throws');
report('throws.first', typeof t1);
report('throws.second', typeof t2);
report('throws.evaluations', globalThis.throwsEvaluations);

module.exports = { name: 'a' };
""" % {"quoted": QUOTED.replace('"', '\\"').replace("'", "\\'")},
    "app/b.js": """
count('bEvaluations');
exports.dir = currentScriptDir;
""",
    "app/lib/index.js": """
module.exports = function () { return 'lib/index.js'; };
""",
    "app/%s/index.js" % QUOTED: """
exports.dir = currentScriptDir;
exports.inner = requireModule('./inner').name;
""",
    "app/%s/inner.js" % QUOTED: """
exports.name = 'inner beside the quoted index';
""",
    "app/c1.js": """
exports.name = 'c1';
var c2 = requireModule('./c2');
exports.partner = c2 && c2.name;
exports.c2SawC1 = c2 && c2.sawC1;
""",
    "app/c2.js": """
var c1 = requireModule('./c1');
exports.name = 'c2';
exports.sawC1 = typeof c1;
""",
    "app/throws.js": """
count('throwsEvaluations');
throw new Error('module failed on purpose');
""",
}

EXPECTED = {
    "top.same-exports": True,
    "top.a-evaluations": 1,
    "top.a-name": "a",
    "cache.same-exports": True,
    "cache.b-evaluations": 1,
    "relative.b-dir": "app",
    "directory.export": "lib/index.js",
    "directory.same-as-index": True,
    "quote.dir": QUOTED,
    "quote.inner": "inner beside the quoted index",
    "cycle.c1-got-c2": "c2",
    "cycle.c2-got-c1": "undefined",
    "throws.first": "undefined",
    "throws.second": "undefined",
    "throws.evaluations": 1,
    "done": True,
}

DECOY = "console.log('DECOY RAN'); close();\n"


def write_form(root, compiled):
    if not compiled:
        write_game(root, GAME)
        return
    for relative, text in GAME.items():
        make_jsc(text, KEY, os.path.join(root, os.path.splitext(relative)[0] + ".jsc"), gzip=True)
        write_game(root, {relative: DECOY})


def generations(lines):
    """The output split after each "CHECK done" line: one list per script world."""
    worlds, current = [], []
    for line in lines:
        current.append(line)
        if "JS: CHECK done " in line:
            worlds.append(current)
            current = []
    return worlds


def problems_in_world(lines, compiled):
    problems = []
    seen = {}
    for line in lines:
        if "JS: CHECK " in line:
            name, value = line.split("JS: CHECK ", 1)[1].split(" ", 1)
            if name in seen:
                problems.append("%s reported twice" % name)
            seen[name] = json.loads(value)
    for name, expected in EXPECTED.items():
        if name not in seen:
            problems.append("%s: not reported" % name)
        elif seen[name] != expected:
            problems.append("%s: %r, expected %r" % (name, seen[name], expected))

    for what, text, count in (
            ("the cycle's refusal", "circular requireModule of ", 1),
            ("the throwing module's report", "ERROR: Uncaught Error: module failed on purpose", 1),
            # the cycle's refusal and the first load of the throwing module;
            # its second load is served from the cache without one
            ("the binding's failure line", "Failed to invoke moduleRequire", 2),
            ("a plain decoy", "DECOY RAN", 0),
            ("the key", KEY, 0)):
        found = [line for line in lines if text in line]
        if len(found) != count:
            problems.append("%s: %d lines with %r, expected %d" % (what, len(found), text, count))
    suffix = ".jsc" if compiled else ".js"
    for line in lines:
        if "circular requireModule of " in line and not line.endswith(
                "/app/c1%s, which is still loading" % suffix):
            problems.append("the cycle's refusal names another file: " + line)
    return problems


def main():
    player_path = sys.argv[1]
    verdicts = []
    for compiled in (False, True):
        with tempfile.TemporaryDirectory(prefix="korrin-modules-") as root:
            write_form(root, compiled)
            env = player_environment(KORRIN_SCRIPT_KEY=KEY if compiled else None)
            player = Player(player_path, root, env=env)
            # Every world restarts the scripts when it is done; the second
            # one shows what a restart leaves of the first (nothing).
            player.wait_for("JS: CHECK done ", count=2)
            player.process.terminate()
            status = player.wait_exit()
        problems = ["exit status %d after SIGTERM" % status] if status != 0 else []
        for number, lines in enumerate(generations(player.output())[:2], 1):
            problems += ["world %d: %s" % (number, problem) for problem in problems_in_world(lines, compiled)]
        verdicts.append(report_case("compiled modules" if compiled else "plain modules", problems, player))
    finish(verdicts)


if __name__ == "__main__":
    run_check(main)

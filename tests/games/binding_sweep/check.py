#!/usr/bin/env python3
"""The seeded sweep of hostile calls into every bound class of "spine", "dragonBones",
"middleware", "jsb", "gfx", "renderer" and "__gl" (main.js beside this file tells what one seed
does). The check runs seeds one after another until its time is spent: one player per seed, with
GENERATIONS script worlds (each ended by a restart of the script engine, the last by closing the
player), TICKS frames each and CALLS calls a frame. A seed passes when its player reaches the end
and exits with 0 without a sanitizer's report, a fatal V8 error or a hang; otherwise the check
fails naming the seed and the last call logged before the fault, with the command that replays
that seed alone. The plain player gets about 20 seconds; the sanitized player (tools/test.sh
--asan) about two minutes. Both also replay one short seed a second time and require the same
calls in the same order, which is what makes a named seed worth replaying.

Usage: check.py PLAYER GAMEDIR [--seed N] [--seconds S] [--generations G] [--ticks T] [--calls C]
KORRIN_SWEEP_SECONDS and KORRIN_SWEEP_SEED (the first seed; "random" for one from the clock)
change the defaults; KORRIN_SWEEP_OUTPUT names a file that gets all the players' output (starts
its own Xvfb display)."""
import argparse
import collections
import hashlib
import json
import os
import random
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import gamekit  # noqa: E402
from gamekit import run_check  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))
SPINE_FIXTURES = os.path.join(TESTS, "korrin", "editor-support", "fixtures", "spine")
SPINE = ["animated", "figures", "constraints"]
DRAGONBONES = [(os.path.join(HERE, "sweep_ske.json"), os.path.join(HERE, "sweep_tex.json")),
               (os.path.join(TESTS, "games", "dragonbones_child", "puppet_ske.json"),
                os.path.join(TESTS, "games", "dragonbones_child", "puppet_tex.json"))]

# Lines that mean the player found a fault, whatever its exit status says.
FAULT_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "AddressSanitizer:DEADLYSIGNAL",
               "[FATAL ERROR]", "[OOM ERROR]", "terminate called", "double free", "corrupted ", "SWEEP STATE LOST")
CALL_MARK = "JS: CALL "


class SweepRun:
    """One player on one seed; keeps what a verdict needs of its output (which runs to millions of
    lines): the last lines, the last call, the fault report and the sweep's own summary lines."""

    def __init__(self, player_path, game, work):
        self.tail = collections.deque(maxlen=60)
        self.last_call = None
        self.calls = 0
        self.digest = hashlib.sha256()
        self.report = []
        self.summaries = []
        self.built = []
        self.done = False
        self.tracer_failed = False
        self.setup_failures = []
        self.last_output = time.time()
        self.process = subprocess.Popen([player_path, game], cwd=work, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, errors="replace")
        gamekit._started.append(self)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        copy = open(os.environ["KORRIN_SWEEP_OUTPUT"], "a") if os.environ.get("KORRIN_SWEEP_OUTPUT") else None
        for line in self.process.stdout:
            if copy is not None:
                copy.write(line)
            line = line.rstrip("\n")
            self.last_output = time.time()
            self.tail.append(line)
            at = line.find(CALL_MARK)
            if at >= 0:
                self.last_call = line[at + len(CALL_MARK):]
                self.calls += 1
                self.digest.update(self.last_call.encode("utf-8", "replace"))
                continue
            if self.report and len(self.report) < 5000:
                self.report.append(line)
            elif not self.report and any(mark in line for mark in FAULT_MARKS):
                self.report.append(line)
            if "JS: SWEEP GENERATION " in line:
                self.summaries.append(json.loads(line.split("JS: SWEEP GENERATION ", 1)[1]))
            elif "JS: SWEEP SETUP FAILED " in line:
                self.setup_failures.append(line.split("JS: ", 1)[1])
            elif "JS: SWEEP BUILT " in line:
                self.built.append(json.loads(line.split("JS: SWEEP BUILT ", 1)[1]))
            elif "JS: SWEEP DONE " in line:
                self.done = True
            elif "LeakSanitizer has encountered a fatal error" in line:
                self.tracer_failed = True

    def wait(self, silence):
        """The exit status; None when the player printed nothing for `silence` seconds (killed)."""
        while self.process.poll() is None:
            if time.time() - self.last_output > silence:
                self.stop()
                self.reader.join(30)
                return None
            time.sleep(0.2)
        self.reader.join(60)
        return self.process.returncode

    # A sweep's player ends by itself (or hangs, and is killed by wait): a run still going when the
    # check ends has nothing to close, only to kill.
    def stop(self):
        self.kill()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def write_game(folder, seed, settings):
    """The game of one seed in folder/game, and its work folder (the player's current folder,
    where relative paths the sweep writes end up); returns both."""
    game, work = os.path.join(folder, "game"), os.path.join(folder, "work")
    os.makedirs(work, exist_ok=True)
    state = os.path.join(work, "generation")
    with open(state, "w") as f:
        f.write("0")
    spine = [[name, open(os.path.join(SPINE_FIXTURES, name + ".json")).read()] for name in SPINE]
    values = [("SEED", seed), ("GENERATIONS", settings.generations), ("TICKS", settings.ticks),
              ("CALLS", settings.calls), ("STATE", state), ("SPINE", spine),
              ("ATLAS", open(os.path.join(SPINE_FIXTURES, "figures.atlas")).read()),
              ("DRAGONBONES", [[open(ske).read(), open(tex).read()] for ske, tex in DRAGONBONES])]
    gamekit.write_game(game, {"jsb-adapter/jsb-builtin.js": open(gamekit.MIDDLEWARE_ADAPTER).read(),
                              "main.js": gamekit.middleware_script(HERE, values)})
    return game, work


def run_seed(player_path, seed, settings, silence):
    """(problems, run) of one seed: empty problems when it passed. The leak checker's tracer now
    and then crashes at exit after a run that found nothing (see tools/test.sh): such a run is
    made once more."""
    for attempt in range(2):
        with tempfile.TemporaryDirectory(prefix="korrin-sweep-") as folder:
            game, work = write_game(folder, seed, settings)
            run = SweepRun(player_path, game, work)
            status = run.wait(silence)
        if not (run.tracer_failed and run.done and not run.report) or attempt == 1:
            break
        print("  seed %d: the leak checker's tracer crashed at exit; the seed runs again" % seed, flush=True)
    problems = []
    if status is None:
        problems.append("no output for %d s (a hang)" % silence)
    elif status != 0:
        problems.append("exit status %d" % status)
    if run.report:
        problems.append("fault report: " + run.report[0])
    if status is not None and status == 0 and not run.done and not problems:
        problems.append("the player ended before the sweep did")
    if run.setup_failures and run.summaries == []:
        problems.append("the first world's set-up failed: %s" % run.setup_failures[:3])
    return problems, run


def report_digest(report):
    """The head of a sanitizer's report, and of a leak report every direct leak with its stack
    (the indirect ones follow from those) and the summary."""
    lines = report[:40]
    for i, line in enumerate(report):
        if i >= 40 and (line.startswith("Direct leak") or line.startswith("SUMMARY")):
            lines.append("...")
            lines.extend(report[i:i + 24])
    return lines


def first_frame(report):
    """The report's first line and its first frame in our own code: a fault's short name."""
    if not report:
        return "(no report)"
    ours = [line.strip() for line in report if " in " in line and "../" in line and "libsanitizer" not in line]
    return report[0].split(": ", 1)[-1][:90] + (" | " + ours[0][:160] if ours else "")


def describe_failure(player_path, gamedir, seed, problems, run):
    print("FAIL: sweep seed %d: %s" % (seed, "; ".join(problems)))
    print("  last call: %s" % run.last_call)
    print("  replay: %s %s %s %s --seed %d" % (sys.executable, os.path.abspath(__file__), player_path, gamedir, seed))
    if run.report:
        print("---- fault report ----")
        print("\n".join(report_digest(run.report)))
    print("---- player output (last lines) ----")
    print("\n".join(run.tail))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("player")
    parser.add_argument("gamedir")
    parser.add_argument("--seed", type=int, help="run this seed alone")
    parser.add_argument("--seconds", type=float)
    parser.add_argument("--generations", type=int, default=3)
    parser.add_argument("--ticks", type=int, default=40)
    parser.add_argument("--calls", type=int, default=150)
    parser.add_argument("--keep-going", action="store_true", help="go on after a failing seed; list them all")
    settings = parser.parse_args()
    settings.player = os.path.abspath(settings.player)
    asan = gamekit.sanitized(settings.player)
    if asan:
        # The options of tools/test.sh --asan, so that a seed replayed by hand fails as in CI.
        os.environ.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0")
        os.environ.setdefault("LSAN_OPTIONS", "suppressions=%s:print_suppressions=0"
                              % os.path.join(gamekit.TOOLS_DIR, "lsan.supp"))
        os.environ.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    silence = 60
    seconds = settings.seconds or float(os.environ.get("KORRIN_SWEEP_SECONDS") or (100 if asan else 20))
    first = os.environ.get("KORRIN_SWEEP_SEED", "1")
    first = random.SystemRandom().randrange(1, 1 << 30) if first == "random" else int(first)

    if settings.seed is not None:
        problems, run = run_seed(settings.player, settings.seed, settings, silence)
        if problems:
            describe_failure(settings.player, settings.gamedir, settings.seed, problems, run)
            sys.exit(1)
        print("ok: seed %d, %d calls" % (settings.seed, run.calls))
        for built, summary in zip(run.built, run.summaries):
            print("  built %s\n  swept %s" % (json.dumps(built), json.dumps(summary)))
        print("PASS")
        return

    started = time.time()
    seed, seeds, calls = first, 0, 0
    skipped = collections.Counter()
    failed = []
    while seed == first or time.time() - started < seconds:
        problems, run = run_seed(settings.player, seed, settings, silence)
        if problems:
            describe_failure(settings.player, settings.gamedir, seed, problems, run)
            if not settings.keep_going:
                sys.exit(1)
            failed.append((seed, first_frame(run.report), run.last_call))
        else:
            seeds += 1
            print("ok: seed %d, %d calls" % (seed, run.calls), flush=True)
        calls += run.calls
        for summary in run.summaries:
            skipped.update(summary["skipped"])
        seed += 1
    if failed:
        print("FAIL: %d of %d seeds:" % (len(failed), seeds + len(failed)))
        for seed, frame, call in failed:
            print("  seed %d: %s\n    last call %s" % (seed, frame, call))
        sys.exit(1)
    print("ok: %d seeds (%d to %d), %d calls in %.0f s, no fault" % (seeds, first, seed - 1, calls,
                                                                     time.time() - started))
    for fault, count in sorted(skipped.items()):
        print("  left out %d calls: %s" % (count, fault))

    # The same seed twice gives the same calls in the same order.
    short = argparse.Namespace(generations=2, ticks=4, calls=40)
    digests = []
    for _ in range(2):
        problems, run = run_seed(settings.player, first, short, silence)
        if problems:
            describe_failure(settings.player, settings.gamedir, first, problems, run)
            sys.exit(1)
        digests.append((run.calls, run.digest.hexdigest()))
    if digests[0] != digests[1]:
        print("FAIL: seed %d made different calls when run again: %s" % (first, digests))
        sys.exit(1)
    print("ok: seed %d replays the same %d calls" % (first, digests[0][0]))
    print("PASS")


if __name__ == "__main__":
    run_check(main)

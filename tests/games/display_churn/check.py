#!/usr/bin/env python3
"""Spine and DragonBones displays with listeners that come and go in a busy scene (main.js beside
this file) must not pile up: the script objects a collection leaves after each round level off within each
script world, and so does the player's memory (resident set size). A display that ever had a listener is tied to it through the adapter's
"jsb.registerNativeRef"; an adapter that keeps every owner for good (in a global map, say) keeps
every display, and both numbers grow round after round.

Verdicts, robust against the warming-up of a fresh world and against noise, within every world
(each ended by a restart of the script engine): the most script objects over its second half of
rounds is no more than over its first half plus a margin, and the memory grows over its second
half by no more than half of what it grew over the first half, or less than half a megabyte. The
memory at the end of each world is printed (the sanitized player, whose freed memory waits in
quarantine, only prints its memory).

Usage: check.py PLAYER GAMEDIR [--worlds N] [--rounds N] (starts its own Xvfb display). With
--worlds 5 --rounds 1600 it is a busy scene of about ten minutes with four restarts."""
import argparse
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import gamekit  # noqa: E402
from gamekit import Player, fail, report_case, run_check  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
GAMES = os.path.dirname(HERE)
SPINE = os.path.join(os.path.dirname(GAMES), "korrin", "editor-support", "fixtures", "spine")
PER_ROUND = 6
FRAMES = 3
# Objects a world's second half may hold beyond its first half's most (a round's own garbage
# that one collection did not reach), and the growth of memory over a world's second half that
# counts as level (the allocator's own steps are a few hundred KB).
OBJECT_MARGIN = 0.05
LEVEL_MB = 0.5


def resident_kb(pid):
    """The process's resident set size in KB; None once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("player")
    parser.add_argument("gamedir")
    parser.add_argument("--worlds", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=40)
    settings = parser.parse_args()
    asan = gamekit.sanitized(settings.player)
    verdicts = []
    with tempfile.TemporaryDirectory(prefix="korrin-churn-") as folder:
        state = os.path.join(folder, "generation")
        with open(state, "w") as f:
            f.write("0")
        values = [("SKELETON", open(os.path.join(SPINE, "animated.json")).read()),
                  ("ATLAS", open(os.path.join(SPINE, "figures.atlas")).read()), ("ANIMATION", "rotate"),
                  ("SKE", open(os.path.join(GAMES, "dragonbones_child", "puppet_ske.json")).read()),
                  ("TEX", open(os.path.join(GAMES, "dragonbones_child", "puppet_tex.json")).read()),
                  ("ARMATURE", "puppet"), ("MOTION", "move"),
                  ("ROUNDS", settings.rounds), ("PER_ROUND", PER_ROUND), ("FRAMES", FRAMES),
                  ("GENERATIONS", settings.worlds), ("STATE", state)]
        game = os.path.join(folder, "game")
        gamekit.write_game(game, {"jsb-adapter/jsb-builtin.js": open(gamekit.MIDDLEWARE_ADAPTER).read(),
                                  "main.js": gamekit.middleware_script(settings.gamedir, values)})
        player = Player(settings.player, game)
        started = time.time()
        # (world, round, script objects, memory in KB, seconds since the start), one per round.
        samples = []
        seen = 0
        while True:
            rounds = player.find("JS: CHURN {", seen)
            for at in rounds:
                line = player.output()[at]
                record = json.loads(line.split("JS: CHURN ", 1)[1])
                counted = [i for i in player.find("GC end ...", seen) if i < at]
                if not counted:
                    fail("no collection line before %r" % line, player)
                objects = int(player.output()[counted[-1]].rsplit("all objects: ", 1)[1])
                samples.append((record["generation"], record["round"], objects,
                                resident_kb(player.process.pid), time.time() - started))
                seen = at + 1
            if player.process.poll() is not None:
                break
            if time.time() - started > 60 * 60:
                fail("the churn did not end", player)
            time.sleep(0.05)
        status = player.wait_exit()
        if status != 0 or len(samples) != settings.worlds * settings.rounds:
            fail("exit status %s after %d of %d rounds" % (status, len(samples), settings.worlds * settings.rounds),
                 player)

        problems = []
        for world in range(settings.worlds):
            counts = [s[2] for s in samples if s[0] == world]
            half = len(counts) // 2
            print("world %d: script objects after a round's collection at most %d over the first half of its rounds, "
                  "%d over the second" % (world, max(counts[:half]), max(counts[half:])))
            if max(counts[half:]) > max(counts[:half]) * (1 + OBJECT_MARGIN):
                problems.append("world %d: script objects %s" % (world, counts))
        verdicts.append(report_case("the script objects level off within each world while displays come and go",
                                    problems, player))

        # The memory after each round, world by world, and at the end of each world.
        problems = []
        for world in range(settings.worlds):
            memory = [s[3] / 1024.0 for s in samples if s[0] == world and s[3] is not None]
            half = len(memory) // 2
            first, second = memory[half] - memory[0], memory[-1] - memory[half]
            print("world %d: memory (MB) from %.1f, %+.1f over the first half of its rounds, %+.1f over the second"
                  % (world, memory[0], first, second))
            if second > max(first / 2, LEVEL_MB):
                problems.append("world %d: memory each round (MB) %s" % (world, [round(m, 1) for m in memory]))
        ends = [[s for s in samples if s[0] == world and s[3] is not None][-1] for world in range(settings.worlds)]
        minutes = (ends[-1][4] - ends[0][4]) / 60.0
        print("memory at the end of each world (MB): %s: %+.1f MB from the first world's end to the last's, in %.1f "
              "minutes" % ([round(e[3] / 1024.0, 1) for e in ends], (ends[-1][3] - ends[0][3]) / 1024.0, minutes))
        if not asan:
            verdicts.append(report_case("the memory levels off within each world while displays come and go",
                                        problems, player))
    gamekit.finish(verdicts)


if __name__ == "__main__":
    run_check(main)

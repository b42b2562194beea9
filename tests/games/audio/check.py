#!/usr/bin/env python3
"""A game plays an MP3 effect and then streamed Ogg music through
jsb.AudioEngine in the real player; it receives both finish callbacks, and
what OpenAL Soft wrote to its wave file (the "wave" driver) is the PCM that
the mpg123 and oggdec programs decode from the same files, one after the
other at full gain.

Usage: check.py PLAYER GAMEDIR (the fixtures and the game folder are made in
a temporary folder; GAMEDIR holds main.js)."""
import array
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import TOOLS_DIR, Player, fail, player_environment, read_float_wave, run_check  # noqa: E402

# One sample of 16-bit PCM as the float mixer writes it, plus the mpg123
# program's own rounding of an odd sample.
TOLERANCE = 1.5 / 32768.0


def wave_samples(path):
    """The interleaved float samples of a WAVE_FORMAT_IEEE_FLOAT (or extensible) file."""
    layout, samples = read_float_wave(path)
    if layout != (2, 44100, 32):
        fail("unexpected wave format %s" % (layout,))
    if samples is None:
        fail("no data chunk in " + path)
    return samples


def pcm_samples(path):
    samples = array.array("h")
    samples.frombytes(open(path, "rb").read())
    return samples


def find(played, pcm, start):
    """The sample index where pcm begins, at or after `start`; -1 when it is not there."""
    first = start
    while first < len(played) and played[first] == 0.0:
        first += 1
    first -= first % 2
    for begin in range(max(start - start % 2, first - 8), first + 9, 2):
        if begin + len(pcm) > len(played):
            break
        if all(abs(played[begin + i] - pcm[i] / 32768.0) <= TOLERANCE for i in range(len(pcm))):
            return begin
    return -1


def main():
    player_path, gamedir = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="korrin-audio-game-")
    try:
        fixtures = os.path.join(work, "fixtures")
        subprocess.run([sys.executable, os.path.join(TOOLS_DIR, "fixtures", "audio_fixtures.py"), fixtures],
                       check=True)
        game = os.path.join(work, "game")
        os.makedirs(os.path.join(game, "jsb-adapter"))
        shutil.copy(os.path.join(gamedir, "main.js"), game)
        open(os.path.join(game, "jsb-adapter", "jsb-builtin.js"), "w").write("// nothing to adapt\n")
        for name in ("effect.mp3", "music.ogg"):
            shutil.copy(os.path.join(fixtures, name), game)
        wave = os.path.join(work, "played.wav")
        config = os.path.join(work, "alsoft.conf")
        open(config, "w").write("[general]\ndrivers=wave\nfrequency=44100\nchannels=stereo\n"
                                "sample-type=float32\nresampler=point\ndither=false\noutput-limiter=false\n"
                                "[wave]\nfile=%s\n" % wave)

        player = Player(player_path, game, env=player_environment(ALSOFT_DRIVERS="wave", ALSOFT_CONF=config))
        started = player.wait_for('JS: AUDIO {"id":0,"state":0,"what":"effect"}')
        player.wait_for('JS: AUDIO {"id":0,"path":"effect.mp3","state":-1,"what":"finished"}', after=started)
        player.wait_for('JS: AUDIO {"id":1,"what":"music"}', after=started)
        player.wait_for('JS: AUDIO {"id":1,"path":"music.ogg","state":-1,"what":"finished"}', after=started)
        status = player.wait_exit()
        if status != 0:
            fail("exit status %s after close()" % status, player)

        played = wave_samples(wave)
        effect = pcm_samples(os.path.join(fixtures, "effect.mp3.pcm"))
        music = pcm_samples(os.path.join(fixtures, "music.ogg.pcm"))
        at = find(played, effect, 0)
        if at < 0:
            fail("the effect's PCM is not in the wave output")
        after_effect = at + len(effect)
        at = find(played, music, after_effect)
        if at < 0:
            fail("the music's PCM does not follow the effect in the wave output")
        rest = played[at + len(music):]
        if any(s != 0.0 for s in rest):
            fail("sound after the music ended")
        print("PASS")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    run_check(main)

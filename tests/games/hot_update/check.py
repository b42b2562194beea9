#!/usr/bin/env python3
"""A game updates itself through jsb.AssetsManager in the real player, against
a file server on 127.0.0.1: check -> update -> restart, where the restarted
game runs the new version of a script found through the storage folder's
search paths. The update is killed half way (the player ends on SIGKILL after
half the files arrived) and resumed by the next start, which fetches none of the
files its working copy records as downloaded; the storage folder then equals
v2 file for file.

Usage: check.py PLAYER GAMEDIR (GAMEDIR unused: the game is written into a
temporary folder)."""
import filecmp
import hashlib
import http.server
import json
import os
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import Player, fail, finish, player_environment, report_case, run_check, write_game  # noqa: E402

FILES = {"greeting.js": "console.log('GREETING v2');"}
FILES.update({"data/file%02d.txt" % i: ("payload %d " % i) * (200 + i) for i in range(10)})

MAIN = r"""
require('greeting.js');
var storage = jsb.fileUtils ? jsb.fileUtils.getWritablePath() : '';
var am = new jsb.AssetsManager('project.manifest', STORAGE);
am.setMaxConcurrentTask(1);
var updated = 0;
am.setEventCallback(function (event) {
    var code = event.getEventCode();
    if (code === 3) { console.log('EVENT new-version'); am.update(); }
    else if (code === 4) { console.log('EVENT up-to-date'); close(); }
    else if (code === 6) { updated++; console.log('EVENT updated ' + event.getAssetId() + ' ' + updated + ' resuming=' + event.isResuming()); }
    else if (code === 8) { console.log('EVENT finished'); __restartVM(); }
    else if (code === 9 || code === 1 || code === 2 || code === 7) { console.log('EVENT failure ' + code + ' ' + event.getMessage()); }
});
if (!window.checked) { window.checked = true; am.checkUpdate(); }
"""

ADAPTER = "globalThis.window = globalThis;\n"


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def make_handler(root, log, delay):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_HEAD(self):
            self.do_GET(body=False)

        def do_GET(self, body=True):
            path = urllib.parse.urlparse(self.path).path.lstrip("/")
            if body:
                log.append(path)
            full = os.path.join(root, path)
            if not os.path.isfile(full):
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if body and path.startswith("v2/data/"):
                time.sleep(delay)
            data = open(full, "rb").read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if body:
                try:
                    self.wfile.write(data)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the player was killed on purpose
    return Handler


def manifest(version, base, files):
    return json.dumps({
        "version": version, "packageUrl": base + "/v2",
        "remoteManifestUrl": base + "/project.manifest", "remoteVersionUrl": base + "/version.manifest",
        "assets": {p: {"md5": hashlib.md5(c.encode()).hexdigest(), "size": len(c.encode())} for p, c in files.items()},
        "searchPaths": [],
    })


def main():
    player_path = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        served = os.path.join(work, "served")
        game = os.path.join(work, "game")
        storage = os.path.join(work, "storage")
        log = []
        server = Server(("127.0.0.1", 0), make_handler(served, log, 0.4))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = "http://127.0.0.1:%d" % server.server_address[1]
        write_game(served, {"v2/" + p: c for p, c in FILES.items()})
        write_game(served, {"project.manifest": manifest("2.0", base, FILES),
                            "version.manifest": json.dumps({"version": "2.0"})})
        write_game(game, {"jsb-adapter/jsb-builtin.js": ADAPTER,
                          "main.js": MAIN.replace("STORAGE", json.dumps(storage)),
                          "greeting.js": "console.log('GREETING v1');",
                          "project.manifest": manifest("1.0", base, {"greeting.js": "console.log('GREETING v1');"})})
        verdicts = []

        # First run: killed once half of the ten data files have arrived.
        player = Player(player_path, game, env=player_environment())
        player.wait_for("JS: GREETING v1")
        player.wait_for("JS: EVENT new-version")
        player.wait_for("JS: EVENT updated data/", count=5)
        player.process.kill()
        player.wait_exit()
        fetched_first = [p for p in log if p.startswith("v2/")]
        # What the working copy holds as downloaded when the process died.
        with open(storage + "_temp/project.manifest.temp") as f:
            working = json.load(f)
        finished = {"v2/" + key for key, asset in working["assets"].items() if asset.get("downloadState") == 2}
        verdicts.append(report_case("killed half way", [] if 5 <= len(fetched_first) <= 7 and len(finished) >= 3 else
                                    ["fetched %r, recorded as done %r" % (fetched_first, sorted(finished))], player))

        # Second run: resumes, finishes, restarts into v2, then finds itself up to date.
        del log[:]
        player = Player(player_path, game, env=player_environment())
        player.wait_for("JS: EVENT finished")
        player.wait_for("JS: GREETING v2")
        player.wait_for("JS: EVENT up-to-date")
        status = player.wait_exit()
        problems = []
        if status != 0:
            problems.append("exit status %r" % status)
        resumed = [e for e in player.find("resuming=true")]
        if not resumed:
            problems.append("the second run did not resume")
        refetched = [p for p in log if p.startswith("v2/")]
        if finished & set(refetched):
            problems.append("files recorded as done were fetched again: %r" % sorted(finished & set(refetched)))
        if set(refetched) | finished != {"v2/" + p for p in FILES}:
            problems.append("not every file was fetched: first %r, then %r" % (fetched_first, refetched))
        comparison = filecmp.dircmp(os.path.join(served, "v2"), storage)
        stored = {}
        for root, _, names in os.walk(storage):
            for name in names:
                rel = os.path.relpath(os.path.join(root, name), storage)
                # The manifests (the cached one and the version file the update
                # fetched last) come with the update.
                if rel not in ("project.manifest", "version.manifest"):
                    stored[rel] = open(os.path.join(root, name)).read()
        if stored != FILES:
            problems.append("storage differs from v2: %r" % sorted(set(stored) ^ set(FILES)))
        if os.path.exists(storage + "_temp"):
            problems.append("the temporary folder is left")
        verdicts.append(report_case("resumed, finished, restarted into v2", problems, player))
        server.shutdown()
        finish(verdicts)


if __name__ == "__main__":
    run_check(main)

#!/usr/bin/env python3
"""Socket.IO through the real player, against local npm socket.io 0.9.19, 1.7.4
and 2.5.1 servers: a game connects to the default namespace and to "/chat"
(both made before either is open, so two connections), emits "hi" on the
first and "hiack" on the second (whose echo the server wants acknowledged)
once both are confirmed, receives each "echo" once, then disconnects both. The server reports what it received per
namespace. The player then ends on SIGTERM with status 0.

Usage: check.py PLAYER GAMEDIR (GAMEDIR is not used; starts its own Xvfb display)."""
import json
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import Player, finish, report_case, run_check, write_game  # noqa: E402

PEERS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                     "network", "socketio_peers")

MAIN = """
function say(kind, value) { console.log('SIO ' + kind + ' ' + JSON.stringify(value)); }
var connected = 0, echoes = 0;
var main = SocketIO.connect(URL);
var chat = SocketIO.connect(URL + '/chat');
[[main, 'main'], [chat, 'chat']].forEach(function (pair) {
    var sio = pair[0], name = pair[1];
    sio.tag = name;
    sio.on('connect', function () {
        say('connect', this.tag);
        if (++connected === 2) { main.emit('hi', 'from main'); chat.emit('hiack', 'from chat'); }
    });
    sio.on('echo', function (data) {
        say('echo', this.tag + ' ' + data);
        if (++echoes === 2) { chat.disconnect(); main.disconnect(); say('done', ''); }
    });
});
"""


def run_family(player_path, family):
    server = subprocess.Popen(["node", os.path.join(PEERS, "sio_server.js"), family], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    problems = []
    try:
        port = int(server.stdout.readline().split()[1])
        with tempfile.TemporaryDirectory() as game:
            write_game(game, {"jsb-adapter/jsb-builtin.js": "",
                              "main.js": "var URL = %s;\n%s" % (json.dumps("http://127.0.0.1:%d" % port), MAIN)})
            player = Player(player_path, game)
            done = player.wait_for("JS: SIO done")
            events = sorted(line.split("JS: SIO ", 1)[1] for line in player.output()[:done] if "JS: SIO " in line)
            expected = sorted(['connect "main"', 'connect "chat"', 'echo "main \\"from main\\""',
                               'echo "chat \\"from chat\\""'])
            if events != expected:
                problems.append("events were %s, expected %s" % (events, expected))
            player.process.send_signal(signal.SIGTERM)
            status = player.wait_exit()
            if status != 0:
                problems.append("player exited with %s" % status)
            server.stdin.close()  # the server ends; all it printed can be read
            seen = [line.strip() for line in server.stdout.read().splitlines()]
            for wanted in ['connect /', 'connect /chat', 'event / hi ["from main"]', 'event /chat hiack ["from chat"]']:
                if wanted not in seen:
                    problems.append("server did not see %r (saw %s)" % (wanted, seen))
            if any(line.startswith("ack called") for line in seen):
                problems.append("the player acknowledged an event (server saw %s)" % seen)
            return report_case("socket.io " + family, problems, player)
    finally:
        if not server.stdin.closed:
            server.stdin.close()
        server.wait(10)


def main():
    finish([run_family(sys.argv[1], family) for family in ("0.9", "1.7", "2.5")])


if __name__ == "__main__":
    run_check(main)

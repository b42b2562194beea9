#!/usr/bin/env python3
"""WebSocket through the real player: a game connects to a local npm ws
server with permessage-deflate negotiated (the script sees it in ws.extensions,
the server reports it), echoes a text message with a NUL and a non-ASCII
character and a binary message, closes with 1000 and a reason, and sees the
browser's event order: open, the two messages, close. The server reports the
negotiated extension and the close code and reason it got.
The player then ends on SIGTERM with status 0.

Usage: check.py PLAYER GAMEDIR (GAMEDIR is not used; starts its own Xvfb display)."""
import json
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import Player, fail, run_check, write_game  # noqa: E402

PEERS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                     "network", "websocket_peers")

MAIN = """
var ws = new WebSocket(URL, ['chat']);
function say(kind, value) { console.log('WS ' + kind + ' ' + JSON.stringify(value)); }
ws.onopen = function (e) {
    say('open', {type: e.type, same: e.target === ws, state: ws.readyState, extensions: ws.extensions,
                 protocol: ws.protocol});
    ws.send('caf\\u00e9\\u0000!');
    ws.send(new Uint8Array([0, 1, 254, 255]));
};
var received = 0;
ws.onmessage = function (e) {
    say('message', typeof e.data === 'string' ? e.data : Array.from(new Uint8Array(e.data)));
    if (++received === 2) ws.close(1000, 'done');
};
ws.onerror = function (e) { say('error', e.type); };
ws.onclose = function (e) { say('close', {type: e.type, same: e.target === ws, state: ws.readyState}); };
"""


def main():
    server = subprocess.Popen(["node", os.path.join(PEERS, "ws_server.js")], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline().split()[1])
        with tempfile.TemporaryDirectory() as game:
            url = "ws://127.0.0.1:%d/" % port
            write_game(game, {"jsb-adapter/jsb-builtin.js": "", "main.js": "var URL = %s;\n%s" % (json.dumps(url), MAIN)})
            player = Player(sys.argv[1], game)
            close_line = player.wait_for("JS: WS close")
            events = [line.split("JS: WS ", 1)[1] for line in player.output()[:close_line + 1] if "JS: WS " in line]
            expected = [
                'open {"type":"open","same":true,"state":1,"extensions":"permessage-deflate","protocol":"chat"}',
                'message "caf\u00e9\\u0000!"',
                'message [0,1,254,255]',
                'close {"type":"close","same":true,"state":3}',
            ]
            if events != expected:
                fail("events were:\n  %s\nexpected:\n  %s" % ("\n  ".join(events), "\n  ".join(expected)), player)
            connection = server.stdout.readline().strip()
            if "protocol=chat" not in connection or not connection.endswith("negotiated=permessage-deflate"):
                fail("server saw: " + connection, player)
            closed = server.stdout.readline().strip()
            if closed != "close 1000 done":
                fail("server saw the close as: " + closed, player)
            player.process.send_signal(signal.SIGTERM)
            status = player.wait_exit()
            if status != 0:
                fail("player exited with %s" % status, player)
        print("PASS")
    finally:
        server.stdin.close()
        server.wait(10)


if __name__ == "__main__":
    run_check(main)

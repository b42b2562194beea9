#!/usr/bin/env python3
"""XMLHttpRequest in the real player against a local nginx (and the Node
fault server for a slow answer): a game fetches JSON and a binary file, runs
into a 100 ms time-out and aborts a request right after sending it (after
which the object is at ready state 0). Each
case prints "JS: XHR <case> <json>" with the handler events in order
("name:readyState") and what it read; the check compares them with a table.

Usage: check.py PLAYER GAMEDIR (GAMEDIR is not used; starts its own Xvfb
display, nginx and the fault server, all on 127.0.0.1)."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import Player, fail, finish, report_case, run_check, write_game  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FAULT_SERVER = os.path.join(HERE, "..", "..", "network", "peers", "fault_server.js")

NGINX_CONF = """daemon off;
master_process off;
worker_processes 1;
pid {root}/nginx.pid;
events {{ worker_connections 256; }}
http {{
  access_log off;
  client_body_temp_path {root}/temp;
  types {{ application/json json; application/octet-stream bin; }}
  server {{
    listen 127.0.0.1:{port};
    root {root}/www;
  }}
}}
"""

MAIN_JS = """
var NGINX = '%(nginx)s', SLOW = '%(slow)s';
function watch(name, xhr, after) {
    var events = [];
    ['onloadstart', 'onload', 'onloadend', 'onreadystatechange', 'onabort', 'onerror', 'ontimeout'].forEach(
        function (handler) {
            xhr[handler] = function () {
                events.push(handler.slice(2) + ':' + xhr.readyState);
                if (handler === 'onloadend') {
                    var report = after(xhr);
                    report.events = events;
                    console.log('XHR ' + name + ' ' + JSON.stringify(report));
                    next();
                }
            };
        });
    return xhr;
}
var cases = [
    function () {
        var x = watch('json', new XMLHttpRequest(), function (x) {
            return {status: x.status, name: x.response.name, values: x.response.values};
        });
        x.responseType = 'json';
        x.open('GET', NGINX + '/data.json');
        x.send();
    },
    function () {
        var x = watch('binary', new XMLHttpRequest(), function (x) {
            var bytes = new Uint8Array(x.response);
            return {status: x.status, length: bytes.length, first: bytes[0], last: bytes[bytes.length - 1]};
        });
        x.responseType = 'arraybuffer';
        x.open('GET', NGINX + '/blob.bin');
        x.send();
    },
    function () {
        var started = Date.now();
        var x = watch('timeout', new XMLHttpRequest(), function (x) {
            return {readyState: x.readyState, status: x.status};
        });
        x.timeout = 100;
        x.ontimeout = (function (record) {
            return function () { console.log('XHR timeout-after ' + (Date.now() - started)); record(); };
        })(x.ontimeout);
        x.open('GET', SLOW);
        x.send();
    },
    function () {
        var x = watch('abort', new XMLHttpRequest(), function (x) {
            return {readyState: x.readyState};
        });
        x.open('GET', SLOW);
        x.send();
        x.abort();
        console.log('XHR abort-returned ' + x.readyState);
    },
];
var index = 0;
function next() {
    if (index < cases.length) {
        cases[index++]();
    } else {
        console.log('XHR DONE');
    }
}
next();
"""

EXPECTED = {
    "json": {"status": 200, "name": "korrin", "values": [1, 2, 3],
             "events": ["readystatechange:1", "loadstart:1", "readystatechange:4", "load:4", "loadend:4"]},
    "binary": {"status": 200, "length": 256, "first": 0, "last": 255,
               "events": ["readystatechange:1", "loadstart:1", "readystatechange:4", "load:4", "loadend:4"]},
    "timeout": {"readyState": 0, "status": 0,
                "events": ["readystatechange:1", "loadstart:1", "timeout:1", "loadend:0"]},
    "abort": {"readyState": 4,
              "events": ["readystatechange:1", "loadstart:1", "readystatechange:4", "abort:4", "loadend:4"]},
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_nginx(root):
    os.makedirs(os.path.join(root, "www"))
    os.makedirs(os.path.join(root, "temp"))
    with open(os.path.join(root, "www", "data.json"), "w") as f:
        f.write('{"name":"korrin","values":[1,2,3]}')
    with open(os.path.join(root, "www", "blob.bin"), "wb") as f:
        f.write(bytes(range(256)))
    for _ in range(10):
        port = free_port()
        with open(os.path.join(root, "nginx.conf"), "w") as f:
            f.write(NGINX_CONF.format(root=root, port=port))
        nginx = subprocess.Popen(["nginx", "-p", root, "-c", os.path.join(root, "nginx.conf"),
                                  "-e", os.path.join(root, "error.log")])
        deadline = time.time() + 5
        while time.time() < deadline and nginx.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return nginx, port
            except OSError:
                time.sleep(0.02)
        nginx.kill()
        nginx.wait()
    fail("nginx did not start")


def main():
    player_path = sys.argv[1]
    root = tempfile.mkdtemp(prefix="korrin-xhr-game-")
    servers = []
    try:
        nginx, port = start_nginx(os.path.join(root, "nginx"))
        servers.append(nginx)
        fault = subprocess.Popen(["node", FAULT_SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        servers.append(fault)
        fault_port = int(fault.stdout.readline().split()[1])

        game = os.path.join(root, "game")
        write_game(game, {
            "jsb-adapter/jsb-builtin.js": "// nothing to adapt\n",
            "main.js": MAIN_JS % {"nginx": "http://127.0.0.1:%d" % port,
                                  "slow": "http://127.0.0.1:%d/slow?ms=5000" % fault_port},
        })
        player = Player(player_path, game)
        player.wait_for("JS: XHR DONE")
        verdicts = []
        for name, expected in EXPECTED.items():
            found = player.events("XHR " + name, 0)
            problems = []
            if len(found) != 1:
                problems.append("%d reports instead of 1" % len(found))
            elif found[0] != expected:
                problems.append("got %r, expected %r" % (found[0], expected))
            verdicts.append(report_case(name, problems, player))
        waited = [int(line.rsplit(" ", 1)[1]) for line in player.output() if "JS: XHR timeout-after " in line]
        verdicts.append(report_case("time-out after about 100 ms",
                                    [] if waited and 100 <= waited[0] < 1000 else ["fired after %r ms" % waited],
                                    player))
        returned = [line for line in player.output() if "JS: XHR abort-returned " in line]
        verdicts.append(report_case("abort leaves the object at 0",
                                    [] if returned and returned[0].endswith(" 0") else ["got %r" % returned], player))
        player.stop()
        finish(verdicts)
    finally:
        for server in servers:
            server.terminate()
            server.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    run_check(main)

#!/usr/bin/env python3
"""The player starts as the game does: the adapter script, then the start-up
hook ("window.ZipPackage = 'channel';"), a one-second pause, then main.js; the
launch counter counts in "jsb.sqlite" (read with the sqlite3 tool) and wipes the
hot-update folders past four; main.js reaches the fake SDK library through
jsbExtend and receives window.SDKLoginSuccess(...) exactly once with the login
result unchanged, whether the library answers at once or from its own thread.

Usage: check.py PLAYER GAMEDIR (GAMEDIR is unused: the game is written into a
temporary folder, since the player writes its local store into the game folder)."""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import Player, player_environment, report_case, finish, run_check, write_game  # noqa: E402

ADAPTER = """
globalThis.window = globalThis;
window.adapterAt = Date.now();
window.zipAtAdapter = String(window.ZipPackage);
console.log("ADAPTER zip=" + window.zipAtAdapter);
"""

MAIN = r"""
var elapsed = Date.now() - window.adapterAt;
console.log("MAIN zip=" + window.ZipPackage + " waited=" + (elapsed >= 990 ? "yes" : "no:" + elapsed));
var logins = 0;
var closeInTicks = -1;
window.SDKLoginSuccess = function (result) {
    logins++;
    console.log("LOGIN " + JSON.stringify({count: arguments.length, result: result, brix: window.BRIXSDK}));
    closeInTicks = 20;  // a few frames, so that a second (wrong) call would arrive
};
window.SDKLoginFail = function () { console.log("LOGIN FAILED"); close(); };
function gameTick() {
    if (closeInTicks > 0 && --closeInTicks === 0) {
        console.log("AFTER hacked=" + typeof window.hacked + " logins=" + logins);
        close();
    }
}
console.log("INIT " + jsbExtend.callStaticMethod("sdkInit", ""));
console.log("BUNDLE " + jsbExtend.callStaticMethod("getBundleName", ""));
console.log("LOGINCALL " + jsbExtend.callStaticMethod("sdkLogin", ""));
"""

SETTINGS = {
    "BrixSdkPackageId": "p1", "BrixSdkPackageName": "pkg", "BrixSdkAppName": "Game", "BrixSdkAppId": "42",
    "BrixSdkAppSecret": "s3cr3t-value", "BrixSdkPromoteId": "pr", "BrixSdkBundleName": "com.game",
}

NICKNAME = 'Q"uo\\te\'s \u2028 ");window.hacked=1;("'
EXPECTED = ("channel_id:7;channel_name:;channel_userid:;code:;msg:;tallo_nickname:" + NICKNAME.replace(";", "") +
            ";tallo_token:tok;tallo_userid:-12;tallo_username:user;isPcBox:1")


def sqlite(db, statement):
    return subprocess.run(["sqlite3", db, statement], capture_output=True, text=True, check=True).stdout.strip()


def run_case(player_path, mode, stored_count):
    problems = []
    with tempfile.TemporaryDirectory() as game:
        write_game(game, {"jsb-adapter/jsb-builtin.js": ADAPTER, "main.js": MAIN,
                          "BrixSdkConfigs.json": json.dumps(SETTINGS),
                          "remote-asset/old.js": "old", "remote-asset_temp/part.tmp": "part"})
        db = os.path.join(game, "jsb.sqlite")
        if stored_count is not None:
            sqlite(db, "CREATE TABLE data(key TEXT PRIMARY KEY,value TEXT);"
                       "INSERT INTO data VALUES('OVNativeLaunchTime','%s');" % stored_count)
        record = os.path.join(game, "calls.txt")
        login = {"appId": "7", "nickname": NICKNAME, "token": "tok", "username": "user",
                 "user_child_id": -12, "isBox": True}
        env = player_environment(KORRIN_SDK_LIBRARY="libkorrin_fake_sdk.so", FAKE_SDK_MODE=mode,
                                 FAKE_SDK_RECORD=record, FAKE_SDK_LOGIN_JSON=json.dumps(login))
        player = Player(player_path, game, env=env)
        adapter = player.wait_for("JS: ADAPTER zip=undefined")
        started = player.wait_for("JS: MAIN zip=channel waited=yes", after=adapter)
        for line in ("JS: INIT ok", "JS: BUNDLE com.game", "JS: LOGINCALL err"):
            player.wait_for(line, after=started)
        found = player.wait_for("JS: LOGIN {", after=started)
        status = player.wait_exit()
        got = player.events("LOGIN", started)
        if status != 0:
            problems.append("exit status %r" % status)
        if len(got) != 1 or got[0] != {"count": 1, "result": EXPECTED, "brix": 1}:
            problems.append("login calls: %r" % got)
        if not player.find("JS: AFTER hacked=undefined logins=1", after=found) or player.find("LOGIN FAILED"):
            problems.append("the login result ran as code, came twice or failed")
        if player.find("s3cr3t"):
            problems.append("the app secret appeared in the output")
        want_count = "0" if stored_count == "5" else "1"
        if sqlite(db, "SELECT value FROM data WHERE key='OVNativeLaunchTime'") != want_count:
            problems.append("launch counter is not %s" % want_count)
        wiped = not os.path.exists(os.path.join(game, "remote-asset"))
        if wiped != (stored_count == "5") or wiped != (not os.path.exists(os.path.join(game, "remote-asset_temp"))):
            problems.append("hot-update folders wiped=%s" % wiped)
        with open(record) as f:
            calls = [line.split("|")[0] for line in f.read().splitlines()]
        if calls != ["setPlatformAndMode", "gameInit", "gameLogin"]:
            problems.append("library calls %r" % calls)
    return report_case("%s answers, stored count %s" % (mode, stored_count), problems, player)


def main():
    player_path = sys.argv[1]
    finish([run_case(player_path, "now", None), run_case(player_path, "thread", "5")])


if __name__ == "__main__":
    run_check(main)

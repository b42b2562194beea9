#!/usr/bin/env python3
"""Script image loading through the real player: a game loads a PNG, a JPEG,
a WebP, a TGA, a DDS and a PVR from its folder and a PNG over http (a Python
http.server on 127.0.0.1), and gets {data, width, height, ...} with the right
pixels: plain pictures widened to RGBA8 as PIL decodes them (WebP
premultiplied), compressed textures unconverted with their levels. It then
saves a canvas-sized RGBA buffer with jsb.saveImageData, which PIL must read
back unchanged. The game prints "JS: IMAGE <json>" lines, with an FNV-1a hash
of "data", compared with the same hash made here.

Usage: check.py PLAYER GAMEDIR (GAMEDIR is not used; starts its own Xvfb display)."""
import json
import os
import struct
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:  # PIL is Debian's python3-pil: use that interpreter
    os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import Player, fail, finish, report_case, run_check, write_game  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(os.path.dirname(os.path.dirname(HERE)), "network", "fixtures", "download_server.py")
CANVAS = (1280, 720)

MAIN = r"""
function fnv(bytes) {
    var h = 0x811c9dc5;
    for (var i = 0; i < bytes.length; i++) { h ^= bytes[i]; h = Math.imul(h, 0x01000193) >>> 0; }
    return h;
}
var names = ['pic.png', 'photo.jpg', 'pic.webp', 'pic.tga', 'tex.dds', 'tex.pvr', WEB + '/web.png'];
var pending = names.length;
names.forEach(function (name) {
    jsb.loadImage(name, function (r) {
        var out = {name: name.split('/').pop(), ok: r !== undefined && !r.errorMsg};
        if (out.ok) {
            ['width', 'height', 'glFormat', 'glInternalFormat', 'glType', 'bpp', 'hasAlpha', 'premultiplyAlpha',
             'compressed', 'numberOfMipmaps'].forEach(function (k) { out[k] = r[k]; });
            out.mipmaps = (r.mipmaps || []).map(function (m) { return [m.offset, m.length]; });
            out.length = r.data.length;
            out.hash = fnv(r.data);
        }
        console.log('IMAGE ' + JSON.stringify(out));
        if (--pending === 0) { save(); }
    });
});
function save() {
    var w = %d, h = %d, canvas = new Uint8Array(w * h * 4);
    for (var i = 0; i < canvas.length; i++) { canvas[i] = (i * 7 + (i >> 10)) & 255; }
    console.log('SAVED ' + JSON.stringify({ok: jsb.saveImageData(canvas, w, h, OUT), hash: fnv(canvas)}));
    close();
}
""" % CANVAS


def fnv(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def widened(path, premultiplied=False, bottom_first=False):
    im = Image.open(path).convert("RGBA")
    data = bytearray(im.tobytes())
    if premultiplied:
        for i in range(0, len(data), 4):
            a = data[i + 3]
            for c in range(3):
                data[i + c] = data[i + c] * a // 255
    if bottom_first:
        stride = im.size[0] * 4
        rows = [data[y * stride:(y + 1) * stride] for y in range(im.size[1])]
        data = bytearray(b"".join(reversed(rows)))
    return bytes(data)


def make_images(folder, web):
    picture = Image.new("RGBA", (37, 21))
    for y in range(21):
        for x in range(37):
            picture.putpixel((x, y), ((x * 7) % 256, (y * 12) % 256, (x * y) % 256, (x * 5 + y * 9 + 30) % 256))
    picture.save(os.path.join(folder, "pic.png"))
    picture.save(os.path.join(web, "web.png"))
    picture.convert("RGB").save(os.path.join(folder, "photo.jpg"), quality=90)
    picture.convert("RGB").save(os.path.join(folder, "pic.tga"))
    subprocess.run(["cwebp", "-quiet", "-lossless", os.path.join(folder, "pic.png"), "-o",
                    os.path.join(folder, "pic.webp")], check=True)
    square = picture.resize((16, 16))
    square.save(os.path.join(folder, "square.png"))
    subprocess.run(["convert", os.path.join(folder, "square.png"), "-define", "dds:compression=dxt5",
                    "-define", "dds:mipmaps=4", os.path.join(folder, "tex.dds")], check=True)
    # PVR version 3, RGBA8888, 4 x 4 with levels of 4 x 4, 2 x 2 and 1 x 1.
    payload = bytes((i * 13) & 255 for i in range(64 + 16 + 4))
    header = b"PVR\x03" + struct.pack("<IQIIIIIIIII", 0, 0x61626772 | (0x08080808 << 32), 0, 0, 4, 4, 1, 1, 1, 3, 0)
    with open(os.path.join(folder, "tex.pvr"), "wb") as f:
        f.write(header + payload)
    with open(os.path.join(folder, "tex.dds"), "rb") as f:
        dds = f.read()
    levels, offset, size = [], 0, 16
    while size >= 1 and len(levels) < struct.unpack("<I", dds[28:32])[0]:
        length = max(1, (size + 3) // 4) ** 2 * 16
        levels.append([offset, length])
        offset += length
        size //= 2
    return {
        "pic.png": {"width": 37, "height": 21, "hash": fnv(widened(os.path.join(folder, "pic.png"))),
                    "premultiplyAlpha": False, "compressed": False},
        "web.png": {"width": 37, "height": 21, "hash": fnv(widened(os.path.join(folder, "pic.png")))},
        "photo.jpg": {"width": 37, "height": 21, "hash": fnv(widened(os.path.join(folder, "photo.jpg"))),
                      "glFormat": 0x1908, "bpp": 32, "hasAlpha": True},
        "pic.webp": {"hash": fnv(widened(os.path.join(folder, "pic.webp"), premultiplied=True)),
                     "premultiplyAlpha": True},
        "pic.tga": {"hash": fnv(widened(os.path.join(folder, "pic.tga"), bottom_first=True))},
        "tex.dds": {"width": 16, "compressed": True, "glInternalFormat": 0x83F3, "hash": fnv(dds[128:]),
                    "numberOfMipmaps": len(levels), "mipmaps": levels},
        "tex.pvr": {"width": 4, "compressed": False, "glFormat": 0x1908, "hash": fnv(payload),
                    "numberOfMipmaps": 3, "mipmaps": [[0, 64], [64, 16], [80, 4]]},
    }


def main():
    player_path = sys.argv[1]
    verdicts = []
    with tempfile.TemporaryDirectory() as root:
        game, web = os.path.join(root, "game"), os.path.join(root, "web")
        os.makedirs(game)
        os.makedirs(web)
        expected = make_images(game, web)
        server = subprocess.Popen(["/usr/bin/python3", SERVER, web], stdout=subprocess.PIPE, text=True)
        try:
            port = int(server.stdout.readline().split()[1])
            out = os.path.join(root, "saved.png")
            write_game(game, {
                "jsb-adapter/jsb-builtin.js": "var WEB = 'http://127.0.0.1:%d'; var OUT = %s;\n"
                                              % (port, json.dumps(out)),
                "main.js": MAIN,
            })
            player = Player(player_path, game)
            player.wait_for("JS: SAVED")
            status = player.wait_exit()
            records = {r["name"]: r for r in player.events("IMAGE", 0)}
            for name, wanted in expected.items():
                got = records.get(name)
                problems = []
                if got is None or not got.get("ok"):
                    problems.append("not loaded: %r" % (got,))
                else:
                    for key, value in wanted.items():
                        if got.get(key) != value:
                            problems.append("%s: %r, expected %r" % (key, got.get(key), value))
                verdicts.append(report_case("load " + name, problems, player))

            saved = player.events("SAVED", 0)[0]
            problems = []
            if not saved["ok"]:
                problems.append("saveImageData returned false")
            elif not os.path.exists(out):
                problems.append("no file written")
            else:
                im = Image.open(out)
                if im.format != "PNG" or im.mode != "RGBA" or im.size != CANVAS:
                    problems.append("PIL reads %s %s %s" % (im.format, im.mode, im.size))
                elif fnv(im.tobytes()) != saved["hash"]:
                    problems.append("the pixels changed")
            if status != 0:
                problems.append("player exited with %s" % status)
            verdicts.append(report_case("save a canvas as PNG", problems, player))
        finally:
            server.terminate()
            server.wait()
    finish(verdicts)


if __name__ == "__main__":
    run_check(main)

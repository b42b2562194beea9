#!/usr/bin/env python3
"""A game that draws with the "gfx" namespace in the real player: every frame the script clears
the window to red with device.clear and draws a quad over its left half through its own program,
vertex format, vertex and index buffers. The quad's colour comes from one of four colour uniforms,
picked by an int uniform that the script sets with an Int32Array (integer arrays must reach int
uniforms as integers: as floats the index would read 0, the blue entry). After a few frames the
check takes a screenshot of the window with ImageMagick's import and looks at both halves.

Usage: check.py PLAYER GAMEDIR (GAMEDIR is not used; starts its own Xvfb display)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import Player, fail, find_window, run_check, scratch_folder, screenshot, write_game  # noqa: E402

ADAPTER = open(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                            "engine_basics", "jsb-adapter", "jsb-builtin.js")).read()

MAIN = r"""
var VERT = 'attribute vec2 a_position;\nvoid main() { gl_Position = vec4(a_position, 0.0, 1.0); }';
var FRAG = 'uniform vec4 u_c0;\nuniform vec4 u_c1;\nuniform vec4 u_c2;\nuniform vec4 u_c3;\n' +
           'uniform int u_pick;\n' +
           'void main() { gl_FragColor = u_pick == 3 ? u_c3 : u_pick == 2 ? u_c2 : u_pick == 1 ? u_c1 : u_c0; }';
var device = gfx.Device.getInstance();
var program = new gfx.Program();
console.log('PROGRAM ' + program.init(device, VERT, FRAG));
program.link();
var format = new gfx.VertexFormatNative([{name: 'a_position', type: 5126, num: 2}]);
var vb = new gfx.VertexBuffer();
vb.init(device, format, 35044, new Float32Array([-1, -1, 0, -1, 0, 1, -1, 1]), 4);
var ib = new gfx.IndexBuffer();
ib.init(device, 5123, 35044, new Uint16Array([0, 1, 2, 0, 2, 3]), 6);
var entries = [[0, 0, 1, 1], [1, 1, 1, 1], [1, 0, 1, 1], [0, 1, 0, 1]];  // blue, white, magenta, green
var frames = 0;
function gameTick() {
    device.resetDrawCalls();
    device.clear({color: [1, 0, 0, 1]});
    for (var i = 0; i < 4; ++i) device.setUniform('u_c' + i, new Float32Array(entries[i]));
    device.setUniform('u_pick', new Int32Array([3]));
    device.setVertexBuffer(0, vb);
    device.setIndexBuffer(ib);
    device.setProgram(program);
    device.draw(0, 6);
    if (++frames === 5) console.log('DRAWN ' + device.getDrawCalls());
}
"""


def main():
    from PIL import Image
    player_path = sys.argv[1]
    with scratch_folder("korrin-gfx-draw-") as folder:
        game = os.path.join(folder, "game")
        write_game(game, {"jsb-adapter/jsb-builtin.js": ADAPTER, "main.js": MAIN})
        player = Player(player_path, game)
        window = find_window(player)
        player.wait_for("JS: PROGRAM true")
        player.wait_for("JS: DRAWN 1")
        png = os.path.join(folder, "window.png")
        screenshot(window, png, player)
        image = Image.open(png).convert("RGB")
        width, height = image.size
        problems = []
        for name, x, expected in (("left half", width // 4, (0, 255, 0)), ("right half", 3 * width // 4, (255, 0, 0))):
            pixel = image.getpixel((x, height // 2))
            if pixel != expected:
                problems.append("%s is %s, expected %s" % (name, pixel, expected))
        errors = [line for line in player.output() if line.startswith("E/")]
        if errors:
            problems.append("error lines: %s" % errors[:3])
        if problems:
            fail("; ".join(problems) + " (screenshot at %s)" % png, player)
        player.stop()
    print("PASS")


if __name__ == "__main__":
    # PIL is a Debian package: run under the system interpreter when another one started us.
    if not os.environ.get("KORRIN_SYSTEM_PYTHON") and sys.executable != "/usr/bin/python3":
        os.environ["KORRIN_SYSTEM_PYTHON"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    run_check(main)

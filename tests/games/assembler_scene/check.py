#!/usr/bin/env python3
"""A game whose script builds a renderer scene of every kind of 2D assembler and draws it in the
real player through its render flow: a rotated simple sprite, a scaled nine-slice sprite drawn
without its centre cell (so the hole shows where the slice lines are), a mask whose child reaches
past it, a tiled map whose two tile runs have one child drawn between them and one after them, and
a triangle mesh drawn with its node's matrix on the GPU; each in a solid colour on a black clear.

The scene's numbers live here (SCENE) and reach the script as JSON. After a few frames the check
takes a screenshot of the window (ImageMagick's import) and compares it with a picture it computes
itself from the same numbers: node transforms composed here, shapes painted in draw order, the
masked child cut to the mask. Pixels whose centre lies within a pixel of a shape's edge may go
either way and are not compared. Then a key press makes the script give the simple sprite new
corners (marking its vertices dirty in the word it shares with the assembler) and move the sliced
sprite's node (its sprite follows the node's new world matrix); the second screenshot must show
the scene with those changes (CHANGES) and nothing else.

Usage: check.py PLAYER GAMEDIR (GAMEDIR is not used; starts its own Xvfb display)."""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from gamekit import (Player, fail, find_window, run_check, scratch_folder, screenshot, use_system_python,  # noqa: E402
                     write_game, xdotool)

ADAPTER = open(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                            "engine_basics", "jsb-adapter", "jsb-builtin.js")).read()

SCREEN = "800x700x24"  # the window is 800 x 600
RED, GREEN, YELLOW = (255, 0, 0), (0, 255, 0), (255, 255, 0)
BLUE, CYAN, MAGENTA, WHITE, ORANGE = (0, 0, 255), (0, 255, 255), (255, 0, 255), (255, 255, 255), (255, 128, 0)

# World units are pixels, the origin is the window's centre and y points up. A node is
# [x, y, degrees about z, scale x, scale y] relative to its parent. The camera clears the stencil
# to 1, so the mask's clearing quad covers the whole view: outside it the child would pass.
SCENE = {
    "simple": {"node": [-220, 140, 30, 1, 1], "rect": [-60, -40, 60, 40], "colour": RED},
    "sliced": {"node": [60, 130, 0, 1.5, 1], "xs": [-80, -60, 60, 80], "ys": [-50, -30, 30, 50], "colour": GREEN},
    "mask": {"node": [-220, -140, 0, 1, 1], "rect": [-80, -50, 80, 50], "clear": [-1000, -1000, 1000, 1000],
             "child": {"node": [40, 30, 0, 1, 1], "rect": [-100, -100, 100, 100], "colour": YELLOW}},
    "tiled": {"node": [120, -150, 0, 1, 1],
              "runs": [{"rect": [-120, -60, 0, 60], "colour": BLUE}, {"rect": [-20, -60, 100, 20], "colour": CYAN}],
              # drawn before run 1, and after the last run
              "between": {"id": "tileA", "node": [0, 0, 0, 1, 1], "rect": [-70, -20, 30, 80], "colour": MAGENTA},
              "after": {"id": "tileB", "node": [0, 0, 0, 1, 1], "rect": [60, -40, 130, 40], "colour": WHITE}},
    "mesh": {"node": [300, 150, 0, 1, 1], "points": [[-60, -50], [60, -50], [0, 60]], "colour": ORANGE},
}

# What the key press changes: the simple sprite's corners, the sliced sprite's node.
CHANGES = {"simple": {"rect": [-30, -70, 30, 70]}, "sliced": {"node": [40, 90, 0, 1.5, 1.25]}}

MAIN = r"""
var SCENE = %s;
var W = window.innerWidth, H = window.innerHeight;
var device = gfx.Device.getInstance();
var VERT = 'attribute vec3 a_position;\nattribute vec4 a_color;\nuniform mat4 kr_matViewProj;\n' +
    'uniform mat4 kr_matWorld;\nvarying vec4 v_color;\n' +
    'void main() { v_color = a_color; gl_Position = kr_matViewProj * kr_matWorld * vec4(a_position, 1.0); }';
var FRAG = 'varying vec4 v_color;\nvoid main() { gl_FragColor = v_color; }';
var forward = new renderer.ForwardRenderer();
var ready = forward.init(device, [{id: 0, name: 'color', vert: VERT, frag: FRAG, defines: []}], null, W, H);
var scene = new renderer.Scene();
var flow = new renderer.RenderFlow(device, scene, forward);

// Node memory for up to 16 nodes of unit 0.
var CAPACITY = 16;
var u = {data: new Uint16Array([0, 1]), sign: new Uint16Array(2 * CAPACITY).fill(1),
         dirty: new Uint32Array(CAPACITY), trs: new Float32Array(10 * CAPACITY),
         local: new Float32Array(16 * CAPACITY), world: new Float32Array(16 * CAPACITY),
         parent: new Int32Array(2 * CAPACITY).fill(-1), z: new Int32Array(CAPACITY),
         cull: new Int32Array(CAPACITY).fill(1), opacity: new Uint8Array(CAPACITY).fill(255),
         is3D: new Uint8Array(CAPACITY), node: new Uint32Array(2 * CAPACITY), skew: new Float32Array(2 * CAPACITY)};
var pool = new renderer.NodeMemPool();
pool.updateCommonData(0, u.data, u.sign);
pool.updateNodeData(0, u.dirty, u.trs, u.local, u.world, u.parent, u.z, u.cull, u.opacity, u.is3D, u.node, u.skew);
var LOCAL_TRANSFORM = 0x4, OPACITY = 0x20, RENDER = 0x80, POST_RENDER = 0x200;
var nodes = [];
// A node under `parent` (null for the root) at [x, y, degrees, sx, sy].
function makeNode(parent, id, place, z) {
    var index = nodes.length;
    var half = (place ? place[2] : 0) * Math.PI / 360;
    u.trs.set(place ? [place[0], place[1], z || 0, 0, 0, Math.sin(half), Math.cos(half), place[3], place[4], 1]
                    : [0, 0, 0, 0, 0, 0, 1, 1, 1, 1], index * 10);
    var proxy = new renderer.NodeProxy(0, index, id, id);
    if (parent) u.parent.set([0, nodes.indexOf(parent)], index * 2);
    proxy.notifyUpdateParent();
    u.dirty[index] = LOCAL_TRANSFORM | OPACITY | RENDER;
    nodes.push(proxy);
    return proxy;
}
function flagNode(proxy, flag) { u.dirty[nodes.indexOf(proxy)] |= flag; }

// Vertices in the 12-byte format: x, y as floats, then the colour's four bytes.
var FORMAT = new gfx.VertexFormatNative([{name: 'a_position', type: 5126, num: 2},
                                         {name: 'a_color', type: 5121, num: 4, normalize: true}]);
function vertices(points, colour) {
    var bytes = new ArrayBuffer(points.length * 12);
    var f = new Float32Array(bytes), b = new Uint8Array(bytes);
    points.forEach(function (p, i) {
        f[i * 3] = p[0]; f[i * 3 + 1] = p[1];
        b.set([colour[0], colour[1], colour[2], 255], i * 12 + 8);
    });
    return f;
}
function corners(r) { return [[r[0], r[1]], [r[2], r[1]], [r[0], r[3]], [r[2], r[3]]]; }
function quadIndices(first) { return [first, first + 1, first + 2, first + 1, first + 3, first + 2]; }
function renderData(points, colour, indices) {
    var list = new renderer.RenderDataList();
    list.updateMesh(0, vertices(points, colour), new Uint16Array(indices));
    return list;
}
// Script vertex data in the node's own space.
function dataAssembler(kind, points, colour, indices, effect) {
    var assembler = new kind();
    assembler.setVertexFormat(FORMAT);
    assembler.setRenderDataList(renderData(points, colour, indices));
    assembler.updateEffect(0, effect);
    return assembler;
}
// A sprite: its corners come from the local data, and the dirty word asks for them at once.
function sprite(kind, local, vertexCount, colour, indices, effect) {
    var points = [];
    for (var i = 0; i < vertexCount; ++i) points.push([0, 0]);
    var assembler = dataAssembler(kind, points, colour, indices, effect);
    assembler.setLocalData(new Float32Array(local));
    assembler.setDirty(new Uint32Array([2]));
    return assembler;
}

// One effect; the variants own their passes, so the stencil states that the mask gives the clear
// quad, the mask shape and the masked child stay apart from everything else's.
var effect = new renderer.EffectNative();
effect.init([{_name: 'main', _passes: [{_programName: 'color', _stage: 'opaque'}]}]);
function variant(hash) { var v = new renderer.EffectVariant(effect); v.updateHash(hash); return v; }
var plain = variant(1), clearing = variant(2), shape = variant(3), masked = variant(4);

var root = makeNode(null, 'root');
var cameraNode = makeNode(root, 'camera', [0, 0, 0, 1, 1], 10);
u.is3D[nodes.indexOf(cameraNode)] = 1;
var camera = new renderer.Camera();
var cameraOwner = {_proxy: cameraNode};
cameraNode._owner = cameraOwner;
camera.setNode(cameraOwner);
camera.setType(1);
camera.setOrthoHeight(H / 2);
camera.setColor(0, 0, 0, 1);
camera.setClearFlags(7);
camera.setStages(['opaque']);
camera.setCullingMask(1);
scene.addCamera(camera);

var s = SCENE.simple;
var simple = sprite(renderer.SimpleSprite2D, s.rect, 4, s.colour, quadIndices(0), plain);
makeNode(root, 'simple', s.node).setAssembler(simple);

// The sliced sprite's 4 x 4 grid: every cell but the centre.
s = SCENE.sliced;
var cells = [];
for (var r = 0; r < 3; ++r) {
    for (var c = 0; c < 3; ++c) {
        var a = r * 4 + c;
        if (r !== 1 || c !== 1) cells.push(a, a + 1, a + 5, a, a + 5, a + 4);
    }
}
var slicedLocal = [];
for (var k = 0; k < 4; ++k) slicedLocal.push(s.xs[k], s.ys[k]);
var slicedNode = makeNode(root, 'sliced', s.node);
slicedNode.setAssembler(sprite(renderer.SlicedSprite2D, slicedLocal, 16, s.colour, cells, plain));

s = SCENE.mask;
var maskNode = makeNode(root, 'mask', s.node);
var mask = sprite(renderer.MaskAssembler, s.rect, 4, [0, 0, 0], quadIndices(0), shape);
mask.setImageStencil(true);
mask.setClearSubHandle(dataAssembler(renderer.Assembler, corners(s.clear), [0, 0, 0], quadIndices(0), clearing));
maskNode.setAssembler(mask);
flagNode(maskNode, POST_RENDER);
makeNode(maskNode, 'masked', s.child.node).setAssembler(
    dataAssembler(renderer.Assembler, corners(s.child.rect), s.child.colour, quadIndices(0), masked));

s = SCENE.tiled;
// The two tile runs share one mesh: four vertices each, each run in its own colour.
var first = vertices(corners(s.runs[0].rect), s.runs[0].colour);
var runVertices = new Float32Array(2 * first.length);
runVertices.set(first);
runVertices.set(vertices(corners(s.runs[1].rect), s.runs[1].colour), first.length);
var runs = new renderer.RenderDataList();
runs.updateMesh(0, runVertices, new Uint16Array(quadIndices(0).concat(quadIndices(4))));
var map = new renderer.TiledMapAssembler();
map.setVertexFormat(FORMAT);
map.setRenderDataList(runs);
for (var run = 0; run < 2; ++run) {
    map.updateMeshIndex(run, 0);
    map.updateVerticesRange(run, run * 4, 4);
    map.updateIndicesRange(run, run * 6, 6);
    map.updateEffect(run, plain);
}
map.updateNodes(1, [s.between.id]);
map.updateNodes(2, [s.after.id]);
var mapNode = makeNode(root, 'tiled', s.node);
mapNode.setAssembler(map);
[s.between, s.after].forEach(function (child) {
    makeNode(mapNode, child.id, child.node).setAssembler(
        dataAssembler(renderer.Assembler, corners(child.rect), child.colour, quadIndices(0), plain));
});

s = SCENE.mesh;
var mesh = new renderer.MeshAssembler();
mesh.updateIAData(0, FORMAT, vertices(s.points, s.colour), new Uint16Array([0, 1, 2]));
mesh.updateEffect(0, plain);
makeNode(root, 'mesh', s.node).setAssembler(mesh);

console.log('SCENE ' + JSON.stringify({ready: ready, view: [W, H], nodes: nodes.length}));
var frames = 0, changedAt = -1;
function gameTick() {
    flow.render(root, 1 / 60);
    if (++frames === 10) console.log('DRAWN ' + frames);
    if (changedAt >= 0 && frames === changedAt + 5) console.log('CHANGED');
}
var CHANGES = %s;
jsb.onKeyDown = function () {
    if (changedAt >= 0) return;
    changedAt = frames;
    // The sprite's local data and dirty word are the script's own arrays.
    var corners = new Float32Array(CHANGES.simple.rect);
    simple.setLocalData(corners);
    simple.setDirty(new Uint32Array([2]));
    var place = CHANGES.sliced.node, index = nodes.indexOf(slicedNode);
    u.trs.set([place[0], place[1], 0, 0, 0, 0, 1, place[3], place[4], 1], index * 10);
    u.dirty[index] |= LOCAL_TRANSFORM;
};
"""


# ---- The expected picture ----

def matrix(place):
    """The 3 x 3 affine matrix of [x, y, degrees, sx, sy]: translate * rotate * scale."""
    x, y, degrees, sx, sy = place
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return [[c * sx, -s * sy, x], [s * sx, c * sy, y], [0, 0, 1]]


def multiply(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def apply(m, point):
    return (m[0][0] * point[0] + m[0][1] * point[1] + m[0][2], m[1][0] * point[0] + m[1][1] * point[1] + m[1][2])


def rectangle(r):
    """The corners of [left, bottom, right, top], counter-clockwise."""
    return [(r[0], r[1]), (r[2], r[1]), (r[2], r[3]), (r[0], r[3])]


def placed(m, points):
    return [apply(m, p) for p in points]


class Picture:
    """A window-sized picture painted with convex polygons in world coordinates, with the pixels
    whose centre lies near an edge marked as undecided."""

    def __init__(self, width, height):
        import numpy
        self.np = numpy
        xs = numpy.arange(width) + 0.5 - width / 2.0
        ys = height / 2.0 - (numpy.arange(height) + 0.5)
        self.x, self.y = numpy.meshgrid(xs, ys)
        self.colour = numpy.zeros((height, width, 3), dtype=numpy.uint8)
        self.undecided = numpy.zeros((height, width), dtype=bool)

    def inside(self, polygon):
        """Signed distance of every pixel centre from the edges of a convex polygon (positive
        inside), whichever way round its corners go."""
        np = self.np
        area = sum(polygon[i][0] * polygon[(i + 1) % len(polygon)][1] -
                   polygon[(i + 1) % len(polygon)][0] * polygon[i][1] for i in range(len(polygon)))
        turn = 1.0 if area > 0 else -1.0
        distance = np.full(self.x.shape, np.inf)
        for i, (x0, y0) in enumerate(polygon):
            x1, y1 = polygon[(i + 1) % len(polygon)]
            length = math.hypot(x1 - x0, y1 - y0)
            edge = turn * ((x1 - x0) * (self.y - y0) - (y1 - y0) * (self.x - x0)) / length
            distance = np.minimum(distance, edge)
        return distance

    def paint(self, distance, colour):
        """Paints where the distance is positive; within one pixel of 0 the pixel is undecided."""
        sure = distance > 1.0
        self.colour[sure] = colour
        self.undecided[sure] = False
        self.undecided |= self.np.abs(distance) <= 1.0


def expected_picture(width, height, scene):
    picture = Picture(width, height)
    simple = scene["simple"]
    picture.paint(picture.inside(placed(matrix(simple["node"]), rectangle(simple["rect"]))), simple["colour"])

    sliced = scene["sliced"]
    m = matrix(sliced["node"])
    xs, ys = sliced["xs"], sliced["ys"]
    outer = picture.inside(placed(m, rectangle([xs[0], ys[0], xs[3], ys[3]])))
    hole = picture.inside(placed(m, rectangle([xs[1], ys[1], xs[2], ys[2]])))
    picture.paint(picture.np.minimum(outer, -hole), sliced["colour"])

    mask = SCENE["mask"]
    m = matrix(mask["node"])
    child = mask["child"]
    shown = picture.inside(placed(m, rectangle(mask["rect"])))
    drawn = picture.inside(placed(multiply(m, matrix(child["node"])), rectangle(child["rect"])))
    picture.paint(picture.np.minimum(shown, drawn), child["colour"])

    tiled = SCENE["tiled"]
    m = matrix(tiled["node"])
    for shape in (tiled["runs"][0], tiled["between"], tiled["runs"][1], tiled["after"]):
        at = multiply(m, matrix(shape["node"])) if "node" in shape else m
        picture.paint(picture.inside(placed(at, rectangle(shape["rect"]))), shape["colour"])

    mesh = SCENE["mesh"]
    picture.paint(picture.inside(placed(matrix(mesh["node"]), mesh["points"])), mesh["colour"])
    return picture


def compare(png, picture):
    """Problems of the screenshot against the expected picture: wrong pixels outside the
    undecided band, a few named per colour expected."""
    import numpy
    from PIL import Image
    shot = numpy.asarray(Image.open(png).convert("RGB"))
    if shot.shape != picture.colour.shape:
        return ["the window is %dx%d, the picture %dx%d" % (shot.shape[1], shot.shape[0], picture.colour.shape[1],
                                                           picture.colour.shape[0])]
    wrong = numpy.any(shot != picture.colour, axis=2) & ~picture.undecided
    problems = []
    if wrong.any():
        rows, columns = numpy.nonzero(wrong)
        problems.append("%d pixels differ" % len(rows))
        seen = set()
        for row, column in zip(rows, columns):
            key = tuple(picture.colour[row, column])
            if key in seen:
                continue
            seen.add(key)
            problems.append("at (%d, %d) %s where %s was expected" % (column, row, tuple(shot[row, column]), key))
    for name, colour in (("simple sprite", RED), ("sliced sprite", GREEN), ("masked child", YELLOW),
                         ("first tile run", BLUE), ("second tile run", CYAN), ("node between the runs", MAGENTA),
                         ("node after the runs", WHITE), ("mesh", ORANGE)):
        if not numpy.all(picture.colour == colour, axis=2).any():
            problems.append("the picture shows no %s" % name)
    return problems


def main():
    player_path = sys.argv[1]
    with scratch_folder("korrin-assembler-scene-", keep_on_failure=True) as folder:
        game = os.path.join(folder, "game")
        write_game(game, {"jsb-adapter/jsb-builtin.js": ADAPTER, "main.js": MAIN % (json.dumps(SCENE), json.dumps(CHANGES))})
        player = Player(player_path, game)
        window = find_window(player)
        scene = player.events("SCENE", player.wait_for("JS: SCENE"))[0]
        if not scene["ready"]:
            fail("the forward renderer did not start", player)
        player.wait_for("JS: DRAWN")
        width, height = scene["view"]
        png = os.path.join(folder, "window.png")
        screenshot(window, png, player)
        problems = compare(png, expected_picture(width, height, SCENE))
        if not problems:
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "space")
            player.wait_for("JS: CHANGED")
            png = os.path.join(folder, "changed.png")
            screenshot(window, png, player)
            changed = json.loads(json.dumps(SCENE))
            for name, values in CHANGES.items():
                changed[name].update(values)
            problems = ["after the change: " + p for p in compare(png, expected_picture(width, height, changed))]
        errors = [line for line in player.output() if line.startswith("E/") or "[ERROR]" in line]
        if errors:
            problems.append("error lines: %s" % errors[:3])
        if problems:
            fail("; ".join(problems) + " (screenshot at %s)" % png, player)
        player.stop()
    print("PASS")


if __name__ == "__main__":
    use_system_python()
    run_check(main, screen=SCREEN)

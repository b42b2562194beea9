// The scene the middleware games (Spine, DragonBones, particles) draw in; the check puts this
// script before the game's main.js (gamekit.middleware_script). buildScene(nodes, programs) makes
// a forward renderer with the given programs (by default the textured one below), a render flow
// over node memory (0 root, 1 a camera at z 10, then one node per [name, x, y] of nodes, at its
// place under the root), and an orthographic camera of one unit a pixel with the origin at the
// window's centre. buildPage(cells, columns) paints the atlas page, 32 x 32 cells of the given
// colours row by row from the top, as a middleware texture; buildMaterial(program) makes the
// textured material the displays draw with. Everything made stays referenced from the globals
// below for as long as the game runs, so the collector never takes a renderer object away.
var VIEW = (function () { var v = __gl.getParameter(0x0BA2); return [v[2], v[3]]; })();
console.log('VIEW ' + JSON.stringify(VIEW));

var TEXTURED_VERT = 'attribute vec2 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\n' +
    'uniform mat4 kr_matViewProj;\nuniform mat4 kr_matWorld;\nvarying vec2 v_uv;\nvarying vec4 v_color;\n' +
    'void main() { v_uv = a_uv0; v_color = a_color;\n' +
    '  gl_Position = kr_matViewProj * kr_matWorld * vec4(a_position, 0.0, 1.0); }';
var TEXTURED_FRAG = 'uniform sampler2D texture;\nvarying vec2 v_uv;\nvarying vec4 v_color;\n' +
    'void main() { gl_FragColor = v_color * texture2D(texture, v_uv); }';
// Red, green (top), blue, yellow (bottom).
var QUARTERS = [[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 0]];

var device = gfx.Device.getInstance();
var forward, ready, scene, flow, pool, u, proxies, root, camera, cameraOwner;
var pageTexture, page, effect, material;

function buildScene(nodes, programs) {
    forward = new renderer.ForwardRenderer();
    ready = forward.init(device, programs || [{id: 0, name: 'textured', vert: TEXTURED_VERT, frag: TEXTURED_FRAG,
                                               defines: []}], null, VIEW[0], VIEW[1]);
    console.log('RENDERER ' + ready);
    scene = new renderer.Scene();
    flow = new renderer.RenderFlow(device, scene, forward);

    var n = 2 + nodes.length;
    pool = new renderer.NodeMemPool();
    u = {data: new Uint16Array([0, 1]), sign: new Uint16Array(2 * n).fill(1), dirty: new Uint32Array(n),
         trs: new Float32Array(10 * n), local: new Float32Array(16 * n), world: new Float32Array(16 * n),
         parent: new Int32Array(2 * n), z: new Int32Array(n), cull: new Int32Array(n).fill(1),
         opacity: new Uint8Array(n).fill(255), is3D: new Uint8Array(n), node: new Uint32Array(2 * n),
         skew: new Float32Array(2 * n)};
    var places = [['root', 0, 0], ['camera', 0, 0]].concat(nodes);
    places.forEach(function (place, i) { u.trs.set([place[1], place[2], 0, 0, 0, 0, 1, 1, 1, 1], i * 10); });
    u.trs[10 + 2] = 10;
    u.is3D[1] = 1;
    pool.updateCommonData(0, u.data, u.sign);
    pool.updateNodeData(0, u.dirty, u.trs, u.local, u.world, u.parent, u.z, u.cull, u.opacity, u.is3D, u.node,
                        u.skew);
    proxies = places.map(function (place, index) { return new renderer.NodeProxy(0, index, place[0], place[0]); });
    // A new proxy starts without a parent (it writes -1 into its entry); then every proxy reads its
    // parent entry, pool and index: the root's -1 puts it at level 0 of the flow's world-matrix pass,
    // every other node hangs from the root (entry 0 of pool 0).
    u.parent.fill(0);
    u.parent.set([-1, -1]);
    proxies.forEach(function (proxy) { proxy.notifyUpdateParent(); });
    root = proxies[0];

    camera = new renderer.Camera();
    cameraOwner = {_proxy: proxies[1]};
    proxies[1]._owner = cameraOwner;
    camera.setNode(cameraOwner);
    camera.setType(1);
    camera.setOrthoHeight(VIEW[1] / 2);
    camera.setColor(0, 0, 0, 1);
    camera.setClearFlags(7);
    camera.setStages(['opaque']);
    camera.setCullingMask(1);
    scene.addCamera(camera);
}

function buildPage(cells, columns) {
    cells = cells || QUARTERS;
    columns = columns || 2;
    var width = 32 * columns, height = 32 * Math.ceil(cells.length / columns);
    var pixels = new Uint8Array(width * height * 4);
    for (var y = 0; y < height; ++y) {
        for (var x = 0; x < width; ++x) {
            var c = cells[(y >> 5) * columns + (x >> 5)];
            pixels.set([c[0], c[1], c[2], 255], (y * width + x) * 4);
        }
    }
    pageTexture = new gfx.Texture2D();
    pageTexture.init(device, {width: width, height: height, glInternalFormat: 6408, glFormat: 6408, glType: 5121,
                              minFilter: 0, magFilter: 0, mipFilter: -1, images: [pixels]});
    page = new middleware.Texture2D();
    page.setPixelsWide(width);
    page.setPixelsHigh(height);
    page.setRealTextureIndex(1);
    page.setNativeTexture(pageTexture);
}

function buildMaterial(program) {
    program = program || 'textured';
    effect = new renderer.EffectNative();
    effect.init([{_name: program, _passes: [{_programName: program, _stage: 'opaque', _cullMode: 0,
                  _properties: {texture: {name: 'texture', type: 29}}}]}]);
    material = new renderer.EffectVariant(effect);
    material.updateHash(7);
}

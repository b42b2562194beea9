// A Spine skeleton in its setup pose, loaded and drawn through the "spine" namespace only, the way
// a game's skeleton component does it: the skeleton's JSON text, its atlas text and the atlas
// page as a middleware texture go to spine.initSkeletonData under the asset's uuid; a
// spine.SkeletonAnimation node takes the shared data by uuid, is bound to a scene node and an
// effect, and the render flow draws it. The scene: root, a camera at z 10 and the skeleton's node
// at the origin; one world unit per pixel with the origin at the window's centre. The skeleton and
// the atlas come from the check (SKELETON, ATLAS, put before this script). R restarts the script
// world (the same picture must come back), Q ends the game.
var VIEW = (function () { var v = __gl.getParameter(0x0BA2); return [v[2], v[3]]; })();
console.log('VIEW ' + JSON.stringify(VIEW));

// Two-colour tint: the texture's colour scales the light colour and its complement the dark one,
// so a slot without a dark colour (dark 0) draws as light x texture.
var SPINE_VERT = 'attribute vec2 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\nattribute vec4 a_color0;\n' +
    'uniform mat4 kr_matViewProj;\nuniform mat4 kr_matWorld;\nvarying vec2 v_uv;\nvarying vec4 v_light;\nvarying vec4 v_dark;\n' +
    'void main() { v_uv = a_uv0; v_light = a_color; v_dark = a_color0;\n' +
    '  gl_Position = kr_matViewProj * kr_matWorld * vec4(a_position, 0.0, 1.0); }';
var SPINE_FRAG = 'uniform sampler2D texture;\nvarying vec2 v_uv;\nvarying vec4 v_light;\nvarying vec4 v_dark;\n' +
    'void main() { vec4 t = texture2D(texture, v_uv);\n' +
    '  gl_FragColor = vec4(t.rgb * v_light.rgb + (1.0 - t.rgb) * v_dark.rgb, t.a * v_light.a); }';
var device = gfx.Device.getInstance();
var forward = new renderer.ForwardRenderer();
var ready = forward.init(device, [{id: 0, name: 'spine', vert: SPINE_VERT, frag: SPINE_FRAG, defines: []}],
                         null, VIEW[0], VIEW[1]);
console.log('RENDERER ' + ready);
var scene = new renderer.Scene();
var flow = new renderer.RenderFlow(device, scene, forward);

// Nodes: 0 root, 1 camera, 2 skeleton.
var pool = new renderer.NodeMemPool();
var n = 3;
var u = {data: new Uint16Array([0, 1]), sign: new Uint16Array(2 * n).fill(1), dirty: new Uint32Array(n),
         trs: new Float32Array(10 * n), local: new Float32Array(16 * n), world: new Float32Array(16 * n),
         parent: new Int32Array(2 * n), z: new Int32Array(n), cull: new Int32Array(n).fill(1),
         opacity: new Uint8Array(n).fill(255), is3D: new Uint8Array(n), node: new Uint32Array(2 * n),
         skew: new Float32Array(2 * n)};
for (var i = 0; i < n; ++i) u.trs.set([0, 0, 0, 0, 0, 0, 1, 1, 1, 1], i * 10);
u.trs[10 + 2] = 10;
u.is3D[1] = 1;
pool.updateCommonData(0, u.data, u.sign);
pool.updateNodeData(0, u.dirty, u.trs, u.local, u.world, u.parent, u.z, u.cull, u.opacity, u.is3D, u.node, u.skew);
var proxies = ['root', 'camera', 'skeleton'].map(function (name, index) {
    return new renderer.NodeProxy(0, index, name, name);
});
u.parent.set([-1, -1, 0, 0, 0, 0]);
proxies.forEach(function (proxy) { proxy.notifyUpdateParent(); });
var root = proxies[0];

var camera = new renderer.Camera();
var cameraOwner = {_proxy: proxies[1]};
proxies[1]._owner = cameraOwner;
camera.setNode(cameraOwner);
camera.setType(1);
camera.setOrthoHeight(VIEW[1] / 2);
camera.setColor(0, 0, 0, 1);
camera.setClearFlags(7);
camera.setStages(['opaque']);
camera.setCullingMask(1);
scene.addCamera(camera);

// The atlas page: eight 32 x 32 cells, red, green, cyan, magenta (top row), blue, yellow, mid grey,
// white (bottom row).
function pagePixels() {
    var cells = [[255, 0, 0], [0, 255, 0], [0, 255, 255], [255, 0, 255],
                 [0, 0, 255], [255, 255, 0], [128, 128, 128], [255, 255, 255]];
    var pixels = new Uint8Array(128 * 64 * 4);
    for (var y = 0; y < 64; ++y) {
        for (var x = 0; x < 128; ++x) {
            var c = cells[(y < 32 ? 0 : 4) + (x >> 5)];
            pixels.set([c[0], c[1], c[2], 255], (y * 128 + x) * 4);
        }
    }
    return pixels;
}
var pageTexture = new gfx.Texture2D();
pageTexture.init(device, {width: 128, height: 64, glInternalFormat: 6408, glFormat: 6408, glType: 5121,
                          minFilter: 0, magFilter: 0, mipFilter: -1, images: [pagePixels()]});
var page = new middleware.Texture2D();
page.setPixelsWide(128);
page.setPixelsHigh(64);
page.setRealTextureIndex(1);
page.setNativeTexture(pageTexture);

var effect = new renderer.EffectNative();
effect.init([{_name: 'spine', _passes: [{_programName: 'spine', _stage: 'opaque', _cullMode: 0,
              _properties: {texture: {name: 'texture', type: 29}}}]}]);
var material = new renderer.EffectVariant(effect);
material.updateHash(7);

var data = spine.initSkeletonData('pose-uuid', SKELETON, ATLAS, {'pose.png': page}, 1);
console.log('DATA ' + (data instanceof spine.SkeletonData));
var skeleton = new spine.SkeletonAnimation();
skeleton.initWithUUID('pose-uuid');
proxies[2].setAssembler(new renderer.CustomAssembler());
skeleton.setUseTint(true);  // the skeleton has a two-colour slot
skeleton.bindNodeProxy(proxies[2]);
skeleton.setEffect(material);
skeleton.onEnable();
console.log('BONES ' + JSON.stringify(['body', 'arm', 'head'].map(function (name) {
    return skeleton.findBone(name) instanceof spine.Bone;
})));

var frames = 0;
function gameTick() {
    u.dirty.fill(0xA4);
    flow.render(root, 1 / 60);
    if (++frames === 5) console.log('DRAWN');
}

jsb.onKeyDown = function (e) {
    if (e.keyCode === 81) close();  // Q
    if (e.keyCode === 82) __restartVM();  // R: the same game again in a fresh script world
};

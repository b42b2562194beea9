// A Spine skeleton changed through the runtime's own classes from script, the way a game poses a
// character by hand: loaded with spine.initSkeletonData and drawn by a spine.SkeletonAnimation node
// as in the setup-pose game, then the script reads bones and slots (their local values, parents,
// attachments, colours), switches the skin, turns, scales and moves bones, empties a slot and
// tints one. The node's update keeps those changes (no animation is set) and draws them. The check
// asks the official runtime for the same changes and compares the picture. The skeleton and the
// atlas come from the check (SKELETON, ATLAS, put before this script). R restarts the script world
// (the same picture must come back), Q ends the game.
var VIEW = (function () { var v = __gl.getParameter(0x0BA2); return [v[2], v[3]]; })();
console.log('VIEW ' + JSON.stringify(VIEW));

var SPINE_VERT = 'attribute vec2 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\n' +
    'uniform mat4 kr_matViewProj;\nuniform mat4 kr_matWorld;\nvarying vec2 v_uv;\nvarying vec4 v_color;\n' +
    'void main() { v_uv = a_uv0; v_color = a_color;\n' +
    '  gl_Position = kr_matViewProj * kr_matWorld * vec4(a_position, 0.0, 1.0); }';
var SPINE_FRAG = 'uniform sampler2D texture;\nvarying vec2 v_uv;\nvarying vec4 v_color;\n' +
    'void main() { gl_FragColor = v_color * texture2D(texture, v_uv); }';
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

// The atlas page: four 32 x 32 quarters, red, green (top), blue, yellow (bottom).
function pagePixels() {
    var quarters = [[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 0]];
    var pixels = new Uint8Array(64 * 64 * 4);
    for (var y = 0; y < 64; ++y) {
        for (var x = 0; x < 64; ++x) {
            var c = quarters[(y < 32 ? 0 : 2) + (x < 32 ? 0 : 1)];
            pixels.set([c[0], c[1], c[2], 255], (y * 64 + x) * 4);
        }
    }
    return pixels;
}
var pageTexture = new gfx.Texture2D();
pageTexture.init(device, {width: 64, height: 64, glInternalFormat: 6408, glFormat: 6408, glType: 5121,
                          minFilter: 0, magFilter: 0, mipFilter: -1, images: [pagePixels()]});
var page = new middleware.Texture2D();
page.setPixelsWide(64);
page.setPixelsHigh(64);
page.setRealTextureIndex(1);
page.setNativeTexture(pageTexture);

var effect = new renderer.EffectNative();
effect.init([{_name: 'spine', _passes: [{_programName: 'spine', _stage: 'opaque', _cullMode: 0,
              _properties: {texture: {name: 'texture', type: 29}}}]}]);
var material = new renderer.EffectVariant(effect);
material.updateHash(7);

var data = spine.initSkeletonData('kit-uuid', SKELETON, ATLAS, {'kit.png': page}, 1);
console.log('DATA ' + (data instanceof spine.SkeletonData));
var skeleton = new spine.SkeletonAnimation();
skeleton.initWithUUID('kit-uuid');
proxies[2].setAssembler(new renderer.CustomAssembler());
skeleton.bindNodeProxy(proxies[2]);
skeleton.setEffect(material);
skeleton.onEnable();

// What the script reads of the setup pose.
var body = skeleton.findBone('body'), arm = skeleton.findBone('arm'), head = skeleton.findBone('head');
var headSlot = skeleton.findSlot('headSlot');
function colorOf(slot) { var c = slot.getColor(); return [c.r, c.g, c.b, c.a]; }
console.log('READ ' + JSON.stringify([arm.getRotation(), arm.getScaleX(), body.getY(), head.getX(),
    head.getParent() === body, body.getChildren().length, headSlot.getAttachment().getName(),
    headSlot.getBone() === head, arm.getData().getName(), colorOf(skeleton.findSlot('badgeSlot'))]));

// The changes: the other skin (its slots back to their setup attachments), bones turned, scaled and
// moved from the values read, a slot emptied, a slot tinted through its live colour.
skeleton.setSkin('alt');
arm.setRotation(arm.getRotation() - 40);
body.setScaleX(body.getScaleX() * 0.8);
head.setX(head.getX() + 10);
skeleton.findSlot('tagSlot').setAttachment(null);
var badgeColor = skeleton.findSlot('badgeSlot').getColor();
badgeColor.r = 0;
console.log('CHANGED ' + JSON.stringify([headSlot.getAttachment().getName(), headSlot.getAttachment().getPath(),
    arm.getRotation(), skeleton.findSlot('tagSlot').getAttachment(), colorOf(skeleton.findSlot('badgeSlot'))]));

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

// A Spine skeleton animated through the "spine" namespace only: the data shared by uuid
// (spine.initSkeletonData), a spine.SkeletonAnimation node on the upper left playing "wave" then
// "nod" with a mix between them and every listener logging, a spine.SkeletonCacheAnimation node on
// the upper right looping "wave" from the shared cache, and below it a real-time
// spine.SkeletonAnimation node looping "wave" too (the cached node's twin). Frames of 1/60 s until
// the frame count reaches the next of STOPS; there the game holds (frames of 0 s that move
// nothing), says "STOP k" and waits for N to go on. SKELETON, ATLAS, OFFSET, UP, DOWN and STOPS
// come from the check. R restarts the script world (the same pictures must come back), Q ends the
// game.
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

// Nodes: 0 root, 1 camera, 2 real-time skeleton (upper left), 3 cached skeleton (upper right),
// 4 its real-time twin (lower right).
var pool = new renderer.NodeMemPool();
var n = 5;
var u = {data: new Uint16Array([0, 1]), sign: new Uint16Array(2 * n).fill(1), dirty: new Uint32Array(n),
         trs: new Float32Array(10 * n), local: new Float32Array(16 * n), world: new Float32Array(16 * n),
         parent: new Int32Array(2 * n), z: new Int32Array(n), cull: new Int32Array(n).fill(1),
         opacity: new Uint8Array(n).fill(255), is3D: new Uint8Array(n), node: new Uint32Array(2 * n),
         skew: new Float32Array(2 * n)};
var places = [[0, 0], [0, 0], [-OFFSET, UP], [OFFSET, UP], [OFFSET, DOWN]];
for (var i = 0; i < n; ++i) u.trs.set([places[i][0], places[i][1], 0, 0, 0, 0, 1, 1, 1, 1], i * 10);
u.trs[10 + 2] = 10;
u.is3D[1] = 1;
pool.updateCommonData(0, u.data, u.sign);
pool.updateNodeData(0, u.dirty, u.trs, u.local, u.world, u.parent, u.z, u.cull, u.opacity, u.is3D, u.node, u.skew);
var proxies = ['root', 'camera', 'realtime', 'cached', 'twin'].map(function (name, index) {
    return new renderer.NodeProxy(0, index, name, name);
});
u.parent.set([-1, -1, 0, 0, 0, 0, 0, 0, 0, 0]);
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

var data = spine.initSkeletonData('anim-uuid', SKELETON, ATLAS, {'pose.png': page}, 1);
console.log('DATA ' + (data instanceof spine.SkeletonData));

var realtime = new spine.SkeletonAnimation();
realtime.initWithUUID('anim-uuid');
proxies[2].setAssembler(new renderer.CustomAssembler());
realtime.bindNodeProxy(proxies[2]);
realtime.setEffect(material);
function logger(kind) {
    return function (entry, event) {
        var line = [kind, entry.__proto__ === spine.TrackEntry.prototype, this === realtime];
        if (event) line.push(event instanceof spine.Event);
        console.log('LISTEN ' + JSON.stringify(line));
    };
}
realtime.setStartListener(logger(0));
realtime.setInterruptListener(logger(1));
realtime.setEndListener(logger(2));
realtime.setCompleteListenerNative(logger(3));
realtime.setDisposeListener(logger(4));
realtime.setEventListener(logger(5));
realtime.setMix('wave', 'nod', 0.2);
realtime.setAnimation(0, 'wave', false);
realtime.addAnimation(0, 'nod', false, 0);
realtime.onEnable();

var cached = new spine.SkeletonCacheAnimation('anim-uuid', true);
proxies[3].setAssembler(new renderer.CustomAssembler());
cached.bindNodeProxy(proxies[3]);
cached.setEffect(material);
cached.setStartListener(function (name) { console.log('CACHED ' + JSON.stringify(['start', name])); });
cached.setCompleteListener(function (name) { console.log('CACHED ' + JSON.stringify(['complete', name])); });
cached.setAnimation('wave', true);

var twin = new spine.SkeletonAnimation();
twin.initWithUUID('anim-uuid');
proxies[4].setAssembler(new renderer.CustomAssembler());
twin.bindNodeProxy(proxies[4]);
twin.setEffect(material);
twin.setAnimation(0, 'wave', true);
twin.onEnable();

var frames = 0, stop = 0, held = -1;
function gameTick() {
    u.dirty.fill(0xA4);
    var moving = stop < STOPS.length && frames < STOPS[stop];
    flow.render(root, moving ? 1 / 60 : 0);
    if (moving) {
        if (++frames === STOPS[stop]) held = 0;
    } else if (held >= 0 && ++held === 5) {
        console.log('STOP ' + stop + ' ' + frames);
    }
}

jsb.onKeyDown = function (e) {
    if (e.keyCode === 81) close();  // Q
    if (e.keyCode === 78 && held >= 5 && stop < STOPS.length) {  // N: on to the next stop
        ++stop;
        held = -1;
    }
    if (e.keyCode === 82) __restartVM();  // R: the same game again in a fresh script world
};

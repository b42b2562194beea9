// The armature "walker" played from script through the "dragonBones" namespace only: the factory
// parses the data and the atlas (SKE, TEX) and builds a display of it in the world clock, and the
// game plays, fades in (on layers and groups), weighs, seeks and stops its animations through
// Animation and AnimationState at the step counts of SCENARIO ([[step, call], ...], the calls in
// the form of the peer's state driver). The game steps STEPS (0, then frames of 1/60 s) and holds at
// every count of STOPS, drawing without moving and logging the states as the scripts read them,
// until N is pressed. R restarts the script world (the same pictures must come back), Q ends it.
var VIEW = (function () { var v = __gl.getParameter(0x0BA2); return [v[2], v[3]]; })();
console.log('VIEW ' + JSON.stringify(VIEW));

var VERT = 'attribute vec2 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\n' +
    'uniform mat4 kr_matViewProj;\nuniform mat4 kr_matWorld;\nvarying vec2 v_uv;\nvarying vec4 v_color;\n' +
    'void main() { v_uv = a_uv0; v_color = a_color;\n' +
    '  gl_Position = kr_matViewProj * kr_matWorld * vec4(a_position, 0.0, 1.0); }';
var FRAG = 'uniform sampler2D texture;\nvarying vec2 v_uv;\nvarying vec4 v_color;\n' +
    'void main() { gl_FragColor = v_color * texture2D(texture, v_uv); }';
var device = gfx.Device.getInstance();
var forward = new renderer.ForwardRenderer();
var ready = forward.init(device, [{id: 0, name: 'armature', vert: VERT, frag: FRAG, defines: []}],
                         null, VIEW[0], VIEW[1]);
console.log('RENDERER ' + ready);
var scene = new renderer.Scene();
var flow = new renderer.RenderFlow(device, scene, forward);

// Nodes: 0 root, 1 camera, 2 the armature's display (at the centre).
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
var proxies = ['root', 'camera', 'walker'].map(function (name, index) {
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
effect.init([{_name: 'armature', _passes: [{_programName: 'armature', _stage: 'opaque', _cullMode: 0,
              _properties: {texture: {name: 'texture', type: 29}}}]}]);
var material = new renderer.EffectVariant(effect);
material.updateHash(7);

var factory = dragonBones.KRFactory.getInstance();
var data = factory.parseDragonBonesData(SKE);
var atlas = factory.parseTextureAtlasData(TEX, page);
var display = factory.buildArmatureDisplay('walker', 'kit');
proxies[2].setAssembler(new renderer.CustomAssembler());
display.bindNodeProxy(proxies[2]);
display.setEffect(material);
var armature = display.armature();
factory.add(armature);
var animation = armature.getAnimation();
console.log('DATA ' + JSON.stringify([armature.getName(), animation.getAnimationNames(),
                                      armature.getClock() === dragonBones.KRFactory.getClock()]));

function number(call, key, fallback) { return typeof call[key] === 'number' ? call[key] : fallback; }
function perform(call) {
    var a = animation, name = call.name || '', value = number(call, 'value', 0), times = number(call, 'playTimes', -1);
    var state = name ? a.getState(name) : null;
    switch (call.op) {
    case 'play': a.play(name, times); break;
    case 'fadeIn': a.fadeIn(name, number(call, 'fadeInTime', -1), times, number(call, 'layer', 0), call.group || '',
                            number(call, 'mode', 3)); break;
    case 'gotoAndPlayByTime': a.gotoAndPlayByTime(name, value, times); break;
    case 'gotoAndStopByTime': a.gotoAndStopByTime(name, value); break;
    case 'stop': a.stop(name); break;
    case 'fadeOut': if (state) state.fadeOut(value, call.pause === undefined ? true : call.pause); break;
    case 'stateWeight': if (state) state.weight = value; break;
    case 'timeScale': a.timeScale = value; break;
    default: throw new Error('unknown call ' + call.op);
    }
}
// Every state of the armature as the scripts read it: name, time, playing, fading (-1 in, 1 out).
function states() {
    var out = [];
    animation.getAnimationNames().forEach(function (name) {
        var s = animation.getState(name);
        if (s) out.push([name, s.getCurrentTime(), s.isPlaying(), s.isFadeIn() ? -1 : s.isFadeOut() ? 1 : 0]);
    });
    return out;
}

var step = 0;
var held = -1;
var heldFrames = 0;
var stop = 0;
function gameTick() {
    u.dirty.fill(0xA4);
    var moving = held < 0 && step < STEPS.length;
    if (moving) {
        SCENARIO.forEach(function (entry) { if (entry[0] === step) perform(entry[1]); });
    }
    flow.render(root, moving ? STEPS[step] : 0);
    if (moving) {
        ++step;
        if (step === STOPS[stop]) {
            held = stop++;
            heldFrames = 0;
        }
    } else if (held >= 0 && ++heldFrames === 5) {
        console.log('HOLD ' + held + ' ' + JSON.stringify(states()));
    }
}

jsb.onKeyDown = function (e) {
    if (e.keyCode === 81) close();  // Q
    if (e.keyCode === 82) __restartVM();  // R: the same game again in a fresh script world
    if (e.keyCode === 78 && held >= 0 && heldFrames >= 5) held = -1;  // N: on to the next stop
};

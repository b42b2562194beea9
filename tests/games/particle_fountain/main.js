// Two particle emitters and a label drawn in one frame through the render flow, the way a game's
// particle and label components draw them. The scene: root, a camera at z 10, two emitter nodes
// and a label node; one world unit per pixel with the origin at the window's centre. The
// emitters' numbers come from the check (PARAMS, put before this script together with the label
// program and block writer of label_draw/label_kit.js): a fountain in gravity mode and a ring in
// radius mode, each with its own texture and its own effect, every variance zero so that the check
// can follow each particle. After FRAMES frames of 1/60 s the scene goes on drawing with frames of
// 0 s, which move nothing, and the script says so.
var VIEW = (function () { var v = __gl.getParameter(0x0BA2); return [v[2], v[3]]; })();
console.log('VIEW ' + JSON.stringify(VIEW));

var PARTICLE_VERT = 'attribute vec2 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\n' +
    'uniform mat4 kr_matViewProj;\nuniform mat4 kr_matWorld;\nvarying vec2 v_uv;\nvarying vec4 v_color;\n' +
    'void main() { v_uv = a_uv0; v_color = a_color;\n' +
    '  gl_Position = kr_matViewProj * kr_matWorld * vec4(a_position, 0.0, 1.0); }';
var PARTICLE_FRAG = 'uniform sampler2D texture;\nvarying vec2 v_uv;\nvarying vec4 v_color;\n' +
    'void main() { gl_FragColor = v_color * texture2D(texture, v_uv); }';
var device = gfx.Device.getInstance();
var forward = new renderer.ForwardRenderer();
var ready = forward.init(device, [{id: 0, name: 'particle', vert: PARTICLE_VERT, frag: PARTICLE_FRAG, defines: []},
                                  {id: 1, name: 'label', vert: LABEL_VERT, frag: LABEL_FRAG, defines: []}],
                         null, VIEW[0], VIEW[1]);
console.log('RENDERER ' + ready);
var scene = new renderer.Scene();
var flow = new renderer.RenderFlow(device, scene, forward);

// Nodes: 0 root, 1 camera, 2 fountain, 3 ring, 4 label.
var pool = new renderer.NodeMemPool();
var n = 5;
var u = {data: new Uint16Array([0, 1]), sign: new Uint16Array(2 * n).fill(1), dirty: new Uint32Array(n),
         trs: new Float32Array(10 * n), local: new Float32Array(16 * n), world: new Float32Array(16 * n),
         parent: new Int32Array(2 * n), z: new Int32Array(n), cull: new Int32Array(n).fill(1),
         opacity: new Uint8Array(n).fill(255), is3D: new Uint8Array(n), node: new Uint32Array(2 * n),
         skew: new Float32Array(2 * n)};
var places = [[0, 0], [0, 0], PARAMS.fountain.node, PARAMS.ring.node, PARAMS.label.node];
for (var i = 0; i < n; ++i) u.trs.set([places[i][0], places[i][1], 0, 0, 0, 0, 1, 1, 1, 1], i * 10);
u.trs[10 + 2] = 10;
u.is3D[1] = 1;
pool.updateCommonData(0, u.data, u.sign);
pool.updateNodeData(0, u.dirty, u.trs, u.local, u.world, u.parent, u.z, u.cull, u.opacity, u.is3D, u.node, u.skew);
var names = ['root', 'camera', 'fountain', 'ring', 'label'];
var proxies = names.map(function (name, index) { return new renderer.NodeProxy(0, index, name, name); });
// A new proxy starts without a parent; then every proxy reads its parent entry (the root's -1 puts
// it at level 0 of the flow's world-matrix pass).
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

// A 2 x 2 texture of one colour.
function solidTexture(rgb) {
    var pixels = new Uint8Array(16);
    for (var p = 0; p < 4; ++p) pixels.set([rgb[0], rgb[1], rgb[2], 255], p * 4);
    var texture = new gfx.Texture2D();
    texture.init(device, {width: 2, height: 2, glInternalFormat: 6408, glFormat: 6408, glType: 5121,
                          minFilter: 0, magFilter: 0, mipFilter: -1, images: [pixels]});
    return texture;
}
function particleEffect(texture, hash) {
    var effect = new renderer.EffectNative();
    effect.init([{_name: 'particle', _passes: [{_programName: 'particle', _stage: 'opaque', _cullMode: 0,
                  _properties: {texture: {name: 'texture', type: 29}}}]}]);
    var variant = new renderer.EffectVariant(effect);
    variant.setProperty('texture', texture, -1, false);
    variant.updateHash(hash);
    return variant;
}

// The scripts hand the display side their textures as middleware textures.
function middlewareTexture(texture, index) {
    var made = new middleware.Texture2D();
    made.setPixelsWide(2);
    made.setPixelsHigh(2);
    made.setRealTextureIndex(index);
    made.setNativeTexture(texture);
    return made;
}

var simulators = [];
function makeSimulator(p, node, index) {
    var texture = middlewareTexture(solidTexture(p.texture), index);
    var simulator = new middleware.ParticleSimulator();
    var assembler = new renderer.CustomAssembler();
    node.setAssembler(assembler);
    simulator.bindNodeProxy(node);
    simulator.setEffect(particleEffect(texture.getNativeTexture(), 10 + index));
    simulator.updateUVs([0, 0, 1, 0, 0, 1, 1, 1]);
    for (var key in p.fields) simulator[key] = p.fields[key];
    simulator.setGravity(p.gravity[0], p.gravity[1], 0);
    simulator.setSourcePos(0, 0, 0);
    simulator.setPosVar(0, 0, 0);
    simulator.setStartColor(p.colour[0], p.colour[1], p.colour[2], 255);
    simulator.setEndColor(p.colour[0], p.colour[1], p.colour[2], 255);
    simulator.setStartColorVar(0, 0, 0, 0);
    simulator.setEndColorVar(0, 0, 0, 0);
    simulator.onEnable();
    simulator.reset();
    simulators.push({simulator: simulator, texture: texture, assembler: assembler});
    return simulator;
}
var fountain = makeSimulator(PARAMS.fountain, proxies[2], 1);
var ring = makeSimulator(PARAMS.ring, proxies[3], 2);

// The label, as the label component draws it.
var labelLook = labelMaterial(1);
proxies[4].setAssembler(new renderer.CustomAssembler());
var component = {node: {setContentSize: function () {}}};
var label = new jsb.LabelRenderer();
label.init(component);
label.bindNodeProxy(proxies[4]);
label.setEffect(labelLook);
label.string = PARAMS.label.text;
label.fontPath = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
writeBlock(label._cfg, jsb.LabelRenderer._cfgFields, {updateFlags: 3, fontSize: 24, fontSizeRetina: 0});
writeBlock(label._layout, jsb.LabelRenderer._layoutFields, {
    lineHeight: 40, outlineSize: 0, width: PARAMS.label.width, height: 0, anchorX: 0.5, anchorY: 0.5,
    color: [255, 255, 255, 255], outlineColor: [255, 255, 255, 255], wrap: true, halign: 1, valign: 1,
    overflow: 3,  // 3: wraps, the height follows the text
});

var frames = 0;
function gameTick() {
    label.render();
    u.dirty.fill(0xA4);
    flow.render(root, frames < PARAMS.frames ? 1 / 60 : 0);
    ++frames;
    if (frames === PARAMS.frames) {
        console.log('FROZEN ' + JSON.stringify([fountain.getParticleCount(), ring.getParticleCount(),
                                                fountain.active(), ring.active()]));
    }
    if (frames === PARAMS.frames + 5) console.log('STILL');
}

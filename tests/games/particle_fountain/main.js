// Two particle emitters and a label drawn in one frame through the render flow, the way a game's
// particle and label components draw them. The scene: root, a camera at z 10, two emitter nodes
// and a label node; one world unit per pixel with the origin at the window's centre. The
// emitters' numbers come from the check (PARAMS, put before this script together with the label
// program and block writer of label_draw/label_kit.js): a fountain in gravity mode and a ring in
// radius mode, each with its own texture and its own effect, every variance zero so that the check
// can follow each particle. After FRAMES frames of 1/60 s the scene goes on drawing with frames of
// 0 s, which move nothing, and the script says so.
buildScene([['fountain'].concat(PARAMS.fountain.node), ['ring'].concat(PARAMS.ring.node),
            ['label'].concat(PARAMS.label.node)],
           [{id: 0, name: 'particle', vert: TEXTURED_VERT, frag: TEXTURED_FRAG, defines: []},
            {id: 1, name: 'label', vert: LABEL_VERT, frag: LABEL_FRAG, defines: []}]);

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

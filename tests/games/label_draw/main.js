// A label drawn the way a game's label component draws it: the script makes the scene (renderer,
// render flow, node pool, proxies, camera), gives the label node a custom assembler, and drives a
// jsb.LabelRenderer through its shared "_cfg" and "_layout" blocks. The text "Hello, world" is
// wrapped in a 120-pixel box, centred, white with a 2-pixel red outline from a distance-field
// atlas. Keys: space changes the text to "Hi" with a green outline through the content flag
// alone; R restarts the script world; D drops the label; Q ends the game. The label sits at the
// window's centre, one world unit per pixel.
var FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
var BOX_WIDTH = 120, LINE_HEIGHT = 40, OUTLINE = 2;

// The scene (middleware_scene.js, put before this script with label_kit.js): root, the camera at
// z 10, the label at the origin.
buildScene([['label', 0, 0]], [{id: 0, name: 'label', vert: LABEL_VERT, frag: LABEL_FRAG, defines: []}]);
var labelNode = proxies[2];

var material = labelMaterial(1);

var assembler = new renderer.CustomAssembler();
labelNode.setAssembler(assembler);

// The component side: the label's node learns the laid-out size through setContentSize.
var component = {node: {setContentSize: function (w, h) { console.log('CONTENT SIZE ' + w + ' ' + h); }}};
var label = new jsb.LabelRenderer();
label.init(component);
label.bindNodeProxy(labelNode);
label.setEffect(material);

var CFG = jsb.LabelRenderer._cfgFields, LAYOUT = jsb.LabelRenderer._layoutFields;
var CONTENT_CHANGED = 1, FONT_CHANGED = 2;
function updateFlags() { return new DataView(label._cfg).getInt32(CFG.updateFlags.offset, jsb.__isLittleEndian__); }

label.string = 'Hello, world';
label.fontPath = FONT;
writeBlock(label._cfg, CFG, {updateFlags: CONTENT_CHANGED | FONT_CHANGED, fontSize: 24, fontSizeRetina: 0});
writeBlock(label._layout, LAYOUT, {
    lineHeight: LINE_HEIGHT, outlineSize: OUTLINE, width: BOX_WIDTH, height: 0, anchorX: 0.5, anchorY: 0.5,
    color: [255, 255, 255, 255], outlineColor: [255, 0, 0, 255],
    wrap: true, halign: 1, valign: 1, overflow: 3,  // 3: wraps, the height follows the text
});

var phase = 1, phaseFrames = 0;
var framesAfterDrop = -1;
function gameTick() {
    if (label) label.render();
    if (framesAfterDrop >= 0 && ++framesAfterDrop === 5) console.log('FRAMES AFTER DROP 5');
    u.dirty.fill(0xA4);
    device.resetDrawCalls();
    flow.render(root, 0.016);
    if (++phaseFrames === 5) console.log('DRAWN ' + phase + ' flags=' + updateFlags() + ' calls=' + device.getDrawCalls());
}

jsb.onKeyDown = function (e) {
    if (e.keyCode === 81) close();  // Q
    if (e.keyCode === 82) __restartVM();  // R: the same game again in a fresh script world
    if (e.keyCode === 68 && label) {  // D: the game drops its label; the node keeps its last fill
        label = component = null;
        jsb.garbageCollect();
        framesAfterDrop = 0;
    }
    if (e.keyCode !== 32 || phase !== 1) return;
    label.string = 'Hi';
    writeBlock(label._layout, LAYOUT, {outlineColor: [0, 255, 0, 255]});
    writeBlock(label._cfg, CFG, {updateFlags: CONTENT_CHANGED});
    phase = 2;
    phaseFrames = 0;
};

// A Spine skeleton in its setup pose, loaded and drawn through the "spine" namespace only, the way
// a game's skeleton component does it: the skeleton's JSON text, its atlas text and the atlas
// page as a middleware texture go to spine.initSkeletonData under the asset's uuid; a
// spine.SkeletonAnimation node takes the shared data by uuid, is bound to a scene node and an
// effect, and the render flow draws it. The scene: root, a camera at z 10 and the skeleton's node
// at the origin; one world unit per pixel with the origin at the window's centre. The skeleton and
// the atlas come from the check (SKELETON, ATLAS, put before this script). R restarts the script
// world (the same picture must come back), Q ends the game.
// Two-colour tint: the texture's colour scales the light colour and its complement the dark one,
// so a slot without a dark colour (dark 0) draws as light x texture.
var SPINE_VERT = 'attribute vec2 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\nattribute vec4 a_color0;\n' +
    'uniform mat4 kr_matViewProj;\nuniform mat4 kr_matWorld;\nvarying vec2 v_uv;\nvarying vec4 v_light;\nvarying vec4 v_dark;\n' +
    'void main() { v_uv = a_uv0; v_light = a_color; v_dark = a_color0;\n' +
    '  gl_Position = kr_matViewProj * kr_matWorld * vec4(a_position, 0.0, 1.0); }';
var SPINE_FRAG = 'uniform sampler2D texture;\nvarying vec2 v_uv;\nvarying vec4 v_light;\nvarying vec4 v_dark;\n' +
    'void main() { vec4 t = texture2D(texture, v_uv);\n' +
    '  gl_FragColor = vec4(t.rgb * v_light.rgb + (1.0 - t.rgb) * v_dark.rgb, t.a * v_light.a); }';
buildScene([['skeleton', 0, 0]], [{id: 0, name: 'spine', vert: SPINE_VERT, frag: SPINE_FRAG, defines: []}]);
// The atlas page: eight 32 x 32 cells, red, green, cyan, magenta (top row), blue, yellow, mid grey,
// white (bottom row).
buildPage([[255, 0, 0], [0, 255, 0], [0, 255, 255], [255, 0, 255],
           [0, 0, 255], [255, 255, 0], [128, 128, 128], [255, 255, 255]], 4);
buildMaterial('spine');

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

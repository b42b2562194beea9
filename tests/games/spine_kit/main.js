// A Spine skeleton changed through the runtime's own classes from script, the way a game poses a
// character by hand: loaded with spine.initSkeletonData and drawn by a spine.SkeletonAnimation node
// as in the setup-pose game, then the script reads bones and slots (their local values, parents,
// attachments, colours), switches the skin, turns, scales and moves bones, empties a slot and
// tints one. The node's update keeps those changes (no animation is set) and draws them. The check
// asks the official runtime for the same changes and compares the picture. The skeleton and the
// atlas come from the check (SKELETON, ATLAS, put before this script). R restarts the script world
// (the same picture must come back), Q ends the game.
buildScene([['skeleton', 0, 0]]);
buildPage();
buildMaterial();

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

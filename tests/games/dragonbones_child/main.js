// A DragonBones armature with a child armature in a slot and a weighted mesh, through the
// "dragonBones" namespace only: the factory parses the data and the atlas (SKE, TEX); a real-time
// display of "puppet" on the left, in the world clock, and a cache-mode display of it on the
// right both loop "move" (the child armature "spinner" turns on its own). The game steps STEPS
// (0, then frames of 1/60 s) and holds at every count of STOPS, drawing without moving, until N
// is pressed; Q ends it. SKE, TEX, OFFSET, STEPS and STOPS come from the check.
// The shared scene and the stepping (holds.js beside the first DragonBones game) come before this
// script.
buildScene([['realtime', -OFFSET, 0], ['cached', OFFSET, 0]]);
buildPage();
buildMaterial();
var factory = dragonBones.KRFactory.getInstance();
var data = factory.parseDragonBonesData(SKE);
factory.parseTextureAtlasData(TEX, page);
console.log('DATA ' + JSON.stringify(data.armatureNames));

var realtime = factory.buildArmatureDisplay('puppet', 'puppet');
proxies[2].setAssembler(new renderer.CustomAssembler());
realtime.bindNodeProxy(proxies[2]);
realtime.setEffect(material);
factory.add(realtime.armature());
realtime.getAnimation().play('move', 0);

var cached = new dragonBones.KRArmatureCacheDisplay('puppet', 'puppet', 'puppet', false);
proxies[3].setAssembler(new renderer.CustomAssembler());
cached.bindNodeProxy(proxies[3]);
cached.setEffect(material);
cached.playAnimation('move', 0);

jsb.onKeyDown = function (e) {
    if (e.keyCode === 81) close();  // Q
    if (e.keyCode === 78) goOn();  // N: on to the next stop
};

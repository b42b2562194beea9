// DragonBones armatures through the "dragonBones" namespace only: the factory parses the data and
// the atlas (SKE, TEX); a real-time display of armature "dancer" on the left, in the world clock,
// plays "wave" twice, and a cached display of "dancer" on the right loops "wave" from the shared
// cache. Both log their events. The game steps STEPS (0, then frames of 1/60 s) and holds at every count of STOPS,
// drawing without moving, until N is pressed. SKE, TEX, OFFSET, STEPS and STOPS come from the
// check. R restarts the script world (the same pictures must come back), Q ends the game.
// The shared scene and the stepping (holds.js beside the first DragonBones game) come before this
// script.
buildScene([['realtime', -OFFSET, 0], ['cached', OFFSET, 0]]);
buildPage();
buildMaterial();
var factory = dragonBones.KRFactory.getInstance();
var data = factory.parseDragonBonesData(SKE);
var atlas = factory.parseTextureAtlasData(TEX, page);
console.log('DATA ' + JSON.stringify([data instanceof dragonBones.DragonBonesData, data.armatureNames,
                                      atlas instanceof dragonBones.KRTextureAtlasData]));

var TYPES = ['start', 'loopComplete', 'complete', 'frameEvent'];
var realtime = factory.buildArmatureDisplay('dancer', 'dancers');
proxies[2].setAssembler(new renderer.CustomAssembler());
realtime.bindNodeProxy(proxies[2]);
realtime.setEffect(material);
factory.add(realtime.armature());
realtime.setDBEventCallback(function (event) {
    console.log('EVENT ' + JSON.stringify([event.type, event.name, this === realtime,
                                           event.armature === realtime.armature(),
                                           event.animationState instanceof dragonBones.AnimationState]));
});
TYPES.forEach(function (type) { realtime.addDBEventListener(type, null); });
realtime.getAnimation().play('wave', 2);

var cached = new dragonBones.KRArmatureCacheDisplay('dancer', 'dancers', 'dancers', true);
proxies[3].setAssembler(new renderer.CustomAssembler());
cached.bindNodeProxy(proxies[3]);
cached.setEffect(material);
cached.playAnimation('wave', 0);
function listenToCached() {
    cached.setDBEventCallback(function (event) {
        console.log('CACHED ' + JSON.stringify([event.type, this === cached]));
    });
    TYPES.forEach(function (type) { cached.addDBEventListener(type); });
}

jsb.onKeyDown = function (e) {
    if (e.keyCode === 81) close();  // Q
    if (e.keyCode === 82) __restartVM();  // R: the same game again in a fresh script world
    // N: on to the next stop; the cached display's start comes with its first step of time.
    if (e.keyCode === 78 && goOn() === 0) listenToCached();
};

// A busy scene whose Spine and DragonBones displays come and go, as a game's do when its nodes
// are made and destroyed: each round makes PER_ROUND real-time Spine displays, PER_ROUND cached
// ones, PER_ROUND DragonBones displays in the world clock and PER_ROUND cached ones, each with
// listeners (some of which refer to their display, as a game's handlers do), draws FRAMES frames,
// then lets all of them go as a destroyed component does (disabled, taken off its node, disposed,
// forgotten). The frame after, a collection runs and the game logs "CHURN {...}" (the
// collection's own line just before it gives the script-object counts). After ROUNDS rounds the
// script engine restarts; the generation after the last of GENERATIONS closes the player.
// SKELETON and ATLAS (a Spine skeleton whose animation ANIMATION fires events), SKE and TEX (a
// DragonBones data set whose armature ARMATURE plays MOTION), ROUNDS, PER_ROUND, FRAMES,
// GENERATIONS and STATE (the file that carries the generation number across restarts) come from
// the check.
var files = jsb.FileUtils.getInstance();
var generation = Number(files.getStringFromFile(STATE)) || 0;

var places = [];
for (var i = 0; i < 4 * PER_ROUND; ++i) places.push(['churn' + i, (i % 8) * 120 - 420, Math.floor(i / 8) * 160 - 240]);
buildScene(places);
buildPage();
buildMaterial();
spine.initSkeletonData('churn', SKELETON, ATLAS, {'figures.png': page}, 1);
var factory = dragonBones.KRFactory.getInstance();
var dragonBonesName = JSON.parse(SKE).name;
factory.parseDragonBonesData(SKE);
factory.parseTextureAtlasData(TEX, page);

var heard = 0;
function hear() { ++heard; }

function place(display, index) {
    proxies[2 + index].setAssembler(new renderer.CustomAssembler());
    display.bindNodeProxy(proxies[2 + index]);
    display.setEffect(material);
    return display;
}

// Four displays, one of each kind; the listeners of two of them refer to their display.
function makeFour(made, k) {
    var realtime = place(new spine.SkeletonAnimation(), made.length);
    realtime.initWithUUID('churn');
    realtime.setStartListener(hear);
    realtime.setCompleteListenerNative(hear);
    realtime.setEventListener(function () { ++heard; return realtime; });
    realtime.setAnimation(0, ANIMATION, true);
    realtime.onEnable();
    made.push(realtime);

    var cached = place(new spine.SkeletonCacheAnimation('churn', k % 2 === 0), made.length);  // own cache or shared
    cached.setStartListener(hear);
    cached.setCompleteListener(hear);
    cached.setAnimation(ANIMATION, true);
    cached.onEnable();
    made.push(cached);

    var armature = place(factory.buildArmatureDisplay(ARMATURE, dragonBonesName), made.length);
    factory.add(armature.armature());
    armature.setDBEventCallback(function () { ++heard; return armature; });
    armature.addDBEventListener('loopComplete', null);
    armature.addDBEventListener('start', null);
    armature.getAnimation().play(MOTION, 0);
    made.push(armature);

    var cachedArmature = place(new dragonBones.KRArmatureCacheDisplay(ARMATURE, dragonBonesName, dragonBonesName,
                                                                      false), made.length);
    cachedArmature.setDBEventCallback(hear);
    cachedArmature.addDBEventListener('loopComplete');
    cachedArmature.playAnimation(MOTION, 0);
    cachedArmature.onEnable();
    made.push(cachedArmature);
}

function makeDisplays() {
    var made = [];
    for (var k = 0; k < PER_ROUND; ++k) makeFour(made, k);
    return made;
}

function dropDisplays(made) {
    made.forEach(function (display, index) {
        if (display.onDisable) display.onDisable();
        if (display.dispose) display.dispose();
        proxies[2 + index].clearAssembler();
    });
}

var round = 0, frame = 0, live = null, ending = -1;
function gameTick() {
    // The world ends a few frames after its last round, so that the check has read the memory.
    if (ending >= 0) {
        if (++ending === 20) endWorld();
        return;
    }
    u.dirty.fill(0xA4);
    if (frame === 0) live = makeDisplays();
    flow.render(root, 1 / 60);
    if (++frame === FRAMES) {
        dropDisplays(live);
        live = null;
    } else if (frame === FRAMES + 1) {
        frame = 0;
        jsb.garbageCollect();
        console.log('CHURN ' + JSON.stringify({generation: generation, round: round, heard: heard > 0}));
        if (++round === ROUNDS) ending = 0;
    }
}

function endWorld() {
    if (generation + 1 >= GENERATIONS) {
        close();
    } else if (files.writeStringToFile(String(generation + 1), STATE)) {
        __restartVM();
    } else {
        console.log('CHURN STATE LOST');
        close();
    }
}

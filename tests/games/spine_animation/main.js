// A Spine skeleton animated through the "spine" namespace only: the data shared by uuid
// (spine.initSkeletonData), a spine.SkeletonAnimation node on the upper left playing "wave" then
// "nod" with a mix between them and every listener logging, a spine.SkeletonCacheAnimation node on
// the upper right looping "wave" from the shared cache, and below it a real-time
// spine.SkeletonAnimation node looping "wave" too (the cached node's twin). Frames of 1/60 s until
// the frame count reaches the next of STOPS; there the game holds (frames of 0 s that move
// nothing), says "STOP k" and waits for N to go on. Once the nodes are built the game gives its
// share of the data back. SKELETON, ATLAS, OFFSET, UP, DOWN and STOPS come from the check. R
// restarts the script world (the same pictures must come back), Q ends the game.
buildScene([['realtime', -OFFSET, UP], ['cached', OFFSET, UP], ['twin', OFFSET, DOWN]]);
buildPage();
buildMaterial();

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

// The nodes hold the data now: the game gives its own share back, as a game does when its asset
// loader lets go. The data stays while the nodes use it, and R's restart gives back only what the
// nodes held.
spine.disposeSkeletonData('anim-uuid');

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

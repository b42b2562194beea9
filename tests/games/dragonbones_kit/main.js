// The armature "walker" played from script through the "dragonBones" namespace only: the factory
// parses the data and the atlas (SKE, TEX) and builds a display of it in the world clock, and the
// game plays, fades in (on layers and groups), weighs, seeks and stops its animations through
// Animation and AnimationState at the step counts of SCENARIO ([[step, call], ...], the calls in
// the form of the peer's state driver). The game steps STEPS (0, then frames of 1/60 s) and holds at
// every count of STOPS, drawing without moving and logging the states as the scripts read them,
// until N is pressed. R restarts the script world (the same pictures must come back), Q ends it.
buildScene([['walker', 0, 0]]);
buildPage();
buildMaterial();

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

function beforeStep(step) {
    SCENARIO.forEach(function (entry) { if (entry[0] === step) perform(entry[1]); });
}
function holdNote() { return JSON.stringify(states()); }

jsb.onKeyDown = function (e) {
    if (e.keyCode === 81) close();  // Q
    if (e.keyCode === 82) __restartVM();  // R: the same game again in a fresh script world
    if (e.keyCode === 78) goOn();  // N: on to the next stop
};

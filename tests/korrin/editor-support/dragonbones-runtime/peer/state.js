// Drives the official DragonBones runtime (a black box: only its API is
// called) through a sequence of animation calls and prints, per step, what
// the state tests compare: the events dispatched (type, animation, frame
// event name, armature), each armature's states and its pose.
//
//   node state.js SEQUENCE_JSON          -> the steps' results on stdout
//   node state.js --dir DIR              -> DIR/NAME.peer-state.json for every DIR/NAME.seq.json
//
// A sequence: {"ske", "tex" (paths relative to the sequence file),
// "armatures": [armature names, one instance each], "listen": [event types],
// "clock" (true: the armatures run in a world clock, as in the engine),
// "steps": [{"op", "arm" (index), ...arguments}]}. Ops: play, fadeIn,
// playConfig (name, layer, group, weight, fadeInTime, playTimes, mode, additive),
// gotoAndPlayByTime/Frame/Progress, gotoAndStopByTime/Frame/Progress, stop,
// reset, fadeOut (of a named state), timeScale (animation), stateTimeScale,
// stateWeight, addBoneMask/removeBoneMask (bone, recursive), cacheFrameRate
// (value: the armature's, set on its shared data), flipX (value), advance (dt;
// every armature, or the one of index "only"). After every op the runtime
// dispatches what was buffered; "advance" results carry states and pose.
'use strict';
const fs = require('fs');
const path = require('path');
const {db, PeerFactory, poseOf} = require('./pose.js');

// A call naming a missing animation is part of the sequences: the
// runtime's warning about it is not wanted on the console.
console.warn = () => {};

class StateFactory extends PeerFactory {
    constructor(listened, record) {
        super();
        this.listened = listened;
        this.record = record;
    }
    _buildArmature(dataPackage) {
        const armature = db.BaseObject.borrowObject(db.Armature);
        const factory = this;
        const proxy = {
            dbInit() {}, dbClear() {}, dbUpdate() {}, dispose() {},
            hasDBEventListener(type) { return factory.listened.has(type); },
            dispatchDBEvent(type, event) { factory.record(type, event); },
            addDBEventListener() {}, removeDBEventListener() {},
            get armature() { return armature; }, get animation() { return armature.animation; },
        };
        armature.init(dataPackage.armature, proxy, proxy, this._dragonBones);
        return armature;
    }
}

const r = (v) => Math.round(v * 1e6) / 1e6;

function statesOf(armature) {
    return armature.animation.getStates().map((s) => ({
        name: s.name, layer: s.layer, group: s.group, time: r(s.currentTime), playTimes: s.currentPlayTimes,
        playing: s.isPlaying, completed: s.isCompleted, fade: s.isFadeIn ? -1 : s.isFadeOut ? 1 : 0,
    }));
}

function runSequence(file) {
    const sequence = JSON.parse(fs.readFileSync(file, 'utf8'));
    const dir = path.dirname(file);
    let events = [];
    const armatures = [];
    const factory = new StateFactory(new Set(sequence.listen || []), (type, event) => {
        events.push({
            type, arm: armatures.indexOf(event.armature),
            animation: event.animationState ? event.animationState.name : '',
            name: type === 'frameEvent' || type === 'soundEvent' ? event.name : '',
        });
    });
    const runtime = PeerFactory.runtime;
    const data = factory.parseDragonBonesData(JSON.parse(fs.readFileSync(path.join(dir, sequence.ske), 'utf8')), null, 1.0);
    if (!data) throw new Error('the peer did not read ' + sequence.ske);
    factory.parseTextureAtlasData(JSON.parse(fs.readFileSync(path.join(dir, sequence.tex), 'utf8')), null, data.name, 1.0);
    for (const name of sequence.armatures) {
        const armature = factory.buildArmature(name, data.name);
        if (!armature) throw new Error('the peer built no armature ' + name);
        armatures.push(armature);
    }
    // "clock": the armatures (and so their child armatures) run in a world clock.
    const clock = sequence.clock ? new db.WorldClock() : null;
    if (clock) for (const armature of armatures) clock.add(armature);
    runtime.advanceTime(0);
    events = [];
    const out = [];
    for (const step of sequence.steps) {
        const armature = armatures[step.arm || 0];
        const animation = armature.animation;
        let state = null;
        // Our runtime's C++ interface takes an empty name for "none" (play:
        // the last or default animation; stop: every state), this one null.
        switch (step.op) {
            case 'play': state = animation.play(step.name || null, step.playTimes); break;
            case 'fadeIn':
                state = animation.fadeIn(step.name, step.fadeInTime, step.playTimes, step.layer, step.group, step.mode);
                break;
            case 'playConfig': {
                // An animation config of the step's fields (others default).
                const config = animation.animationConfig;
                config.clear();
                config.animation = step.name;
                config.layer = step.layer || 0;
                config.group = step.group || '';
                config.weight = step.weight === undefined ? 1 : step.weight;
                config.fadeInTime = step.fadeInTime === undefined ? -1 : step.fadeInTime;
                config.playTimes = step.playTimes === undefined ? -1 : step.playTimes;
                config.fadeOutMode = step.mode === undefined ? 3 : step.mode;
                config.additiveBlending = !!step.additive;
                state = animation.playConfig(config);
                break;
            }
            case 'gotoAndPlayByTime': state = animation.gotoAndPlayByTime(step.name, step.value, step.playTimes); break;
            case 'gotoAndPlayByFrame': state = animation.gotoAndPlayByFrame(step.name, step.value, step.playTimes); break;
            case 'gotoAndPlayByProgress': state = animation.gotoAndPlayByProgress(step.name, step.value, step.playTimes); break;
            case 'gotoAndStopByTime': state = animation.gotoAndStopByTime(step.name, step.value); break;
            case 'gotoAndStopByFrame': state = animation.gotoAndStopByFrame(step.name, step.value); break;
            case 'gotoAndStopByProgress': state = animation.gotoAndStopByProgress(step.name, step.value); break;
            case 'stop': animation.stop(step.name || null); break;
            case 'reset': animation.reset(); break;
            case 'fadeOut': { const s = animation.getState(step.name); if (s) s.fadeOut(step.value, step.pause); break; }
            case 'timeScale': animation.timeScale = step.value; break;
            case 'stateTimeScale': { const s = animation.getState(step.name); if (s) s.timeScale = step.value; break; }
            case 'stateWeight': { const s = animation.getState(step.name); if (s) s.weight = step.value; break; }
            case 'addBoneMask': { const s = animation.getState(step.name); if (s) s.addBoneMask(step.bone, step.recursive); break; }
            case 'removeBoneMask': { const s = animation.getState(step.name); if (s) s.removeBoneMask(step.bone, step.recursive); break; }
            case 'cacheFrameRate': armature.cacheFrameRate = step.value; break;
            case 'flipX': armature.flipX = !!step.value; break;
            case 'advance':
                // "only": the index of the one armature to advance (default: all).
                if (clock && step.only === undefined) clock.advanceTime(step.dt);
                else for (const a of armatures) if (step.only === undefined || a === armatures[step.only]) a.advanceTime(step.dt);
                break;
            default: throw new Error('unknown op ' + step.op);
        }
        runtime.advanceTime(0);
        const result = {events};
        events = [];
        if (step.op === 'advance') {
            result.states = armatures.map(statesOf);
            result.poses = armatures.map(poseOf);
        } else {
            result.state = state ? state.name : null;
        }
        out.push(result);
    }
    if (clock) clock.clear();
    for (const armature of armatures) armature.dispose();
    factory.clear(true);
    runtime.advanceTime(0);
    return out;
}

module.exports = {runSequence};

if (require.main === module) {
    const args = process.argv.slice(2);
    if (args[0] === '--dir') {
        for (const file of fs.readdirSync(args[1])) {
            const m = /^(.*)\.seq\.json$/.exec(file);
            if (!m) continue;
            fs.writeFileSync(path.join(args[1], m[1] + '.peer-state.json'), JSON.stringify(runSequence(path.join(args[1], file))));
        }
    } else {
        process.stdout.write(JSON.stringify(runSequence(args[0])) + '\n');
    }
}

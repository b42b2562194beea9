// Plays one animation with the official DragonBones runtime and prints, as
// JSON, what the timeline tests compare: the packed animation arrays the
// runtime read, and per sampled time the pose (bones, slots with display
// index, colour, draw order, mesh vertices; see pose.js) and the events the
// runtime raised up to then.
//
//   node animate.js SKE TEX ARMATURE [ANIMATION] --seek T1,T2,...
//       gotoAndStopByTime at each time (seconds), one pose per time (every
//       animation of the armature when none is named)
//   node animate.js SKE TEX ARMATURE [ANIMATION] --play DT N
//       play, then N steps of advanceTime(DT), one pose after each step
//   --clock (after --play) the armature in the runtime's world clock, each step the runtime
//       advanced by DT instead of the armature (the clock steps its child armatures too)
//   --time-scale S (after --play) the armature's animation time scale
//   --up (after either) poses with the y axis pointing up, as pose.js's "up"
//   node animate.js --dir DIR --seek T1,...   for every DIR/NAME_ske.json
//       (armature "main", every animation): DIR/NAME.anim.json, and
//       DIR/NAME.anim-bin.json for its .dbbin
//
// The runtime is a black box: only its API is called.
'use strict';
const fs = require('fs');
const path = require('path');
const {db, PeerFactory, poseOf} = require('./pose.js');

// Events reach the armature's proxy (every kind listened to) and, for sound
// events, the runtime's event manager; both are recorded.
const recorded = [];
const r = (v) => Math.round(v * 1e6) / 1e6;
function record(type, e) {
    recorded.push({type, name: e.name || '', time: r(e.time || 0), bone: e.bone ? e.bone.name : null,
                   slot: e.slot ? e.slot.name : null, animation: e.animationState ? e.animationState.name : null,
                   ints: e.data ? Array.from(e.data.ints) : [], floats: e.data ? Array.from(e.data.floats).map(r) : [],
                   strings: e.data ? Array.from(e.data.strings) : []});
}
const eventManager = {hasDBEventListener() { return true; }, dispatchDBEvent(type, e) { if (type === db.EventObject.SOUND_EVENT) record('manager:' + type, e); },
                      addDBEventListener() {}, removeDBEventListener() {}};

class AnimateFactory extends PeerFactory {
    constructor() {
        if (!AnimateFactory.runtime) AnimateFactory.runtime = new db.DragonBones(eventManager);
        PeerFactory.runtime = AnimateFactory.runtime;
        super();
    }
    _buildArmature(dataPackage) {
        const armature = db.BaseObject.borrowObject(db.Armature);
        const proxy = {
            dbInit() {}, dbClear() {}, dbUpdate() {}, dispose() {}, hasDBEventListener() { return true; },
            dispatchDBEvent(type, e) { record(type, e); }, addDBEventListener() {}, removeDBEventListener() {},
            get armature() { return armature; }, get animation() { return armature.animation; },
        };
        armature.init(dataPackage.armature, proxy, proxy, this._dragonBones);
        return armature;
    }
}

function arraysOf(data) {
    const a = (x) => (x ? Array.from(x) : []);
    return {intArray: a(data.intArray), frameIntArray: a(data.frameIntArray), frameFloatArray: a(data.frameFloatArray).map(r),
            frameArray: a(data.frameArray), timelineArray: a(data.timelineArray)};
}

function load(factory, skePath, texPath) {
    const bytes = fs.readFileSync(skePath);
    const raw = skePath.endsWith('.dbbin') ? bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)
                                           : JSON.parse(bytes.toString('utf8'));
    const data = factory.parseDragonBonesData(raw, null, 1.0);
    if (!data) throw new Error('the peer did not read ' + skePath);
    factory.parseTextureAtlasData(JSON.parse(fs.readFileSync(texPath, 'utf8')), null, data.name, 1.0);
    return data;
}

// One animation of a built armature: a pose (and the events so far) per step.
function animate(factory, data, armatureName, animationName, mode) {
    const armature = factory.buildArmature(armatureName, data.name);
    if (!armature) throw new Error('the peer built no armature ' + armatureName);
    recorded.length = 0;
    const steps = [];
    const runtime = AnimateFactory.runtime;
    if (mode.seek) {
        for (const t of mode.seek) {
            armature.animation.gotoAndStopByTime(animationName, t);
            armature.advanceTime(0);
            runtime.advanceTime(0);
            steps.push({time: t, pose: poseOf(armature)});
        }
    } else {
        if (mode.clock) runtime.clock.add(armature);
        armature.animation.timeScale = mode.timeScale;
        armature.animation.play(animationName);
        for (let i = 0; i < mode.steps; ++i) {
            if (mode.clock) {
                runtime.advanceTime(mode.dt);
            } else {
                armature.advanceTime(mode.dt);
                runtime.advanceTime(0);
            }
            steps.push({time: r((i + 1) * mode.dt), pose: poseOf(armature), events: recorded.splice(0)});
        }
    }
    armature.dispose();
    runtime.advanceTime(0);
    return steps;
}

function run(skePath, texPath, armatureName, animationNames, mode) {
    const factory = new AnimateFactory();
    const data = load(factory, skePath, texPath);
    const names = animationNames || data.armatures[armatureName].animationNames;
    const out = {arrays: arraysOf(data), animations: {}};
    for (const name of names) out.animations[name] = animate(factory, data, armatureName, name, mode);
    factory.clear(true);
    AnimateFactory.runtime.advanceTime(0);
    return out;
}

function parseMode(args) {
    const seek = args.indexOf('--seek');
    if (seek >= 0) return {seek: args[seek + 1].split(',').map(Number)};
    const play = args.indexOf('--play');
    return {dt: Number(args[play + 1]), steps: Number(args[play + 2]), clock: args.includes('--clock'),
            timeScale: args.includes('--time-scale') ? Number(args[args.indexOf('--time-scale') + 1]) : 1};
}

const args = process.argv.slice(2);
if (args.includes('--up')) db.DragonBones.yDown = false;
if (args[0] === '--dir') {
    const dir = args[1];
    const mode = parseMode(args);
    for (const file of fs.readdirSync(dir)) {
        const m = /^(.*)_ske\.json$/.exec(file);
        if (!m) continue;
        const tex = path.join(dir, m[1] + '_tex.json');
        fs.writeFileSync(path.join(dir, m[1] + '.anim.json'), JSON.stringify(run(path.join(dir, file), tex, 'main', null, mode)));
        const binary = path.join(dir, m[1] + '_ske.dbbin');
        if (fs.existsSync(binary))
            fs.writeFileSync(path.join(dir, m[1] + '.anim-bin.json'), JSON.stringify(run(binary, tex, 'main', null, mode)));
    }
} else {
    const names = args[3].startsWith('--') ? null : [args[3]];
    process.stdout.write(JSON.stringify(run(args[0], args[1], args[2], names, parseMode(args))) + '\n');
}

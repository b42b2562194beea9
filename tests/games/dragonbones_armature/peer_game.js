// What the official DragonBones runtime (a black box: only its API is called) does with the
// game's steps: armature "dancer" built, added to the runtime's world clock and played twice,
// the runtime advanced by each step's time; a second "dancer" played by name and advanced in
// steps of 1/60 s, as a cache bakes it. Prints, per stop, the events dispatched so far (type,
// armature index, animation, frame event name) and the pose of the first, and the poses of the
// second after 0, 1, 2... steps.
//
//   node peer_game.js < {"ske", "tex", "steps": [dt, ...], "stops": [step count, ...],
//                        "listen": [types], "play": [name, playTimes], "bakedFrames": count}
'use strict';
const fs = require('fs');
const path = require('path');
const {db, PeerFactory, poseOf} = require(path.join(__dirname, '..', '..', 'korrin', 'editor-support',
                                                    'dragonbones-runtime', 'peer', 'pose.js'));

const job = JSON.parse(fs.readFileSync(0, 'utf8'));
// Posed with the y axis up, as the engine's scene.
db.DragonBones.yDown = false;
// As in the game, the events are listened to once the armatures are built.
const listened = new Set();
const armatures = [];
let events = [];

class GameFactory extends PeerFactory {
    _buildArmature(dataPackage) {
        const armature = db.BaseObject.borrowObject(db.Armature);
        const proxy = {
            dbInit() {}, dbClear() {}, dbUpdate() {}, dispose() {},
            hasDBEventListener(type) { return listened.has(type); },
            dispatchDBEvent(type, event) {
                events.push([type, armatures.indexOf(event.armature), event.animationState ? event.animationState.name : '',
                             type === 'frameEvent' ? event.name : '']);
            },
            addDBEventListener() {}, removeDBEventListener() {},
            get armature() { return armature; }, get animation() { return armature.animation; },
        };
        armature.init(dataPackage.armature, proxy, proxy, this._dragonBones);
        return armature;
    }
}

const factory = new GameFactory();
const data = factory.parseDragonBonesData(JSON.parse(fs.readFileSync(job.ske, 'utf8')), null, 1.0);
factory.parseTextureAtlasData(JSON.parse(fs.readFileSync(job.tex, 'utf8')), null, data.name, 1.0);
const runtime = PeerFactory.runtime;
const realtime = factory.buildArmature('dancer', data.name);
runtime.clock.add(realtime);
const dancer = factory.buildArmature('dancer', data.name);
armatures.push(realtime, dancer);
for (const type of job.listen) listened.add(type);
realtime.animation.play(job.play[0], 2);
dancer.animation.play(job.play[0], job.play[1]);

// The real-time armature at every stop; the played one after every step of 1/60 s, as a cache
// bakes it.
const stops = [];
let step = 0;
for (const stop of job.stops) {
    for (; step < stop; ++step) runtime.advanceTime(job.steps[step]);
    stops.push({events: events.slice(), realtime: poseOf(realtime)});
}
const baked = [poseOf(dancer)];
for (let i = 0; i < job.bakedFrames; ++i) {
    dancer.advanceTime(1 / 60);
    baked.push(poseOf(dancer));
}
process.stdout.write(JSON.stringify({stops, baked}) + '\n');

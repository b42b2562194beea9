// What the official DragonBones runtime (a black box: only its API is called), posed with the y
// axis up as the engine's scene, does with the game's steps: armature "puppet" built, added to
// the runtime's world clock and looping "move", the runtime advanced by each step's time; a
// second "puppet" played once and advanced in steps of 1/60 s, as a cache bakes it. Prints the
// pose of the first at every stop and the poses of the second after 0, 1, 2... steps.
//
//   node peer_game.js < {"ske", "tex", "armature", "animation", "steps": [dt, ...],
//                        "stops": [step count, ...], "bakedFrames": count}
'use strict';
const fs = require('fs');
const path = require('path');
const {db, PeerFactory, poseOf} = require(path.join(__dirname, '..', '..', 'korrin', 'editor-support',
                                                    'dragonbones-runtime', 'peer', 'pose.js'));

const job = JSON.parse(fs.readFileSync(0, 'utf8'));
db.DragonBones.yDown = false;
const factory = new PeerFactory();
const data = factory.parseDragonBonesData(JSON.parse(fs.readFileSync(job.ske, 'utf8')), null, 1.0);
factory.parseTextureAtlasData(JSON.parse(fs.readFileSync(job.tex, 'utf8')), null, data.name, 1.0);
const runtime = PeerFactory.runtime;
const realtime = factory.buildArmature(job.armature, data.name);
runtime.clock.add(realtime);
realtime.animation.play(job.animation, 0);
// The cache bakes what the real-time display shows: child armatures play on too, so the baking
// armature goes into a clock of its own (the runtime advances child armatures through the clock).
const baking = factory.buildArmature(job.armature, data.name);
const bakingClock = new db.WorldClock();
bakingClock.add(baking);
baking.animation.play(job.animation, 1);

const stops = [];
let step = 0;
for (const stop of job.stops) {
    for (; step < stop; ++step) runtime.advanceTime(job.steps[step]);
    stops.push(poseOf(realtime));
}
const baked = [poseOf(baking)];
for (let i = 0; i < job.bakedFrames; ++i) {
    bakingClock.advanceTime(1 / 60);
    baked.push(poseOf(baking));
}
process.stdout.write(JSON.stringify({stops, baked}) + '\n');

// Times the official runtime playing an animation the way the animation
// benchmark of our runtime does: animation "run" of armature "main" played
// looping, one advance of 1/60 s per step; ROUNDS rounds of STEPS steps, the
// median round reported.
//   node bench_animate.js SKE_JSON TEX_JSON ROUNDS STEPS  -> {"seconds": per step, "rounds": [...]}
'use strict';
const fs = require('fs');
const {PeerFactory} = require('./pose.js');
const {medianRound} = require('./rounds.js');

const [ske, tex, rounds, steps] = process.argv.slice(2);
const factory = new PeerFactory();
const data = factory.parseDragonBonesData(JSON.parse(fs.readFileSync(ske, 'utf8')), null, 1.0);
factory.parseTextureAtlasData(JSON.parse(fs.readFileSync(tex, 'utf8')), null, data.name, 1.0);
const armature = factory.buildArmature('main', data.name);
armature.animation.play('run');
const total = Number(rounds) * Number(steps);
for (let i = 0; i < Math.min(2000, total); ++i) armature.advanceTime(1 / 60);  // warm the JIT
process.stdout.write(JSON.stringify(medianRound(Number(rounds), Number(steps), () => armature.advanceTime(1 / 60))) + '\n');

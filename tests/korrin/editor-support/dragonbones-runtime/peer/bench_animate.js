// Times the official runtime playing an animation the way the animation
// benchmark of our runtime does: animation "run" of armature "main" played
// looping, one advance of 1/60 s per iteration.
//   node bench_animate.js SKE_JSON TEX_JSON ITERATIONS  -> {"seconds": per iteration}
'use strict';
const fs = require('fs');
const {PeerFactory} = require('./pose.js');

const [ske, tex, iterations] = process.argv.slice(2);
const factory = new PeerFactory();
const data = factory.parseDragonBonesData(JSON.parse(fs.readFileSync(ske, 'utf8')), null, 1.0);
factory.parseTextureAtlasData(JSON.parse(fs.readFileSync(tex, 'utf8')), null, data.name, 1.0);
const armature = factory.buildArmature('main', data.name);
armature.animation.play('run');
const count = Number(iterations);
for (let i = 0; i < Math.min(2000, count); ++i) armature.advanceTime(1 / 60);  // warm the JIT
const start = process.hrtime.bigint();
for (let i = 0; i < count; ++i) armature.advanceTime(1 / 60);
const seconds = Number(process.hrtime.bigint() - start) / 1e9 / count;
process.stdout.write(JSON.stringify({seconds}) + '\n');

// Times the official runtime posing an armature the way the benchmark of our
// runtime does: every bone invalidated, then one advance (bones, slots and
// the weighted mesh vertices the bones' move asks for, through the test slot
// of pose.js). The slots' displays are not rebuilt on either side.
//   node bench_pose.js SKE_JSON TEX_JSON ITERATIONS  -> {"seconds": per iteration}
'use strict';
const fs = require('fs');
const {PeerFactory} = require('./pose.js');

const [ske, tex, iterations] = process.argv.slice(2);
const factory = new PeerFactory();
const data = factory.parseDragonBonesData(JSON.parse(fs.readFileSync(ske, 'utf8')), null, 1.0);
factory.parseTextureAtlasData(JSON.parse(fs.readFileSync(tex, 'utf8')), null, data.name, 1.0);
const armature = factory.buildArmature('main', data.name);
const count = Number(iterations);
const pose = () => { armature.invalidUpdate(null, false); armature.advanceTime(0); };
for (let i = 0; i < Math.min(200, count); ++i) pose();  // warm the JIT
const start = process.hrtime.bigint();
for (let i = 0; i < count; ++i) pose();
const seconds = Number(process.hrtime.bigint() - start) / 1e9 / count;
process.stdout.write(JSON.stringify({seconds}) + '\n');

// Times the official runtime running armatures in a world clock the way the
// clock benchmark of our runtime does: COUNT armatures of "main", each
// playing "run" looping from its own start time (armature i at
// (i % 17) * 0.05 s), one clock advance of 1/60 s per step; ROUNDS rounds
// of STEPS steps, the median round reported.
//   node bench_clock.js SKE_JSON TEX_JSON COUNT ROUNDS STEPS  -> {"seconds": per step, "rounds": [...]}
'use strict';
const fs = require('fs');
const {db, PeerFactory} = require('./pose.js');
const {medianRound} = require('./rounds.js');

const [ske, tex, count, rounds, steps] = process.argv.slice(2);
const factory = new PeerFactory();
const data = factory.parseDragonBonesData(JSON.parse(fs.readFileSync(ske, 'utf8')), null, 1.0);
factory.parseTextureAtlasData(JSON.parse(fs.readFileSync(tex, 'utf8')), null, data.name, 1.0);
const clock = new db.WorldClock();
for (let i = 0; i < Number(count); ++i) {
    const armature = factory.buildArmature('main', data.name);
    armature.animation.gotoAndPlayByTime('run', (i % 17) * 0.05, 0);
    clock.add(armature);
}
const total = Number(rounds) * Number(steps);
for (let i = 0; i < Math.min(600, total); ++i) clock.advanceTime(1 / 60);  // warm the JIT
process.stdout.write(JSON.stringify(medianRound(Number(rounds), Number(steps), () => clock.advanceTime(1 / 60))) + '\n');

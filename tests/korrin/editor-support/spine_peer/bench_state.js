// Times the JavaScript 3.8 runtime's animation state for the benchmarks:
// "SKELETON ATLAS ITERATIONS" prints the nanoseconds of one frame (update by
// 1/60 s, apply, world transform) with a walk on track 0, an overlay at half
// alpha on track 1, and a cross-fade between a walk and a run every second,
// as bench/spine_animation_state.cpp does.
'use strict';
const fs = require('fs');
const core = require('@pixi/core');
const base = require('@pixi-spine/base');
const spine = require('@pixi-spine/runtime-3.8');

base.settings.yDown = false;
const [skeletonPath, atlasPath, iterationText] = process.argv.slice(2);
const iterations = Number(iterationText || 1000);
const atlas = new base.TextureAtlas(fs.readFileSync(atlasPath, 'utf8'), (name, done) => {
  done(new core.BaseTexture(null, { width: 64, height: 64 }));
});
const data = new spine.SkeletonJson(new spine.AtlasAttachmentLoader(atlas)).readSkeletonData(fs.readFileSync(skeletonPath, 'utf8'));
const skeleton = new spine.Skeleton(data);
const stateData = new spine.AnimationStateData(data);
stateData.defaultMix = 0.25;
const state = new spine.AnimationState(stateData);
state.setAnimation(0, 'walk', true);
state.setAnimation(1, 'overlay', true).alpha = 0.5;
let frame = 0;
const step = () => {
  if (++frame % 60 === 0) state.setAnimation(0, frame % 120 ? 'run' : 'walk', true);
  state.update(1 / 60);
  state.apply(skeleton);
  skeleton.updateWorldTransform();
};
for (let i = 0; i < 2000; ++i) step();
const start = process.hrtime.bigint();
for (let i = 0; i < iterations; ++i) step();
console.log(Number(process.hrtime.bigint() - start) / iterations);

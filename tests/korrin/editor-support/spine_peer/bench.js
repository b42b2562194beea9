// Times the JavaScript 3.8 runtime on one skeleton, for the benchmarks:
// "pose SKELETON ATLAS ITERATIONS" prints the nanoseconds of one setup pose,
// world transform and the world vertices of every mesh and region;
// "load SKELETON ATLAS ITERATIONS" the nanoseconds of one read of the file.
'use strict';
const fs = require('fs');
const core = require('@pixi/core');
const base = require('@pixi-spine/base');
const spine = require('@pixi-spine/runtime-3.8');

base.settings.yDown = false;
const [mode, skeletonPath, atlasPath, iterationText] = process.argv.slice(2);
const iterations = Number(iterationText || 100);
const atlas = new base.TextureAtlas(fs.readFileSync(atlasPath, 'utf8'), (name, done) => {
  done(new core.BaseTexture(null, { width: 1024, height: 1024 }));
});
const loader = new spine.AtlasAttachmentLoader(atlas);
const text = fs.readFileSync(skeletonPath, 'utf8');
const read = () => new spine.SkeletonJson(loader).readSkeletonData(text);

if (mode === 'load') {
  read();
  const start = process.hrtime.bigint();
  for (let i = 0; i < iterations; ++i) read();
  console.log(Number(process.hrtime.bigint() - start) / iterations);
} else {
  const skeleton = new spine.Skeleton(read());
  const world = new Float32Array(65536);
  const pose = () => {
    skeleton.setToSetupPose();
    skeleton.updateWorldTransform();
    for (const slot of skeleton.drawOrder) {
      const att = slot.getAttachment();
      if (att instanceof spine.MeshAttachment) att.computeWorldVertices(slot, 0, att.worldVerticesLength, world, 0, 2);
      else if (att instanceof spine.RegionAttachment) att.computeWorldVertices(slot.bone, world, 0, 2);
    }
  };
  for (let i = 0; i < 50; ++i) pose();
  const start = process.hrtime.bigint();
  for (let i = 0; i < iterations; ++i) pose();
  console.log(Number(process.hrtime.bigint() - start) / iterations);
}

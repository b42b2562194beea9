// The Spine 3.8 runtime in JavaScript as a black-box oracle for what scripts compute through the
// runtime's classes: for every job line on standard input (JSON {"skeleton", "atlas", "ops"}) it
// loads the skeleton with the atlas, poses the setup pose and runs the ops in order, printing one
// JSON line with the numbers each op answers (an error prints {"error": text}). Ops:
//   ["world7", bone, x, y, rotation, scaleX, scaleY, shearX, shearY]: the bone's world transform
//       from the seven values; answers its a, b, c, d, worldX, worldY.
//   ["local", bone, field, value]: sets a local value (x, y, rotation, scaleX, ...); answers nothing.
//   ["update", bone...]: the skeleton's world transform; answers the bones' a, b, c, d, worldX, worldY.
//   ["ik", name, mix, bendDirection, softness, compress, stretch]: sets the IK constraint's values and
//       runs it once; answers its bones' a, b, c, d, worldX, worldY.
//   ["curve", cx1, cy1, cx2, cy2, percent...]: a Bezier curve of a rotate timeline; answers the
//       eased value at each percent.
'use strict';
const fs = require('fs');
const readline = require('readline');
const base = require('@pixi-spine/base');
const spine = require('@pixi-spine/runtime-3.8');
const { loadAtlas } = require('./peer_atlas');

// The runtime's own convention, as ours: y up.
base.settings.yDown = false;

function world(bone) {
  return [bone.matrix.a, bone.matrix.c, bone.matrix.b, bone.matrix.d, bone.worldX, bone.worldY];
}

function run(job) {
  const reader = new spine.SkeletonJson(new spine.AtlasAttachmentLoader(loadAtlas(job.atlas)));
  const skeleton = new spine.Skeleton(reader.readSkeletonData(fs.readFileSync(job.skeleton, 'utf8')));
  skeleton.setToSetupPose();
  skeleton.updateWorldTransform();
  return job.ops.map((op) => {
    const [kind, ...args] = op;
    if (kind === 'world7') {
      const bone = skeleton.findBone(args[0]);
      bone.updateWorldTransformWith(...args.slice(1));
      return world(bone);
    }
    if (kind === 'local') {
      skeleton.findBone(args[0])[args[1]] = args[2];
      return [];
    }
    if (kind === 'update') {
      skeleton.updateWorldTransform();
      return [].concat(...args.map((name) => world(skeleton.findBone(name))));
    }
    if (kind === 'ik') {
      const ik = skeleton.findIkConstraint(args[0]);
      [ik.mix, ik.bendDirection, ik.softness, ik.compress, ik.stretch] = args.slice(1);
      ik.update();
      return [].concat(...ik.bones.map(world));
    }
    if (kind === 'curve') {
      const timeline = new spine.RotateTimeline(2);
      timeline.setCurve(0, args[0], args[1], args[2], args[3]);
      return args.slice(4).map((percent) => timeline.getCurvePercent(0, percent));
    }
    throw new Error('unknown op ' + kind);
  });
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  if (!line.trim()) return;
  let result;
  try {
    result = run(JSON.parse(line));
  } catch (e) {
    result = { error: String(e && e.message ? e.message : e) };
  }
  process.stdout.write(JSON.stringify(result) + '\n');
});

// The Spine 3.8 runtime in JavaScript as a black-box oracle for animations.
// Every line of standard input is one job, a JSON object:
//   {"skeleton": PATH (.json or .skel), "atlas": PATH, "scale": S, "skin": NAME or "-",
//    "animation": NAME, "vertices": true or false (world vertices recorded),
//    "steps": [[lastTime, time, loop, alpha, blend, direction, reset], ...]}
// blend is 0 setup, 1 first, 2 replace, 3 add; direction 0 in, 1 out; reset 1
// puts the skeleton in its setup pose before the step. The skeleton starts in
// its setup pose; each step applies the animation, updates the world
// transform and records the pose. One JSON line answers the job:
//   {"steps": [{"bones": [...], "slots": [...], "events": [...]}, ...]}
// with the bones' world transforms, the slots in draw order (colour, dark
// colour, attachment, deform values, attachment world vertices) and the events
// the step fired; each bone also has its local pose (x, y, rotation, scaleX,
// scaleY, shearX, shearY) as the timelines left it. An error prints {"error": text}.
'use strict';
const fs = require('fs');
const readline = require('readline');
const base = require('@pixi-spine/base');
const spine = require('@pixi-spine/runtime-3.8');
const { loadAtlas } = require('./peer_atlas');

base.settings.yDown = process.env.SPINE_PEER_Y_DOWN === '1';

// Skeleton data by file and scale: a seed's skeleton serves many jobs.
const cache = new Map();
function skeletonData(path, atlasPath, scale) {
  const key = path + '|' + atlasPath + '|' + scale;
  if (cache.has(key)) return cache.get(key);
  const loader = new spine.AtlasAttachmentLoader(loadAtlas(atlasPath));
  let data;
  if (path.endsWith('.json')) {
    const reader = new spine.SkeletonJson(loader);
    reader.scale = scale;
    data = reader.readSkeletonData(fs.readFileSync(path, 'utf8'));
  } else {
    const reader = new spine.SkeletonBinary(loader);
    reader.scale = scale;
    data = reader.readSkeletonData(new Uint8Array(fs.readFileSync(path)));
  }
  if (cache.size > 8) cache.clear();
  cache.set(key, data);
  return data;
}

function worldVertices(slot, att) {
  if (att instanceof spine.PointAttachment) {
    const p = att.computeWorldPosition(slot.bone, new base.Vector2());
    return [p.x, p.y];
  }
  if (att instanceof spine.RegionAttachment) {
    const v = new Array(8).fill(0);
    att.updateOffset();
    att.computeWorldVertices(slot.bone, v, 0, 2);
    return v;
  }
  if (att instanceof spine.VertexAttachment) {
    const v = new Array(att.worldVerticesLength).fill(0);
    att.computeWorldVertices(slot, 0, att.worldVerticesLength, v, 0, 2);
    return v;
  }
  return [];
}

function record(skeleton, events, withVertices) {
  const bones = skeleton.bones.map((b) => ({
    name: b.data.name, a: b.matrix.a, b: b.matrix.c, c: b.matrix.b, d: b.matrix.d, x: b.worldX, y: b.worldY,
    local: [b.x, b.y, b.rotation, b.scaleX, b.scaleY, b.shearX, b.shearY],
  }));
  const slots = skeleton.drawOrder.map((slot) => {
    const att = slot.getAttachment();
    return {
      name: slot.data.name,
      color: [slot.color.r, slot.color.g, slot.color.b, slot.color.a],
      dark: slot.darkColor ? [slot.darkColor.r, slot.darkColor.g, slot.darkColor.b] : null,
      attachment: att ? att.name : null,
      deform: Array.from(slot.deform),
      vertices: att && withVertices ? worldVertices(slot, att) : [],
    };
  });
  const fired = events.map((e) => ({
    name: e.data.name, time: e.time, int: e.intValue, float: e.floatValue,
    string: e.stringValue == null ? null : e.stringValue,
    // Unset (null) on events without audio.
    volume: e.volume === undefined ? null : e.volume, balance: e.balance === undefined ? null : e.balance,
  }));
  const constraints = {
    ik: skeleton.ikConstraints.map((c) => [c.mix, c.softness, c.bendDirection, c.compress ? 1 : 0, c.stretch ? 1 : 0]),
    transform: skeleton.transformConstraints.map((c) => [c.rotateMix, c.translateMix, c.scaleMix, c.shearMix]),
    path: skeleton.pathConstraints.map((c) => [c.position, c.spacing, c.rotateMix, c.translateMix]),
  };
  return { bones, slots, events: fired, constraints };
}

function run(job) {
  const data = skeletonData(job.skeleton, job.atlas, Number(job.scale || 1));
  const skeleton = new spine.Skeleton(data);
  if (job.skin && job.skin !== '-') skeleton.setSkinByName(job.skin);
  skeleton.setToSetupPose();
  const animation = data.findAnimation(job.animation);
  if (!animation) throw new Error('no animation ' + job.animation);
  const steps = [];
  for (const [lastTime, time, loop, alpha, blend, direction, reset] of job.steps) {
    if (reset) skeleton.setToSetupPose();
    const events = [];
    animation.apply(skeleton, lastTime, time, !!loop, events, alpha, blend, direction);
    skeleton.updateWorldTransform();
    steps.push(record(skeleton, events, job.vertices !== false));
  }
  return { duration: animation.duration, steps };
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

// The Spine 3.8 runtime in JavaScript as a black-box oracle: for every job
// line read from standard input ("SKELETON ATLAS SCALE SKIN [CHANGES]", SKIN
// "-" for none, CHANGES a JSON file of the changes a script made) it loads
// the skeleton (.json text or .skel binary) with the atlas, poses the setup
// pose (and the changes) and prints one JSON line: the world transform of
// every bone, and for every slot in draw order its colours, attachment and
// attachment world vertices. An error prints {"error": text}.
'use strict';
const fs = require('fs');
const readline = require('readline');
const base = require('@pixi-spine/base');
const spine = require('@pixi-spine/runtime-3.8');
const { loadAtlas } = require('./peer_atlas');

// The runtime's own convention: y up unless a caller asks for y down.
base.settings.yDown = process.env.SPINE_PEER_Y_DOWN === '1';

// Changes a script makes to the pose ({"skin": name, "bones": {name: {field: value}},
// "slots": {name: attachment name or null}, "colors": {slot name: [r, g, b, a]}}), applied after
// the setup pose as the engine's renderer does: the skin with its slots' setup pose, the bones'
// local values, the attachments, the slots' colours.
function change(skeleton, changes) {
  if (changes.skin) {
    skeleton.setSkinByName(changes.skin);
    skeleton.setSlotsToSetupPose();
  }
  for (const [name, fields] of Object.entries(changes.bones || {})) {
    const bone = skeleton.findBone(name);
    for (const [field, value] of Object.entries(fields)) bone[field] = value;
  }
  for (const [name, attachment] of Object.entries(changes.slots || {})) {
    const slot = skeleton.findSlot(name);
    slot.setAttachment(attachment === null ? null : skeleton.getAttachmentByName(name, attachment));
  }
  for (const [name, color] of Object.entries(changes.colors || {})) skeleton.findSlot(name).color.set(...color);
}

function pose(skeletonPath, atlasPath, scale, skinName, changes) {
  const atlas = loadAtlas(atlasPath);
  const loader = new spine.AtlasAttachmentLoader(atlas);
  let data;
  if (skeletonPath.endsWith('.json')) {
    const reader = new spine.SkeletonJson(loader);
    reader.scale = scale;
    data = reader.readSkeletonData(fs.readFileSync(skeletonPath, 'utf8'));
  } else {
    const reader = new spine.SkeletonBinary(loader);
    reader.scale = scale;
    data = reader.readSkeletonData(new Uint8Array(fs.readFileSync(skeletonPath)));
  }
  const skeleton = new spine.Skeleton(data);
  if (skinName !== '-') skeleton.setSkinByName(skinName);
  skeleton.setToSetupPose();
  if (changes) change(skeleton, changes);
  skeleton.updateWorldTransform();

  const bones = skeleton.bones.map((b) => ({
    name: b.data.name, active: b.active, a: b.matrix.a, b: b.matrix.c, c: b.matrix.b, d: b.matrix.d,
    x: b.worldX, y: b.worldY,
  }));
  const slots = skeleton.drawOrder.map((slot) => {
    const out = {
      name: slot.data.name,
      color: [slot.color.r, slot.color.g, slot.color.b, slot.color.a],
      dark: slot.darkColor ? [slot.darkColor.r, slot.darkColor.g, slot.darkColor.b] : null,
      blend: slot.data.blendMode,
      attachment: null,
    };
    const att = slot.getAttachment();
    if (!att) return out;
    out.attachment = att.name;
    if (att instanceof spine.PointAttachment) {
      const p = att.computeWorldPosition(slot.bone, new base.Vector2());
      out.type = 'point';
      out.vertices = [p.x, p.y];
    } else if (att instanceof spine.RegionAttachment) {
      const v = new Array(8).fill(0);
      att.updateOffset();
      att.computeWorldVertices(slot.bone, v, 0, 2);
      out.type = 'region';
      out.vertices = v;
    } else if (att instanceof spine.VertexAttachment) {
      const v = new Array(att.worldVerticesLength).fill(0);
      att.computeWorldVertices(slot, 0, att.worldVerticesLength, v, 0, 2);
      out.type = att instanceof spine.MeshAttachment ? 'mesh'
        : att instanceof spine.ClippingAttachment ? 'clipping'
        : att instanceof spine.PathAttachment ? 'path' : 'boundingbox';
      out.vertices = v;
      if (att instanceof spine.MeshAttachment) out.triangles = Array.from(att.triangles);
      if (att instanceof spine.ClippingAttachment) out.end = att.endSlot ? att.endSlot.name : null;
    }
    return out;
  });
  return { bones, slots };
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  const [skeletonPath, atlasPath, scale, skin, changesPath] = line.trim().split(/\s+/);
  if (!skeletonPath) return;
  let result;
  try {
    const changes = changesPath ? JSON.parse(fs.readFileSync(changesPath, 'utf8')) : null;
    result = pose(skeletonPath, atlasPath, Number(scale || 1), skin || '-', changes);
  } catch (e) {
    result = { error: String(e && e.message ? e.message : e) };
  }
  process.stdout.write(JSON.stringify(result) + '\n');
});

// The JavaScript 3.8 runtime's animation state as a black-box oracle: every
// line of standard input is one job, a JSON object
//   {"skeleton": PATH, "atlas": PATH, "skin": NAME?, "steps": [STEP...], "reactions": [REACTION...]}
// and for each job one JSON line is printed: per step the listener events it
// raised, the tracks after it, and for "apply" steps the pose.
//
// Steps (arrays):
//   ["set", track, animation, loop, props?]      ["add", track, animation, loop, delay, props?]
//   ["setEmpty", track, mix, props?]             ["addEmpty", track, mix, delay, props?]
//   ["setEmpties", mix]  ["clear", track]  ["clearAll"]
//   ["mix", from, to, duration]  ["defaultMix", duration]  ["timeScale", scale]
//   ["disableQueue"]  ["enableQueue"]  ["update", dt]  ["apply"]
// props set fields of the entry just made: timeScale, alpha, mixBlend (0 setup,
// 1 first, 2 replace, 3 add), holdPrevious, eventThreshold,
// attachmentThreshold, drawOrderThreshold, trackEnd, mixDuration,
// animationStart, animationEnd, and "listen": true gives the entry a listener
// of its own.
// A reaction {"on": [kind, track], "do": STEP} runs its step (once) from
// inside the state listener when it first hears an event of that kind on
// that track.
//
// Event records: [source ("e" entry listener, "s" state listener), kind
// (0 start, 1 interrupt, 2 end, 3 complete, 4 dispose, 5 event), track,
// animation name] and for kind 5 also the event's name, int, float, string,
// volume, balance and time.
'use strict';
const fs = require('fs');
const readline = require('readline');
const core = require('@pixi/core');
const base = require('@pixi-spine/base');
const spine = require('@pixi-spine/runtime-3.8');

base.settings.yDown = false;

const KINDS = ['start', 'interrupt', 'end', 'complete', 'dispose', 'event'];
const ENTRY_PROPS = ['timeScale', 'alpha', 'mixBlend', 'holdPrevious', 'eventThreshold', 'attachmentThreshold',
  'drawOrderThreshold', 'trackEnd', 'mixDuration', 'animationStart', 'animationEnd'];

function loadData(skeletonPath, atlasPath) {
  const atlas = new base.TextureAtlas(fs.readFileSync(atlasPath, 'utf8'), (name, done) => {
    done(new core.BaseTexture(null, { width: 1024, height: 1024 }));
  });
  const loader = new spine.AtlasAttachmentLoader(atlas);
  if (skeletonPath.endsWith('.json'))
    return new spine.SkeletonJson(loader).readSkeletonData(fs.readFileSync(skeletonPath, 'utf8'));
  return new spine.SkeletonBinary(loader).readSkeletonData(new Uint8Array(fs.readFileSync(skeletonPath)));
}

function num(x) {
  return Number.isFinite(x) ? x : String(x);
}

// Per track the current entry and the entries it mixes from, each [animation,
// track time, animation time, delay, mix time, the next entry's animation].
function dumpTracks(state) {
  return state.tracks.map((current) => {
    const chain = [];
    for (let e = current; e; e = e.mixingFrom) {
      // An entry mixed from still names the entry that replaced it as its
      // next, also once that one is disposed (and reset): that counts as none.
      chain.push([e.animation.name, num(e.trackTime), num(e.getAnimationTime()), num(e.delay), num(e.mixTime),
        e.next && e.next.animation ? e.next.animation.name : null]);
    }
    return current ? chain : null;
  });
}

function dumpPose(skeleton) {
  return {
    bones: skeleton.bones.map((b) => [b.matrix.a, b.matrix.c, b.matrix.b, b.matrix.d, b.worldX, b.worldY].map(num)),
    slots: skeleton.drawOrder.map((s) => {
      const att = s.getAttachment();
      return [s.data.name, att ? att.name : null, s.color.r, s.color.g, s.color.b, s.color.a,
        s.darkColor ? s.darkColor.r : null, s.darkColor ? s.darkColor.g : null, s.darkColor ? s.darkColor.b : null].map(
        (v) => typeof v === 'number' ? num(v) : v);
    }),
  };
}

function runJob(job) {
  const data = loadData(job.skeleton, job.atlas);
  const skeleton = new spine.Skeleton(data);
  if (job.skin && job.skin !== '-') skeleton.setSkinByName(job.skin);
  skeleton.setToSetupPose();
  skeleton.updateWorldTransform();
  const stateData = new spine.AnimationStateData(data);
  const state = new spine.AnimationState(stateData);
  let events = [];
  const reactions = (job.reactions || []).map((r) => ({ on: r.on, step: r.do, done: false }));

  const record = (source, kind, entry, event) => {
    const row = [source, kind, entry.trackIndex, entry.animation ? entry.animation.name : null];
    if (event) {
      // Volume and balance are read only for events with audio: null when unset.
      const audio = (x) => x === undefined ? null : num(x);
      row.push(event.data.name, event.intValue, num(event.floatValue), event.stringValue, audio(event.volume),
        audio(event.balance), num(event.time));
    }
    events.push(row);
  };
  const listener = (source) => {
    const l = {};
    KINDS.forEach((name, kind) => {
      l[name] = (entry, event) => {
        const track = entry.trackIndex;
        record(source, kind, entry, kind === 5 ? event : null);
        if (source !== 's') return;
        for (const r of reactions) {
          if (!r.done && r.on[0] === kind && r.on[1] === track) {
            r.done = true;
            run(r.step);
          }
        }
      };
    });
    return l;
  };
  state.addListener(listener('s'));

  // An entry that a listener replaced (and so disposed) before the call
  // returned is handed out anyway, reset: it counts as none.
  const alive = (entry) => entry && entry.animation ? entry : null;
  const withProps = (entry, props) => {
    entry = alive(entry);
    if (!entry || !props) return entry;
    for (const key of ENTRY_PROPS) if (key in props) entry[key] = props[key];
    if (props.listen) entry.listener = listener('e');
    return entry;
  };
  const entryName = (entry) => alive(entry) ? entry.animation.name : null;
  const find = (name) => {
    const animation = data.findAnimation(name);
    if (!animation) throw new Error('no animation ' + name);
    return animation;
  };

  function run(step) {
    const [op, a, b, c, d, e] = step;
    switch (op) {
      case 'set': return entryName(withProps(state.setAnimation(a, b, c), d));
      case 'add': return entryName(withProps(state.addAnimation(a, b, c, d), e));
      case 'setEmpty': return entryName(withProps(state.setEmptyAnimation(a, b), c));
      case 'addEmpty': return entryName(withProps(state.addEmptyAnimation(a, b, c), d));
      case 'setEmpties': state.setEmptyAnimations(a); return null;
      case 'clear': state.clearTrack(a); return null;
      case 'clearAll': state.clearTracks(); return null;
      case 'mix': stateData.setMix(find(a).name, find(b).name, c); return null;
      case 'defaultMix': stateData.defaultMix = a; return null;
      case 'timeScale': state.timeScale = a; return null;
      case 'disableQueue': state.queue.drainDisabled = true; return null;
      case 'enableQueue': state.queue.drainDisabled = false; return null;
      case 'update': state.update(a); return null;
      case 'apply': {
        const applied = state.apply(skeleton);
        skeleton.updateWorldTransform();
        return applied;
      }
      default: throw new Error('unknown step ' + op);
    }
  }

  const out = [];
  for (const step of job.steps) {
    events = [];
    const result = run(step);
    const row = { result, events, tracks: dumpTracks(state) };
    if (step[0] === 'apply') row.pose = dumpPose(skeleton);
    out.push(row);
  }
  return { steps: out };
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  if (!line.trim()) return;
  let result;
  try {
    result = runJob(JSON.parse(line));
  } catch (error) {
    result = { error: String(error && error.message || error) };
  }
  process.stdout.write(JSON.stringify(result) + '\n');
});

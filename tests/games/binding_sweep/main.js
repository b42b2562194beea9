// The seeded sweep of hostile calls (check.py beside this file runs it). Every class and function
// that the bindings publish on the namespaces below is found by walking them; real objects are
// built from the fixtures (skeletons, armatures, particles, device objects, a scene drawn every
// frame) and gathered from what calls answer; then every frame makes CALLS calls, each picked
// from the surface by the seeded generator, with hostile argument lists (wrong counts, NaN,
// infinities, 2^31, 1e300, huge strings, symbols, throwing proxies, option objects with one field
// spoiled, objects of other classes, the receiver itself, objects whose native side is gone) and
// callbacks that call back in, destroy their receiver, throw or collect; it forces collections,
// draws the frame, and after TICKS frames restarts the script engine for the next generation.
// The last generation ends the player.
//
// Each call is logged before it is made ("CALL seed.generation.number what"), so the last such
// line before a crash is the call that crashed. One seed gives one sequence of calls: every choice
// comes from the generator, and callbacks that arrive outside the sweep's own calls and frames
// (finished downloads, decoded images) do nothing but return, so their timing changes nothing.
//
// Inputs (var lines the check puts before the shared scene and this script): SEED, GENERATIONS,
// TICKS, CALLS, STATE (absolute path of the file that carries the generation number across
// restarts), SPINE ([[name, skeleton JSON], ...], all on ATLAS), DRAGONBONES ([[ske, tex], ...]).

var NAMESPACES = ['spine', 'dragonBones', 'middleware', 'jsb', 'gfx', 'renderer', '__gl'];

// Calls the sweep never makes, as their effect is outside the player (functions that scripts
// define, such as the adapter's, are not swept at all).
var OUTSIDE = {
    'jsb.openURL': 'starts the desktop\'s URL opener'
};

// Calls left out until the fault each shows is mended: `leaves` is true for the calls to leave
// out, given the call ({id, receiver, receiverLabel, labels, values}). Remove an entry once its
// mend has landed.
var KNOWN_FAULTS = [];
// Whether a call the setup makes by itself is left out as a known fault.
function leftOut(id) {
    var call = {id: id, receiver: undefined, receiverLabel: 'setup', labels: [], values: []};
    return KNOWN_FAULTS.some(function (k) { return k.leaves(call); });
}

// ---- The generator ----

function Random(seed) {
    var s = seed >>> 0;
    this.next = function () {
        s = (s + 0x6D2B79F5) | 0;
        var t = Math.imul(s ^ (s >>> 15), 1 | s);
        t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}
Random.prototype.below = function (n) { return Math.floor(this.next() * n); };
Random.prototype.pick = function (list) { return list[this.below(list.length)]; };
Random.prototype.chance = function (p) { return this.next() < p; };

var files = jsb.FileUtils.getInstance();
var generation = Number(files.getStringFromFile(STATE)) || 0;
var rng = new Random(Math.imul(SEED ^ 0x9E3779B9, 0x85EBCA6B) + generation * 0x27D4EB2D);
var callNumber = 0;

// ---- The surface ----

var global = this;
function isNative(f) {
    return /\{\s*\[native code\]\s*\}\s*$/.test(Function.prototype.toString.call(f));
}
var classes = [];          // {name, ctor, descendants: [class], pinned: [record], instances: [record]}
var classByProto = new Map();
var entries = [];          // {id, kind, ...}: kind new, call, method, get, set, static, static-get, static-set

function ownNames(object) {
    return Object.getOwnPropertyNames(object).filter(function (name) {
        return ['constructor', 'prototype', 'length', 'name', 'arguments', 'caller'].indexOf(name) < 0;
    });
}
function looksLikeClass(f) {
    var proto = f.prototype;
    return proto !== undefined && proto !== null &&
           (Object.getPrototypeOf(proto) !== Object.prototype || ownNames(proto).length > 0 || ownNames(f).length > 0);
}
// Members are told apart by their descriptors; an accessor of a class table is a data property
// whose value V8 reads through the native getter (with the prototype as receiver).
function addMembers(id, target, kinds, cls) {
    ownNames(target).forEach(function (name) {
        var where = id + name;
        if (OUTSIDE[where]) return;
        var d = Object.getOwnPropertyDescriptor(target, name);
        if (typeof d.value === 'function') {
            if (isNative(d.value)) entries.push({id: where, kind: kinds[0], fn: d.value, cls: cls, target: target});
        } else {
            entries.push({id: where, kind: kinds[1], name: name, cls: cls, target: target});
            entries.push({id: where + '=', kind: kinds[2], name: name, cls: cls, target: target});
        }
    });
}
NAMESPACES.forEach(function (nsName) {
    var ns = global[nsName];
    console.log('SWEEP ENUMERATE ' + nsName);
    ownNames(ns).forEach(function (key) {
        var d = Object.getOwnPropertyDescriptor(ns, key);
        var v = d.value;
        if (typeof v === 'function' && isNative(v) && nsName !== '__gl' && looksLikeClass(v)) {
            var cls = {name: nsName + '.' + key, ctor: v, descendants: [], pinned: [], instances: []};
            classes.push(cls);
            classByProto.set(v.prototype, cls);
        }
    });
    addMembers(nsName + '.', ns, ['static', 'static-get', 'static-set'], null);
});
// The WebGL objects the context hands out (textures, buffers, programs...) are objects of classes
// on the global object: held and handed to calls like the others.
ownNames(global).filter(function (key) { return /^WebGL/.test(key) && key !== 'WebGLRenderingContext'; })
    .sort().forEach(function (key) {
        var v = global[key];
        if (typeof v !== 'function' || !isNative(v)) return;
        var cls = {name: 'global.' + key, ctor: v, descendants: [], pinned: [], instances: []};
        classes.push(cls);
        classByProto.set(v.prototype, cls);
    });
// Namespace members that are classes are swept through their class entries instead.
entries = entries.filter(function (e) { return !(e.kind === 'static' && classByProto.has(e.fn.prototype)); });
classes.forEach(function (cls) {
    if (OUTSIDE[cls.name]) return;
    entries.push({id: cls.name + '()', kind: 'new', cls: cls});
    entries.push({id: cls.name + '.call', kind: 'call', cls: cls});
    addMembers(cls.name + '#', cls.ctor.prototype, ['method', 'get', 'set'], cls);
    addMembers(cls.name + '.', cls.ctor, ['static', 'static-get', 'static-set'], null);
    for (var p = cls.ctor.prototype; p !== null; p = Object.getPrototypeOf(p)) {
        var ancestor = classByProto.get(p);
        if (ancestor) ancestor.descendants.push(cls);
    }
});
var entryById = new Map();
entries.forEach(function (e) { entryById.set(e.id, e); });
console.log('SWEEP SURFACE ' + JSON.stringify({classes: classes.length, entries: entries.length}));

// ---- Objects the sweep holds ----

var nextId = 0;
var STALE_KINDS = /^(destroy|dispose|clear|release|returnToPool|reset|removeFromParent|cleanup|purge)/;
function classOf(value) {
    if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return null;
    for (var p = Object.getPrototypeOf(value); p !== null; p = Object.getPrototypeOf(p)) {
        var cls = classByProto.get(p);
        if (cls) return cls;
    }
    return null;
}
var known = new WeakMap();  // object -> its record, so an object is held once
var pinning = false;        // while set, tracked objects are the setup's and stay held
function track(value) {
    var cls = classOf(value);
    if (cls === null || classByProto.has(value)) return null;
    var record = known.get(value);
    if (record) return record;
    record = {id: ++nextId, value: value, cls: cls, label: cls.name.split('.')[1] + '@' + nextId};
    known.set(value, record);
    if (pinning) {
        cls.pinned.push(record);
    } else if (cls.instances.length < 8) {
        cls.instances.push(record);
    } else {
        cls.instances[rng.below(8)] = record;
    }
    return record;
}
function harvest(value) {
    if (Array.isArray(value)) {
        value.slice(0, 8).forEach(track);
    } else {
        track(value);
    }
}
function held(cls) { return cls.pinned.length + cls.instances.length; }
function pickHeld(cls) {
    var i = rng.below(held(cls));
    return i < cls.pinned.length ? cls.pinned[i] : cls.instances[i - cls.pinned.length];
}
function instanceOf(cls) {
    var holders = [cls].concat(cls.descendants).filter(function (c) { return held(c) > 0; });
    return holders.length === 0 ? null : pickHeld(rng.pick(holders));
}
function anyInstance() {
    var holders = classes.filter(function (c) { return held(c) > 0; });
    return holders.length === 0 ? null : pickHeld(rng.pick(holders));
}
// Objects whose native side is gone, as of the last forced collection (a snapshot, so that
// collections V8 starts by itself do not change which object a seed picks).
var stale = [];
function takeStaleSnapshot() {
    stale = [];
    classes.forEach(function (c) {
        c.pinned.concat(c.instances).forEach(function (r) { if (!__isObjectValid(r.value)) stale.push(r); });
    });
}
function forget(share) {
    classes.forEach(function (c) {
        for (var i = c.instances.length - 1; i >= 0; --i) {
            if (rng.chance(share)) c.instances.splice(i, 1);
        }
    });
}
function collect() {
    forget(0.15);
    if (rng.chance(0.5)) jsb.garbageCollect(); else __jsb_gc__();
    takeStaleSnapshot();
}

// ---- Hostile values: each a [label, value] ----

var NUMBERS = [[0, '0'], [1, '1'], [2, '2'], [3, '3'], [-1, '-1'], [0.5, '0.5'], [-0, '-0'], [NaN, 'NaN'],
               [Infinity, 'Inf'], [-Infinity, '-Inf'], [2147483647, '2^31-1'], [2147483648, '2^31'],
               [-2147483649, '-2^31-1'], [4294967296, '2^32'], [1e300, '1e300'], [-1e300, '-1e300'],
               [5e-324, 'min'], [9007199254740993, '2^53+1'], [65535, '65535'], [65536, '65536'], [1e9, '1e9'],
               [-1e9, '-1e9'], [1 / 60, '1/60'], [5123, '5123'], [5126, '5126'], [6408, '6408'], [35044, '35044'],
               [3553, '3553'], [34962, '34962'], [36160, '36160'], [4, '4'], [16, '16'], [255, '255']];
var NAMES = [];  // names read from the fixtures
function gatherNames(value, into) {
    if (typeof value === 'string') {
        if (value.length > 0 && value.length <= 24) into[value] = true;
    } else if (Array.isArray(value)) {
        value.forEach(function (v) { gatherNames(v, into); });
    } else if (value !== null && typeof value === 'object') {
        Object.keys(value).forEach(function (k) {
            if (k.length <= 24) into[k] = true;
            gatherNames(value[k], into);
        });
    }
}
(function () {
    var found = {};
    SPINE.forEach(function (s) { gatherNames(JSON.parse(s[1]), found); found['sweep-' + s[0]] = true; });
    DRAGONBONES.forEach(function (d) { gatherNames(JSON.parse(d[0]), found); });
    NAMES = Object.keys(found).sort().slice(0, 160);
})();
var BIG = 'a'.repeat(1 << 16), HUGE = 'b'.repeat(1 << 20);
var STRINGS = [['', 'str:'], ['x', 'str:x'], [BIG, 'str:64k'], [HUGE, 'str:1M'], ['%s%n%p%x', 'str:fmt'],
               ['\u0000z', 'str:nul'], ['\uD800', 'str:surrogate'], ['é漢😀', 'str:utf'], ['../x', 'str:../x'],
               ['-1', 'str:-1'], ['1e300', 'str:1e300'], ['sweep.png', 'str:png'],
               ['http://127.0.0.1:1/x', 'str:url']];
var SHAPES = [];  // option objects the setup used, spoiled one field at a time
var callbackDepth = 0, inSweep = 0;

function pickNumber() { var n = rng.pick(NUMBERS); return [n[1], n[0]]; }
function pickString() {
    if (rng.chance(0.4)) { var name = rng.pick(NAMES); return ['name:' + name, name]; }
    var s = rng.pick(STRINGS);
    return [s[1], s[0]];
}
function pickObject(receiver) {
    if (receiver !== undefined && rng.chance(0.12)) return ['self', receiver];
    if (stale.length > 0 && rng.chance(0.12)) { var gone = rng.pick(stale); return ['stale:' + gone.label, gone.value]; }
    var r = anyInstance();
    return r === null ? ['{}', {}] : [r.label, r.value];
}
function typedArray() {
    var kinds = [[Uint8Array, 'u8'], [Uint16Array, 'u16'], [Int32Array, 'i32'], [Float32Array, 'f32'],
                 [Uint32Array, 'u32'], [Float64Array, 'f64']];
    var k = rng.pick(kinds), n = rng.pick([0, 1, 3, 4, 6, 16, 64, 1024]);
    var a = new k[0](n);
    for (var i = 0; i < n && i < 64; ++i) a[i] = rng.below(8);
    return [k[1] + '[' + n + ']', a];
}
function spoil(value, depth) {
    if (Array.isArray(value)) {
        var copy = value.map(function (v) { return spoil(v, depth + 1); });
        if (depth < 3 && rng.chance(0.15)) copy.length = rng.pick([0, 1, copy.length + 3]);
        return copy;
    }
    if (ArrayBuffer.isView(value)) return rng.chance(0.2) ? typedArray()[1] : value;
    if (value !== null && typeof value === 'object') {
        var out = {};
        Object.keys(value).forEach(function (k) { out[k] = spoil(value[k], depth + 1); });
        return out;
    }
    if (rng.chance(0.15)) return hostileValue(undefined, 2)[1];
    return value;
}
function pickShape() {
    if (SHAPES.length === 0) return ['{}', {}];
    var i = rng.below(SHAPES.length);
    return ['shape' + i, spoil(SHAPES[i], 0)];
}
function hostileSpecial() {
    var r = rng.below(9);
    if (r === 0) { var cyclic = {name: 'c'}; cyclic.self = cyclic; cyclic.list = [cyclic]; return ['cyclic', cyclic]; }
    if (r === 1) return ['len1e9', {length: 1e9}];
    if (r === 2) return ['symbol', Symbol('sweep')];
    if (r === 3) return ['bigint', BigInt(7)];
    if (r === 4) {
        var trap = function () { throw new Error('sweep proxy'); };
        return ['proxy', new Proxy({}, {get: trap, has: trap, ownKeys: trap, getOwnPropertyDescriptor: trap})];
    }
    if (r === 5) { var deep = []; for (var i = 0; i < 5000; ++i) deep = [deep]; return ['deep', deep]; }
    if (r === 6) return ['getter', Object.defineProperty({}, 'width', {get: function () { throw new Error('sweep'); }})];
    if (r === 7) return ['holes', new Array(8)];
    return ['proto', Object.create(rng.pick(classes).ctor.prototype)];
}
function hostileValue(receiver, depth) {
    var r = rng.below(100);
    if (r < 20) return pickNumber();
    if (r < 34) return pickString();
    if (r < 39) return rng.pick([['true', true], ['false', false], ['null', null], ['undef', undefined]]);
    if (r < 64) return pickObject(receiver);
    if (r < 71) {
        if (depth > 1) return ['[]', []];
        var n = rng.pick([0, 1, 2, 3, 4, 6]), labels = [], list = [];
        for (var i = 0; i < n; ++i) {
            var v = rng.chance(0.5) ? pickObject(receiver) : hostileValue(receiver, depth + 1);
            labels.push(v[0]);
            list.push(v[1]);
        }
        return ['[' + labels.join(' ') + ']', list];
    }
    if (r < 77) return pickCallback();
    if (r < 83) return typedArray();
    if (r < 93) return pickShape();
    if (r < 96) return [rng.chance(0.5) ? '{}' : 'ab', rng.chance(0.5) ? {} : new ArrayBuffer(rng.pick([0, 4, 64]))];
    return hostileSpecial();
}
// A value that excluded hostile kinds keep out of a call.
function argumentList(receiver) {
    var n = rng.chance(0.85) ? rng.below(5) : rng.below(12);
    var labels = [], values = [];
    for (var i = 0; i < n; ++i) {
        var v = hostileValue(receiver, 0);
        labels.push(v[0]);
        values.push(v[1]);
    }
    return {labels: labels, values: values};
}

// ---- Callbacks ----

function destroyEverything(values) {
    values.forEach(function (value) {
        if (value === null || typeof value !== 'object' || classOf(value) === null) return;
        var cls = classOf(value);
        entries.forEach(function (e) {
            if (e.kind === 'method' && STALE_KINDS.test(e.id.split('#')[1]) && (e.cls === cls || isAncestor(e.cls, cls))) {
                invoke(e, value, known.get(value) ? known.get(value).label : 'arg', {labels: [], values: []});
            }
        });
    });
}
function isAncestor(ancestor, cls) { return ancestor.descendants.indexOf(cls) >= 0; }
var CALLBACKS = ['noop', 'reenter', 'reenter', 'destroyer', 'thrower', 'collector', 'returner'];
function pickCallback() {
    var kind = rng.pick(CALLBACKS);
    var f = function () {
        var args = Array.prototype.slice.call(arguments);
        // Outside the sweep's calls and frames a callback arrived from another thread's work, at
        // a time the seed does not decide: it must not change what the sweep does next.
        if (inSweep === 0) {
            if (kind === 'thrower') throw new Error('sweep callback');
            return undefined;
        }
        harvest(this);
        args.forEach(harvest);
        if (kind === 'reenter' && callbackDepth < 2) {
            ++callbackDepth;
            try {
                for (var i = rng.below(3) + 1; i > 0; --i) sweepOne();
            } finally {
                --callbackDepth;
            }
        } else if (kind === 'destroyer' && callbackDepth < 2) {
            ++callbackDepth;
            try {
                destroyEverything([this].concat(args));
            } finally {
                --callbackDepth;
            }
        } else if (kind === 'thrower') {
            throw new Error('sweep callback');
        } else if (kind === 'collector') {
            collect();
        } else if (kind === 'returner') {
            return hostileValue(this, 1)[1];
        }
        return undefined;
    };
    return ['fn:' + kind, f];
}

// ---- Calls ----

var skipped = {};
function knownFault(id, receiver, receiverLabel, args) {
    var call = {id: id, receiver: receiver, receiverLabel: receiverLabel, labels: args.labels, values: args.values};
    for (var i = 0; i < KNOWN_FAULTS.length; ++i) {
        if (KNOWN_FAULTS[i].leaves(call)) return KNOWN_FAULTS[i].fault;
    }
    return null;
}
var exceptions = 0;
function invoke(entry, receiver, receiverLabel, args) {
    var fault = knownFault(entry.id, receiver, receiverLabel, args);
    if (fault !== null) {
        skipped[fault] = (skipped[fault] || 0) + 1;
        return undefined;
    }
    ++callNumber;
    console.log('CALL ' + SEED + '.' + generation + '.' + callNumber + ' ' + entry.id + ' ' + receiverLabel +
                ' (' + args.labels.join(', ') + ')');
    var result;
    ++inSweep;
    try {
        switch (entry.kind) {
        case 'new': result = Reflect.construct(entry.cls.ctor, args.values); break;
        case 'call': result = entry.cls.ctor.apply(receiver, args.values); break;
        case 'method': case 'static': result = entry.fn.apply(receiver, args.values); break;
        case 'get': case 'static-get': result = Reflect.get(entry.target, entry.name, receiver); break;
        case 'set': case 'static-set': Reflect.set(entry.target, entry.name, args.values[0], receiver); break;
        }
    } catch (e) {
        ++exceptions;
    } finally {
        --inSweep;
    }
    harvest(result);
    return result;
}
function receiverFor(entry) {
    if (entry.kind === 'new') return [undefined, '-'];
    if (entry.kind === 'static' || entry.kind === 'static-get' || entry.kind === 'static-set') {
        if (rng.chance(0.9)) return [entry.target, 'ns'];
    } else if (entry.cls !== null && rng.chance(0.75)) {
        var own = instanceOf(entry.cls);
        if (own !== null) return [own.value, own.label];
    }
    var r = rng.below(10);
    if (r < 5) { var o = pickObject(undefined); return [o[1], o[0]]; }
    if (r === 5 && entry.cls) return [entry.cls.ctor.prototype, 'prototype'];
    if (r === 6 && entry.cls) return [Object.create(entry.cls.ctor.prototype), 'bare'];
    var v = hostileValue(undefined, 1);
    return [v[1], v[0]];
}
function sweepOne() {
    var entry = rng.pick(entries);
    var receiver = receiverFor(entry);
    var args = argumentList(receiver[0]);
    if (entry.kind === 'set' || entry.kind === 'static-set') {
        var v = hostileValue(receiver[0], 0);
        args = {labels: [v[0]], values: [v[1]]};
    }
    invoke(entry, receiver[0], receiver[1], args);
}
// A call of a named member with chosen arguments (the setup's and the harvest's calls).
function callAs(id, receiver, values) {
    var entry = entryById.get(id);
    if (!entry) return undefined;
    var record = known.get(receiver);
    var labels = values.map(function (v) { return typeof v === 'string' ? 'name:' + v : String(v); });
    return invoke(entry, receiver, record ? record.label : 'setup', {labels: labels, values: values});
}

// ---- Real objects ----

// A display drawn by the next free node of the scene.
var displays = [];
function display(made) {
    var proxy = proxies[2 + displays.length % (proxies.length - 2)];
    track(made);
    var assembler = new renderer.CustomAssembler();
    track(assembler);
    proxy.setAssembler(assembler);
    made.bindNodeProxy(proxy);
    made.setEffect(material);
    displays.push(made);
    return made;
}
// The setup's listeners only gather what they are handed (events, track entries).
function listener() {
    harvest(this);
    for (var i = 0; i < arguments.length; ++i) harvest(arguments[i]);
}

// The setup, step by step: a step that throws is reported and the others still run.
var SETUP = [
    ['scene', function () {
        var nodes = [];
        for (var i = 0; i < 12; ++i) nodes.push(['n' + i, (i % 4) * 200 - 300, Math.floor(i / 4) * 200 - 200]);
        buildScene(nodes);
        buildPage();
        buildMaterial();
        [device, forward, scene, flow, pool, camera, pageTexture, page, effect, material].forEach(track);
        proxies.forEach(track);
    }],
    // Every skeleton shared by uuid, a real-time and a cached display of each.
    ['spine', function () {
        SPINE.forEach(function (s, i) {
            var uuid = 'sweep-' + s[0];
            track(spine.initSkeletonData(uuid, s[1], ATLAS, {'figures.png': page}, 1));
            var anim = display(new spine.SkeletonAnimation());
            anim.initWithUUID(uuid);
            ['setStartListener', 'setInterruptListener', 'setEndListener', 'setCompleteListenerNative',
             'setDisposeListener', 'setEventListener'].forEach(function (name) { anim[name](listener); });
            var animations = anim.getSkeleton().getData().getAnimations();
            animations.forEach(function (a, k) { harvest(anim.setAnimation(k % 3, a.getName(), true)); });
            anim.onEnable();
            var cached = display(new spine.SkeletonCacheAnimation(uuid, i % 2 === 0));
            cached.setStartListener(listener);
            cached.setCompleteListener(listener);
            if (animations.length > 0) cached.setAnimation(animations[0].getName(), true);
            track(new spine.VertexEffectDelegate());
            track(new spine.RealTimeAttachUtil());
            track(new spine.CacheModeAttachUtil());
        });
        if (!leftOut('spine.SkeletonDataMgr.getInstance')) track(spine.SkeletonDataMgr.getInstance());
        track(spine.SkeletonCacheMgr.getInstance());
    }],
    // The data and atlases, a real-time display in the clock and a cached one of every armature.
    ['dragonBones', function () {
        var factory = dragonBones.KRFactory.getInstance();
        track(factory);
        DRAGONBONES.forEach(function (d) {
            var data = factory.parseDragonBonesData(d[0]);
            track(data);
            track(factory.parseTextureAtlasData(d[1], page));
            var name = JSON.parse(d[0]).name;
            data.armatureNames.forEach(function (armature, k) {
                var realtime = display(factory.buildArmatureDisplay(armature, name));
                factory.add(realtime.armature());
                realtime.setDBEventCallback(listener);
                ['start', 'loopComplete', 'complete', 'frameEvent', 'soundEvent'].forEach(function (type) {
                    realtime.addDBEventListener(type, null);
                });
                var names = realtime.getAnimation().getAnimationNames();
                if (names.length > 0) realtime.getAnimation().play(names[k % names.length], 0);
                var cached = display(new dragonBones.KRArmatureCacheDisplay(armature, name, name, k % 2 === 0));
                if (names.length > 0) cached.playAnimation(names[0], 0);
                track(new dragonBones.RealTimeAttachUtil());
                track(new dragonBones.CacheModeAttachUtil());
            });
        });
        track(dragonBones.ArmatureCacheMgr.getInstance());
        track(dragonBones.KRFactory.getClock());
    }],
    ['particles', function () {
        var simulator = display(new middleware.ParticleSimulator());
        simulator.updateUVs([0, 0, 1, 0, 0, 1, 1, 1]);
        simulator.totalParticles = 30;
        simulator.duration = -1;
        simulator.life = 1;
        simulator.emissionRate = 30;
        simulator.onEnable();
        track(middleware.MiddlewareManager.getInstance());
    }],
    // Device objects, and the option objects that made them (spoiled later as hostile values).
    ['gfx', function () {
        var format = [{name: 'a_position', type: 5126, num: 2}, {name: 'a_color', type: 5121, num: 4, normalize: true}];
        var textureOptions = {width: 4, height: 4, glInternalFormat: 6408, glFormat: 6408, glType: 5121,
                              minFilter: 1, magFilter: 1, mipFilter: -1, wrapS: 33071, wrapT: 33071,
                              images: [new Uint8Array(64)]};
        var subImage = {x: 1, y: 1, width: 2, height: 2, level: 0, image: new Uint8Array(16)};
        var techniques = [{_name: 'textured', _passes: [{_programName: 'textured', _stage: 'opaque', _cullMode: 0,
                           _properties: {texture: {name: 'texture', type: 29}}}]}];
        var programs = [{id: 0, name: 'textured', vert: TEXTURED_VERT, frag: TEXTURED_FRAG, defines: []}];
        var texture = new gfx.Texture2D();
        texture.init(device, textureOptions);
        track(texture);
        SHAPES = [format, textureOptions, subImage, techniques, programs, {color: [1, 0, 0, 1], depth: 1, stencil: 0},
                  {x: 0, y: 0, w: 8, h: 8}, [0, 0, 1, 0, 0, 1, 1, 1], {colors: [texture], depth: null}];
        var vertexFormat = new gfx.VertexFormatNative(format);
        track(vertexFormat);
        var vb = new gfx.VertexBuffer();
        vb.init(device, vertexFormat, 35044, new Float32Array(12), 4);
        track(vb);
        var ib = new gfx.IndexBuffer();
        ib.init(device, 5123, 35044, new Uint16Array([0, 1, 2, 0, 2, 3]), 6);
        track(ib);
        var program = new gfx.Program();
        program.init(device, TEXTURED_VERT, TEXTURED_FRAG);
        track(program);
        var frameBuffer = new gfx.FrameBuffer();
        frameBuffer.init(device, 8, 8, {colors: [texture]});
        track(frameBuffer);
    }],
    ['renderer', function () {
        track(new renderer.ProgramLib(device));
        track(new renderer.Light());
        track(new renderer.View());
        track(new renderer.RenderDataList());
        var variant = new renderer.EffectVariant(effect);
        variant.updateHash(3);
        track(variant);
    }],
    ['jsb', function () {
        track(files);
        track(jsb.PlistParser.getInstance());
        track(new jsb.Downloader());
        track(new jsb.AssetsManager('', 'sweep-storage'));
    }],
    // One object of each kind the WebGL context makes, and a program linked from two shaders.
    ['webgl', function () {
        ['createTexture', 'createBuffer', 'createFramebuffer', 'createRenderbuffer'].forEach(function (name) {
            track(__gl[name]());
        });
        var program = __gl.createProgram();
        [[0x8B31, TEXTURED_VERT], [0x8B30, TEXTURED_FRAG]].forEach(function (stage) {
            var shader = __gl.createShader(stage[0]);
            __gl.shaderSource(shader, stage[1]);
            __gl.compileShader(shader);
            __gl.attachShader(program, shader);
            track(shader);
        });
        __gl.linkProgram(program);
        track(program);
        harvest(__gl.getActiveAttrib(program, 0));
        harvest(__gl.getActiveUniform(program, 0));
        track(__gl.getUniformLocation(program, 'kr_matWorld'));
    }],
    // Every class once more with no arguments, whatever it makes of that.
    ['constructors', function () {
        classes.forEach(function (cls) { callAs(cls.name + '()', undefined, []); });
    }]
];
var setupFailures = 0;
function buildObjects() {
    SETUP.forEach(function (step) {
        console.log('SWEEP SETUP ' + step[0]);
        try {
            step[1]();
        } catch (e) {
            ++setupFailures;
            console.log('SWEEP SETUP FAILED ' + step[0] + ': ' + e);
        }
    });
}

// Asks every held object for what its getters answer, twice over, so that the objects inside
// the skeletons and armatures (bones, slots, attachments, timelines, constraints, states) join
// the sweep; in the first round the finders also get sixteen of the fixtures' names.
var FINDERS = /^(find|get)(Bone|Slot|Animation|Armature|Skin|Event|IkConstraint|TransformConstraint|PathConstraint|State|Attachment|DragonBonesData|TextureAtlasData)$/;
function harvestGetters() {
    var visited = new WeakSet();
    for (var round = 0; round < 2; ++round) {
        var todo = [];
        classes.forEach(function (c) {
            c.pinned.concat(c.instances).forEach(function (r) { if (!visited.has(r)) todo.push(r); });
        });
        todo.forEach(function (record) {
            visited.add(record);
            entries.forEach(function (e) {
                if (e.kind !== 'method' || !(e.cls === record.cls || isAncestor(e.cls, record.cls))) return;
                var member = e.id.split('#')[1];
                if (/^(get|is|has)/.test(member)) invokeAndHarvest(e, record, []);
                if (round === 0 && FINDERS.test(member)) {
                    for (var n = 0; n < 16; ++n) invokeAndHarvest(e, record, [rng.pick(NAMES)]);
                }
            });
        });
    }
}
function invokeAndHarvest(entry, record, values) {
    ++callNumber;
    console.log('CALL ' + SEED + '.' + generation + '.' + callNumber + ' ' + entry.id + ' ' + record.label + ' (' +
                values.join(', ') + ')');
    ++inSweep;
    try {
        harvest(entry.fn.apply(record.value, values));
    } catch (e) {
        ++exceptions;
    } finally {
        --inSweep;
    }
}

// ---- Frames and generations ----

// What the sweep may change that outlives a restart and that the next generation needs as it
// was: the file utilities with the search paths and folders the start-up scripts are found
// through, the frame rate.
var footing = {searchPaths: files.getSearchPaths(), root: files.getDefaultResourceRootPath(),
               writable: files.getWritablePath(), resolutions: files.getSearchResolutionsOrder()};
function restoreFooting() {
    files = jsb.FileUtils.getInstance();  // a new one when the sweep took the delegate away
    files.setDefaultResourceRootPath(footing.root);
    files.setSearchPaths(footing.searchPaths);
    files.setSearchResolutionsOrder(footing.resolutions);
    files.setWritablePath(footing.writable);
    files.purgeCachedEntries();
    jsb.setPreferredFramesPerSecond(60);
}

var ticks = 0, ending = false;
function gameTick() {
    if (ending) return;
    jsb.setPreferredFramesPerSecond(60);
    ++inSweep;
    try {
        for (var i = 0; i < CALLS; ++i) {
            sweepOne();
            if (rng.chance(0.004)) collect();
        }
        if (rng.chance(0.3)) collect();
        u.dirty.fill(0xA4);
        console.log('CALL ' + SEED + '.' + generation + '.' + (++callNumber) + ' frame');
        try {
            flow.render(root, 1 / 60);
        } catch (e) {
            ++exceptions;
        }
    } finally {
        --inSweep;
    }
    if (++ticks >= TICKS) endGeneration();
}

function endGeneration() {
    ending = true;
    restoreFooting();
    var unreached = classes.filter(function (c) { return held(c) === 0; }).map(function (c) { return c.name; });
    console.log('SWEEP GENERATION ' + JSON.stringify({seed: SEED, generation: generation, calls: callNumber,
                                                       exceptions: exceptions, skipped: skipped,
                                                       withoutInstances: unreached}));
    if (generation + 1 >= GENERATIONS) {
        console.log('SWEEP DONE ' + SEED);
        close();
        return;
    }
    if (!files.writeStringToFile(String(generation + 1), STATE)) {
        console.log('SWEEP STATE LOST ' + STATE);
        close();
        return;
    }
    __restartVM();
}

console.log('SWEEP START ' + JSON.stringify({seed: SEED, generation: generation}));
++inSweep;
pinning = true;
try {
    buildObjects();
    harvestGetters();
} finally {
    pinning = false;
    --inSweep;
}
takeStaleSnapshot();
console.log('SWEEP BUILT ' + JSON.stringify({
    calls: callNumber, held: classes.reduce(function (n, c) { return n + held(c); }, 0),
    withoutInstances: classes.filter(function (c) { return held(c) === 0; }).map(function (c) { return c.name; })}));

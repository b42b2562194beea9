// Poses armatures with the official DragonBones runtime (compiled into
// build/ by tools/setup.sh) and prints what the runtime tests compare, as
// JSON: per armature and child armature, bone global matrices; per slot its
// display index, z-order, blend mode, colour transform, global matrix,
// pivot and mesh vertices in armature space.
//
// The runtime is a black box: a minimal factory and slot of our own stand in
// for a display engine, and only the runtime's API is called.
//
//   node pose.js SKE_JSON TEX_JSON ARMATURE [SCALE]   -> one pose on stdout
//   node pose.js --dir DIR                            -> DIR/NAME.peer.json for every
//                                                         DIR/NAME_ske.json (armature "main"),
//                                                         DIR/NAME.peer-bin.json for its .dbbin
'use strict';
const fs = require('fs');
const vm = require('vm');
const path = require('path');

// The runtime greets and warns on the console: kept off the output, which
// is written to stdout directly.
console.info = console.log = () => {};
console.warn = (...a) => process.stderr.write(a.join(' ') + '\n');
vm.runInThisContext(fs.readFileSync(path.join(__dirname, 'build', 'dragonBones.js'), 'utf8'));
const db = dragonBones;

class PeerTextureData extends db.TextureData {
    static toString() { return '[class PeerTextureData]'; }
}
class PeerTextureAtlasData extends db.TextureAtlasData {
    static toString() { return '[class PeerTextureAtlasData]'; }
    createTexture() { return db.BaseObject.borrowObject(PeerTextureData); }
}

// The slot remembers what the runtime hands it; mesh vertices are computed
// from the runtime's packed arrays the way a display engine draws them.
class PeerSlot extends db.Slot {
    static toString() { return '[class PeerSlot]'; }
    _onClear() { super._onClear(); this.meshVertices = null; this.visibleFlag = true; }
    _initDisplay() {}
    _disposeDisplay() {}
    _onUpdateDisplay() {}
    _addDisplay() { this.visibleFlag = true; }
    _replaceDisplay() {}
    _removeDisplay() { this.visibleFlag = false; }
    _updateZOrder() {}
    _updateVisible() { this.visibleFlag = this._parent.visible; }
    _updateBlendMode() {}
    _updateColor() {}
    _updateFrame() {}
    _updateGlueMesh() {}
    _identityTransform() {}
    _updateTransform() {}
    _updateMesh() { this.meshVertices = peerMeshVertices(this); }
}

function peerMeshVertices(slot) {
    // This line of the runtime keeps the mesh record on the slot (_meshData),
    // the deform offsets as a plain list and the weighting bones beside it.
    const verticesData = slot._meshData;
    if (!verticesData) return null;
    const deform = {vertices: slot._deformVertices, bones: slot._meshBones};
    const data = verticesData.parent.parent.parent;
    const intArray = data.intArray, floatArray = data.floatArray;
    const vertexCount = intArray[verticesData.offset + 0];
    const scale = slot._armature._armatureData.scale;
    const out = [];
    const weight = verticesData.weight;
    if (weight !== null) {
        const deformOffsets = deform.vertices;
        let floatCursor = intArray[weight.offset + 1];
        if (floatCursor < 0) floatCursor += 65536;
        let intCursor = weight.offset + 2 + deform.bones.length;
        let deformCursor = 0;
        for (let i = 0; i < vertexCount; ++i) {
            const count = intArray[intCursor++];
            let x = 0, y = 0;
            for (let k = 0; k < count; ++k) {
                const bone = deform.bones[intArray[intCursor++]];
                if (!bone) continue;
                const m = bone.globalTransformMatrix;
                const w = floatArray[floatCursor++];
                let vx = floatArray[floatCursor++] * scale;
                let vy = floatArray[floatCursor++] * scale;
                if (deformOffsets.length > 0) {
                    vx += deformOffsets[deformCursor++];
                    vy += deformOffsets[deformCursor++];
                }
                x += (m.a * vx + m.c * vy + m.tx) * w;
                y += (m.b * vx + m.d * vy + m.ty) * w;
            }
            out.push(x, y);
        }
        return out;
    }
    let floatOffset = intArray[verticesData.offset + 2];
    if (floatOffset < 0) floatOffset += 65536;
    // On a surface each vertex moves with the lattice cell it lies in.
    const surface = slot._parent._boneData.type === 1 ? slot._parent : null;
    for (let i = 0; i < vertexCount; ++i) {
        let x = floatArray[floatOffset + i * 2] * scale;
        let y = floatArray[floatOffset + i * 2 + 1] * scale;
        if (deform.vertices.length > 0) {
            x += deform.vertices[i * 2];
            y += deform.vertices[i * 2 + 1];
        }
        if (!surface) {
            out.push(x, y);  // slot space; posed below with the slot's final matrix
            continue;
        }
        const m = surface._getGlobalTransformMatrix(x, y);
        out.push(m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty);
    }
    if (surface) return out;
    return {local: out};
}

class PeerFactory extends db.BaseFactory {
    constructor() {
        super(null);
        if (!PeerFactory.runtime) {
            const events = {hasDBEventListener() { return false; }, dispatchDBEvent() {}, addDBEventListener() {}, removeDBEventListener() {}};
            PeerFactory.runtime = new db.DragonBones(events);
        }
        this._dragonBones = PeerFactory.runtime;
    }
    _buildTextureAtlasData(textureAtlasData, textureAtlas) {
        return textureAtlasData || db.BaseObject.borrowObject(PeerTextureAtlasData);
    }
    _buildArmature(dataPackage) {
        const armature = db.BaseObject.borrowObject(db.Armature);
        const proxy = {
            dbInit() {}, dbClear() {}, dbUpdate() {}, dispose() {}, hasDBEventListener() { return false; },
            dispatchDBEvent() {}, addDBEventListener() {}, removeDBEventListener() {},
            get armature() { return armature; }, get animation() { return armature.animation; },
        };
        armature.init(dataPackage.armature, proxy, proxy, this._dragonBones);
        return armature;
    }
    _buildSlot(dataPackage, slotData, armature) {
        const slot = db.BaseObject.borrowObject(PeerSlot);
        slot.init(slotData, armature, {}, {});
        return slot;
    }
}

const r = (v) => Math.round(v * 1e6) / 1e6;
const matrixOf = (m) => [r(m.a), r(m.b), r(m.c), r(m.d), r(m.tx), r(m.ty)];

function poseOf(armature) {
    const bones = {};
    for (const bone of armature.getBones()) bones[bone.name] = matrixOf(bone.globalTransformMatrix);
    const slots = {};
    const order = [];
    for (const slot of armature.getSlots()) {
        order.push(slot.name);
        const c = slot._colorTransform;
        const entry = {
            displayIndex: slot.displayIndex,
            zOrder: slot._zOrder,
            blendMode: slot._blendMode,
            color: [r(c.alphaMultiplier), r(c.redMultiplier), r(c.greenMultiplier), r(c.blueMultiplier),
                    c.alphaOffset, c.redOffset, c.greenOffset, c.blueOffset],
            matrix: matrixOf(slot.globalTransformMatrix),
            pivot: [r(slot._pivotX), r(slot._pivotY)],
        };
        // A mesh on a surface follows the lattice as it is now.
        const mesh = slot._parent._boneData.type === 1 && slot._meshData ? peerMeshVertices(slot) : slot.meshVertices;
        if (mesh && slot._displayData && slot._displayData.type === 2 /* mesh */) {
            if (Array.isArray(mesh)) {
                entry.vertices = mesh.map(r);
            } else {
                const m = slot.globalTransformMatrix, v = [];
                for (let i = 0; i < mesh.local.length; i += 2) {
                    const x = mesh.local[i], y = mesh.local[i + 1];
                    v.push(r(m.a * x + m.c * y + m.tx), r(m.b * x + m.d * y + m.ty));
                }
                entry.vertices = v;
            }
        }
        if (slot.childArmature) entry.child = poseOf(slot.childArmature);
        slots[slot.name] = entry;
    }
    return {bones, slots, order};
}

function pose(skePath, texPath, armatureName, scale) {
    const factory = new PeerFactory();
    const bytes = fs.readFileSync(skePath);
    const raw = skePath.endsWith('.dbbin') ? bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)
                                           : JSON.parse(bytes.toString('utf8'));
    const data = factory.parseDragonBonesData(raw, null, scale);
    if (!data) throw new Error('the peer did not read ' + skePath);
    factory.parseTextureAtlasData(JSON.parse(fs.readFileSync(texPath, 'utf8')), null, data.name, 1.0);
    const armature = factory.buildArmature(armatureName, data.name);
    if (!armature) throw new Error('the peer built no armature ' + armatureName);
    const result = poseOf(armature);
    armature.dispose();
    factory.clear(true);
    PeerFactory.runtime.advanceTime(0);
    return result;
}

module.exports = {db, PeerFactory, pose, poseOf};

if (require.main === module) {
    const args = process.argv.slice(2);
    if (args[0] === '--dir') {
        const dir = args[1];
        for (const file of fs.readdirSync(dir)) {
            const m = /^(.*)_ske\.json$/.exec(file);
            if (!m) continue;
            const tex = path.join(dir, m[1] + '_tex.json');
            fs.writeFileSync(path.join(dir, m[1] + '.peer.json'), JSON.stringify(pose(path.join(dir, file), tex, 'main', 1.0)));
            const binary = path.join(dir, m[1] + '_ske.dbbin');
            if (fs.existsSync(binary))
                fs.writeFileSync(path.join(dir, m[1] + '.peer-bin.json'), JSON.stringify(pose(binary, tex, 'main', 1.0)));
        }
    } else {
        // A fifth argument "up" poses with the y axis pointing up.
        if (args[4] === 'up') db.DragonBones.yDown = false;
        process.stdout.write(JSON.stringify(pose(args[0], args[1], args[2], args[3] ? Number(args[3]) : 1.0)) + '\n');
    }
}

// What the DragonBones runtime tests share: a minimal factory and slot (no
// display engine: the slot keeps mesh vertices in armature space), the pose
// dump in the same JSON shape as the peer's (peer/pose.js), the comparison
// within 1e-4 relative or 1e-3 absolute, and the runs of the peer and of the
// fixture generator.
#pragma once

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"

namespace dbtest {

using namespace dragonBones;

// The runtime takes its objects from pools by class, so the kit needs concrete classes of its own
// for textures, atlases and slots. This one adds no data to its base.
class TestTextureData : public TextureData {
    BIND_CLASS_TYPE_A(TestTextureData);

protected:
    void resetForPool() override { TextureData::resetForPool(); }
};

class TestAtlas : public TextureAtlasData {
    BIND_CLASS_TYPE_A(TestAtlas);

public:
    TextureData* createTexture() const override { return BaseObject::borrowObject<TestTextureData>(); }

protected:
    void resetForPool() override { TextureAtlasData::resetForPool(); }
};

// Stands where a display engine's slot would be. The display hooks do nothing; the mesh hook works
// out vertices on the CPU so that poseOf can dump them.
class TestSlot : public Slot {
    BIND_CLASS_TYPE_A(TestSlot);

public:
    // Armature space for weighted meshes; slot space for the others (posed
    // with the slot's matrix when dumped).
    std::vector<float> meshVertices;
    bool meshInArmatureSpace = false;
    // Counts the calls of updateFrame since the slot was taken from the pool.
    int frameUpdates = 0;

protected:
    // A pooled slot is handed out again without being constructed anew, so the initial values
    // above are not applied a second time. Without these resets it would start with the vertices
    // and the count of its former use.
    void resetForPool() override {
        Slot::resetForPool();
        meshVertices.clear();
        meshInArmatureSpace = false;
        frameUpdates = 0;
    }
    void initDisplay(void*, bool) override {}
    void disposeDisplay(void*, bool) override {}
    void onUpdateDisplay() override {}
    void addDisplay() override {}
    void replaceDisplay(void*, bool) override {}
    void removeDisplay() override {}
    void updateZOrder() override {}
    void updateVisible() override {}
    void updateBlendMode() override {}
    void _updateColor() override {}
    void updateFrame() override { ++frameUpdates; }
    void updateTransform() override {}
    void identityTransform() override {}
    // Rebuilds the vertices from the mesh data, the current deform and the current bones. Clearing
    // first means that a slot without vertex data ends with an empty list, for which poseOf writes
    // no vertices.
    void updateMesh() override {
        meshVertices.clear();
        const DeformVertices* deform = _deformVertices;
        if (!deform || !deform->verticesData) return;
        const VerticesData& vertices = *deform->verticesData;
        const int16_t* ints = vertices.data->intArray;
        const float* floats = vertices.data->floatArray;
        const int vertexCount = ints[vertices.offset];
        const float scale = _armature->_armatureData->scale;
        if (const WeightData* weight = vertices.weight) {
            meshInArmatureSpace = true;
            // The offset is stored in a signed 16-bit slot but meant as unsigned: 40000 is stored
            // as -25536, and the cast brings it back.
            unsigned floatCursor = static_cast<uint16_t>(ints[weight->offset + 1]);
            // Skips two header values and the list of bone indices. With a weight offset of 10 and
            // three bones, the first vertex's bone count is at 15.
            unsigned intCursor = weight->offset + 2 + static_cast<unsigned>(deform->bones.size());
            std::size_t deformCursor = 0;
            for (int i = 0; i < vertexCount; ++i) {
                // Each vertex has its bone count, then that many indices into the mesh's own bone
                // list. The floats run alongside as weight, x, y for each bone.
                const int count = ints[intCursor++];
                float x = 0, y = 0;
                for (int k = 0; k < count; ++k) {
                    const Bone* bone = deform->bones[static_cast<std::size_t>(ints[intCursor++])];
                    if (!bone) continue;
                    const Matrix& m = bone->globalTransformMatrix;
                    const float w = floats[floatCursor++];
                    float vx = floats[floatCursor++] * scale;
                    float vy = floats[floatCursor++] * scale;
                    // A weighted mesh has one deform pair for each bone of each vertex, not one
                    // for each vertex, hence a cursor of its own. The deform is added after the
                    // scale and is not scaled here.
                    if (!deform->vertices.empty()) {
                        vx += deform->vertices[deformCursor++];
                        vy += deform->vertices[deformCursor++];
                    }
                    // The position is given relative to the bone, so the bone's global matrix
                    // takes it to armature space. The weighted results are summed and not
                    // normalised.
                    x += (m.a * vx + m.c * vy + m.tx) * w;
                    y += (m.b * vx + m.d * vy + m.ty) * w;
                }
                meshVertices.push_back(x);
                meshVertices.push_back(y);
            }
            return;
        }
        const unsigned floatOffset = static_cast<uint16_t>(ints[vertices.offset + 2]);
        // On a surface each vertex moves with the lattice cell it lies in.
        const Surface* surface = _parent->getBoneData()->type == BoneType::Surface ? static_cast<const Surface*>(_parent) : nullptr;
        // Assigned in both cases, because the slot may have shown a weighted mesh before and the
        // flag would otherwise still be true.
        meshInArmatureSpace = surface != nullptr;
        for (int i = 0; i < vertexCount * 2; i += 2) {
            float x = floats[floatOffset + i] * scale, y = floats[floatOffset + i + 1] * scale;
            if (!deform->vertices.empty()) {
                x += deform->vertices[static_cast<std::size_t>(i)];
                y += deform->vertices[static_cast<std::size_t>(i) + 1];
            }
            if (surface) {
                // Looked up with the deformed position, so the deform has to be added first; it
                // can move a vertex into another cell.
                const Matrix m = surface->matrixAt(x, y);
                meshVertices.push_back(m.a * x + m.c * y + m.tx);
                meshVertices.push_back(m.b * x + m.d * y + m.ty);
            } else {
                meshVertices.push_back(x);
                meshVertices.push_back(y);
            }
        }
    }
};

class TestFactory : public BaseFactory {
public:
    TestFactory() {
        // One runtime object serves all factories of the process and is not deleted, so it
        // outlives each of them.
        static DragonBones* runtime = new DragonBones(nullptr);
        _dragonBones = runtime;
    }
    // The order matters: clear gives up the factory's data, then flush lets the runtime pool what
    // it still holds.
    ~TestFactory() override { clear(true); flush(); }
    // Pools what the runtime object holds back until its next advance.
    void flush() { _dragonBones->advanceTime(0.0f); }
    DragonBones* runtime() const { return _dragonBones; }

protected:
    TextureAtlasData* _buildTextureAtlasData(TextureAtlasData* textureAtlasData, void*) const override {
        // An atlas passed in is returned unchanged; null asks for a new, empty one. The texture
        // argument is ignored.
        return textureAtlasData ? textureAtlasData : BaseObject::borrowObject<TestAtlas>();
    }
    Armature* _buildArmature(const BuildArmaturePackage& dataPackage) const override {
        Armature* armature = BaseObject::borrowObject<Armature>();
        // The null is the proxy's place, so these armatures have no listener for events. The
        // armature itself serves as the display.
        armature->init(dataPackage.armature, nullptr, armature, _dragonBones);
        return armature;
    }
    Slot* _buildSlot(const BuildArmaturePackage&, const SlotData* slotData, Armature* armature) const override {
        TestSlot* slot = BaseObject::borrowObject<TestSlot>();
        // The slot passes itself for both display arguments, as there is no engine object to give.
        // poseOf relies on every slot being a TestSlot.
        slot->init(slotData, armature, slot, slot);
        return slot;
    }
};

// A file that cannot be read gives an empty string. Binary mode matters because skeleton files may
// be binary and are parsed by their size.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps six decimals: 0.12345678 becomes 0.123457. The value is widened first so that the scaling
// is done in double.
inline double rounded(float v) { return std::round(static_cast<double>(v) * 1e6) / 1e6; }

// A difference reported at index 4 or 5 is in the translation. The allocator must be that of the
// document that will hold the value.
inline void putMatrix(rapidjson::Value& out, const Matrix& m, rapidjson::Document::AllocatorType& a) {
    out.SetArray();
    for (float v : {m.a, m.b, m.c, m.d, m.tx, m.ty}) out.PushBack(rounded(v), a);
}

// Writes the armature's current state and advances nothing. Names are copied into the allocator,
// so the result may outlive the armature. Child armatures are dumped by recursion inside their
// slot's entry.
inline void poseOf(const Armature& armature, rapidjson::Value& out, rapidjson::Document::AllocatorType& a) {
    out.SetObject();
    rapidjson::Value bones(rapidjson::kObjectType), slots(rapidjson::kObjectType), order(rapidjson::kArrayType);
    for (const Bone* bone : armature.getBones()) {
        rapidjson::Value m;
        putMatrix(m, bone->globalTransformMatrix, a);
        bones.AddMember(rapidjson::Value(bone->getName().c_str(), a), m, a);
    }
    for (Slot* slot : armature.getSlots()) {
        // Bones and slots are objects, which firstDifference compares by name whatever their
        // sequence, so the slot order needs this array to be compared at all.
        order.PushBack(rapidjson::Value(slot->getName().c_str(), a), a);
        rapidjson::Value entry(rapidjson::kObjectType);
        entry.AddMember("displayIndex", slot->getDisplayIndex(), a);
        entry.AddMember("zOrder", slot->_zOrder, a);
        entry.AddMember("blendMode", static_cast<int>(slot->_blendMode), a);
        const ColorTransform& c = slot->_colorTransform;
        // Four multipliers at 0 to 3, then four offsets at 4 to 7, alpha first in both. Code that
        // treats offsets differently relies on this split.
        rapidjson::Value color(rapidjson::kArrayType);
        for (float v : {c.alphaMultiplier, c.redMultiplier, c.greenMultiplier, c.blueMultiplier}) color.PushBack(rounded(v), a);
        for (int v : {c.alphaOffset, c.redOffset, c.greenOffset, c.blueOffset}) color.PushBack(v, a);
        entry.AddMember("color", color, a);
        rapidjson::Value matrix;
        putMatrix(matrix, slot->globalTransformMatrix, a);
        entry.AddMember("matrix", matrix, a);
        rapidjson::Value pivot(rapidjson::kArrayType);
        pivot.PushBack(rounded(slot->_pivotX), a).PushBack(rounded(slot->_pivotY), a);
        entry.AddMember("pivot", pivot, a);
        auto* testSlot = static_cast<TestSlot*>(slot);
        // The display type is tested too, since a slot that has moved on from a mesh to an image
        // can still hold the mesh's vertices.
        if (slot->_displayData && slot->_displayData->type == DisplayType::Mesh && !testSlot->meshVertices.empty()) {
            rapidjson::Value vertices(rapidjson::kArrayType);
            const Matrix& m = slot->globalTransformMatrix;
            const auto& v = testSlot->meshVertices;
            for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
                if (testSlot->meshInArmatureSpace) {
                    vertices.PushBack(rounded(v[i]), a).PushBack(rounded(v[i + 1]), a);
                } else {
                    // These vertices are still in slot space; the slot's matrix brings them to
                    // armature space, so both kinds are dumped alike.
                    vertices.PushBack(rounded(m.a * v[i] + m.c * v[i + 1] + m.tx), a);
                    vertices.PushBack(rounded(m.b * v[i] + m.d * v[i + 1] + m.ty), a);
                }
            }
            entry.AddMember("vertices", vertices, a);
        }
        if (const Armature* child = slot->getChildArmature()) {
            rapidjson::Value childPose;
            poseOf(*child, childPose, a);
            entry.AddMember("child", childPose, a);
        }
        slots.AddMember(rapidjson::Value(slot->getName().c_str(), a), entry, a);
    }
    out.AddMember("bones", bones, a);
    out.AddMember("slots", slots, a);
    out.AddMember("order", order, a);
}

inline bool near(double ours, double peer) {
    const double d = std::fabs(ours - peer);
    return d <= 1e-3 || d <= 1e-4 * std::max(std::fabs(ours), std::fabs(peer));
}

// The first difference as "path: ours vs peer", empty when they agree.
inline std::string firstDifference(const rapidjson::Value& ours, const rapidjson::Value& peer, const std::string& path = "") {
    auto show = [](const rapidjson::Value& v) {
        rapidjson::StringBuffer b;
        rapidjson::Writer<rapidjson::StringBuffer> w(b);
        v.Accept(w);
        std::string s = b.GetString();
        return s.size() > 200 ? s.substr(0, 200) + "..." : s;
    };
    // Numbers come before the type test so that a whole number on one side and a fraction on the
    // other are compared by value.
    if (ours.IsNumber() && peer.IsNumber())
        return near(ours.GetDouble(), peer.GetDouble()) ? "" : path + ": " + show(ours) + " vs " + show(peer);
    if (ours.GetType() != peer.GetType()) return path + ": " + show(ours) + " vs " + show(peer);
    if (ours.IsArray()) {
        if (ours.Size() != peer.Size()) return path + ": length " + std::to_string(ours.Size()) + " vs " + std::to_string(peer.Size());
        for (rapidjson::SizeType i = 0; i < ours.Size(); ++i) {
            std::string d = firstDifference(ours[i], peer[i], path + "[" + std::to_string(i) + "]");
            if (!d.empty()) return d;
        }
        return "";
    }
    if (ours.IsObject()) {
        // Keys are checked in both directions, so an extra member on either side is a difference.
        // This pass also reports the peer's missing keys before any value is compared.
        for (auto& m : peer.GetObject()) {
            if (!ours.HasMember(m.name)) return path + "." + m.name.GetString() + ": missing in ours";
        }
        for (auto& m : ours.GetObject()) {
            if (!peer.HasMember(m.name)) return path + "." + m.name.GetString() + ": missing in the peer's";
            std::string d = firstDifference(m.value, peer[m.name], path + "." + m.name.GetString());
            if (!d.empty()) return d;
        }
        return "";
    }
    return ours == peer ? "" : path + ": " + show(ours) + " vs " + show(peer);
}

inline std::string peerDir() { return std::string(KORRIN_TEST_DIR) + "/korrin/editor-support/dragonbones-runtime/peer"; }
inline std::string fixtureDir() { return std::string(KORRIN_TEST_DIR) + "/korrin/editor-support/dragonbones-runtime/fixtures"; }

// Output of a command (stdout), with its exit status.
inline std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // The status is left untouched here, so callers should set it to a failure value before the
    // call.
    if (!pipe) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // Called after the output is read to its end. The result is a wait status, not the plain exit
    // code: on Linux an exit code of 1 arrives as 256, so test for zero or use WEXITSTATUS.
    const int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

}  // namespace dbtest

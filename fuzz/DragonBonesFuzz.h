// What the DragonBones fuzz targets share: a factory whose slots read the
// packed arrays the way the engine's slot does, so that an offset a reader
// let through is followed.
#pragma once

#include <string>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"

namespace fuzzdb {

using namespace dragonBones;

class FuzzAtlas : public TextureAtlasData {
    BIND_CLASS_TYPE_A(FuzzAtlas);

public:
    class Region : public TextureData {
        BIND_CLASS_TYPE_A(Region);

    protected:
        void resetForPool() override { TextureData::resetForPool(); }
    };
    TextureData* createTexture() const override { return BaseObject::borrowObject<Region>(); }

protected:
    void resetForPool() override { TextureAtlasData::resetForPool(); }
};

class FuzzSlot : public Slot {
    BIND_CLASS_TYPE_A(FuzzSlot);

public:
    float sum = 0.0f;

protected:
    void resetForPool() override { Slot::resetForPool(); }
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
    void updateTransform() override {}
    void identityTransform() override {}
    void updateFrame() override { readMesh(); }
    void updateMesh() override { readMesh(); }

private:
    // Every array entry the records name, as the engine reads them.
    void readMesh() {
        if (!_deformVertices || !_deformVertices->verticesData) return;
        const VerticesData& v = *_deformVertices->verticesData;
        const int16_t* ints = v.data->intArray;
        const float* floats = v.data->floatArray;
        const int n = ints[v.offset], t = ints[v.offset + 1];
        const unsigned f = static_cast<uint16_t>(ints[v.offset + 2]);
        for (int i = 0; i < n * 4; ++i) sum += floats[f + i];
        for (int i = 0; i < t * 3; ++i) sum += static_cast<float>(ints[v.offset + 4 + i]);
        if (const WeightData* weight = v.weight) {
            unsigned fc = static_cast<uint16_t>(ints[weight->offset + 1]);
            unsigned ic = weight->offset + 2 + static_cast<unsigned>(weight->bones.size());
            for (int i = 0; i < n; ++i) {
                const int k = ints[ic++];
                for (int j = 0; j < k; ++j) {
                    const auto index = static_cast<std::size_t>(ints[ic++]);
                    if (index < _deformVertices->bones.size() && _deformVertices->bones[index]) sum += 1.0f;
                    sum += floats[fc] + floats[fc + 1] + floats[fc + 2];
                    fc += 3;
                }
            }
        }
    }
};

class FuzzFactory : public BaseFactory {
public:
    FuzzFactory() {
        static DragonBones* runtime = new DragonBones(nullptr);
        _dragonBones = runtime;
    }
    ~FuzzFactory() override {
        clear(true);
        _dragonBones->advanceTime(0.0f);
    }
    // Builds and advances every armature of the data, then disposes them:
    // once as it is, then twice caching frames (the second run replays the
    // frames the first one cached).
    void buildAll(DragonBonesData* data) {
        for (int run = 0; run < 3; ++run) {
            for (const std::string& name : data->armatureNames) {
                // The targets add their data under the name "fuzz".
                Armature* armature = buildArmature(name, "fuzz");
                if (!armature) continue;
                if (run > 0) armature->setCacheFrameRate(24);
                armature->advanceTime(0.1f);
                // Every animation played a little and sought into.
                for (const std::string& animation : armature->getArmatureData()->animationNames) {
                    armature->getAnimation()->play(animation);
                    for (int step = 0; step < 3; ++step) armature->advanceTime(0.07f);
                    armature->getAnimation()->gotoAndStopByTime(animation, 0.05f);
                    armature->advanceTime(0.0f);
                }
                armature->dispose();
            }
            _dragonBones->advanceTime(0.0f);
        }
    }

protected:
    TextureAtlasData* _buildTextureAtlasData(TextureAtlasData* atlas, void*) const override {
        return atlas ? atlas : BaseObject::borrowObject<FuzzAtlas>();
    }
    Armature* _buildArmature(const BuildArmaturePackage& dataPackage) const override {
        Armature* armature = BaseObject::borrowObject<Armature>();
        armature->init(dataPackage.armature, nullptr, armature, _dragonBones);
        return armature;
    }
    Slot* _buildSlot(const BuildArmaturePackage&, const SlotData* slotData, Armature* armature) const override {
        FuzzSlot* slot = BaseObject::borrowObject<FuzzSlot>();
        slot->init(slotData, armature, slot, slot);
        return slot;
    }
};

}  // namespace fuzzdb

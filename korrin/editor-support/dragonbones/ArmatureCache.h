// Cache mode of DragonBones: an ArmatureCache owns one armature (built with
// its real-time display, which is never drawn) and bakes its animations in
// fixed steps of 1/60 s: per frame the bone matrices, the vertices and
// indices of every visible slot of the armature and its child armatures
// (in the root armature's space), their colour runs and the draw segments.
// The cache-mode display replays the frames; ArmatureCacheMgr shares caches
// by key.
//
// Design decisions:
// - Frame i of an animation holds the pose after i + 1 steps.
// - An animation bakes at most 7,200 frames (120 s); the bound is kept on
//   the frame count, so it holds exactly whatever the float time sums to.
// - Vertices are 20 bytes (x, y, u, v floats; r, g, b, a bytes); indices are
//   16-bit and relative to the first vertex of their segment, so a segment
//   closes before it would pass 65,536 vertices.
// - Colour runs are tracked across the whole frame: a slot after a child
//   armature whose colour differs from the child's last slot starts a run of
//   its own, so recolouring paints every vertex from its own slot's colour.
// - The cache's armature is never in the runtime clock; only updateToFrame
//   advances it.
//
// Threading: main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Ref.h"
#include "base/math/Mat4.h"
#include "korrin/editor-support/IOBuffer.h"

namespace korrin {
namespace middleware {
class Texture2D;
}
}  // namespace korrin

namespace dragonBones {

class Armature;
class KRArmatureDisplay;

class ArmatureCache : public korrin::Ref {
public:
    static constexpr float FrameTime = 1.0f / 60.0f;
    static constexpr float MaxCacheTime = 120.0f;
    static constexpr std::size_t MaxFrameCount = 7200;
    static constexpr unsigned MaxSegmentVertexCount = 65536;

    struct BoneData {
        korrin::Mat4 globalTransformMatrix;
    };

    struct ColorData {
        // r, g, b as the slot's colour bytes, a = slot alpha x parent opacity.
        float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
        // Where this colour's run of vertices ends, in floats of the frame's vertex buffer.
        uint32_t vertexFloatOffset = 0;
    };

    class SegmentData {
    public:
        SegmentData() = default;
        ~SegmentData();
        SegmentData(const SegmentData&) = delete;
        SegmentData& operator=(const SegmentData&) = delete;
        void setTexture(korrin::middleware::Texture2D* value);
        korrin::middleware::Texture2D* getTexture() const { return _texture; }

        int blendMode = 0;
        uint32_t indexCount = 0;
        uint32_t vfCount = 0;  // vertex floats, 5 per vertex

    private:
        korrin::middleware::Texture2D* _texture = nullptr;
    };

    class FrameData {
    public:
        FrameData();
        BoneData* buildBoneData(std::size_t index);
        ColorData* buildColorData(std::size_t index);
        SegmentData* buildSegmentData(std::size_t index);
        std::size_t getBoneCount() const { return _bones.size(); }
        std::size_t getColorCount() const { return _colors.size(); }
        std::size_t getSegmentCount() const { return _segments.size(); }
        const BoneData& bone(std::size_t i) const { return *_bones[i]; }
        const ColorData& color(std::size_t i) const { return *_colors[i]; }
        const SegmentData& segment(std::size_t i) const { return *_segments[i]; }

        korrin::middleware::IOBuffer ib;
        korrin::middleware::IOBuffer vb;

    private:
        template <class T>
        static T* build(std::vector<std::unique_ptr<T>>& list, std::size_t index);

        std::vector<std::unique_ptr<BoneData>> _bones;
        std::vector<std::unique_ptr<ColorData>> _colors;
        std::vector<std::unique_ptr<SegmentData>> _segments;
    };

    class AnimationData {
    public:
        bool needUpdate(int toFrameIndex) const;
        void reset();
        std::size_t getFrameCount() const { return _frames.size(); }
        FrameData* getFrameData(std::size_t index) const { return index < _frames.size() ? _frames[index].get() : nullptr; }
        FrameData* buildFrameData(std::size_t index);
        bool isComplete() const { return _isComplete; }
        float getTotalTime() const { return _totalTime; }

        std::string _animationName;
        bool _isComplete = false;
        float _totalTime = 0.0f;

    private:
        std::vector<std::unique_ptr<FrameData>> _frames;
    };

    ArmatureCache(const std::string& armatureName, const std::string& armatureKey, const std::string& atlasUUID);
    ~ArmatureCache() override;

    KRArmatureDisplay* getArmatureDisplay() const { return _armatureDisplay; }
    Armature* getArmature() const;
    AnimationData* buildAnimationData(const std::string& animationName);
    AnimationData* getAnimationData(const std::string& animationName) const;
    void updateToFrame(const std::string& animationName, int toFrameIndex = -1);
    void resetAllAnimationData();
    void resetAnimationData(const std::string& animationName);

private:
    // One step's pose walked into a new frame (the slot walk the real-time
    // display takes too, SlotWalk.h).
    void bakeFrame(AnimationData& animationData);

    KRArmatureDisplay* _armatureDisplay = nullptr;
    std::string _curAnimationName;
    std::map<std::string, std::unique_ptr<AnimationData>> _animationCaches;
};

// The caches shared by key (process-wide).
class ArmatureCacheMgr {
public:
    static ArmatureCacheMgr* getInstance();
    static void destroyInstance();
    static bool hasInstance() { return _instance != nullptr; }

    // The cache stored under the key, or a new one stored there (autoreleased).
    ArmatureCache* buildArmatureCache(const std::string& armatureName, const std::string& armatureKey,
                                      const std::string& atlasUUID);
    // Releases every cache whose key contains the text (as the factory drops
    // data by uuid); every key contains the empty text.
    void removeArmatureCache(const std::string& text);
    std::size_t size() const { return _caches.size(); }

private:
    ArmatureCacheMgr() = default;
    ~ArmatureCacheMgr();

    static ArmatureCacheMgr* _instance;
    std::unordered_map<std::string, ArmatureCache*> _caches;
};

}  // namespace dragonBones

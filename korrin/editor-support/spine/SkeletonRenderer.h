// The real-time display of one Spine skeleton. During the middleware
// manager's render pass it walks the skeleton's slots in draw order, writes
// every visible region and mesh into the shared middleware mesh buffer of its
// vertex format (5, or 6 with two-colour tint) and describes the result to
// its node's custom assembler as segments: a new segment starts whenever the
// texture or the blend mode changes or the vertices spill into the next GPU
// buffer pair. It can also fill a Float32 debug buffer with slot outlines,
// mesh triangles and bones.
//
// Design decisions:
// - The slots are walked by the walk the cache's bake runs too
//   (SpineSlotWalk.h); this class decides only where the vertices go.
// - Colours: node x skeleton x slot x attachment, with alpha premultiplied
//   into the colour bytes when the textures are (setOpacityModifyRGB).
// - Segment effects are copies of the effect template, kept on the
//   assembler between frames and only re-keyed when texture or blend change.
// - The renderer keeps the SkeletonDataInfo it retained by uuid and releases
//   exactly that one.
// - An initialisation that succeeds on a renderer already set up gives back
//   what the renderer owned or shared before, and only after the new skeleton
//   is in place and initialize() has run: a derived node's state built on the
//   old data goes while that data still exists. What the new skeleton still
//   uses (the same skeleton or data passed again, and what that data was
//   loaded with) stays, owned as before; what it was lent is never freed.
//   One that fails leaves the renderer with what it had.
//
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ref.h"
#include "base/math/Geometry.h"
#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/spine-runtime/spine.h"
#include "korrin/editor-support/spine/SpineGeometry.h"
#include "korrin/editor-support/spine/SpineResources.h"

namespace se {
class Object;
}

namespace korrin {
namespace middleware {
class IOTypedArray;
}
namespace renderer {
class EffectVariant;
class NodeProxy;
}  // namespace renderer
}  // namespace korrin

namespace spine {

class AttachUtilBase;

// The debug buffer's size in bytes.
constexpr uint32_t MAX_DEBUG_BUFFER_SIZE = 409600;

struct Color4B {
    uint8_t r, g, b, a;
};

// A node colour as four floats in 0..1.
inline void setNodeColor(float (&nodeColor)[4], Color4B color) {
    nodeColor[0] = color.r / 255.0f;
    nodeColor[1] = color.g / 255.0f;
    nodeColor[2] = color.b / 255.0f;
    nodeColor[3] = color.a / 255.0f;
}

class SkeletonRenderer : public korrin::middleware::IMiddleware, public korrin::Ref {
public:
    static SkeletonRenderer* create();
    static SkeletonRenderer* createWithSkeleton(Skeleton* skeleton, bool ownsSkeleton = false, bool ownsSkeletonData = false);
    static SkeletonRenderer* createWithData(SkeletonData* skeletonData, bool ownsSkeletonData = false);
    static SkeletonRenderer* createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1);

    SkeletonRenderer();
    ~SkeletonRenderer() override;

    void update(float dt) override;
    void render(float dt) override;
    uint32_t getRenderOrder() const override;
    virtual korrin::Rect getBoundingBox() const;
    virtual void beginSchedule();
    virtual void stopSchedule();
    virtual void initialize();
    void onEnable() { beginSchedule(); }
    void onDisable() { stopSchedule(); }

    void initWithJsonFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1);
    void initWithJsonFile(const std::string& skeletonDataFile, Atlas* atlas, float scale = 1);
    void initWithBinaryFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1);
    void initWithBinaryFile(const std::string& skeletonDataFile, Atlas* atlas, float scale = 1);
    void initWithData(SkeletonData* skeletonData, bool ownsSkeletonData = false);
    void initWithSkeleton(Skeleton* skeleton, bool ownsSkeleton = false, bool ownsSkeletonData = false,
                          bool ownsAtlas = false);
    void initWithUUID(const std::string& uuid);
    void setSkeletonData(SkeletonData* skeletonData, bool ownsSkeletonData);

    Bone* findBone(const std::string& name) const;
    Slot* findSlot(const std::string& name) const;
    Attachment* getAttachment(const std::string& slotName, const std::string& attachmentName) const;
    bool setAttachment(const std::string& slotName, const std::string& attachmentName);
    void setSkin(const std::string& skinName);
    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();
    void updateWorldTransform();

    void setTimeScale(float scale) { timeScale = scale; }
    float getTimeScale() const { return timeScale; }
    void paused(bool value) { pausedFlag = value; }
    void setBatchEnabled(bool enabled) { batch = enabled; }
    void setDebugSlotsEnabled(bool enabled) { debugSlots = enabled; }
    void setDebugMeshEnabled(bool enabled) { debugMesh = enabled; }
    void setDebugBonesEnabled(bool enabled) { debugBones = enabled; }
    void setOpacityModifyRGB(bool value) { premultipliedAlpha = value; }
    bool isOpacityModifyRGB() const { return premultipliedAlpha; }
    void setUseTint(bool enabled) { useTint = enabled; }
    void setSlotsRange(int start, int end) { startSlotIndex = start, endSlotIndex = end; }
    void setColor(Color4B color);

    void bindNodeProxy(korrin::renderer::NodeProxy* node);
    void setEffect(korrin::renderer::EffectVariant* effect);
    void setVertexEffectDelegate(VertexEffectDelegate* delegate);
    // Moves the attached nodes after every render (a real-time utility; any other kind is kept but not synced).
    void setAttachUtil(AttachUtilBase* attachUtil);

    Skeleton* getSkeleton() const { return skeleton; }
    korrin::middleware::IOTypedArray* getDebugBuffer() const { return debugBuffer; }
    // The debug buffer's Float32Array script object; null before any debug render.
    se::Object* getDebugData() const;

protected:
    // Reads the skeleton file with Reader over a new loader on the atlas.
    template <typename Reader>
    void initWithFile(const std::string& skeletonDataFile, Atlas* atlas, bool ownsAtlas, float scale);

    bool ownsSkeletonData = false, ownsSkeleton = false, ownsAtlas = false;
    Atlas* atlas = nullptr;
    KorrinAtlasAttachmentLoader* attachmentLoader = nullptr;
    Skeleton* skeleton = nullptr;
    VertexEffectDelegate* effectDelegate = nullptr;
    float timeScale = 1;
    bool pausedFlag = false, batch = false, debugMesh = false, debugSlots = false, debugBones = false;
    float nodeColor[4] = {1, 1, 1, 1};
    bool premultipliedAlpha = false;
    SkeletonClipping* clipper = nullptr;
    bool useTint = false;
    std::string uuid;
    SkeletonDataInfo* sharedInfo = nullptr;
    int startSlotIndex = -1, endSlotIndex = -1;
    korrin::middleware::IOTypedArray* debugBuffer = nullptr;
    korrin::renderer::NodeProxy* nodeProxy = nullptr;
    korrin::renderer::EffectVariant* effectTemplate = nullptr;
    AttachUtilBase* attachUtil = nullptr;

private:
    // What the renderer owns or shares of the runtime's objects.
    struct Holdings {
        bool ownsSkeletonData = false, ownsSkeleton = false, ownsAtlas = false;
        Atlas* atlas = nullptr;
        KorrinAtlasAttachmentLoader* attachmentLoader = nullptr;
        Skeleton* skeleton = nullptr;
        std::string uuid;
        SkeletonDataInfo* sharedInfo = nullptr;
    };
    // Moves the holdings out, leaving the renderer without a skeleton.
    Holdings takeHoldings();
    // Frees or releases what previous held that the renderer's present skeleton does not use.
    void giveBack(Holdings& previous);
    // Installs a new skeleton when one is available: install() sets the fields, then initialize()
    // runs, then the old holdings go. Otherwise only initialize() runs.
    template <typename Install>
    void replaceHoldings(bool available, Install&& install);
};

}  // namespace spine

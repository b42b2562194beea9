/*
 * The initWith functions all end in replaceHoldings, which empties the ownership fields, installs
 * the new skeleton and lets giveBack decide what of the old set is freed. initialize() then poses
 * the skeleton and puts the renderer on the middleware manager's list. Each render() asks the
 * bound node for its assembler and hands a DisplayOutput on the stack to walkSlots, which calls it
 * back with vertices and segment changes. render() does not pose or update bones, so world
 * transforms must be current before it runs.
 */
#include "korrin/editor-support/spine/SkeletonRenderer.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <iterator>

#include "korrin/editor-support/IOTypedArray.h"
#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/spine/AttachUtil.h"
#include "korrin/editor-support/spine/SpineGeometry.h"
#include "korrin/editor-support/spine/SpineSlotWalk.h"
#include "platform/Log.h"
#include "renderer/CustomAssembler.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"
#include "renderer/Texture2D.h"

namespace spine {

using korrin::middleware::IOBuffer;
using korrin::middleware::MeshBuffer;
using korrin::middleware::MiddlewareManager;

// initialize() does not run here, so the renderer has neither skeleton nor clipper until one of
// the initWith functions is called. As with the other create functions, a caller that keeps the
// result must retain it.
SkeletonRenderer* SkeletonRenderer::create() {
    auto* renderer = new SkeletonRenderer();
    renderer->autorelease();
    return renderer;
}

SkeletonRenderer* SkeletonRenderer::createWithSkeleton(Skeleton* skeleton, bool ownsSkeleton, bool ownsSkeletonData) {
    auto* renderer = new SkeletonRenderer();
    renderer->initWithSkeleton(skeleton, ownsSkeleton, ownsSkeletonData, false);
    renderer->autorelease();
    return renderer;
}

SkeletonRenderer* SkeletonRenderer::createWithData(SkeletonData* skeletonData, bool ownsSkeletonData) {
    auto* renderer = new SkeletonRenderer();
    renderer->initWithData(skeletonData, ownsSkeletonData);
    renderer->autorelease();
    return renderer;
}

SkeletonRenderer* SkeletonRenderer::createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                                   float scale) {
    auto* renderer = new SkeletonRenderer();
    renderer->initWithJsonFile(skeletonDataFile, atlasFile, scale);
    renderer->autorelease();
    return renderer;
}

SkeletonRenderer::SkeletonRenderer() = default;

// Virtual calls in a destructor do not reach a derived class, so the stopSchedule() below is this
// class's own.
SkeletonRenderer::~SkeletonRenderer() {
    if (effectDelegate) effectDelegate->release();
    // With the fields emptied first, giveBack finds no present skeleton, so nothing counts as
    // still in use: all that was owned is deleted and the shared info is released.
    Holdings held = takeHoldings();
    giveBack(held);
    delete clipper;
    delete debugBuffer;
    debugBuffer = nullptr;  // stopSchedule below would clear it otherwise
    if (attachUtil) attachUtil->release();
    if (nodeProxy) nodeProxy->release();
    if (effectTemplate) effectTemplate->release();
    stopSchedule();
}

SkeletonRenderer::Holdings SkeletonRenderer::takeHoldings() {
    Holdings held{ownsSkeletonData, ownsSkeleton, ownsAtlas, atlas, attachmentLoader, skeleton, std::move(uuid), sharedInfo};
    ownsSkeletonData = ownsSkeleton = ownsAtlas = false;
    atlas = nullptr;
    attachmentLoader = nullptr;
    skeleton = nullptr;
    // A moved-from string has no guaranteed content, and giveBack tests uuid.empty(), so it is
    // cleared explicitly.
    uuid.clear();
    sharedInfo = nullptr;
    return held;
}

// Ownership of anything still in use moves to the renderer and its flag in previous is cleared, so
// the deletes at the end skip it. Example: the renderer owns data D and initWithData(D, false) is
// called. The data pointers match, ownsSkeletonData becomes false || true = true, D stays, and
// only the old skeleton is deleted.
void SkeletonRenderer::giveBack(Holdings& previous) {
    // A skeleton the renderer was only lent may be gone already: it is read only when the
    // renderer held it, or its data, as its own.
    const bool heldSkeleton = previous.skeleton && (previous.ownsSkeleton || previous.ownsSkeletonData);
    // Fetched before any delete, because the old skeleton is the only way to its data.
    SkeletonData* previousData = heldSkeleton ? previous.skeleton->getData() : nullptr;
    if (previousData && skeleton && skeleton->getData() == previousData) {
        // The data stays, and with it what it was loaded with and the share that keeps it.
        ownsSkeletonData = ownsSkeletonData || previous.ownsSkeletonData;
        previous.ownsSkeletonData = false;
        // A loader brought by the new installation wins; the old one then stays in previous and is
        // deleted below.
        if (!attachmentLoader) std::swap(attachmentLoader, previous.attachmentLoader);
        // The pointer and its flag move together, so a borrowed atlas stays borrowed.
        if (!atlas) {
            std::swap(atlas, previous.atlas);
            std::swap(ownsAtlas, previous.ownsAtlas);
        }
        // Passing the uuid already held retains the info a second time. uuid is not empty then, so
        // the older reference stays in previous and is released below, which leaves exactly one.
        if (uuid.empty()) {
            std::swap(uuid, previous.uuid);
            std::swap(sharedInfo, previous.sharedInfo);
        }
    }
    // The same skeleton given again stays owned if either call owned it: initWithSkeleton(s,
    // false) over an owned s does not drop the ownership.
    if (previous.skeleton && previous.skeleton == skeleton) {
        ownsSkeleton = ownsSkeleton || previous.ownsSkeleton;
        previous.ownsSkeleton = false;
    }
    if (previous.atlas && previous.atlas == atlas) {
        ownsAtlas = ownsAtlas || previous.ownsAtlas;
        previous.ownsAtlas = false;
    }
    // previousData is null when the renderer held no skeleton of its own, and deleting null does
    // nothing.
    if (previous.ownsSkeletonData) delete previousData;
    if (previous.ownsSkeleton) delete previous.skeleton;
    if (previous.ownsAtlas) delete previous.atlas;
    delete previous.attachmentLoader;
    if (!previous.uuid.empty()) SkeletonDataMgr::getInstance()->releaseInfo(previous.uuid, previous.sharedInfo);
    // Emptied so that a second call with the same struct frees nothing twice.
    previous = Holdings();
}

// install() starts from fields that takeHoldings has set to null or false, so it sets only those
// its case needs. Anything that can fail must be done before the call and reported through
// available, since the old holdings are already out of the fields when install() runs.
template <typename Install>
void SkeletonRenderer::replaceHoldings(bool available, Install&& install) {
    if (!available) {
        // Without data or a skeleton the renderer keeps what it had (a script may try again).
        initialize();
        return;
    }
    Holdings previous = takeHoldings();
    install();
    initialize();
    giveBack(previous);
}

// Overwrites the skeleton pointer without looking at the old one, so call it with the holdings
// taken out, as the install steps here do. It leaves ownsSkeleton alone; the callers set that
// themselves.
void SkeletonRenderer::setSkeletonData(SkeletonData* skeletonData, bool owns) {
    if (!skeletonData) return;
    skeleton = new Skeleton(skeletonData);
    ownsSkeletonData = owns;
}

// The clipper is made once and survives later initialisations. A renderer without a skeleton is
// scheduled too; render() returns early for it.
void SkeletonRenderer::initialize() {
    if (!clipper) clipper = new SkeletonClipping();
    if (skeleton) {
        // The setup pose changes local transforms only; the world transforms that drawing and the
        // bounding box read are derived from them in the second step, so the order matters.
        skeleton->setToSetupPose();
        skeleton->updateWorldTransform();
    }
    beginSchedule();
}

// The file is read before the holdings are touched, so a file that does not read leaves the old
// skeleton in place. Reader is SkeletonJson or SkeletonBinary, which are used here through the
// same three calls.
template <typename Reader>
void SkeletonRenderer::initWithFile(const std::string& skeletonDataFile, Atlas* givenAtlas, bool ownsGivenAtlas, float scale) {
    auto* loader = new KorrinAtlasAttachmentLoader(givenAtlas);
    SkeletonData* data = nullptr;
    {
        // The reader ends with this block, while the loader lives on with the data as
        // attachmentLoader.
        Reader reader(loader);
        // The scale is applied while the file is parsed, so it must be set before reading.
        reader.setScale(scale);
        data = reader.readSkeletonDataFile(String(skeletonDataFile.c_str()));
    }
    if (!data) {
        // What this call made for a file that does not read goes now.
        delete loader;
        if (ownsGivenAtlas) delete givenAtlas;
    }
    replaceHoldings(data != nullptr, [&] {
        atlas = givenAtlas;
        attachmentLoader = loader;
        ownsAtlas = ownsGivenAtlas;
        ownsSkeleton = true;
        setSkeletonData(data, true);
    });
}

namespace {
// The caller takes ownership of the atlas; the last argument has the page textures loaded with it.
Atlas* loadAtlas(const std::string& atlasFile) {
    return new Atlas(String(atlasFile.c_str()), &KorrinTextureLoader::shared(), true);
}
}  // namespace

// The atlas is made for this call alone, so the renderer owns it.
void SkeletonRenderer::initWithJsonFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale) {
    initWithFile<SkeletonJson>(skeletonDataFile, loadAtlas(atlasFile), true, scale);
}

// The atlas is only lent and must outlive the skeleton built on it.
void SkeletonRenderer::initWithJsonFile(const std::string& skeletonDataFile, Atlas* givenAtlas, float scale) {
    initWithFile<SkeletonJson>(skeletonDataFile, givenAtlas, false, scale);
}

void SkeletonRenderer::initWithBinaryFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale) {
    initWithFile<SkeletonBinary>(skeletonDataFile, loadAtlas(atlasFile), true, scale);
}

void SkeletonRenderer::initWithBinaryFile(const std::string& skeletonDataFile, Atlas* givenAtlas, float scale) {
    initWithFile<SkeletonBinary>(skeletonDataFile, givenAtlas, false, scale);
}

// The skeleton is made here and so is always the renderer's own; owns speaks for the data alone.
void SkeletonRenderer::initWithData(SkeletonData* skeletonData, bool owns) {
    replaceHoldings(skeletonData != nullptr, [&] {
        ownsSkeleton = true;
        setSkeletonData(skeletonData, owns);
    });
}

// Neither atlas nor loader is set here. When the given skeleton uses data the renderer already
// held as its own, giveBack hands over the ones that data was loaded with.
void SkeletonRenderer::initWithSkeleton(Skeleton* givenSkeleton, bool owns, bool ownsData, bool ownsGivenAtlas) {
    replaceHoldings(givenSkeleton != nullptr, [&] {
        skeleton = givenSkeleton;
        ownsSkeleton = owns;
        ownsSkeletonData = ownsData;
        ownsAtlas = ownsGivenAtlas;
    });
}

void SkeletonRenderer::initWithUUID(const std::string& dataUuid) {
    // Retained before the old holdings go, so loading the same uuid again never lets the reference
    // count drop in between.
    SkeletonDataInfo* info = SkeletonDataMgr::getInstance()->retainInfoByUUID(dataUuid);
    replaceHoldings(info != nullptr, [&] {
        ownsSkeleton = true;
        uuid = dataUuid;
        sharedInfo = info;
        // The data belongs to the shared info; the renderer holds a reference to that info, not
        // the data.
        setSkeletonData(info->data, false);
    });
}

// Nothing advances with time here. Code that moves bones by hand has to call
// updateWorldTransform() before the next render.
void SkeletonRenderer::update(float) {}

se::Object* SkeletonRenderer::getDebugData() const { return debugBuffer ? debugBuffer->getTypeArray() : nullptr; }

uint32_t SkeletonRenderer::getRenderOrder() const {
    return nodeProxy ? static_cast<uint32_t>(nodeProxy->getRenderOrder()) : 0;
}

void SkeletonRenderer::beginSchedule() { MiddlewareManager::getInstance()->addMiddleware(this); }

void SkeletonRenderer::stopSchedule() {
    // hasInstance() is asked first so that a renderer destroyed after the manager does not call on
    // it again.
    if (MiddlewareManager::hasInstance()) MiddlewareManager::getInstance()->removeMiddleware(this);
    // A script may still hold the array. Zeroing it puts a 0 in front, the same end mark render()
    // writes, so stale outlines are not read as records.
    if (debugBuffer) {
        debugBuffer->reset();
        std::memset(debugBuffer->getBuffer(), 0, debugBuffer->getCapacity());
    }
}

namespace {
// Where the real-time walk's vertices go: the frame's shared mesh buffer,
// whose vertex writes past a GPU buffer pair's capacity continue in the
// next pair; segments described to the node's assembler; the debug records.
class DisplayOutput {
public:
    using CustomAssembler = korrin::renderer::CustomAssembler;

    // worldMatrix: batch mode, the vertices go in world space.
    DisplayOutput(MeshBuffer& meshBuffer, CustomAssembler& assembler, korrin::renderer::EffectVariant& effectTemplate,
                  bool useTint, bool premultipliedAlpha, const korrin::Mat4* worldMatrix)
        : meshBuffer(meshBuffer), vb(meshBuffer.getVB()), ib(meshBuffer.getIB()), assembler(assembler),
          effectTemplate(effectTemplate), useTint(useTint), premultipliedAlpha(premultipliedAlpha),
          stride(useTint ? 24 : 20), worldMatrix(worldMatrix) {}
    // Slot outlines and mesh triangles go to the debug buffer as the slots are written.
    void recordDebug(korrin::middleware::IOTypedArray* buffer, bool slots, bool meshes) {
        debugBuffer = buffer;
        debugSlots = slots;
        debugMesh = meshes;
    }

    // Only the vertex buffer's answer is passed on; a result of true tells the walk that earlier
    // vertices lie in another pair.
    bool reserve(uint32_t vertexBytes, uint32_t indexBytes, int) {
        const bool nextPair = vb.ensureSpace(vertexBytes, true);
        ib.ensureSpace(indexBytes, true);
        return nextPair;  // a segment draws from one pair
    }
    // A record is a type, the number of floats that follow, then x, y pairs. Type 1 is a region
    // with its four corners, type 2 a mesh; render() adds type 3 for bones and a final 0.
    void written(const DrawableAttachment& drawable, const float* vertices) {
        if (!debugBuffer) return;
        const size_t strideFloats = stride / 4;
        if (drawable.region && debugSlots) {
            debugBuffer->writeFloat32(1);
            debugBuffer->writeFloat32(8);
            for (int v = 0; v < 4; ++v) {
                debugBuffer->writeFloat32(vertices[v * strideFloats]);
                debugBuffer->writeFloat32(vertices[v * strideFloats + 1]);
            }
        } else if (drawable.mesh && debugMesh) {
            const AttachmentVertices::Triangles& triangles = drawable.vertices->triangles;
            debugBuffer->writeFloat32(2);
            // Two floats for each index, not each vertex: a quad of 6 indices announces 12 floats.
            // Corners shared between triangles are written again for each triangle.
            debugBuffer->writeFloat32(static_cast<float>(triangles.indexCount * 2));
            for (int k = 0; k < triangles.indexCount; ++k) {
                const unsigned short index = triangles.indices[k];
                debugBuffer->writeFloat32(vertices[index * strideFloats]);
                debugBuffer->writeFloat32(vertices[index * strideFloats + 1]);
            }
        }
    }
    // Every vertex already carries its own colour bytes, so colour runs need no record here.
    void colored(const float*, const float*) {}
    void closeSegment(int indexCount, int) {
        // openSegment has already raised segmentCount, so the open segment is the one before it.
        // Its index count is known only now, which is why the range is set on closing.
        assembler.updateIARange(segmentCount - 1, segmentStart, indexCount);
    }
    void openSegment(int blendMode, korrin::middleware::Texture2D* texture, uint32_t handle) {
        updateSegmentEffect(assembler, segmentCount, effectTemplate, blendMode, useTint, worldMatrix != nullptr,
                            premultipliedAlpha, texture ? texture->getNativeTexture() : nullptr, handle);
        // The position is in bytes and indices take two each: byte 600 is index 300.
        segmentStart = static_cast<int>(ib.getCurPosition() / 2);
        // The buffers are asked for anew with each segment, because a spill makes another pair
        // current.
        assembler.updateIABuffer(segmentCount, meshBuffer.getGLVB(), meshBuffer.getGLIB());
        ++segmentCount;
    }
    // In batch mode the positions are transformed in place; otherwise they stay in skeleton space
    // and the assembler applies the node's matrix. The write position must still be at the start
    // of these vertices: at byte 2400 with a stride of 24 the first index is 100.
    uint32_t place(uint8_t* vertices, int vertexCount, int) {
        if (worldMatrix) {
            for (int v = 0; v < vertexCount; ++v) {
                auto* position = reinterpret_cast<float*>(vertices + v * stride);
                korrin::Vec3 point(position[0], position[1], 0);
                worldMatrix->transformPoint(&point);
                position[0] = point.x;
                position[1] = point.y;
            }
        }
        return vb.getCurPosition() / stride;  // indices count from the pair's first vertex
    }

private:
    MeshBuffer& meshBuffer;
    IOBuffer& vb;
    IOBuffer& ib;
    CustomAssembler& assembler;
    korrin::renderer::EffectVariant& effectTemplate;
    const bool useTint, premultipliedAlpha;
    // Bytes per vertex: x, y, u, v make 16, the light colour 4 more, and the dark colour another 4
    // with tint. It must agree with the 5 or 6 floats by which render() picks the mesh buffer.
    const uint32_t stride;
    // Null outside batch mode. It points at a local of render(), which outlives this object.
    const korrin::Mat4* const worldMatrix;
    korrin::middleware::IOTypedArray* debugBuffer = nullptr;
    bool debugSlots = false, debugMesh = false;
    // Segments opened so far, and therefore also the index of the next one.
    size_t segmentCount = 0;
    int segmentStart = 0;
};
}  // namespace

void SkeletonRenderer::render(float) {
    using korrin::renderer::CustomAssembler;
    if (!nodeProxy || !effectTemplate) return;
    auto* assembler = dynamic_cast<CustomAssembler*>(nodeProxy->getAssembler());
    if (!assembler) return;
    // Reset before the checks that follow, so a missing or fully transparent skeleton shows
    // nothing instead of the last frame's segments.
    assembler->reset();
    // Batched vertices are already in world space, and applying the node's matrix again would move
    // them twice.
    assembler->setUseModel(!batch);
    MiddlewareManager* manager = MiddlewareManager::getInstance();
    if (!skeleton || !manager->isRendering()) return;

    // The alpha is taken from the node on every render and replaces the one given to setColor();
    // an opacity of 51 becomes 0.2.
    nodeColor[3] = nodeProxy->getRealOpacity() / 255.0f;
    // This return also skips the debug records and the syncing of attached nodes for the frame.
    if (skeleton->getColor().a == 0) return;

    MeshBuffer* meshBuffer = manager->getMeshBuffer(useTint ? 6 : 5);
    const korrin::Mat4 worldMatrix = nodeProxy->getWorldMatrix();
    DisplayOutput output(*meshBuffer, *assembler, *effectTemplate, useTint, premultipliedAlpha, batch ? &worldMatrix : nullptr);

    const bool debugging = debugSlots || debugMesh || debugBones;
    if (debugging) {
        // Made on the first debug render and reused after that; the reset below starts each
        // frame's records at the front.
        if (!debugBuffer) debugBuffer = new korrin::middleware::IOTypedArray(8 /* Float32 */, MAX_DEBUG_BUFFER_SIZE);
        debugBuffer->reset();
        output.recordDebug(debugBuffer, debugSlots, debugMesh);
    }

    SlotWalkStyle style;
    style.startSlotIndex = startSlotIndex;
    style.endSlotIndex = endSlotIndex;
    std::copy(std::begin(nodeColor), std::end(nodeColor), style.nodeColor);
    style.premultipliedAlpha = premultipliedAlpha;
    style.darkColor = useTint;
    style.effect = effectDelegate ? effectDelegate->getVertexEffect() : nullptr;
    // begin() and end() must enclose the whole walk, since the effect is applied to vertices
    // during it.
    if (style.effect) style.effect->begin(*skeleton);
    walkSlots(*skeleton, *clipper, style, meshBuffer->getVB(), meshBuffer->getIB(), output);
    if (style.effect) style.effect->end();

    if (debugging) {
        // Four floats per bone: its origin, then its tip, which lies length units along the bone's
        // x axis (a, c). A bone of length 50 at (10, 20) with a = 0 and c = 1 ends at (10, 70).
        if (debugBones) {
            Vector<Bone*>& bones = skeleton->getBones();
            debugBuffer->writeFloat32(3);
            debugBuffer->writeFloat32(static_cast<float>(bones.size() * 4));
            for (size_t b = 0; b < bones.size(); ++b) {
                Bone& bone = *bones[b];
                debugBuffer->writeFloat32(bone.getWorldX());
                debugBuffer->writeFloat32(bone.getWorldY());
                debugBuffer->writeFloat32(bone.getData().getLength() * bone.getA() + bone.getWorldX());
                debugBuffer->writeFloat32(bone.getData().getLength() * bone.getC() + bone.getWorldY());
            }
        }
        // On overflow all of the frame's records are dropped, since a cut-off record would mislead
        // a reader. The end mark then becomes the first value. The limit is 409600 / 4 = 102400
        // floats.
        if (debugBuffer->isOutRange()) {
            debugBuffer->reset();
            korrin::log("Spine debug data is too large, debug buffer has no space to put in it!!!!!!!!!!");
            korrin::log("You can adjust MAX_DEBUG_BUFFER_SIZE macro");
        }
        debugBuffer->writeFloat32(0);
    }
    // The cast also gives null when no utility is set.
    if (auto* realTime = dynamic_cast<RealTimeAttachUtil*>(attachUtil)) realTime->syncAttachedNode(nodeProxy, skeleton);
}

// The box is in skeleton space, without the node's transform, and uses the bones' current world
// transforms. Clipping and colour are ignored, so a transparent slot still counts. Vertices from
// (-10, 0) to (30, 40) give Rect(-10, 0, 40, 40).
korrin::Rect SkeletonRenderer::getBoundingBox() const {
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    if (skeleton) {
        Vector<float> world;
        Vector<Slot*>& slots = skeleton->getSlots();
        for (size_t i = 0; i < slots.size(); ++i) {
            Slot& slot = *slots[i];
            Attachment* attachment = slot.getAttachment();
            size_t length = 0;
            if (isInstanceOf<RegionAttachment>(attachment)) {
                length = 8;
                world.setSize(8, 0);
                static_cast<RegionAttachment*>(attachment)->computeWorldVertices(slot.getBone(), world, 0, 2);
            } else if (isInstanceOf<MeshAttachment>(attachment)) {
                auto* mesh = static_cast<MeshAttachment*>(attachment);
                // As drawn: no more vertices than the mesh's template holds.
                const auto* vertices = static_cast<const AttachmentVertices*>(mesh->getRendererObject());
                // Two floats a vertex: a mesh reporting 20 floats over a template of 8 vertices is
                // read to min(20, 16) = 16. A mesh without a template adds nothing.
                length = vertices ? std::min(mesh->getWorldVerticesLength(),
                                             static_cast<size_t>(vertices->triangles.vertexCount) * 2)
                                  : 0;
                world.setSize(length, 0);
                mesh->computeWorldVertices(slot, 0, length, world, 0, 2);
            }
            // Written as v + 1 < length because length is unsigned and is 0 for other attachments.
            for (size_t v = 0; v + 1 < length; v += 2) {
                // fmin and fmax pass over a NaN operand, so one broken coordinate does not spoil
                // the box.
                minX = std::fmin(minX, world[v]);
                minY = std::fmin(minY, world[v + 1]);
                maxX = std::fmax(maxX, world[v]);
                maxY = std::fmax(maxY, world[v + 1]);
            }
        }
    }
    // No vertex was met; subtracting the start values would give a meaningless size.
    if (minX == FLT_MAX) return korrin::Rect(0, 0, 0, 0);
    return korrin::Rect(minX, minY, maxX - minX, maxY - minY);
}

Bone* SkeletonRenderer::findBone(const std::string& name) const {
    return skeleton ? skeleton->findBone(String(name.c_str())) : nullptr;
}

Slot* SkeletonRenderer::findSlot(const std::string& name) const {
    return skeleton ? skeleton->findSlot(String(name.c_str())) : nullptr;
}

Attachment* SkeletonRenderer::getAttachment(const std::string& slotName, const std::string& attachmentName) const {
    return skeleton ? skeleton->getAttachment(String(slotName.c_str()), String(attachmentName.c_str())) : nullptr;
}

// An empty attachment name asks for an empty slot. The result is true even without a skeleton, so
// it does not tell whether anything changed.
bool SkeletonRenderer::setAttachment(const std::string& slotName, const std::string& attachmentName) {
    if (skeleton) skeleton->setAttachment(String(slotName.c_str()), attachmentName.empty() ? String() : String(attachmentName.c_str()));
    return true;
}

void SkeletonRenderer::setSkin(const std::string& skinName) {
    if (!skeleton) return;
    // The cast picks the Skin pointer overload and removes the current skin.
    if (skinName.empty())
        skeleton->setSkin(static_cast<Skin*>(nullptr));
    else
        skeleton->setSkin(String(skinName.c_str()));
    // Slots keep their old attachments when the skin changes; the setup pose looks them up again
    // in the new skin. It also undoes slot colours and attachments set by hand.
    skeleton->setSlotsToSetupPose();
}

// World transforms are not refreshed here or in the bone variant below; call
// updateWorldTransform() before drawing.
void SkeletonRenderer::setToSetupPose() {
    if (skeleton) skeleton->setToSetupPose();
}

void SkeletonRenderer::setBonesToSetupPose() {
    if (skeleton) skeleton->setBonesToSetupPose();
}

void SkeletonRenderer::setSlotsToSetupPose() {
    if (skeleton) skeleton->setSlotsToSetupPose();
}

void SkeletonRenderer::updateWorldTransform() {
    if (skeleton) skeleton->updateWorldTransform();
}

// Only the r, g and b values last, as render() replaces the alpha.
void SkeletonRenderer::setColor(Color4B color) { setNodeColor(nodeColor, color); }

// A reference to the node is held until another is bound or the renderer is destroyed.
void SkeletonRenderer::bindNodeProxy(korrin::renderer::NodeProxy* node) { korrin::retainAssign(nodeProxy, node); }

void SkeletonRenderer::setEffect(korrin::renderer::EffectVariant* effect) { korrin::retainAssign(effectTemplate, effect); }

void SkeletonRenderer::setVertexEffectDelegate(VertexEffectDelegate* delegate) {
    korrin::retainAssign(effectDelegate, delegate);
}

void SkeletonRenderer::setAttachUtil(AttachUtilBase* util) { korrin::retainAssign(attachUtil, util); }

}  // namespace spine

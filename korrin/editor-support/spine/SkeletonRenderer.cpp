#include "korrin/editor-support/spine/SkeletonRenderer.h"

#include <GL/glew.h>

#include <cfloat>
#include <cstring>
#include <functional>

#include "korrin/editor-support/IOTypedArray.h"
#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/spine/AttachUtil.h"
#include "korrin/editor-support/spine/SpineGeometry.h"
#include "platform/Log.h"
#include "renderer/CustomAssembler.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"
#include "renderer/Texture2D.h"

namespace spine {

using korrin::middleware::IOBuffer;
using korrin::middleware::MeshBuffer;
using korrin::middleware::MiddlewareManager;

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

SkeletonRenderer::~SkeletonRenderer() {
    if (effectDelegate) effectDelegate->release();
    if (ownsSkeletonData && skeleton) delete skeleton->getData();
    if (ownsSkeleton) delete skeleton;
    if (ownsAtlas) delete atlas;
    delete attachmentLoader;
    if (!uuid.empty()) SkeletonDataMgr::getInstance()->releaseInfo(uuid, sharedInfo);
    delete clipper;
    delete debugBuffer;
    debugBuffer = nullptr;  // stopSchedule below would clear it otherwise
    if (attachUtil) attachUtil->release();
    if (nodeProxy) nodeProxy->release();
    if (effectTemplate) effectTemplate->release();
    stopSchedule();
}

void SkeletonRenderer::setSkeletonData(SkeletonData* skeletonData, bool owns) {
    if (!skeletonData) return;
    skeleton = new Skeleton(skeletonData);
    ownsSkeletonData = owns;
}

void SkeletonRenderer::initialize() {
    if (!clipper) clipper = new SkeletonClipping();
    if (skeleton) {
        skeleton->setToSetupPose();
        skeleton->updateWorldTransform();
    }
    beginSchedule();
}

template <typename Reader>
void SkeletonRenderer::initWithFile(const std::string& skeletonDataFile, Atlas* givenAtlas, bool ownsGivenAtlas, float scale) {
    atlas = givenAtlas;
    attachmentLoader = new KorrinAtlasAttachmentLoader(atlas);
    Reader reader(attachmentLoader);
    reader.setScale(scale);
    ownsSkeleton = true;
    ownsAtlas = ownsGivenAtlas;
    setSkeletonData(reader.readSkeletonDataFile(String(skeletonDataFile.c_str())), true);
    initialize();
}

namespace {
Atlas* loadAtlas(const std::string& atlasFile) {
    return new Atlas(String(atlasFile.c_str()), &KorrinTextureLoader::shared(), true);
}
}  // namespace

void SkeletonRenderer::initWithJsonFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale) {
    initWithFile<SkeletonJson>(skeletonDataFile, loadAtlas(atlasFile), true, scale);
}

void SkeletonRenderer::initWithJsonFile(const std::string& skeletonDataFile, Atlas* givenAtlas, float scale) {
    initWithFile<SkeletonJson>(skeletonDataFile, givenAtlas, false, scale);
}

void SkeletonRenderer::initWithBinaryFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale) {
    initWithFile<SkeletonBinary>(skeletonDataFile, loadAtlas(atlasFile), true, scale);
}

void SkeletonRenderer::initWithBinaryFile(const std::string& skeletonDataFile, Atlas* givenAtlas, float scale) {
    initWithFile<SkeletonBinary>(skeletonDataFile, givenAtlas, false, scale);
}

void SkeletonRenderer::initWithData(SkeletonData* skeletonData, bool owns) {
    ownsSkeleton = true;
    setSkeletonData(skeletonData, owns);
    initialize();
}

void SkeletonRenderer::initWithSkeleton(Skeleton* givenSkeleton, bool owns, bool ownsData, bool ownsGivenAtlas) {
    skeleton = givenSkeleton;
    ownsSkeleton = owns;
    ownsSkeletonData = ownsData;
    ownsAtlas = ownsGivenAtlas;
    initialize();
}

void SkeletonRenderer::initWithUUID(const std::string& dataUuid) {
    ownsSkeleton = true;
    uuid = dataUuid;
    sharedInfo = SkeletonDataMgr::getInstance()->retainInfoByUUID(uuid);
    setSkeletonData(sharedInfo ? sharedInfo->data : nullptr, false);
    initialize();
}

void SkeletonRenderer::update(float) {}

se::Object* SkeletonRenderer::getDebugData() const { return debugBuffer ? debugBuffer->getTypeArray() : nullptr; }

uint32_t SkeletonRenderer::getRenderOrder() const {
    return nodeProxy ? static_cast<uint32_t>(nodeProxy->getRenderOrder()) : 0;
}

void SkeletonRenderer::beginSchedule() { MiddlewareManager::getInstance()->addMiddleware(this); }

void SkeletonRenderer::stopSchedule() {
    if (MiddlewareManager::hasInstance()) MiddlewareManager::getInstance()->removeMiddleware(this);
    if (debugBuffer) {
        debugBuffer->reset();
        std::memset(debugBuffer->getBuffer(), 0, debugBuffer->getCapacity());
    }
}

void SkeletonRenderer::render(float) {
    using korrin::renderer::CustomAssembler;
    if (!nodeProxy || !effectTemplate) return;
    auto* assembler = dynamic_cast<CustomAssembler*>(nodeProxy->getAssembler());
    if (!assembler) return;
    assembler->reset();
    assembler->setUseModel(!batch);
    MiddlewareManager* manager = MiddlewareManager::getInstance();
    if (!skeleton || !manager->isRendering()) return;

    nodeColor[3] = nodeProxy->getRealOpacity() / 255.0f;
    const Color& skeletonColor = skeleton->getColor();
    if (skeletonColor.a == 0) return;

    bool inRange = startSlotIndex == -1 && endSlotIndex == -1;
    MeshBuffer* meshBuffer = manager->getMeshBuffer(useTint ? 6 : 5);
    IOBuffer& vb = meshBuffer->getVB();
    IOBuffer& ib = meshBuffer->getIB();
    const uint32_t stride = useTint ? 24 : 20;
    const size_t strideFloats = stride / 4;
    const korrin::Mat4 worldMatrix = nodeProxy->getWorldMatrix();

    int previousTexture = -1, currentTexture = -1, previousBlend = -1;
    int segmentStart = -1, segmentIndexCount = 0, segmentCount = 0;

    const bool debugging = debugSlots || debugMesh || debugBones;
    if (debugging) {
        if (!debugBuffer) debugBuffer = new korrin::middleware::IOTypedArray(8 /* Float32 */, MAX_DEBUG_BUFFER_SIZE);
        debugBuffer->reset();
    }
    VertexEffect* effect = effectDelegate ? effectDelegate->getVertexEffect() : nullptr;
    if (effect) effect->begin(*skeleton);

    const auto flush = [&](Slot& slot, korrin::renderer::Texture2D* nativeTexture) {
        if (segmentStart != -1) assembler->updateIARange(static_cast<size_t>(segmentCount - 1), segmentStart, segmentIndexCount);
        const BlendMode blend = slot.getData().getBlendMode();
        updateSegmentEffect(*assembler, static_cast<size_t>(segmentCount), *effectTemplate, static_cast<int>(blend), useTint,
                            batch, premultipliedAlpha, nativeTexture, static_cast<uint32_t>(currentTexture));
        segmentStart = static_cast<int>(ib.getCurPosition() / 2);
        assembler->updateIABuffer(static_cast<size_t>(segmentCount), meshBuffer->getGLVB(), meshBuffer->getGLIB());
        previousBlend = static_cast<int>(blend);
        previousTexture = currentTexture;
        segmentIndexCount = 0;
        ++segmentCount;
    };

    Vector<Slot*>& drawOrder = skeleton->getDrawOrder();
    for (size_t i = 0; i < drawOrder.size(); ++i) {
        Slot& slot = *drawOrder[i];
        const int slotIndex = slot.getData().getIndex();
        if (startSlotIndex >= 0 && startSlotIndex == slotIndex) inRange = true;
        if (!inRange) {
            clipper->clipEnd(slot);
            continue;
        }
        if (endSlotIndex >= 0 && endSlotIndex == slotIndex) inRange = false;
        Attachment* attachment = slot.getAttachment();
        if (!attachment || slot.getColor().a == 0) {
            clipper->clipEnd(slot);
            continue;
        }

        const DrawableAttachment drawable = drawableAttachment(attachment);
        AttachmentVertices* vertices = drawable.vertices;
        const Color* attachmentColor = drawable.color;
        bool isFull = false;
        uint32_t vertexBytes = 0, indexBytes = 0;
        int vertexCount = 0;
        if (drawable.region || drawable.mesh) {
            if (!vertices || attachmentColor->a == 0) {
                clipper->clipEnd(slot);
                continue;
            }
            vertexCount = vertices->triangles.vertexCount;
            vertexBytes = static_cast<uint32_t>(vertexCount) * stride;
            isFull |= vb.ensureSpace(vertexBytes, true);
            auto* out = reinterpret_cast<float*>(vb.getCurPos());
            writeAttachmentVertices(slot, drawable, out, strideFloats, !useTint);
            indexBytes = static_cast<uint32_t>(vertices->triangles.indexCount) * 2;
            ib.ensureSpace(indexBytes, true);
            std::memcpy(ib.getCurPos(), vertices->triangles.indices, indexBytes);
            if (debugging && debugBuffer) {
                if (drawable.region && debugSlots) {
                    debugBuffer->writeFloat32(1);
                    debugBuffer->writeFloat32(8);
                    for (int v = 0; v < 4; ++v) {
                        debugBuffer->writeFloat32(out[v * strideFloats]);
                        debugBuffer->writeFloat32(out[v * strideFloats + 1]);
                    }
                } else if (drawable.mesh && debugMesh) {
                    const int indexCount = vertices->triangles.indexCount;
                    debugBuffer->writeFloat32(2);
                    debugBuffer->writeFloat32(static_cast<float>(indexCount * 2));
                    for (int k = 0; k < indexCount; ++k) {
                        const unsigned short index = vertices->triangles.indices[k];
                        debugBuffer->writeFloat32(out[index * strideFloats]);
                        debugBuffer->writeFloat32(out[index * strideFloats + 1]);
                    }
                }
            }
        } else if (isInstanceOf<ClippingAttachment>(attachment)) {
            clipper->clipStart(slot, static_cast<ClippingAttachment*>(attachment));
            continue;
        } else {
            clipper->clipEnd(slot);
            continue;
        }

        const Color& slotColor = slot.getColor();
        const float alpha = skeletonColor.a * slotColor.a * attachmentColor->a * nodeColor[3] * 255;
        if (alpha == 0) {
            clipper->clipEnd(slot);
            continue;
        }
        const float multiplier = premultipliedAlpha ? alpha : 255;
        const float channels[3] = {nodeColor[0] * skeletonColor.r * attachmentColor->r * multiplier,
                                   nodeColor[1] * skeletonColor.g * attachmentColor->g * multiplier,
                                   nodeColor[2] * skeletonColor.b * attachmentColor->b * multiplier};
        const float light[4] = {slotColor.r * channels[0], slotColor.g * channels[1], slotColor.b * channels[2], alpha};
        float dark[4] = {0, 0, 0, premultipliedAlpha ? 255.0f : 0.0f};
        if (slot.hasDarkColor()) {
            const Color& darkColor = slot.getDarkColor();
            dark[0] = darkColor.r * channels[0];
            dark[1] = darkColor.g * channels[1];
            dark[2] = darkColor.b * channels[2];
        }

        if (clipper->isClipping()) {
            auto* written = reinterpret_cast<float*>(vb.getCurPos());
            auto* indices = reinterpret_cast<unsigned short*>(ib.getCurPos());
            clipper->clipTriangles(written, indices, indexBytes / 2, written + 2, strideFloats);
            Vector<unsigned short>& clippedTriangles = clipper->getClippedTriangles();
            if (clippedTriangles.size() == 0) {
                clipper->clipEnd(slot);
                continue;
            }
            vertexCount = static_cast<int>(clipper->getClippedVertices().size() / 2);
            vertexBytes = static_cast<uint32_t>(vertexCount) * stride;
            isFull |= vb.ensureSpace(vertexBytes, true);
            indexBytes = static_cast<uint32_t>(clippedTriangles.size()) * 2;
            ib.ensureSpace(indexBytes, true);
            std::memcpy(ib.getCurPos(), clippedTriangles.buffer(), indexBytes);
            writeClippedVertices(*clipper, reinterpret_cast<float*>(vb.getCurPos()), strideFloats);
        }

        // Colour bytes.
        uint8_t* base = vb.getCurPos();
        for (int v = 0; v < vertexCount; ++v) {
            uint8_t* vertex = base + v * stride;
            uint8_t* colour = vertex + 16;
            if (!effect) {
                for (int c = 0; c < 4; ++c) colour[c] = static_cast<uint8_t>(light[c]);
                if (useTint)
                    for (int c = 0; c < 4; ++c) colour[4 + c] = static_cast<uint8_t>(dark[c]);
                continue;
            }
            auto* position = reinterpret_cast<float*>(vertex);
            Color lightColor(light[0] / 255, light[1] / 255, light[2] / 255, light[3] / 255);
            Color darkColor = useTint ? Color(dark[0] / 255, dark[1] / 255, dark[2] / 255, dark[3] / 255) : Color(0, 0, 0, 0);
            effect->transform(position[0], position[1], position[2], position[3], lightColor, darkColor);
            colour[0] = static_cast<uint8_t>(lightColor.r * 255);
            colour[1] = static_cast<uint8_t>(lightColor.g * 255);
            colour[2] = static_cast<uint8_t>(lightColor.b * 255);
            colour[3] = static_cast<uint8_t>(lightColor.a * 255);
            if (useTint) {
                colour[4] = static_cast<uint8_t>(darkColor.r * 255);
                colour[5] = static_cast<uint8_t>(darkColor.g * 255);
                colour[6] = static_cast<uint8_t>(darkColor.b * 255);
                colour[7] = static_cast<uint8_t>(dark[3]);
            }
        }

        // Segment check.
        korrin::middleware::Texture2D* texture = vertices->texture;
        korrin::renderer::Texture2D* nativeTexture = texture ? texture->getNativeTexture() : nullptr;
        currentTexture = nativeTexture ? static_cast<int>(nativeTexture->getHandle()) : 0;
        if (currentTexture != previousTexture || static_cast<int>(slot.getData().getBlendMode()) != previousBlend || isFull)
            flush(slot, nativeTexture);

        if (vertexBytes > 0 && indexBytes > 0) {
            const uint32_t vertexOffset = vb.getCurPosition() / stride;
            if (batch) {
                for (int v = 0; v < vertexCount; ++v) {
                    auto* position = reinterpret_cast<float*>(base + v * stride);
                    korrin::Vec3 point(position[0], position[1], 0);
                    worldMatrix.transformPoint(&point);
                    position[0] = point.x;
                    position[1] = point.y;
                }
            }
            if (vertexOffset != 0) {
                auto* indices = reinterpret_cast<uint16_t*>(ib.getCurPos());
                offsetIndices(indices, indices, indexBytes / 2, static_cast<uint16_t>(vertexOffset));
            }
            vb.move(vertexBytes);
            ib.move(indexBytes);
            segmentIndexCount += static_cast<int>(indexBytes / 2);
        }
        clipper->clipEnd(slot);
    }
    clipper->clipEnd();
    if (effect) effect->end();
    if (segmentStart != -1) assembler->updateIARange(static_cast<size_t>(segmentCount - 1), segmentStart, segmentIndexCount);

    if (debugging && debugBuffer) {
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
        if (debugBuffer->isOutRange()) {
            debugBuffer->reset();
            korrin::log("Spine debug data is too large, debug buffer has no space to put in it!!!!!!!!!!");
            korrin::log("You can adjust MAX_DEBUG_BUFFER_SIZE macro");
        }
        debugBuffer->writeFloat32(0);
    }
    if (auto* realTime = dynamic_cast<RealTimeAttachUtil*>(attachUtil)) realTime->syncAttachedNode(nodeProxy, skeleton);
}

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
                length = vertices ? std::min(mesh->getWorldVerticesLength(),
                                             static_cast<size_t>(vertices->triangles.vertexCount) * 2)
                                  : 0;
                world.setSize(length, 0);
                mesh->computeWorldVertices(slot, 0, length, world, 0, 2);
            }
            for (size_t v = 0; v + 1 < length; v += 2) {
                minX = std::fmin(minX, world[v]);
                minY = std::fmin(minY, world[v + 1]);
                maxX = std::fmax(maxX, world[v]);
                maxY = std::fmax(maxY, world[v + 1]);
            }
        }
    }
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

bool SkeletonRenderer::setAttachment(const std::string& slotName, const std::string& attachmentName) {
    if (skeleton) skeleton->setAttachment(String(slotName.c_str()), attachmentName.empty() ? String() : String(attachmentName.c_str()));
    return true;
}

void SkeletonRenderer::setSkin(const std::string& skinName) {
    if (!skeleton) return;
    if (skinName.empty())
        skeleton->setSkin(static_cast<Skin*>(nullptr));
    else
        skeleton->setSkin(String(skinName.c_str()));
    skeleton->setSlotsToSetupPose();
}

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

void SkeletonRenderer::setColor(Color4B color) { setNodeColor(nodeColor, color); }

void SkeletonRenderer::bindNodeProxy(korrin::renderer::NodeProxy* node) { korrin::retainAssign(nodeProxy, node); }

void SkeletonRenderer::setEffect(korrin::renderer::EffectVariant* effect) { korrin::retainAssign(effectTemplate, effect); }

void SkeletonRenderer::setVertexEffectDelegate(VertexEffectDelegate* delegate) {
    korrin::retainAssign(effectDelegate, delegate);
}

void SkeletonRenderer::setAttachUtil(AttachUtilBase* util) { korrin::retainAssign(attachUtil, util); }

}  // namespace spine

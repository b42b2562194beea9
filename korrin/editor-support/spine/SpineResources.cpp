/*
 * Keeps Spine skeletons and their textures alive by reference counts and prepares what the
 * renderers draw from them. An atlas page gets its texture from a hook, and the attachment loader
 * then swaps each region's or mesh's atlas region for an AttachmentVertices with its own texture
 * reference. The finished data goes into SkeletonDataMgr, where manager and renderer shares count
 * on one SkeletonDataInfo and the last release deletes it. Apart from that, the extension reads
 * files and announces freed blocks, and VertexEffectDelegate owns one effect at a time.
 */
#include "korrin/editor-support/spine/SpineResources.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/FileUtils.h"
#include "korrin/editor-support/Texture2D.h"

namespace spine {

// ---- shared skeleton data ----

SkeletonDataInfo::~SkeletonDataInfo() {
    delete data;
    delete atlas;
    delete attachmentLoader;
}

namespace {
// Made on the first getInstance. After destroyInstance the next call makes a new, empty manager; a
// renderer's releaseInfo there finds no entry and simply drops its share.
SkeletonDataMgr* sharedManager = nullptr;
}

SkeletonDataMgr* SkeletonDataMgr::getInstance() {
    if (!sharedManager) sharedManager = new SkeletonDataMgr();
    return sharedManager;
}

void SkeletonDataMgr::destroyInstance() {
    delete sharedManager;
    sharedManager = nullptr;
}

// Releases the infos directly instead of through releaseByUUID, which could erase entries from the
// map while this loop walks it.
SkeletonDataMgr::~SkeletonDataMgr() {
    destroyCallback = nullptr;
    for (auto& entry : infos) {
        for (unsigned share = 0; share < entry.second.ownShares; ++share) entry.second.info->release();
    }
}

bool SkeletonDataMgr::hasSkeletonData(const std::string& uuid) const { return infos.count(uuid) > 0; }

// The presence test comes first in the loop because infos[uuid] would insert an empty entry for an
// unknown uuid. If renderers still hold the old info, its entry stays with 0 own shares until the
// assignment replaces it, and their references keep the old data alive.
void SkeletonDataMgr::setSkeletonData(const std::string& uuid, SkeletonData* data, Atlas* atlas,
                                      AttachmentLoader* loader, const std::vector<int>& textureIndexes) {
    while (hasSkeletonData(uuid) && infos[uuid].ownShares > 0) releaseByUUID(uuid);
    infos[uuid] = Entry{new SkeletonDataInfo(data, atlas, loader, textureIndexes), 1};
}

SkeletonDataInfo* SkeletonDataMgr::retainInfoByUUID(const std::string& uuid) {
    const auto found = infos.find(uuid);
    if (found == infos.end()) return nullptr;
    found->second.info->retain();
    return found->second.info;
}

// Also works on an entry whose own shares fell to 0 while renderers kept it: the manager then owns
// a share again.
SkeletonData* SkeletonDataMgr::retainByUUID(const std::string& uuid) {
    const auto found = infos.find(uuid);
    if (found == infos.end()) return nullptr;
    found->second.info->retain();
    ++found->second.ownShares;
    return found->second.info->data;
}

void SkeletonDataMgr::forget(std::map<std::string, Entry>::iterator entry) {
    // Copied before the erase, which invalidates the iterator. The callbacks run with the entry
    // already out of the map.
    const std::vector<int> textureIndexes = entry->second.info->textureIndexes;
    infos.erase(entry);
    if (destroyCallback)
        for (int index : textureIndexes) destroyCallback(index);
}

void SkeletonDataMgr::releaseByUUID(const std::string& uuid) {
    const auto found = infos.find(uuid);
    if (found == infos.end() || found->second.ownShares == 0) return;
    SkeletonDataInfo* info = found->second.info;
    --found->second.ownShares;
    // Tested before the release, which may delete the info. Example: set gives count 1, own 1; a
    // renderer's retain makes the count 2; this call leaves own 0, count 1 and the entry in place;
    // the renderer's releaseInfo then sees count 1, forgets the entry and deletes the info.
    if (info->getReferenceCount() == 1) forget(found);
    info->release();
}

void SkeletonDataMgr::releaseInfo(const std::string& uuid, SkeletonDataInfo* info) {
    if (!info) return;
    const auto found = infos.find(uuid);
    if (found != infos.end() && found->second.info == info && info->getReferenceCount() == 1) forget(found);
    info->release();
}

// ---- prepared vertices ----

AttachmentVertices::AttachmentVertices(korrin::middleware::Texture2D* texture, int vertexCount,
                                       const unsigned short* indices, int indexCount)
    : texture(texture) {
    // A reference of its own, so the texture outlives the atlas page's unload for as long as the
    // template exists.
    if (texture) texture->retain();
    // Negative counts become 0, and null indices force an index count of 0, so the allocations and
    // the copy below work on empty ranges.
    vertexCount = vertexCount > 0 ? vertexCount : 0;
    indexCount = indices && indexCount > 0 ? indexCount : 0;
    // The trailing parentheses zero the vertices; those that get no UVs later stay at 0.
    triangles.vertices = new V2F_T2F_C4B[vertexCount]();
    triangles.vertexCount = vertexCount;
    auto* ownIndices = new unsigned short[indexCount];
    std::copy(indices, indices + indexCount, ownIndices);
    triangles.indices = ownIndices;
    triangles.indexCount = indexCount;
}

// Delegating gives the copy its own arrays and texture reference, so both destructors can run;
// only the vertex contents remain to be copied.
AttachmentVertices::AttachmentVertices(const AttachmentVertices& other)
    : AttachmentVertices(other.texture, other.triangles.vertexCount, other.triangles.indices,
                         other.triangles.indexCount) {
    std::copy(other.triangles.vertices, other.triangles.vertices + other.triangles.vertexCount, triangles.vertices);
}

AttachmentVertices::~AttachmentVertices() {
    delete[] triangles.vertices;
    delete[] triangles.indices;
    if (texture) texture->release();
}

// ---- atlas pages ----

uint32_t filterToGL(TextureFilter filter) {
    switch (filter) {
        case TextureFilter_Nearest:
            return GL_NEAREST;
        case TextureFilter_MipMap:
        case TextureFilter_MipMapLinearLinear:
            return GL_LINEAR_MIPMAP_LINEAR;
        case TextureFilter_MipMapNearestNearest:
            return GL_NEAREST_MIPMAP_NEAREST;
        case TextureFilter_MipMapLinearNearest:
            return GL_LINEAR_MIPMAP_NEAREST;
        case TextureFilter_MipMapNearestLinear:
            return GL_NEAREST_MIPMAP_LINEAR;
        // Plain linear and any value not listed end here.
        default:
            return GL_LINEAR;
    }
}

uint32_t wrapToGL(TextureWrap wrap) { return wrap == TextureWrap_ClampToEdge ? GL_CLAMP_TO_EDGE : GL_REPEAT; }

namespace {
KorrinTextureLoader::CustomTextureLoader customTextureLoader = nullptr;
}

KorrinTextureLoader& KorrinTextureLoader::shared() {
    // Allocated and not deleted here, so static destruction at exit does not take it from an atlas
    // that still needs to unload.
    static KorrinTextureLoader* loader = new KorrinTextureLoader();
    return *loader;
}

void KorrinTextureLoader::setCustomTextureLoader(CustomTextureLoader loader) { customTextureLoader = loader; }

KorrinTextureLoader::~KorrinTextureLoader() = default;

// Without a hook or a texture the page keeps its size and gets no renderer object; pageTexture
// then yields null for its regions.
void KorrinTextureLoader::load(AtlasPage& page, const String& path) {
    if (!customTextureLoader) return;
    korrin::middleware::Texture2D* texture = customTextureLoader(path.buffer() ? path.buffer() : "");
    if (!texture) return;
    // The page's reference, given back by unload.
    texture->retain();
    korrin::middleware::Texture2D::TexParams params;
    params.minFilter = filterToGL(page.minFilter);
    params.magFilter = filterToGL(page.magFilter);
    params.wrapS = wrapToGL(page.uWrap);
    params.wrapT = wrapToGL(page.vWrap);
    texture->setTexParameters(params);
    page.setRendererObject(texture);
    // The size in pixels of the texture actually loaded replaces the page's own.
    page.width = texture->getPixelsWide();
    page.height = texture->getPixelsHigh();
}

void KorrinTextureLoader::unload(void* texture) {
    if (texture) static_cast<korrin::middleware::Texture2D*>(texture)->release();
}

// ---- attachment templates ----

namespace {
// Two triangles, 0-1-2 and 2-3-0, sharing the diagonal between corners 0 and 2.
const unsigned short quadTriangles[6] = {0, 1, 2, 2, 3, 0};

void deleteAttachmentVertices(void* vertices) { delete static_cast<AttachmentVertices*>(vertices); }
void* copyAttachmentVertices(void* vertices) { return new AttachmentVertices(*static_cast<AttachmentVertices*>(vertices)); }

// Expects the attachment's renderer object to be still the AtlasRegion. Once configureAttachment
// has replaced it with an AttachmentVertices, this cast no longer holds, so an attachment is
// configured once.
korrin::middleware::Texture2D* pageTexture(void* regionObject) {
    auto* region = static_cast<AtlasRegion*>(regionObject);
    return region && region->page ? static_cast<korrin::middleware::Texture2D*>(region->page->getRendererObject()) : nullptr;
}
}  // namespace

KorrinAtlasAttachmentLoader::~KorrinAtlasAttachmentLoader() = default;

void KorrinAtlasAttachmentLoader::configureAttachment(Attachment* attachment) {
    if (isInstanceOf<RegionAttachment>(attachment)) {
        auto* region = static_cast<RegionAttachment*>(attachment);
        auto* vertices = new AttachmentVertices(pageTexture(region->getRendererObject()), 4, quadTriangles, 6);
        for (int i = 0; i < 4; ++i) {
            vertices->triangles.vertices[i].u = region->getUVs()[i * 2];
            vertices->triangles.vertices[i].v = region->getUVs()[i * 2 + 1];
        }
        // Set after pageTexture has read the old object. The two functions let the attachment
        // delete its template and give a copy of itself a deep copy.
        region->setRendererObject(vertices, deleteAttachmentVertices, copyAttachmentVertices);
    } else if (isInstanceOf<MeshAttachment>(attachment)) {
        auto* mesh = static_cast<MeshAttachment*>(attachment);
        // The length counts floats, two per vertex: 8 gives 4 vertices.
        const int vertexCount = static_cast<int>(mesh->getWorldVerticesLength() / 2);
        auto* vertices = new AttachmentVertices(pageTexture(mesh->getRendererObject()), vertexCount,
                                                mesh->getTriangles().buffer(), static_cast<int>(mesh->getTriangles().size()));
        // Stops where the UVs run out: with 4 vertices and 6 UV floats, i = 2 passes (5 < 6) and i
        // = 3 fails (7 < 6), leaving vertex 3 at u = v = 0.
        for (int i = 0; i < vertexCount && static_cast<size_t>(i * 2 + 1) < mesh->getUVs().size(); ++i) {
            vertices->triangles.vertices[i].u = mesh->getUVs()[i * 2];
            vertices->triangles.vertices[i].v = mesh->getUVs()[i * 2 + 1];
        }
        mesh->setRendererObject(vertices, deleteAttachmentVertices, copyAttachmentVertices);
    }
}

// ---- runtime hooks ----

namespace {
KorrinExtension::DisposeCallback disposeCallback = nullptr;
}

void KorrinExtension::setSpineObjectDisposeCallback(DisposeCallback callback) { disposeCallback = callback; }

KorrinExtension::~KorrinExtension() = default;

void KorrinExtension::_free(void* block, const char* file, int line) {
    // Announced before the memory goes back, while the address cannot yet belong to a new object.
    if (disposeCallback) disposeCallback(block);
    DefaultSpineExtension::_free(block, file, line);
}

// The length is zeroed first, so each failure returns null with length 0; an empty file counts as
// a failure.
char* KorrinExtension::_readFile(const String& path, int* length) {
    *length = 0;
    if (!path.buffer()) return nullptr;
    korrin::FileUtils* files = korrin::FileUtils::getInstance();
    const korrin::Data data = files->getDataFromFile(files->fullPathForFilename(path.buffer()));
    if (data.isEmpty()) return nullptr;
    // A copy the caller owns, since data frees its own bytes on return. No terminator is added:
    // length is the only bound.
    char* bytes = static_cast<char*>(std::malloc(static_cast<size_t>(data.getSize())));
    if (!bytes) return nullptr;
    std::memcpy(bytes, data.getBytes(), static_cast<size_t>(data.getSize()));
    *length = data.getSize();
    return bytes;
}

// ---- vertex effects ----

VertexEffectDelegate::~VertexEffectDelegate() { clear(); }

// Pointers handed out by the init methods and getters dangle after this. Resetting the members
// makes a second call, such as the destructor's, harmless.
void VertexEffectDelegate::clear() {
    delete interpolation;
    interpolation = nullptr;
    delete effect;
    effect = nullptr;
    effectType = "none";
}

JitterVertexEffect* VertexEffectDelegate::initJitter(float jitterX, float jitterY) {
    clear();
    auto* jitter = new JitterVertexEffect(jitterX, jitterY);
    effect = jitter;
    effectType = "jitter";
    return jitter;
}

SwirlVertexEffect* VertexEffectDelegate::initSwirl(float radius, Interpolation* easing) {
    // Must precede the assignment below, or clear would delete the new easing.
    clear();
    interpolation = easing;
    // The effect works with the delegate's interpolation by reference, so the delegate keeps it
    // until clear.
    auto* swirl = new SwirlVertexEffect(radius, *interpolation);
    effect = swirl;
    effectType = "swirl";
    return swirl;
}

SwirlVertexEffect* VertexEffectDelegate::initSwirlWithPow(float radius, int power) {
    return initSwirl(radius, new PowInterpolation(power));
}

SwirlVertexEffect* VertexEffectDelegate::initSwirlWithPowOut(float radius, int power) {
    return initSwirl(radius, new PowOutInterpolation(power));
}

// The name in effectType is what justifies the cast, so effect and effectType must change
// together.
JitterVertexEffect* VertexEffectDelegate::getJitterVertexEffect() const {
    return effectType == "jitter" ? static_cast<JitterVertexEffect*>(effect) : nullptr;
}

SwirlVertexEffect* VertexEffectDelegate::getSwirlVertexEffect() const {
    return effectType == "swirl" ? static_cast<SwirlVertexEffect*>(effect) : nullptr;
}

}  // namespace spine

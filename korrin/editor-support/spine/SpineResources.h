// The engine side of the Spine runtime's resources: skeleton data shared by
// uuid between every renderer of one asset, atlas page textures as middleware
// textures, the vertex templates prepared for every region and mesh, the
// runtime's memory and file hooks and the scripts' holder of one vertex
// effect.
//
// Design decisions:
// - The shares of an entry are of two kinds: the manager's, which the scripts
//   take and give back by uuid (setSkeletonData, retainByUUID, releaseByUUID),
//   and the renderers'. A renderer keeps the SkeletonDataInfo it retained and
//   releases exactly that one: data replaced under its uuid meanwhile is not
//   released by it, and the map entry goes only while it still maps to the
//   info released. The manager releases only the shares it still owns: a
//   release by uuid beyond them, or its own destruction (the engine's
//   clean-up), leaves the renderers' shares alone.
// - Vertex templates use the middleware's format 5 (x, y, u, v floats and
//   four colour bytes, 20 bytes a vertex).
//
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/Ref.h"
#include "korrin/editor-support/spine-runtime/spine.h"

namespace korrin::middleware {
class Texture2D;
}

namespace spine {

class SkeletonDataInfo : public korrin::Ref {
public:
    SkeletonDataInfo(SkeletonData* data, Atlas* atlas, AttachmentLoader* loader, std::vector<int> textureIndexes)
        : data(data), atlas(atlas), attachmentLoader(loader), textureIndexes(std::move(textureIndexes)) {}
    // Deletes the data, the atlas and the loader, in that order.
    ~SkeletonDataInfo() override;

    SkeletonData* data;
    Atlas* atlas;
    AttachmentLoader* attachmentLoader;
    std::vector<int> textureIndexes;
};

class SkeletonDataMgr {
public:
    using DestroyCallback = std::function<void(int)>;

    static SkeletonDataMgr* getInstance();
    static void destroyInstance();

    bool hasSkeletonData(const std::string& uuid) const;
    // Takes the three objects, with one share of the manager's; data already
    // under the uuid loses the shares the manager held of it.
    void setSkeletonData(const std::string& uuid, SkeletonData* data, Atlas* atlas, AttachmentLoader* loader,
                         const std::vector<int>& textureIndexes);
    // The data under the uuid, with one more share of the manager's; null when there is none.
    SkeletonData* retainByUUID(const std::string& uuid);
    // A renderer's share: the info itself, retained once (for releaseInfo).
    SkeletonDataInfo* retainInfoByUUID(const std::string& uuid);
    // Gives back one of the manager's shares of the uuid's current info;
    // nothing when it holds none.
    void releaseByUUID(const std::string& uuid);
    // Releases a renderer's share of the info retained under the uuid. The
    // entry leaves the map (and the destroy callback hears of every texture
    // index) only when it still maps to this info and this is its last share.
    void releaseInfo(const std::string& uuid, SkeletonDataInfo* info);
    void setDestroyCallback(DestroyCallback callback) { destroyCallback = std::move(callback); }

    // A manager of its own (the scripts may make one); the display classes use getInstance's.
    SkeletonDataMgr() = default;
    // Gives back the shares it still owns, without notices.
    ~SkeletonDataMgr();

private:
    struct Entry {
        SkeletonDataInfo* info;
        unsigned ownShares;  // of the info's references, those the manager holds
    };
    // The info's last share is gone: the entry leaves, the callback hears of its textures.
    void forget(std::map<std::string, Entry>::iterator entry);

    DestroyCallback destroyCallback;
    std::map<std::string, Entry> infos;
};

// Prepared vertices of one region or mesh: UVs filled in at load, positions
// and colours rewritten by the renderers every frame.
struct V2F_T2F_C4B {
    float x, y, u, v;
    uint8_t r, g, b, a;
};
static_assert(sizeof(V2F_T2F_C4B) == 20, "format 5 vertices are 20 bytes");

// The vertices and indices are the template's own: a copy of an attachment gets a copy of the
// template (the copy function the loader registers), so neither outlives what it reads.
class AttachmentVertices {
public:
    AttachmentVertices(korrin::middleware::Texture2D* texture, int vertexCount, const unsigned short* indices,
                       int indexCount);
    AttachmentVertices(const AttachmentVertices& other);
    AttachmentVertices& operator=(const AttachmentVertices&) = delete;
    virtual ~AttachmentVertices();

    korrin::middleware::Texture2D* texture;  // held with a reference
    struct Triangles {
        V2F_T2F_C4B* vertices = nullptr;  // owned
        const unsigned short* indices = nullptr;  // owned
        int vertexCount = 0;
        int indexCount = 0;
    } triangles;
};

// GL values for the atlas' sampler settings.
uint32_t filterToGL(TextureFilter filter);
uint32_t wrapToGL(TextureWrap wrap);

class KorrinTextureLoader : public TextureLoader {
public:
    using CustomTextureLoader = korrin::middleware::Texture2D* (*)(const char* path);

    static KorrinTextureLoader& shared();
    // The hook that maps a page's texture path to a texture (null clears it).
    static void setCustomTextureLoader(CustomTextureLoader loader);

    ~KorrinTextureLoader() override;
    void load(AtlasPage& page, const String& path) override;
    void unload(void* texture) override;
};

class KorrinAtlasAttachmentLoader : public AtlasAttachmentLoader {
public:
    explicit KorrinAtlasAttachmentLoader(Atlas* atlas) : AtlasAttachmentLoader(atlas) {}
    ~KorrinAtlasAttachmentLoader() override;
    // Regions and meshes get their AttachmentVertices as renderer object.
    void configureAttachment(Attachment* attachment) override;
};

// The runtime's hooks: files through the engine's file layer, and every
// freed block announced (the script bindings forget objects at that address).
class KorrinExtension : public DefaultSpineExtension {
public:
    using DisposeCallback = void (*)(void* block);
    static void setSpineObjectDisposeCallback(DisposeCallback callback);

    ~KorrinExtension() override;
    void _free(void* block, const char* file, int line) override;
    char* _readFile(const String& path, int* length) override;
};

class VertexEffectDelegate : public korrin::Ref {
public:
    VertexEffectDelegate() = default;
    ~VertexEffectDelegate() override;

    void clear();
    JitterVertexEffect* initJitter(float jitterX, float jitterY);
    SwirlVertexEffect* initSwirlWithPow(float radius, int power);
    SwirlVertexEffect* initSwirlWithPowOut(float radius, int power);
    VertexEffect* getVertexEffect() const { return effect; }
    JitterVertexEffect* getJitterVertexEffect() const;
    SwirlVertexEffect* getSwirlVertexEffect() const;
    const std::string& getEffectType() const { return effectType; }

private:
    // Clears, then swirls with the interpolation (which the delegate takes).
    SwirlVertexEffect* initSwirl(float radius, Interpolation* easing);

    VertexEffect* effect = nullptr;
    Interpolation* interpolation = nullptr;
    std::string effectType = "none";
};

}  // namespace spine

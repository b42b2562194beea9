#include "korrin/scripting/js-bindings/manual/jsb_spine_manual.h"

#include <map>
#include <string>
#include <vector>

#include "base/FileUtils.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/spine-runtime/spine.h"
#include "korrin/editor-support/spine/SkeletonRenderer.h"
#include "korrin/editor-support/spine/SpineResources.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_spine_auto.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_wrapper_lifetime.h"

using korrin::middleware::Texture2D;
using spine::SkeletonDataMgr;

namespace {

// ---- Lifetimes ----

// The runtime's memory and file hooks, for the life of the process.
void installRuntimeHooks()
{
    static spine::KorrinExtension* extension = nullptr;
    if (extension == nullptr) {
        extension = new spine::KorrinExtension();
        spine::SpineExtension::setInstance(extension);
    }
    // Called with every block the runtime frees, just before the free: the block's wrapper and the
    // wrappers of the objects inside it (its colours) go together.
    spine::KorrinExtension::setSpineObjectDisposeCallback(&korrin::bindings::detachWrapperOf);
}

// ---- Textures of one atlas construction ----

// Page name -> texture, each held with a reference while the table lives.
class TextureTable {
public:
    TextureTable() = default;
    TextureTable(const TextureTable&) = delete;
    TextureTable& operator=(const TextureTable&) = delete;
    ~TextureTable() { clear(); }

    void put(const std::string& name, Texture2D* texture)
    {
        texture->retain();
        Texture2D*& slot = textures[name];
        if (slot != nullptr) {
            slot->release();
        }
        slot = texture;
    }
    Texture2D* find(const std::string& name) const
    {
        auto found = textures.find(name);
        return found != textures.end() ? found->second : nullptr;
    }
    void clear()
    {
        for (auto& entry : textures) {
            entry.second->release();
        }
        textures.clear();
    }
    std::vector<int> realTextureIndexes() const
    {
        std::vector<int> indexes;
        for (const auto& entry : textures) {
            indexes.push_back(entry.second->getRealTextureIndex());
        }
        return indexes;
    }

private:
    std::map<std::string, Texture2D*> textures;
};

// An object of page name -> middleware texture; a value that is no texture fails the whole table.
bool textureTableFrom(const se::Value& value, TextureTable* table)
{
    if (!value.isObject()) {
        return false;
    }
    se::Object* object = value.toObject();
    std::vector<std::string> names;
    if (!object->getAllKeys(&names)) {
        return false;
    }
    for (const std::string& name : names) {
        se::Value entry;
        Texture2D* texture = nullptr;
        if (!object->getProperty(name.c_str(), &entry) || !entry.isObject()
            || !se::Converter<Texture2D*>::fromValue(entry, &texture) || texture == nullptr) {
            table->clear();
            return false;
        }
        table->put(name, texture);
    }
    return true;
}

// The table of the atlas being built; set only while "initSkeletonData" constructs it.
const TextureTable* preloadedTextures = nullptr;

Texture2D* preloadedTexture(const char* pageName)
{
    return preloadedTextures != nullptr ? preloadedTextures->find(pageName) : nullptr;
}

spine::Atlas* atlasWithTextures(const std::string& atlasText, const TextureTable& textures)
{
    preloadedTextures = &textures;
    spine::KorrinTextureLoader::setCustomTextureLoader(&preloadedTexture);
    auto* atlas = new spine::Atlas(atlasText.c_str(), static_cast<int>(atlasText.size()), "",
                                   &spine::KorrinTextureLoader::shared(), true);
    spine::KorrinTextureLoader::setCustomTextureLoader(nullptr);
    preloadedTextures = nullptr;
    return atlas;
}

bool endsWith(const std::string& text, const char* suffix)
{
    const std::string end = suffix;
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The skeleton as JSON text, or from the binary file it names (".skel" or ".bin"); null with the
// reader's error text when it cannot be read.
spine::SkeletonData* readSkeleton(const std::string& skeleton, spine::AttachmentLoader* loader, float scale,
                                  std::string* error)
{
    if (endsWith(skeleton, ".skel") || endsWith(skeleton, ".bin")) {
        korrin::FileUtils* files = korrin::FileUtils::getInstance();
        if (!files->isFileExist(skeleton)) {
            *error = "no such file";
            return nullptr;
        }
        const korrin::Data bytes = files->getDataFromFile(files->fullPathForFilename(skeleton));
        spine::SkeletonBinary reader(loader);
        reader.setScale(scale);
        spine::SkeletonData* data = reader.readSkeletonData(bytes.getBytes(), static_cast<int>(bytes.getSize()));
        if (data == nullptr && reader.getError().buffer() != nullptr) {
            *error = reader.getError().buffer();
        }
        return data;
    }
    spine::SkeletonJson reader(loader);
    reader.setScale(scale);
    spine::SkeletonData* data = reader.readSkeletonData(skeleton.c_str(), skeleton.size());
    if (data == nullptr && reader.getError().buffer() != nullptr) {
        *error = reader.getError().buffer();
    }
    return data;
}

void sharedDataToValue(spine::SkeletonData* data, se::Value* out)
{
    se::Converter<spine::SkeletonData*>::toValue(data, out);
}

// ---- The functions ----

// initSkeletonData(uuid, skeleton, atlasText, textures, scale): the shared data of the uuid (one
// more share), built on the first call; undefined when the skeleton cannot be read.
bool js_register_spine_initSkeletonData(se::CallState& s)
{
    const se::ValueArray& args = s.args();
    if (args.size() != 5) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 5);
        return false;
    }
    std::string uuid;
    KR_CHECK(seval_to_std_string(args[0], &uuid), "Invalid uuid content!");
    SkeletonDataMgr* manager = SkeletonDataMgr::getInstance();
    if (manager->hasSkeletonData(uuid)) {
        sharedDataToValue(manager->retainByUUID(uuid), &s.returnValue());
        return true;
    }
    std::string skeleton;
    std::string atlasText;
    TextureTable textures;
    float scale = 1;
    KR_CHECK(seval_to_std_string(args[1], &skeleton), "Invalid json path!");
    KR_CHECK(seval_to_std_string(args[2], &atlasText), "Invalid atlas content!");
    KR_CHECK(textureTableFrom(args[3], &textures), "Invalid textures!");
    KR_CHECK(seval_to_float(args[4], &scale), "Invalid scale!");

    spine::Atlas* atlas = atlasWithTextures(atlasText, textures);
    auto* loader = new spine::KorrinAtlasAttachmentLoader(atlas);
    std::string error = "unknown error";
    spine::SkeletonData* data = readSkeleton(skeleton, loader, scale, &error);
    if (data == nullptr) {
        delete loader;
        delete atlas;
        KR_REPORT_ERROR("Spine: the skeleton of %s could not be read: %s\n", uuid.c_str(), error.c_str());
        return true;
    }
    manager->setSkeletonData(uuid, data, atlas, loader, textures.realTextureIndexes());
    sharedDataToValue(data, &s.returnValue());
    return true;
}

// initSkeletonRenderer(renderer, uuid): the renderer takes the shared data of the uuid, when held.
bool js_register_spine_initSkeletonRenderer(se::CallState& s)
{
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 2);
        return false;
    }
    spine::SkeletonRenderer* renderer = nullptr;
    // A null renderer is refused like one of another class: nothing could take the data.
    KR_CHECK(se::Converter<spine::SkeletonRenderer*>::fromValue(args[0], &renderer) && renderer != nullptr,
             "Converting SpineRenderer failed!");
    std::string uuid;
    KR_CHECK(seval_to_std_string(args[1], &uuid), "Invalid uuid content!");
    if (SkeletonDataMgr::getInstance()->hasSkeletonData(uuid)) {
        renderer->initWithUUID(uuid);
    }
    return true;
}

// The shape of the functions of one uuid: exactly one argument; `held` runs when the manager holds
// data for it.
template <class Held>
bool withHeldUuid(se::CallState& s, Held held)
{
    const se::ValueArray& args = s.args();
    if (args.size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 1);
        return false;
    }
    std::string uuid;
    seval_to_std_string(args[0], &uuid);
    SkeletonDataMgr* manager = SkeletonDataMgr::getInstance();
    if (manager->hasSkeletonData(uuid)) {
        held(manager, uuid);
    }
    return true;
}

// retainSkeletonData(uuid): one more share of the uuid's data; undefined when none is held.
bool js_register_spine_retainSkeletonData(se::CallState& s)
{
    return withHeldUuid(s, [&s](SkeletonDataMgr* manager, const std::string& uuid) {
        sharedDataToValue(manager->retainByUUID(uuid), &s.returnValue());
    });
}

// disposeSkeletonData(uuid): gives one share back; the last one frees the data.
bool js_register_spine_disposeSkeletonData(se::CallState& s)
{
    return withHeldUuid(s, [](SkeletonDataMgr* manager, const std::string& uuid) { manager->releaseByUUID(uuid); });
}

}  // namespace

bool js_register_module_spine_manual(se::Object* global)
{
    se::Object* ns = nullptr;
    getOrCreatePlainObject("spine", global, &ns);
    se::binding::registerFunctions(ns, "spine", KR_STATIC_FUNC(initSkeletonRenderer, &js_register_spine_initSkeletonRenderer),
                                   KR_STATIC_FUNC(initSkeletonData, &js_register_spine_initSkeletonData),
                                   KR_STATIC_FUNC(retainSkeletonData, &js_register_spine_retainSkeletonData),
                                   KR_STATIC_FUNC(disposeSkeletonData, &js_register_spine_disposeSkeletonData));
    ns->decRef();
    installRuntimeHooks();
    // A restart starts without shared skeletons; the manager's script object goes first.
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([] {
        korrin::bindings::detachWrapperOf(SkeletonDataMgr::getInstance());
        SkeletonDataMgr::destroyInstance();
    });
    se::ScriptEngine::getInstance()->discardException();
    return true;
}

/*
 * Loads DragonBones data and atlases, builds armatures with their displays and slots, and keeps
 * one runtime object shared by all live factories. The first factory constructed without a runtime
 * creates it, and one factory, the driver, is registered as middleware to advance and render it.
 * Loading goes through the name cache before any file is read. destroyFactory takes the runtime
 * from every factory, after which their update and render do nothing until a newly constructed
 * factory creates another.
 */
#include "korrin/editor-support/dragonbones/KRFactory.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <memory>

#include "base/Data.h"
#include "base/FileUtils.h"
#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/WorldClock.h"
#include "korrin/editor-support/dragonbones/KRArmatureDisplay.h"
#include "korrin/editor-support/dragonbones/KRSlot.h"
#include "korrin/editor-support/dragonbones/KRTextureAtlasData.h"

namespace dragonBones {

KRFactory* KRFactory::_factory = nullptr;
DragonBones* KRFactory::_dragonBonesInstance = nullptr;
// The factory that registered last through drive(). It need not be the one getFactory returns, as
// any factory may have created the runtime.
KRFactory* KRFactory::_driver = nullptr;

namespace {
// A function-local static is built on first use, so a factory constructed during static
// initialization can already register here.
std::vector<KRFactory*>& liveFactories() {
    static std::vector<KRFactory*> factories;
    return factories;
}
}  // namespace

// A new factory drives itself only if it created the runtime. If the runtime was there but its
// driver has been destroyed, it has to take over here.
KRFactory* KRFactory::getFactory() {
    if (!_factory) {
        _factory = new KRFactory();
        // The runtime object outlived the factory that drove it.
        if (!_driver) _factory->drive();
    }
    return _factory;
}

void KRFactory::destroyFactory() {
    // Armatures that outlive the runtime object no longer reach it (a later dispose pools them
    // at once); the clock's destruction takes them out of the clock.
    if (_dragonBonesInstance) {
        for (BaseObject* object : BaseObject::getAllObjects()) {
            auto* armature = dynamic_cast<Armature*>(object);
            if (armature && armature->_dragonBones == _dragonBonesInstance) armature->_dragonBones = nullptr;
        }
    }
    delete _dragonBonesInstance;
    _dragonBonesInstance = nullptr;
    // Other factories may live on, and each holds its own copy of the pointer, which would dangle
    // after the delete.
    shareRuntime(nullptr);
    delete _factory;
    _factory = nullptr;
}

void KRFactory::shareRuntime(DragonBones* runtime) {
    for (KRFactory* factory : liveFactories()) factory->_dragonBones = runtime;
}

// Does not unregister an earlier driver; callers make sure there is none left running.
void KRFactory::drive() {
    korrin::middleware::MiddlewareManager::getInstance()->addMiddleware(this);
    _driver = this;
}

// Without a clock the scale reads as 1, and setTimeScale drops its value.
float KRFactory::getTimeScale() {
    WorldClock* clock = getClock();
    return clock ? clock->timeScale : 1.0f;
}

void KRFactory::setTimeScale(float value) {
    if (WorldClock* clock = getClock()) clock->timeScale = value;
}

KRFactory::KRFactory() : BaseFactory(nullptr) {
    if (!_dragonBonesInstance) {
        // The scene's y axis points up: the runtime poses armatures that way, and the slots
        // draw from its matrices as they come.
        DragonBones::yDown = false;
        KRArmatureDisplay* eventManager = KRArmatureDisplay::create();
        // create() returns an autoreleased object; this reference keeps the event manager alive
        // for the runtime and is given back by the release callback below.
        eventManager->retain();
        _dragonBonesInstance = new DragonBones(eventManager);
        _dragonBonesInstance->setEventManagerRelease([](IEventDispatcher* manager) {
            if (auto* display = dynamic_cast<KRArmatureDisplay*>(manager)) display->release();
        });
        shareRuntime(_dragonBonesInstance);
        // The old driver now points to the new runtime too. Left registered, it would advance the
        // same clock a second time, so a step of 1/60 s would count as 2/60 s.
        if (_driver) _driver->stopSchedule();
        drive();
    }
    // Set separately, because this factory joins the live list only on the next line and
    // shareRuntime has not reached it.
    _dragonBones = _dragonBonesInstance;
    liveFactories().push_back(this);
}

// Leaves the live list first, so shareRuntime cannot write to a dead factory. A dying driver
// passes the job to the singleton if that is another factory and the runtime still exists;
// otherwise getFactory or the next runtime's creator fills the gap.
KRFactory::~KRFactory() {
    auto& live = liveFactories();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (_driver == this) {
        stopSchedule();
        _driver = nullptr;
        if (_factory && _factory != this && _dragonBonesInstance) _factory->drive();
    }
    clear(false);
}

// With no manager there is nothing to leave. _driver is not changed here, so a stopped factory
// still counts as the driver.
void KRFactory::stopSchedule() {
    if (korrin::middleware::MiddlewareManager::hasInstance())
        korrin::middleware::MiddlewareManager::getInstance()->removeMiddleware(this);
}

void KRFactory::update(float dt) {
    // The pointer is null once destroyFactory has run, while this factory may still be registered.
    if (_dragonBones) _dragonBones->advanceTime(dt);
}

void KRFactory::render(float) {
    if (_dragonBones) _dragonBones->render();
}

void KRFactory::add(Armature* armature) {
    if (WorldClock* clock = getClock()) clock->add(armature);
}

void KRFactory::remove(Armature* armature) {
    if (WorldClock* clock = getClock()) clock->remove(armature);
}

// Returns null for an unreadable or empty file and for data that does not parse.
DragonBonesData* KRFactory::parseBinaryFile(const std::string& fullPath, const std::string& name, float scale) {
    korrin::Data data;
    if (korrin::FileUtils::getInstance()->getContents(fullPath, &data) != korrin::FileUtils::Status::Ok) return nullptr;
    const auto size = static_cast<std::size_t>(data.getSize());
    if (size == 0) return nullptr;
    // The parsed data keeps the copy and frees it when reset.
    char* buffer = new char[size];
    std::memcpy(buffer, data.getBytes(), size);
    DragonBonesData* parsed = parseDragonBonesData(buffer, name, scale, size);
    // Ownership of the buffer moves to the parsed data on success; on failure nobody else holds
    // it, so it is freed here.
    if (parsed) parsed->binary = buffer;
    else delete[] buffer;
    return parsed;
}

// A name already loaded returns the existing data without looking at the path or scale, so a
// second load at another scale gets the first one's. An empty name skips this lookup.
DragonBonesData* KRFactory::loadDragonBonesData(const std::string& filePath, const std::string& name, float scale) {
    if (!name.empty()) {
        if (DragonBonesData* existing = getDragonBonesData(name)) return existing;
    }
    korrin::FileUtils* files = korrin::FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(filePath);
    if (!files->isFileExist(filePath)) return nullptr;
    if (fullPath.find(".json") != std::string::npos) {
        const std::string text = files->getStringFromFile(filePath);
        return parseDragonBonesData(text.c_str(), name, scale);
    }
    return parseBinaryFile(fullPath, name, scale);
}

// Without ".dbbin" in it, the argument is taken as the JSON text itself and not as a path, so no
// file is read.
DragonBonesData* KRFactory::parseDragonBonesDataByPath(const std::string& filePath, const std::string& name, float scale) {
    if (!name.empty()) {
        if (DragonBonesData* existing = getDragonBonesData(name)) return existing;
    }
    if (filePath.find(".dbbin") == std::string::npos) return parseDragonBonesData(filePath.c_str(), name, scale);
    korrin::FileUtils* files = korrin::FileUtils::getInstance();
    if (!files->isFileExist(filePath)) return nullptr;
    return parseBinaryFile(files->fullPathForFilename(filePath), name, scale);
}

TextureAtlasData* KRFactory::loadTextureAtlasData(const std::string& filePath, const std::string& name, float scale) {
    korrin::FileUtils* files = korrin::FileUtils::getInstance();
    // Stored before parsing, because _buildTextureAtlasData takes the image's directory from it.
    _prevPath = files->fullPathForFilename(filePath);
    const std::string text = files->getStringFromFile(_prevPath);
    if (text.empty()) return nullptr;
    return parseTextureAtlasData(text.c_str(), nullptr, name, scale);
}

// Serves two steps: with no data it supplies an empty atlas from the pool, and with parsed data it
// completes it with the image path and, if given, the texture.
TextureAtlasData* KRFactory::_buildTextureAtlasData(TextureAtlasData* textureAtlasData, void* textureAtlas) const {
    if (!textureAtlasData) return BaseObject::borrowObject<KRTextureAtlasData>();
    const auto slash = _prevPath.find_last_of('/');
    // An atlas file "ui/hero/tex.json" naming "tex.png" ends up with "ui/hero/tex.png".
    if (slash != std::string::npos) textureAtlasData->imagePath = _prevPath.substr(0, slash + 1) + textureAtlasData->imagePath;
    if (textureAtlas)
        static_cast<KRTextureAtlasData*>(textureAtlasData)->setRenderTexture(static_cast<korrin::middleware::Texture2D*>(textureAtlas));
    return textureAtlasData;
}

Armature* KRFactory::_buildArmature(const BuildArmaturePackage& dataPackage) const {
    Armature* armature = BaseObject::borrowObject<Armature>();
    KRArmatureDisplay* display = KRArmatureDisplay::create();
    display->retain();  // the armature's; dropped by dbClear
    // The same object serves as both the armature's proxy and its display.
    armature->init(dataPackage.armature, display, display, _dragonBones);
    return armature;
}

Slot* KRFactory::_buildSlot(const BuildArmaturePackage&, const SlotData* slotData, Armature* armature) const {
    KRSlot* slot = BaseObject::borrowObject<KRSlot>();
    // The slot passes itself for both display arguments, since it holds its own geometry and needs
    // no separate display object.
    slot->init(slotData, armature, slot, slot);
    return slot;
}

void* KRFactory::buildArmatureDisplay(const std::string& armatureName, const std::string& dragonBonesName,
                                      const std::string& skinName, const std::string& textureAtlasName) const {
    Armature* armature = buildArmature(armatureName, dragonBonesName, skinName, textureAtlasName);
    // The cast names the class that _buildArmature passed in, so the untyped pointer handed out is
    // that of a KRArmatureDisplay.
    return armature ? static_cast<KRArmatureDisplay*>(armature->getDisplay()) : nullptr;
}

void* KRFactory::getSoundEventManager() const {
    // Cast to the display before becoming untyped: the dispatcher base may lie at another address,
    // and a caller must cast back to KRArmatureDisplay.
    return _dragonBones ? dynamic_cast<KRArmatureDisplay*>(_dragonBones->getEventManager()) : nullptr;
}

// Returns the first atlas under the name whose texture has that index; atlases with no texture yet
// are passed over.
TextureAtlasData* KRFactory::getTextureAtlasDataByIndex(const std::string& name, int textureIndex) const {
    auto it = _textureAtlasDataMap.find(name);
    if (it == _textureAtlasDataMap.end()) return nullptr;
    for (TextureAtlasData* atlas : it->second) {
        auto* engineAtlas = static_cast<KRTextureAtlasData*>(atlas);
        if (engineAtlas->getRenderTexture() && engineAtlas->getRenderTexture()->getRealTextureIndex() == textureIndex)
            return atlas;
    }
    return nullptr;
}

// Removes each entry whose name contains the uuid, so one call can drop several.
void KRFactory::removeDragonBonesDataByUUID(const std::string& uuid, bool disposeData) {
    for (auto it = _dragonBonesDataMap.begin(); it != _dragonBonesDataMap.end();) {
        if (it->first.find(uuid) != std::string::npos) {
            DragonBonesData* data = it->second;
            // Erased before the check below, so this entry does not itself count as a holder. Data
            // that a factory still holds is not pooled.
            it = _dragonBonesDataMap.erase(it);
            if (disposeData && !isHeldByAFactory(data)) data->returnToPool();
        } else {
            ++it;
        }
    }
}

void KRFactory::removeTextureAtlasDataByIndex(const std::string& name, int textureIndex) {
    auto it = _textureAtlasDataMap.find(name);
    if (it == _textureAtlasDataMap.end()) return;
    auto& list = it->second;
    for (auto atlas = list.begin(); atlas != list.end(); ++atlas) {
        auto* engineAtlas = static_cast<KRTextureAtlasData*>(*atlas);
        if (engineAtlas->getRenderTexture() && engineAtlas->getRenderTexture()->getRealTextureIndex() == textureIndex) {
            list.erase(atlas);
            // The erase invalidates the loop's iterator, so the search ends at the first match.
            break;
        }
    }
    // Dropping the emptied list makes later lookups treat the name as unknown.
    if (list.empty()) _textureAtlasDataMap.erase(it);
}

}  // namespace dragonBones

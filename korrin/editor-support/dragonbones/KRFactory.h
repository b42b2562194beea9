// The engine's DragonBones factory: a process-wide singleton that reads
// DragonBones data and atlas files through FileUtils, builds armatures whose
// proxy and display is a KRArmatureDisplay and whose slots are KRSlots, and
// is the middleware object that advances and draws the runtime once a frame.
//
// One DragonBones runtime object is shared by every factory: the first
// factory made creates it, destroyFactory deletes it with the singleton.
// Exactly one factory drives it from the middleware manager: the one whose
// construction created it, until that factory is deleted (its destructor
// stops the schedule and hands it to the singleton when there is one). A
// factory made while no runtime object exists has none until the next one is
// created; every factory re-reads the shared one when it changes.
//
// Threading: main thread only.
#pragma once

#include <string>

#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/dragonbones-runtime/BaseFactory.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBones.h"

namespace korrin {
namespace middleware {
class Texture2D;
}
}  // namespace korrin

namespace dragonBones {

class KRArmatureDisplay;

class KRFactory : public BaseFactory, public korrin::middleware::IMiddleware {
public:
    static KRFactory* getFactory();
    static void destroyFactory();
    static bool isInit() { return _factory != nullptr; }
    static WorldClock* getClock() { return _dragonBonesInstance ? _dragonBonesInstance->getClock() : nullptr; }
    static DragonBones* getDragonBones() { return _dragonBonesInstance; }
    static float getTimeScale();
    static void setTimeScale(float value);

    KRFactory();
    ~KRFactory() override;

    DragonBonesData* loadDragonBonesData(const std::string& filePath, const std::string& name = "",
                                         float scale = 1.0f) override;
    TextureAtlasData* loadTextureAtlasData(const std::string& filePath, const std::string& name = "",
                                           float scale = 1.0f) override;
    void* buildArmatureDisplay(const std::string& armatureName, const std::string& dragonBonesName = "",
                               const std::string& skinName = "", const std::string& textureAtlasName = "") const override;
    void* getSoundEventManager() const override;

    TextureAtlasData* getTextureAtlasDataByIndex(const std::string& name, int textureIndex) const;
    DragonBonesData* parseDragonBonesDataByPath(const std::string& filePath, const std::string& name = "",
                                                float scale = 1.0f);
    void removeDragonBonesDataByUUID(const std::string& uuid, bool disposeData = true);
    void removeTextureAtlasDataByIndex(const std::string& name, int textureIndex);
    void add(Armature* armature);
    void remove(Armature* armature);
    void stopSchedule();

    void update(float dt) override;
    void render(float dt) override;
    uint32_t getRenderOrder() const override { return 0; }

protected:
    TextureAtlasData* _buildTextureAtlasData(TextureAtlasData* textureAtlasData, void* textureAtlas) const override;
    Armature* _buildArmature(const BuildArmaturePackage& dataPackage) const override;
    Slot* _buildSlot(const BuildArmaturePackage& dataPackage, const SlotData* slotData, Armature* armature) const override;

private:
    DragonBonesData* parseBinaryFile(const std::string& fullPath, const std::string& name, float scale);

    // Every factory that lives now (they share the runtime object).
    static void shareRuntime(DragonBones* runtime);
    void drive();

    static KRFactory* _factory;
    static DragonBones* _dragonBonesInstance;
    static KRFactory* _driver;
    std::string _prevPath;
};

}  // namespace dragonBones

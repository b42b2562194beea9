// Keeps parsed DragonBones data and texture atlases by name and builds live
// armatures from them. An engine derives it and supplies the build hooks:
// the atlas record (_buildTextureAtlasData), the armature with its proxy
// (_buildArmature) and the slot class (_buildSlot).
//
// Data given to parseDragonBonesData as bytes starting with "DBDT" is read
// as ".dbbin" and needs its length; anything else is JSON text.
//
// Disposing (clear, remove... with disposeData) hands data and atlases back to
// the pool at the runtime object's next advance, unless another factory (or
// this one, under another name) still holds them. Armatures count themselves
// as users of the data sets they read, so a data set they still play waits
// for the last of them (DragonBonesData::_addUser); an atlas goes at once,
// and what showed its textures shows none.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/BinaryDataParser.h"
#include "korrin/editor-support/dragonbones-runtime/DataModel.h"
#include "korrin/editor-support/dragonbones-runtime/JSONDataParser.h"
#include "korrin/editor-support/dragonbones-runtime/TextureAtlasData.h"

namespace dragonBones {

class Armature;
class Slot;
class DragonBones;
class IArmatureProxy;
class WorldClock;

class BuildArmaturePackage {
public:
    std::string dataName;
    std::string textureAtlasName;
    DragonBonesData* data = nullptr;
    ArmatureData* armature = nullptr;
    SkinData* skin = nullptr;
};

class BaseFactory {
public:
    static JSONDataParser _jsonParser;
    static BinaryDataParser _binaryParser;

    bool autoSearch;

    explicit BaseFactory(DataParser* dataParser = nullptr);
    virtual ~BaseFactory();

    // length: the byte count of binary data (0 for NUL-terminated JSON text).
    DragonBonesData* parseDragonBonesData(const char* rawData, const std::string& name = "", float scale = 1.0f,
                                          std::size_t length = 0);
    TextureAtlasData* parseTextureAtlasData(const char* rawData, void* textureAtlas, const std::string& name = "",
                                            float scale = 1.0f);
    void addDragonBonesData(DragonBonesData* data, const std::string& name = "");
    virtual void removeDragonBonesData(const std::string& name, bool disposeData = true);
    void addTextureAtlasData(TextureAtlasData* data, const std::string& name = "");
    virtual void removeTextureAtlasData(const std::string& name, bool disposeData = true);
    DragonBonesData* getDragonBonesData(const std::string& name) const { return mapFind(_dragonBonesDataMap, name); }
    std::vector<TextureAtlasData*>* getTextureAtlasData(const std::string& name);
    ArmatureData* getArmatureData(const std::string& name, const std::string& dragonBonesName = "") const;
    virtual void clear(bool disposeData = true);

    virtual Armature* buildArmature(const std::string& armatureName, const std::string& dragonBonesName = "",
                                    const std::string& skinName = "", const std::string& textureAtlasName = "") const;
    void replaceDisplay(Slot* slot, DisplayData* displayData, int displayIndex = -1) const;
    bool replaceSlotDisplay(const std::string& dragonBonesName, const std::string& armatureName,
                            const std::string& slotName, const std::string& displayName, Slot* slot,
                            int displayIndex = -1) const;
    bool replaceSlotDisplayList(const std::string& dragonBonesName, const std::string& armatureName,
                                const std::string& slotName, Slot* slot) const;
    bool replaceSkin(Armature* armature, SkinData* skin, bool isOverride = false,
                     const std::vector<std::string>& exclude = {}) const;
    bool replaceAnimation(Armature* armature, ArmatureData* armatureData, bool isReplaceAll = true) const;
    const std::map<std::string, std::vector<TextureAtlasData*>>& getAllTextureAtlasData() const {
        return _textureAtlasDataMap;
    }
    const std::map<std::string, DragonBonesData*>& getAllDragonBonesData() const { return _dragonBonesDataMap; }
    WorldClock* getClock() const;
    // Whether any live factory holds the data set or atlas.
    static bool isHeldByAFactory(const BaseObject* object);

    // Reading files is the engine's (the base has no file access).
    virtual DragonBonesData* loadDragonBonesData(const std::string& filePath, const std::string& name = "",
                                                 float scale = 1.0f) {
        return nullptr;
    }
    virtual TextureAtlasData* loadTextureAtlasData(const std::string& filePath, const std::string& name = "",
                                                   float scale = 1.0f) {
        return nullptr;
    }
    virtual void* buildArmatureDisplay(const std::string& armatureName, const std::string& dragonBonesName = "",
                                       const std::string& skinName = "", const std::string& textureAtlasName = "") const {
        return nullptr;
    }
    virtual void* getSoundEventManager() const { return nullptr; }

protected:
    std::map<std::string, DragonBonesData*> _dragonBonesDataMap;
    std::map<std::string, std::vector<TextureAtlasData*>> _textureAtlasDataMap;
    DragonBones* _dragonBones;
    DataParser* _dataParser;

    virtual bool _isSupportMesh() const { return true; }
    virtual TextureData* _getTextureData(const std::string& textureAtlasName, const std::string& textureName) const;
    virtual bool _fillBuildArmaturePackage(BuildArmaturePackage& dataPackage, const std::string& dragonBonesName,
                                           const std::string& armatureName, const std::string& skinName,
                                           const std::string& textureAtlasName) const;
    virtual void _buildBones(const BuildArmaturePackage& dataPackage, Armature* armature) const;
    virtual void _buildSlots(const BuildArmaturePackage& dataPackage, Armature* armature) const;
    virtual void _buildConstraints(const BuildArmaturePackage& dataPackage, Armature* armature) const;
    virtual std::pair<void*, DisplayType> _getSlotDisplay(const BuildArmaturePackage* dataPackage,
                                                          DisplayData* displayData, DisplayData* rawDisplayData,
                                                          const Slot* slot) const;
    virtual TextureAtlasData* _buildTextureAtlasData(TextureAtlasData* textureAtlasData, void* textureAtlas) const = 0;
    virtual Armature* _buildArmature(const BuildArmaturePackage& dataPackage) const = 0;
    virtual Slot* _buildSlot(const BuildArmaturePackage& dataPackage, const SlotData* slotData,
                             Armature* armature) const = 0;
    virtual Armature* _buildChildArmature(const BuildArmaturePackage* dataPackage, const Slot* slot,
                                          DisplayData* displayData) const;
    // Back to the pool at the runtime object's next advance (at once without
    // one), unless a factory still holds it.
    void _dispose(BaseObject* object);
};

}  // namespace dragonBones

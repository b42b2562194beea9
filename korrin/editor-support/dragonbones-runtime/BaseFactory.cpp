/*
 * Stores parsed data sets and texture atlases by name and builds live armatures from them. A build
 * first resolves the names into a package, then adds bones, slots and constraints in that order,
 * and ends with a zero-length advance; child armatures take the same path from inside the slot
 * step. The replace methods exchange displays, skins or animations on armatures already built. All
 * factories stand in one shared list, so data removed from one is not disposed of while another
 * still holds it.
 */
#include "korrin/editor-support/dragonbones-runtime/BaseFactory.h"

#include <algorithm>
#include <cstring>

#include "korrin/editor-support/dragonbones-runtime/Animation.h"
#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/Bone.h"
#include "korrin/editor-support/dragonbones-runtime/Constraint.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBones.h"
#include "korrin/editor-support/dragonbones-runtime/Slot.h"
#include "korrin/editor-support/dragonbones-runtime/Surface.h"
#include "korrin/editor-support/dragonbones-runtime/WorldClock.h"
#include "platform/Log.h"

namespace dragonBones {

JSONDataParser BaseFactory::_jsonParser;
BinaryDataParser BaseFactory::_binaryParser;

namespace {
std::vector<const BaseFactory*>& liveFactories() {
    // Created at the first call, so a factory that is itself a static object elsewhere finds the
    // list ready whatever the initialisation order.
    static std::vector<const BaseFactory*> factories;
    return factories;
}

// Compares the stored pointers, not the keys, since another factory may hold the same object under
// a different name.
template <class Map>
bool mapHolds(const Map& map, const BaseObject* object) {
    for (const auto& entry : map) {
        if (entry.second == object) return true;
    }
    return false;
}
}  // namespace

// Without a parser the shared JSON one is used. A parser passed in is not deleted by the factory,
// so the caller must keep it alive for as long as the factory parses.
BaseFactory::BaseFactory(DataParser* dataParser)
    : autoSearch(false), _dragonBones(nullptr), _dataParser(dataParser ? dataParser : &_jsonParser) {
    liveFactories().push_back(this);
}

BaseFactory::~BaseFactory() {
    auto& live = liveFactories();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // Empties the maps without disposing of anything. Data that should go with the factory has to
    // be removed with disposal before this point.
    clear(false);
}

bool BaseFactory::isHeldByAFactory(const BaseObject* object) {
    for (const BaseFactory* factory : liveFactories()) {
        if (mapHolds(factory->_dragonBonesDataMap, object)) return true;
        for (const auto& entry : factory->_textureAtlasDataMap) {
            if (std::find(entry.second.begin(), entry.second.end(), object) != entry.second.end()) return true;
        }
    }
    return false;
}

// The caller must take the object out of its own map first; otherwise the check below finds it
// there and nothing is disposed of.
void BaseFactory::_dispose(BaseObject* object) {
    if (isHeldByAFactory(object)) return;
    // With a DragonBones the object is buffered, and adding it to a factory again can still call
    // it back; without one it returns to the pool at once.
    if (_dragonBones) _dragonBones->bufferObject(object);
    else object->returnToPool();
}

DragonBonesData* BaseFactory::parseDragonBonesData(const char* rawData, const std::string& name, float scale,
                                                  std::size_t length) {
    if (!rawData) return nullptr;
    DragonBonesData* data = nullptr;
    // The four letters at the start mark binary data; anything else goes to the factory's parser.
    // The comparison stops at a terminator, so a shorter string is not read past its end.
    if (std::strncmp(rawData, "DBDT", 4) == 0) {
        if (length == 0) {
            // Without its size the binary data cannot be checked.
            korrin::log("DragonBones: binary data given without its length");
            return nullptr;
        }
        data = _binaryParser.parseDragonBonesData(rawData, length, scale);
    } else {
        // Text may come without a length: 0 is passed on as it is.
        data = _dataParser->parseDragonBonesData(rawData, length, scale);
    }
    if (data) addDragonBonesData(data, name);
    return data;
}

TextureAtlasData* BaseFactory::parseTextureAtlasData(const char* rawData, void* textureAtlas, const std::string& name,
                                                    float scale) {
    // Called twice on purpose: first with nulls to get an empty atlas for the parser to fill, then
    // with that atlas and the texture once parsing has succeeded.
    TextureAtlasData* atlas = _buildTextureAtlasData(nullptr, nullptr);
    if (!atlas) return nullptr;
    if (!_dataParser->parseTextureAtlasData(rawData, *atlas, scale)) {
        // The atlas is in no map yet, so it can go straight back to the pool without asking the
        // other factories.
        atlas->returnToPool();
        return nullptr;
    }
    _buildTextureAtlasData(atlas, textureAtlas);
    addTextureAtlasData(atlas, name);
    return atlas;
}

void BaseFactory::addDragonBonesData(DragonBonesData* data, const std::string& name) {
    if (!data) return;
    // An empty name stores the data under its own name, so a later lookup must use that one.
    const std::string& key = name.empty() ? data->name : name;
    auto it = _dragonBonesDataMap.find(key);
    // The first data set under a name wins. A different one is logged and not stored, so it stays
    // the caller's concern; adding the same one again changes nothing.
    if (it != _dragonBonesDataMap.end()) {
        if (it->second != data) korrin::log("DragonBones: can not add same name data: %s", key.c_str());
        return;
    }
    _dragonBonesDataMap[key] = data;
    // Disposed data taken up again stays.
    if (_dragonBones) _dragonBones->unbufferObject(data);
    data->_keep();
}

void BaseFactory::removeDragonBonesData(const std::string& name, bool disposeData) {
    auto it = _dragonBonesDataMap.find(name);
    if (it == _dragonBonesDataMap.end()) return;
    DragonBonesData* data = it->second;
    // Erased before disposal, because _dispose leaves alone whatever a factory still holds, this
    // one included.
    _dragonBonesDataMap.erase(it);
    if (disposeData) _dispose(data);
}

void BaseFactory::addTextureAtlasData(TextureAtlasData* data, const std::string& name) {
    if (!data) return;
    // Unlike data sets, several atlases can share a name. They are kept in the order added, which
    // is also the order _getTextureData searches them in.
    auto& list = _textureAtlasDataMap[name.empty() ? data->name : name];
    if (std::find(list.begin(), list.end(), data) == list.end()) list.push_back(data);
    if (_dragonBones) _dragonBones->unbufferObject(data);
}

void BaseFactory::removeTextureAtlasData(const std::string& name, bool disposeData) {
    auto it = _textureAtlasDataMap.find(name);
    if (it == _textureAtlasDataMap.end()) return;
    // A copy, since erasing the entry destroys the list, and the entry must be gone before
    // _dispose asks who still holds the atlases.
    const std::vector<TextureAtlasData*> atlases = it->second;
    _textureAtlasDataMap.erase(it);
    if (disposeData)
        for (TextureAtlasData* atlas : atlases) _dispose(atlas);
}

// The pointer leads into the map and dangles once the name is removed or the factory cleared.
// Entries added under other names do not move it.
std::vector<TextureAtlasData*>* BaseFactory::getTextureAtlasData(const std::string& name) {
    auto it = _textureAtlasDataMap.find(name);
    return it != _textureAtlasDataMap.end() ? &it->second : nullptr;
}

ArmatureData* BaseFactory::getArmatureData(const std::string& name, const std::string& dragonBonesName) const {
    BuildArmaturePackage dataPackage;
    // Resolves the names by the same rules as a build, so an empty dragonBonesName searches all
    // data sets.
    if (!_fillBuildArmaturePackage(dataPackage, dragonBonesName, name, "", "")) return nullptr;
    return dataPackage.armature;
}

void BaseFactory::clear(bool disposeData) {
    // The maps are emptied before anything is disposed of, so that this factory no longer counts
    // as a holder in _dispose.
    std::map<std::string, DragonBonesData*> data;
    std::map<std::string, std::vector<TextureAtlasData*>> atlases;
    data.swap(_dragonBonesDataMap);
    atlases.swap(_textureAtlasDataMap);
    if (!disposeData) return;
    for (auto& entry : data) _dispose(entry.second);
    for (auto& entry : atlases) {
        for (TextureAtlasData* atlas : entry.second) _dispose(atlas);
    }
}

WorldClock* BaseFactory::getClock() const { return _dragonBones ? _dragonBones->getClock() : nullptr; }

TextureData* BaseFactory::_getTextureData(const std::string& textureAtlasName, const std::string& textureName) const {
    // The named atlases are asked first, in the order they were added, whatever their autoSearch
    // says.
    auto it = _textureAtlasDataMap.find(textureAtlasName);
    if (it != _textureAtlasDataMap.end()) {
        for (const TextureAtlasData* atlas : it->second) {
            if (TextureData* texture = atlas->getTexture(textureName)) return texture;
        }
    }
    // The wider search needs two switches: autoSearch on the factory and on the atlas. Names are
    // tried in key order, and the first texture found wins.
    if (autoSearch) {
        for (const auto& entry : _textureAtlasDataMap) {
            for (const TextureAtlasData* atlas : entry.second) {
                if (!atlas->autoSearch) continue;
                if (TextureData* texture = atlas->getTexture(textureName)) return texture;
            }
        }
    }
    return nullptr;
}

// Turns names into pointers for a build. False means that no armature was found; a missing skin
// does not fail but falls back to the default one.
bool BaseFactory::_fillBuildArmaturePackage(BuildArmaturePackage& dataPackage, const std::string& dragonBonesName,
                                            const std::string& armatureName, const std::string& skinName,
                                            const std::string& textureAtlasName) const {
    DragonBonesData* data = nullptr;
    ArmatureData* armature = nullptr;
    std::string dataName = dragonBonesName;
    if (!dragonBonesName.empty()) {
        data = getDragonBonesData(dragonBonesName);
        if (data) armature = data->getArmature(armatureName);
    }
    // With no data set named, all sets are searched in key order. With one named that lacks the
    // armature, others are tried only if the factory has autoSearch, and then only sets that have
    // it too.
    if (!armature && (dragonBonesName.empty() || autoSearch)) {
        for (const auto& entry : _dragonBonesDataMap) {
            if (!dragonBonesName.empty() && !entry.second->autoSearch) continue;
            armature = entry.second->getArmature(armatureName);
            if (armature) {
                data = entry.second;
                // Takes the key, not the data's own name: lookups go by key, and the two differ
                // when the data was added under another name.
                dataName = entry.first;
                break;
            }
        }
    }
    if (!armature) return false;
    dataPackage.dataName = dataName;
    // Without an atlas name the data set's key is used, so data and atlas stored under one name
    // find each other.
    dataPackage.textureAtlasName = textureAtlasName.empty() ? dataName : textureAtlasName;
    dataPackage.data = data;
    dataPackage.armature = armature;
    dataPackage.skin = nullptr;
    if (!skinName.empty()) {
        dataPackage.skin = armature->getSkin(skinName);
        // The armature's own skins come first. With autoSearch on the factory, a skin of that name
        // from any armature in any set will do, without asking the sets' own autoSearch.
        if (!dataPackage.skin && autoSearch) {
            for (const auto& entry : _dragonBonesDataMap) {
                for (const auto& armatureEntry : entry.second->armatures) {
                    if (SkinData* skin = armatureEntry.second->getSkin(skinName)) {
                        dataPackage.skin = skin;
                        break;
                    }
                }
                // The inner break leaves only the loop over armatures; this one ends the search
                // over the data sets.
                if (dataPackage.skin) break;
            }
        }
    }
    // The default skin can be null as well, and _buildSlots then builds no slots.
    if (!dataPackage.skin) dataPackage.skin = armature->defaultSkin;
    return true;
}

void BaseFactory::_buildBones(const BuildArmaturePackage& dataPackage, Armature* armature) const {
    // sortedBones lists parents before children, so a bone's parent is already initialised when
    // its own turn comes.
    for (const BoneData* boneData : dataPackage.armature->sortedBones) {
        Bone* bone = boneData->type == BoneType::Surface ? BaseObject::borrowObject<Surface>() : BaseObject::borrowObject<Bone>();
        bone->init(boneData, armature);
    }
}

void BaseFactory::_buildSlots(const BuildArmaturePackage& dataPackage, Armature* armature) const {
    SkinData* currentSkin = dataPackage.skin;
    SkinData* defaultSkin = dataPackage.armature->defaultSkin;
    // Both skins are needed: an armature without a default skin gets its bones but no slots.
    if (!currentSkin || !defaultSkin) return;
    std::map<std::string, std::vector<DisplayData*>*> skinSlots;
    // Points to the lists inside the skin instead of copying them. The slots are given these same
    // pointers, one reason why the armature counts itself as a user of the data sets.
    for (auto& entry : defaultSkin->displays) skinSlots[entry.first] = &entry.second;
    if (currentSkin != defaultSkin) {
        // The chosen skin replaces the default one slot by slot. If the default has body and hat
        // and the skin only hat, body still comes from the default.
        for (auto& entry : currentSkin->displays) skinSlots[entry.first] = &entry.second;
    }
    for (const SlotData* slotData : dataPackage.armature->sortedSlots) {
        // A slot stands on a bone of this armature (its data may have been given another's).
        if (!slotData->parent || !armature->getBone(slotData->parent->name)) continue;
        auto it = skinSlots.find(slotData->name);
        // A slot that neither skin mentions is still built, with null data and an empty display
        // list, so it can be given displays later.
        std::vector<DisplayData*>* displayDatas = it != skinSlots.end() ? it->second : nullptr;
        Slot* slot = _buildSlot(dataPackage, slotData, armature);
        if (!slot) continue;
        slot->setRawDisplayDatas(displayDatas);
        std::vector<std::pair<void*, DisplayType>> displayList;
        if (displayDatas) {
            for (DisplayData* displayData : *displayDatas) {
                // Null display data also yields an entry, so the display list keeps the same
                // indices as the data.
                displayList.push_back(_getSlotDisplay(&dataPackage, displayData, nullptr, slot));
            }
        }
        slot->_setDisplayList(displayList);
        // Comes after the list, since the index chooses an entry of it.
        slot->_setDisplayIndex(slotData->displayIndex, true);
    }
}

void BaseFactory::_buildConstraints(const BuildArmaturePackage& dataPackage, Armature* armature) const {
    for (const ConstraintData* constraintData : dataPackage.armature->sortedConstraints) {
        // Every constraint in the data is built as an IKConstraint. The bones must exist by now,
        // which is why buildArmature calls this after _buildBones.
        IKConstraint* constraint = BaseObject::borrowObject<IKConstraint>();
        constraint->init(constraintData, armature);
    }
}

// The display's path is the name of the child armature. With a package the child looks first in
// the parent's data set and uses its atlas name; without one, as in the replace methods, all sets
// are searched. No skin is named, so the child gets its default skin.
Armature* BaseFactory::_buildChildArmature(const BuildArmaturePackage* dataPackage, const Slot* slot,
                                           DisplayData* displayData) const {
    return buildArmature(displayData->path, dataPackage ? dataPackage->dataName : "", "",
                         dataPackage ? dataPackage->textureAtlasName : "");
}

std::pair<void*, DisplayType> BaseFactory::_getSlotDisplay(const BuildArmaturePackage* dataPackage,
                                                           DisplayData* displayData, DisplayData* rawDisplayData,
                                                           const Slot* slot) const {
    if (!displayData) return {nullptr, DisplayType::Image};
    const std::string atlasName = dataPackage ? dataPackage->textureAtlasName : std::string();
    // Writes into the display data itself, so a texture found once is there for every later
    // armature built from the same data.
    auto lookUp = [&](TextureData*& texture) {
        if (dataPackage && !atlasName.empty()) {
            // A texture from the package's atlas replaces one found earlier, so building with
            // another atlas name changes the stored texture. If that atlas lacks it, the earlier
            // one stays.
            if (TextureData* found = _getTextureData(atlasName, displayData->path)) texture = found;
        }
        // The other atlases are searched only when no texture is known at all.
        if (!texture) {
            for (const auto& entry : _textureAtlasDataMap) {
                if (texture) break;
                texture = _getTextureData(entry.first, displayData->path);
            }
        }
    };
    switch (displayData->type) {
    case DisplayType::Image: {
        auto* image = static_cast<ImageDisplayData*>(displayData);
        lookUp(image->texture);
        return {slot->getRawDisplay(), DisplayType::Image};
    }
    case DisplayType::Mesh: {
        auto* mesh = static_cast<MeshDisplayData*>(displayData);
        lookUp(mesh->texture);
        // Without mesh support the raw display stands in, but the entry is still typed as a mesh.
        return {_isSupportMesh() ? slot->getMeshDisplay() : slot->getRawDisplay(), DisplayType::Mesh};
    }
    case DisplayType::Armature: {
        auto* armatureDisplay = static_cast<ArmatureDisplayData*>(displayData);
        Armature* child = _buildChildArmature(dataPackage, slot, displayData);
        // A child that cannot be built leaves an empty entry, so the displays after it keep their
        // indices.
        if (!child) return {nullptr, DisplayType::Image};
        child->inheritAnimation = armatureDisplay->inheritAnimation;
        // Remembers which armature data the path led to, unless it is already set. The cast only
        // drops the const that getArmatureData adds.
        if (!armatureDisplay->armature) armatureDisplay->armature = const_cast<ArmatureData*>(child->getArmatureData());
        return {child, DisplayType::Armature};
    }
    case DisplayType::BoundingBox:
    case DisplayType::Path:
    default:
        // These types have no display object; the entry keeps just the type.
        return {nullptr, displayData->type};
    }
}

Armature* BaseFactory::buildArmature(const std::string& armatureName, const std::string& dragonBonesName,
                                     const std::string& skinName, const std::string& textureAtlasName) const {
    BuildArmaturePackage dataPackage;
    if (!_fillBuildArmaturePackage(dataPackage, dragonBonesName, armatureName, skinName, textureAtlasName)) {
        korrin::log("DragonBones: no armature data: %s, %s", armatureName.c_str(), dragonBonesName.c_str());
        return nullptr;
    }
    Armature* armature = _buildArmature(dataPackage);
    if (!armature) return nullptr;
    // The data sets the package names, found in this factory whatever their parts' parents say.
    armature->_useData(dataPackage.data);
    // The skin may have been found in another data set than the armature, and that set has to stay
    // whole too. _useData ignores null and a set already counted.
    armature->_useData(dataSetOf(dataPackage.skin));
    // The order matters: _buildSlots leaves out any slot whose bone it cannot find on the
    // armature.
    _buildBones(dataPackage, armature);
    _buildSlots(dataPackage, armature);
    _buildConstraints(dataPackage, armature);
    // Marks all bones and slots, so the step of zero length below computes every one of them.
    armature->invalidUpdate("", true);
    armature->advanceTime(0.0f);  // the setup pose
    return armature;
}

void BaseFactory::replaceDisplay(Slot* slot, DisplayData* displayData, int displayIndex) const {
    if (!slot) return;
    // A negative index means the display now shown, or the first when the slot shows none.
    if (displayIndex < 0) displayIndex = slot->getDisplayIndex() < 0 ? 0 : slot->getDisplayIndex();
    slot->replaceDisplayData(displayData, displayIndex);
    // Works on a copy, which is handed back whole through _setDisplayList.
    auto displayList = slot->getDisplayList();
    const auto index = static_cast<std::size_t>(displayIndex);
    // Fills any gap with empty entries: a list of 2 with index 4 grows to 5, and entries 2 and 3
    // show nothing.
    if (displayList.size() <= index) displayList.resize(index + 1, {nullptr, DisplayType::Image});
    // No package is passed, so a texture already stored in the display data is kept and other
    // atlases are searched only if there is none. Null data empties the entry.
    displayList[index] = displayData ? _getSlotDisplay(nullptr, displayData, nullptr, slot)
                                     : std::make_pair(static_cast<void*>(nullptr), DisplayType::Image);
    slot->_setDisplayList(displayList);
}

bool BaseFactory::replaceSlotDisplay(const std::string& dragonBonesName, const std::string& armatureName,
                                     const std::string& slotName, const std::string& displayName, Slot* slot,
                                     int displayIndex) const {
    ArmatureData* armatureData = getArmatureData(armatureName, dragonBonesName);
    // Only the default skin of the source armature is searched, so displays that exist in its
    // other skins alone are not found.
    if (!armatureData || !armatureData->defaultSkin || !slot) return false;
    DisplayData* displayData = armatureData->defaultSkin->getDisplay(slotName, displayName);
    if (!displayData) return false;
    replaceDisplay(slot, displayData, displayIndex);
    return true;
}

bool BaseFactory::replaceSlotDisplayList(const std::string& dragonBonesName, const std::string& armatureName,
                                         const std::string& slotName, Slot* slot) const {
    ArmatureData* armatureData = getArmatureData(armatureName, dragonBonesName);
    if (!armatureData || !armatureData->defaultSkin || !slot) return false;
    std::vector<DisplayData*>* displays = armatureData->defaultSkin->getDisplays(slotName);
    if (!displays) return false;
    int index = 0;
    // Replaces entries from 0 upwards and does not shorten the list: with 4 displays in the slot
    // and 2 new ones, entries 2 and 3 stay as they were.
    for (DisplayData* displayData : *displays) replaceDisplay(slot, displayData, index++);
    return true;
}

// Gives each slot the displays the skin has under its name. The result is true when at least one
// slot received displays; slots that were only emptied do not count.
bool BaseFactory::replaceSkin(Armature* armature, SkinData* skin, bool isOverride,
                              const std::vector<std::string>& exclude) const {
    if (!armature || !skin) return false;
    // Counted before any slot takes the skin's lists, since the slots get pointers into that data.
    armature->_useData(dataSetOf(skin));
    bool success = false;
    // The fallback is the default skin of the armature the skin belongs to, not that of the
    // armature being dressed.
    SkinData* defaultSkin = skin->parent ? skin->parent->defaultSkin : nullptr;
    for (Slot* slot : armature->getSlots()) {
        if (std::find(exclude.begin(), exclude.end(), slot->getName()) != exclude.end()) continue;
        std::vector<DisplayData*>* displays = skin->getDisplays(slot->getName());
        if (!displays) {
            if (defaultSkin && skin != defaultSkin) displays = defaultSkin->getDisplays(slot->getName());
            if (!displays) {
                // Neither skin knows the slot: isOverride empties it, otherwise it keeps its
                // present displays. Excluded slots are left alone in both cases.
                if (isOverride) {
                    slot->setRawDisplayDatas(nullptr);
                    slot->_setDisplayList({});
                }
                continue;
            }
        }
        std::vector<std::pair<void*, DisplayType>> displayList;
        for (DisplayData* displayData : *displays) displayList.push_back(_getSlotDisplay(nullptr, displayData, nullptr, slot));
        success = true;
        slot->setRawDisplayDatas(displays);
        slot->_setDisplayList(displayList);
    }
    return success;
}

bool BaseFactory::replaceAnimation(Armature* armature, ArmatureData* armatureData, bool isReplaceAll) const {
    if (!armature || !armatureData) return false;
    SkinData* skin = armatureData->defaultSkin;
    // Without a default skin nothing is replaced, not even the armature's own animations.
    if (!skin) return false;

    Animation* animation = armature->getAnimation();
    if (isReplaceAll) {
        animation->setAnimations(armatureData->animations);
    } else {
        // The new data's animations join the armature's, replacing those of the same name.
        std::map<std::string, AnimationData*> merged = animation->getAnimations();
        // Merges into a copy, so no armature data changes. With idle and run on the armature and
        // run and jump in the new data, the result is idle, the new run and jump.
        for (const auto& entry : armatureData->animations) merged[entry.first] = entry.second;
        animation->setAnimations(merged);
    }

    // A child armature shown in a slot takes the animations of the armature
    // that the new data's skin shows at the same display index.
    for (Slot* slot : armature->getSlots()) {
        const std::vector<DisplayData*>* displays = skin->getDisplays(slot->getName());
        if (!displays) continue;
        const auto& displayList = slot->getDisplayList();
        // Stops at the shorter list, because the two armatures may have different numbers of
        // displays in a slot of the same name.
        for (std::size_t i = 0; i < displayList.size() && i < displays->size(); ++i) {
            // The pointer is an Armature only if the entry's type says so. It must not be used
            // before the type check below.
            auto* child = static_cast<Armature*>(displayList[i].first);
            auto* data = (*displays)[i];
            if (displayList[i].second != DisplayType::Armature || !child || !data || data->type != DisplayType::Armature) continue;
            // Found through this factory by the data's own name, as the
            // official runtime does: data stored under another name gives
            // its child armatures nothing.
            const std::string& childName = data->path.empty() ? data->name : data->path;
            // The name of the data set is needed for the lookup, so armature data without a parent
            // set gives the children nothing.
            ArmatureData* childData = armatureData->parent ? getArmatureData(childName, armatureData->parent->name) : nullptr;
            // Recurses with the same mode, so nested child armatures are reached as well. A child
            // that cannot be replaced does not change the result for its parent.
            if (childData) replaceAnimation(child, childData, isReplaceAll);
        }
    }
    return true;
}

}  // namespace dragonBones

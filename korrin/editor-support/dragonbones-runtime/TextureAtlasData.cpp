/*
 * Keeps the regions of an atlas page by name and takes them out of use when the page goes back to
 * the pool. Resetting a page first clears the pointers that image displays, mesh displays and
 * armature slots hold to its regions, then pools the regions themselves. Each region owns its
 * frame rectangle, which is freed on reset or when another one replaces it.
 */
#include "korrin/editor-support/dragonbones-runtime/TextureAtlasData.h"

#include <unordered_set>

#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/DataModel.h"
#include "korrin/editor-support/dragonbones-runtime/Slot.h"

namespace dragonBones {

namespace {
// What shows a region of the atlas shows none from now on: the image and
// mesh displays of the data sets and the slots of the armatures that took one.
void forgetRegions(const std::map<std::string, TextureData*>& textures) {
    std::unordered_set<const TextureData*> regions;
    for (const auto& entry : textures) regions.insert(entry.second);
    const std::size_t image = ImageDisplayData::getTypeIndex(), mesh = MeshDisplayData::getTypeIndex(),
                      armature = Armature::getTypeIndex();
    BaseObject::forEachObject([&](BaseObject* object) {
        const std::size_t type = object->getClassTypeIndex();
        if (type == image) {
            auto* display = static_cast<ImageDisplayData*>(object);
            if (regions.count(display->texture)) display->texture = nullptr;
        } else if (type == mesh) {
            auto* display = static_cast<MeshDisplayData*>(object);
            if (regions.count(display->texture)) display->texture = nullptr;
        } else if (type == armature && !object->isInPool()) {
            for (Slot* slot : static_cast<Armature*>(object)->getSlots()) {
                // The slot has to be marked dirty as well as cleared, because what it shows was
                // built from the region that is going away.
                if (!regions.count(slot->_textureData)) continue;
                slot->_textureData = nullptr;
                slot->_displayDirty = true;
            }
        }
    });
}
}  // namespace

void TextureAtlasData::resetForPool() {
    // Must come before the loop below: the map still lists the regions here, and none of them has
    // been recycled yet.
    if (!textures.empty()) forgetRegions(textures);
    for (auto& entry : textures) entry.second->returnToPool();
    textures.clear();
    autoSearch = false;
    width = 0;
    height = 0;
    scale = 1.0f;
    name.clear();
    imagePath.clear();
}

void TextureAtlasData::addTexture(TextureData* value) {
    // A null value or a taken name changes nothing, so the value keeps its old parent and is not
    // returned to the pool with this page.
    if (!value || textures.count(value->name)) return;
    textures[value->name] = value;
    value->parent = this;
}

TextureData* TextureAtlasData::getTexture(const std::string& textureName) const {
    auto it = textures.find(textureName);
    return it != textures.end() ? it->second : nullptr;
}

void TextureData::resetForPool() {
    delete frame;
    frame = nullptr;
    rotated = false;
    name.clear();
    region.clear();
    parent = nullptr;
}

void TextureData::setFrame(Rectangle* value) {
    // Setting the rectangle already held must not reach the delete, which would leave frame
    // pointing at freed memory.
    if (value == frame) return;
    delete frame;
    frame = value;
}

}  // namespace dragonBones

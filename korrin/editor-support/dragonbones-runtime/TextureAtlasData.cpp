#include "korrin/editor-support/dragonbones-runtime/TextureAtlasData.h"

namespace dragonBones {

void TextureAtlasData::resetForPool() {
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
    if (value == frame) return;
    delete frame;
    frame = value;
}

}  // namespace dragonBones

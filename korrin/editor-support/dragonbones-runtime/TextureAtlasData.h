// A texture atlas page and its regions, as read from a "_tex.json" file.
// The engine derives both classes to attach its textures (createTexture makes
// the engine's region record).
#pragma once

#include <map>
#include <string>

#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"
#include "korrin/editor-support/dragonbones-runtime/Geometry.h"

namespace dragonBones {

class TextureData;

class TextureAtlasData : public BaseObject {
public:
    bool autoSearch;
    unsigned width;
    unsigned height;
    float scale;
    std::string name;
    std::string imagePath;
    std::map<std::string, TextureData*> textures;

    virtual TextureData* createTexture() const = 0;
    // Adds under the region's name unless the name is taken; becomes its parent.
    virtual void addTexture(TextureData* value);
    TextureData* getTexture(const std::string& textureName) const;
    const std::map<std::string, TextureData*>& getTextures() const { return textures; }

protected:
    void resetForPool() override;
};

class TextureData : public BaseObject {
public:
    static Rectangle* createRectangle() { return new Rectangle(); }

    bool rotated;
    std::string name;
    // Packed pixels on the page.
    Rectangle region;
    // The untrimmed frame (x, y <= 0 inside it); null when not trimmed. Owned.
    Rectangle* frame = nullptr;
    TextureAtlasData* parent;

    Rectangle* getRegion() { return &region; }
    Rectangle* getFrame() const { return frame; }
    void setFrame(Rectangle* value);
    TextureAtlasData* getParent() const { return parent; }
    void setParent(TextureAtlasData* value) { parent = value; }

protected:
    void resetForPool() override;
};

}  // namespace dragonBones

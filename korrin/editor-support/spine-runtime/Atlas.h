// The text atlas of the 3.8 line: pages (image, size, format, filters,
// wraps) and the regions packed on them (position, packed and original size,
// trim offset, rotation, frame index), with their texture coordinates. Page
// images come from a TextureLoader, which hangs the texture on the page as
// its renderer object.
//
// The parser takes outside files: it tolerates indentation, unknown keys and
// a missing final line break, and stops at the first malformed line,
// keeping what it read before.
#pragma once

#include "korrin/editor-support/spine-runtime/SpineCore.h"

namespace spine {

enum Format {
    Format_Alpha,
    Format_Intensity,
    Format_LuminanceAlpha,
    Format_RGB565,
    Format_RGBA4444,
    Format_RGB888,
    Format_RGBA8888
};

enum TextureFilter {
    TextureFilter_Unknown,
    TextureFilter_Nearest,
    TextureFilter_Linear,
    TextureFilter_MipMap,
    TextureFilter_MipMapNearestNearest,
    TextureFilter_MipMapLinearNearest,
    TextureFilter_MipMapNearestLinear,
    TextureFilter_MipMapLinearLinear
};

enum TextureWrap { TextureWrap_MirroredRepeat, TextureWrap_ClampToEdge, TextureWrap_Repeat };

class AtlasPage : public SpineObject, public HasRendererObject {
public:
    explicit AtlasPage(const String& name) : name(name) {}
    String name;
    String texturePath;
    Format format = Format_RGBA8888;
    TextureFilter minFilter = TextureFilter_Nearest;
    TextureFilter magFilter = TextureFilter_Nearest;
    TextureWrap uWrap = TextureWrap_ClampToEdge;
    TextureWrap vWrap = TextureWrap_ClampToEdge;
    int width = 0, height = 0;
};

class AtlasRegion : public SpineObject {
public:
    AtlasPage* page = nullptr;
    String name;
    int x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 0, v2 = 0;
    float offsetX = 0, offsetY = 0;
    int originalWidth = 0, originalHeight = 0;
    int index = -1;
    bool rotate = false;
    int degrees = 0;
    Vector<int> splits;
    Vector<int> pads;
};

class TextureLoader : public SpineObject {
public:
    TextureLoader();
    ~TextureLoader() override;
    virtual void load(AtlasPage& page, const String& path) = 0;
    virtual void unload(void* texture) = 0;
};

class Atlas : public SpineObject {
public:
    // Reads the atlas file through the extension; page images are looked up
    // beside it.
    Atlas(const String& path, TextureLoader* textureLoader, bool createTexture = true);
    Atlas(const char* data, int length, const char* dir, TextureLoader* textureLoader, bool createTexture = true);
    ~Atlas() override;

    // Makes v2 the top and v the bottom of every region (for y-up textures).
    void flipV();
    // The first region of that name (any frame index), or null.
    AtlasRegion* findRegion(const String& name);

    Vector<AtlasPage*>& getPages() { return _pages; }
    Vector<AtlasRegion*>& getRegions() { return _regions; }

private:
    void load(const char* begin, const char* end, const char* dir);

    Vector<AtlasPage*> _pages;
    Vector<AtlasRegion*> _regions;
    TextureLoader* _textureLoader;
    bool _createTexture;
};

}  // namespace spine

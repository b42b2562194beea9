// Readers of DragonBones data: JSONDataParser reads "_ske.json" text (5.x,
// also the older keys real 5.5 exports still carry), BinaryDataParser reads
// ".dbbin" (format 1.0: a JSON header with the heavy data in packed arrays).
// Both build the same DragonBonesData, packed arrays included. The atlas
// reader fills a TextureAtlasData from "_tex.json".
//
// Every count, offset and index of the input is checked while parsing
// (against the packed arrays, the vertex count, the bone list); a bad file
// fails the whole parse with one log line and returns null, and nothing of it
// is left behind.
//
// Threading: a parser object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <string>

namespace dragonBones {

class DragonBonesData;
class TextureAtlasData;

class DataParser {
public:
    virtual ~DataParser() = default;
    // JSON: rawData is NUL-terminated text (length ignored when 0).
    // Binary: rawData holds `length` bytes starting with "DBDT".
    virtual DragonBonesData* parseDragonBonesData(const char* rawData, std::size_t length, float scale) = 0;
    // Fills textureAtlasData (which the caller made) from atlas JSON text.
    // scale 1 takes the file's own "scale" (as 1 / scale); false on a bad file.
    virtual bool parseTextureAtlasData(const char* rawData, TextureAtlasData& textureAtlasData, float scale);

    // The last failure, for tests and logs.
    const std::string& lastError() const { return _lastError; }

protected:
    std::string _lastError;
};

}  // namespace dragonBones

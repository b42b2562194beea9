/*
 * Collects what the GL driver reports into capability flags and a dictionary of named values,
 * which also holds settings from files and callers. The first getInstance() reads the driver, so a
 * GL context must be current by then. Gathering and setValue overwrite entries, while
 * loadConfigFile only adds missing ones, so the order of calls decides which value getValue
 * returns.
 */
#include "platform/Configuration.h"

#include <GL/glew.h>

#include <cstring>
#include <new>

#include "base/FileUtils.h"

namespace korrin {

namespace {

Configuration* instance = nullptr;

constexpr int32_t kCompressedRGB8ETC2 = 0x9274;
constexpr int32_t kCompressedRGBA8ETC2EAC = 0x9278;

// glGetString returns null on an error, and building a std::string from null is undefined, so null
// becomes an empty text.
std::string glText(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// A plain substring search, so a name given without its vendor prefix matches any vendor's
// variant. A null list supports nothing.
bool hasExtension(const char* extensions, const char* name) {
    return extensions != nullptr && std::strstr(extensions, name) != nullptr;
}

}  // namespace

// After destroyInstance the next call builds a new object and reads the driver again; values set
// or loaded before are gone. If the allocation fails the result is null and the next call tries
// again.
Configuration* Configuration::getInstance() {
    if (instance == nullptr) {
        instance = new (std::nothrow) Configuration();
        if (instance != nullptr) {
            instance->init();
        }
    }
    return instance;
}

void Configuration::destroyInstance() {
    if (instance != nullptr) {
        instance->release();
        instance = nullptr;
    }
}

Configuration::~Configuration() = default;

Configuration::DriverReport Configuration::readDriverReport() {
    DriverReport report;
    report.vendor = glText(GL_VENDOR);
    report.renderer = glText(GL_RENDERER);
    report.version = glText(GL_VERSION);
    // Kept as the driver's own pointer, null included. A core profile context returns null for
    // this query.
    report.extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Starts at 0, so a failed query leaves the format list empty. The count is needed first
    // because the second query writes that many values into the array.
    GLint count = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
    if (count > 0) {
        report.compressedFormats.resize(static_cast<size_t>(count));
        glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, report.compressedFormats.data());
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &report.maxTextureSize);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &report.maxTextureUnits);
    return report;
}

bool Configuration::init() {
    gatherGPUInfo();
    valueDict["compiled_with_profiler"] = Value(false);
    valueDict["compiled_with_gl_state_cache"] = Value(true);
    valueDict["build_type"] = Value("RELEASE");
    return true;
}

void Configuration::gatherGPUInfo() {
    gatherGPUInfo(readDriverReport());
}

// Works only from the report, so it makes no GL calls itself. Running it again replaces the flags
// and the entries it wrote before.
void Configuration::gatherGPUInfo(const DriverReport& report) {
    valueDict["gl.vendor"] = Value(report.vendor);
    valueDict["gl.renderer"] = Value(report.renderer);
    valueDict["gl.version"] = Value(report.version);

    // Copies the pointer, not the text, so the string must outlive this object's use of it.
    glExtensions = report.extensions;

    int etc2Formats = 0;
    for (int32_t format : report.compressedFormats) {
        if (format == kCompressedRGB8ETC2 || format == kCompressedRGBA8ETC2EAC) {
            ++etc2Formats;
        }
    }
    // Both the RGB and the RGBA format are needed: a list with 0x9274 and 0x9278 counts 2 and
    // passes, while 0x9274 alone counts 1 and does not.
    etc2 = etc2Formats >= 2;
    valueDict["gl.supports_ETC2"] = Value(etc2);

    maxTextureSize = report.maxTextureSize;
    valueDict["gl.max_texture_size"] = Value(maxTextureSize);
    maxTextureUnits = report.maxTextureUnits;
    valueDict["gl.max_texture_units"] = Value(maxTextureUnits);

    struct Search {
        bool* flag;
        const char* extension;  // null: always true
        const char* key;
    };
    // Each row ties a member flag to its extension and dictionary key, so the loop below sets flag
    // and entry to the same value. A new capability needs only a new row.
    const Search searches[] = {
        {&etc1, "GL_OES_compressed_ETC1_RGB8_texture", "gl.supports_ETC1"},
        {&s3tc, "GL_EXT_texture_compression_s3tc", "gl.supports_S3TC"},
        {&atitc, "GL_AMD_compressed_ATC_texture", "gl.supports_ATITC"},
        {&pvrtc, "GL_IMG_texture_compression_pvrtc", "gl.supports_PVRTC"},
        {&npot, nullptr, "gl.supports_NPOT"},
        {&bgra8888, "GL_IMG_texture_format_BGRA888", "gl.supports_BGRA8888"},
        {&discardFramebuffer, "GL_EXT_discard_framebuffer", "gl.supports_discard_framebuffer"},
        {&mapBuffer, "GL_OES_mapbuffer", "gl.supports_OES_map_buffer"},
        {&oesDepth24, "GL_OES_depth24", "gl.supports_OES_depth24"},
        {&oesPackedDepthStencil, "GL_OES_packed_depth_stencil", "gl.supports_OES_packed_depth_stencil"},
        {&floatTexture, "GL_ARB_texture_float", "gl.supports_float_texture"},
        {&vertexArrayObject, "vertex_array_object", "gl.supports_vertex_array_object"},
    };
    for (const Search& search : searches) {
        *search.flag = search.extension == nullptr || hasExtension(glExtensions, search.extension);
        valueDict[search.key] = Value(*search.flag);
    }
    // Set without a driver query, and has no dictionary entry.
    standardDerivatives = true;
}

// The default is used only when the key is absent; a stored empty value is returned as it is.
Value Configuration::getValue(const std::string& key, const Value& defaultValue) const {
    auto found = valueDict.find(key);
    return found != valueDict.end() ? found->second : defaultValue;
}

void Configuration::setValue(const std::string& key, const Value& value) {
    valueDict[key] = value;
}

std::string Configuration::getInfo() const {
    return Value(valueDict).getDescription();
}

// Expects a "metadata" map whose "format" is 1 and a "data" map. All checks come before the first
// insertion, so a file of another shape changes nothing.
void Configuration::loadConfigFile(const std::string& filename) {
    ValueMap dict = FileUtils::getInstance()->getValueMapFromFile(filename);
    auto metadata = dict.find("metadata");
    if (metadata == dict.end() || metadata->second.getType() != Value::Type::MAP) {
        return;
    }
    const ValueMap& meta = metadata->second.asValueMap();
    auto format = meta.find("format");
    if (format == meta.end() || format->second.asInt() != 1) {
        return;
    }
    auto data = dict.find("data");
    if (data == dict.end() || data->second.getType() != Value::Type::MAP) {
        return;
    }
    for (const auto& entry : data->second.asValueMap()) {
        // emplace keeps an existing entry: a file's "gl.max_texture_size" cannot replace the
        // gathered one, and of two files that share a key the first one loaded wins.
        valueDict.emplace(entry.first, entry.second);
    }
}

// Changes the flags only; the dictionary entries keep their gathered values, and a later
// gatherGPUInfo sets these flags anew.
void Configuration::overrideSupport(bool pvrtcSupport, bool npotSupport, bool bgraSupport) {
    pvrtc = pvrtcSupport;
    npot = npotSupport;
    bgra8888 = bgraSupport;
}

}  // namespace korrin

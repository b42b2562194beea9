/*
 * Keeps one shared record of GL bindings, vertex attributes and unpack settings, and consults or
 * updates it before calling GL. Buffer, vertex-array and attribute-enable calls that would change
 * nothing stop at the record, while texture binds and attribute pointers are forwarded even when
 * unchanged. vertexAttribPointer stores the array buffer recorded at that moment, so bindBuffer
 * has to come first. Pixel data takes a separate path: pixelStorei stores the two switches,
 * prepareTexImagePixels hands them to preparePixels, and the result is either the caller's pointer
 * or the shared scratch buffer.
 */
#include "renderer/GLStateCache.h"

#include <cstring>
#include <vector>

#include "platform/Application.h"
#include "renderer/RendererLog.h"

namespace korrin {
namespace glcache {

namespace {

// In the int fields -1 means unknown, so the next bind goes through to GL. 0 could not serve for
// that, because it is a real state: nothing bound.
struct CachedState {
    int arrayBuffer = -1;
    int elementArrayBuffer = -1;
    int vertexArray = -1;
    int unpackAlignment = -1;
    // Bit i stands for attribute i; only the low 16 bits are used.
    uint32_t enabledAttributes = 0;
    uint8_t activeUnit = 0;
    bool unpackFlipY = false;
    bool unpackPremultiplyAlpha = false;
    // Name that bindFramebuffer substitutes for the default framebuffer in render-texture mode;
    // reset() leaves it alone.
    GLuint renderTextureFramebuffer = 0;
    TextureBinding textureUnits[kMaxTextureUnits];
    VertexAttributePointer attributes[kMaxVertexAttributes];
};

CachedState state;

// Rewritten pixels of the last preparation; grows, never shrinks.
std::vector<uint8_t>& scratch() {
    static std::vector<uint8_t> buffer;
    return buffer;
}

// table[a * 256 + c] = ceil(a * c / 255).
const uint8_t* premultiplyTable() {
    // Built on the first call and kept for the life of the process, so callers may hold the
    // pointer.
    static const uint8_t* table = [] {
        uint8_t* built = new uint8_t[256 * 256];
        // Adding 254 before the integer division rounds up: a = 128, c = 100 gives 13054 / 255 =
        // 51, where the exact quotient is 50.2. Alpha 255 returns c itself and alpha 0 returns 0.
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c) built[a * 256 + c] = uint8_t((a * c + 254) / 255);
        return built;
    }();
    return table;
}

bool isPacked16(GLenum type) {
    return type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1;
}

// Types outside this list count as 0 bytes, so their attributes add nothing to
// getVertexBytesOfBoundArrayBuffer.
int componentBytes(GLenum type) {
    switch (type) {
        case GL_BYTE:
        case GL_UNSIGNED_BYTE: return 1;
        case GL_SHORT:
        case GL_UNSIGNED_SHORT: return 2;
        case GL_FLOAT: return 4;
        default: return 0;
    }
}

}  // namespace

// Texture-unit records, the active unit and the render-texture framebuffer survive. Afterwards the
// next enable of an attribute reaches GL, while a disable is skipped until an enable has been
// recorded.
void reset() {
    state.arrayBuffer = -1;
    state.elementArrayBuffer = -1;
    state.vertexArray = -1;
    state.unpackAlignment = -1;
    state.enabledAttributes = 0;
    for (VertexAttributePointer& attribute : state.attributes) attribute = VertexAttributePointer();
    state.unpackFlipY = false;
    state.unpackPremultiplyAlpha = false;
}

void activeTexture(GLenum unit) {
    // The subtraction is unsigned, so a value below GL_TEXTURE0 wraps to a huge number and this
    // one comparison rejects both ends of the range. GL still gets the call and judges the value
    // itself.
    if (unit - GL_TEXTURE0 < GLenum(kMaxTextureUnits)) state.activeUnit = uint8_t(unit - GL_TEXTURE0);
    glActiveTexture(unit);
}

void bindTexture(GLenum target, GLuint texture) {
    // A unit has a single record: binding a second target on it replaces the first target's entry,
    // although GL keeps a binding per target.
    state.textureUnits[state.activeUnit] = TextureBinding{target, texture};
    glBindTexture(target, texture);
}

uint32_t getActiveTextureUnit() { return state.activeUnit; }

const TextureBinding* getTextureBinding(uint32_t unit) {
    if (unit >= uint32_t(kMaxTextureUnits)) return nullptr;
    return &state.textureUnits[unit];
}

void bindBuffer(GLenum target, GLuint buffer) {
    // Targets other than these two have no record, so their binds reach GL every time.
    int* cached = target == GL_ARRAY_BUFFER           ? &state.arrayBuffer
                  : target == GL_ELEMENT_ARRAY_BUFFER ? &state.elementArrayBuffer
                                                      : nullptr;
    if (cached) {
        if (*cached == int(buffer)) return;
        *cached = int(buffer);
    }
    glBindBuffer(target, buffer);
}

void deleteBuffers(GLsizei count, const GLuint* buffers) {
    for (GLsizei i = 0; i < count; ++i) {
        // GL drops the binding of a deleted buffer and may hand its name out again. If the record
        // still said 7 after buffer 7 was deleted, binding a new buffer 7 would be skipped.
        if (int(buffers[i]) == state.arrayBuffer)
            state.arrayBuffer = -1;
        else if (int(buffers[i]) == state.elementArrayBuffer)
            state.elementArrayBuffer = -1;
    }
    glDeleteBuffers(count, buffers);
}

int getBoundArrayBuffer() { return state.arrayBuffer; }
int getBoundElementArrayBuffer() { return state.elementArrayBuffer; }

void bindVertexArray(GLuint array) {
    if (state.vertexArray == int(array)) return;
    state.vertexArray = int(array);
    glBindVertexArray(array);
}

int getBoundVertexArray() { return state.vertexArray; }

void bindFramebuffer(GLenum target, GLuint framebuffer) {
    Application* application = Application::getInstance();
    if (application && application->isRenderTextureMode() && target == GL_FRAMEBUFFER &&
        int(framebuffer) == application->getDefaultFramebuffer()) {
        framebuffer = state.renderTextureFramebuffer;
    }
    glBindFramebuffer(target, framebuffer);
}

void setRenderTextureFramebuffer(GLuint framebuffer) { state.renderTextureFramebuffer = framebuffer; }

void enableVertexAttribArray(GLuint index) {
    // Besides protecting the attribute table, this limit keeps the shift below within the 32-bit
    // mask. Larger indices never reach GL.
    if (index >= GLuint(kMaxVertexAttributes)) return;
    uint32_t bit = 1u << index;
    if (state.enabledAttributes & bit) return;
    state.enabledAttributes |= bit;
    glEnableVertexAttribArray(index);
}

void disableVertexAttribArray(GLuint index) {
    if (index >= GLuint(kMaxVertexAttributes)) return;
    uint32_t bit = 1u << index;
    if (!(state.enabledAttributes & bit)) return;
    glDisableVertexAttribArray(index);
    state.enabledAttributes &= ~bit;
}

void vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                         intptr_t offset) {
    if (index >= GLuint(kMaxVertexAttributes)) return;
    // GL ties an attribute to the array buffer bound at this call, not to one bound later, so the
    // record captures the same buffer.
    state.attributes[index] =
        VertexAttributePointer{index, GLuint(state.arrayBuffer), size, type, normalized, stride, offset};
    glVertexAttribPointer(index, size, type, normalized, stride, reinterpret_cast<const void*>(offset));
}

const VertexAttributePointer* getVertexAttribPointer(GLuint index) {
    if (index >= GLuint(kMaxVertexAttributes) || !(state.enabledAttributes & (1u << index))) return nullptr;
    return &state.attributes[index];
}

uint32_t getEnabledVertexAttributes() { return state.enabledAttributes; }

int getVertexBytesOfBoundArrayBuffer() {
    int bytes = 0;
    for (int index = 0; index < kMaxVertexAttributes; ++index) {
        const VertexAttributePointer& attribute = state.attributes[index];
        // Counts components actually read, not the stride: two floats plus four unsigned bytes
        // from the bound buffer give 8 + 4 = 12, whatever padding lies between vertices.
        if (!(state.enabledAttributes & (1u << index)) || int(attribute.buffer) != state.arrayBuffer) continue;
        bytes += attribute.size * componentBytes(attribute.type);
    }
    return bytes;
}

void pixelStorei(GLenum name, GLint value) {
    switch (name) {
        // The WebGL names return before glPixelStorei, since desktop GL would raise an error for
        // them. Their values take effect when pixels are prepared.
        case UNPACK_FLIP_Y_WEBGL: state.unpackFlipY = value != 0; return;
        case UNPACK_PREMULTIPLY_ALPHA_WEBGL: state.unpackPremultiplyAlpha = value != 0; return;
        case UNPACK_COLORSPACE_CONVERSION_WEBGL: return;
        case GL_UNPACK_ALIGNMENT:
            // GL refuses any other value and keeps its own: so does the cache.
            if (!isUnpackAlignment(value)) break;
            if (state.unpackAlignment == value) return;
            state.unpackAlignment = value;
            break;
        default: break;
    }
    glPixelStorei(name, value);
}

bool isUnpackAlignment(GLint value) { return value == 1 || value == 2 || value == 4 || value == 8; }

bool isUnpackFlipY() { return state.unpackFlipY; }
bool isUnpackPremultiplyAlpha() { return state.unpackPremultiplyAlpha; }
int getUnpackAlignment() { return state.unpackAlignment; }

size_t packedRowBytes(GLenum format, GLenum type, GLsizei width) {
    // A negative width would turn into an enormous size_t in the products below.
    if (width <= 0) return 0;
    // A packed type holds all channels of a pixel in one 16-bit value, so RGB and RGBA rows have
    // the same size.
    if (isPacked16(type)) return (format == GL_RGB || format == GL_RGBA) ? 2 * size_t(width) : 0;
    switch (format) {
        case GL_RGB: return 3 * size_t(width);
        case GL_RGBA: return 4 * size_t(width);
        case GL_LUMINANCE: return size_t(width);
        case GL_LUMINANCE_ALPHA: return 2 * size_t(width);
        default: return 0;
    }
}

void flipPixelRows(uint8_t* pixels, size_t rowBytes, GLsizei height) {
    if (!pixels) return;
    // With an odd height the middle row stays put: for 5 rows, 0 swaps with 4 and 1 with 3.
    for (GLsizei i = 0; i < height / 2; ++i) {
        uint8_t* top = pixels + size_t(i) * rowBytes;
        uint8_t* bottom = pixels + size_t(height - 1 - i) * rowBytes;
        uint8_t word[4];
        size_t byte = 0;
        // Going through memcpy lets rows start at any address. The loop after it swaps the
        // leftover 0 to 3 bytes, such as the last 3 of a 7-byte row.
        for (; byte + 4 <= rowBytes; byte += 4) {
            std::memcpy(word, top + byte, 4);
            std::memcpy(top + byte, bottom + byte, 4);
            std::memcpy(bottom + byte, word, 4);
        }
        for (; byte < rowBytes; ++byte) {
            uint8_t swapped = top[byte];
            top[byte] = bottom[byte];
            bottom[byte] = swapped;
        }
    }
}

void premultiplyPixels(const uint8_t* source, uint8_t* destination, GLenum format, GLsizei width, GLsizei height) {
    if (!source || !destination || width <= 0 || height <= 0) return;
    size_t pixels = size_t(width) * size_t(height);
    const uint8_t* table = premultiplyTable();
    if (format == GL_RGBA) {
        for (size_t i = 0; i < pixels; ++i, source += 4, destination += 4) {
            // The alpha row is picked before anything is written, and each channel is read before
            // its own byte is overwritten, which is what allows source and destination to be the
            // same.
            const uint8_t* row = table + source[3] * 256;
            destination[0] = row[source[0]];
            destination[1] = row[source[1]];
            destination[2] = row[source[2]];
            destination[3] = source[3];
        }
    } else if (format == GL_LUMINANCE_ALPHA) {
        for (size_t i = 0; i < pixels; ++i, source += 2, destination += 2) {
            destination[0] = table[source[1] * 256 + source[0]];
            destination[1] = source[1];
        }
    } else if (source != destination) {
        // Skipped when both pointers are equal: there is nothing to change, and memcpy must not be
        // given overlapping ranges.
        size_t rowBytes = packedRowBytes(format, GL_UNSIGNED_BYTE, width);
        std::memcpy(destination, source, rowBytes * size_t(height));
    }
}

const void* preparePixels(GLenum format, GLenum type, GLsizei width, GLsizei height, size_t dataLength,
                          const void* pixels, bool flipY, bool premultiplyAlpha, GLint alignment) {
    if (!pixels || width <= 0 || height <= 0) return pixels;
    size_t rowBytes = packedRowBytes(format, type, width);
    // A single row has nothing to flip, and a format without a known row size cannot be flipped.
    bool flip = flipY && rowBytes > 0 && height > 1;
    bool premultiply = premultiplyAlpha && type == GL_UNSIGNED_BYTE && (format == GL_RGBA || format == GL_LUMINANCE_ALPHA);
    if (!flip && !premultiply) return pixels;

    // GL reads each row but the last padded to the unpack alignment.
    size_t step = alignment > 1 ? (rowBytes + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment) : rowBytes;
    // The last row carries no padding. An RGB image 3 wide and 2 high at alignment 4 has rowBytes
    // 9 and step 12, so it needs 12 + 9 = 21 bytes, not 24.
    size_t imageBytes = step * size_t(height - 1) + rowBytes;
    if (dataLength < imageBytes) {
        KR_LOGW(63, "Pixel data of %zu bytes is shorter than a %dx%d image of %zu bytes; unpack switches not applied\n",
                dataLength, width, height, imageBytes);
        return pixels;
    }
    // The whole of the caller's data is copied, padding included, so that the upload finds every
    // byte it reads; then the rows move and change in place.
    std::vector<uint8_t>& buffer = scratch();
    // Growing may move the storage, which invalidates the pointer returned by an earlier
    // preparation.
    if (buffer.size() < dataLength) buffer.resize(dataLength);
    const uint8_t* source = static_cast<const uint8_t*>(pixels);
    std::memcpy(buffer.data(), source, dataLength);
    for (GLsizei row = 0; row < height; ++row) {
        uint8_t* destination = buffer.data() + size_t(row) * step;
        // Rows are read from the caller's data, not from the buffer, so a row already replaced is
        // never used as a source.
        if (flip) std::memcpy(destination, source + size_t(height - 1 - row) * step, rowBytes);
        // One row at a time, after the flip, so that padding bytes between rows are not treated as
        // pixels.
        if (premultiply) premultiplyPixels(destination, destination, format, width, 1);
    }
    return buffer.data();
}

const void* prepareTexImagePixels(GLenum format, GLsizei width, GLsizei height, size_t dataLength, const void* pixels,
                                  GLenum type, GLint alignment) {
    // The alignment is the caller's argument; the cached unpack alignment is not consulted here.
    return preparePixels(format, type, width, height, dataLength, pixels, state.unpackFlipY,
                         state.unpackPremultiplyAlpha, alignment);
}

void viewport(GLint x, GLint y, GLsizei width, GLsizei height) { glViewport(x, y, width, height); }
void scissor(GLint x, GLint y, GLsizei width, GLsizei height) { glScissor(x, y, width, height); }

}  // namespace glcache
}  // namespace korrin

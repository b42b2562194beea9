// What the engine knows of the current GL state, so that redundant binds can
// be skipped, other code can ask what is bound, and the off-screen target can
// stand in for the default framebuffer. It also emulates the two WebGL-only
// unpack switches (flip-Y, premultiplied alpha) by rewriting pixel data before
// an upload. reset() forgets the buffer, attribute and unpack state without a
// GL call; the run loop calls it at every start and restart of the scripts.
//
// Design decisions:
// - Buffer, vertex-array, attribute-array and unpack-alignment changes made
//   straight in GL leave the cache stale until the next reset().
// - Texture-unit records follow only the binds made through the cache; the
//   device layer draws through it too, and its uploads give back the unit and
//   the binding they borrow.
// - Pixel rewriting never touches the caller's memory: the rewritten pixels
//   live in one reusable scratch buffer, valid until the next preparation.
// - Attribute offsets are pointer-sized, exactly what glVertexAttribPointer got.
//
// Threading: main thread only (the thread that owns the GL context).
#pragma once

#include <GL/glew.h>
#include <cstddef>
#include <cstdint>

namespace korrin {
namespace glcache {

constexpr int kMaxVertexAttributes = 16;
constexpr int kMaxTextureUnits = 32;

// The WebGL-only pixel-store names, which desktop GL does not know.
constexpr GLenum UNPACK_FLIP_Y_WEBGL = 0x9240;
constexpr GLenum UNPACK_PREMULTIPLY_ALPHA_WEBGL = 0x9241;
constexpr GLenum UNPACK_COLORSPACE_CONVERSION_WEBGL = 0x9243;

struct VertexAttributePointer {
    GLuint index = 0;
    GLuint buffer = 0;
    GLint size = 0;
    GLenum type = GL_UNSIGNED_BYTE;
    GLboolean normalized = GL_FALSE;
    GLsizei stride = 0;
    intptr_t offset = 0;
};

struct TextureBinding {
    GLenum target = GL_TEXTURE_2D;
    GLuint texture = 0;
};

void reset();

void activeTexture(GLenum unit);
void bindTexture(GLenum target, GLuint texture);
// The unit that bindTexture records into (0..31).
uint32_t getActiveTextureUnit();
// The record of texture unit `unit`, or null when unit >= 32.
const TextureBinding* getTextureBinding(uint32_t unit);

void bindBuffer(GLenum target, GLuint buffer);
void deleteBuffers(GLsizei count, const GLuint* buffers);
int getBoundArrayBuffer();
int getBoundElementArrayBuffer();

void bindVertexArray(GLuint array);
int getBoundVertexArray();

void bindFramebuffer(GLenum target, GLuint framebuffer);
void setRenderTextureFramebuffer(GLuint framebuffer);

void enableVertexAttribArray(GLuint index);
void disableVertexAttribArray(GLuint index);
void vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                         intptr_t offset);
// The record of attribute `index`, or null when index >= 16 or the attribute
// is not enabled in the cache.
const VertexAttributePointer* getVertexAttribPointer(GLuint index);
uint32_t getEnabledVertexAttributes();
// Bytes per vertex that the enabled attributes sourced from the bound array
// buffer read (byte/short/float components only).
int getVertexBytesOfBoundArrayBuffer();

// GL_UNPACK_ALIGNMENT reaches GL only when it changes; a value GL refuses
// (any but 1, 2, 4, 8) reaches GL, which keeps its alignment, and leaves the
// cache as it was.
void pixelStorei(GLenum name, GLint value);
bool isUnpackAlignment(GLint value);
bool isUnpackFlipY();
bool isUnpackPremultiplyAlpha();
int getUnpackAlignment();

// Applies the scripts' two unpack switches to pixels about to be uploaded and
// returns what to upload: `pixels` itself when nothing applies, else the
// scratch buffer. Rows lie `alignment` apart as GL reads them (each row but the
// last padded to the unpack alignment in force for the upload); the padding
// is kept. `dataLength` is the real size of the caller's data; when it is too
// short for the image the pixels are returned unchanged (with a log line)
// rather than read past their end.
const void* prepareTexImagePixels(GLenum format, GLsizei width, GLsizei height, size_t dataLength,
                                  const void* pixels, GLenum type = GL_UNSIGNED_BYTE, GLint alignment = 1);
// The same with the switches given by the caller; the device layer's own
// uploads use it so that they never disturb the scripts' switches.
const void* preparePixels(GLenum format, GLenum type, GLsizei width, GLsizei height, size_t dataLength,
                          const void* pixels, bool flipY, bool premultiplyAlpha, GLint alignment = 1);

// Bytes of one tightly packed row of `format`/`type`, or 0 for the formats
// the switches leave alone (alpha, depth, compressed data).
size_t packedRowBytes(GLenum format, GLenum type, GLsizei width);
// Swaps row i with row height - 1 - i for the first half of the rows.
void flipPixelRows(uint8_t* pixels, size_t rowBytes, GLsizei height);
// Colour channels times alpha (rounded up) for RGBA and luminance-alpha bytes;
// other formats are copied unchanged. `source` and `destination` may be equal.
void premultiplyPixels(const uint8_t* source, uint8_t* destination, GLenum format, GLsizei width, GLsizei height);

void viewport(GLint x, GLint y, GLsizei width, GLsizei height);
void scissor(GLint x, GLint y, GLsizei width, GLsizei height);

}  // namespace glcache
}  // namespace korrin

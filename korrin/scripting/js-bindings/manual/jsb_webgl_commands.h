// The batched WebGL command stream: `_flushCommands(count, commands, extra)` runs the GL commands
// that a script wrote into a Float32Array, record by record, in one native call.
//
// A record is an opcode float followed by its operands, one float each (enums and names as
// unsigned, ints truncated toward zero, booleans as the low 8 bits of an int); the vector records
// carry their own value count n. The decoder reads the floats in place and never past the
// array: the first `count` floats must lie within the view, and a record that would pass them,
// an opcode without a command, a negative n, or a vertex-attribute vector shorter than the values
// its command reads ends the stream there with a false answer (what ran before stays done).
//
// Design decisions:
// - The draw commands run the direct calls' checks (program in use, the bound buffers large
//   enough), vertexAttribPointer refuses a missing array buffer (its other WebGL tests are
//   left to the direct call), and the copy-texture and renderbuffer-storage commands the size
//   checks; a failing check latches its
//   WebGL error and skips that one command, as a direct call would, and the stream goes on.
// - bindFramebuffer with a target other than GL_FRAMEBUFFER latches GL_INVALID_ENUM and stops
//   the stream with false.
//
// Threading: main thread only, with the GL context current.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>

namespace se {
class CallState;
}

namespace korrin::webgl {

// The length in floats of the record at `record` (opcode included), or 0 when the record breaks
// the stream's rules or would end past `end`. Reads nothing at or past `end`.
uint32_t commandRecordLength(const float* record, const float* end);
// Runs `floatCount` floats of commands; false at the first record that breaks the rules or at a
// failing bindFramebuffer.
bool runCommandStream(const float* stream, size_t floatCount);

// The checks the direct calls and the stream share (each latches its error and answers false).
bool checkDrawArrays(GLint first, GLsizei count);
bool checkDrawElements(GLsizei count, GLenum type, GLint offset);
bool checkVertexAttribPointer(GLenum type, GLsizei stride, GLint offset);
// Without an array buffer an attribute offset would be read as an address in the program's memory.
bool checkArrayBufferBound();
// Sizes against the driver's limits, as WebGL tests them (GL_INVALID_VALUE): a texture level
// (negative or past the last level, or wider or higher than the limit at that level, the cube-map
// limit for the cube faces), a sub-rectangle (negative offsets, or reaching past the largest
// level the texture can have) and a renderbuffer.
bool checkTextureImageSize(GLenum target, GLint level, GLsizei width, GLsizei height);
bool checkTextureSubImageSize(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                              GLsizei height);
bool checkRenderbufferSize(GLsizei width, GLsizei height);
// A depth-stencil attachment goes in as both the depth and the stencil attachment.
void attachFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget, GLuint renderbuffer);

}  // namespace korrin::webgl

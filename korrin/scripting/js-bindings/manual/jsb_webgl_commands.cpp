/*
 * Decodes a packed stream of floats into GL calls, so that a script hands over a whole batch in
 * one native call. The script entry checks the count, the array and its alignment;
 * runCommandStream then walks the records. For each one commandRecordLength first proves that it
 * lies within the stream, and the switch reads the operands without further bounds checks.
 * Commands that bind, attach or delete also update the name maps and the holds that keep script
 * objects in use from being collected. A broken record ends the walk, with the commands before it
 * already carried out.
 */
#include "korrin/scripting/js-bindings/manual/jsb_webgl_commands.h"

#include <cstdlib>

#include "base/IntegerConversion.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "korrin/scripting/js-bindings/manual/jsb_webgl_shape.h"
#include "renderer/GLStateCache.h"

namespace korrin::webgl {

namespace {

// Operand readings. Out-of-range floats (negative, huge, NaN) take the engine's one defined rule.
inline GLuint u(float f)
{
    // Converting a float outside the target range to an integer is undefined in C++, so such
    // values go to truncateToInteger. 4294967296 is 2^32, the first value that no longer fits a
    // GLuint; NaN fails both comparisons and takes the same path.
    return f >= 0.0f && f < 4294967296.0f ? static_cast<GLuint>(f) : truncateToInteger<GLuint>(f);
}
inline GLint i(float f)
{
    // The plain cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2. The value -2147483648
    // would fit a GLint, but the strict comparison sends it to truncateToInteger as well.
    return f > -2147483648.0f && f < 2147483648.0f ? static_cast<GLint>(f) : truncateToInteger<GLint>(f);
}
// The fraction is dropped before the bits are taken, so 0.5 reads as false, and so does 256, whose
// low 8 bits are clear.
inline GLboolean b(float f) { return static_cast<GLboolean>(i(f) & 0xFF); }

// Fixed record lengths by opcode (opcode included); 0: no command. The vector opcodes (68, 70,
// 72, ..., 85, 92 to 95) are marked 255 and sized by their n.
constexpr uint8_t kVector = 255;
// A fixed length must be at least one more than the highest index its case in runCommandStream
// reads, because that switch relies on it: opcode 23 has length 9 and reads up to p[8]. A new
// command needs its entry here as well as its case there.
constexpr uint8_t kRecordLengths[98] = {
    2, 3, 0, 3, 3, 3, 3, 5, 2, 3,                                              // 0-9
    3, 5, 0, 0, 2, 5, 2, 2, 5, 0,                                              // 10-19
    2, 0, 0, 9, 9, 2, 2, 2, 2, 2,                                              // 20-29
    2, 2, 2, 2, 3, 3, 2, 2, 4, 5,                                              // 30-39
    2, 2, 1, 1, 5, 6, 2, 2, 3, 2,                                              // 40-49
    2, 3, 3, 5, 3, 5, 0, 4, 5, 2,                                              // 50-59
    3, 4, 5, 0, 4, 4, 0, 3, kVector, 3,                                        // 60-69
    kVector, 4, kVector, 4, kVector, 5, kVector, 5, kVector, 6,                // 70-79
    kVector, 6, kVector, kVector, kVector, kVector, 2, 2, 3, 4,                // 80-89
    5, 6, kVector, kVector, kVector, kVector, 7, 5,                            // 90-97
};

// The ends of the two opcode ranges that commandRecordLength treats specially. The range tests
// depend on the numbers being consecutive: 84 lies between the matrix ends, 93 and 94 between the
// attribute ends.
enum Opcode : uint32_t {
    kUniformMatrix2fv = 83,
    kUniformMatrix4fv = 85,
    kVertexAttrib1fv = 92,
    kVertexAttrib4fv = 95,
};

// Components one element of a vector record has (the count GL receives is n / this).
uint32_t vectorComponents(uint32_t opcode)
{
    switch (opcode) {
        case 68: case 70: return 1;
        case 72: case 74: return 2;
        case 76: case 78: return 3;
        case 80: case 82: return 4;
        case 83: return 4;
        case 84: return 9;
        case 85: return 16;
        // Opcode 94 gives 94 - 92 + 1 = 3 values. The formula has a meaning for 92 to 95 alone; a
        // smaller opcode not listed above would give 0 or wrap round.
        default: return opcode - kVertexAttrib1fv + 1;  // vertexAttrib1fv .. 4fv
    }
}

}  // namespace

// Finds the length in steps, testing what is left before reading further: the opcode, its table
// entry, then n for a vector record. Opcode 80 with n = 8 has a header of 3 floats (opcode,
// location, n) and so a length of 11. Since 0 is kept for broken records, a valid record moves the
// caller forward by at least one float.
uint32_t commandRecordLength(const float* record, const float* end)
{
    // This also keeps the pointer difference below positive before it becomes a size_t.
    if (record >= end) {
        return 0;
    }
    const float opcodeFloat = record[0];
    // Written as a negation so that NaN is refused too, and placed before the cast, which is
    // undefined for values out of range. 98 is the size of the length table; a fractional opcode
    // such as 7.9 counts as 7.
    if (!(opcodeFloat >= 0.0f && opcodeFloat < 98.0f)) {
        return 0;
    }
    const uint32_t opcode = static_cast<uint32_t>(opcodeFloat);
    const size_t available = static_cast<size_t>(end - record);
    uint32_t length = kRecordLengths[opcode];
    if (length == kVector) {
        // n sits after the location / index, and after the transpose flag for the matrices.
        const uint32_t header = opcode >= kUniformMatrix2fv && opcode <= kUniformMatrix4fv ? 4 : 3;
        // The slot holding n must itself lie within the stream before it is read.
        if (available < header) {
            return 0;
        }
        const GLint n = i(record[header - 1]);
        // The sign is tested first, as a negative n would become a huge size_t. Comparing with the
        // floats left after the header avoids a sum that could overflow: with 10 floats left and a
        // header of 3, n may be at most 7.
        if (n < 0 || size_t(n) > available - header) {
            return 0;
        }
        // The glVertexAttrib vector calls take no count and read their 1 to 4 values whatever n
        // says, so a smaller n would let GL read past the record. The uniform commands need no
        // such test, since they pass GL a count derived from n.
        if (opcode >= kVertexAttrib1fv && opcode <= kVertexAttrib4fv && uint32_t(n) < vectorComponents(opcode)) {
            return 0;
        }
        length = header + uint32_t(n);
    }
    // Catches the table's 0 entries, such as opcode 2, and fixed-length records cut short by the
    // end of the stream.
    if (length == 0 || length > available) {
        return 0;
    }
    return length;
}

namespace {

// The integer uniform vectors convert their floats into a block of ints for the one call.
template <class Set>
void uniformIntVector(const float* p, uint32_t components, Set set)
{
    // commandRecordLength has already proved that n is not negative and that the n values after it
    // lie within the stream.
    const GLint n = i(p[2]);
    // At least one int is requested because malloc(0) may return null, which the test below would
    // take for a failed allocation and so skip the GL call. After a real failure this command is
    // skipped and the stream goes on.
    GLint* ints = static_cast<GLint*>(malloc(size_t(n > 0 ? n : 1) * sizeof(GLint)));
    if (ints == nullptr) {
        return;
    }
    for (GLint k = 0; k < n; ++k) {
        ints[k] = i(p[3 + k]);
    }
    set(i(p[1]), n / GLint(components), ints);
    free(ints);
}

// The delete commands work on names: the GL object goes and its WebGL object, if any, forgets it.
template <class Delete>
void deleteByName(WebGLObjectMap& map, float operand, Delete deleteName)
{
    // Once the name is deleted, eraseFromMap must clear it from the WebGL object. Otherwise the
    // object's destructor would delete the same name again, when GL may already have given it to
    // another object.
    const GLuint name = u(operand);
    deleteName(name);
    eraseFromMap(map, name);
}

// Has static storage because runCommandStream leaves its address in currentFunction when it
// returns.
const se::BindingSite kStreamSite{"JSB_glFlushCommand", __FILE__, __LINE__};

}  // namespace

bool runCommandStream(const float* stream, size_t floatCount)
{
    // The count is tested before the pointer, so an empty stream succeeds even with a null
    // pointer, which is what an undefined or null array argument yields.
    if (floatCount == 0) {
        return true;
    }
    if (stream == nullptr) {
        return false;
    }
    currentFunction = &kStreamSite;
    // Postpones the unrooting of objects let go of during the stream until this function returns,
    // by whichever path, so rebinding the same few objects does not root and unroot them again and
    // again.
    const holds::Batch batch;
    const float* p = stream;
    const float* const end = stream + floatCount;
    while (p < end) {
        const uint32_t length = commandRecordLength(p, end);
        if (length == 0) {
            reportLocation();
            SE_LOG_ERROR("Command stream broken at float %zu (opcode %g)\n", size_t(p - stream), double(p[0]));
            return false;
        }
        const uint32_t opcode = static_cast<uint32_t>(p[0]);
        switch (opcode) {
            // Goes through the state cache because holds::bindTexture asks that cache for the
            // active unit; a direct GL call would file later textures under the wrong unit.
            case 0: glcache::activeTexture(u(p[1])); break;
            case 1:
                glAttachShader(u(p[1]), u(p[2]));
                holds::attachShader(findInMap(programMap, u(p[1])), findInMap(shaderMap, u(p[2])));
                break;
            case 3:
                glcache::bindBuffer(u(p[1]), u(p[2]));
                // A name without a map entry gives null here, which empties the hold and lets go
                // of the buffer bound before.
                holds::bindBuffer(u(p[1]), findInMap(bufferMap, u(p[2])));
                break;
            case 4: {
                GLuint framebuffer = u(p[2]);
                // Name 0 means the default framebuffer to a script, but the platform's own may
                // have another name. The replacement comes before both the bind and the map
                // lookup, so that the two agree.
                if (framebuffer == 0) framebuffer = static_cast<GLuint>(defaultFramebuffer);
                if (u(p[1]) != GL_FRAMEBUFFER) {
                    return fail(GL_INVALID_ENUM);
                }
                glcache::bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                holds::bindFramebuffer(findInMap(framebufferMap, framebuffer));
                break;
            }
            case 5:
                glBindRenderbuffer(u(p[1]), u(p[2]));
                holds::bindRenderbuffer(u(p[1]), findInMap(renderbufferMap, u(p[2])));
                break;
            case 6:
                glcache::bindTexture(u(p[1]), u(p[2]));
                holds::bindTexture(u(p[1]), findInMap(textureMap, u(p[2])));
                break;
            case 7: glBlendColor(p[1], p[2], p[3], p[4]); break;
            case 8: glBlendEquation(u(p[1])); break;
            case 9: glBlendEquationSeparate(u(p[1]), u(p[2])); break;
            case 10: glBlendFunc(u(p[1]), u(p[2])); break;
            case 11: glBlendFuncSeparate(u(p[1]), u(p[2]), u(p[3]), u(p[4])); break;
            case 14: glClear(u(p[1])); break;
            case 15: glClearColor(p[1], p[2], p[3], p[4]); break;
            case 16: callGL<&glClearDepthf>(p[1]); break;
            case 17: glClearStencil(i(p[1])); break;
            case 18: glColorMask(b(p[1]), b(p[2]), b(p[3]), b(p[4])); break;
            case 20: glCompileShader(u(p[1])); break;
            case 23:
                // The operands follow the order of the GL call: p[4] and p[5] are the source
                // corner, and the width and height to check are p[6] and p[7].
                if (checkTextureImageSize(u(p[1]), i(p[2]), i(p[6]), i(p[7])))
                    glCopyTexImage2D(u(p[1]), i(p[2]), u(p[3]), i(p[4]), i(p[5]), i(p[6]), i(p[7]), i(p[8]));
                break;
            case 24:
                // Here p[3] and p[4] are the offsets in the texture and p[5] and p[6] the source
                // corner, which moves the size to p[7] and p[8].
                if (checkTextureSubImageSize(u(p[1]), i(p[2]), i(p[3]), i(p[4]), i(p[7]), i(p[8])))
                    glCopyTexSubImage2D(u(p[1]), i(p[2]), i(p[3]), i(p[4]), i(p[5]), i(p[6]), i(p[7]), i(p[8]));
                break;
            case 25: glCullFace(u(p[1])); break;
            case 26: deleteByName(bufferMap, p[1], [](GLuint n) { glcache::deleteBuffers(1, &n); }); break;
            case 27: deleteByName(framebufferMap, p[1], [](GLuint n) { glDeleteFramebuffers(1, &n); }); break;
            case 28: deleteByName(programMap, p[1], [](GLuint n) { glDeleteProgram(n); }); break;
            case 29: deleteByName(renderbufferMap, p[1], [](GLuint n) { glDeleteRenderbuffers(1, &n); }); break;
            case 30: deleteByName(shaderMap, p[1], [](GLuint n) { glDeleteShader(n); }); break;
            case 31: deleteByName(textureMap, p[1], [](GLuint n) { glDeleteTextures(1, &n); }); break;
            case 32: glDepthFunc(u(p[1])); break;
            case 33: glDepthMask(b(p[1])); break;
            case 34: callGL<&glDepthRangef>(p[1], p[2]); break;
            case 35:
                glDetachShader(u(p[1]), u(p[2]));
                holds::detachShader(findInMap(programMap, u(p[1])), findInMap(shaderMap, u(p[2])));
                break;
            case 36: glDisable(u(p[1])); break;
            case 37: glcache::disableVertexAttribArray(u(p[1])); break;
            case 38:
                if (checkDrawArrays(i(p[2]), i(p[3]))) glDrawArrays(u(p[1]), i(p[2]), i(p[3]));
                break;
            case 39:
                // The last operand is a byte offset into the bound element buffer, which GL takes
                // in the form of a pointer.
                if (checkDrawElements(i(p[2]), u(p[3]), i(p[4])))
                    glDrawElements(u(p[1]), i(p[2]), u(p[3]), reinterpret_cast<const void*>(intptr_t(i(p[4]))));
                break;
            case 40: glEnable(u(p[1])); break;
            case 41: glcache::enableVertexAttribArray(u(p[1])); break;
            case 42: glFinish(); break;
            case 43: glFlush(); break;
            case 44:
                attachFramebufferRenderbuffer(u(p[1]), u(p[2]), u(p[3]), u(p[4]));
                holds::attach(u(p[2]), findInMap(renderbufferMap, u(p[4])));
                break;
            case 45:
                glFramebufferTexture2D(u(p[1]), u(p[2]), u(p[3]), u(p[4]), i(p[5]));
                holds::attach(u(p[2]), findInMap(textureMap, u(p[4])));
                break;
            case 46: glFrontFace(u(p[1])); break;
            case 47: glGenerateMipmap(u(p[1])); break;
            case 48: glHint(u(p[1]), u(p[2])); break;
            case 49: glLineWidth(p[1]); break;
            case 50: glLinkProgram(u(p[1])); break;
            case 51: glcache::pixelStorei(u(p[1]), i(p[2])); break;
            case 52: glPolygonOffset(p[1], p[2]); break;
            case 53: {
                // Scripts may ask for the unsized GL_DEPTH_STENCIL, which is replaced by the sized
                // 24-bit depth and 8-bit stencil format. Other formats pass unchanged.
                const GLenum format = u(p[2]);
                if (checkRenderbufferSize(i(p[3]), i(p[4])))
                    glRenderbufferStorage(u(p[1]), format == GL_DEPTH_STENCIL ? GL_DEPTH24_STENCIL8 : format, i(p[3]),
                                          i(p[4]));
                break;
            }
            case 54: glSampleCoverage(p[1], b(p[2])); break;
            case 55: glcache::scissor(i(p[1]), i(p[2]), i(p[3]), i(p[4])); break;
            case 57: glStencilFunc(u(p[1]), i(p[2]), u(p[3])); break;
            case 58: glStencilFuncSeparate(u(p[1]), u(p[2]), i(p[3]), u(p[4])); break;
            case 59: glStencilMask(u(p[1])); break;
            case 60: glStencilMaskSeparate(u(p[1]), u(p[2])); break;
            case 61: glStencilOp(u(p[1]), u(p[2]), u(p[3])); break;
            case 62: glStencilOpSeparate(u(p[1]), u(p[2]), u(p[3]), u(p[4])); break;
            case 64: glTexParameterf(u(p[1]), u(p[2]), p[3]); break;
            case 65: glTexParameteri(u(p[1]), u(p[2]), i(p[3])); break;
            case 67: glUniform1f(i(p[1]), p[2]); break;
            case 68: glUniform1fv(i(p[1]), i(p[2]), p + 3); break;
            case 69: glUniform1i(i(p[1]), i(p[2])); break;
            case 70: uniformIntVector(p, 1, [](GLint l, GLsizei c, const GLint* v) { glUniform1iv(l, c, v); }); break;
            case 71: glUniform2f(i(p[1]), p[2], p[3]); break;
            // GL counts vectors, not floats: n = 6 gives 3 vectors. A remainder is ignored by the
            // call but still skipped as part of the record.
            case 72: glUniform2fv(i(p[1]), i(p[2]) / 2, p + 3); break;
            case 73: glUniform2i(i(p[1]), i(p[2]), i(p[3])); break;
            case 74: uniformIntVector(p, 2, [](GLint l, GLsizei c, const GLint* v) { glUniform2iv(l, c, v); }); break;
            case 75: glUniform3f(i(p[1]), p[2], p[3], p[4]); break;
            case 76: glUniform3fv(i(p[1]), i(p[2]) / 3, p + 3); break;
            case 77: glUniform3i(i(p[1]), i(p[2]), i(p[3]), i(p[4])); break;
            case 78: uniformIntVector(p, 3, [](GLint l, GLsizei c, const GLint* v) { glUniform3iv(l, c, v); }); break;
            case 79: glUniform4f(i(p[1]), p[2], p[3], p[4], p[5]); break;
            case 80: glUniform4fv(i(p[1]), i(p[2]) / 4, p + 3); break;
            case 81: glUniform4i(i(p[1]), i(p[2]), i(p[3]), i(p[4]), i(p[5])); break;
            case 82: uniformIntVector(p, 4, [](GLint l, GLsizei c, const GLint* v) { glUniform4iv(l, c, v); }); break;
            // The transpose flag sits at p[2], so n moves to p[3] and the values start at p + 4,
            // matching the header of 4 in commandRecordLength. For opcode 85, n = 32 gives two
            // matrices.
            case 83: glUniformMatrix2fv(i(p[1]), i(p[3]) / 4, b(p[2]), p + 4); break;
            case 84: glUniformMatrix3fv(i(p[1]), i(p[3]) / 9, b(p[2]), p + 4); break;
            case 85: glUniformMatrix4fv(i(p[1]), i(p[3]) / 16, b(p[2]), p + 4); break;
            case 86:
                glUseProgram(u(p[1]));
                holds::useProgram(findInMap(programMap, u(p[1])));
                break;
            case 87: glValidateProgram(u(p[1])); break;
            case 88: glVertexAttrib1f(u(p[1]), p[2]); break;
            case 89: glVertexAttrib2f(u(p[1]), p[2], p[3]); break;
            case 90: glVertexAttrib3f(u(p[1]), p[2], p[3], p[4]); break;
            case 91: glVertexAttrib4f(u(p[1]), p[2], p[3], p[4], p[5]); break;
            case 92: glVertexAttrib1fv(u(p[1]), p + 3); break;
            case 93: glVertexAttrib2fv(u(p[1]), p + 3); break;
            case 94: glVertexAttrib3fv(u(p[1]), p + 3); break;
            case 95: glVertexAttrib4fv(u(p[1]), p + 3); break;
            case 96:
                // The attribute keeps using the array buffer bound at this moment, even after
                // another is bound, so its hold is taken here along with the pointer.
                if (checkArrayBufferBound()) {
                    glcache::vertexAttribPointer(u(p[1]), i(p[2]), u(p[3]), b(p[4]), i(p[5]), i(p[6]));
                    holds::setAttributeBuffer(u(p[1]));
                }
                break;
            case 97: glcache::viewport(i(p[1]), i(p[2]), i(p[3]), i(p[4])); break;
            default: break;  // commandRecordLength refuses opcodes without a command
        }
        // The length is at least 1 and at most what is left, so the loop ends and p stops at end
        // at the latest.
        p += length;
    }
    return true;
}

// Checks the arguments before the first GL command runs. An undefined or null array converts
// successfully to zero bytes, so a count of 0 is then accepted and a larger one fails the length
// test below.
KR_WEBGL_BODY(JSB_glFlushCommand)
{
    if (!hasArgumentCount(s, 3)) {
        return false;
    }
    const se::ValueArray& args = s.args();
    uint32_t count = 0;
    if (!seval_to_uint32(args[0], &count)) {
        reportFailure("arg0 isn't a number!");
        return false;
    }
    size_t byteLength = 0;
    void* data = nullptr;
    if (!JSB_get_arraybufferview_dataptr(args[1], &byteLength, &data)) {
        reportFailure("Convert arg1 as typed array failed!");
        return false;
    }
    uint32_t extra = 0;
    if (!seval_to_uint32(args[2], &extra)) {
        reportFailure("arg2 isn't a number!");
        return false;
    }
    // The stream may not run past the array it came in.
    if (size_t(count) > byteLength / sizeof(float)) {
        reportLocation();
        SE_LOG_ERROR("Command count %u is more than the %zu floats of the array\n", count, byteLength / sizeof(float));
        return false;
    }
    // The floats are read in place, and a view with smaller elements may start at an address that
    // is no multiple of a float's alignment, where such a read is undefined.
    if (reinterpret_cast<uintptr_t>(data) % alignof(float) != 0) {
        reportFailure("Convert arg1 as typed array failed!");
        return false;
    }
    return runCommandStream(static_cast<const float*>(data), count);
}

}  // namespace korrin::webgl

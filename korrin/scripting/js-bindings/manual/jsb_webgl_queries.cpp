// The WebGL queries of "__gl": getParameter, the object parameter queries, uniforms, info logs,
// precision formats, extensions and the is-family.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "korrin/scripting/js-bindings/manual/jsb_webgl_shape.h"
#include "platform/Configuration.h"
#include "renderer/GLStateCache.h"

namespace korrin::webgl {

// Looks the native object up in the script engine's own native-to-script map, so a query gives the
// script the very object it already has instead of a second wrapper. No GL call is made. A null
// object, a map that is gone and an object without an entry all give null.
void objectToValue(WebGLObject* object, se::Value* out)
{
    // The existence test must come before the lookup below, which needs the map.
    if (object == nullptr || !se::NativePtrToSeObjectMap::exists()) {
        out->setNull();
        return;
    }
    auto it = se::NativePtrToSeObjectMap::find(object);
    if (it == se::NativePtrToSeObjectMap::end()) {
        out->setNull();
    } else {
        out->setObject(it->second);
    }
}

namespace {

// `bytes` is a byte length, not an element count, so callers multiply by the element size. Null
// data with zero bytes asks for an empty array. The value takes the array before decRef drops the
// reference that creation gave; the other order could free the array while it is being handed
// over.
void setTypedArray(se::Value* out, se::Object::TypedArrayType type, const void* data, size_t bytes)
{
    se::Object* array = se::Object::createTypedArray(type, data, bytes);
    out->setObject(array, true);
    if (array != nullptr) {
        array->decRef();
    }
}

// Builds a plain script array, because typed arrays have no boolean element type. Any non-zero
// number becomes true, so the ints 1, 0, 1, 1 become true, false, true, true.
template <class Element>
void setBooleanArray(se::Value* out, const Element* values, uint32_t count)
{
    se::Object* array = se::Object::createArrayObject(count);
    out->setObject(array, true);
    for (uint32_t k = 0; k < count; ++k) {
        array->setArrayElement(k, se::Value(values[k] != 0));
    }
    // Dropped only after the loop, since the loop still writes through this pointer.
    array->decRef();
}

// A bound name back to the script object that the scripts made for it: null for none bound,
// undefined for a name no WebGL object has (the renderer's own objects, say).
void boundObject(se::Value* out, GLenum name, const WebGLObjectMap& map)
{
    // Starts at 0 so that a query GL refuses, which writes nothing, reads as nothing bound.
    GLint bound = 0;
    glGetIntegerv(name, &bound);
    if (bound <= 0) {
        out->setNull();
        return;
    }
    WebGLObject* object = findInMap(map, static_cast<GLuint>(bound));
    if (object != nullptr) {
        objectToValue(object, out);
    }
}

// Each group of cases pairs the GL getter with the script type that suits the state. False means
// that no case knows the name. True does not promise a written value: boundObject leaves `out`
// alone for a bound name that is missing from its map.
bool getParameter(GLenum name, se::Value* out)
{
    switch (name) {
        case GL_CULL_FACE_MODE: case GL_FRONT_FACE: case GL_DEPTH_FUNC: case GL_STENCIL_CLEAR_VALUE:
        case GL_STENCIL_FUNC: case GL_STENCIL_FAIL: case GL_STENCIL_PASS_DEPTH_FAIL: case GL_STENCIL_PASS_DEPTH_PASS:
        case GL_STENCIL_REF: case GL_UNPACK_ALIGNMENT: case GL_MAX_TEXTURE_SIZE: case GL_STENCIL_BITS:
        case GL_BLEND_EQUATION_RGB: case GL_BLEND_DST_RGB: case GL_BLEND_SRC_RGB: case GL_BLEND_DST_ALPHA:
        case GL_BLEND_SRC_ALPHA: case GL_GENERATE_MIPMAP_HINT: case GL_ACTIVE_TEXTURE: case GL_MAX_RENDERBUFFER_SIZE:
        case GL_MAX_CUBE_MAP_TEXTURE_SIZE: case GL_NUM_COMPRESSED_TEXTURE_FORMATS: case GL_STENCIL_BACK_FUNC:
        case GL_STENCIL_BACK_FAIL: case GL_STENCIL_BACK_PASS_DEPTH_FAIL: case GL_STENCIL_BACK_PASS_DEPTH_PASS:
        case GL_BLEND_EQUATION_ALPHA: case GL_MAX_VERTEX_ATTRIBS: case GL_MAX_TEXTURE_IMAGE_UNITS:
        case GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS: case GL_STENCIL_BACK_REF: {
            GLint value = 0;
            glGetIntegerv(name, &value);
            out->setInt32(value);
            return true;
        }
        case GL_STENCIL_VALUE_MASK: case GL_STENCIL_WRITEMASK: case GL_STENCIL_BACK_VALUE_MASK:
        case GL_STENCIL_BACK_WRITEMASK: {
            GLint value = 0;
            glGetIntegerv(name, &value);
            // Masks use all 32 bits. A mask of 0xFFFFFFFF arrives in the GLint as -1, and the cast
            // gives the script 4294967295.
            out->setUint32(static_cast<uint32_t>(value));
            return true;
        }
        case GL_CULL_FACE: case GL_DEPTH_TEST: case GL_DEPTH_WRITEMASK: case GL_STENCIL_TEST: case GL_DITHER:
        case GL_BLEND: case GL_SCISSOR_TEST: case GL_POLYGON_OFFSET_FILL: case GL_SAMPLE_COVERAGE_INVERT: {
            GLboolean value = GL_FALSE;
            glGetBooleanv(name, &value);
            out->setBoolean(value != GL_FALSE);
            return true;
        }
        case GL_LINE_WIDTH: case GL_DEPTH_CLEAR_VALUE: case GL_POLYGON_OFFSET_UNITS: case GL_POLYGON_OFFSET_FACTOR:
        case GL_SAMPLE_COVERAGE_VALUE: {
            GLfloat value = 0;
            glGetFloatv(name, &value);
            out->setFloat(value);
            return true;
        }
        case GL_DEPTH_RANGE: case GL_ALIASED_POINT_SIZE_RANGE: case GL_ALIASED_LINE_WIDTH_RANGE:
        case GL_COLOR_CLEAR_VALUE: case GL_BLEND_COLOR: {
            GLfloat values[4] = {};
            glGetFloatv(name, values);
            // Colours have four components and the ranges two, so the array is 16 or 8 bytes long.
            // The buffer has room for four floats in either case.
            const size_t count = name == GL_COLOR_CLEAR_VALUE || name == GL_BLEND_COLOR ? 4 : 2;
            setTypedArray(out, se::Object::TypedArrayType::FLOAT32, values, count * sizeof(GLfloat));
            return true;
        }
        case GL_VIEWPORT: case GL_SCISSOR_BOX: case GL_MAX_VIEWPORT_DIMS: {
            GLfloat values[4] = {};
            glGetFloatv(name, values);
            GLint ints[4];
            for (int k = 0; k < 4; ++k) {
                // The values were read as floats and become whole numbers here, so the script gets
                // an Int32Array. GL fills only two values for GL_MAX_VIEWPORT_DIMS; the other two
                // stay zero and are cut off by the count below.
                ints[k] = static_cast<GLint>(values[k]);
            }
            const size_t count = name == GL_MAX_VIEWPORT_DIMS ? 2 : 4;
            setTypedArray(out, se::Object::TypedArrayType::INT32, ints, count * sizeof(GLint));
            return true;
        }
        case GL_COLOR_WRITEMASK: {
            GLint values[4] = {};
            glGetIntegerv(name, values);
            setBooleanArray(out, values, 4);
            return true;
        }
        case GL_VENDOR: case GL_RENDERER: case GL_VERSION: case GL_SHADING_LANGUAGE_VERSION:
            out->setString(reinterpret_cast<const char*>(glGetString(name)));
            return true;
        // Each binding must be paired with the map of its own class. GL numbers textures, buffers
        // and the other kinds separately, so texture 3 and buffer 3 can exist together, and the
        // wrong map could answer with an unrelated object.
        case GL_TEXTURE_BINDING_2D: case GL_TEXTURE_BINDING_CUBE_MAP: boundObject(out, name, textureMap); return true;
        case GL_ARRAY_BUFFER_BINDING: case GL_ELEMENT_ARRAY_BUFFER_BINDING: boundObject(out, name, bufferMap); return true;
        case GL_CURRENT_PROGRAM: boundObject(out, name, programMap); return true;
        case GL_FRAMEBUFFER_BINDING: boundObject(out, name, framebufferMap); return true;
        case GL_RENDERBUFFER_BINDING: boundObject(out, name, renderbufferMap); return true;
        case GL_COMPRESSED_TEXTURE_FORMATS:
            setTypedArray(out, se::Object::TypedArrayType::FLOAT32, nullptr, 0);
            return true;
        case GL_MAX_VERTEX_UNIFORM_VECTORS: case GL_MAX_FRAGMENT_UNIFORM_VECTORS: {
            GLint value = 0;
            // Desktop GL counts single components where WebGL counts vectors of four, so another
            // name is asked and the result divided: 4096 components are 1024 vectors.
            glGetIntegerv(name == GL_MAX_VERTEX_UNIFORM_VECTORS ? GL_MAX_VERTEX_UNIFORM_COMPONENTS
                                                                : GL_MAX_FRAGMENT_UNIFORM_COMPONENTS,
                          &value);
            out->setInt32(value / 4);
            return true;
        }
        // Answered without asking the driver; 8 is the minimum that WebGL 1 guarantees.
        case GL_MAX_VARYING_VECTORS: out->setInt32(8); return true;
        // Flipping and premultiplying on upload are WebGL notions without a GL counterpart, so the
        // answer comes from the state cache and not from a GL getter.
        case glcache::UNPACK_FLIP_Y_WEBGL: out->setBoolean(glcache::isUnpackFlipY()); return true;
        case glcache::UNPACK_PREMULTIPLY_ALPHA_WEBGL: out->setBoolean(glcache::isUnpackPremultiplyAlpha()); return true;
        case glcache::UNPACK_COLORSPACE_CONVERSION_WEBGL: out->setBoolean(false); return true;
        default:
            return false;
    }
}

}  // namespace

KR_WEBGL_BODY(JSB_glGetParameter)
{
    const se::ValueArray& args = s.args();
    if (args.empty()) {
        KR_REPORT_ERROR("Wrong argument count passed to gl.getParameter, expected: %d, get: %d", 1, 0);
        return false;
    }
    // An argument that is not a number becomes 0 instead of failing the call. Like any name that
    // getParameter does not know, it then ends as null with the call still successful.
    const GLenum name = static_cast<GLenum>(args[0].isNumber() ? args[0].toInt32() : 0);
    if (!getParameter(name, &s.returnValue())) {
        SE_LOG_DEBUG("glGetIntegerv: pname: 0x%x\n", name);
        s.returnValue().setNull();
    }
    return true;
}

namespace {

// GL is asked before the name is examined, so a bad name also reaches GL. A name outside the two
// groups leaves the return value untouched. `value` starts at 0, so a refused query reads as false
// or 0.
bool programParameter(se::CallState& s, WebGLObject* program, GLenum name)
{
    GLint value = 0;
    glGetProgramiv(idOf(program), name, &value);
    switch (name) {
        case GL_DELETE_STATUS: case GL_LINK_STATUS: case GL_VALIDATE_STATUS: s.returnValue().setBoolean(value > 0); break;
        case GL_ATTACHED_SHADERS: case GL_ACTIVE_UNIFORMS: case GL_ACTIVE_ATTRIBUTES: s.returnValue().setInt32(value); break;
        default: break;
    }
    return true;
}

// The two status names become booleans and everything else stays a number: GL_SHADER_TYPE of a
// vertex shader, for example, answers 35633.
bool shaderParameter(se::CallState& s, WebGLObject* shader, GLenum name)
{
    GLint value = 0;
    glGetShaderiv(idOf(shader), name, &value);
    if (name == GL_DELETE_STATUS || name == GL_COMPILE_STATUS) {
        s.returnValue().setBoolean(value != 0);
    } else {
        s.returnValue().setInt32(value);
    }
    return true;
}

bool renderbufferParameter(se::CallState& s, GLenum target, GLint name)
{
    // No real answer is negative, so -1 still standing after the call means that GL wrote nothing.
    // That keeps a refused query apart from a true 0 when the value reaches setNonNegativeOrNull.
    GLint value = -1;
    glGetRenderbufferParameteriv(target, static_cast<GLenum>(name), &value);
    setNonNegativeOrNull(&s.returnValue(), value);
    return true;
}

bool vertexAttrib(se::CallState& s, GLuint index, GLenum name)
{
    switch (name) {
        case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING: {
            GLint buffer = 0;
            glGetVertexAttribiv(index, name, &buffer);
            // A name without an entry in the map becomes a null object and then a script null.
            // This differs from boundObject, which leaves the value undefined for a bound name
            // that the map does not know.
            objectToValue(findInMap(bufferMap, static_cast<GLuint>(buffer)), &s.returnValue());
            return true;
        }
        case GL_CURRENT_VERTEX_ATTRIB: {
            GLfloat values[4] = {};
            glGetVertexAttribfv(index, name, values);
            // `values` is a real array here, so sizeof gives all 16 bytes; with a pointer it would
            // give the pointer's size.
            setTypedArray(&s.returnValue(), se::Object::TypedArrayType::FLOAT32, values, sizeof(values));
            return true;
        }
        case GL_VERTEX_ATTRIB_ARRAY_ENABLED: case GL_VERTEX_ATTRIB_ARRAY_NORMALIZED: {
            GLint value = 0;
            glGetVertexAttribiv(index, name, &value);
            s.returnValue().setBoolean(value != 0);
            return true;
        }
        // Size, stride and type are plain numbers and come through here, as does any other name,
        // which GL itself then judges.
        default: {
            GLint value = 0;
            glGetVertexAttribiv(index, name, &value);
            s.returnValue().setInt32(value);
            return true;
        }
    }
}

bool vertexAttribOffset(se::CallState& s, GLuint index, GLenum name)
{
    if (name == GL_VERTEX_ATTRIB_ARRAY_POINTER) {
        void* pointer = nullptr;
        glGetVertexAttribPointerv(index, name, &pointer);
        // With a buffer bound to the attribute, GL's "pointer" is a byte offset into that buffer.
        // A script number is a double and holds such an offset exactly up to 2^53. Names other
        // than the pointer leave the return value untouched, and the call still succeeds.
        s.returnValue().setNumber(static_cast<double>(reinterpret_cast<uintptr_t>(pointer)));
    }
    return true;
}

// Runs `visit(name, size, type)` for each active uniform of `program` until it answers true;
// true when one did.
template <class Visit>
bool findActiveUniform(GLuint program, Visit visit)
{
    GLint count = 0;
    GLint maxLength = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    // GL's maximum length counts the terminating zero: a longest name of "u_color" reports 8, and
    // the buffer gets 9. The clamp and the extra character keep name[0] valid even when the
    // program has no uniforms or the query wrote nothing.
    std::vector<GLchar> name(size_t(maxLength > 0 ? maxLength : 0) + 1, '\0');
    for (GLint k = 0; k < count; ++k) {
        GLint size = -1;
        GLenum type = static_cast<GLenum>(-1);
        // Size, type and name are reset in each round, so a call that GL refuses shows the visitor
        // an empty name and size -1 instead of the previous uniform's data.
        name[0] = '\0';
        glGetActiveUniform(program, static_cast<GLuint>(k), static_cast<GLsizei>(name.size()), nullptr, &size, &type,
                           name.data());
        if (visit(std::string(name.data()), size, type)) {
            return true;
        }
    }
    return false;
}

// The name of an array uniform without its "[0]" (GL names arrays by their first element), or
// the name itself for a single uniform.
std::string arrayBase(const std::string& activeName)
{
    // "lights[0]" becomes "lights", while "lights[0].color" stays whole because only a subscript
    // at the very end counts. A name of three characters or fewer is returned as it is, so the
    // base is never empty through cutting.
    const size_t length = activeName.size();
    return length > 3 && activeName.compare(length - 3, 3, "[0]") == 0 ? activeName.substr(0, length - 3) : activeName;
}

// The element index of "base[index]" when `name` is that, with `base` followed by a decimal
// subscript that ends the name; -1 otherwise, and for indexes no array can reach.
int64_t elementIndex(const std::string& name, const std::string& base)
{
    // The length test comes first: it asks for the base plus at least "[", one digit and "]",
    // which also makes reading name[base.size()] valid. With the base "a", "a[]" fails here and
    // "a[12]" goes on.
    if (name.size() < base.size() + 3 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '[' ||
        name.back() != ']') {
        return -1;
    }
    int64_t index = 0;
    for (size_t at = base.size() + 1; at + 1 < name.size(); ++at) {
        const char digit = name[at];
        // The limit is tested before the next digit is added, so the product below stays far
        // inside 64 bits however long the subscript is. "a[4294967296]" still parses to its full
        // value and is then turned down by the comparison with the array's size; one more digit
        // gives -1 here.
        if (digit < '0' || digit > '9' || index > (int64_t(1) << 31)) {
            return -1;
        }
        index = index * 10 + (digit - '0');
    }
    return index;
}

// Whether `name` names an active uniform or an element of an active array within its size.
// Drivers take an index past an array's end modulo some width (Mesa reads "a[4294967296]" as
// "a[0]"), which would hand the script a location of another element.
bool namesActiveUniform(GLuint program, const std::string& name)
{
    // For an active "a[0]" of size 4, the names "a" and "a[0]" to "a[3]" pass and "a[4]" does not.
    // A single uniform "b" has size 1, so "b[0]" passes too, and GL decides whether it has a
    // location.
    return findActiveUniform(program, [&](const std::string& activeName, GLint size, GLenum) {
        if (name == activeName) {
            return true;
        }
        const std::string base = arrayBase(activeName);
        if (name == base) {
            return true;
        }
        const int64_t index = elementIndex(name, base);
        return index >= 0 && index < size;
    });
}

bool uniformLocation(se::CallState& s, WebGLObject* program, const std::string& name)
{
    const GLuint programName = idOf(program);
    // Only names with a subscript can reach a wrapped index.
    if (name.find('[') != std::string::npos && !namesActiveUniform(programName, name)) {
        // The return value is left untouched, exactly as for a location of -1 below: an unknown
        // name is an answer and not a failed call.
        return true;
    }
    const GLint location = glGetUniformLocation(programName, name.c_str());
    if (location >= 0) {
        s.returnValue().setInt32(location);
    }
    return true;
}

// GL has no type for a location: the active uniform whose location it is, or one of whose
// elements it is, gives it. Elements usually follow the first one, which the first pass tries;
// the second searches every element for any other layout.
GLenum uniformTypeAt(GLuint program, GLint location)
{
    // The all-ones value marks "not found". It is returned when neither pass finds the location,
    // and uniformValue then ends in its default case.
    GLenum found = static_cast<GLenum>(-1);
    for (const bool everyElement : {false, true}) {
        findActiveUniform(program, [&](const std::string& activeName, GLint size, GLenum type) {
            const GLint first = glGetUniformLocation(program, activeName.c_str());
            bool match = first == location;
            // Only arrays have further elements to try. The test of `first` leaves out uniforms
            // without a location of their own, such as members of uniform blocks.
            if (!match && size > 1 && first >= 0) {
                const std::string base = arrayBase(activeName);
                auto isElement = [&](int64_t k) {
                    const std::string element = base + "[" + std::to_string(k) + "]";
                    return glGetUniformLocation(program, element.c_str()) == location;
                };
                // With the first element at 5 and a wanted location of 7 the guess is element 2,
                // and isElement asks GL for "a[2]" to confirm it, since another uniform may own
                // location 7. The subtraction is done in 64 bits because the script may pass any
                // 32-bit number, and a plain int could overflow.
                const int64_t guess = int64_t(location) - first;
                match = guess > 0 && guess < size && isElement(guess);
                // Runs in the second pass only, because it costs one GL lookup per element. It
                // starts at 1, as element 0 was already compared through `first`.
                for (GLint k = 1; everyElement && !match && k < size; ++k) {
                    match = isElement(k);
                }
            }
            if (match) {
                // Stored before the visitor answers true, because that answer ends the walk over
                // the uniforms.
                found = type;
            }
            return match;
        });
        if (found != static_cast<GLenum>(-1)) {
            break;
        }
    }
    return found;
}

// GL hands out uniform values without saying what they are, so uniformTypeAt first finds the type,
// which then decides the getter, the number of values and the script type.
bool uniformValue(se::CallState& s, WebGLObject* programObject, GLuint locationValue)
{
    const GLuint program = idOf(programObject);
    const GLint location = static_cast<GLint>(locationValue);
    const GLenum type = uniformTypeAt(program, location);
    // Sixteen values hold the largest type handled here, a 4x4 matrix. Both blocks start as zeros,
    // so a read that GL refuses gives zeros and not leftover memory.
    GLint ints[16] = {};
    GLfloat floats[16] = {};
    se::Value* out = &s.returnValue();
    // The reads are wrapped so that they run only inside a matching case; an unsupported type
    // makes no glGetUniform call at all.
    auto readInts = [&] { glGetUniformiv(program, location, ints); };
    auto readFloats = [&] { glGetUniformfv(program, location, floats); };
    switch (type) {
        case GL_INT: case GL_SAMPLER_2D: case GL_SAMPLER_CUBE: readInts(); out->setInt32(ints[0]); return true;
        case GL_FLOAT: readFloats(); out->setFloat(floats[0]); return true;
        case GL_BOOL: readInts(); out->setBoolean(ints[0] != 0); return true;
        case GL_FLOAT_VEC2: case GL_FLOAT_VEC3: case GL_FLOAT_VEC4:
            readFloats();
            // GL numbers the vector types consecutively, so the distance from the two-component
            // type gives the count: GL_FLOAT_VEC3 is 1 above GL_FLOAT_VEC2, and 1 + 2 makes 3
            // floats or 12 bytes. The int and bool vectors below use the same rule.
            setTypedArray(out, se::Object::TypedArrayType::FLOAT32, floats, (type - GL_FLOAT_VEC2 + 2) * sizeof(GLfloat));
            return true;
        case GL_INT_VEC2: case GL_INT_VEC3: case GL_INT_VEC4:
            readInts();
            setTypedArray(out, se::Object::TypedArrayType::INT32, ints, (type - GL_INT_VEC2 + 2) * sizeof(GLint));
            return true;
        case GL_BOOL_VEC2: case GL_BOOL_VEC3: case GL_BOOL_VEC4:
            readInts();
            setBooleanArray(out, ints, type - GL_BOOL_VEC2 + 2);
            return true;
        case GL_FLOAT_MAT2: case GL_FLOAT_MAT3: case GL_FLOAT_MAT4: {
            readFloats();
            // The matrix elements lie tightly packed, column after column, so a 3x3 matrix is 9
            // floats or 36 bytes, without padding.
            const size_t count = type == GL_FLOAT_MAT2 ? 4 : type == GL_FLOAT_MAT3 ? 9 : 16;
            setTypedArray(out, se::Object::TypedArrayType::FLOAT32, floats, count * sizeof(GLfloat));
            return true;
        }
        default:
            // Also reached when no active uniform has the location; the "not found" type then
            // prints as -1.
            KR_REPORT_ERROR("glGetUniformfv: Uniform Type (%d) not supported", static_cast<int>(type));
            return false;
    }
}

// The info logs and the source: the empty text for none, and when GL holds an error.
template <auto LengthQuery, GLenum LengthName, auto Read>
bool textOf(se::CallState& s, WebGLObject* object)
{
    // One body serves both info logs and the shader source: the template arguments supply the
    // length query, the name of the length and the function that reads the text.
    const GLuint name = idOf(object);
    GLint length = 0;
    LengthQuery(name, LengthName, &length);
    if (length <= 0 || glGetError() != GL_NO_ERROR) {
        s.returnValue().setString("");
        return true;
    }
    // GL's length includes the terminating zero, so a text of 5 characters reports 6. Passing
    // c_str() below makes the script string end at that zero instead of carrying it along.
    std::string text(size_t(length), '\0');
    Read(name, length, nullptr, &text[0]);
    s.returnValue().setString(text.c_str());
    return true;
}
// GLEW reaches most GL functions through pointers loaded at run time, which cannot be template
// arguments. Plain functions like these, and the ask functions further down, can.
void programiv(GLuint n, GLenum p, GLint* v) { glGetProgramiv(n, p, v); }
void shaderiv(GLuint n, GLenum p, GLint* v) { glGetShaderiv(n, p, v); }
void programLog(GLuint n, GLsizei l, GLsizei* w, GLchar* t) { glGetProgramInfoLog(n, l, w, t); }
void shaderLog(GLuint n, GLsizei l, GLsizei* w, GLchar* t) { glGetShaderInfoLog(n, l, w, t); }

bool shaderInfoLog(se::CallState& s, WebGLObject* shader)
{
    // A stored refusal text takes the place of the driver's log, and GL is not asked in that case.
    if (const std::string* refusal = shaderRefusal(idOf(shader))) {
        s.returnValue().setString(refusal->c_str());
        return true;
    }
    return textOf<shaderiv, GL_INFO_LOG_LENGTH, shaderLog>(s, shader);
}
void shaderText(GLuint n, GLsizei l, GLsizei* w, GLchar* t) { glGetShaderSource(n, l, w, t); }

bool isEnabled(se::CallState& s, GLenum cap)
{
    s.returnValue().setBoolean(glIsEnabled(cap) != GL_FALSE);
    return true;
}

// The object queries test the object's class; null answers false without a GL call.
template <WebGLObject::Type Type, auto Ask>
bool isObject(se::CallState& s, WebGLObject* object)
{
    // The order matters: null first, then the class, and GL last. Without the class test, a buffer
    // named 3 would pass as a texture whenever a texture 3 exists. GL answers false for name 0, so
    // an object whose name was reset to 0 is none of these.
    s.returnValue().setBoolean(object != nullptr && object->_type == Type && Ask(object->_id) == GL_TRUE);
    return true;
}
GLboolean askBuffer(GLuint n) { return glIsBuffer(n); }
GLboolean askFramebuffer(GLuint n) { return glIsFramebuffer(n); }
GLboolean askProgram(GLuint n) { return glIsProgram(n); }
GLboolean askRenderbuffer(GLuint n) { return glIsRenderbuffer(n); }
GLboolean askShader(GLuint n) { return glIsShader(n); }
GLboolean askTexture(GLuint n) { return glIsTexture(n); }

}  // namespace

KR_WEBGL_NULL_FIRST(JSB_glGetProgramParameter, programParameter, ObjRequired, E)
KR_WEBGL_NULL_FIRST(JSB_glGetShaderParameter, shaderParameter, ObjRequired, E)
KR_WEBGL_NULL_FIRST(JSB_glGetUniformLocation, uniformLocation, Obj, S)
KR_WEBGL_NULL_FIRST(JSB_glGetUniformfv, uniformValue, ObjRequired, E)
KR_WEBGL_NULL_FIRST(JSB_glGetProgramInfoLog, (textOf<programiv, GL_INFO_LOG_LENGTH, programLog>), Obj)
KR_WEBGL_NULL_FIRST(JSB_glGetShaderInfoLog, shaderInfoLog, Obj)
KR_WEBGL_NULL_FIRST(JSB_glGetShaderSource, (textOf<shaderiv, GL_SHADER_SOURCE_LENGTH, shaderText>), Obj)
KR_WEBGL(JSB_glGetRenderbufferParameter, renderbufferParameter, E, I)
KR_WEBGL(JSB_glGetVertexAttrib, vertexAttrib, E, E)
KR_WEBGL(JSB_glGetVertexAttribOffset, vertexAttribOffset, E, E)
KR_WEBGL(JSB_glIsEnabled, isEnabled, E)
KR_WEBGL(JSB_glIsBuffer, (isObject<WebGLObject::Type::BUFFER, askBuffer>), Obj)
KR_WEBGL(JSB_glIsFramebuffer, (isObject<WebGLObject::Type::FRAMEBUFFER, askFramebuffer>), Obj)
KR_WEBGL(JSB_glIsProgram, (isObject<WebGLObject::Type::PROGRAM, askProgram>), Obj)
KR_WEBGL(JSB_glIsRenderbuffer, (isObject<WebGLObject::Type::RENDERBUFFER, askRenderbuffer>), Obj)
KR_WEBGL(JSB_glIsShader, (isObject<WebGLObject::Type::SHADER, askShader>), Obj)
KR_WEBGL(JSB_glIsTexture, (isObject<WebGLObject::Type::TEXTURE, askTexture>), Obj)

KR_WEBGL_BODY(JSB_glGetTexParameterfv)
{
    if (!hasArgumentCount(s, 2, "JSB_glGetTexParameterfv: ")) {
        return false;
    }
    const se::ValueArray& args = s.args();
    GLenum target = 0;
    GLenum name = 0;
    bool ok = E::from(args[0], &target);
    // The conversion stands before `&& ok`, so the second argument is converted even when the
    // first one failed.
    ok = E::from(args[1], &name) && ok;
    if (!ok) {
        reportFailure("JSB_glGetTexParameterfv: Error processing arguments");
        return false;
    }
    // Target and name are both checked here, so a value outside WebGL 1's two targets and four
    // parameters is refused without reaching the driver.
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP) {
        return fail(GL_INVALID_ENUM);
    }
    if (name != GL_TEXTURE_MAG_FILTER && name != GL_TEXTURE_MIN_FILTER && name != GL_TEXTURE_WRAP_S &&
        name != GL_TEXTURE_WRAP_T) {
        return fail(GL_INVALID_ENUM);
    }
    GLfloat value = 0;
    // Filter and wrap modes are enum numbers small enough for a float to hold exactly: GL_LINEAR
    // comes back as 9729.
    glGetTexParameterfv(target, name, &value);
    s.returnValue().setFloat(value);
    return true;
}

KR_WEBGL_BODY(JSB_glGetShaderPrecisionFormat)
{
    const se::ValueArray& args = s.args();
    if (args.size() < 2) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 2);
        return false;
    }
    GLenum shaderType = 0;
    GLenum precisionType = 0;
    if (!E::from(args[0], &shaderType)) {
        reportFailure("Convert shadertype failed!");
        return false;
    }
    if (!E::from(args[1], &precisionType)) {
        reportFailure("Convert precisiontype failed!");
        return false;
    }
    if (shaderType != GL_VERTEX_SHADER && shaderType != GL_FRAGMENT_SHADER) {
        KR_REPORT_ERROR("Unsupported shadertype: %u", shaderType);
        return false;
    }
    se::Object* format = se::Object::createPlainObject();
    // The return value takes the object before the properties are set, and the creation reference
    // is dropped last, after the final use of the pointer.
    s.returnValue().setObject(format, true);
    format->setProperty("rangeMin", se::Value(0));
    format->setProperty("rangeMax", se::Value(0));
    format->setProperty("precision", se::Value(0));
    format->decRef();
    return true;
}

// Works only on its arguments, without GL or the configuration, so the result depends on nothing
// else. The driver's names come first, in the driver's order, and the configured names follow.
std::vector<std::string> webglExtensionNames(const char* driverExtensions, bool floatTexture, bool etc2,
                                             bool standardDerivatives)
{
    std::vector<std::string> names;
    if (driverExtensions != nullptr) {
        const std::string text(driverExtensions);
        size_t start = 0;
        // Runs one step past the last character so that the final name is taken without a
        // separator after it. The end test stands first in the condition below and settles that
        // step.
        for (size_t at = 0; at <= text.size(); ++at) {
            if (at == text.size() || text[at] == ' ' || text[at] == ',') {
                // Skips the empty pieces that doubled, leading or trailing separators make. In
                // "GL_A  GL_B" the first space ends "GL_A" and moves `start` to 5; the second
                // space is at 5 too, so nothing is added.
                if (at > start) {
                    std::string name = text.substr(start, at - start);
                    // Three compression extensions get the names that WebGL scripts look for;
                    // every other name passes through as the driver spells it.
                    if (name == "GL_EXT_texture_compression_s3tc") name = "WEBGL_compressed_texture_s3tc";
                    else if (name == "GL_OES_compressed_ETC1_RGB8_texture") name = "WEBGL_compressed_texture_etc1";
                    else if (name == "GL_IMG_texture_compression_pvrtc") name = "WEBGL_compressed_texture_pvrtc";
                    names.push_back(std::move(name));
                }
                start = at + 1;
            }
        }
    }
    if (floatTexture) names.emplace_back("OES_texture_float");
    if (etc2) names.emplace_back("WEBGL_compressed_texture_etc");
    if (standardDerivatives) names.emplace_back("OES_standard_derivatives");
    return names;
}

KR_WEBGL_BODY(JSB_glGetSupportedExtensions)
{
    // Any argument at all fails the call, before GL or the configuration is asked.
    if (!s.args().empty()) {
        reportFailure("Invalid number of arguments");
        return false;
    }
    // A core-profile context has no extension string: it then lists only the configured names.
    const char* driver = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    Configuration* configuration = Configuration::getInstance();
    const std::vector<std::string> names =
        webglExtensionNames(driver, configuration->supportsFloatTexture(), configuration->supportsETC2(),
                            configuration->supportsStandardDerivatives());
    se::Object* array = se::Object::createArrayObject(names.size());
    s.returnValue().setObject(array, true);
    for (uint32_t k = 0; k < names.size(); ++k) {
        array->setArrayElement(k, se::Value(names[k]));
    }
    array->decRef();
    return true;
}

}  // namespace korrin::webgl

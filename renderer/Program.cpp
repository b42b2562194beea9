/*
 * Turns a vertex and a fragment source into a linked GL program and a table of its attributes and
 * uniforms. Nothing touches GL until link(), which runs both sources through compileShader(),
 * links them, and records for each active uniform its name, location and a setter taken from a
 * static table keyed by GL type. Uniform::setUniform() later goes straight through that stored
 * function pointer, so sending a value needs no type switch. init() must come before link(), and a
 * failed link() leaves the previous GL program and lists as they were.
 */
#include "renderer/Program.h"

#include <algorithm>
#include <memory>

#include "base/IntegerConversion.h"
#include "renderer/RendererLog.h"
#include "renderer/ShaderLimits.h"

namespace korrin {
namespace renderer {

namespace {

// Shared by all programs and advanced by init(), so a second init() on the same object gives it a
// new id.
uint32_t nextProgramID = 0;

const GLfloat* floats(const void* value) { return static_cast<const GLfloat*>(value); }
const GLint* ints(const void* value) { return static_cast<const GLint*>(value); }

// Lets a single int, bool or sampler uniform take its value from float data as well: 1.0f is sent
// as 1.
GLint firstAsInt(const void* value, UniformElementType elementType) {
    return elementType == UniformElementType::INT ? ints(value)[0] : truncateToInteger<GLint>(floats(value)[0]);
}

// elementBytes is the tightly packed size of one array element; `array` serves uniforms declared
// as arrays, `single` the others.
struct SetterRow {
    GLenum type;
    size_t elementBytes;
    Program::Setter array;
    Program::Setter single;
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointer
// Setter. `n` counts whole elements, not components: two vec3 are n = 2 and six floats.
#define KR_ARRAY_SETTER(call, cast) [](GLint l, GLsizei n, const void* v, UniformElementType) { call(l, n, cast(v)); }
// GL_FALSE means no transposition, so matrices must arrive in column-major order.
#define KR_MATRIX_SETTER(call) [](GLint l, GLsizei n, const void* v, UniformElementType) { call(l, n, GL_FALSE, floats(v)); }

const Program::Setter intScalar = [](GLint l, GLsizei, const void* v, UniformElementType t) {
    glUniform1i(l, firstAsInt(v, t));
};

// Vector and matrix rows repeat the array call as `single`, since setUniform() passes a count of 1
// there. These setters ignore elementType, so the data must already have the component type that
// the row casts to.
const SetterRow setterTable[] = {
    {GL_INT, 4, KR_ARRAY_SETTER(glUniform1iv, ints), intScalar},
    {GL_BOOL, 4, KR_ARRAY_SETTER(glUniform1iv, ints), intScalar},
    {GL_SAMPLER_2D, 4, KR_ARRAY_SETTER(glUniform1iv, ints), intScalar},
    {GL_SAMPLER_CUBE, 4, KR_ARRAY_SETTER(glUniform1iv, ints), intScalar},
    {GL_FLOAT, 4, KR_ARRAY_SETTER(glUniform1fv, floats),
     [](GLint l, GLsizei, const void* v, UniformElementType) { glUniform1f(l, floats(v)[0]); }},
    {GL_FLOAT_VEC2, 8, KR_ARRAY_SETTER(glUniform2fv, floats), KR_ARRAY_SETTER(glUniform2fv, floats)},
    {GL_FLOAT_VEC3, 12, KR_ARRAY_SETTER(glUniform3fv, floats), KR_ARRAY_SETTER(glUniform3fv, floats)},
    {GL_FLOAT_VEC4, 16, KR_ARRAY_SETTER(glUniform4fv, floats), KR_ARRAY_SETTER(glUniform4fv, floats)},
    {GL_INT_VEC2, 8, KR_ARRAY_SETTER(glUniform2iv, ints), KR_ARRAY_SETTER(glUniform2iv, ints)},
    {GL_BOOL_VEC2, 8, KR_ARRAY_SETTER(glUniform2iv, ints), KR_ARRAY_SETTER(glUniform2iv, ints)},
    {GL_INT_VEC3, 12, KR_ARRAY_SETTER(glUniform3iv, ints), KR_ARRAY_SETTER(glUniform3iv, ints)},
    {GL_BOOL_VEC3, 12, KR_ARRAY_SETTER(glUniform3iv, ints), KR_ARRAY_SETTER(glUniform3iv, ints)},
    {GL_INT_VEC4, 16, KR_ARRAY_SETTER(glUniform4iv, ints), KR_ARRAY_SETTER(glUniform4iv, ints)},
    {GL_BOOL_VEC4, 16, KR_ARRAY_SETTER(glUniform4iv, ints), KR_ARRAY_SETTER(glUniform4iv, ints)},
    {GL_FLOAT_MAT2, 16, KR_MATRIX_SETTER(glUniformMatrix2fv), KR_MATRIX_SETTER(glUniformMatrix2fv)},
    {GL_FLOAT_MAT3, 36, KR_MATRIX_SETTER(glUniformMatrix3fv), KR_MATRIX_SETTER(glUniformMatrix3fv)},
    {GL_FLOAT_MAT4, 64, KR_MATRIX_SETTER(glUniformMatrix4fv), KR_MATRIX_SETTER(glUniformMatrix4fv)},
};

#undef KR_ARRAY_SETTER
#undef KR_MATRIX_SETTER

// A linear scan is enough because link() stores the setter it finds in the uniform, and sending a
// value does not search again.
const SetterRow* setterRow(GLenum type) {
    for (const SetterRow& row : setterTable)
        if (row.type == type) return &row;
    return nullptr;
}

// The shader, or 0 after printing its source and log. A shader past the context's limits is
// refused before the driver's compiler sees it.
GLuint compileShader(GLenum type, const std::string& source) {
    // An empty string means the source is within the limits; otherwise it is the message to log,
    // and no shader object is created.
    const std::string refusal = checkShaderLimits(
        source, type == GL_VERTEX_SHADER ? ShaderStage::VERTEX : ShaderStage::FRAGMENT, shaderLimitsOfContext());
    if (!refusal.empty()) {
        KR_LOGE(86, "ERROR: Failed to compile shader:\n%s\n", source.c_str());
        KR_LOGE(89, "%s\n", refusal.c_str());
        return 0;
    }
    GLuint shader = glCreateShader(type);
    const GLchar* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return shader;

    GLint sourceLength = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &sourceLength);
    // GL's length counts the terminator. At least one byte is kept so that &readBack[0] is
    // writable even when GL reports 0.
    std::string readBack(size_t(std::max(sourceLength, 1)), '\0');
    glGetShaderSource(shader, GLsizei(readBack.size()), nullptr, &readBack[0]);
    KR_LOGE(86, "ERROR: Failed to compile shader:\n%s\n", readBack.c_str());
    GLint logLength = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    std::string log;
    if (logLength > 0) {
        log.assign(size_t(logLength), '\0');
        glGetShaderInfoLog(shader, logLength, nullptr, &log[0]);
    }
    KR_LOGE(89, "%s\n", log.c_str());
    return 0;
}

}  // namespace

size_t Program::uniformElementBytes(GLenum type) {
    const SetterRow* row = setterRow(type);
    return row ? row->elementBytes : 0;
}

void Program::Uniform::setUniform(const void* value, UniformElementType elementType, size_t count) const {
    if (!setter) return;
    // An array of 4 given 10 elements sends 4, and given 2 sends 2. A plain uniform sends one
    // whatever the count, so `value` must always hold at least one element. glUniform* writes to
    // the program in use, so this one has to be current.
    size_t sent = isArray() ? std::min(count, size_t(size)) : 1;
    setter(location, GLsizei(sent), value, elementType);
}

Program::~Program() {
    // glID stays 0 until a link succeeds, so a program that was never linked has nothing to
    // delete.
    if (glID != 0) glDeleteProgram(glID);
}

bool Program::init(DeviceGraphics* device, const char* vertexSource, const char* fragmentSource) {
    this->device = device;
    this->vertexSource = vertexSource ? vertexSource : "";
    this->fragmentSource = fragmentSource ? fragmentSource : "";
    id = nextProgramID++;
    // Makes the next link() build again. The old GL program and lists stay in place until that
    // build succeeds.
    linked = false;
    return true;
}

void Program::link() {
    // After a failure `linked` is still false, so a later call tries again from the stored
    // sources.
    if (linked) return;
    GLuint vertexShader = compileShader(GL_VERTEX_SHADER, vertexSource);
    if (!vertexShader) return;
    GLuint fragmentShader = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
    if (!fragmentShader) {
        glDeleteShader(vertexShader);
        return;
    }

    GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    // An attached shader is only marked for deletion here; GL frees it when the program goes, so
    // this is right on both the success and the failure path.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    if (status != GL_TRUE) {
        KR_LOGE(293, "ERROR: Failed to link program: %u\n", program);
        GLint logLength = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
        std::string log;
        if (logLength > 0) {
            log.assign(size_t(logLength), '\0');
            glGetProgramInfoLog(program, logLength, nullptr, &log[0]);
        }
        KR_LOGE(295, "%s\n", log.c_str());
        glDeleteProgram(program);
        return;
    }
    // The old program is given up only once its replacement has linked. The lists are emptied with
    // it because the loops below append.
    if (glID != 0) glDeleteProgram(glID);
    glID = program;
    attributes.clear();
    uniforms.clear();

    GLint count = 0, maxLength = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &maxLength);
    if (count > 0 && maxLength > 0) {
        // Zero-filled and one byte longer than GL's maximum, which already includes the
        // terminator; the same buffer serves every index.
        std::unique_ptr<GLchar[]> name(new GLchar[size_t(maxLength) + 1]());
        for (GLint index = 0; index < count; ++index) {
            Attribute attribute;
            glGetActiveAttrib(program, GLuint(index), maxLength + 1, nullptr, &attribute.size, &attribute.type,
                              name.get());
            attribute.name = name.get();
            attribute.hashName = hashName(attribute.name);
            attribute.location = glGetAttribLocation(program, name.get());
            attributes.push_back(std::move(attribute));
        }
    }

    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    if (count > 0 && maxLength > 0) {
        std::unique_ptr<GLchar[]> name(new GLchar[size_t(maxLength) + 1]());
        for (GLint index = 0; index < count; ++index) {
            Uniform uniform;
            GLint size = 0;
            glGetActiveUniform(program, GLuint(index), maxLength + 1, nullptr, &size, &uniform.type, name.get());
            std::string fullName = name.get();
            bool isArray = false;
            size_t bracket = fullName.rfind('[');
            if (maxLength > 3 && bracket != std::string::npos) {
                // "u_colors[0]" has its bracket at 8 and is stored as "u_colors", the name whose
                // hash the uniform is keyed by.
                uniform.name = fullName.substr(0, bracket);
                isArray = true;
            } else {
                uniform.name = fullName;
            }
            uniform.hashName = hashName(uniform.name);
            // GL reports size 1 for a plain uniform and for an array of one alike; -1 keeps the
            // two apart for isArray().
            uniform.size = isArray ? size : -1;
            // GL accepts an array's bare name as the location of its first element, so the
            // stripped name still resolves.
            uniform.location = glGetUniformLocation(program, uniform.name.c_str());
            GLenum error = glGetError();
            // An error is only reported; the uniform is recorded all the same.
            if (error != GL_NO_ERROR) KR_LOGE(371, "error: 0x%x  uniformName: %s\n", error, uniform.name.c_str());
            const SetterRow* row = setterRow(uniform.type);
            if (row) uniform.setter = isArray ? row->array : row->single;
            uniforms.push_back(std::move(uniform));
        }
    }
    // Set last, so isLinked() means that the lists are filled too.
    linked = true;
}

}  // namespace renderer
}  // namespace korrin

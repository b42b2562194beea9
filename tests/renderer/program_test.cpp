// Shader programs on a real context: reflection of attributes and uniforms,
// compile and link failures with their texts, linking once; and the shader
// fixtures pass glslangValidator.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "support/GLTestSupport.h"

namespace {

using namespace korrin::renderer;
using korrin::testing::readShaderFixture;

// The fixtures read here come from the base class: `device` and `program()`, which hands back a
// program built from two named shader files.
class ProgramTest : public korrin::testing::GLTest {
protected:
    // Works on both reflection lists because their entries each have a `name`. The iterator points
    // into the caller's list, and the tests compare it with that list's end before reading through
    // it.
    template <typename List>
    static auto find(const List& list, const std::string& name) {
        return std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.name == name; });
    }
};

TEST_F(ProgramTest, linking_reflects_attributes_and_uniforms_with_array_names_cut) {
    Program* palette = program("quad.vert", "palette.frag");
    ASSERT_TRUE(palette->isLinked());
    EXPECT_NE(palette->getHandle(), 0u);

    struct AttributeCase { const char* name; GLenum type; };
    const AttributeCase attributes[] = {{"a_position", GL_FLOAT_VEC3}, {"a_uv0", GL_FLOAT_VEC2},
                                        {"a_color", GL_FLOAT_VEC4}};
    for (const AttributeCase& c : attributes) {
        auto found = find(palette->getAttributes(), c.name);
        ASSERT_NE(found, palette->getAttributes().end()) << c.name;
        EXPECT_EQ(found->type, c.type) << c.name;
        EXPECT_EQ(found->hashName, hashName(c.name)) << c.name;
        EXPECT_EQ(found->location, glGetAttribLocation(palette->getHandle(), c.name)) << c.name;
    }

    struct UniformCase { const char* name; GLint size; GLenum type; };
    // A size of -1 marks a uniform that is not an array; GL itself would report 1 for it. GL also
    // reports an array as `u_colors[0]`, so finding plain `u_colors` shows that the suffix was
    // cut.
    const UniformCase uniforms[] = {{"u_colors", 8, GL_FLOAT_VEC4}, {"u_pick", -1, GL_INT}, {"u_z", -1, GL_FLOAT}};
    for (const UniformCase& c : uniforms) {
        auto found = find(palette->getUniforms(), c.name);
        ASSERT_NE(found, palette->getUniforms().end()) << c.name;
        EXPECT_EQ(found->size, c.size) << c.name;
        EXPECT_EQ(found->type, c.type) << c.name;
        EXPECT_EQ(found->hashName, hashName(c.name)) << c.name;
        EXPECT_NE(found->setter, nullptr) << c.name;
        EXPECT_GE(found->location, 0) << c.name;
    }
    // The exact count shows that the array gives one entry, not one for each of its eight
    // elements.
    EXPECT_EQ(palette->getUniforms().size(), 3u);
}

TEST_F(ProgramTest, an_array_uniform_takes_at_most_its_size) {
    Program* palette = program("quad.vert", "palette.frag");
    // glUniform calls write to the program in use, so the setter below needs this one bound first.
    glUseProgram(palette->getHandle());
    auto colors = find(palette->getUniforms(), "u_colors");
    ASSERT_NE(colors, palette->getUniforms().end());
    std::vector<float> values(10 * 4);
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i);
    // Ten elements are offered to an array of eight. GL ignores elements past an array's end
    // without an error, so the missing error alone does not prove the clamp; the probe below does.
    colors->setUniform(values.data(), UniformElementType::FLOAT, 10);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The count handed to the setter, seen through a stand-in setter.
    static GLsizei sent = 0;
    // A copy, so changing its size and setter leaves the program's own entry as it was.
    Program::Uniform probe = *colors;
    // `sent` is static, so the lambda can write to it without a capture and still convert to a
    // plain function pointer.
    probe.setter = [](GLint, GLsizei count, const void*, UniformElementType) { sent = count; };
    struct Case { GLint size; size_t given; GLsizei sent; };
    // The count is the smaller of size and given: 10 into 8 sends 8, and 3 into 8 sends 3. A
    // non-array sends 1 whatever was given, since GL rejects a larger count for it.
    const Case cases[] = {{8, 10, 8}, {8, 3, 3}, {-1, 10, 1}};
    for (const Case& c : cases) {
        probe.size = c.size;
        probe.setUniform(values.data(), UniformElementType::FLOAT, c.given);
        EXPECT_EQ(sent, c.sent) << "size " << c.size << ", " << c.given << " given";
    }
    float last[4] = {};
    // The probe never reached GL, so this reads what the real setter stored: element 7 begins at
    // float 28, and its last component is 31.
    glGetUniformfv(palette->getHandle(), glGetUniformLocation(palette->getHandle(), "u_colors[7]"), last);
    EXPECT_EQ(last[3], 31);
}

TEST_F(ProgramTest, a_failed_compile_prints_the_source_and_the_log_and_stays_unlinked) {
    const std::string vertex = readShaderFixture("quad.vert");
    // The missing semicolon after `vec4(1.0)` is the only fault.
    const std::string broken = "#version 120\nvoid main() { gl_FragColor = vec4(1.0) }\n";
    Program program;
    program.init(device, vertex.c_str(), broken.c_str());
    ::testing::internal::CaptureStdout();
    program.link();
    std::string printed = ::testing::internal::GetCapturedStdout();
    // `rfind` with position 0 is a prefix test. The numbers in parentheses are matched as text, so
    // the messages must keep them exactly.
    EXPECT_EQ(printed.rfind("E/renderer (86): ERROR: Failed to compile shader:\n" + broken + "\nE/renderer (89): ", 0), 0u)
        << printed;
    // The prefix above is 68 characters besides the source, so this asks for at least 13
    // characters of log after it.
    EXPECT_GT(printed.size(), broken.size() + 80) << "the compiler's log follows: " << printed;
    EXPECT_FALSE(program.isLinked());
    EXPECT_EQ(program.getHandle(), 0u);
}

TEST_F(ProgramTest, a_failed_link_prints_its_log) {
    // The fragment stage reads a varying the vertex stage never writes.
    const std::string vertex = "#version 120\nvoid main() { gl_Position = vec4(0.0); }\n";
    const std::string fragment = "#version 120\nvarying vec4 v_missing;\nvoid main() { gl_FragColor = v_missing; }\n";
    Program program;
    program.init(device, vertex.c_str(), fragment.c_str());
    ::testing::internal::CaptureStdout();
    program.link();
    std::string printed = ::testing::internal::GetCapturedStdout();
    // Drivers differ here: one that accepts the pair prints nothing, and then there is no failure
    // text to check.
    if (printed.empty()) GTEST_SKIP() << "this driver links an unwritten varying";
    EXPECT_EQ(printed.rfind("E/renderer (293): ERROR: Failed to link program: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("E/renderer (295): "), std::string::npos) << printed;
    EXPECT_FALSE(program.isLinked());
}

TEST_F(ProgramTest, linking_twice_does_nothing_the_second_time_and_ids_count_up) {
    Program* first = program("quad.vert", "color.frag");
    GLuint handle = first->getHandle();
    size_t attributes = first->getAttributes().size();
    first->link();
    EXPECT_EQ(first->getHandle(), handle);
    // A second reflection pass that appended to the list would show as a larger count.
    EXPECT_EQ(first->getAttributes().size(), attributes);
    Program* second = program("quad.vert", "color.frag");
    // Ids are compared with each other and not with fixed values, since programs made earlier in
    // the process may have moved the counter. The same two files must still give a new program.
    EXPECT_EQ(second->getID(), first->getID() + 1);
}

TEST(ProgramShaders, the_fixture_shaders_pass_glslang) {
    for (const char* name : {"quad.vert", "textured.frag", "color.frag", "palette.frag"}) {
        std::string command = std::string("glslangValidator '") + KORRIN_TEST_DIR + "/renderer/fixtures/shaders/" +
                              name + "' > /dev/null";
        // Needs no GL context, only the tool on the path: a missing tool gives a nonzero status
        // and fails as well. Only standard output is dropped.
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
    }
}

}  // namespace

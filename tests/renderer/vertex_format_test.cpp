// Vertex formats: element layout, unknown component types, repeated names.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "renderer/VertexFormat.h"

namespace {

using namespace korrin::renderer;

// Checks how a vertex format turns a list of attributes into byte offsets, sizes and a stride, and
// how elements are found again by hashed name. Offsets are running sums of the sizes before them:
// 3 floats take 12 bytes, 2 floats 8 and 4 bytes 4, giving offsets 0, 12 and 20 and a total of 24.
TEST(VertexFormat, elements_are_packed_in_declaration_order_with_the_vertex_size_as_stride) {
    VertexFormat format({{"a_position", 3, GL_FLOAT, false}, {"a_uv0", 2, GL_FLOAT, false},
                         {"a_color", 4, GL_UNSIGNED_BYTE, true}});
    EXPECT_EQ(format.getBytes(), 24u);
    struct Case { const char* name; uint32_t offset, bytes, num; GLenum type; bool normalize; };
    const Case cases[] = {{"a_position", 0, 12, 3, GL_FLOAT, false},
                          {"a_uv0", 12, 8, 2, GL_FLOAT, false},
                          {"a_color", 20, 4, 4, GL_UNSIGNED_BYTE, true}};
    for (const Case& c : cases) {
        const VertexFormat::Element* element = format.getElement(hashName(c.name));
        // The checks below dereference the element, so a failed lookup has to end the test here.
        ASSERT_NE(element, nullptr) << c.name;
        EXPECT_EQ(element->name, c.name);
        EXPECT_EQ(element->offset, c.offset) << c.name;
        EXPECT_EQ(element->bytes, c.bytes) << c.name;
        EXPECT_EQ(element->num, c.num) << c.name;
        EXPECT_EQ(element->type, c.type) << c.name;
        EXPECT_EQ(element->normalize, c.normalize) << c.name;
        EXPECT_EQ(element->stride, 24u) << c.name;
        EXPECT_EQ(element->stream, -1) << c.name;
    }
    // A name that was not declared yields null, so callers must test the result.
    EXPECT_EQ(format.getElement(hashName("a_normal")), nullptr);
    EXPECT_EQ(format.getNames(), (std::vector<std::string>{"a_position", "a_uv0", "a_color"}));
}

TEST(VertexFormat, component_sizes_and_unknown_types) {
    struct Case { GLenum type; uint32_t bytes; };
    const Case cases[] = {{GL_BYTE, 1}, {GL_UNSIGNED_BYTE, 1}, {GL_SHORT, 2}, {GL_UNSIGNED_SHORT, 2},
                          {GL_INT, 4}, {GL_UNSIGNED_INT, 4}, {GL_FLOAT, 4}};
    for (const Case& c : cases) EXPECT_EQ(ATTR_TYPE(c.type), c.bytes) << std::hex << c.type;

    ::testing::internal::CaptureStdout();
    // GL_HALF_FLOAT is 0x140B, the 5131 in the message, and is not among the sizes checked above.
    VertexFormat format({{"a_weights", 4, GL_HALF_FLOAT, false}, {"a_uv", 2, GL_FLOAT, false}});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "W/renderer (47): Unknown ATTR_TYPE: 5131\n");
    const VertexFormat::Element* weights = format.getElement(hashName("a_weights"));
    ASSERT_NE(weights, nullptr) << "the element exists with no bytes";
    EXPECT_EQ(weights->bytes, 0u);
    // The element before it added 0 bytes, so a_uv starts at 0 and the total is just its own 2 * 4
    // = 8.
    EXPECT_EQ(format.getElement(hashName("a_uv"))->offset, 0u);
    EXPECT_EQ(format.getBytes(), 8u);
}

// The first a_color takes 4 bytes and the second 4 * 4 = 16, so the size is 20 and the name is
// listed twice. Lookup finds only the second, which starts at 4, behind the space of the first.
TEST(VertexFormat, a_repeated_name_replaces_the_element_but_both_take_space) {
    VertexFormat format({{"a_color", 4, GL_UNSIGNED_BYTE, true}, {"a_color", 4, GL_FLOAT, false}});
    EXPECT_EQ(format.getBytes(), 20u);
    EXPECT_EQ(format.getNames().size(), 2u);
    const VertexFormat::Element* color = format.getElement(hashName("a_color"));
    EXPECT_EQ(color->offset, 4u);
    EXPECT_EQ(color->type, GL_FLOAT);
    EXPECT_EQ(color->stride, 20u);
}

}  // namespace

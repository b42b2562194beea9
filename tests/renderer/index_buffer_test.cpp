// Index and vertex buffers on a real context: sizes, growth, refusals with
// their texts, and data shorter than the store (read back with
// glGetBufferSubData; ASan sees any read past the caller's bytes).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <numeric>

#include "support/GLTestSupport.h"

namespace {

using namespace korrin::renderer;
using Bytes = std::vector<uint8_t>;

// Reads a store back with plain GL, so the cache is not told of this bind. The result is resized
// to the store's real size, which makes a comparison with expected bytes fail on a wrong size as
// well. If GL refuses the read, the 0xEE filling remains and shows.
Bytes storeOf(GLenum target, GLuint buffer, size_t bytes) {
    Bytes content(bytes, 0xEE);
    glBindBuffer(target, buffer);
    glGetBufferSubData(target, 0, GLsizeiptr(bytes), content.data());
    GLint size = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    content.resize(size_t(size));
    return content;
}

// Rising values make each byte's position recognisable; a different first value keeps old and new
// data apart.
Bytes sequence(size_t bytes, uint8_t first = 1) {
    Bytes values(bytes);
    std::iota(values.begin(), values.end(), first);
    return values;
}

class BufferTest : public korrin::testing::GLTest {};

TEST_F(BufferTest, index_sizes_follow_the_format) {
    struct Case { GLenum format; uint32_t bytesPerIndex; };
    // GL_FLOAT is no index format and counts as 0 bytes, so its buffer is created with six indices
    // and no data at all.
    const Case cases[] = {{GL_UNSIGNED_BYTE, 1}, {GL_UNSIGNED_SHORT, 2}, {GL_UNSIGNED_INT, 4}, {GL_FLOAT, 0}};
    for (const Case& c : cases) {
        IndexBuffer buffer;
        Bytes data = sequence(6 * c.bytesPerIndex);
        buffer.init(device, c.format, GL_STATIC_DRAW, data.data(), data.size(), 6);
        EXPECT_EQ(buffer.getBytesPerIndex(), c.bytesPerIndex) << std::hex << c.format;
        EXPECT_EQ(buffer.getBytes(), 6 * c.bytesPerIndex) << std::hex << c.format;
    }
}

TEST_F(BufferTest, an_upload_at_offset_0_grows_the_store_and_others_past_the_end_are_refused) {
    IndexBuffer buffer;
    Bytes initial = sequence(24);
    buffer.init(device, GL_UNSIGNED_SHORT, GL_DYNAMIC_DRAW, initial.data(), initial.size(), 12);
    Bytes grown = sequence(40, 100);
    // 40 bytes do not fit the 24 of the store, but at offset 0 nothing in front would be lost, so
    // the store grows. The count follows from the bytes: 40 / 2 = 20.
    buffer.update(0, grown.data(), grown.size());
    EXPECT_EQ(buffer.getBytes(), 40u);
    EXPECT_EQ(buffer.getCount(), 20u);
    EXPECT_EQ(storeOf(GL_ELEMENT_ARRAY_BUFFER, buffer.getHandle(), 40), grown) << "store re-created";

    ::testing::internal::CaptureStdout();
    Bytes tail = sequence(8);
    // 36 + 8 = 44 is past the 40 bytes held, and the offset is not 0, so the call changes neither
    // size nor content.
    buffer.update(36, tail.data(), tail.size());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "E/renderer (97): Failed to update index buffer data, bytes exceed.\n");
    EXPECT_EQ(buffer.getBytes(), 40u);
    EXPECT_EQ(storeOf(GL_ELEMENT_ARRAY_BUFFER, buffer.getHandle(), 40), grown) << "nothing changed";

    // 4 + 4 = 8 lies within the store, so just these four bytes may differ afterwards.
    buffer.update(4, tail.data(), 4);
    Bytes patched = grown;
    std::copy(tail.begin(), tail.begin() + 4, patched.begin() + 4);
    EXPECT_EQ(storeOf(GL_ELEMENT_ARRAY_BUFFER, buffer.getHandle(), 40), patched) << "in-range update in place";
}

TEST_F(BufferTest, an_upload_restores_the_element_binding_the_device_committed) {
    // The device's states hold the bound buffer until the device goes, so it
    // lives on the heap with the fixture's other objects.
    IndexBuffer* bound = quadIndices();
    device->setIndexBuffer(bound);
    device->setProgram(program("quad.vert", "color.frag"));
    device->setVertexBuffer(0, quadVertices(-1, -1, 1, 1));
    // The setters prepare the state and the draw commits it; the binding to be restored exists
    // from here on.
    device->draw(0, 0);
    Bytes data = sequence(12);
    IndexBuffer other;
    // Uploading needs the element target for the new buffer, so init has to put the committed one
    // back. Otherwise the next draw would take its indices from other.
    other.init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, data.data(), data.size(), 6);
    EXPECT_EQ(korrin::glcache::getBoundElementArrayBuffer(), int(bound->getHandle()));
    // GL is asked as well as the cache: a restore that reached just one of them would leave the
    // two in disagreement.
    GLint inGL = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &inGL);
    EXPECT_EQ(inGL, GLint(bound->getHandle()));
}

TEST_F(BufferTest, data_shorter_than_the_store_is_copied_as_far_as_it_goes) {
    Bytes four = sequence(4);
    IndexBuffer indices;
    // Six indices of 2 bytes ask for 12, while the data has 4. Copying the full 12 would read past
    // the caller's vector.
    indices.init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, four.data(), four.size(), 6);
    Bytes store = storeOf(GL_ELEMENT_ARRAY_BUFFER, indices.getHandle(), 12);
    ASSERT_EQ(store.size(), 12u) << "the store has the size asked for";
    // Only the copied part is compared, as GL leaves the rest of such a store undefined.
    EXPECT_EQ(Bytes(store.begin(), store.begin() + 4), four);

    VertexBuffer vertices;
    vertices.init(device, quadFormat(), GL_STATIC_DRAW, nullptr, 0, 2);
    // Two vertices of 24 bytes. The size is known before any data has been given.
    EXPECT_EQ(vertices.getBytes(), 48u);
    // Offset 24 is the start of the second vertex, so a late, partial first upload must still make
    // all 48 bytes.
    vertices.update(24, four.data(), four.size());  // the first upload makes the store
    store = storeOf(GL_ARRAY_BUFFER, vertices.getHandle(), 48);
    ASSERT_EQ(store.size(), 48u);
    EXPECT_EQ(Bytes(store.begin() + 24, store.begin() + 28), four);
}

TEST_F(BufferTest, vertex_buffers_grow_refuse_and_unbind_the_array_buffer) {
    VertexBuffer buffer;
    Bytes vertex = sequence(24);
    buffer.init(device, quadFormat(), GL_DYNAMIC_DRAW, vertex.data(), vertex.size(), 1);
    EXPECT_EQ(buffer.getBytes(), 24u);
    EXPECT_EQ(korrin::glcache::getBoundArrayBuffer(), 0) << "left unbound";
    Bytes three = sequence(72, 50);
    buffer.update(0, three.data(), three.size());
    EXPECT_EQ(buffer.getCount(), 3u);
    EXPECT_EQ(storeOf(GL_ARRAY_BUFFER, buffer.getHandle(), 72), three);
    ::testing::internal::CaptureStdout();
    // 48 + 48 = 96 is past the 72 bytes held, so the update is refused as it is for index buffers.
    buffer.update(48, three.data(), 48);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "E/renderer (98): Failed to update vertex buffer data, bytes exceed.\n");
    EXPECT_EQ(buffer.getBytes(), 72u);

    // A format of no bytes grows to no vertices rather than dividing by 0.
    ::testing::internal::CaptureStdout();
    // The output of building this format is captured and dropped, since it is not what is tested
    // here.
    auto* empty = keep(new VertexFormat({{"a_weights", 4, GL_HALF_FLOAT, false}}));
    ::testing::internal::GetCapturedStdout();
    VertexBuffer none;
    none.init(device, empty, GL_STATIC_DRAW, vertex.data(), vertex.size(), 3);
    // Three vertices of 0 bytes ask for nothing, so the 24 bytes of data make the store grow, and
    // the count has to be worked out from a vertex size of 0.
    EXPECT_EQ(none.getBytes(), 24u);
    EXPECT_EQ(none.getCount(), 0u);
}

TEST_F(BufferTest, destroyed_buffers_report_as_their_kind_does) {
    Bytes data = sequence(12);
    struct Case { const char* name; bool index; const uint8_t* data; std::string line; };
    const Case cases[] = {
        {"index, data", true, data.data(), "E/renderer (85): The buffer is destroyed\n"},
        {"index, null data", true, nullptr, "E/renderer (85): The buffer is destroyed\n"},
        {"vertex, data", false, data.data(), "E/renderer (86): The buffer is destroyed\n"},
        {"vertex, null data", false, nullptr, ""},
    };
    // Both kinds are created and destroyed anew for every case, and just the one under test is
    // updated afterwards.
    for (const Case& c : cases) {
        IndexBuffer indices;
        VertexBuffer vertices;
        indices.init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, data.data(), data.size(), 6);
        vertices.init(device, quadFormat(), GL_STATIC_DRAW, nullptr, 0, 1);
        indices.destroy();
        vertices.destroy();
        EXPECT_EQ(vertices.getFormat(), nullptr) << "destroy releases the format";
        ::testing::internal::CaptureStdout();
        // Null data goes with a size of 0, so the call itself stays consistent and the destroyed
        // state is what decides.
        if (c.index)
            indices.update(0, c.data, c.data ? 12 : 0);
        else
            vertices.update(0, c.data, c.data ? 12 : 0);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line) << c.name;
    }
}

}  // namespace

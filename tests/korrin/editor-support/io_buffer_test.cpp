// The middleware's byte buffers: growth and the full rewind of ensureSpace,
// out-of-range writes, content kept across growth within a frame, and the
// typed-array storage with its pool on a real script engine.
#include <gtest/gtest.h>

#include <vector>

#include "korrin/editor-support/IOBuffer.h"
#include "korrin/editor-support/IOTypedArray.h"
#include "korrin/editor-support/TypedArrayPool.h"
#include "support/ScriptWrapperEnv.h"

namespace {

using korrin::middleware::IOBuffer;
using korrin::middleware::IOTypedArray;
using korrin::middleware::TypedArrayPool;

// Each row starts a fresh buffer at writePos and asks for size more bytes. The need is writePos +
// size, rounded up to a multiple of 1024 when it exceeds the capacity, so 100 + 1000 = 1100 gives
// 2048. A maximum is compared with the unrounded need.
TEST(IOBuffer, ensure_space_grows_in_kilobytes_and_rewinds_past_the_maximum)
{
    struct Case {
        const char* what;
        uint32_t capacity, maxSize, writePos, size;
        uint32_t expectedCapacity;
        bool expectedFull;
        uint32_t expectedWritePos;
    };
    // In the fourth row 1000 + 1001 = 2001 passes the maximum of 2000, yet the 2048 bytes already
    // cover it, so the buffer rewinds without growing. In the fifth, 2000 + 100 = 2100 passes both
    // the maximum and the capacity: it grows to 3072 and rewinds, although 100 bytes from position
    // 0 would have fitted.
    const Case cases[] = {
        {"no maximum: grows to whole kilobytes", 1024, 0, 100, 1000, 2048, false, 100},
        {"fits exactly: nothing happens", 1024, 0, 24, 1000, 1024, false, 24},
        {"reaches the maximum exactly: no rewind", 2048, 2000, 1000, 1000, 2048, false, 1000},
        {"one byte past the maximum: rewind", 2048, 2000, 1000, 1001, 2048, true, 0},
        {"full buffer at its maximum also grows by the pre-rewind need", 2048, 2048, 2000, 100, 3072, true, 0},
        // Above 2^24 a single-precision figure rounds 16,777,217 down to 16,777,216.
        {"past 2^24 bytes the growth still covers the need", 1024, 0, 0, (1u << 24) + 1, (1u << 24) + 1024, false, 0},
    };
    for (const Case& c : cases) {
        IOBuffer buffer(c.capacity);
        buffer.setMaxSize(c.maxSize);
        int fullCalls = 0, resizeCalls = 0;
        buffer.setFullCallback([&] { ++fullCalls; });
        buffer.setResizeCallback([&] { ++resizeCalls; });
        // Moves the position without writing, so a row can start from a partly used buffer.
        buffer.setCurPosition(c.writePos);
        EXPECT_EQ(buffer.ensureSpace(c.size, true), c.expectedFull) << c.what;
        EXPECT_EQ(buffer.getCapacity(), c.expectedCapacity) << c.what;
        EXPECT_EQ(buffer.getCurPosition(), c.expectedWritePos) << c.what;
        EXPECT_EQ(fullCalls, c.expectedFull ? 1 : 0) << c.what;
        // The two callbacks are independent: a rewind without growth must not report a resize, nor
        // growth without a rewind a full buffer.
        EXPECT_EQ(resizeCalls, c.expectedCapacity != c.capacity ? 1 : 0) << c.what;
    }
}

TEST(IOBuffer, write_past_the_end_sets_out_of_range_and_growth_clears_it)
{
    // Six bytes hold one 32-bit and one 16-bit value, so the second 32-bit write is refused with
    // two bytes still free.
    IOBuffer buffer(6);
    buffer.writeUint32(0x11223344);
    buffer.writeUint32(0x55667788);  // 4 + 4 > 6
    EXPECT_TRUE(buffer.isOutRange());
    EXPECT_EQ(buffer.getCurPosition(), 4u) << "a refused write leaves the position";
    buffer.writeUint16(0xAABB);
    EXPECT_EQ(buffer.getCurPosition(), 6u) << "a write that fits still goes in";
    // The buffer is now exactly full, so even one byte is too far: move obeys the same limit as
    // the writes and leaves the position at 6.
    buffer.move(1);
    EXPECT_EQ(buffer.getCurPosition(), 6u);

    // The need is 6 + 4 = 10, which rounds up to 1024. Passing true keeps the six bytes already
    // written, which are compared below.
    buffer.ensureSpace(4, true);
    EXPECT_FALSE(buffer.isOutRange());
    EXPECT_EQ(buffer.getCapacity(), 1024u);
    // The values are stored low byte first, and 0xAABB follows directly after the first value: the
    // refused 0x55667788 left no bytes behind.
    const uint8_t expected[] = {0x44, 0x33, 0x22, 0x11, 0xBB, 0xAA};
    EXPECT_EQ(std::vector<uint8_t>(buffer.getBuffer(), buffer.getBuffer() + 6),
              std::vector<uint8_t>(expected, expected + 6));
}

// Two displays write into the shared buffer in one frame; the second needs
// more room and asks for no copy of its own. What the first wrote must stay.
TEST(IOBuffer, growth_within_a_frame_keeps_what_earlier_writers_wrote)
{
    IOBuffer buffer(1024);
    const uint32_t firstBytes = 600;
    ASSERT_FALSE(buffer.ensureSpace(firstBytes, false));
    for (uint32_t i = 0; i < firstBytes / 4; ++i) buffer.writeUint32(0xA0000000u + i);

    // The need counts from the current position: 600 + 1000 = 1600, above 1024, so the buffer
    // grows to 2048 in the middle of the frame.
    ASSERT_FALSE(buffer.ensureSpace(1000, false));
    ASSERT_EQ(buffer.getCapacity(), 2048u);
    for (uint32_t i = 0; i < 250; ++i) buffer.writeUint32(0xB0000000u + i);

    // Fetched after the growth, since a pointer taken earlier could refer to the storage that was
    // replaced. The second writer's words begin at index 600 / 4 = 150.
    const auto* words = reinterpret_cast<const uint32_t*>(buffer.getBuffer());
    for (uint32_t i = 0; i < firstBytes / 4; ++i) {
        ASSERT_EQ(words[i], 0xA0000000u + i) << "first writer's word " << i;
    }
    for (uint32_t i = 0; i < 250; ++i) ASSERT_EQ(words[firstBytes / 4 + i], 0xB0000000u + i);
}

class TypedArrayPoolTest : public korrin::testing::ScriptWrapperTest {};

TEST_F(TypedArrayPoolTest, pop_rounds_sizes_up_to_whole_kilobytes)
{
    struct Case { uint32_t asked, expected; };
    const Case cases[] = {{1, 1024}, {1024, 1024}, {1025, 2048}, {(1u << 24) + 1, (1u << 24) + 1024}};
    for (const Case& c : cases) {
        // The first argument selects the element type, and 8 gives Float32 here. The size is in
        // bytes and is rounded up, so 1025 yields 2048.
        se::Object* array = TypedArrayPool::getInstance()->pop(8, c.asked);
        ASSERT_NE(array, nullptr);
        uint8_t* data = nullptr;
        size_t length = 0;
        ASSERT_TRUE(array->getTypedArrayData(&data, &length));
        EXPECT_EQ(length, c.expected) << "asked " << c.asked;
        EXPECT_EQ(array->getTypedArrayType(), se::Object::TypedArrayType::FLOAT32);
        EXPECT_TRUE(array->isRooted());
        // Returned under its real length, not the size asked for, so that it is filed with arrays
        // of its own size.
        TypedArrayPool::getInstance()->push(8, uint32_t(length), array);
    }
}

TEST_F(TypedArrayPoolTest, push_keeps_one_entry_per_object_and_at_most_fifty)
{
    TypedArrayPool* pool = TypedArrayPool::getInstance();
    std::vector<se::Object*> arrays;
    // All 51 are taken before one is given back; otherwise the pool would hand the same object out
    // again.
    for (int i = 0; i < 51; ++i) {
        arrays.push_back(pool->pop(4, 2048));
        arrays.back()->incRef();  // the test's own hold, to watch the pool's reference
    }
    pool->push(4, 2048, arrays[0]);
    pool->push(4, 2048, arrays[0]);
    EXPECT_EQ(pool->getList(4, 2048).size(), 1u);
    // Index 0 is already pooled, so indices 1 to 49 fill the list to fifty and index 50 finds it
    // full.
    for (int i = 1; i < 51; ++i) pool->push(4, 2048, arrays[i]);
    EXPECT_EQ(pool->getList(4, 2048).size(), 50u);
    EXPECT_FALSE(arrays[50]->isRooted()) << "the 51st is disposed of";
    EXPECT_EQ(arrays[50]->getRefCount(), 1) << "only the test's hold is left";
    EXPECT_TRUE(arrays[49]->isRooted());
    EXPECT_EQ(pool->pop(4, 2048), arrays[49]) << "the last pooled comes back first";
    // Given back so that the pool holds it again before the test drops its own references.
    pool->push(4, 2048, arrays[49]);
    for (se::Object* array : arrays) array->decRef();
}

TEST_F(TypedArrayPoolTest, cleanup_empties_the_pool_and_pooling_resumes_after_the_next_init)
{
    TypedArrayPool* pool = TypedArrayPool::getInstance();
    se::Object* array = pool->pop(8, 1024);
    array->incRef();
    pool->push(8, 1024, array);
    ASSERT_EQ(array->getRefCount(), 2);

    // The scope belongs to the isolate that cleanup takes down, so it has to end first. The same
    // order is kept at the end of the test.
    scope.reset();
    engine->cleanup();
    EXPECT_EQ(array->getRefCount(), 1) << "the pool let its array go with the engine";
    EXPECT_FALSE(pool->isPushAllowed());
    EXPECT_TRUE(pool->getList(8, 1024).empty());
    array->decRef();

    ASSERT_TRUE(engine->init());
    scope.emplace(engine->getIsolate());
    EXPECT_TRUE(pool->isPushAllowed());
    se::Object* next = pool->pop(8, 1024);
    pool->push(8, 1024, next);
    EXPECT_EQ(pool->getList(8, 1024).size(), 1u);
    scope.reset();
    engine->cleanup();  // and the hooks go round once more
    EXPECT_FALSE(pool->isPushAllowed());
    ASSERT_TRUE(engine->init());
    // Leaves the fixture as it found it, with a running engine and an open scope.
    scope.emplace(engine->getIsolate());
}

TEST_F(TypedArrayPoolTest, typed_array_storage_is_script_visible_and_keeps_content_when_growing)
{
    // With false the storage bypasses the pool and keeps the exact size of 8 bytes, room for two
    // floats.
    IOTypedArray buffer(8, 8, false);
    ASSERT_EQ(buffer.getCapacity(), 8u);
    buffer.writeFloat32(1.5f);
    buffer.writeFloat32(-2.0f);
    global()->setProperty("debugData", se::Value(buffer.getTypeArray()));
    EXPECT_EQ(eval("debugData[0] + ',' + debugData[1]").toString(), "1.5,-2");

    buffer.ensureSpace(100, true);
    EXPECT_EQ(buffer.getCapacity(), 1024u);
    // Set again because a script typed array has a fixed length: growth makes a new object, and
    // the old property would still show two floats. The new 1024 bytes are 256 floats.
    global()->setProperty("debugData", se::Value(buffer.getTypeArray()));
    EXPECT_EQ(eval("debugData.length + ':' + debugData[0] + ',' + debugData[1]").toString(), "256:1.5,-2");
}

TEST_F(TypedArrayPoolTest, pooled_storage_returns_to_the_pool_on_growth_and_destruction)
{
    TypedArrayPool* pool = TypedArrayPool::getInstance();
    se::Object* first = nullptr;
    {
        IOTypedArray buffer(8, 10, true);
        EXPECT_EQ(buffer.getCapacity(), 1024u) << "a pooled buffer takes the pool's rounded size";
        first = buffer.getTypeArray();
        // Nothing has been written, so the need is 2000 bytes and the capacity becomes 2048. The
        // 1024-byte array goes back to the pool at once, not when the buffer is destroyed.
        buffer.ensureSpace(2000, true);
        EXPECT_EQ(buffer.getCapacity(), 2048u);
        EXPECT_EQ(pool->getList(8, 1024).size(), 1u);
        EXPECT_EQ(pool->getList(8, 1024).back(), first);
    }
    // The inner block has ended, so the destructor has handed back the larger array too.
    EXPECT_EQ(pool->getList(8, 2048).size(), 1u);
}

}  // namespace

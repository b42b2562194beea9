/*
 * Pins down who owns the byte block inside a Data object as it is copied, moved, adopted and taken
 * out. Blocks given to adoptBuffer come from malloc and belong to the object from then on, while a
 * block from takeBuffer belongs to the caller, who frees it.
 */
#include "base/Data.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include <gtest/gtest.h>

using korrin::Data;

namespace {

// No terminator is stored, so the length has to travel separately to adoptBuffer.
unsigned char* mallocBytes(const char* text) {
    const size_t n = strlen(text);
    auto* p = static_cast<unsigned char*>(malloc(n));
    memcpy(p, text, n);
    return p;
}

bool holds(const Data& d, const char* text) {
    return d.getSize() == static_cast<int32_t>(strlen(text)) && d.getBytes() != nullptr &&
           memcmp(d.getBytes(), text, strlen(text)) == 0;
}

}  // namespace

TEST(Data, copy_of_nothing_leaves_object_empty) {
    const unsigned char bytes[] = {1, 2, 3};
    for (int32_t size : {0, -1, -100}) {
        Data d;
        // Filling the object first shows that a size of zero or less drops the old contents
        // instead of leaving them.
        d.copy(bytes, 3);
        d.copy(bytes, size);
        EXPECT_EQ(d.getBytes(), nullptr) << size;
        EXPECT_EQ(d.getSize(), 0) << size;
        EXPECT_TRUE(d.isEmpty()) << size;
    }
}

TEST(Data, is_empty_when_either_field_is_missing) {
    Data nullWithSize;
    nullWithSize.adoptBuffer(nullptr, 5);
    EXPECT_TRUE(nullWithSize.isEmpty());

    Data bufferWithoutSize;
    // An empty object can still hold a block, so isEmpty does not imply a null getBytes.
    bufferWithoutSize.adoptBuffer(mallocBytes("x"), 0);
    EXPECT_TRUE(bufferWithoutSize.isEmpty());
    EXPECT_NE(bufferWithoutSize.getBytes(), nullptr);
}

TEST(Data, copies_are_deep_and_moves_empty_the_source) {
    Data a;
    a.adoptBuffer(mallocBytes("hello"), 5);
    Data b(a);
    EXPECT_TRUE(holds(b, "hello"));
    EXPECT_NE(a.getBytes(), b.getBytes());

    Data c;
    c = a;
    c.getBytes()[0] = 'j';
    EXPECT_TRUE(holds(a, "hello")) << "assignment copies, not shares";

    // The remembered address shows that a move passes on the block itself, here from a to d and
    // then to e.
    const unsigned char* original = a.getBytes();
    Data d(std::move(a));
    EXPECT_EQ(d.getBytes(), original);
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.getSize(), 0);

    Data e;
    e.adoptBuffer(mallocBytes("old"), 3);
    e = std::move(d);
    EXPECT_EQ(e.getBytes(), original);
    EXPECT_TRUE(d.isEmpty());

    e = e;  // self-assignment keeps the contents
    EXPECT_TRUE(holds(e, "hello"));
}

TEST(Data, take_buffer_hands_over_ownership) {
    Data d;
    d.adoptBuffer(mallocBytes("abc"), 3);
    int32_t size = 0;
    unsigned char* taken = d.takeBuffer(&size);
    EXPECT_EQ(size, 3);
    EXPECT_TRUE(d.isEmpty());
    free(taken);

    d.adoptBuffer(mallocBytes("xy"), 2);
    taken = d.takeBuffer(nullptr);
    EXPECT_NE(taken, nullptr) << "a null size pointer still hands the buffer out";
    EXPECT_EQ(d.getBytes(), nullptr);
    EXPECT_EQ(d.getSize(), 0);
    free(taken);
}

TEST(Data, adopt_replaces_and_frees_old_buffer) {
    Data d;
    d.adoptBuffer(mallocBytes("first"), 5);
    d.adoptBuffer(mallocBytes("second"), 6);  // the first block is freed (LeakSanitizer checks)
    EXPECT_TRUE(holds(d, "second"));
    // Freeing the old block before comparing pointers would leave the object with a dead one. Only
    // the size changes, from 6 to 3.
    d.adoptBuffer(d.getBytes(), 3);  // re-adopting the held block keeps it alive
    EXPECT_EQ(d.getSize(), 3);
    EXPECT_EQ(memcmp(d.getBytes(), "sec", 3), 0);
}

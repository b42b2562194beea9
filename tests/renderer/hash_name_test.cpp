// The name hash is 32-bit FNV-1a: the published test vectors, and that it is
// usable at compile time for the built-in names.
#include <gtest/gtest.h>

#include "renderer/HashName.h"
#include "renderer/VertexFormat.h"

namespace {

using korrin::renderer::hashName;

TEST(HashName, gives_the_published_fnv1a_32_values) {
    struct Case { const char* text; uint32_t hash; };
    const Case cases[] = {
        {"", 0x811C9DC5u}, {"a", 0xE40C292Cu}, {"b", 0xE70C2DE5u}, {"foobar", 0xBF9CF968u},
        {"chongo was here!\n", 0xD49930D5u},
    };
    for (const Case& c : cases) EXPECT_EQ(hashName(c.text), size_t(c.hash)) << '"' << c.text << '"';
    static_assert(korrin::renderer::ATTRIB_NAME_POSITION_HASH == hashName("a_position"));
    const char withHighBytes[] = "\xff\x80";
    EXPECT_EQ(hashName(withHighBytes), size_t(((0x811C9DC5u ^ 0xFFu) * 16777619u ^ 0x80u) * 16777619u))
        << "bytes are taken unsigned";
}

}  // namespace

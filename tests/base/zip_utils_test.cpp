/*
 * Checks gzip and zlib inflation and the unwrapping of "KRZ" containers against fixture files that
 * two Python scripts write into temporary folders. Good input is compared with a partner file
 * whose name adds ".out", while refused input must leave the output pointer null. The failure
 * result differs by call: inflateMemory gives 0, the gzip file reader and the container calls give
 * -1. The container key is shared by the whole process, so the test that changes it puts the
 * built-in key back, and the test of the environment setting works in child processes.
 */
#include "base/ZipUtils.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/CodecFixtures.h"

using korrin::testing::Bytes;
using korrin::testing::MallocBlock;
using korrin::testing::readBytes;
using korrin::testing::TempFolder;
namespace ZipUtils = korrin::ZipUtils;

namespace {

// The fixture folders are made once per test program run.
const TempFolder& fixtures(const char* script) {
    // Both folders are function-local statics, so they last until the process exits and the paths
    // handed out stay valid across tests.
    static TempFolder gzipFolder;
    static TempFolder krzFolder;
    static bool gzipMade = false;
    static bool krzMade = false;
    // A name other than "gzip_fixtures.py" selects the krz folder and its flag, so a third script
    // would need its own pair here.
    const bool isGzip = std::string(script) == "gzip_fixtures.py";
    const TempFolder& folder = isGzip ? gzipFolder : krzFolder;
    // This is a reference to the chosen static flag, so the assignment below is remembered. A
    // failed run leaves it false, and the next fixture request runs the script again.
    bool& made = isGzip ? gzipMade : krzMade;
    if (!made) {
        made = korrin::testing::runFixtureScript(script, "'" + folder.path() + "'");
        // The fatal ASSERT macros compile only in functions returning void, so a failed script is
        // recorded here and the caller still gets the folder.
        EXPECT_TRUE(made) << script;
    }
    return folder;
}

std::string gzipFixture(const std::string& name) { return fixtures("gzip_fixtures.py").file(name); }
std::string krzFixture(const std::string& name) { return fixtures("krz_fixtures.py").file(name); }

// Pairs the returned length with the output block, because the length alone cannot tell an empty
// success from a failure of inflateMemory.
struct Inflated {
    int32_t length = 0;
    MallocBlock block;
    // A refused container has length -1, which as a size_t would be a huge count. Lengths below
    // zero are therefore copied as zero bytes.
    Bytes bytes() const { return block.copy(static_cast<size_t>(length > 0 ? length : 0)); }
};

Inflated inflate(const Bytes& in) {
    Inflated r;
    r.length = ZipUtils::inflateMemory(in.data(), static_cast<int32_t>(in.size()), r.block.out());
    return r;
}

// Takes the bytes by value because inflateKRZBuffer descrambles in place. The caller's container
// stays as it was and can be unwrapped again, as the key change test does.
Inflated unwrap(Bytes in) {
    Inflated r;
    r.length = ZipUtils::inflateKRZBuffer(in.data(), static_cast<int32_t>(in.size()), r.block.out());
    return r;
}

}  // namespace

// --- gzip and zlib streams -------------------------------------------------

TEST(InflateMemory, inflates_gzip_and_zlib_streams_from_python) {
    const char* names[] = {"small.gz",      "small.zlib",   "big.gz",      "big.zlib",
                           "exact256k.gz",  "file600k.gz",  "stored.zlib", "trailing.gz"};
    for (const char* name : names) {
        // Each name is used twice: "small.gz" is the input and "small.gz.out" the expected
        // content.
        const Inflated r = inflate(readBytes(gzipFixture(name)));
        const Bytes expected = readBytes(gzipFixture(std::string(name) + ".out"));
        ASSERT_NE(r.block.bytes, nullptr) << name;
        EXPECT_EQ(r.length, static_cast<int32_t>(expected.size())) << name;
        EXPECT_TRUE(r.bytes() == expected) << name;
    }
}

TEST(InflateMemory, empty_gzip_member_gives_zero_bytes_with_a_buffer) {
    const Inflated r = inflate(readBytes(gzipFixture("empty.gz")));
    // Length 0 is also what a refused stream returns, so the non-null buffer is the only sign of
    // success here.
    EXPECT_EQ(r.length, 0);
    EXPECT_NE(r.block.bytes, nullptr) << "success with no output still hands out a buffer";
}

TEST(InflateMemory, refuses_damaged_or_foreign_streams) {
    struct Case {
        const char* file;
        const char* why;
    } cases[] = {
        {"bad_crc.gz", "gzip CRC does not match"},
        {"bad_isize.gz", "gzip length trailer does not match"},
        {"bad_adler.zlib", "zlib checksum does not match"},
        {"raw.deflate", "raw deflate has neither header"},
        {"magic_only.gz", "just the two magic bytes"},
        {"cut_big.gz", "stream cut in the middle of a large member"},
        {"not_compressed.txt", "plain text"},
        {"dictionary.zlib", "preset dictionary is treated as a data error"},
    };
    for (const Case& c : cases) {
        const Inflated r = inflate(readBytes(gzipFixture(c.file)));
        EXPECT_EQ(r.length, 0) << c.why;
        EXPECT_EQ(r.block.bytes, nullptr) << c.why;
    }
    // The pointer starts out holding its own address, simply as a non-null value. The null check
    // below then proves that the call wrote to it even though the input was null.
    unsigned char* out = reinterpret_cast<unsigned char*>(&out);
    EXPECT_EQ(ZipUtils::inflateMemory(nullptr, 10, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(InflateMemory, stream_cut_at_any_length_fails_cleanly) {
    for (const char* name : {"small.gz", "small.zlib", "stored.zlib"}) {
        const Bytes whole = readBytes(gzipFixture(name));
        // The bound leaves out the full size, so each length tried is a true prefix. The last few
        // cuts lose only part of the checksum trailer, which must be enough for a refusal.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            const Inflated r = inflate(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
            ASSERT_EQ(r.block.bytes, nullptr) << name << " cut to " << cut << " bytes";
            ASSERT_EQ(r.length, 0);
        }
    }
    // The large stream at a stride: each cut still must end, not grow forever.
    const Bytes big = readBytes(gzipFixture("big.gz"));
    // Cuts fall at 1, 5000, 9999 and so on, since trying each length of the large stream would
    // take far longer.
    for (size_t cut = 1; cut < big.size(); cut += 4999) {
        const Inflated r = inflate(Bytes(big.begin(), big.begin() + static_cast<long>(cut)));
        ASSERT_EQ(r.block.bytes, nullptr) << "big.gz cut to " << cut << " bytes";
    }
}

TEST(InflateMemory, gzip_signature_test_looks_at_two_bytes) {
    const unsigned char magic[] = {0x1F, 0x8B, 0x08};
    EXPECT_TRUE(ZipUtils::isGZipBuffer(magic, 2));
    EXPECT_TRUE(ZipUtils::isGZipBuffer(magic, 3));
    EXPECT_FALSE(ZipUtils::isGZipBuffer(magic, 1));
    // Two bytes are available here, 0x8B and 0x08, so the refusal comes from their values and not
    // from the length.
    EXPECT_FALSE(ZipUtils::isGZipBuffer(magic + 1, 2));
    EXPECT_FALSE(ZipUtils::isGZipBuffer(nullptr, 2));
}

TEST(ReadGZipFile, reads_whole_file_beyond_first_request) {
    MallocBlock out;
    const int32_t n = ZipUtils::readGZipFile(gzipFixture("file600k.gz"), out.out());
    const Bytes expected = readBytes(gzipFixture("file600k.gz.out"));
    ASSERT_EQ(n, static_cast<int32_t>(expected.size()));
    EXPECT_TRUE(out.copy(expected.size()) == expected);
    EXPECT_TRUE(ZipUtils::fileIsGZip(gzipFixture("file600k.gz")));
    // "small.zlib" inflates well in the first test, yet it has no gzip signature, so the file
    // check must say no.
    EXPECT_FALSE(ZipUtils::fileIsGZip(gzipFixture("small.zlib")));
}

TEST(ReadGZipFile, refuses_cut_or_damaged_files_and_missing_paths) {
    // The cut file goes into a folder of its own, which keeps the shared fixture folder as the
    // script left it.
    TempFolder folder;
    const Bytes big = readBytes(gzipFixture("file600k.gz"));
    const std::string cut = folder.file("cut.gz");
    // The gzip trailer is 8 bytes long, so dropping 100 bytes also removes the end of the
    // compressed data.
    ASSERT_TRUE(korrin::testing::writeBytes(cut, Bytes(big.begin(), big.end() - 100)));
    for (const std::string& path : {cut, gzipFixture("bad_crc.gz"), gzipFixture("bad_isize.gz"),
                                    folder.file("missing.gz")}) {
        MallocBlock out;
        EXPECT_EQ(ZipUtils::readGZipFile(path, out.out()), -1) << path;
        EXPECT_EQ(out.bytes, nullptr) << path;
    }
}

// --- "KRZ" containers ------------------------------------------------------

TEST(KRZContainer, signature_test_needs_sixteen_bytes_and_a_known_form) {
    // The other 12 bytes are zero-filled by the initializer. The signature test must accept them,
    // as it looks for a known form and enough length.
    unsigned char header[16] = {'K', 'R', 'Z', '!'};
    EXPECT_TRUE(ZipUtils::isKRZBuffer(header, 16));
    EXPECT_FALSE(ZipUtils::isKRZBuffer(header, 15)) << "a 15-byte buffer is never a container";
    header[3] = 'p';
    EXPECT_TRUE(ZipUtils::isKRZBuffer(header, 16));
    header[3] = 'x';
    EXPECT_FALSE(ZipUtils::isKRZBuffer(header, 16));
    // The form byte goes back to an accepted value first, so the wrong first letter is the only
    // reason left for the refusal.
    header[3] = '!';
    header[0] = 'C';
    EXPECT_FALSE(ZipUtils::isKRZBuffer(header, 16));
}

TEST(KRZContainer, unwraps_plain_and_descrambled_forms) {
    const char* names[] = {"plain_v0.krz",       "plain_v1.krz",       "plain_v2.krz",
                           "empty.krz",          "scrambled.krz",      "scrambled_large.krz",
                           "scrambled_tail0.krz", "scrambled_tail1.krz", "scrambled_tail2.krz",
                           "scrambled_tail3.krz"};
    for (const char* name : names) {
        const Bytes container = readBytes(krzFixture(name));
        ASSERT_TRUE(ZipUtils::isKRZBuffer(container.data(), static_cast<int32_t>(container.size()))) << name;
        const Inflated r = unwrap(container);
        const Bytes expected = readBytes(krzFixture(std::string(name) + ".out"));
        ASSERT_EQ(r.length, static_cast<int32_t>(expected.size())) << name;
        // This holds for a container with no content too: success hands out a buffer even when the
        // length is 0.
        ASSERT_NE(r.block.bytes, nullptr) << name;
        EXPECT_TRUE(r.bytes() == expected) << name;
    }
}

TEST(KRZContainer, descrambling_changes_the_callers_bytes) {
    Bytes container = readBytes(krzFixture("scrambled.krz"));
    // A copy taken before the call is the only way to see the change, because the call writes into
    // the container itself.
    const Bytes original = container;
    MallocBlock out;
    ASSERT_GT(ZipUtils::inflateKRZBuffer(container.data(), static_cast<int32_t>(container.size()), out.out()), 0);
    // The comparison covers bytes 0 to 11 and says nothing about bytes 12 to 15 of the 16-byte
    // header.
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 12, container.begin())) << "header left alone";
    EXPECT_FALSE(container == original) << "payload region descrambled in place";
}

TEST(KRZContainer, refuses_hostile_headers_and_payloads) {
    struct Case {
        const char* file;
        const char* why;
    } cases[] = {
        {"plain_v3.krz", "plain form above version 2"},
        {"scrambled_v1.krz", "descrambled form must be version 0"},
        {"compression1.krz", "only zlib compression"},
        {"declared_longer.krz", "payload inflates to fewer bytes than declared"},
        {"declared_shorter.krz", "payload inflates to more bytes than declared"},
        {"declared_huge.krz", "declared length beyond 32-bit signed results"},
        {"declared_2g.krz", "declared length far beyond what the payload can hold"},
        {"payload_cut.krz", "zlib stream cut"},
        {"payload_garbage.krz", "payload is not zlib"},
        {"bad_adler.krz", "zlib checksum damaged"},
        {"header_only.krz", "no payload at all"},
        {"wrong_form.krz", "unknown form byte"},
        {"short15.krz", "shorter than a header"},
    };
    for (const Case& c : cases) {
        const Inflated r = unwrap(readBytes(krzFixture(c.file)));
        // Failure is -1 and not 0 because a container may rightly hold nothing.
        EXPECT_EQ(r.length, -1) << c.why;
        EXPECT_EQ(r.block.bytes, nullptr) << c.why;
    }
}

TEST(KRZContainer, container_cut_at_any_length_fails_cleanly) {
    for (const char* name : {"plain_v2.krz", "scrambled.krz"}) {
        const Bytes whole = readBytes(krzFixture(name));
        // Cuts of 0 to 15 bytes are too short for the header, and longer ones keep the header but
        // lose payload. Both must give the same result.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            const Inflated r = unwrap(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
            ASSERT_EQ(r.length, -1) << name << " cut to " << cut;
            ASSERT_EQ(r.block.bytes, nullptr);
        }
    }
}

TEST(KRZContainer, key_change_rebuilds_the_key_stream_from_scratch) {
    // The script uses the same file names for each key, so a second folder keeps the shared
    // "scrambled.krz" from being overwritten.
    TempFolder other;
    ASSERT_TRUE(korrin::testing::runFixtureScript(
        "krz_fixtures.py", "'" + other.path() + "' 0x01020304 0x05060708 0x090a0b0c 0x0d0e0f10"));
    const Bytes foreign = readBytes(other.file("scrambled.krz"));
    const Bytes expected = readBytes(other.file("scrambled.krz.out"));

    // This must run before the key is changed. It also leaves `foreign` intact, because unwrap
    // works on a copy.
    EXPECT_EQ(unwrap(foreign).length, -1) << "the built-in key does not open a container made under another key";

    ZipUtils::setContainerKey(0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10);
    const Inflated opened = unwrap(foreign);
    ASSERT_EQ(opened.length, static_cast<int32_t>(expected.size()));
    EXPECT_TRUE(opened.bytes() == expected);

    // Back to the built-in key: its containers open again, so the stream
    // depends on the key alone and not on which keys came before.
    ZipUtils::setContainerKey(0x6b6f7272, 0x696e4b52, 0x5a2d7363, 0x72616d62);
    // The shared fixture was made without key arguments, so it opens only if the four words above
    // match the script's default key.
    EXPECT_GT(unwrap(readBytes(krzFixture("scrambled.krz"))).length, 0);
}

namespace {

// Run in a fresh process (death-test child) so that the key setting is read
// at first use there; exits 0 when the container opened. exit() removes the
// static fixture folder; the child's own `scratch` folder is removed here.
void openWithKeySetting(const char* setting, const std::string& container, const TempFolder& scratch) {
    // The setting must be in place before the first container call of this process. The final 1
    // replaces a value inherited from the parent.
    setenv("KORRIN_CONTAINER_KEY", setting, 1);
    Bytes bytes = readBytes(container);
    int32_t n = 0;
    {
        // The inner scope ends before std::exit, which does not run the destructors of local
        // objects, so the block is destroyed here.
        MallocBlock out;
        n = ZipUtils::inflateKRZBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), out.out());
    }
    const std::string remove = "rm -rf '" + scratch.path() + "'";
    const int removed = std::system(remove.c_str());
    // Exit code 0 needs both an opened container and a removed scratch folder.
    std::exit(n > 0 && removed == 0 ? 0 : 1);
}

}  // namespace

TEST(KRZContainer, key_comes_from_environment_setting) {
    // In this style the child starts the test program anew and runs this test up to the
    // EXPECT_EXIT in question. Each child therefore makes its own folders and fixtures, and its
    // setenv does not reach the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder other;
    ASSERT_TRUE(korrin::testing::runFixtureScript(
        "krz_fixtures.py", "'" + other.path() + "' 0x01020304 0x05060708 0x090a0b0c 0x0d0e0f10"));
    const std::string foreign = other.file("scrambled.krz");
    const std::string builtIn = krzFixture("scrambled.krz");

    EXPECT_EXIT(openWithKeySetting("0102030405060708090a0b0c0d0e0f10", foreign, other), ::testing::ExitedWithCode(0), "")
        << "32 hex digits";
    // The same key as above, with the third word in decimal: 151653132 is 0x090a0b0c. Hex and
    // decimal may be mixed, with commas and spaces between them.
    EXPECT_EXIT(openWithKeySetting("0x01020304, 0x05060708, 151653132, 0x0d0e0f10", foreign, other),
                ::testing::ExitedWithCode(0), "")
        << "four numbers";
    // The built-in container must now stay shut, which shows that the setting is used instead of
    // the built-in key and not in addition to it.
    EXPECT_EXIT(openWithKeySetting("0102030405060708090a0b0c0d0e0f10", builtIn, other), ::testing::ExitedWithCode(1), "")
        << "the setting replaces the built-in key";
    EXPECT_EXIT(openWithKeySetting("not a key", builtIn, other), ::testing::ExitedWithCode(0), "")
        << "an unreadable setting leaves the built-in key";
}

TEST(KRZContainer, file_forms_read_through_file_utils) {
    MallocBlock out;
    const int32_t n = ZipUtils::unwrapKRZFile(krzFixture("plain_v1.krz"), out.out());
    const Bytes expected = readBytes(krzFixture("plain_v1.krz.out"));
    ASSERT_EQ(n, static_cast<int32_t>(expected.size()));
    EXPECT_TRUE(out.copy(expected.size()) == expected);
    EXPECT_TRUE(ZipUtils::fileIsKRZ(krzFixture("scrambled.krz")));
    EXPECT_FALSE(ZipUtils::fileIsKRZ(krzFixture("short15.krz")));
    EXPECT_FALSE(ZipUtils::fileIsKRZ(krzFixture("missing.krz")));
    // Reusing the block of the first read shows that a failed read does not leave the earlier
    // result in it.
    EXPECT_EQ(ZipUtils::unwrapKRZFile(krzFixture("missing.krz"), out.out()), -1);
    EXPECT_EQ(out.bytes, nullptr);
}

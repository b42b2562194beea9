/*
 * Checks the Base64 encoder and decoder against fixed pairs, against each other and against
 * Python's base64 module. The functions under test return a length and pass a heap block back
 * through an out pointer, so the two helpers copy that block into a container and free it. A null
 * block marks a failed decode, while input that holds no data still gives a block, with length
 * zero.
 */
#include "base/base64.h"

#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/CodecFixtures.h"

using korrin::base64Decode;
using korrin::base64Encode;
using korrin::testing::Bytes;
using korrin::testing::TempFolder;
using korrin::testing::toBytes;

namespace {

Bytes decode(const std::string& text, bool* ok = nullptr) {
    unsigned char* out = nullptr;
    const uint32_t n = base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<uint32_t>(text.size()), &out);
    if (ok != nullptr) {
        *ok = out != nullptr;
    }
    // The bytes are copied before the block is freed. A failed decode and an empty one both return
    // empty Bytes, so a test that must tell them apart passes ok.
    Bytes result = out ? Bytes(out, out + n) : Bytes();
    free(out);
    return result;
}

std::string encode(const Bytes& bytes) {
    char* out = nullptr;
    const uint32_t n = base64Encode(bytes.data(), static_cast<uint32_t>(bytes.size()), &out);
    // Reading the block as a C string relies on its terminator, and the size check shows that the
    // returned length leaves the terminator out.
    std::string result = out ? std::string(out) : std::string();
    EXPECT_EQ(result.size(), n);
    free(out);
    return result;
}

}  // namespace

TEST(Base64, decodes_groups_padding_and_skips_foreign_bytes) {
    // In the last row + stands for 62 and / for 63, so the bits 111110 111111 111110 111111
    // regroup into fb, ff, bf.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"QU JD", "ABC"},
        {"QU\r\nJD\n", "ABC"},
        {"QUJDRA", "ABC"},     // unfinished group without '=' is dropped
        {"QUJDRA==", "ABCD"},
        {"QUJD=QUJD", "ABC"},  // decoding stops at the first '='
        {"", ""},
        {"====", ""},
        {"@@@@", ""},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(decode(c.in, &ok), toBytes(c.out)) << c.in;
        EXPECT_TRUE(ok) << c.in;
    }
}

TEST(Base64, single_symbol_before_padding_fails_with_message) {
    ::testing::internal::CaptureStderr();
    bool ok = true;
    // One symbol carries six bits, two short of a byte, hence the message.
    EXPECT_TRUE(decode("Q===", &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "base64Decode: encoding incomplete: at least 2 bits missing");

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(decode("QUJDR=", &ok).empty());
    EXPECT_FALSE(ok) << "one symbol after a full group, then '='";
    ::testing::internal::GetCapturedStderr();
}

TEST(Base64, encoding_pads_last_group_and_round_trips) {
    EXPECT_EQ(encode(Bytes()), "");
    EXPECT_EQ(encode(toBytes("A")), "QQ==");
    EXPECT_EQ(encode(toBytes("AB")), "QUI=");
    EXPECT_EQ(encode(toBytes("ABC")), "QUJD");

    // The fixed seed makes a failing length repeatable, and the lengths from 0 to 199 cover each
    // possible size of the last group.
    std::mt19937 rng(5);
    for (size_t length = 0; length < 200; ++length) {
        Bytes bytes(length);
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(rng());
        }
        EXPECT_EQ(decode(encode(bytes)), bytes) << length;
    }
}

TEST(Base64, agrees_with_python_base64_module) {
    TempFolder folder;
    const std::string raw = folder.file("raw.bin");
    const std::string text = folder.file("raw.b64");
    const std::string wrapped = folder.file("wrapped.b64");
    ASSERT_TRUE(korrin::testing::runFixtureScript(
        "xxtea_ref.py", "base64 '" + raw + "' '" + text + "' '" + wrapped + "'"));
    const Bytes bytes = korrin::testing::readBytes(raw);
    const Bytes encoded = korrin::testing::readBytes(text);
    // Empty files would let the comparisons below pass without testing anything.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(toBytes(encode(bytes)), encoded);
    EXPECT_EQ(decode(std::string(encoded.begin(), encoded.end())), bytes);
    const Bytes mime = korrin::testing::readBytes(wrapped);
    EXPECT_EQ(decode(std::string(mime.begin(), mime.end())), bytes) << "line breaks of MIME-wrapped text are skipped";
}

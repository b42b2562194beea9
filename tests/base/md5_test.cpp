// MD5 against the RFC 1321 test suite and against Python's hashlib on a file.
#include <gtest/gtest.h>

#include <string>

#include "base/md5.h"
#include "support/CodecFixtures.h"
#include "support/FileTestSupport.h"

namespace korrin::testing {
namespace {

TEST(Md5, rfc_1321_suite) {
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The length is passed separately, so the terminating zero stays out of the digest.
    for (const Case& c : cases) EXPECT_EQ(md5Hex(c.text, std::char_traits<char>::length(c.text)), c.digest) << c.text;
}

TEST(Md5, files_of_every_length_around_a_block_match_hashlib) {
    TempFolder folder;
    // MD5 padding adds at least nine bytes: 55 + 9 fills one 64-byte block exactly, while 56
    // spills into a second. 119 and 120 repeat this for two blocks.
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 200000u}) {
        std::string bytes(length, '\0');
        // Since 131 is odd, any 256 consecutive bytes hold each value once, zero and newline
        // included, so the long file also needs binary-clean writing and reading.
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        const std::string path = folder.file("f" + std::to_string(length));
        writeText(path, bytes);
        // The path travels as a quoted argument, outside the script text. Python's print ends its
        // output with a newline, which the comparison adds to our digest.
        const CommandResult python = runCommand(
            "python3 -c 'import hashlib,sys;print(hashlib.md5(open(sys.argv[1],\"rb\").read()).hexdigest())' " +
            shellQuote(path));
        EXPECT_EQ(md5HexOfFile(path) + "\n", python.output) << length;
    }
    EXPECT_EQ(md5HexOfFile(folder.file("missing")), "");
}

}  // namespace
}  // namespace korrin::testing

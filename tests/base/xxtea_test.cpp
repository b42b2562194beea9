/*
 * Checks xxtea_encrypt and xxtea_decrypt against ciphertexts that a script generates during the
 * run, then against fixed rules for sizes, keys and refused input. The helpers pass byte vectors
 * to the C-style functions and collect the returned buffer and length in a Result, which frees the
 * buffer. A final test looks up both functions in the symbol table of the built player.
 */
#include "base/xxtea.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/CodecFixtures.h"

using korrin::testing::Bytes;
using korrin::testing::fromHex;
using korrin::testing::TempFolder;
using korrin::testing::toBytes;

namespace {

// One reference case; std::vector is a separate type that holds a list of these.
struct Vector {
    Bytes key;
    Bytes plain;
    Bytes cipher;
};

// Vectors from the independent Python implementation in tools/fixtures.
std::vector<Vector> referenceVectors() {
    TempFolder folder;
    const std::string path = folder.file("vectors.txt");
    // ASSERT macros return without a value and cannot be used in this function. After a failed
    // script the loop simply reads nothing, and the count check below fails too.
    EXPECT_TRUE(korrin::testing::runFixtureScript("xxtea_ref.py", "vectors '" + path + "'"));
    std::vector<Vector> vectors;
    std::ifstream in(path);
    std::string key, plain, cipher;
    // Fields are split at whitespace, so each line needs three non-empty words, even for an empty
    // plaintext; a blank field would shift all later ones.
    while (in >> key >> plain >> cipher) {
        vectors.push_back({fromHex(key), fromHex(plain), fromHex(cipher)});
    }
    // Without this check an empty list would let the comparison test pass with no work done.
    EXPECT_GT(vectors.size(), 50u);
    return vectors;
}

// Owns one returned buffer and releases it with free. It must not be copied, since both copies
// would free the same pointer. The length starts non-zero so that a test can tell a cleared length
// from one that was not written.
struct Result {
    unsigned char* bytes = nullptr;
    uint32_t length = 0xDEADBEEF;
    ~Result() { free(bytes); }
    // Leaves out the terminating byte, which lies just past the length. Check that bytes is not
    // null first.
    Bytes counted() const { return Bytes(bytes, bytes + length); }
};

// Overwrites the pointer without freeing an earlier one, so use a fresh Result for each call. The
// same holds for decrypt.
void encrypt(const Bytes& plain, const Bytes& key, Result& r) {
    r.bytes = xxtea_encrypt(plain.data(), static_cast<uint32_t>(plain.size()), key.data(),
                            static_cast<uint32_t>(key.size()), &r.length);
}

void decrypt(const Bytes& cipher, const Bytes& key, Result& r) {
    r.bytes = xxtea_decrypt(cipher.data(), static_cast<uint32_t>(cipher.size()), key.data(),
                            static_cast<uint32_t>(key.size()), &r.length);
}

}  // namespace

TEST(Xxtea, encrypt_and_decrypt_agree_with_reference_implementation) {
    for (const Vector& v : referenceVectors()) {
        SCOPED_TRACE("key " + std::to_string(v.key.size()) + " bytes, plaintext " + std::to_string(v.plain.size()));
        Result enc;
        encrypt(v.plain, v.key, enc);
        ASSERT_NE(enc.bytes, nullptr);
        EXPECT_EQ(enc.counted(), v.cipher);
        EXPECT_EQ(enc.bytes[enc.length], 0) << "result carries a terminating 0 byte";

        Result dec;
        decrypt(v.cipher, v.key, dec);
        // Empty plaintext is the one case that does not round-trip, and leaving the iteration here
        // avoids reading through a null pointer below.
        if (v.plain.empty()) {
            EXPECT_EQ(dec.bytes, nullptr) << "a lone length word never decrypts";
            continue;
        }
        ASSERT_NE(dec.bytes, nullptr);
        EXPECT_EQ(dec.counted(), v.plain);
        EXPECT_EQ(dec.bytes[dec.length], 0) << "decrypted text is NUL-terminated";
    }
}

// With no data there is only the length word, 0, so the output is four zero bytes. XXTEA needs at
// least two words to mix, which is why this one stays unencrypted.
TEST(Xxtea, empty_data_encrypts_to_plain_length_word) {
    Result r;
    encrypt(Bytes(), toBytes("key"), r);
    ASSERT_NE(r.bytes, nullptr);
    EXPECT_EQ(r.counted(), Bytes(4, 0));
}

// The byte is padded to a four-byte word and the length word adds four more, giving 8. On
// decryption the stored length of 1 removes the three padding bytes.
TEST(Xxtea, one_byte_round_trips_through_eight_bytes) {
    Result enc;
    encrypt(Bytes{0x5A}, toBytes("key"), enc);
    ASSERT_EQ(enc.length, 8u);
    Result dec;
    decrypt(enc.counted(), toBytes("key"), dec);
    ASSERT_NE(dec.bytes, nullptr);
    EXPECT_EQ(dec.counted(), Bytes{0x5A});
}

// The last comparison makes sure that the key has an effect at all; otherwise the two equalities
// would hold trivially.
TEST(Xxtea, short_keys_are_zero_padded_and_bytes_after_sixteen_ignored) {
    const Bytes plain = toBytes("same plaintext for every key");
    Bytes five = toBytes("abcde");
    Bytes padded = five;
    padded.resize(16, 0);
    Bytes sixteen = toBytes("0123456789abcdef");
    Bytes longer = toBytes("0123456789abcdefIGNORED");
    Result a, b, c, d;
    encrypt(plain, five, a);
    encrypt(plain, padded, b);
    encrypt(plain, sixteen, c);
    encrypt(plain, longer, d);
    EXPECT_EQ(a.counted(), b.counted());
    EXPECT_EQ(c.counted(), d.counted());
    EXPECT_NE(a.counted(), c.counted());
}

TEST(Xxtea, decrypt_refuses_invalid_ciphertext) {
    const Bytes key = toBytes("0123456789abcdef");
    Result good;
    encrypt(toBytes("a script body that is long enough"), key, good);
    Bytes damaged = good.counted();
    // XXTEA mixes the message as a single block, so one flipped bit disturbs the decrypted result
    // well beyond its own word.
    damaged[3] ^= 0x10;
    Bytes extended = good.counted();
    // The 33-byte text takes nine words plus the length word, 40 bytes; one more makes 41, which
    // is not a whole number of words.
    extended.push_back(0);

    struct Case {
        const char* what;
        Bytes data;
        Bytes key;
    } cases[] = {
        {"empty input", Bytes(), key},
        {"one byte", Bytes(1, 7), key},
        {"two bytes", Bytes(2, 7), key},
        {"three bytes", Bytes(3, 7), key},
        {"four bytes (a lone length word)", Bytes{4, 0, 0, 0}, key},
        {"four zero bytes", Bytes(4, 0), key},
        {"wrong key", good.counted(), toBytes("another key")},
        {"damaged word", damaged, key},
        {"extra trailing byte", extended, key},
    };
    for (const Case& c : cases) {
        Result r;
        decrypt(c.data, c.key, r);
        EXPECT_EQ(r.bytes, nullptr) << c.what;
        EXPECT_EQ(r.length, 0u) << c.what << ": result length is cleared";
    }
}

TEST(Xxtea, entry_points_are_in_players_dynamic_symbol_table) {
    const std::string player = std::string(KORRIN_BINARY_DIR) + "/bin/korrin-player";
    if (!std::ifstream(player).good()) {
        GTEST_SKIP() << "korrin-player is not built in " << KORRIN_BINARY_DIR;
    }
    TempFolder folder;
    const std::string listing = folder.file("symbols.txt");
    ASSERT_EQ(std::system(("nm -D --defined-only '" + player + "' > '" + listing + "'").c_str()), 0);
    std::ifstream in(listing);
    std::stringstream text;
    text << in.rdbuf();
    // The letter T marks a global function in the code section. The space before the name and the
    // newline after it demand the exact unmangled name, so a function with C++ linkage would not
    // match.
    EXPECT_NE(text.str().find(" T xxtea_encrypt\n"), std::string::npos);
    EXPECT_NE(text.str().find(" T xxtea_decrypt\n"), std::string::npos);
}

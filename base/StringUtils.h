// Text and small utility functions of the engine, all without state:
// UTF-8 / UTF-16 / UTF-32 conversion, UTF-8 validation and counting,
// Unicode whitespace and CJK tests, printf-style formatting, and the number
// and time helpers of korrin::utils.
//
// Design decisions:
// - UTF-8 is std::string, UTF-16 is std::u16string (char16_t), UTF-32 is
//   std::u32string (char32_t). Never wchar_t: it is 4 bytes on Linux.
// - The StringUtils conversions are strict: malformed input (overlong forms,
//   encoded or unpaired surrogates, code points above U+10FFFF, sequences cut
//   short) makes them return false and leave the output untouched. They never
//   read past the input.
// - korrin::gettimeofday counts from an arbitrary origin (a monotonic clock),
//   not the calendar epoch: use it for intervals only.
//
// Threading: every function is reentrant and safe on any thread.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korrin {

enum class UtfConversionResult : int32_t {
    OK = 0,
    SOURCE_EXHAUSTED = 1, // the input ends inside a character
    TARGET_EXHAUSTED = 2, // no room in the output
    SOURCE_ILLEGAL = 3,   // a malformed or forbidden character
};

enum class UtfConversionMode : int32_t {
    STRICT = 0,
    LENIENT = 1,
};

// Low-level converters. Each advances *sourceStart over what it consumed and
// *targetStart over what it wrote. On SOURCE_EXHAUSTED, SOURCE_ILLEGAL or
// TARGET_EXHAUSTED *sourceStart is left on the character that stopped it
// (except for UTF-32 above U+10FFFF, which is replaced or dropped and the
// conversion goes on; see the .cpp).
UtfConversionResult convertUtf8ToUtf16(const uint8_t** sourceStart, const uint8_t* sourceEnd,
                                       uint16_t** targetStart, uint16_t* targetEnd,
                                       UtfConversionMode mode);
UtfConversionResult convertUtf8ToUtf32(const uint8_t** sourceStart, const uint8_t* sourceEnd,
                                       uint32_t** targetStart, uint32_t* targetEnd,
                                       UtfConversionMode mode);
UtfConversionResult convertUtf16ToUtf8(const uint16_t** sourceStart, const uint16_t* sourceEnd,
                                       uint8_t** targetStart, uint8_t* targetEnd,
                                       UtfConversionMode mode);
UtfConversionResult convertUtf16ToUtf32(const uint16_t** sourceStart, const uint16_t* sourceEnd,
                                        uint32_t** targetStart, uint32_t* targetEnd,
                                        UtfConversionMode mode);
UtfConversionResult convertUtf32ToUtf8(const uint32_t** sourceStart, const uint32_t* sourceEnd,
                                       uint8_t** targetStart, uint8_t* targetEnd,
                                       UtfConversionMode mode);
UtfConversionResult convertUtf32ToUtf16(const uint32_t** sourceStart, const uint32_t* sourceEnd,
                                        uint16_t** targetStart, uint16_t* targetEnd,
                                        UtfConversionMode mode);

// 1 + the number of continuation bytes the lead byte announces (1 to 6).
int utf8SequenceLength(uint8_t leadByte);
// Whether `length` bytes form one well-formed UTF-8 sequence (1 to 4 bytes).
bool isLegalUtf8(const uint8_t* bytes, int length);
// False when the sequence at start runs past end, else isLegalUtf8 of it.
bool isLegalUtf8Sequence(const uint8_t* start, const uint8_t* end);
// Walks sequence by sequence, advancing *cursor past each legal one; false at
// the first truncated or illegal sequence, true at end.
bool isLegalUtf8String(const uint8_t** cursor, const uint8_t* end);
// Characters of a NUL-terminated text; 0 when a sequence is cut short by the
// terminator or is illegal.
int utf8CharacterCount(const uint8_t* text);

namespace StringUtils {

// Strict conversions: true and the converted text in `out`, or false with
// `out` untouched. An empty input clears `out` and succeeds.
bool UTF8ToUTF16(const std::string& utf8, std::u16string& outUtf16);
bool UTF8ToUTF32(const std::string& utf8, std::u32string& outUtf32);
bool UTF16ToUTF8(const std::u16string& utf16, std::string& outUtf8);
bool UTF16ToUTF32(const std::u16string& utf16, std::u32string& outUtf32);
bool UTF32ToUTF8(const std::u32string& utf32, std::string& outUtf8);
bool UTF32ToUTF16(const std::u32string& utf32, std::u16string& outUtf16);

// vsnprintf into a 102400-byte buffer: at most 102399 characters; empty when
// the buffer cannot be allocated.
std::string format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

int getCharacterCountInUTF8String(const std::string& utf8);

std::vector<char16_t> getChar16VectorFromUTF16String(const std::u16string& utf16);
// Index of the last unit that differs from c; -1 when there is none.
int getIndexOfLastNotChar16(const std::vector<char16_t>& str, char16_t c);

bool isUnicodeSpace(char16_t ch);
bool isCJKUnicode(char16_t ch);
// Removes the run of isUnicodeSpace units at the end.
void trimUTF16Vector(std::vector<char16_t>& str);

// A string kept as a vector of UTF-8 characters, each a std::string of the
// one to four bytes of one sequence.
class StringUTF8 {
public:
    using CharUTF8 = std::string;
    using CharUTF8Store = std::vector<CharUTF8>;

    StringUTF8() = default;
    explicit StringUTF8(const std::string& text);

    std::size_t length() const { return _str.size(); }
    // Replaces the characters with those of text; illegal or truncated UTF-8
    // leaves no characters.
    void replace(const std::string& text);
    // False when index >= length().
    bool deleteChar(std::size_t index);
    // Inserts before position index (index == length() appends); false when
    // index > length().
    bool insert(std::size_t index, const std::string& insertStr);
    bool insert(std::size_t index, const StringUTF8& insertStr);
    std::string getAsCharSequence() const;

    const CharUTF8Store& getString() const { return _str; }

private:
    CharUTF8Store _str;
};

} // namespace StringUtils

// Time of a monotonic clock as seconds and microseconds. tzp is ignored.
// Returns 0; writes nothing when tp is null. Call it qualified
// (korrin::gettimeofday) with a pointer argument; the nullptr overload makes
// unqualified calls inside namespace korrin resolve here rather than to the
// C library's function.
int32_t gettimeofday(struct timeval* tp, void* tzp);
inline int32_t gettimeofday(struct timeval* tp, std::nullptr_t) { return korrin::gettimeofday(tp, static_cast<void*>(nullptr)); }

namespace utils {

// Keeps the point and at most 7 following characters, then the standard
// atof; a null text gives 0.
double atof(const char* text);
// Seconds from korrin::gettimeofday as a double.
double gettime();
// Milliseconds from korrin::gettimeofday.
int64_t getTimeInMilliseconds();
// Smallest power of two >= x; nextPOT(0) == 0.
int32_t nextPOT(int32_t x);

} // namespace utils
} // namespace korrin

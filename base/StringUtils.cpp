#include "base/StringUtils.h"

#include <time.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korrin {

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kMaxLegalCodePoint = 0x10FFFF;
constexpr uint32_t kHighSurrogateStart = 0xD800;
constexpr uint32_t kHighSurrogateEnd = 0xDBFF;
constexpr uint32_t kLowSurrogateStart = 0xDC00;
constexpr uint32_t kLowSurrogateEnd = 0xDFFF;

constexpr std::array<uint8_t, 256> makeContinuationCounts()
{
    std::array<uint8_t, 256> counts{};
    for (int lead = 0; lead < 256; ++lead)
        counts[lead] = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
    return counts;
}

// Continuation bytes announced by each lead byte value.
constexpr std::array<uint8_t, 256> kContinuationCounts = makeContinuationCounts();

// Subtracted after accumulating a sequence of 1 to 6 bytes six bits at a
// time: removes the lead markers and the continuation 0x80 bits in one go.
constexpr uint32_t kOffsetsFromUtf8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                          0x03C82080u, 0xFA082080u, 0x82082080u};

// ORed into the lead byte of a sequence of 1 to 6 bytes (index = length).
constexpr uint8_t kFirstByteMarks[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

bool isSurrogate(uint32_t ch)
{
    return ch >= kHighSurrogateStart && ch <= kLowSurrogateEnd;
}

// Character readers: decode the character at *source and step past it; on
// failure return the reason and leave *source on the character. The unit
// types are templates so std::string / std::u16string data is read directly.

struct Utf8Reader {
    template <typename Unit8>
    UtfConversionResult operator()(const Unit8** source, const Unit8* sourceEnd, UtfConversionMode mode,
                                   uint32_t* out) const
    {
        // Unsigned char may alias any object, so reading char data as bytes is defined.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*source);
        const int length = kContinuationCounts[bytes[0]] + 1;
        if (length > sourceEnd - *source)
            return UtfConversionResult::SOURCE_EXHAUSTED;
        if (!isLegalUtf8(bytes, length))
            return UtfConversionResult::SOURCE_ILLEGAL;
        uint32_t ch = 0;
        for (int i = 0; i < length; ++i)
            ch = (i > 0 ? ch << 6 : ch) + bytes[i];
        ch -= kOffsetsFromUtf8[length - 1];
        // Legal UTF-8 never decodes to a surrogate or beyond U+10FFFF; the
        // check keeps the reader safe should the legality rules change.
        if (isSurrogate(ch) || ch > kMaxLegalCodePoint) {
            if (mode == UtfConversionMode::STRICT)
                return UtfConversionResult::SOURCE_ILLEGAL;
            ch = kReplacementCharacter;
        }
        *source += length;
        *out = ch;
        return UtfConversionResult::OK;
    }
};

struct Utf16Reader {
    template <typename Unit16>
    UtfConversionResult operator()(const Unit16** source, const Unit16* sourceEnd, UtfConversionMode mode,
                                   uint32_t* out) const
    {
        const Unit16* cursor = *source;
        uint32_t ch = static_cast<uint16_t>(*cursor++);
        if (ch >= kHighSurrogateStart && ch <= kHighSurrogateEnd) {
            if (cursor >= sourceEnd)
                return UtfConversionResult::SOURCE_EXHAUSTED;
            const uint32_t low = static_cast<uint16_t>(*cursor);
            if (low >= kLowSurrogateStart && low <= kLowSurrogateEnd) {
                ch = ((ch - kHighSurrogateStart) << 10) + (low - kLowSurrogateStart) + 0x10000u;
                ++cursor;
            } else if (mode == UtfConversionMode::STRICT) {
                return UtfConversionResult::SOURCE_ILLEGAL;
            }
        } else if (mode == UtfConversionMode::STRICT && ch >= kLowSurrogateStart && ch <= kLowSurrogateEnd) {
            return UtfConversionResult::SOURCE_ILLEGAL;
        }
        *source = cursor;
        *out = ch;
        return UtfConversionResult::OK;
    }
};

// Character writers: encode ch (at most U+10FFFF) at *target and step past
// it; false, with nothing written, when it does not fit.

struct Utf8Writer {
    static constexpr bool kUtf8 = true;

    template <typename Unit8>
    bool operator()(uint32_t ch, Unit8** target, Unit8* targetEnd) const
    {
        const int length = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
        if (targetEnd - *target < length)
            return false;
        Unit8* out = *target;
        for (int i = length - 1; i > 0; --i) {
            out[i] = static_cast<Unit8>((ch | 0x80u) & 0xBFu);
            ch >>= 6;
        }
        out[0] = static_cast<Unit8>(ch | kFirstByteMarks[length]);
        *target += length;
        return true;
    }
};

struct Utf16Writer {
    static constexpr bool kUtf8 = false;

    template <typename Unit16>
    bool operator()(uint32_t ch, Unit16** target, Unit16* targetEnd) const
    {
        if (ch < 0x10000) {
            if (*target >= targetEnd)
                return false;
            *(*target)++ = static_cast<Unit16>(ch);
            return true;
        }
        if (targetEnd - *target < 2)
            return false;
        ch -= 0x10000u;
        *(*target)++ = static_cast<Unit16>((ch >> 10) + kHighSurrogateStart);
        *(*target)++ = static_cast<Unit16>((ch & 0x3FFu) + kLowSurrogateStart);
        return true;
    }
};

struct Utf32Writer {
    template <typename Unit32>
    bool operator()(uint32_t ch, Unit32** target, Unit32* targetEnd) const
    {
        if (*target >= targetEnd)
            return false;
        *(*target)++ = static_cast<Unit32>(ch);
        return true;
    }
};

// UTF-8 and UTF-16 sources: the first character that cannot be read or
// written stops the conversion with the cursor on it.
template <typename Reader, typename Writer, typename SourceUnit, typename TargetUnit>
UtfConversionResult convertCharacters(const SourceUnit** sourceStart, const SourceUnit* sourceEnd,
                                      TargetUnit** targetStart, TargetUnit* targetEnd, UtfConversionMode mode)
{
    UtfConversionResult result = UtfConversionResult::OK;
    const SourceUnit* source = *sourceStart;
    TargetUnit* target = *targetStart;
    while (source < sourceEnd) {
        const SourceUnit* characterStart = source;
        uint32_t ch = 0;
        result = Reader()(&source, sourceEnd, mode, &ch);
        if (result != UtfConversionResult::OK)
            break;
        if (!Writer()(ch, &target, targetEnd)) {
            source = characterStart;
            result = UtfConversionResult::TARGET_EXHAUSTED;
            break;
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// UTF-32 sources. A surrogate stops a strict conversion; a lenient one
// writes it to UTF-8 unchanged and to UTF-16 as U+FFFD. A code point above
// U+10FFFF does not stop the conversion but flags it SOURCE_ILLEGAL: UTF-8
// gets U+FFFD in both modes; UTF-16 drops it (strict) or gets U+FFFD
// unflagged (lenient).
template <typename Writer, typename Unit32, typename TargetUnit>
UtfConversionResult convertFromUtf32(const Unit32** sourceStart, const Unit32* sourceEnd, TargetUnit** targetStart,
                                     TargetUnit* targetEnd, UtfConversionMode mode)
{
    const bool strict = mode == UtfConversionMode::STRICT;
    UtfConversionResult result = UtfConversionResult::OK;
    const Unit32* source = *sourceStart;
    TargetUnit* target = *targetStart;
    while (source < sourceEnd) {
        uint32_t ch = static_cast<uint32_t>(*source);
        bool flagged = false;
        bool dropped = false;
        if (isSurrogate(ch)) {
            if (strict) {
                result = UtfConversionResult::SOURCE_ILLEGAL;
                break;
            }
            if (!Writer::kUtf8)
                ch = kReplacementCharacter;
        } else if (ch > kMaxLegalCodePoint) {
            flagged = Writer::kUtf8 || strict;
            dropped = !Writer::kUtf8 && strict;
            ch = kReplacementCharacter;
        }
        if (!dropped && !Writer()(ch, &target, targetEnd)) {
            result = UtfConversionResult::TARGET_EXHAUSTED;
            break;
        }
        ++source;
        if (flagged)
            result = UtfConversionResult::SOURCE_ILLEGAL;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// The StringUtils conversion frame: an output of input units * 4 bytes,
// always enough; the output string is only replaced on success.
template <typename Output, typename Input, typename Converter>
bool convertWhole(const Input& input, Output& output, Converter converter)
{
    if (input.empty()) {
        output.clear();
        return true;
    }
    using OutUnit = typename Output::value_type;
    Output working(input.size() * 4 / sizeof(OutUnit), OutUnit(0));
    const auto* source = input.data();
    OutUnit* target = &working[0];
    const UtfConversionResult result = converter(&source, input.data() + input.size(), &target,
                                                 &working[0] + working.size(), UtfConversionMode::STRICT);
    if (result != UtfConversionResult::OK)
        return false;
    working.resize(static_cast<std::size_t>(target - &working[0]));
    output = std::move(working);
    return true;
}

const uint8_t* asBytes(const char* text)
{
    return reinterpret_cast<const uint8_t*>(text);
}

} // namespace

UtfConversionResult convertUtf8ToUtf16(const uint8_t** sourceStart, const uint8_t* sourceEnd, uint16_t** targetStart,
                                       uint16_t* targetEnd, UtfConversionMode mode)
{
    return convertCharacters<Utf8Reader, Utf16Writer>(sourceStart, sourceEnd, targetStart, targetEnd, mode);
}

UtfConversionResult convertUtf8ToUtf32(const uint8_t** sourceStart, const uint8_t* sourceEnd, uint32_t** targetStart,
                                       uint32_t* targetEnd, UtfConversionMode mode)
{
    return convertCharacters<Utf8Reader, Utf32Writer>(sourceStart, sourceEnd, targetStart, targetEnd, mode);
}

UtfConversionResult convertUtf16ToUtf8(const uint16_t** sourceStart, const uint16_t* sourceEnd, uint8_t** targetStart,
                                       uint8_t* targetEnd, UtfConversionMode mode)
{
    return convertCharacters<Utf16Reader, Utf8Writer>(sourceStart, sourceEnd, targetStart, targetEnd, mode);
}

UtfConversionResult convertUtf16ToUtf32(const uint16_t** sourceStart, const uint16_t* sourceEnd,
                                        uint32_t** targetStart, uint32_t* targetEnd, UtfConversionMode mode)
{
    return convertCharacters<Utf16Reader, Utf32Writer>(sourceStart, sourceEnd, targetStart, targetEnd, mode);
}

UtfConversionResult convertUtf32ToUtf8(const uint32_t** sourceStart, const uint32_t* sourceEnd, uint8_t** targetStart,
                                       uint8_t* targetEnd, UtfConversionMode mode)
{
    return convertFromUtf32<Utf8Writer>(sourceStart, sourceEnd, targetStart, targetEnd, mode);
}

UtfConversionResult convertUtf32ToUtf16(const uint32_t** sourceStart, const uint32_t* sourceEnd,
                                        uint16_t** targetStart, uint16_t* targetEnd, UtfConversionMode mode)
{
    return convertFromUtf32<Utf16Writer>(sourceStart, sourceEnd, targetStart, targetEnd, mode);
}

int utf8SequenceLength(uint8_t leadByte)
{
    return kContinuationCounts[leadByte] + 1;
}

bool isLegalUtf8(const uint8_t* bytes, int length)
{
    if (bytes == nullptr || length < 1 || length > 4)
        return false;
    const uint8_t lead = bytes[0];
    // A lead byte announces its own length; a mismatch is not one sequence.
    if (length != utf8SequenceLength(lead))
        return false;
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4)
        return false;
    for (int i = 1; i < length; ++i)
        if (bytes[i] < 0x80 || bytes[i] > 0xBF)
            return false;
    if (length >= 2) {
        const uint8_t second = bytes[1];
        switch (lead) {
        case 0xE0: if (second < 0xA0) return false; break; // overlong 3-byte form
        case 0xED: if (second > 0x9F) return false; break; // encoded surrogate
        case 0xF0: if (second < 0x90) return false; break; // overlong 4-byte form
        case 0xF4: if (second > 0x8F) return false; break; // above U+10FFFF
        default: break;
        }
    }
    return true;
}

bool isLegalUtf8Sequence(const uint8_t* start, const uint8_t* end)
{
    if (start == nullptr || start >= end)
        return false;
    const int length = utf8SequenceLength(*start);
    if (length > end - start)
        return false;
    return isLegalUtf8(start, length);
}

bool isLegalUtf8String(const uint8_t** cursor, const uint8_t* end)
{
    while (*cursor < end) {
        const int length = utf8SequenceLength(**cursor);
        if (length > end - *cursor || !isLegalUtf8(*cursor, length))
            return false;
        *cursor += length;
    }
    return true;
}

int utf8CharacterCount(const uint8_t* text)
{
    if (text == nullptr)
        return 0;
    int count = 0;
    while (*text != 0) {
        const int length = utf8SequenceLength(*text);
        // Stop at the terminator: never read past it.
        for (int i = 1; i < length; ++i)
            if (text[i] == 0)
                return 0;
        if (!isLegalUtf8(text, length))
            return 0;
        text += length;
        ++count;
    }
    return count;
}

namespace StringUtils {

// The generic lambdas instantiate the converters directly on the string
// unit types (char, char16_t, char32_t).
bool UTF8ToUTF16(const std::string& utf8, std::u16string& outUtf16)
{
    return convertWhole(utf8, outUtf16, [](auto... args) { return convertCharacters<Utf8Reader, Utf16Writer>(args...); });
}

bool UTF8ToUTF32(const std::string& utf8, std::u32string& outUtf32)
{
    return convertWhole(utf8, outUtf32, [](auto... args) { return convertCharacters<Utf8Reader, Utf32Writer>(args...); });
}

bool UTF16ToUTF8(const std::u16string& utf16, std::string& outUtf8)
{
    return convertWhole(utf16, outUtf8, [](auto... args) { return convertCharacters<Utf16Reader, Utf8Writer>(args...); });
}

bool UTF16ToUTF32(const std::u16string& utf16, std::u32string& outUtf32)
{
    return convertWhole(utf16, outUtf32,
                        [](auto... args) { return convertCharacters<Utf16Reader, Utf32Writer>(args...); });
}

bool UTF32ToUTF8(const std::u32string& utf32, std::string& outUtf8)
{
    return convertWhole(utf32, outUtf8, [](auto... args) { return convertFromUtf32<Utf8Writer>(args...); });
}

bool UTF32ToUTF16(const std::u32string& utf32, std::u16string& outUtf16)
{
    return convertWhole(utf32, outUtf16, [](auto... args) { return convertFromUtf32<Utf16Writer>(args...); });
}

std::string format(const char* format, ...)
{
    constexpr std::size_t kBufferSize = 100 * 1024;
    if (format == nullptr)
        return std::string();
    char* buffer = static_cast<char*>(std::malloc(kBufferSize));
    if (buffer == nullptr)
        return std::string();
    buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, kBufferSize, format, args);
    va_end(args);
    std::string result(written < 0 ? "" : buffer);
    std::free(buffer);
    return result;
}

int getCharacterCountInUTF8String(const std::string& utf8)
{
    return utf8CharacterCount(asBytes(utf8.c_str()));
}

std::vector<char16_t> getChar16VectorFromUTF16String(const std::u16string& utf16)
{
    return std::vector<char16_t>(utf16.begin(), utf16.end());
}

int getIndexOfLastNotChar16(const std::vector<char16_t>& str, char16_t c)
{
    for (std::size_t i = str.size(); i > 0; --i)
        if (str[i - 1] != c)
            return static_cast<int>(i - 1);
    return -1;
}

bool isUnicodeSpace(char16_t ch)
{
    return (ch >= 0x0009 && ch <= 0x000D) || ch == 0x0020 || ch == 0x0085 || ch == 0x00A0 || ch == 0x1680 ||
           (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F ||
           ch == 0x3000;
}

bool isCJKUnicode(char16_t ch)
{
    return (ch >= 0x4E00 && ch <= 0x9FBF)    // unified ideographs
           || (ch >= 0x2E80 && ch <= 0x2FDF) // radicals
           || (ch >= 0x2FF0 && ch <= 0x30FF) // description characters, punctuation, kana
           || (ch >= 0x3100 && ch <= 0x31BF) // bopomofo, hangul compatibility jamo, kanbun
           || (ch >= 0xAC00 && ch <= 0xD7AF) // hangul syllables
           || (ch >= 0xF900 && ch <= 0xFAFF) // compatibility ideographs
           || (ch >= 0xFE30 && ch <= 0xFE4F) // compatibility forms
           || (ch >= 0x31C0 && ch <= 0x4DFF); // strokes, katakana extension, extension A
}

void trimUTF16Vector(std::vector<char16_t>& str)
{
    std::size_t keep = str.size();
    while (keep > 0 && isUnicodeSpace(str[keep - 1]))
        --keep;
    str.resize(keep);
}

StringUTF8::StringUTF8(const std::string& text)
{
    replace(text);
}

void StringUTF8::replace(const std::string& text)
{
    _str.clear();
    if (text.empty() || utf8CharacterCount(asBytes(text.c_str())) == 0)
        return;
    // The count above proved every sequence up to the first NUL complete
    // and legal, so each step stays inside the text.
    std::size_t position = 0;
    while (position < text.size() && text[position] != '\0') {
        const std::size_t length = static_cast<std::size_t>(utf8SequenceLength(static_cast<uint8_t>(text[position])));
        _str.push_back(text.substr(position, length));
        position += length;
    }
}

bool StringUTF8::deleteChar(std::size_t index)
{
    if (index >= _str.size())
        return false;
    _str.erase(_str.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool StringUTF8::insert(std::size_t index, const std::string& insertStr)
{
    if (index > _str.size())
        return false;
    return insert(index, StringUTF8(insertStr));
}

bool StringUTF8::insert(std::size_t index, const StringUTF8& insertStr)
{
    if (index > _str.size())
        return false;
    _str.insert(_str.begin() + static_cast<std::ptrdiff_t>(index), insertStr._str.begin(), insertStr._str.end());
    return true;
}

std::string StringUTF8::getAsCharSequence() const
{
    std::string joined;
    for (const CharUTF8& character : _str)
        joined += character;
    return joined;
}

} // namespace StringUtils

int32_t gettimeofday(struct timeval* tp, void* /*tzp*/)
{
    if (tp == nullptr)
        return 0;
    // The monotonic clock stands in for the high-resolution counter: it has
    // an arbitrary origin and never jumps with the wall clock.
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    tp->tv_sec = now.tv_sec;
    tp->tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
    return 0;
}

namespace utils {

double atof(const char* text)
{
    if (text == nullptr)
        return 0.0;
    // 256 bytes of the text plus a terminator of our own, so a text of 256
    // bytes or more is parsed from its first 256 bytes and nothing beyond.
    constexpr std::size_t kWorkingSize = 256;
    char working[kWorkingSize + 1];
    std::strncpy(working, text, kWorkingSize);
    working[kWorkingSize] = '\0';
    char* point = std::strchr(working, '.');
    if (point != nullptr && point - working < 248)
        point[8] = '\0';
    return std::atof(working);
}

double gettime()
{
    struct timeval now;
    korrin::gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
}

int64_t getTimeInMilliseconds()
{
    struct timeval now;
    korrin::gettimeofday(&now, nullptr);
    return static_cast<int64_t>(now.tv_sec) * 1000 + static_cast<int64_t>(now.tv_usec) / 1000;
}

int32_t nextPOT(int32_t x)
{
    // Unsigned arithmetic: defined for 0, negative values and results past
    // the int32 range.
    uint32_t v = static_cast<uint32_t>(x) - 1u;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int32_t>(v + 1u);
}

} // namespace utils
} // namespace korrin

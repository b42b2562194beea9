// The UTF converters against Python's strict codecs (fixture written by
// tools/fixtures/utf_cases.py), the low-level result codes and cursors, and
// the string, number and time helpers.
#include "base/StringUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace korrin {
namespace {

using Result = UtfConversionResult;
using Mode = UtfConversionMode;

// ---------------------------------------------------------------------------
// Fixture of conversion cases

struct FixtureCase {
    // Position in the fixture file, counted from 1, so a failure message leads straight to the
    // case.
    int lineNumber = 0;
    std::string kind;
    // Code units of the source text, one per element whatever their real width: bytes for UTF-8,
    // 16-bit units for UTF-16.
    std::vector<uint32_t> input;
    bool expectError = false;
    // Stays empty when expectError is set; checkCase then compares the output with its sentinel
    // instead.
    std::vector<uint32_t> expected;
};

// Reads hex units separated by dots, so "F0.9F" gives {0xF0, 0x9F}. A piece that does not begin
// with a hex number makes std::stoul throw.
std::vector<uint32_t> parseUnits(const std::string& field)
{
    std::vector<uint32_t> units;
    // Empty text is written as "-" because the fields are split on whitespace: a blank field would
    // vanish and the next column would take its place.
    if (field == "-")
        return units;
    std::stringstream stream(field);
    std::string unit;
    while (std::getline(stream, unit, '.'))
        units.push_back(static_cast<uint32_t>(std::stoul(unit, nullptr, 16)));
    return units;
}

// If the file cannot be opened the read loop never runs and the result is empty, with no error
// raised here. A caller has to check the size, as the conversion test does.
std::vector<FixtureCase> loadFixture()
{
    std::ifstream file(KORRIN_TEST_DIR "/base/fixtures/utf_cases.txt");
    std::vector<FixtureCase> cases;
    std::string text;
    int lineNumber = 0;
    while (std::getline(file, text)) {
        // Counted before the skip below, so blank and comment lines are included and the number
        // matches the file.
        ++lineNumber;
        if (text.empty() || text[0] == '#')
            continue;
        std::stringstream fields(text);
        FixtureCase c;
        std::string input, expected;
        fields >> c.kind >> input >> expected;
        c.lineNumber = lineNumber;
        c.input = parseUnits(input);
        // The word must be caught before parseUnits sees it: std::stoul in base 16 would accept
        // its leading "e" and return 0xE as if it were data.
        c.expectError = expected == "error";
        if (!c.expectError)
            c.expected = parseUnits(expected);
        cases.push_back(c);
    }
    return cases;
}

// Narrows each 32-bit element to the string's own unit type. A byte such as 0xE2 may become a
// negative char, but its bit pattern is kept.
template <typename String>
String makeString(const std::vector<uint32_t>& units)
{
    String s;
    for (uint32_t u : units)
        s.push_back(static_cast<typename String::value_type>(u));
    return s;
}

template <typename String>
std::vector<uint32_t> unitsOf(const String& s)
{
    std::vector<uint32_t> units;
    // Goes through the unsigned type of the same width first. Where char is signed, 0xE2 is held
    // as -30, and a direct cast to uint32_t would give 0xFFFFFFE2 and never match the fixture.
    for (auto u : s)
        units.push_back(static_cast<uint32_t>(static_cast<std::make_unsigned_t<typename String::value_type>>(u)));
    return units;
}

// Runs one conversion with an output that already holds text, so a failure
// that wrote anything is caught.
template <typename In, typename Out>
void checkCase(const FixtureCase& c, bool (*convert)(const In&, Out&), const Out& sentinel)
{
    const In input = makeString<In>(c.input);
    Out output = sentinel;
    const bool ok = convert(input, output);
    if (c.expectError) {
        EXPECT_FALSE(ok) << "fixture line " << c.lineNumber << " should be refused";
        EXPECT_EQ(output, sentinel) << "fixture line " << c.lineNumber << ": failure must leave the output";
    } else {
        EXPECT_TRUE(ok) << "fixture line " << c.lineNumber << " should convert";
        // Compares the whole output, so a converter that appended to the sentinel instead of
        // replacing it would fail here too.
        EXPECT_EQ(unitsOf(output), c.expected) << "fixture line " << c.lineNumber;
    }
}

TEST(StringUtilsUtf, conversions_match_python_strict_codecs)
{
    const std::vector<FixtureCase> cases = loadFixture();
    // loadFixture returns nothing for a file it can't open, and the loop below would then pass
    // without checking anything. The threshold turns that into a failure.
    ASSERT_GT(cases.size(), 1000u) << "fixture missing: run tools/fixtures/utf_cases.py";
    const std::string sentinel8 = "sentinel";
    const std::u16string sentinel16 = u"sentinel";
    const std::u32string sentinel32 = U"sentinel";
    for (const FixtureCase& c : cases) {
        // The kind names source and target encoding. The sentinel has to be of the target's string
        // type, since checkCase deduces Out from both the function and the sentinel.
        if (c.kind == "u8to16")
            checkCase(c, &StringUtils::UTF8ToUTF16, sentinel16);
        else if (c.kind == "u8to32")
            checkCase(c, &StringUtils::UTF8ToUTF32, sentinel32);
        else if (c.kind == "u16to8")
            checkCase(c, &StringUtils::UTF16ToUTF8, sentinel8);
        else if (c.kind == "u16to32")
            checkCase(c, &StringUtils::UTF16ToUTF32, sentinel32);
        else if (c.kind == "u32to8")
            checkCase(c, &StringUtils::UTF32ToUTF8, sentinel8);
        else if (c.kind == "u32to16")
            checkCase(c, &StringUtils::UTF32ToUTF16, sentinel16);
        else
            ADD_FAILURE() << "unknown kind " << c.kind << " on fixture line " << c.lineNumber;
    }
}

// The validators and counters must agree with the decoder on every UTF-8
// case of the fixture.
TEST(StringUtilsUtf, validation_and_counting_agree_with_python_on_fixture_bytes)
{
    for (const FixtureCase& c : loadFixture()) {
        // In the UTF-32 cases one expected unit is one character, so expected.size() can serve as
        // the character count. The UTF-16 cases would count a surrogate pair as two.
        if (c.kind != "u8to32")
            continue;
        std::vector<uint8_t> bytes(c.input.begin(), c.input.end());
        const uint8_t* cursor = bytes.data();
        EXPECT_EQ(isLegalUtf8String(&cursor, bytes.data() + bytes.size()), !c.expectError)
            << "fixture line " << c.lineNumber;

        const std::string text = makeString<std::string>(c.input);
        if (text.find('\0') != std::string::npos)
            continue; // the counters stop at the terminator
        // Refused text counts as 0 characters even if it starts with legal ones, so a count of 0
        // does not tell refused text from empty text.
        const int expectedCount = c.expectError ? 0 : static_cast<int>(c.expected.size());
        EXPECT_EQ(StringUtils::getCharacterCountInUTF8String(text), expectedCount) << "fixture line " << c.lineNumber;
        EXPECT_EQ(StringUtils::StringUTF8(text).length(), static_cast<std::size_t>(expectedCount))
            << "fixture line " << c.lineNumber;
    }
}

// ---------------------------------------------------------------------------
// Low-level converters: result codes, cursors, modes. Buffers are exact-size
// vectors so a write or read past the end shows under ASan.

// One call of a low-level converter: what it returns, how far it read and
// what it wrote.
template <typename In, typename Out>
struct ConverterCase {
    const char* name;
    Mode mode;
    std::vector<In> input;
    // Room in the output buffer, in units of Out rather than bytes or characters.
    std::size_t targetUnits;
    Result result;
    // Input units before the place where the source cursor stopped. On a stop it must be the start
    // of the character that was not converted.
    std::size_t consumed;
    // Units in front of the advanced output cursor, so a partly written character would show up
    // here.
    std::vector<Out> written;
};

template <typename In, typename Out>
void runConverterCases(const std::vector<ConverterCase<In, Out>>& cases,
                       Result (*convert)(const In**, const In*, Out**, Out*, Mode))
{
    for (const ConverterCase<In, Out>& c : cases) {
        std::vector<In> input(c.input);
        std::vector<Out> target(c.targetUnits, 0);
        const In* source = input.data();
        Out* out = target.data();
        // Both cursors are passed by address and moved by the converter; the two end pointers stay
        // fixed. The checks below measure how far each cursor went from the start of its buffer.
        const Result r = convert(&source, input.data() + input.size(), &out, target.data() + target.size(), c.mode);
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(static_cast<std::size_t>(source - input.data()), c.consumed) << c.name;
        EXPECT_EQ(std::vector<Out>(target.data(), out), c.written) << c.name;
    }
}

// Leaving the cursor on the start of the unfinished character lets a caller continue from there
// once it has more input or more room, without losing or repeating bytes.
TEST(StringUtilsUtf, utf8_reader_reports_stop_reason_with_cursor_on_the_character)
{
    const Mode strict = Mode::STRICT;
    // In the truncated case 0x41 is converted, then 0xE2 announces three bytes while two remain,
    // so one byte counts as consumed. In the case without room for the pair, 'A' takes one of two
    // units and the emoji needs two, so neither half is written. Lenient mode does not soften the
    // UTF-8 reader: the encoded surrogate is refused in both modes.
    runConverterCases<uint8_t, uint16_t>(
        {
            {"complete", strict, {0x41, 0xC3, 0xA9}, 4, Result::OK, 3, {0x41, 0xE9}},
            {"truncated sequence", strict, {0x41, 0xE2, 0x82}, 4, Result::SOURCE_EXHAUSTED, 1, {0x41}},
            {"overlong", strict, {0x41, 0xC0, 0x80}, 4, Result::SOURCE_ILLEGAL, 1, {0x41}},
            {"encoded surrogate", strict, {0xED, 0xA0, 0x80}, 4, Result::SOURCE_ILLEGAL, 0, {}},
            {"encoded surrogate, lenient", Mode::LENIENT, {0xED, 0xA0, 0x80}, 4, Result::SOURCE_ILLEGAL, 0, {}},
            {"above U+10FFFF", strict, {0xF4, 0x90, 0x80, 0x80}, 4, Result::SOURCE_ILLEGAL, 0, {}},
            {"five-byte form", strict, {0xF8, 0x88, 0x80, 0x80, 0x80}, 4, Result::SOURCE_ILLEGAL, 0, {}},
            {"no room for a unit", strict, {0x41, 0x42}, 1, Result::TARGET_EXHAUSTED, 1, {0x41}},
            {"no room for the pair", strict, {0x41, 0xF0, 0x9F, 0x98, 0x80}, 2, Result::TARGET_EXHAUSTED, 1, {0x41}},
            {"pair fits exactly", strict, {0xF0, 0x9F, 0x98, 0x80}, 2, Result::OK, 4, {0xD83D, 0xDE00}},
        },
        &convertUtf8ToUtf16);
    // With 32-bit output each character takes one unit. The 'A' fills the only slot, so the three
    // euro bytes stay unread and the cursor stays at 1.
    runConverterCases<uint8_t, uint32_t>(
        {
            {"no room", strict, {0x41, 0xE2, 0x82, 0xAC}, 1, Result::TARGET_EXHAUSTED, 1, {0x41}},
            {"truncated", strict, {0xF0, 0x9F}, 2, Result::SOURCE_EXHAUSTED, 0, {}},
        },
        &convertUtf8ToUtf32);
}

TEST(StringUtilsUtf, utf16_reader_handles_surrogates_per_mode)
{
    const Mode strict = Mode::STRICT, lenient = Mode::LENIENT;
    // A high surrogate at the very end is SOURCE_EXHAUSTED in both modes, as its low half could
    // still follow in the next piece of input. The modes differ when the next unit is present and
    // is no low surrogate, or when a low one stands alone: strict stops on it, lenient passes it
    // through. The pair works out as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    runConverterCases<uint16_t, uint32_t>(
        {
            {"pair", strict, {0xD83D, 0xDE00}, 2, Result::OK, 2, {0x1F600}},
            {"high at end, strict", strict, {0x41, 0xD800}, 2, Result::SOURCE_EXHAUSTED, 1, {0x41}},
            {"high at end, lenient", lenient, {0x41, 0xD800}, 2, Result::SOURCE_EXHAUSTED, 1, {0x41}},
            {"unpaired high, strict", strict, {0x41, 0xD800, 0x42}, 3, Result::SOURCE_ILLEGAL, 1, {0x41}},
            {"unpaired high, lenient", lenient, {0xD800, 0x42}, 3, Result::OK, 2, {0xD800, 0x42}},
            {"lone low, strict", strict, {0xDC00}, 2, Result::SOURCE_ILLEGAL, 0, {}},
            {"lone low, lenient", lenient, {0xDC00}, 2, Result::OK, 1, {0xDC00}},
            {"no room", strict, {0x41, 0xD83D, 0xDE00}, 1, Result::TARGET_EXHAUSTED, 1, {0x41}},
        },
        &convertUtf16ToUtf32);
    // With room for four bytes, 'A' leaves three and the emoji needs four. In lenient mode the
    // unpaired 0xD800 is encoded like an ordinary three-byte character, giving bytes that the
    // UTF-8 reader above refuses.
    runConverterCases<uint16_t, uint8_t>(
        {
            // 'A' fits, the four-byte emoji does not: back to the start of the pair.
            {"no room for the pair", strict, {0x41, 0xD83D, 0xDE00}, 4, Result::TARGET_EXHAUSTED, 1, {0x41}},
            {"unpaired high, lenient", lenient, {0xD800, 0x41}, 8, Result::OK, 2, {0xED, 0xA0, 0x80, 0x41}},
        },
        &convertUtf16ToUtf8);
}

TEST(StringUtilsUtf, utf32_out_of_range_and_surrogates_follow_mode_rules)
{
    const Mode strict = Mode::STRICT, lenient = Mode::LENIENT;
    // A value above 0x10FFFF becomes U+FFFD, bytes EF BF BD, and the conversion goes on to the
    // end: all three units are consumed although the result is SOURCE_ILLEGAL. That result alone
    // therefore does not say that the cursor stands on the bad unit. A surrogate in strict mode
    // does stop the cursor.
    runConverterCases<uint32_t, uint8_t>(
        {
            {"above range is replaced and flagged, strict", strict, {0x41, 0x110000, 0x42}, 12,
             Result::SOURCE_ILLEGAL, 3, {0x41, 0xEF, 0xBF, 0xBD, 0x42}},
            {"above range is replaced and flagged, lenient", lenient, {0x110000}, 4, Result::SOURCE_ILLEGAL, 1,
             {0xEF, 0xBF, 0xBD}},
            {"surrogate stops, strict", strict, {0x41, 0xD800}, 8, Result::SOURCE_ILLEGAL, 1, {0x41}},
            {"surrogate encoded as is, lenient", lenient, {0xD800}, 4, Result::OK, 1, {0xED, 0xA0, 0x80}},
            {"no room", strict, {0x41, 0x20AC}, 3, Result::TARGET_EXHAUSTED, 1, {0x41}},
        },
        &convertUtf32ToUtf8);
    // The UTF-16 writer treats values above the range differently from the UTF-8 one: strict drops
    // them and flags the result, lenient writes 0xFFFD and returns OK. For the largest code point,
    // 0x10FFFF - 0x10000 = 0xFFFFF splits into two halves of 0x3FF, giving 0xDBFF and 0xDFFF.
    runConverterCases<uint32_t, uint16_t>(
        {
            {"above range is dropped and flagged, strict", strict, {0x41, 0x110000, 0x42}, 6,
             Result::SOURCE_ILLEGAL, 3, {0x41, 0x42}},
            {"above range is replaced, lenient", lenient, {0x110000}, 2, Result::OK, 1, {0xFFFD}},
            {"surrogate stops, strict", strict, {0x41, 0xDFFF}, 4, Result::SOURCE_ILLEGAL, 1, {0x41}},
            {"surrogate replaced, lenient", lenient, {0xDFFF}, 2, Result::OK, 1, {0xFFFD}},
            {"largest code point", strict, {0x10FFFF}, 2, Result::OK, 1, {0xDBFF, 0xDFFF}},
            {"no room for the pair", strict, {0x41, 0x1F600}, 2, Result::TARGET_EXHAUSTED, 1, {0x41}},
        },
        &convertUtf32ToUtf16);
}

// The length comes from the lead byte alone and says nothing about legality. Continuation bytes
// 0x80 to 0xBF give 1, 0xC0 gives 2 and 0xF8 and above give 5 or 6, though no legal sequence
// starts with any of them.
TEST(StringUtilsUtf, sequence_length_follows_the_lead_byte_table)
{
    const struct {
        uint8_t lead;
        int length;
    } cases[] = {{0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3},
                 {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFF, 6}};
    // The cast to int makes a failure print the byte as a hex number; a uint8_t would be streamed
    // as a character.
    for (const auto& c : cases)
        EXPECT_EQ(utf8SequenceLength(c.lead), c.length) << std::hex << int(c.lead);
}

TEST(StringUtilsUtf, legality_checks_refuse_mismatched_lengths_and_short_ends)
{
    const uint8_t euro[] = {0xE2, 0x82, 0xAC};
    EXPECT_TRUE(isLegalUtf8(euro, 3));
    EXPECT_FALSE(isLegalUtf8(euro, 2)) << "a lead byte announcing three bytes is not a two-byte sequence";
    const uint8_t asciiThenContinuations[] = {0x41, 0x80, 0x80};
    EXPECT_FALSE(isLegalUtf8(asciiThenContinuations, 3));
    // The continuation bytes are well formed, so the refusal rests on the length: UTF-8 ends at
    // four bytes.
    const uint8_t sixByte[] = {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80};
    EXPECT_FALSE(isLegalUtf8(sixByte, 6));
    EXPECT_FALSE(isLegalUtf8(euro, 0));

    // This check takes an end pointer instead of a length. 0xE2 needs three bytes, so euro + 3
    // passes, euro + 2 is too short, and an empty range is refused as well.
    EXPECT_TRUE(isLegalUtf8Sequence(euro, euro + 3));
    EXPECT_FALSE(isLegalUtf8Sequence(euro, euro + 2));
    EXPECT_FALSE(isLegalUtf8Sequence(euro, euro));

    const uint8_t text[] = {0x41, 0xE2, 0x82, 0xAC, 0xC0, 0x80};
    const uint8_t* cursor = text;
    EXPECT_FALSE(isLegalUtf8String(&cursor, text + sizeof(text)));
    // 0x41 is one byte and the euro sign three, so the overlong pair 0xC0 0x80 begins at index 4.
    EXPECT_EQ(cursor, text + 4) << "the cursor stops on the first illegal sequence";
}

TEST(StringUtilsUtf, character_count_is_zero_for_a_text_cut_inside_a_sequence)
{
    // The complete 'a' is not counted either: a cut sequence makes the whole result 0, the same
    // value that empty and null text give.
    EXPECT_EQ(utf8CharacterCount(reinterpret_cast<const uint8_t*>("a\xE2\x82")), 0);
    EXPECT_EQ(utf8CharacterCount(reinterpret_cast<const uint8_t*>("a\xE2\x82\xAC")), 2);
    EXPECT_EQ(utf8CharacterCount(reinterpret_cast<const uint8_t*>("")), 0);
    EXPECT_EQ(utf8CharacterCount(nullptr), 0);
}

TEST(StringUtilsUtf, failed_conversion_leaves_output_and_empty_input_clears_it)
{
    std::u32string out32 = U"keep";
    // 0xC0 0x80 is the overlong form of NUL. The old text has to survive the refusal, while the
    // successful call after it replaces that text completely.
    EXPECT_FALSE(StringUtils::UTF8ToUTF32("\xC0\x80", out32));
    EXPECT_EQ(out32, U"keep");
    EXPECT_TRUE(StringUtils::UTF8ToUTF32("\xF0\x9F\x98\x80", out32));
    EXPECT_EQ(out32, std::u32string(1, U'\U0001F600'));

    std::string out8 = "keep";
    // A high surrogate with nothing after it is refused, although the low-level reader reports it
    // as input that merely ran out.
    EXPECT_FALSE(StringUtils::UTF16ToUTF8(std::u16string(1, char16_t(0xD800)), out8));
    EXPECT_EQ(out8, "keep");
    // Empty input is a success and not a no-op: "keep" must be gone afterwards.
    EXPECT_TRUE(StringUtils::UTF16ToUTF8(std::u16string(), out8));
    EXPECT_TRUE(out8.empty());
}

// ---------------------------------------------------------------------------
// StringUTF8

TEST(StringUtf8, characters_are_whole_sequences)
{
    // Ten bytes holding sequences of one, two, three and four bytes, so length() must be 4 and the
    // index picks a character, not a byte.
    StringUtils::StringUTF8 s("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    ASSERT_EQ(s.length(), 4u);
    EXPECT_EQ(s.getString()[1], "\xC3\xA9");
    EXPECT_EQ(s.getString()[3], "\xF0\x9F\x98\x80");
    EXPECT_EQ(s.getAsCharSequence(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(StringUtf8, illegal_or_truncated_text_gives_no_characters)
{
    // The legal "ab" at the front is lost as well; one bad byte anywhere before the terminator
    // leaves the object empty.
    EXPECT_EQ(StringUtils::StringUTF8("ab\xFF").length(), 0u);
    EXPECT_EQ(StringUtils::StringUTF8("ab\xE2\x82").length(), 0u);
    StringUtils::StringUTF8 s("abc");
    s.replace("x\xC0\x80");
    EXPECT_EQ(s.length(), 0u) << "replace drops the old characters even when the new text is refused";
}

TEST(StringUtf8, walk_stops_at_the_first_nul)
{
    // The explicit length of 5 puts the NUL inside the string. Without it the std::string itself
    // would end after "ab" and the test would show nothing.
    StringUtils::StringUTF8 s(std::string("ab\0cd", 5));
    EXPECT_EQ(s.length(), 2u);
}

TEST(StringUtf8, insert_and_delete_respect_bounds)
{
    StringUtils::StringUTF8 s("ac");
    // Positions count characters. After this insert the text has four bytes but three characters,
    // so 3 is the last position insert accepts.
    EXPECT_TRUE(s.insert(1, "\xC3\xA9"));
    // The literal is split because 'c' is a hex digit and would otherwise be read as part of the
    // \xA9 escape.
    EXPECT_EQ(s.getAsCharSequence(), "a\xC3\xA9" "c");
    EXPECT_TRUE(s.insert(s.length(), "z")) << "insert at length appends";
    EXPECT_EQ(s.getAsCharSequence(), "a\xC3\xA9" "cz");
    EXPECT_FALSE(s.insert(s.length() + 1, "q"));
    // Inserting two characters at the front moves the rest up by two, which puts the two-byte
    // character at index 3, where deleteChar removes it below.
    EXPECT_TRUE(s.insert(0, StringUtils::StringUTF8("<>")));
    EXPECT_EQ(s.getAsCharSequence(), "<>a\xC3\xA9" "cz");

    // The length is a valid position for insert but not for deleteChar, since no character stands
    // there.
    EXPECT_FALSE(s.deleteChar(s.length()));
    EXPECT_TRUE(s.deleteChar(3));
    EXPECT_EQ(s.getAsCharSequence(), "<>acz");
}

// ---------------------------------------------------------------------------
// UTF-16 unit helpers

TEST(StringUtilsUtf16, unicode_space_set_is_exact)
{
    const char16_t spaces[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
                               0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char16_t c : spaces)
        EXPECT_TRUE(StringUtils::isUnicodeSpace(c)) << std::hex << int(c);
    // Mostly direct neighbours of the members above: 0x0008 and 0x000E enclose 0x0009 to 0x000D,
    // and 0x200B follows 0x200A. The zero-width characters 0x200B and 0xFEFF do not count as
    // spaces.
    const char16_t notSpaces[] = {0x0008, 0x000E, 0x001F, 0x0021, 0x0084, 0x00A1, 0x200B, 0x2027,
                                  0x202A, 0x205E, 0x3001, 0xFEFF};
    for (char16_t c : notSpaces)
        EXPECT_FALSE(StringUtils::isUnicodeSpace(c)) << std::hex << int(c);
}

TEST(StringUtilsUtf16, cjk_ranges_have_exact_edges)
{
    // Neighbouring entries pin the edges: 0x9FBF is in and 0x9FC0 out, 0xF8FF is out and 0xF900
    // in. A change to a range by one unit at such an edge fails here.
    const struct {
        char16_t unit;
        bool cjk;
    } cases[] = {{0x4DFF, true},  {0x4E00, true},  {0x9FBF, true},  {0x9FC0, false}, {0x2E7F, false},
                 {0x2E80, true},  {0x2FDF, true},  {0x2FE0, false}, {0x2FF0, true},  {0x30FF, true},
                 {0x3100, true},  {0x31BF, true},  {0x31C0, true},  {0xABFF, false}, {0xAC00, true},
                 {0xD7AF, true},  {0xD7B0, false}, {0xF8FF, false}, {0xF900, true},  {0xFAFF, true},
                 {0xFB00, false}, {0xFE2F, false}, {0xFE30, true},  {0xFE4F, true},  {0xFE50, false},
                 {0x0041, false}};
    for (const auto& c : cases)
        EXPECT_EQ(StringUtils::isCJKUnicode(c.unit), c.cjk) << std::hex << int(c.unit);
}

TEST(StringUtilsUtf16, trim_removes_only_the_trailing_space_run)
{
    // The trailing run mixes an ideographic space, a plain space and a tab, and all three go. The
    // leading space and the one between the letters stay.
    std::vector<char16_t> v = StringUtils::getChar16VectorFromUTF16String(u" a b\u3000 \t");
    StringUtils::trimUTF16Vector(v);
    EXPECT_EQ(std::u16string(v.begin(), v.end()), u" a b");

    std::vector<char16_t> untouched = StringUtils::getChar16VectorFromUTF16String(u" a b");
    StringUtils::trimUTF16Vector(untouched);
    EXPECT_EQ(std::u16string(untouched.begin(), untouched.end()), u" a b");

    // Without a non-space unit to stop at, the run reaches the front and the vector ends up empty.
    std::vector<char16_t> allSpace = StringUtils::getChar16VectorFromUTF16String(u" \u2028\u00A0");
    StringUtils::trimUTF16Vector(allSpace);
    EXPECT_TRUE(allSpace.empty());
}

TEST(StringUtilsUtf16, index_of_last_unit_not_equal)
{
    // The last unit that differs from the space is 'b' at index 1. When all units match, or there
    // are none, the answer is -1.
    EXPECT_EQ(StringUtils::getIndexOfLastNotChar16({u'a', u'b', u' ', u' '}, u' '), 1);
    EXPECT_EQ(StringUtils::getIndexOfLastNotChar16({u' ', u' '}, u' '), -1);
    EXPECT_EQ(StringUtils::getIndexOfLastNotChar16({}, u' '), -1);
    EXPECT_EQ(StringUtils::getIndexOfLastNotChar16({u'x'}, u' '), 0);
}

// ---------------------------------------------------------------------------
// format, atof, nextPOT, time

TEST(StringUtilsFormat, formats_like_printf_and_cuts_at_the_buffer_end)
{
    EXPECT_EQ(StringUtils::format("%s-%03d-%.2f", "key", 7, 1.5), "key-007-1.50");
    const std::string longText(150000, 'x');
    const std::string formatted = StringUtils::format("%s", longText.c_str());
    // The first 102399 characters come back and the other 47601 are dropped without an error, so
    // longer output has to be split by the caller.
    EXPECT_EQ(formatted.size(), 102399u);
    EXPECT_EQ(formatted, longText.substr(0, 102399));
}

TEST(UtilsAtof, keeps_the_point_and_seven_characters)
{
    // The text is cut seven characters after the first point, and an exponent counts towards those
    // seven. "1.23456789e5" becomes "1.2345678" and loses its exponent, while "1.5e3" has three
    // characters after the point and keeps it. For the driver text, parsing ends at the second
    // point, giving 4.6.
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"1.23456789e5", 1.2345678},   // the exponent lies beyond the cut
        {"1.5e3", 1500.0},             // a short exponent survives
        {"123456789", 123456789.0},    // no point: plain atof
        {"0.123456789", 0.1234567},    // digits past the seventh are dropped
        {"4.6.0 NVIDIA", 4.6},         // a driver version text
        {"", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(utils::atof(c.text), c.expected) << c.text;
    EXPECT_EQ(utils::atof(nullptr), 0.0);
}

TEST(UtilsAtof, long_text_is_read_only_within_the_working_copy)
{
    // The two readings differ clearly: 256 sevens are about 7.8e255, while all 300 would be about
    // 7.8e299.
    std::string digits(300, '7'); // no point, no terminator in the first 256 bytes
    const double value = utils::atof(digits.c_str());
    EXPECT_DOUBLE_EQ(value, std::atof(std::string(256, '7').c_str()));

    // Text and terminator take 254 bytes here, so the working copy holds all of it.
    std::string late = std::string(250, '1') + ".25"; // point at index 250: no cut
    EXPECT_DOUBLE_EQ(utils::atof(late.c_str()), std::atof(late.c_str()));
}

TEST(UtilsNextPot, smallest_power_of_two_not_below)
{
    // Zero stays 0 and exact powers are returned unchanged. The table ends at 1 << 30, the largest
    // power of two an int32_t can hold; a larger x has no answer in that type.
    const struct {
        int32_t x;
        int32_t pot;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {1023, 1024}, {1024, 1024}, {1025, 2048},
                 {(1 << 30) - 1, 1 << 30}, {1 << 30, 1 << 30}};
    for (const auto& c : cases)
        EXPECT_EQ(utils::nextPOT(c.x), c.pot) << c.x;
}

TEST(UtilsTime, clock_is_monotonic_and_the_three_readings_agree)
{
    // A null result pointer is accepted and still reports success.
    EXPECT_EQ(korrin::gettimeofday(nullptr, nullptr), 0);

    struct timeval first, second;
    ASSERT_EQ(korrin::gettimeofday(&first, nullptr), 0);
    EXPECT_GE(first.tv_usec, 0);
    EXPECT_LT(first.tv_usec, 1000000);
    // These two readings must be taken between the two gettimeofday calls, which serve as lower
    // and upper bounds for them below.
    const double seconds = utils::gettime();
    const int64_t milliseconds = utils::getTimeInMilliseconds();
    ASSERT_EQ(korrin::gettimeofday(&second, nullptr), 0);

    const double firstSeconds = first.tv_sec + first.tv_usec / 1e6;
    const double secondSeconds = second.tv_sec + second.tv_usec / 1e6;
    EXPECT_LE(firstSeconds, seconds);
    EXPECT_LE(seconds, secondSeconds);
    // Milliseconds are whole numbers, so the bounds are cut to integers and widened by one. A
    // first reading of 100.0025 s gives 100002 and allows anything from 100001.
    EXPECT_LE(static_cast<int64_t>(firstSeconds * 1000) - 1, milliseconds);
    EXPECT_LE(milliseconds, static_cast<int64_t>(secondSeconds * 1000) + 1);
}

} // namespace
} // namespace korrin

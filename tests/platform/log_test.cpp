// The engine log (both sinks, 16 KB pieces) and the text conversions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/linux/Codeset.h"

namespace {

// Captures what korrin::log writes to the debugger sink and to stdout.
class LogCapture {
public:
    LogCapture() {
        korrin::setDebugOutputSink([this](const std::u16string& piece) { pieces.push_back(piece); });
        fflush(stdout);
        savedStdout = dup(STDOUT_FILENO);
        char name[] = "/tmp/korrin_log_test_XXXXXX";
        int file = mkstemp(name);
        path = name;
        dup2(file, STDOUT_FILENO);
        ::close(file);
    }
    ~LogCapture() {
        restore();
        korrin::setDebugOutputSink(nullptr);
        unlink(path.c_str());
    }
    std::string stdoutText() {
        restore();
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::u16string> pieces;

private:
    void restore() {
        if (savedStdout < 0) return;
        fflush(stdout);
        dup2(savedStdout, STDOUT_FILENO);
        ::close(savedStdout);
        savedStdout = -1;
    }
    int savedStdout = -1;
    std::string path;
};

std::u16string ascii16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(Log, long_lines_arrive_whole_in_16k_pieces_at_both_sinks) {
    struct Case { size_t length; std::vector<size_t> pieceSizes; };
    const Case cases[] = {
        {0, {1}},
        {16380, {16381}},          // fits the first buffer (3 bytes spare)
        {16381, {16382}},          // needs the doubled buffer
        {16383, {16384}},          // with "\n" exactly one piece
        {16384, {16384, 1}},       // the "\n" spills into a second piece
        {40000, {16384, 16384, 7233}},
    };
    for (const Case& c : cases) {
        std::string message(c.length, 'x');
        for (size_t i = 0; i < c.length; i += 997) message[i] = char('a' + i % 26);
        LogCapture capture;
        korrin::log("%s", message.c_str());
        EXPECT_EQ(capture.stdoutText(), message + "\n") << c.length << " characters";
        ASSERT_EQ(capture.pieces.size(), c.pieceSizes.size()) << c.length << " characters";
        std::u16string joined;
        for (size_t i = 0; i < c.pieceSizes.size(); ++i) {
            EXPECT_EQ(capture.pieces[i].size(), c.pieceSizes[i]) << c.length << " characters, piece " << i;
            joined += capture.pieces[i];
        }
        EXPECT_EQ(joined, ascii16(message + "\n"));
    }
}

TEST(Log, formats_like_printf) {
    LogCapture capture;
    korrin::log("%s #%d: %.2f %c", "frame", 42, 0.5, 'z');
    EXPECT_EQ(capture.stdoutText(), "frame #42: 0.50 z\n");
    ASSERT_EQ(capture.pieces.size(), 1u);
    EXPECT_EQ(capture.pieces[0], u"frame #42: 0.50 z\n");
}

TEST(Log, character_cut_by_a_piece_boundary_stays_whole_on_stdout) {
    // 16,383 ASCII bytes, then the two bytes of U+00E9: the boundary falls
    // between them. Each piece reaches the debugger converted on its own.
    std::string message = std::string(16383, 'a') + "\xC3\xA9";
    LogCapture capture;
    korrin::log("%s", message.c_str());
    EXPECT_EQ(capture.stdoutText(), message + "\n");
    ASSERT_EQ(capture.pieces.size(), 2u);
    EXPECT_EQ(capture.pieces[0].back(), u'\uFFFD');
    EXPECT_EQ(capture.pieces[1], u"\uFFFD\n");
}

TEST(TextConversion, utf8_and_utf16_round_trip_and_stop_at_zero) {
    EXPECT_EQ(korrin::utf8ToWide(""), u"");
    EXPECT_EQ(korrin::utf8ToWide("abc"), u"abc");
    EXPECT_EQ(korrin::utf8ToWide("\xE2\x82\xAC \xF0\x9F\x98\x80"), u"\u20AC \U0001F600");
    EXPECT_EQ(korrin::utf8ToWide(std::string("ab\0cd", 5)), u"ab") << "stops at the embedded zero byte";
    EXPECT_EQ(korrin::wideToUtf8(u"\u20AC \U0001F600"), "\xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(korrin::wideToUtf8(std::u16string(u"ab\0cd", 5)), "ab");
}

TEST(TextConversion, malformed_input_gives_an_empty_string) {
    EXPECT_EQ(korrin::utf8ToWide("ab\xC3"), u"") << "cut sequence";
    EXPECT_EQ(korrin::utf8ToWide("\xC0\xAF"), u"") << "overlong form";
    EXPECT_EQ(korrin::wideToUtf8(std::u16string(1, char16_t(0xD800))), "") << "unpaired surrogate";
    EXPECT_EQ(korrin::utf8ToAnsi("ab\xFF"), "");
}

TEST(TextConversion, c_locale_counts_as_utf8) {
    // The tests run without LANG or LC_ALL set to a locale with another codeset.
    EXPECT_TRUE(korrin::isUtf8Codeset(korrin::localeCodeset())) << korrin::localeCodeset();
    EXPECT_EQ(korrin::utf8ToAnsi("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
}

TEST(TextConversion, characters_a_codeset_lacks_become_question_marks) {
    struct Case { const char* codeset; std::string input; std::string output; };
    const Case cases[] = {
        {"ISO-8859-1", "caf\xC3\xA9", "caf\xE9"},
        {"ISO-8859-1", "5 \xE2\x82\xAC", "5 ?"},                   // no euro sign in Latin-1
        {"ISO-8859-15", "5 \xE2\x82\xAC", "5 \xA4"},               // but in Latin-9
        {"ISO-8859-1", "\xE6\x97\xA5\xE6\x9C\xAC!", "?" "?!"},        // one '?' per character
        {"ISO-8859-1", "a\xC3", "a?"},                             // cut sequence at the end
        {"no-such-codeset", "abc", ""},
        {"ISO-8859-1", "\xF0\x9F\x98\x80\xC3\xA9\x80z", "?\xE9?z"},  // a stray continuation byte
        {"UTF-16LE", "a\xC3\xA9", std::string("a\0\xE9\0", 4)},         // codesets that are not ASCII-based
    };
    for (const Case& c : cases) {
        EXPECT_EQ(korrin::utf8ToCodeset(c.input, c.codeset), c.output) << c.codeset << " " << c.input;
    }
}

// Found by fuzzing: 64 KB of characters outside Latin-1 took over a second (each failure made iconv
// convert the whole rest again). One '?' each, in one pass; bench_utf times it beside plain text.
TEST(TextConversion, a_long_text_the_codeset_lacks_entirely_gives_one_question_mark_per_character) {
    std::string text;
    while (text.size() < 64 * 1024) {
        text += "\xF0\x9F\x98\x80";
    }
    EXPECT_EQ(korrin::utf8ToCodeset(text, "ISO-8859-1"), std::string(text.size() / 4, '?'));
}

}  // namespace

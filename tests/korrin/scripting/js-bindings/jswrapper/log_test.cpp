// Script layer log: which stream each level reaches, that no message is cut
// or decorated, and that the debugger output gets it in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korrin/scripting/js-bindings/jswrapper/v8/Log.h"
#include "platform/Log.h"
#include "support/ScriptTestEnv.h"

using korrin::testing::captureScriptLog;

// The bar closes each text so that the exact comparison would show a line break or prefix added by
// the logger. Checking both streams after one capture also shows that neither message leaks into
// the other stream.
TEST(ScriptLog, debug_goes_to_standard_output_and_error_to_standard_error) {
    auto output = captureScriptLog([] {
        se::logDebug("dbg %d|", 1);
        se::logError("err %s|", "two");
    });
    EXPECT_EQ(output.out, "dbg 1|");
    EXPECT_EQ(output.err, "err two|");
}

TEST(ScriptLog, adds_nothing_so_lines_without_a_break_run_together) {
    auto output = captureScriptLog([] {
        se::logDebug("a");
        se::logDebug("b\n");
    });
    EXPECT_EQ(output.out, "ab\n");
}

TEST(ScriptLog, prefix_macros_build_the_conventional_line_forms) {
    auto output = captureScriptLog([] {
        SE_LOG_DEBUG("hello %d\n", 3);
        SE_LOG_ERROR("oops\n");
    });
    // Calling rfind with position 0 can match only at the start, so it works as a starts-with
    // test. The text between the parentheses is not compared.
    EXPECT_TRUE(output.out.rfind("D/jswrapper (", 0) == 0 && output.out.find("): hello 3\n") != std::string::npos)
        << output.out;
    EXPECT_TRUE(output.err.rfind("E/jswrapper (", 0) == 0 && output.err.find("): oops\n") != std::string::npos)
        << output.err;
}

TEST(ScriptLog, messages_around_and_far_beyond_the_piece_size_arrive_whole) {
    // The buffer leaves 3 bytes unused, so 16381 and 16382 bytes straddle the first doubling.
    for (size_t length : {size_t(16381), size_t(16382), size_t(16384), size_t(16385), size_t(100000)}) {
        std::string text(length, 'x');
        // A different last character makes a lost or overwritten tail visible, which a run of
        // equal letters could hide.
        text.back() = 'E';
        auto output = captureScriptLog([&] { se::logError("%s", text.c_str()); });
        EXPECT_EQ(output.err.size(), length);
        EXPECT_EQ(output.err, text) << "length " << length;
    }
}

TEST(ScriptLog, utf8_split_across_a_piece_boundary_reaches_the_console_intact) {
    // "中" is 3 bytes; placed so that it spans bytes 16383..16385.
    std::string text(16383, 'a');
    // The 16383 letters fill offsets 0 to 16382. A cut after 16384 bytes therefore leaves one byte
    // of the first character in one piece and two in the next.
    text += "中文";
    auto output = captureScriptLog([&] { se::logDebug("%s", text.c_str()); });
    EXPECT_EQ(output.out, text);
}

TEST(ScriptLog, the_debugger_output_gets_the_text_in_pieces_of_16384_bytes) {
    struct Case {
        size_t length;
        size_t pieces;
    };
    // A length of 16384 must not produce an empty second piece, and 40000 splits into 16384, 16384
    // and 7232.
    for (const Case& c : {Case{10, 1}, Case{16384, 1}, Case{16385, 2}, Case{40000, 3}}) {
        std::vector<std::u16string> pieces;
        korrin::setDebugOutputSink([&](const std::u16string& piece) { pieces.push_back(piece); });
        const std::string text(c.length, 'y');
        captureScriptLog([&] { se::logDebug("%s", text.c_str()); });
        // The sink refers to the vector of this round, so it is removed before that vector goes
        // out of scope.
        korrin::setDebugOutputSink(nullptr);

        ASSERT_EQ(pieces.size(), c.pieces) << "length " << c.length;
        std::u16string joined;
        for (const std::u16string& piece : pieces) {
            EXPECT_LE(piece.size(), size_t(16384));
            joined += piece;
        }
        EXPECT_EQ(joined, std::u16string(c.length, u'y')) << "length " << c.length;
    }
}

// The plist-to-JSON delegator: on plists written by Python's plistlib its JSON text reads (with
// Python's json) as the same values in the same order, and hostile character data cannot change
// the structure of the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korrin/scripting/js-bindings/manual/JSPlistDelegator.h"
#include "support/FileTestSupport.h"

namespace {

using korrin::JSPlistDelegator;
using korrin::testing::readText;
using korrin::testing::runCommand;
using korrin::testing::shellQuote;
using korrin::testing::TempFolder;
using korrin::testing::writeText;

// Python's json reading of each text, re-dumped in document order; "INVALID" when it refuses one.
std::vector<std::string> pythonJsonReadings(const TempFolder& tmp, const std::vector<std::string>& texts) {
    // Each text gets its own file, and one Python process reads them in argument order, so the
    // readings line up with the texts by index.
    std::string arguments;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string path = tmp.file("text" + std::to_string(i) + ".json");
        writeText(path, texts[i]);
        arguments += " " + shellQuote(path);
    }
    // ValueError covers both malformed JSON and bytes that are not UTF-8. json.dumps escapes line
    // feeds inside strings, so each text yields exactly one output line, which the splitting below
    // relies on.
    const char* script =
        "import json, sys\n"
        "for path in sys.argv[1:]:\n"
        "    try:\n"
        "        print(json.dumps(json.loads(open(path, encoding='utf-8').read()), ensure_ascii=True))\n"
        "    except ValueError:\n"
        "        print('INVALID')\n";
    const auto result = runCommand(std::string(korrin::testing::kSystemPython) + " -c " + shellQuote(script) + arguments);
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> lines;
    size_t start = 0;
    // A line counts once its line feed is found: "{}\n[]\n" gives "{}" and "[]". Anything after
    // the last line feed is dropped.
    for (size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(result.output.substr(start, end - start));
    }
    return lines;
}

TEST(JSPlistDelegator, plists_from_plistlib_read_back_as_the_same_values_in_document_order) {
    TempFolder tmp;
    // Values for plistlib; line feeds become spaces in what the scripts receive.
    const char* generator =
        "import json, plistlib, sys\n"
        "values = [\n"
        "  {'a': 1, 'b': ['x', True], 'c': {'d': False, 'e': -2.5}},\n"
        "  {},\n"
        "  {'empty': [], 'nested': [[], {}, [[1]]]},\n"
        "  {'z': 1, 'a': 2, 'm': 3},\n"
        "  {'quote\"key': 'say \"hi\"', 'back\\\\slash': 'c:\\\\dir\\\\n', 'tab': 'a\\tb', 'lf': 'one\\ntwo'},\n"
        "  {'xml': '<a & b>', 'unicode': '\\u00e9\\u4e2d\\U0001F600', ' spaced ': '  both  '},\n"
        "  {'ints': [0, -7, 2**53, 123456789012], 'reals': [1.5, 1000.0, -0.25, 1e-07, 6.02e+23]},\n"
        "  [1, 'two', 3.0, False, {'k': 'v'}],\n"
        "]\n"
        "for i, value in enumerate(values):\n"
        "    open(sys.argv[1] + '/p%d.plist' % i, 'wb').write(plistlib.dumps(value, sort_keys=False))\n"
        "    def strip(v):\n"
        "        if isinstance(v, str): return v.replace('\\n', ' ')\n"
        "        if isinstance(v, list): return [strip(x) for x in v]\n"
        "        if isinstance(v, dict): return {strip(k): strip(x) for k, x in v.items()}\n"
        "        return v\n"
        "    print(json.dumps(strip(value), ensure_ascii=True))\n";
    // The script writes the plists into the folder and prints the expected values, one line for
    // each plist.
    const auto expected = runCommand(std::string(korrin::testing::kSystemPython) + " -c " + shellQuote(generator) + " " +
                                     shellQuote(tmp.path()));
    ASSERT_EQ(expected.status, 0);
    std::vector<std::string> wanted;
    std::vector<std::string> texts;
    size_t start = 0;
    // One delegator converts the plists in turn, so state left over from one document would show
    // up in the next.
    JSPlistDelegator delegator;
    for (size_t end; (end = expected.output.find('\n', start)) != std::string::npos; start = end + 1) {
        wanted.push_back(expected.output.substr(start, end - start));
        // The printed line was pushed just before, so size() - 1 is its index: the first line
        // belongs to p0.plist.
        texts.push_back(delegator.jsonFromPlistText(readText(tmp.file("p" + std::to_string(wanted.size() - 1) + ".plist"))));
    }
    // Without this check, a generator that printed nothing would let the comparison loop pass with
    // no plist compared.
    ASSERT_EQ(wanted.size(), 8u);
    const auto readings = pythonJsonReadings(tmp, texts);
    ASSERT_EQ(readings.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        // Both sides were printed by Python's json, so equal text means equal values, types and
        // key order. An integer 1000 would not match the expected 1000.0.
        EXPECT_EQ(readings[i], wanted[i]) << "plist " << i << ", JSON text: " << texts[i];
    }
}

TEST(JSPlistDelegator, character_data_cannot_change_the_structure_of_the_result) {
    // The body is inserted as it stands, so a case can hold real markup and entities such as &#1;.
    auto plist = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
    };
    struct Case {
        const char* what;
        std::string plist;
        const char* reading;  // Python's reading of the JSON text, or INVALID (the scripts get null)
    };
    // If character data were pasted in unescaped, the first case would read as two members, "a"
    // and "injected", and the integer 1,"evil":2 would add a member "evil". Strings and keys must
    // be escaped and still read back whole, while a bad number spoils the whole text. In "first of
    // two reals" the good 2 must not hide the bad x before it. A lone date in an array reads as
    // [], but a date under a key makes the text unreadable.
    const Case cases[] = {
        {"string closing its quote", plist("<dict><key>a</key><string>\",\"injected\":\"yes</string></dict>"),
         "{\"a\": \"\\\",\\\"injected\\\":\\\"yes\"}"},
        {"key closing its quote", plist("<dict><key>a\":1,\"b</key><integer>2</integer></dict>"),
         "{\"a\\\":1,\\\"b\": 2}"},
        {"string ending the object", plist("<array><string>x\"}]{\"</string></array>"), "[\"x\\\"}]{\\\"\"]"},
        {"integer carrying a member", plist("<dict><key>a</key><integer>1,\"evil\":2</integer></dict>"), "INVALID"},
        {"integer closing the object", plist("<dict><key>a</key><integer>1}</integer></dict>"), "INVALID"},
        {"real carrying an array", plist("<array><real>1]</real><real>2</real></array>"), "INVALID"},
        {"first of two reals", plist("<array><real>x</real><real>2</real></array>"), "INVALID"},
        {"hexadecimal integer", plist("<dict><key>a</key><integer>0x10</integer></dict>"), "INVALID"},
        {"leading plus", plist("<dict><key>a</key><integer>+1</integer></dict>"), "INVALID"},
        {"real without a leading digit", plist("<dict><key>a</key><real>.5</real></dict>"), "INVALID"},
        {"real with spaces around", plist("<dict><key>a</key><real> 1.5 </real></dict>"), "{\"a\": 1.5}"},
        {"real with exponent", plist("<dict><key>a</key><real>1e3</real></dict>"), "{\"a\": 1000.0}"},
        {"backslash n stays two characters", plist("<array><string>a\\nb</string></array>"), "[\"a\\\\nb\"]"},
        {"tab is kept", plist("<array><string>a\tb</string></array>"), "[\"a\\tb\"]"},
        {"control character from an entity", plist("<array><string>a&#1;b</string></array>"), "[\"a\\u0001b\"]"},
        {"line feed becomes a space", plist("<array><string>a\nb</string></array>"), "[\"a b\"]"},
        {"date in a dictionary", plist("<dict><key>a</key><date>2020-01-01T00:00:00Z</date></dict>"), "INVALID"},
        {"only a date in an array", plist("<array><date>2020-01-01T00:00:00Z</date></array>"), "[]"},
        {"truncated XML", "<plist><dict><key>a</key><string>b", "INVALID"},
        {"not XML at all", "{\"a\": 1}", "INVALID"},
        {"a single string", plist("<string>x</string>"), "\"x\""},
    };
    TempFolder tmp;
    std::vector<std::string> texts;
    // The delegator is shared on purpose of order too: readable cases follow INVALID ones, so a
    // failed document must not affect the next.
    JSPlistDelegator delegator;
    for (const Case& c : cases) {
        texts.push_back(delegator.jsonFromPlistText(c.plist));
    }
    const auto readings = pythonJsonReadings(tmp, texts);
    // The sizes are compared before indexing, since a missing output line would pair readings with
    // the wrong cases.
    ASSERT_EQ(readings.size(), std::size(cases));
    for (size_t i = 0; i < readings.size(); ++i) {
        EXPECT_EQ(readings[i], cases[i].reading) << cases[i].what << ", JSON text: " << texts[i];
    }
}

TEST(JSPlistDelegator, json_numbers_follow_the_json_grammar) {
    // The check is about form and not range, so a number of 30 digits passes although no 64-bit
    // integer can hold it. "-0" and an exponent with or without a sign are valid as well.
    for (const char* good : {"0", "-0", "1", "-12", "1.5", "1e3", "1E+3", "2.5e-7", "123456789012345678901234567890"}) {
        EXPECT_TRUE(JSPlistDelegator::isJsonNumber(good)) << good;
    }
    // The whole text has to be one number, so "1,2" and "1 2" fail although they begin with one.
    // "01" has a needless leading zero, and "5.", "1e" and "1e+" lack the digits that must follow.
    for (const char* bad : {"", "-", "+1", ".5", "5.", "01", "1e", "1e+", "0x10", "1,2", "nan", "Infinity", "1 2"}) {
        EXPECT_FALSE(JSPlistDelegator::isJsonNumber(bad)) << bad;
    }
}

}  // namespace

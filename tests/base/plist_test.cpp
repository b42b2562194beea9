// Property lists both ways against Python's plistlib: files written by
// plistlib (tools/fixtures/plist_fixtures.py) read by DictMaker, and files
// written by FileUtils read back by plistlib. Also the reader's own rules and
// a table of hostile documents.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "base/DictMaker.h"
#include "base/FileUtils.h"
#include "base/PlistWriter.h"
#include "support/FileTestSupport.h"

namespace korrin {
namespace {

using testing::readText;
using testing::runCommand;
using testing::shellQuote;
using testing::TempFolder;
using testing::writeText;

// Tries 15, 16 and 17 significant digits and keeps the first text that parses back to the same
// double. This gives "0.1" for 0.1 and not 0.10000000000000001, which is also how Python prints
// it, so both sides can be compared as strings. 17 digits are enough for every finite double.
std::string jsonNumber(double value) {
    char text[64];
    for (int precision = 15; precision <= 17; ++precision) {
        snprintf(text, sizeof(text), "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    std::string number = text;
    // %g drops a trailing ".0": 2.0 comes out as "2", which would look like an integer value in
    // the JSON, so it becomes "2.0".
    if (number.find_first_of(".e") == std::string::npos) {
        number += ".0";  // as Python prints a float
    }
    return number;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // The byte has to be unsigned. As a signed char, each byte of a multi-byte UTF-8 character
    // would be negative, count as less than 0x20 and be escaped instead of copied.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            // The longest result is six characters and the terminator, which fits in eight.
            snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Declared ahead because the map and vector overloads call it for their elements, while it calls
// them back for nested containers.
std::string toJson(const Value& value);

std::string toJson(const ValueMap& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map) {
        keys.push_back(entry.first);
    }
    // Sorting makes the text independent of the map's own iteration order and matches
    // sort_keys=True. Byte order of UTF-8 equals code point order, so keys outside ASCII sort as
    // in Python too.
    std::sort(keys.begin(), keys.end());
    std::string out = "{";
    for (const std::string& key : keys) {
        // A size above 1 means that something already follows the opening brace, so the first
        // entry gets no separator. An empty map gives "{}". The spaces after comma and colon are
        // the defaults of json.dumps.
        out += (out.size() > 1 ? ", " : "") + jsonString(key) + ": " + toJson(map.at(key));
    }
    return out + "}";
}

std::string toJson(const ValueVector& array) {
    std::string out = "[";
    for (const Value& element : array) {
        out += (out.size() > 1 ? ", " : "") + toJson(element);
    }
    return out + "]";
}

// The form of Python's json.dumps(..., sort_keys=True, ensure_ascii=False).
std::string toJson(const Value& value) {
    switch (value.getType()) {
        case Value::Type::MAP:
            return toJson(value.asValueMap());
        case Value::Type::VECTOR:
            return toJson(value.asValueVector());
        case Value::Type::INTEGER:
            return std::to_string(value.asInt());
        // Both floating kinds are widened to double, so a float and a double of equal value give
        // the same text.
        case Value::Type::DOUBLE:
        case Value::Type::FLOAT:
            return jsonNumber(value.asDouble());
        case Value::Type::BOOLEAN:
            return value.asBool() ? "true" : "false";
        case Value::Type::STRING:
            return jsonString(value.asString());
        // Deliberately not valid JSON: a kind without a counterpart makes the comparison fail and
        // shows its type number in the message.
        default:
            return "<type " + std::to_string(static_cast<int>(value.getType())) + ">";
    }
}

// plistlib's reading of a file, as JSON; "ERROR..." when it refuses the file.
std::string plistlibJson(const std::string& path) {
    // The file path reaches the script as sys.argv[1]. A refusal is printed and the script still
    // exits with 0, so the reason appears as output in the failed comparison.
    const char* script =
        "import json, plistlib, sys\n"
        "try:\n"
        "    value = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "except Exception as error:\n"
        "    print('ERROR', error); sys.exit(0)\n"
        "sys.stdout.write(json.dumps(value, sort_keys=True, ensure_ascii=False))\n";
    return runCommand("python3 -c " + shellQuote(script) + " " + shellQuote(path)).output;
}

// The JSON files of the generator are written with ensure_ascii; re-dump them
// in the form toJson produces.
std::string canonicalJson(const std::string& path) {
    const char* script =
        "import json, sys\n"
        "sys.stdout.write(json.dumps(json.load(open(sys.argv[1])), sort_keys=True, ensure_ascii=False))\n";
    return runCommand("python3 -c " + shellQuote(script) + " " + shellQuote(path)).output;
}

// Gives each test a new temporary folder filled by the fixture generator and makes it the resource
// root, so that plain names such as "nested.plist" resolve there. Paths from tmp.file() name the
// same files directly, for calls that bypass the lookup.
class PlistTest : public ::testing::Test {
protected:
    void SetUp() override {
        files = FileUtils::getInstance();
        // Fatal on purpose: a failed ASSERT in SetUp ends it before the pointer is used, and the
        // test body is then not run.
        ASSERT_NE(files, nullptr);
        files->setDefaultResourceRootPath(tmp.path());
        ASSERT_TRUE(testing::runFixtureScript("plist_fixtures.py", shellQuote(tmp.path())));
    }

    // The length is passed explicitly, so the empty string is a real case of zero bytes.
    ValueMap readDict(const std::string& xml) { return DictMaker::readDictionaryFromData(xml.data(), xml.size()); }

    TempFolder tmp;
    FileUtils* files = nullptr;
};

// Each fixture is a pair with one stem: the .plist goes through our reader and the .json holds the
// expected values. Both end up in the same canonical text, so one string comparison covers types,
// nesting and content.
TEST_F(PlistTest, files_written_by_plistlib_read_as_the_same_values) {
    for (const char* name : {"nested", "lookup", "date_and_data"}) {
        const ValueMap map = files->getValueMapFromFile(std::string(name) + ".plist");
        EXPECT_EQ(toJson(map), canonicalJson(tmp.file(std::string(name) + ".json"))) << name;
    }
    const ValueVector array = files->getValueVectorFromFile("array_root.plist");
    EXPECT_EQ(toJson(array), canonicalJson(tmp.file("array_root.json")));

    // The same document from memory has to give the same result as from the file.
    const std::string bytes = readText(tmp.file("nested.plist"));
    EXPECT_EQ(toJson(files->getValueMapFromData(bytes.data(), static_cast<int>(bytes.size()))),
              canonicalJson(tmp.file("nested.json")));
}

// The element name decides the kind, not the content: "12" inside a string element stays a string.
// Integers are read up to the first character that is no digit, so "12abc" gives 12 and "x" gives
// 0 while its key is kept. Both spellings of an empty boolean element count.
TEST_F(PlistTest, numbers_booleans_and_kinds_follow_the_element_names) {
    const ValueMap map = readDict(
        "<plist><dict>"
        "<key>i</key><integer>12abc</integer>"
        "<key>r</key><real>1.5</real>"
        "<key>t</key><true></true>"
        "<key>f</key><false/>"
        "<key>bad</key><integer>x</integer>"
        "<key>s</key><string>12</string>"
        "</dict></plist>");
    // Fatal, so that a short map stops the test here and not at one of the lookups below.
    ASSERT_EQ(map.size(), 6u);
    EXPECT_EQ(map.at("i").getType(), Value::Type::INTEGER);
    EXPECT_EQ(map.at("i").asInt(), 12);
    EXPECT_EQ(map.at("r").getType(), Value::Type::DOUBLE);
    EXPECT_EQ(map.at("r").asDouble(), 1.5);
    EXPECT_EQ(map.at("t"), Value(true));
    EXPECT_EQ(map.at("f"), Value(false));
    EXPECT_EQ(map.at("bad"), Value(0));
    EXPECT_EQ(map.at("s"), Value("12"));
}

// A key stays in effect after its value. Under "k" the integer 2 overwrites "first"; under "list"
// the string after the closed array replaces the whole array, so the key also has to survive the
// array's own contents.
TEST_F(PlistTest, a_second_value_after_one_key_replaces_the_first) {
    const ValueMap map = readDict(
        "<plist><dict><key>k</key><string>first</string><integer>2</integer>"
        "<key>list</key><array><string>a</string></array><string>after</string></dict></plist>");
    EXPECT_EQ(toJson(map), R"({"k": 2, "list": "after"})");
}

TEST_F(PlistTest, split_text_joins_in_values_and_keeps_the_last_piece_in_keys) {
    // A comment splits the character data into two text nodes.
    const ValueMap map = readDict(
        "<plist><dict><key>ab<!-- x -->cd</key><string>one <!-- y -->two</string></dict></plist>");
    // The value is "one " plus "two", with the space kept from the first piece. The key is only
    // "cd", because "ab" is overwritten and not extended.
    EXPECT_EQ(toJson(map), R"({"cd": "one two"})");
}

TEST_F(PlistTest, wrong_outer_container_gives_an_empty_result) {
    EXPECT_TRUE(DictMaker::readDictionaryFromFile(tmp.file("array_root.plist")).empty());
    EXPECT_TRUE(DictMaker::readArrayFromFile(tmp.file("nested.plist")).empty());
    // The inner dictionary is well formed, but it sits in an outer array and must not be taken for
    // the result.
    EXPECT_TRUE(readDict("<plist><array><dict><key>k</key><array><true/></array></dict></array></plist>").empty());
    EXPECT_TRUE(files->getValueMapFromFile("missing.plist").empty());
    EXPECT_TRUE(files->getValueVectorFromFile("missing.plist").empty());
}

TEST_F(PlistTest, hostile_documents_give_a_bounded_result) {
    struct Case {
        const char* what;
        std::string xml;
        std::string expected;  // the dictionary read, as JSON
    };
    // Opens 5000 arrays under one key. The document is refused as a whole, so not even "k" may
    // appear in the result.
    std::string deep = "<plist><dict><key>k</key>";
    for (int i = 0; i < 5000; ++i) {
        deep += "<array>";
    }
    // Two kinds of outcome are mixed here. Documents that do not parse give an empty map with
    // nothing partial: the truncated one has a key and some text, yet yields {}. Documents that
    // parse but are oddly built keep what has a place and drop the rest. Integers out of range are
    // clamped to the limits of a 32-bit int. Several cases also show that the plist element itself
    // is not required.
    const Case cases[] = {
        {"empty", "", "{}"},
        {"not xml", "\x01\x02 garbage <<<", "{}"},
        {"truncated", "<plist><dict><key>a</key><string>x", "{}"},
        {"bad nesting", "<plist><dict><key>a</key><array></dict></array></plist>", "{}"},
        {"nesting beyond the parser's depth", deep, "{}"},
        {"huge integer saturates", "<dict><key>n</key><integer>99999999999999999999</integer></dict>",
         R"({"n": 2147483647})"},
        {"huge negative integer saturates", "<dict><key>n</key><integer>-99999999999999999999</integer></dict>",
         R"({"n": -2147483648})"},
        {"entity definitions are not expanded",
         "<!DOCTYPE p [<!ENTITY a \"AAAA\">]><dict><key>k</key><string>&a;</string></dict>", R"({"k": "&a;"})"},
        {"character references", "<dict><key>k</key><string>&lt;&#65;&amp;</string></dict>", R"({"k": "<A&"})"},
        {"value outside any container", "<plist><string>lost</string><dict><key>a</key><true/></dict></plist>",
         R"({"a": true})"},
        {"array replaced, then a second outer array",
         "<plist><dict><key>k</key><array/><string>x</string></dict>"
         "<array><string>boom</string><dict><key>z</key><true/></dict></array></plist>",
         R"({"k": "x"})"},
        {"end tags of containers never opened", "<plist></plist><dict/>", "{}"},
        {"key without value", "<dict><key>a</key></dict>", "{}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toJson(readDict(c.xml)), c.expected) << c.what;
    }
    // Kept out of the table because infinity has no JSON form. Unlike integers, a real beyond the
    // range of double, about 1.8e308, is not clamped.
    const ValueMap inf = readDict("<dict><key>r</key><real>1e999</real></dict>");
    EXPECT_TRUE(std::isinf(inf.at("r").asDouble()));
}

// The tree combines characters that need escaping, empty containers, UTF-8 text, a negative number
// and both booleans. toJson of the tree in memory is the expected text for plistlib and for our
// reader alike.
TEST_F(PlistTest, written_files_are_read_back_by_plistlib) {
    ValueMap level;
    level["name"] = Value("one & <two>");
    level["score"] = Value(10);
    ValueMap root;
    root["levels"] = Value(ValueVector{Value(level), Value(ValueMap()), Value(ValueVector())});
    root["ratio"] = Value(1.5);
    // 0.25 is exact in binary, so it survives the way from float through text to double. 0.1f
    // would widen to 0.10000000149011612 and make the comparison depend on the number of digits
    // written.
    root["quarter"] = Value(0.25f);
    root["on"] = Value(true);
    root["off"] = Value(false);
    root["text"] = Value("\xe6\x97\xa5\xe6\x9c\xac");
    root["negative"] = Value(-7);
    const std::string path = tmp.file("out/written.plist");
    // The folder has to exist first: the last check of this test shows that a write into a missing
    // folder fails.
    ASSERT_TRUE(files->createDirectory(tmp.file("out")));
    ASSERT_TRUE(files->writeToFile(root, path));
    EXPECT_EQ(plistlibJson(path), toJson(root));
    EXPECT_EQ(toJson(files->getValueMapFromFile(path)), toJson(root)) << "and by our own reader";

    // Nests the whole dictionary from above in an array, so the array writer has to handle
    // containers of both kinds.
    const ValueVector array{Value(1), Value("two"), Value(ValueVector{Value(false)}), Value(root)};
    const std::string arrayPath = tmp.file("out/array.plist");
    ASSERT_TRUE(files->writeValueVectorToFile(array, arrayPath));
    EXPECT_EQ(plistlibJson(arrayPath), toJson(array));
    EXPECT_EQ(toJson(files->getValueVectorFromFile(arrayPath)), toJson(array));

    EXPECT_FALSE(files->writeValueMapToFile(root, tmp.file("no/such/dir/x.plist")));
}

TEST_F(PlistTest, document_frame_and_values_without_a_form) {
    // Unsigned and byte values have no plist form here; the boolean beside them does and has to
    // come through unharmed.
    ValueMap map;
    map["u"] = Value(5u);
    map["b"] = Value(static_cast<unsigned char>(1));
    map["t"] = Value(true);
    const std::string text = plistTextFromValueMap(map);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix. An
    // XML declaration is valid nowhere else.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
    EXPECT_NE(text.find("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http"), std::string::npos);
    EXPECT_NE(text.find("<plist version=\"1.0\">"), std::string::npos);
    EXPECT_NE(text.find("<true/>"), std::string::npos);
    // Keys of values without a form are written without a value.
    EXPECT_NE(text.find("<key>u</key>"), std::string::npos);
    // No other part of the document contains the digit 5, so finding one would mean that the
    // unsigned value was written after all.
    EXPECT_EQ(text.find("5"), std::string::npos);
    // Reading back also shows that the bare keys "u" and "b" vanish and do not pick up the value
    // that belongs to "t".
    EXPECT_EQ(toJson(readDict(text)), R"({"t": true})");
}

}  // namespace
}  // namespace korrin

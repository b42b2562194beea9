// SAXParser over tinyxml2: which callbacks a document produces, with what
// arguments, and what reading from a file through FileUtils does.
#include "base/SAXParser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/FileUtils.h"
#include "support/FileTestSupport.h"

namespace korrin {
namespace {

// Records every callback as one line of text.
class RecordingDelegator : public SAXDelegator {
public:
    void startElement(void* ctx, const char* name, const char** atts) override {
        std::string line = std::string("<") + name;
        // The attributes come as one flat list of name, value, name, value, ended by a null
        // pointer, hence the step of two. The list itself must not be null, even for an element
        // without attributes.
        for (const char** att = atts; *att != nullptr; att += 2) {
            line += std::string(" ") + att[0] + "=" + att[1];
        }
        events.push_back(line + ">");
        contexts.push_back(ctx);
    }
    void endElement(void* ctx, const char* name) override { events.push_back(std::string("</") + name + ">"); }
    // Only len limits the text; no terminator is assumed. The quotes make leading and trailing
    // whitespace visible in the expected events.
    void textHandler(void* ctx, const char* text, size_t len) override {
        events.push_back("'" + std::string(text, len) + "'");
    }

    std::vector<std::string> events;
    std::vector<void*> contexts;
};

// Without a length the whole string is parsed. A shorter one is handed to the parser while the
// rest of the buffer stays readable behind it. The result of parse() is not returned, so callers
// judge by the events alone.
std::vector<std::string> parseText(const std::string& xml, size_t length = std::string::npos) {
    RecordingDelegator recorder;
    SAXParser parser;
    EXPECT_TRUE(parser.init("UTF-8"));
    parser.setDelegator(&recorder);
    parser.parse(xml.data(), length == std::string::npos ? xml.size() : length);
    return recorder.events;
}

using Events = std::vector<std::string>;

TEST(SAXParserTest, documents_turn_into_callbacks_in_document_order) {
    struct Case {
        const char* what;
        std::string xml;
        Events expected;
    };
    // Malformed and truncated input expects no event at all, although "<a>" precedes the error:
    // the document must be accepted as a whole before the first callback. In the entity case
    // &#233; is U+00E9, which arrives as the two UTF-8 bytes c3 a9, and the attribute value
    // decodes to a quote and an A.
    const Case cases[] = {
        {"attributes in order", R"(<a z="1" b="two"><b/></a>)", {"<a z=1 b=two>", "<b>", "</b>", "</a>"}},
        {"declaration, comment and doctype make no callback",
         "<?xml version=\"1.0\"?><!DOCTYPE a><!-- c --><a>t</a>", {"<a>", "'t'", "</a>"}},
        {"entities and character references are decoded", "<a k=\"&quot;&#x41;\">&lt;&amp;&gt;&#233;</a>",
         {"<a k=\"A>", "'<&>\xc3\xa9'", "</a>"}},
        {"CDATA is text", "<a><![CDATA[x<y]]></a>", {"<a>", "'x<y'", "</a>"}},
        {"whitespace inside text is kept; whitespace-only runs between elements are not text",
         "<a> <b> x\n y </b>\n</a>", {"<a>", "<b>", "' x\n y '", "</b>", "</a>"}},
        {"malformed gives nothing", "<a><b></a>", {}},
        {"truncated gives nothing", "<a><b>text", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseText(c.xml), c.expected) << c.what;
    }
}

TEST(SAXParserTest, only_the_given_length_is_parsed) {
    // Four bytes cover exactly "<a/>". Reading on to the terminator would meet the garbage and
    // turn the document into a malformed one without events.
    EXPECT_EQ(parseText("<a/><<garbage", 4), (Events{"<a>", "</a>"}));
    EXPECT_EQ(parseText("<a/>", 0), Events{});
}

TEST(SAXParserTest, context_is_the_parser_and_a_missing_delegator_is_harmless) {
    RecordingDelegator recorder;
    SAXParser parser;
    // init() is not called on this parser, and parsing works without it.
    parser.setDelegator(&recorder);
    const std::string xml = "<a/>";
    EXPECT_TRUE(parser.parse(xml.data(), xml.size()));
    ASSERT_EQ(recorder.contexts.size(), 1u);
    EXPECT_EQ(recorder.contexts[0], &parser);

    // A parser without a delegator still parses and reports success; there is just nobody to call.
    SAXParser bare;
    EXPECT_TRUE(bare.parse(xml.data(), xml.size()));
}

TEST(SAXParserTest, deep_nesting_is_refused_without_callbacks) {
    // The tags are balanced, so the depth alone can be the reason for refusal. tinyxml2 parses
    // nested elements recursively, and without a limit this many levels could exhaust the stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
        deep += "<a>";
    }
    for (int i = 0; i < 100000; ++i) {
        deep += "</a>";
    }
    EXPECT_TRUE(parseText(deep).empty());
}

TEST(SAXParserTest, files_are_found_through_the_search_paths) {
    testing::TempFolder tmp;
    FileUtils* files = FileUtils::getInstance();
    ASSERT_NE(files, nullptr);
    // With the temporary folder as resource root, relative names such as "data/doc.xml" are found
    // below it.
    files->setDefaultResourceRootPath(tmp.path());
    testing::writeText(tmp.file("data/doc.xml"), "<doc v=\"1\">x</doc>");
    testing::writeText(tmp.file("empty.xml"), "");

    RecordingDelegator recorder;
    SAXParser parser;
    parser.setDelegator(&recorder);
    EXPECT_TRUE(parser.parse(std::string("data/doc.xml")));
    EXPECT_EQ(recorder.events, (Events{"<doc v=1>", "'x'", "</doc>"}));
    EXPECT_FALSE(parser.parse(std::string("missing.xml")));
    // An empty file counts as a failed read, just like a missing one, so a caller cannot tell the
    // two apart by the result.
    EXPECT_FALSE(parser.parse(std::string("empty.xml")));
}

}  // namespace
}  // namespace korrin

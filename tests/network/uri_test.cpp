#include "network/Uri.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "network/UriReference.h"

using korrin::network::Uri;

namespace {

struct UriCase {
    const char* text;
    bool valid;
    const char* scheme;
    bool secure;
    const char* userName;
    const char* password;
    const char* host;
    const char* hostName;
    uint16_t port;
    const char* authority;
    const char* path;
    const char* query;
    const char* fragment;
    const char* pathQueryFragment;
    const char* rebuilt;  // toString()
};

const UriCase kUriCases[] = {
    // text                           valid  scheme   sec    user    pass     host      hostName  port   authority           path     query     frag   pqf                rebuilt
    {"ws://server:8080/chat?room=1#top", true, "ws", false, "", "", "server", "server", 8080, "server:8080", "/chat", "room=1", "top", "/chat?room=1#top", "ws://server:8080/chat?room=1#top"},
    {"WSS://Server", true, "wss", true, "", "", "Server", "Server", 0, "Server", "", "", "", "", "wss://Server"},
    {"https://h/", true, "https", true, "", "", "h", "h", 0, "h", "/", "", "", "/", "https://h/"},
    {"server/path", true, "", false, "", "", "server", "server", 0, "server", "/path", "", "", "/path", "://server/path"},
    {"ws://[::1]:9000/", true, "ws", false, "", "", "[::1]", "::1", 9000, "[::1]:9000", "/", "", "", "/", "ws://[::1]:9000/"},
    {"wss://user:secret@host:4/p", true, "wss", true, "user", "secret", "host", "host", 4, "user:secret@host:4", "/p", "", "", "/p", "wss://user:secret@host:4/p"},
    {"ws://user@host", true, "ws", false, "user", "", "host", "host", 0, "user@host", "", "", "", "", "ws://user@host"},
    {"ws://:pw@host", true, "ws", false, "", "pw", "host", "host", 0, ":pw@host", "", "", "", "", "ws://:pw@host"},
    {"ws://host:/x", true, "ws", false, "", "", "host", "host", 0, "host", "/x", "", "", "/x", "ws://host/x"},
    {"ws://host:99999/", true, "ws", false, "", "", "host", "host", 34463, "host:34463", "/", "", "", "/", "ws://host:34463/"},
    {"ws://host:99999999999999999999999/", true, "ws", false, "", "", "host", "host", 65535, "host:65535", "/", "", "", "/", "ws://host:65535/"},
    {"ws://a@b@c/", true, "ws", false, "a", "", "b@c", "b@c", 0, "a@b@c", "/", "", "", "/", "ws://a@b@c/"},
    {"ws://h?q#f", true, "ws", false, "", "", "h", "h", 0, "h", "", "q", "f", "?q#f", "ws://h?q#f"},
    {"ws://h/a?b?c#d#e", true, "ws", false, "", "", "h", "h", 0, "h", "/a", "b?c", "d#e", "/a?b?c#d#e", "ws://h/a?b?c#d#e"},
    {"ws:/x://y", true, "ws", false, "", "", "", "", 0, "", "/x://y", "", "", "/x://y", "ws:/x://y"},
    {"ws://h/a\nb", true, "ws", false, "", "", "", "", 0, "", "//h/a\nb", "", "", "//h/a\nb", "ws://h/a\nb"},
    // failures: the cleared value
    {"", false, "", false, "", "", "", "", 0, "", "", "", "", "", ":"},
    {"1ws://host", false, "", false, "", "", "", "", 0, "", "", "", "", "", ":"},
    {"w s://host", false, "", false, "", "", "", "", 0, "", "", "", "", "", ":"},
    {"ws://host:8a/", false, "", false, "", "", "", "", 0, "", "", "", "", "", ":"},
    {"ws://ho[st/", false, "", false, "", "", "", "", 0, "", "", "", "", "", ":"},
    {"ws://[::1]x/", false, "", false, "", "", "", "", 0, "", "", "", "", "", ":"},
    {"ws://h#a\rb", false, "", false, "", "", "", "", 0, "", "", "", "", "", ":"},
};

TEST(Uri, parses_every_component_of_the_case_table) {
    for (const UriCase& c : kUriCases) {
        SCOPED_TRACE(c.text);
        const Uri uri = Uri::parse(c.text);
        EXPECT_EQ(uri.isValid(), c.valid);
        EXPECT_EQ(uri.getScheme(), c.scheme);
        EXPECT_EQ(uri.isSecure(), c.secure);
        EXPECT_EQ(uri.getUserName(), c.userName);
        EXPECT_EQ(uri.getPassword(), c.password);
        EXPECT_EQ(uri.getHost(), c.host);
        EXPECT_EQ(uri.getHostName(), c.hostName);
        EXPECT_EQ(uri.getPort(), c.port);
        EXPECT_EQ(uri.getAuthority(), c.authority);
        EXPECT_EQ(uri.getPath(), c.path);
        EXPECT_EQ(uri.getQuery(), c.query);
        EXPECT_EQ(uri.getFragment(), c.fragment);
        EXPECT_EQ(uri.getPathQueryFragment(), c.pathQueryFragment);
        EXPECT_EQ(uri.toString(), c.rebuilt);
        if (!c.valid) {
            EXPECT_EQ(uri, Uri()) << "a failed parse yields the default value";
        }
    }
}

TEST(Uri, query_parameters_skip_empty_keys_and_segments_with_two_equals) {
    struct Case { const char* query; Uri::QueryParams params; };
    const Case cases[] = {
        {"a=1&flag&=z&b=2", {{"a", "1"}, {"flag", ""}, {"b", "2"}}},
        {"x=1=2&y=3", {{"y", "3"}}},
        {"&&a=&", {{"a", ""}}},
        {"&a=1", {{"a", "1"}}},
        {"k=v%20w", {{"k", "v%20w"}}},
    };
    for (const Case& c : cases) {
        const Uri uri = Uri::parse(std::string("ws://h/?") + c.query);
        EXPECT_EQ(uri.getQueryParams(), c.params) << c.query;
    }
    EXPECT_TRUE(Uri::parse("ws://h/").getQueryParams().empty());
}

TEST(Uri, query_parameters_are_gathered_once_and_count_in_equality) {
    const Uri uri = Uri::parse("ws://h/?a=1");
    const Uri untouched = uri;
    const Uri::QueryParams* first = &uri.getQueryParams();
    EXPECT_EQ(first, &uri.getQueryParams());
    EXPECT_EQ(uri.getQueryParams().size(), 1u);
    EXPECT_NE(uri, untouched) << "the gathered list is part of the value";
    untouched.getQueryParams();
    EXPECT_EQ(uri, untouched);
}

TEST(Uri, moved_from_value_has_flags_and_port_cleared) {
    Uri source = Uri::parse("wss://h:7/p");
    Uri moved(std::move(source));
    EXPECT_TRUE(moved.isValid());
    EXPECT_EQ(moved.getPort(), 7);
    EXPECT_FALSE(source.isValid());
    EXPECT_FALSE(source.isSecure());
    EXPECT_FALSE(source.getHasAuthority());
    EXPECT_EQ(source.getPort(), 0);
    Uri assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.getHost(), "h");
    EXPECT_FALSE(moved.isValid());
    EXPECT_EQ(moved.getPort(), 0);
}

TEST(Uri, a_megabyte_long_url_parses_without_exhausting_the_stack) {
    const std::string longPath(1 << 20, 'a');
    const Uri uri = Uri::parse("ws://h/" + longPath + "?q=" + longPath + "#" + longPath);
    ASSERT_TRUE(uri.isValid());
    EXPECT_EQ(uri.getPath().size(), longPath.size() + 1);
    EXPECT_EQ(uri.getQueryParams().at(0).second.size(), longPath.size());
}

// Random short texts over the characters the grammar cares about: the scanner
// must agree with the regular expressions field by field.
TEST(Uri, scanner_agrees_with_the_regular_expressions_on_random_texts) {
    const std::string alphabet = "ws:/?#@[]:&=0123456789aZ.+-\n\r %";
    const char* prefixes[] = {"", "ws://", "wss://", "a://", "ws:"};
    std::mt19937 random(20);
    for (int round = 0; round < 20000; ++round) {
        std::string text = prefixes[random() % 5];
        const size_t length = random() % 16;
        for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        SCOPED_TRACE(testing::Message() << "text \"" << text << "\"");
        const korrin::testing::ReferenceUri expected = korrin::testing::referenceParse(text);
        const Uri uri = Uri::parse(text);
        ASSERT_EQ(uri.isValid(), expected.valid);
        ASSERT_EQ(uri.getScheme(), expected.scheme);
        ASSERT_EQ(uri.getUserName(), expected.userName);
        ASSERT_EQ(uri.getPassword(), expected.password);
        ASSERT_EQ(uri.getHost(), expected.host);
        ASSERT_EQ(uri.getHasAuthority(), expected.hasAuthority);
        ASSERT_EQ(uri.getPath(), expected.path);
        ASSERT_EQ(uri.getQuery(), expected.query);
        ASSERT_EQ(uri.getFragment(), expected.fragment);
        if (!expected.portDigits.empty() && expected.portDigits.size() < 9) {
            ASSERT_EQ(uri.getPort(), uint16_t(std::atoi(expected.portDigits.c_str())));
        }
        // After an empty match at the very start, std::regex_iterator skips the
        // "&key" that follows; ECMAScript (and the scanner) read it as a pair.
        if (uri.getQuery().compare(0, 1, "&") != 0) {
            ASSERT_EQ(uri.getQueryParams(), korrin::testing::referenceQueryParams(uri.getQuery()));
        }
    }
}

}  // namespace

#include "network/SocketIOPacket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using korrin::network::readSocketIOMessage;
using korrin::network::SocketIOMessage;
using korrin::network::SocketIOPacket;
using korrin::network::SocketIOVersion;

namespace {

constexpr SocketIOVersion V09 = SocketIOVersion::V09x;
constexpr SocketIOVersion V10 = SocketIOVersion::V10x;

TEST(SocketIOPacket, writes_the_texts_of_both_protocol_families) {
    struct Case {
        SocketIOVersion version;
        const char* type;
        const char* endpoint;
        const char* event;
        std::vector<std::string> arguments;
        const char* text;
    };
    const Case cases[] = {
        {V10, "event", "", "ev", {"x"}, R"(42["ev","x"])"},
        {V10, "event", "/", "ev", {"x"}, R"(42["ev","x"])"},
        {V10, "event", "/chat", "ev", {"x"}, R"(42/chat,["ev","x"])"},
        {V10, "event", "", "ev", {"say \"hi\"", "{\"a\":1}"}, R"(42["ev","say \"hi\"","{\"a\":1}"])"},
        {V10, "connect", "/chat", "", {}, "40/chat,"},
        {V10, "heartbeat", "", "", {}, "2"},
        {V10, "heartbeat", "/chat", "", {}, "2"},
        {V09, "event", "", "ev", {"x"}, R"(5:::{"name":"ev","args":["x"]})"},
        {V09, "event", "/chat", "ev", {"x"}, R"(5::/chat:{"name":"ev","args":["x"]})"},
        {V09, "connect", "/chat", "", {}, "1::/chat:"},
        {V09, "heartbeat", "", "", {}, "2:::"},
        {V09, "message", "/chat", "", {"plain text"}, "3::/chat:plain text"},
        {V09, "disconnect", "/chat", "", {}, "0:::"},
        {V09, "unknown", "", "", {}, "0:::"},
    };
    for (const Case& c : cases) {
        auto packet = SocketIOPacket::createPacketWithType(c.type, c.version);
        packet->setEndpoint(c.endpoint);
        packet->setEvent(c.event);
        for (const std::string& argument : c.arguments) packet->addData(argument);
        EXPECT_EQ(packet->toString(), c.text) << c.type << " " << c.endpoint;
    }
}

TEST(SocketIOPacket, type_numbers_follow_the_family_tables) {
    struct Case { SocketIOVersion version; const char* type; int number; };
    const Case cases[] = {
        {V10, "connect", 40}, {V10, "disconnect", 41}, {V10, "event", 42}, {V10, "ack", 43},
        {V10, "error", 44}, {V10, "binarevent", 45}, {V10, "binaryack", 46}, {V10, "heartbeat", 2},
        {V10, "upgrade", 14}, {V10, "nothing", 0},
        {V09, "noop", 8}, {V09, "event", 5}, {V09, "nothing", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SocketIOPacket::createPacketWithType(c.type, c.version)->typeAsNumber(), c.number) << c.type;
    }
}

struct ReadCase {
    SocketIOVersion version;
    const char* text;
    int control;
    int type;
    const char* endpoint;
    const char* payload;
    const char* eventName;
    const char* eventData;
    const char* reply;
};

TEST(SocketIOReader, cuts_incoming_texts_into_their_parts) {
    const ReadCase cases[] = {
        {V10, R"(42/chat,["ev","x"])", 4, 2, "/chat", R"(["ev","x"])", "ev", R"("x")", ""},
        {V10, R"(42["ev","a",1])", 4, 2, "/", R"(["ev","a",1])", "ev", R"("a",1)", ""},
        {V10, R"(42["ev"])", 4, 2, "/", R"(["ev"])", "ev", "", ""},
        {V10, R"(42["a/b","c"])", 4, 2, "/", R"(["a/b","c"])", "a/b", R"("c")", ""},
        {V10, R"(42["q\"uote","c"])", 4, 2, "/", R"(["q\"uote","c"])", R"(q\"uote)", R"("c")", ""},
        {V10, "40", 4, 0, "/", "", "", "", ""},
        {V10, "40/chat", 4, 0, "/chat", "", "", "", ""},
        {V10, "41/chat", 4, 1, "/chat", "", "", "", ""},
        {V10, R"(44/chat,"bad")", 4, 4, "/chat", R"("bad")", "", "", ""},
        {V10, "2probe", 2, -1, "", "", "", "", "3probe"},
        {V10, "2", 2, -1, "", "", "", "", "3"},
        {V10, "3probe", 3, -1, "", "", "", "", "5"},
        {V10, "3", 3, -1, "", "", "", "", ""},
        {V10, "6", 6, -1, "", "", "", "", ""},
        {V10, R"(43/chat,1["ok"])", 4, 3, "/chat", R"(1["ok"])", "", "", ""},
        // The client never acknowledges: an event the server wants acknowledged
        // reads as the same event, its id dropped.
        {V10, R"(421["ev","x"])", 4, 2, "/", R"(1["ev","x"])", "ev", R"("x")", ""},
        {V10, R"(4217["ev","x"])", 4, 2, "/", R"(17["ev","x"])", "ev", R"("x")", ""},
        {V10, R"(42/chat,7["ev","x"])", 4, 2, "/chat", R"(7["ev","x"])", "ev", R"("x")", ""},
        {V09, R"(5:1+::{"name":"ev","args":["x"]})", 5, -1, "/", R"({"name":"ev","args":["x"]})", "ev", R"("x")", ""},
        {V09, R"(5:12+:/chat:{"name":"ev","args":["x"]})", 5, -1, "/chat", R"({"name":"ev","args":["x"]})", "ev", R"("x")", ""},
        {V09, R"(5:1:/chat:{"name":"ev","args":["a"]})", 5, -1, "/chat", R"({"name":"ev","args":["a"]})", "ev", R"("a")", ""},
        {V09, R"(5:::{"name":"ev","args":[]})", 5, -1, "/", R"({"name":"ev","args":[]})", "ev", "", ""},
        {V09, "3:::hello", 3, -1, "/", "hello", "", "", ""},
        {V09, "1::/chat", 1, -1, "/chat", "/chat", "", "", ""},
        {V09, "1::", 1, -1, "/", "", "", "", ""},
        {V09, "0::/chat", 0, -1, "/chat", "/chat", "", "", ""},
        {V09, "5:::,:", 5, -1, "/", ",:", "", ",:", ""},  // no "," after the ":": not an event form
        {V09, "x", 0, -1, "/", "", "", "", ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        const SocketIOMessage message = readSocketIOMessage(c.text, c.version);
        EXPECT_FALSE(message.malformed);
        EXPECT_EQ(message.control, c.control);
        EXPECT_EQ(message.type, c.type);
        EXPECT_EQ(message.endpoint, c.endpoint);
        EXPECT_EQ(message.payload, c.payload);
        EXPECT_EQ(message.eventName, c.eventName);
        EXPECT_EQ(message.eventData, c.eventData);
        EXPECT_EQ(message.reply, c.reply);
    }
}

TEST(SocketIOReader, malformed_texts_are_reported_not_read_past_their_end) {
    struct Case { SocketIOVersion version; const char* text; };
    const Case cases[] = {
        {V10, ""}, {V10, "4"}, {V10, "4x"}, {V10, "42["}, {V10, "42/chat"}, {V10, "42/chat,"},
        {V10, R"(42["unterminated)"}, {V10, R"(42{"ev":1})"}, {V10, "42\"\""}, {V10, R"(42["a\)"},
        {V09, ""}, {V09, R"(5:::{"n":,})"}, {V09, R"(5:::{"name":"ev",})"}, {V09, "5:::x:,"}, {V09, "5::/chat:x:,"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(readSocketIOMessage(c.text, c.version).malformed) << "\"" << c.text << "\"";
    }
}

}  // namespace

/*
 * Builds outgoing packet text and cuts incoming text into fields, for both protocol families. On
 * the way out, createPacketWithType picks the class for the version, the caller fills in endpoint,
 * event and data, and toString joins them, calling the virtual typeAsNumber and stringify where
 * the families differ. On the way in, readSocketIOMessage takes the first digit and hands the rest
 * to read09x or, for 1.x control 4, to read10xMessage. The reader sends nothing: it leaves a due
 * answer in reply.
 */
#include "network/SocketIOPacket.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

namespace korrin::network {

namespace {

// The position in the table is the number on the wire ("event" is 5), so the order must not
// change.
const char* const kTypeNames09x[] = {"disconnect", "connect", "heartbeat", "message", "json",
                                     "event",      "ack",     "error",     "noop"};
const char* const kEngineTypeNames[] = {"disconnected", "connected", "heartbeat", "pong",
                                        "message",      "upgrade",   "noop"};
const char* const kMessageTypeNames10x[] = {"connect", "disconnect", "event", "ack",
                                            "error",   "binarevent", "binaryack"};

// The first match wins, which matters for 1.x packets, whose typeNames holds "heartbeat" twice.
int indexOf(const std::vector<std::string>& names, const std::string& name) {
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : int(found - names.begin());
}

template <class Writer>
void writeString(Writer& writer, const std::string& text) {
    // The explicit length keeps text after an embedded zero byte.
    writer.String(text.data(), rapidjson::SizeType(text.size()));
}

int digitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// The text after the first ":" (the whole text when there is none).
std::string afterColon(const std::string& text) {
    const size_t colon = text.find(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

// 0.9.x: "control:id:endpoint:data" with the control digit already read.
void read09x(const std::string& rest, SocketIOMessage& message) {
    // Skips the id field: "::/chat:{..}" becomes ":/chat:{..}", then "/chat:{..}".
    const std::string afterId = afterColon(afterColon(rest));
    const size_t colon = afterId.find(':');
    if (colon != std::string::npos) {
        message.endpoint = afterId.substr(0, colon);
        message.payload = afterId.substr(colon + 1);
    } else {
        message.endpoint = afterId;
        message.payload = afterId;
    }
    if (message.endpoint.empty()) message.endpoint = "/";
    if (message.control != 5) return;

    // {"name":"ev","args":[...]}: the name starts two after the first ":" and
    // ends three before the first ","; the arguments start nine after that
    // "," and end two before the end.
    const std::string& payload = message.payload;
    // In {"name":"ev","args":["x"]} the colon is at 7 and the comma at 12: the name is 2
    // characters from 9, the arguments 3 characters from 21, giving ev and "x" with its quotes.
    const size_t colonAt = payload.find(':');
    const size_t commaAt = payload.find(',');
    if (colonAt == std::string::npos || payload.find(',', colonAt) == std::string::npos) {
        message.eventData = payload;
        return;
    }
    // Keeps both lengths below from wrapping around, as they are unsigned. An empty name or an
    // empty args array just passes, with length 0.
    if (commaAt < colonAt + 3 || commaAt + 9 > payload.size() - std::min<size_t>(payload.size(), 2)) {
        message.malformed = true;
        return;
    }
    message.eventName = payload.substr(colonAt + 2, commaAt - colonAt - 3);
    message.eventData = payload.substr(commaAt + 9, payload.size() - 2 - (commaAt + 9));
}

// 1.x event payload: [acknowledgement id]["name", args...]; the id is skipped.
void readEvent10x(SocketIOMessage& message) {
    const std::string& payload = message.payload;
    size_t start = 0;
    while (start < payload.size() && digitValue(payload[start]) >= 0) ++start;
    if (payload.compare(start, 2, "[\"") != 0) {
        message.malformed = true;
        return;
    }
    // A backslash skips the character after it, so an escaped quote does not end the name. This
    // can step past the end, hence >= below. Escapes stay undecoded in eventName.
    size_t close = start + 2;
    while (close < payload.size() && payload[close] != '"') close += payload[close] == '\\' ? 2 : 1;
    if (close >= payload.size()) {
        message.malformed = true;
        return;
    }
    message.eventName = payload.substr(start + 2, close - start - 2);
    if (close + 1 < payload.size() && payload[close + 1] == ',' && close + 2 < payload.size()) {
        message.eventData = payload.substr(close + 2, payload.size() - 1 - (close + 2));
    }
}

// 1.x message (engine control 4): type digit, [namespace ","], data.
void read10xMessage(const std::string& rest, SocketIOMessage& message) {
    message.type = rest.empty() ? -1 : digitValue(rest[0]);
    if (message.type < 0) {
        message.malformed = true;
        return;
    }
    const size_t slash = rest.find('/');
    const size_t bracket = rest.find('[');
    // A slash after the first bracket belongs to the event data: in 2["open","/a"] the namespace
    // stays the default.
    if (slash != std::string::npos && (bracket == std::string::npos || slash < bracket)) {
        // Without a comma, as in 0/chat, the namespace runs to the bracket or the end of the text.
        const size_t end = std::min(rest.find(',', slash), std::min(bracket, rest.size()));
        message.endpoint = rest.substr(slash, end - slash);
    }
    std::string payload = rest.substr(1);
    if (message.endpoint.empty()) {
        message.endpoint = "/";
    } else {
        // Drops the namespace, then its comma: /chat,["ev","x"] leaves ["ev","x"].
        payload.erase(0, std::min(payload.size(), message.endpoint.size()));
        if (!payload.empty()) payload.erase(0, 1);
    }
    message.payload = payload;
    if (message.type == 2) readEvent10x(message);
}

}  // namespace

SocketIOPacket::SocketIOPacket() : typeNames(std::begin(kTypeNames09x), std::end(kTypeNames09x)) {}

SocketIOPacketV10x::SocketIOPacketV10x()
    : messageTypeNames(std::begin(kMessageTypeNames10x), std::end(kMessageTypeNames10x)) {
    // With no field separator, the shared toString yields 42/chat,["ev","x"] instead of
    // colon-separated fields.
    fieldSeparator.clear();
    endpointSeparator = ",";
    typeNames.insert(typeNames.end(), std::begin(kEngineTypeNames), std::end(kEngineTypeNames));
}

std::unique_ptr<SocketIOPacket> SocketIOPacket::createPacketWithType(const std::string& type, SocketIOVersion version) {
    // Plain new, because the constructors are protected and std::make_unique could not call them.
    std::unique_ptr<SocketIOPacket> packet(version == SocketIOVersion::V10x ? new SocketIOPacketV10x()
                                                                            : new SocketIOPacket());
    packet->typeName = type;
    return packet;
}

int SocketIOPacket::typeAsNumber() const { return std::max(0, indexOf(typeNames, typeName)); }

int SocketIOPacketV10x::typeAsNumber() const {
    // Message names go first, since "event" is also in typeNames, where it would give 5 instead of
    // 42.
    const int message = indexOf(messageTypeNames, typeName);
    if (message >= 0) return 40 + message;
    return std::max(0, indexOf(typeNames, typeName));
}

std::string SocketIOPacket::stringify() const {
    if (typeName == "message") return arguments.empty() ? std::string() : arguments.front();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("name");
    writeString(writer, eventName);
    writer.Key("args");
    writer.StartArray();
    for (const std::string& argument : arguments) writeString(writer, argument);
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string SocketIOPacketV10x::stringify() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    writeString(writer, eventName);
    for (const std::string& argument : arguments) writeString(writer, argument);
    writer.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string SocketIOPacket::toString() const {
    const std::string fullId = id + (ackKind == "data" ? "+" : "");
    std::string text = std::to_string(typeAsNumber()) + fieldSeparator;
    if (typeName != "ack") text += fullId;
    text += fieldSeparator;
    // The default namespace is left implicit, so a 1.x event for "/" reads 42["ev","x"].
    if (!endpoint.empty() && endpoint != "/" && typeName != "ack" && typeName != "heartbeat" &&
        typeName != "disconnect") {
        text += endpoint + endpointSeparator;
    }
    text += fieldSeparator;
    if (!arguments.empty()) {
        if (typeName == "ack") text += fullId + "+";
        text += stringify();
    }
    return text;
}

SocketIOMessage readSocketIOMessage(const std::string& text, SocketIOVersion version) {
    SocketIOMessage message;
    if (text.empty()) {
        message.malformed = true;
        return message;
    }
    // A first character that is no digit gives 0, so control stays within 0 to 9.
    message.control = std::max(0, digitValue(text[0]));
    const std::string rest = text.substr(1);
    if (version == SocketIOVersion::V09x) {
        read09x(rest, message);
        return message;
    }
    switch (message.control) {
    case 2:
        // Echoes the ping's data: 2probe is answered with 3probe.
        message.reply = "3" + rest;
        break;
    case 3:
        // A plain pong leaves reply empty.
        if (rest == "probe") message.reply = "5";
        break;
    case 4:
        read10xMessage(rest, message);
        break;
    default:
        break;
    }
    return message;
}

}  // namespace korrin::network

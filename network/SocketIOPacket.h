// Socket.IO packets: the texts the Socket.IO client writes, and the reader
// that cuts an incoming text into its parts, for the two protocol families a
// server may speak (chosen by the handshake):
//   0.9.x  "type:id:endpoint:data", e.g. 5::/chat:{"name":"ev","args":["x"]}
//   1.x    Engine.IO revision 2: an engine digit, then for messages a
//          Socket.IO digit, the namespace and JSON, e.g. 42/chat,["ev","x"]
//
// Design decisions:
// - Arguments are always written as JSON strings: an argument holding JSON
//   text is quoted and escaped, not embedded.
// - The reader works by position, as the servers write their packets; every
//   index is checked against the text, and a text that does not have the
//   expected layout is reported as malformed (the client ignores it).
// - The client never asks for acknowledgements and never gives one. An event
//   a server wants acknowledged (1.x 421["ev",..] or 42/chat,7["ev",..]; 0.9.x
//   5:1+::{..}) is read as the same event without the id: its name and data
//   reach the scripts as if the server had not asked. Acknowledgement packets
//   are not read for data, binary events and binary acknowledgements not at all.
//
// Threading: plain values and pure functions; any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace korrin::network {

enum class SocketIOVersion : int { V09x = 0, V10x = 1 };

class SocketIOPacket {
public:
    static std::unique_ptr<SocketIOPacket> createPacketWithType(const std::string& typeName, SocketIOVersion version);

    virtual ~SocketIOPacket() = default;
    // 0.9.x: the index in the type table (0 when absent).
    virtual int typeAsNumber() const;
    // The data part: 0.9.x {"name":..., "args":[...]} (a "message" writes its
    // first argument as it is), 1.x ["name", args...].
    virtual std::string stringify() const;
    // The wire text.
    std::string toString() const;

    void setEndpoint(const std::string& value) { endpoint = value; }
    void setEvent(const std::string& name) { eventName = name; }
    void addData(const std::string& argument) { arguments.push_back(argument); }
    const std::string& getTypeName() const { return typeName; }

protected:
    SocketIOPacket();

    std::string id;
    std::string ackKind;
    std::string eventName;
    std::vector<std::string> arguments;
    std::string endpoint;
    std::string endpointSeparator;
    std::string typeName;
    std::string fieldSeparator = ":";
    std::vector<std::string> typeNames;
};

class SocketIOPacketV10x : public SocketIOPacket {
public:
    // Socket.IO 1.x message types are 40 + their index (event 42); Engine.IO
    // names give their index in the engine table (heartbeat 2).
    int typeAsNumber() const override;
    std::string stringify() const override;

protected:
    friend class SocketIOPacket;
    SocketIOPacketV10x();

    std::vector<std::string> messageTypeNames;
};

// One incoming text as the reader cut it.
struct SocketIOMessage {
    bool malformed = false;  // ignore it
    int control = 0;         // the first digit (0.9.x packet type, 1.x Engine.IO type)
    int type = -1;           // 1.x: the Socket.IO digit of a message (control 4), else -1
    std::string endpoint;    // "/" for the default namespace
    std::string payload;
    std::string eventName;   // events: the name
    std::string eventData;   // events: the arguments as JSON, without the brackets
    std::string reply;       // 1.x: the answer to a ping ("3" + data) or a probe ("5")
};

SocketIOMessage readSocketIOMessage(const std::string& text, SocketIOVersion version);

}  // namespace korrin::network

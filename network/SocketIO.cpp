/*
 * Runs Socket.IO 0.9 and 1.x sessions, each over one WebSocket shared by the clients of its
 * namespaces. SocketIO::connect either joins an open connection to the same authority or starts a
 * new one, which passes through an HTTP handshake, readHandshake, openSocket and onOpen before
 * clients can send. Incoming text goes through handleText to the handler for the protocol version,
 * which calls the namespace's client; what clients emit or send leaves through sendText. The map
 * of connections holds a reference to each opened socket, and onClose ends a connection by
 * detaching its clients and dropping the connection's own reference.
 */
#include "network/SocketIO.h"

#include <rapidjson/document.h>

#include <cctype>
#include <climits>

#include "base/Scheduler.h"
#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "platform/Log.h"

#define SIO_LOG_WARN(format, ...) ::korrin::log("W/SocketIO (%d): " format, __LINE__, ##__VA_ARGS__)

namespace korrin::network {

namespace {

constexpr const char* kHeartbeatKey = "heartbeat";
constexpr const char* kNotConnected = "Client not yet connected";
constexpr const char* kBadHandshake = "Invalid handshake reply";

SocketIO* instance = nullptr;

// The session id goes into the transport URL: anything but the characters a
// URL carries unescaped is percent-encoded, so a reply cannot add to the path
// or the query.
std::string escapeForUrl(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    // An id of "a/b?" becomes "a%2Fb%3F". The loop variable is unsigned so that bytes above 127
    // are valid for isalnum and give a hex index from 0 to 15.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            escaped += char(c);
        } else {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        }
    }
    return escaped;
}

// A run of decimal digits at `text[from]`, ended by ":"; false when there is
// none. `*next` is the index after the ":".
bool readNumberField(const std::string& text, size_t from, long* value, size_t* next) {
    size_t end = from;
    long number = 0;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
        // Stops at LONG_MAX rather than overflow: the bound is checked before multiplying, and
        // once reached the value stays there for the remaining digits, which are still consumed so
        // that the ":" is found.
        number = number > (LONG_MAX - 9) / 10 ? LONG_MAX : number * 10 + (text[end] - '0');
        ++end;
    }
    *value = number;
    *next = end + 1;
    return end > from && end < text.size() && text[end] == ':';
}

// Heartbeat intervals beyond a day are read as a day.
constexpr long kMaxHeartbeatSeconds = 86400;

// The index after `units` UTF-16 units of UTF-8 text from `from` (how the
// servers count their strings); npos when the text ends first.
size_t afterUtf16Units(const std::string& text, size_t from, long units) {
    size_t at = from;
    while (units > 0 && at < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        // The lead byte gives the length of the character, and a 4-byte one counts as 2 units, a
        // surrogate pair. So 3 units over the letter a followed by an emoji cover 1 + 4 = 5 bytes.
        const size_t bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        units -= bytes == 4 ? 2 : 1;
        at += bytes;
    }
    // A count that ends inside a pair leaves units at -1, and a character cut off by the end of
    // the text pushes the index past it; both give npos.
    return units == 0 && at <= text.size() ? at : std::string::npos;
}

// A polling reply is a run of "length:packet" frames, the open packet first;
// the packets that follow it (none when the reply is not framed so).
std::vector<std::string> packetsAfterOpen(const std::string& reply) {
    std::vector<std::string> packets;
    size_t at = 0;
    // For "3:0{}2:40" the first frame, "0{}", is skipped as the open packet and the result is the
    // single packet "40". A frame that cannot be read ends the loop but keeps the packets found
    // before it.
    for (bool open = true; at < reply.size(); open = false) {
        long units = 0;
        size_t start = 0;
        if (!readNumberField(reply, at, &units, &start)) break;
        const size_t end = afterUtf16Units(reply, start, units);
        if (end == std::string::npos) break;
        if (!open) packets.push_back(reply.substr(start, end - start));
        at = end;
    }
    return packets;
}

}  // namespace

// ---- SocketIO ----

SocketIO* SocketIO::getInstance() {
    if (!instance) instance = new SocketIO();
    return instance;
}

void SocketIO::destroyInstance() {
    delete instance;
    instance = nullptr;
}

SocketIO::~SocketIO() {
    for (auto& entry : connections) entry.second->release();
}

SIOClientImpl* SocketIO::getSocket(const std::string& authority) const {
    auto found = connections.find(authority);
    return found == connections.end() ? nullptr : found->second;
}

void SocketIO::addSocket(const std::string& authority, SIOClientImpl* socket) {
    // Retained before the old entry is released, so that adding the socket already stored cannot
    // delete it.
    socket->retain();
    SIOClientImpl*& slot = connections[authority];
    if (slot) slot->release();
    slot = socket;
}

void SocketIO::removeSocket(const std::string& authority) {
    auto found = connections.find(authority);
    if (found == connections.end()) return;
    SIOClientImpl* socket = found->second;
    connections.erase(found);
    socket->release();
}

SIOClient* SocketIO::connect(const std::string& url, SIODelegate& delegate, const std::string& caFilePath) {
    const Uri uri = Uri::parse(url);
    const std::string path = uri.getPath().empty() ? "/" : uri.getPath();
    // Only opened sockets are in the map, so a second connect made while the first handshake runs
    // opens a connection of its own. A client already on the path is asked to disconnect and a new
    // connection is made; a free path joins the open socket.
    if (SIOClientImpl* socket = getInstance()->getSocket(uri.getAuthority())) {
        if (SIOClient* existing = socket->getClient(path)) {
            existing->disconnect();
        } else {
            auto* client = new SIOClient(path, socket, delegate);
            socket->addClient(path, client);
            socket->joinEndpoint(path);
            return client;
        }
    }
    // The reference from new is the connection's own and is dropped in onClose. addClient takes
    // one more on the client for its map, so the pointer returned keeps the reference made by new.
    auto* socket = new SIOClientImpl(uri, caFilePath);
    auto* client = new SIOClient(path, socket, delegate);
    socket->addClient(path, client);
    socket->connect();
    return client;
}

// ---- SIOClient ----

SIOClient::SIOClient(const std::string& path, SIOClientImpl* socket, SocketIO::SIODelegate& delegate)
    : path(path), socket(socket), delegate(&delegate) {}

SIOClient::~SIOClient() = default;

void SIOClient::emit(const std::string& eventName, const std::string& argument) {
    if (!connected || !socket) {
        delegate->onError(this, kNotConnected);
        return;
    }
    socket->emit(path, eventName, argument);
}

void SIOClient::send(const std::string& text) {
    if (!connected || !socket) {
        delegate->onError(this, kNotConnected);
        return;
    }
    socket->send(path, text);
}

void SIOClient::disconnect() {
    if (!connected) return;
    // Set first, since leaveEndpoint may drop the last reference to this client; it also makes a
    // second call do nothing.
    connected = false;
    if (socket) socket->leaveEndpoint(path);
}

void SIOClient::on(const std::string& eventName, SIOEvent handler) { eventHandlers[eventName] = std::move(handler); }

void SIOClient::onConnect() {
    connected = true;
}

void SIOClient::socketClosed() {
    connected = false;
    socket = nullptr;  // the connection goes; nothing may reach it through this client
    delegate->onClose(this);
}

void SIOClient::fireEvent(const std::string& eventName, const std::string& data) {
    delegate->fireEventToScript(this, eventName, data);
    auto found = eventHandlers.find(eventName);
    if (found != eventHandlers.end() && found->second) found->second(this, data);
}

// ---- SIOClientImpl ----

SIOClientImpl::SIOClientImpl(const Uri& uri, const std::string& caFilePath) : uri(uri), caFilePath(caFilePath) {}

SIOClientImpl::~SIOClientImpl() {
    // The timer's function holds a plain pointer to this object, so it has to be removed before
    // the object goes.
    stopHeartbeat();
    if (webSocket) webSocket->release();
}

SIOClient* SIOClientImpl::getClient(const std::string& endpoint) const {
    auto found = clients.find(endpoint);
    return found == clients.end() ? nullptr : found->second;
}

void SIOClientImpl::addClient(const std::string& endpoint, SIOClient* client) {
    client->retain();
    SIOClient*& slot = clients[endpoint];
    if (slot) slot->release();
    slot = client;
}

void SIOClientImpl::connect() {
    std::string url = uri.isSecure() ? "https://" : "http://";
    url += uri.getAuthority() + "/socket.io/1/?EIO=2&transport=polling&b64=true";
    auto* request = new HttpRequest();
    request->setType(HttpRequest::Type::GET);
    request->setUrl(url);
    request->setTag("handshake");
    request->setTimeout(SocketIO::kHandshakeTimeoutSeconds);
    if (uri.isSecure() && !caFilePath.empty()) request->setCaFile(caFilePath);
    retain();  // until the reply is handled
    request->setCallback([this](HttpClient* client, HttpResponse* response) {
        handshakeResponse(client, response);
        release();
    });
    HttpClient::getInstance()->send(request);
    request->release();
}

// Tells the layouts apart by a "}", which marks the 1.x JSON. "4d4f:60:60:websocket" gives the id
// "4d4f" and an interval of 60 s; the close time-out is read only to check the layout. On false
// nothing has been stored.
bool SIOClientImpl::readHandshake(const std::string& reply) {
    long interval = 0;
    const size_t brace = reply.find('{');
    if (reply.find('}') == std::string::npos) {
        // 0.9.x: sid:heartbeat timeout:close timeout:transports
        const size_t colon = reply.find(':');
        long closeTimeout = 0;
        size_t next = 0;
        if (colon == std::string::npos || colon == 0 || !readNumberField(reply, colon + 1, &interval, &next) ||
            !readNumberField(reply, next, &closeTimeout, &next)) {
            return false;
        }
        sessionId = reply.substr(0, colon);
        version = SocketIOVersion::V09x;
    } else {
        // 1.x: the Engine.IO open packet {"sid":...,"upgrades":[...],"pingInterval":...,...}
        if (brace == std::string::npos) return false;
        rapidjson::Document reading;
        // Further frames may follow the JSON object, so the parser stops after the first complete
        // value instead of failing on them.
        reading.Parse<rapidjson::kParseStopWhenDoneFlag>(reply.c_str() + brace, reply.size() - brace);
        if (reading.HasParseError() || !reading.IsObject()) return false;
        const auto sid = reading.FindMember("sid");
        const auto ping = reading.FindMember("pingInterval");
        if (sid == reading.MemberEnd() || !sid->value.IsString() || sid->value.GetStringLength() == 0 ||
            ping == reading.MemberEnd() || !ping->value.IsNumber() || ping->value.GetDouble() < 0) {
            return false;
        }
        sessionId.assign(sid->value.GetString(), sid->value.GetStringLength());
        // The value arrives in milliseconds: 25000 gives 25 s. It is capped before the cast
        // because a huge double would not fit a long.
        interval = long(std::min(ping->value.GetDouble(), 1e12) / 1000.0);
        version = SocketIOVersion::V10x;
        handshakePackets = packetsAfterOpen(reply);
    }
    heartbeatInterval = int(std::min(interval, kMaxHeartbeatSeconds));
    return true;
}

void SIOClientImpl::handshakeResponse(HttpClient*, HttpResponse* response) {
    const long status = response->getResponseCode();
    if (!response->succeeded() || status < 200 || status > 299) {
        const std::string text = response->getErrorText();
        SIO_LOG_WARN("handshake with %s failed (%ld): %s", uri.getAuthority().c_str(), status, text.c_str());
        for (auto& entry : std::map<std::string, SIOClient*>(clients)) entry.second->delegate->onError(entry.second, text);
        // No WebSocket exists yet to report the end, so it is done by hand. The reference taken in
        // connect keeps this object alive until the request's callback is finished.
        onClose(nullptr);
        return;
    }
    const std::vector<char>& body = response->getBody();
    if (!readHandshake(std::string(body.begin(), body.end()))) {
        SIO_LOG_WARN("handshake with %s: the reply has no known layout", uri.getAuthority().c_str());
        for (auto& entry : std::map<std::string, SIOClient*>(clients)) {
            entry.second->delegate->onError(entry.second, kBadHandshake);
        }
        onClose(nullptr);
        return;
    }
    openSocket();
}

void SIOClientImpl::openSocket() {
    std::string url = uri.isSecure() ? "wss://" : "ws://";
    url += uri.getAuthority();
    // 1.x passes the session id as a query parameter, 0.9 as the last part of the path, as in
    // "/socket.io/1/websocket/4d4f".
    url += version == SocketIOVersion::V10x ? "/socket.io/1/websocket/?EIO=2&transport=websocket&sid="
                                            : "/socket.io/1/websocket/";
    url += escapeForUrl(sessionId);
    webSocket = new WebSocket();
    if (!webSocket->init(*this, url, nullptr, caFilePath)) {
        webSocket->release();
        webSocket = nullptr;
        onClose(nullptr);
    }
}

void SIOClientImpl::onOpen(WebSocket*) {
    connected = true;
    SocketIO::getInstance()->addSocket(uri.getAuthority(), this);
    // Engine.IO's upgrade packet, which moves the session from polling to this socket and so has
    // to come before other packets.
    if (version == SocketIOVersion::V10x) webSocket->send(std::string("5"));
    if (std::shared_ptr<Scheduler> scheduler = HttpClient::defaultScheduler()) {
        // Beats at nine tenths of the interval, to stay ahead of the server's limit: 25 s gives
        // 22.5 s. The target is this object, which lets stopHeartbeat find the timer.
        scheduler->schedule(
            [this](float) {
                sendPacket(*SocketIOPacket::createPacketWithType("heartbeat", version));
            },
            this, 0.9f * float(heartbeatInterval), false, kHeartbeatKey);
    }
    for (auto& entry : std::map<std::string, SIOClient*>(clients)) {
        if (entry.first != "/") joinEndpoint(entry.first);
    }
    std::vector<std::string> early;
    // Packets that came with the handshake reply are handled once and only now, when an answer to
    // them can be sent.
    early.swap(handshakePackets);
    for (const std::string& text : early) handleText(text);
}

void SIOClientImpl::onMessage(WebSocket*, const WebSocket::Data& data) {
    handleText(std::string(data.bytes, size_t(data.length)));
}

void SIOClientImpl::handleText(const std::string& text) {
    const SocketIOMessage message = readSocketIOMessage(text, version);
    if (message.malformed) return;
    retain();  // a handler may close the connection
    if (version == SocketIOVersion::V10x) {
        handleMessage10x(message);
    } else {
        handleMessage09x(message);
    }
    release();
}

void SIOClientImpl::handleMessage09x(const SocketIOMessage& message) {
    SIOClient* client = getClient(message.endpoint);
    if (client) client->retain();  // leaving the namespace may drop the map's reference
    switch (message.control) {
    case 0:
        // Runs before the client is told, so the namespace has already been left when its handler
        // runs; leaving the only one shuts the whole connection.
        leaveEndpoint(message.endpoint);
        if (client) {
            client->connected = false;
            client->fireEvent("disconnect", message.payload);
        }
        break;
    case 1:
        if (client) {
            client->onConnect();
            client->fireEvent("connect", message.payload);
        }
        break;
    case 3:
    case 4:
        if (client) {
            client->delegate->onMessage(client, message.payload);
            client->fireEvent(message.control == 3 ? "message" : "json", message.payload);
        }
        break;
    case 5:
        if (client) client->fireEvent(message.eventName, message.eventData);
        break;
    case 7:
        if (client) client->fireEvent("error", message.payload);
        break;
    default:
        break;
    }
    if (client) client->release();
}

void SIOClientImpl::handleMessage10x(const SocketIOMessage& message) {
    if (!message.reply.empty()) {
        sendText(message.reply);
        return;
    }
    if (message.control != 4) return;
    SIOClient* client = getClient(message.endpoint);
    if (client) client->retain();
    switch (message.type) {
    case 0:
        if (client) {
            client->onConnect();
            client->fireEvent("connect", message.payload);
        }
        break;
    case 1:
        leaveEndpoint(message.endpoint);
        if (client) {
            client->connected = false;
            client->fireEvent("disconnect", message.payload);
        }
        break;
    case 2:
        if (client) {
            // Here the named event comes before onMessage, the reverse of the 0.9 handler, which
            // calls onMessage first.
            client->fireEvent(message.eventName, message.eventData);
            client->delegate->onMessage(client, message.eventData);
        }
        break;
    case 4:
        if (client) client->fireEvent("error", message.payload);
        break;
    default:
        break;
    }
    if (client) client->release();
}

void SIOClientImpl::onClose(WebSocket*) {
    if (!clients.empty()) {
        connected = false;
        stopHeartbeat();
        // Another connection to the same authority may have taken the slot since; that one must
        // stay.
        if (SocketIO::getInstance()->getSocket(uri.getAuthority()) == this) {
            SocketIO::getInstance()->removeSocket(uri.getAuthority());
        }
        // Taken out first: a delegate may connect again, to this authority too.
        std::map<std::string, SIOClient*> closing;
        closing.swap(clients);
        for (auto& entry : closing) {
            entry.second->socketClosed();
            entry.second->release();
        }
    }
    release();  // the connection's own reference
}

void SIOClientImpl::onError(WebSocket*, const WebSocket::ErrorCode&) {}

void SIOClientImpl::disconnect() {
    if (webSocket && webSocket->getReadyState() == WebSocket::State::OPEN) {
        webSocket->send(std::string(version == SocketIOVersion::V10x ? "41" : "0::"));
    }
    stopHeartbeat();
    connected = false;
    // Taken out of the map now rather than on closing, so that a new connect to this authority
    // does not join a socket that is going away. The clients are told later, from onClose.
    if (SocketIO::getInstance()->getSocket(uri.getAuthority()) == this) {
        SocketIO::getInstance()->removeSocket(uri.getAuthority());
    }
    if (webSocket) webSocket->closeAsync();
}

void SIOClientImpl::leaveEndpoint(const std::string& endpoint) {
    // With several clients only the namespace is left, by "41/chat" on 1.x or "0::/chat" on 0.9.
    // The root namespace or a sole client ends the connection instead, and the check of connected
    // keeps that from being done twice.
    if (clients.size() != 1 && endpoint != "/") {
        sendText((version == SocketIOVersion::V10x ? "41" : "0::") + endpoint);
        auto found = clients.find(endpoint);
        if (found != clients.end()) {
            SIOClient* client = found->second;
            clients.erase(found);
            // May delete the client, and with it the string behind endpoint when the client's own
            // disconnect made the call, so endpoint must not be read after this.
            client->release();
        }
    } else if (connected) {
        disconnect();
    }
}

void SIOClientImpl::joinEndpoint(const std::string& endpoint) {
    // On 1.x the server connects the root namespace by itself, so no packet is sent for it.
    if (version == SocketIOVersion::V10x && (endpoint.empty() || endpoint == "/")) return;
    auto packet = SocketIOPacket::createPacketWithType("connect", version);
    packet->setEndpoint(endpoint);
    sendPacket(*packet);
}

void SIOClientImpl::emit(const std::string& endpoint, const std::string& eventName, const std::string& argument) {
    auto packet = SocketIOPacket::createPacketWithType("event", version);
    packet->setEndpoint(endpoint == "/" ? "" : endpoint);
    packet->setEvent(eventName);
    packet->addData(argument);
    sendPacket(*packet);
}

void SIOClientImpl::send(const std::string& endpoint, const std::string& text) {
    // On 1.x a plain text has no packet type of its own and goes out as an event named "message".
    if (version == SocketIOVersion::V10x) {
        emit(endpoint, "message", text);
        return;
    }
    auto packet = SocketIOPacket::createPacketWithType("message", version);
    packet->setEndpoint(endpoint == "/" ? "" : endpoint);
    packet->addData(text);
    sendPacket(*packet);
}

void SIOClientImpl::sendPacket(const SocketIOPacket& packet) { sendText(packet.toString()); }

void SIOClientImpl::sendText(const std::string& text) {
    // Text is dropped silently, not kept for later, while the connection is not open; onOpen
    // therefore announces the waiting namespaces itself.
    if (connected && webSocket) webSocket->send(text);
}

void SIOClientImpl::stopHeartbeat() {
    if (std::shared_ptr<Scheduler> scheduler = HttpClient::defaultScheduler()) scheduler->unscheduleAllForTarget(this);
}

}  // namespace korrin::network

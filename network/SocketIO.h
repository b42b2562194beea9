// The Socket.IO client: talks to servers of the 0.9.x family and of the 1.x
// family (Engine.IO revision 2) over the WebSocket client. One connection
// (SIOClientImpl) serves every namespace of one server authority; each
// namespace is an SIOClient, the object callers get from SocketIO::connect.
// A connection starts with an HTTP handshake whose reply tells the protocol
// family, then opens its WebSocket, sends heartbeats from a scheduler timer
// and reads packets with readSocketIOMessage (SocketIOPacket.h).
//
// Design decisions:
// - The handshake has a time-out (kHandshakeTimeoutSeconds): without one a
//   silent server would hold the HTTP client's queue, and every later
//   request with it.
// - A CA file given for a server applies to that server's handshake request
//   and WebSocket only, never to the process's other HTTPS requests.
// - The handshake reply is read strictly: a 0.9.x reply needs a session id
//   and a heartbeat time-out; a 1.x reply is read as JSON (any key order)
//   and needs "sid" and "pingInterval". Any other reply fails the handshake:
//   each client gets onError, then onClose.
// - Incoming packets that the reader reports as malformed are ignored.
// - A 1.x client leaves one namespace with a disconnect packet for it (41/ns).
// - Packets a server puts after the open packet in its handshake reply (2.x
//   servers confirm the default namespace there, "2:40") are read once the
//   WebSocket is open, as if they had come over it.
//
// Threading: main thread only; the HTTP callback, the WebSocket's delegate
// calls and the heartbeat timer all arrive there.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/Ref.h"
#include "network/SocketIOPacket.h"
#include "network/Uri.h"
#include "network/WebSocket.h"

namespace korrin::network {

class HttpClient;
class HttpResponse;
class SIOClient;
class SIOClientImpl;

class SocketIO {
public:
    static constexpr float kHandshakeTimeoutSeconds = 10.0f;

    class SIODelegate {
    public:
        virtual ~SIODelegate() = default;
        virtual void onConnect(SIOClient* client) {}
        virtual void onMessage(SIOClient* client, const std::string& data) {}
        virtual void onClose(SIOClient* client) = 0;
        virtual void onError(SIOClient* client, const std::string& data) = 0;
        virtual void fireEventToScript(SIOClient* client, const std::string& eventName, const std::string& data) {}
    };

    static SocketIO* getInstance();
    static void destroyInstance();

    // The client of `url`'s namespace; its creation reference is the caller's.
    static SIOClient* connect(const std::string& url, SIODelegate& delegate, const std::string& caFilePath = "");

    SIOClientImpl* getSocket(const std::string& authority) const;
    void addSocket(const std::string& authority, SIOClientImpl* socket);
    void removeSocket(const std::string& authority);

    virtual ~SocketIO();

private:
    SocketIO() = default;
    std::map<std::string, SIOClientImpl*> connections;
};

using SIOEvent = std::function<void(SIOClient*, const std::string&)>;

class SIOClient : public Ref {
public:
    SIOClient(const std::string& path, SIOClientImpl* socket, SocketIO::SIODelegate& delegate);
    ~SIOClient() override;

    // Not yet confirmed by the server: onError "Client not yet connected".
    void emit(const std::string& eventName, const std::string& argument);
    void send(const std::string& text);
    void disconnect();
    void on(const std::string& eventName, SIOEvent handler);

    void setTag(const char* value) { tag = value ? value : ""; }
    const std::string& getTag() const { return tag; }
    const std::string& getPath() const { return path; }
    bool isConnected() const { return connected; }
    SocketIO::SIODelegate* getDelegate() const { return delegate; }

private:
    friend class SIOClientImpl;
    void onOpen();
    void onConnect();
    void receivedDisconnect();
    void socketClosed();
    void fireEvent(const std::string& eventName, const std::string& data);

    std::string path;
    std::string tag;
    bool connected = false;
    SIOClientImpl* socket;
    SocketIO::SIODelegate* delegate;
    std::map<std::string, SIOEvent> eventHandlers;
};

class SIOClientImpl : public Ref, public WebSocket::Delegate {
public:
    SIOClientImpl(const Uri& uri, const std::string& caFilePath);
    ~SIOClientImpl() override;

    void connect();
    void disconnect();
    void emit(const std::string& endpoint, const std::string& eventName, const std::string& argument);
    void send(const std::string& endpoint, const std::string& text);
    void joinEndpoint(const std::string& endpoint);
    void leaveEndpoint(const std::string& endpoint);

    SIOClient* getClient(const std::string& endpoint) const;
    void addClient(const std::string& endpoint, SIOClient* client);

    bool isConnected() const { return connected; }
    SocketIOVersion getVersion() const { return version; }
    int getHeartbeatInterval() const { return heartbeatInterval; }
    const Uri& getUri() const { return uri; }

    void onOpen(WebSocket* socket) override;
    void onMessage(WebSocket* socket, const WebSocket::Data& data) override;
    void onClose(WebSocket* socket) override;
    void onError(WebSocket* socket, const WebSocket::ErrorCode& error) override;

private:
    void handshakeResponse(HttpClient* client, HttpResponse* response);
    // False when the reply has neither family's layout.
    bool readHandshake(const std::string& reply);
    void openSocket();
    void handleText(const std::string& text);
    void sendText(const std::string& text);
    void sendPacket(const SocketIOPacket& packet);
    void handleMessage09x(const SocketIOMessage& message);
    void handleMessage10x(const SocketIOMessage& message);
    void stopHeartbeat();

    int heartbeatInterval = 0;  // seconds
    std::string sessionId;
    Uri uri;
    std::string caFilePath;
    bool connected = false;
    SocketIOVersion version = SocketIOVersion::V09x;
    WebSocket* webSocket = nullptr;
    std::map<std::string, SIOClient*> clients;
    std::vector<std::string> handshakePackets;  // after the open packet, read once the WebSocket opens
};

}  // namespace korrin::network

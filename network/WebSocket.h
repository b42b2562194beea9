// The client WebSocket behind the script class WebSocket and the Socket.IO
// transport. Built on libwebsockets: every socket of the process shares one
// library context served by one service thread, which starts with the first
// init() and stops when the last socket is destroyed.
//
// Design decisions:
// - The main thread hands connect, send and close requests to the service
//   thread through a locked queue and wakes it (the library's service call
//   otherwise sleeps until network activity). Events come back through the
//   scheduler's main-thread queue, so every delegate call runs on the main
//   thread, and never after the socket was destroyed.
// - Outgoing messages are cut into frames of at most 65,536 bytes; incoming
//   fragments are joined and delivered as one message. Text is delivered
//   whole (a NUL is appended after `length`, not counted).
// - Sub-protocols are offered as "a,b". permessage-deflate is offered
//   (client_max_window_bits); getExtensions() reports what the server
//   accepted. The library's extension compresses what we send; what arrives
//   is inflated here (the library's inflating side loops on uncompressed
//   frames and aborts on some compressed ones; see WebSocket.cpp). Empty
//   messages leave uncompressed.
// - A received message larger than kMaxMessageSize (64 MiB, whole after
//   inflating) fails the connection with 1009 before it is held: a small
//   deflated frame can otherwise inflate without bound.
// - Virtual hosts are shared by connections with the same sub-protocol list
//   and CA file. wss verifies the server certificate and host name, against
//   the CA file when one is given, else the system trust store.
// - The Origin header is the host and port only: user name and password of
//   the URL never leave the process.
// - A URL with control characters or spaces is refused by init().
// - The blocking close() waits at most kBlockingCloseTimeout for the
//   connection to go; after that it continues as closeAsync().
//
// Threading: main thread only (construction, init, send, close, getters,
// destruction). The service thread is internal.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/Ref.h"

namespace korrin {
class Scheduler;
}

namespace korrin::network {

class WebSocketImpl;

class WebSocket : public Ref {
public:
    enum class State : int { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };
    enum class ErrorCode : int { CONNECTION_FAILURE = 1 };

    static constexpr std::chrono::milliseconds kBlockingCloseTimeout{3000};
    static constexpr size_t kFrameSize = 65536;
    static constexpr size_t kMaxMessageSize = size_t(64) << 20;

    // One message as handed to the delegate.
    struct Data {
        char* bytes = nullptr;
        ptrdiff_t length = 0;
        ptrdiff_t issuedLength = 0;
        bool isBinary = false;
        void* pendingFrame = nullptr;
    };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void onOpen(WebSocket* socket) = 0;
        virtual void onMessage(WebSocket* socket, const Data& data) = 0;
        virtual void onClose(WebSocket* socket) = 0;
        virtual void onError(WebSocket* socket, const ErrorCode& error) = 0;
    };

    WebSocket();
    ~WebSocket() override;
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Queues the connection. False (and nothing started) for an empty URL or
    // one holding control characters or spaces.
    bool init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols = nullptr,
              const std::string& caFilePath = "");

    // Ignored unless OPEN.
    void send(const std::string& text);
    void send(const unsigned char* bytes, unsigned int length);

    // Blocks until the connection is gone (bounded), then calls onClose.
    void close();
    // Returns at once; onClose follows. Without a code the close frame
    // says 1000 (normal closure). The reason is cut to the 123 bytes a close
    // frame holds.
    void closeAsync();
    void closeAsync(int code, const std::string& reason);

    // Blocking close() of every live socket, newest first.
    static void closeAllConnections();

    State getReadyState() const;
    // Bytes queued and not yet written.
    unsigned int getBufferedAmount() const;
    // Confirmed extensions, joined with "; ".
    std::string getExtensions() const;
    std::string getProtocol() const;
    const std::string& getUrl() const;
    Delegate* getDelegate() const;

    // The scheduler that receives delegate calls; the application's when
    // none was set (tests run without an application).
    static void setScheduler(std::shared_ptr<Scheduler> scheduler);

    // Whether the service thread runs (it stops with the last socket).
    static bool isServiceRunning();

private:
    std::shared_ptr<WebSocketImpl> impl;
};

}  // namespace korrin::network

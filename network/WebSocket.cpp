#include "network/WebSocket.h"

#include <libwebsockets.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/FileUtils.h"
#include "base/Scheduler.h"
#include "base/StringUtils.h"
#include "network/Uri.h"
#include "network/WebSocketInflater.h"
#include "platform/Application.h"
#include "platform/Log.h"

#define WS_LOG_WARN(format, ...) ::korrin::log("W/WebSocket (%d): " format, __LINE__, ##__VA_ARGS__)

namespace korrin::network {

namespace {

using State = WebSocket::State;

// A close frame carries at most 125 bytes: the 2-byte code and the reason.
constexpr size_t kCloseReasonLimit = 123;
constexpr size_t kReceiveReserve = 4096;
constexpr unsigned kServiceBufferSize = 65536;

// The library's permessage-deflate deflates into pieces of 1 KiB unless told
// otherwise; 2^17 leaves room for any of our frames of 64 KiB even when it
// does not compress. A frame's output that does not fit is written later in
// pieces, and the library asserts (aborts the process) when the last piece
// holds fewer than 4 bytes.
constexpr char kDeflateBufferOptions[] = "tx_buf_size=17";
static_assert(WebSocket::kFrameSize <= (size_t(1) << 16), "a deflated frame must fit the library's buffer");

// Results of an extension's payload hooks and their argument (the library's
// 4.1 ABI): "no extension spoke" (the bytes pass as they are), "more of this
// message to come", "the message ends here".
constexpr int kExtensionUnknown = 0;
constexpr int kExtensionMessageGoesOn = 3;
constexpr int kExtensionMessageEnds = 4;
struct ExtensionBuffers {
    lws_tokens in;   // the frame's bytes not used yet
    lws_tokens out;  // what goes to the receive callback
};

enum class CloseMode { NOT_CLOSING, BLOCKING_WAIT, BLOCKING_DONE, ASYNC_REQUESTED };

// The frame being written: the library's headroom, then the frame's bytes.
struct WsFrame {
    std::vector<unsigned char> storage;
    unsigned char* payload = nullptr;
    size_t payloadLength = 0;  // still to write
    size_t frameLength = 0;    // bytes of the message this frame carries
};

struct OutgoingMessage {
    std::vector<char> bytes;
    bool isBinary = false;
    size_t issuedLength = 0;  // bytes sent in completed frames
    std::unique_ptr<WsFrame> pendingFrame;
};

std::mutex schedulerMutex;
std::shared_ptr<Scheduler> schedulerOverride;

std::shared_ptr<Scheduler> mainThreadScheduler() {
    {
        std::lock_guard<std::mutex> lock(schedulerMutex);
        if (schedulerOverride) return schedulerOverride;
    }
    Application* application = Application::getInstance();
    return application ? application->getScheduler() : nullptr;
}

// Control characters and spaces have no place in a URL; in the request line
// they would let the text rewrite the request.
bool isAcceptableUrl(const std::string& url) {
    if (url.empty()) return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

}  // namespace

// What the main thread and the service thread share of one socket. The
// service thread holds it (by shared pointer) for as long as the library
// knows its connection; the public object holds it for its own lifetime.
class WebSocketImpl {
public:
    WebSocket* owner = nullptr;
    WebSocket::Delegate* delegate = nullptr;  // main thread only
    std::string url;
    std::string caFilePath;
    std::vector<std::string> protocolNames;
    std::string requestedProtocols;
    // Set on the main thread when the public object goes; posted events
    // check it there before calling the delegate.
    std::atomic<bool> destroyed{false};
    bool connectPosted = false;  // main thread only

    // Guards everything below.
    mutable std::mutex mutex;
    std::condition_variable closeCondition;
    State readyState = State::CONNECTING;
    CloseMode closeMode = CloseMode::NOT_CLOSING;
    bool connectionGone = false;
    int closeCode = 0;  // 0: none given (a normal closure is sent)
    std::string closeReason;
    std::deque<OutgoingMessage> outgoing;
    std::string selectedProtocol;
    std::vector<std::string> extensions;

    // Service thread only.
    lws* connection = nullptr;
    bool established = false;
    std::vector<char> receiveBuffer;
    WebSocketInflater inflater{LWS_PRE};
    bool failing = false;  // closing for what the server sent: nothing more is delivered
    // The frame last handed to the library. Should its deflated output not
    // fit the library's buffer, the library goes on reading the frame's bytes
    // after lws_write() returned, while it writes the rest; the frame goes at
    // this socket's next writable callback, which the library holds back
    // until then.
    std::unique_ptr<WsFrame> retiredFrame;

    bool isClosingLocked() const { return readyState == State::CLOSING || destroyed; }
};

namespace {

// A request for the service thread.
struct WsThreadMessage {
    enum Kind { CONNECT, SERVICE } kind;
    std::shared_ptr<WebSocketImpl> owner;
};

// Virtual hosts are shared by the connections of one sub-protocol list and
// CA file; the protocol table lives as long as its host.
struct VirtualHost {
    std::string name;  // the library keeps the pointer
    std::vector<std::string> names;
    std::unique_ptr<lws_protocols[]> protocols;
    lws_vhost* vhost = nullptr;
};

int serviceCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length);

// permessage-deflate: the library's extension compresses what we send, and
// ours inflates what arrives. The library's inflating side (4.1) has two
// faults that a server's ordinary traffic reaches:
// - A data frame without RSV1 (a message sent uncompressed, as servers do
//   with small ones) or a pong is answered "pass through", which the client
//   parser never counts as consumed: it hands the same bytes to the receive
//   callback again and again, without end.
// - When a message's last compressed byte is used just as its 1 KiB (or
//   larger) output buffer fills, it puts back the message's tail with room
//   for 5 more bytes only, and aborts the process on an assertion when zlib
//   holds more (highly compressible messages past the buffer's size).
// Uncompressed frames pass here as without the extension; compressed ones go
// through WebSocketInflater, a piece of at most 64 KiB per call. The parser
// calls again while the frame's bytes are not all used, so a message whose
// tail is still to go leaves one byte "unused" to be called back. (The hook
// cannot tell a pong from a continuation: an unasked pong in the middle of a
// fragmented compressed message would be taken as part of it.)
int inflateStep(lws* wsi, ExtensionBuffers& buffers);

// An empty message leaves uncompressed (RSV1 clear, which a receiver must
// accept): deflating no input after a flush gives zlib nothing to do, and the
// library asserts on the missing output.
bool sendingPlainFrame = false;  // service thread only

int deflateExtension(lws_context* context, const lws_extension* extension, lws* wsi,
                     lws_extension_callback_reasons reason, void* user, void* in, size_t length) {
    if (reason == LWS_EXT_CB_PAYLOAD_RX) return in ? inflateStep(wsi, *static_cast<ExtensionBuffers*>(in)) : -1;
    if (reason == LWS_EXT_CB_PAYLOAD_TX && sendingPlainFrame) return kExtensionUnknown;
    return lws_extension_callback_pm_deflate(context, extension, wsi, reason, user, in, length);
}

// The library instantiates only what a vhost lists (the per-connection
// client_exts are not read); the offer goes into every request.
const lws_extension kExtensions[] = {
    {"permessage-deflate", deflateExtension, "permessage-deflate; client_max_window_bits"},
    {nullptr, nullptr, nullptr},
};

const lws_protocols kDefaultProtocols[] = {
    {"", serviceCallback, 0, WebSocket::kFrameSize, 0xFFFFFFFFu, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

class WsThreadHelper {
public:
    void start() { thread = std::thread([this] { run(); }); }

    void post(WsThreadMessage message) {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            queue.push_back(std::move(message));
        }
        wake();
    }

    // The library's wait ignores its time-out; wake it. A context not created
    // yet drains the queue as soon as it exists; one being destroyed is not
    // touched (contextMutex).
    void wake() {
        std::lock_guard<std::mutex> lock(contextMutex);
        if (lws_context* current = context.load()) lws_cancel_service(current);
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            quitRequested = true;
        }
        quitCondition.notify_all();
        wake();
        thread.join();
    }

    // Service thread: runs the queued requests.
    void drain() {
        std::deque<WsThreadMessage> taken;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            taken.swap(queue);
        }
        for (WsThreadMessage& message : taken) {
            if (message.kind == WsThreadMessage::CONNECT) {
                connect(message.owner);
            } else {
                serviceConnection(*message.owner);
            }
        }
    }

    // Service thread: the socket behind a callback's user data, or null when
    // the library calls about a connection we no longer follow.
    std::shared_ptr<WebSocketImpl> find(void* user) const {
        auto found = connections.find(static_cast<WebSocketImpl*>(user));
        return found == connections.end() ? nullptr : found->second;
    }

    void forget(WebSocketImpl& impl) {
        impl.connection = nullptr;
        impl.retiredFrame.reset();
        connections.erase(&impl);
    }

private:
    void run();
    void connect(const std::shared_ptr<WebSocketImpl>& impl);
    void serviceConnection(WebSocketImpl& impl);
    lws_vhost* virtualHostFor(const WebSocketImpl& impl, const std::string& caFile);

    std::thread thread;
    std::mutex queueMutex;
    std::condition_variable quitCondition;
    std::deque<WsThreadMessage> queue;
    bool quitRequested = false;
    std::atomic<lws_context*> context{nullptr};
    std::mutex contextMutex;  // held by the main thread's wake-ups and by the context's end

    // Service thread only.
    std::map<std::pair<std::string, std::string>, VirtualHost> virtualHosts;
    std::unordered_map<WebSocketImpl*, std::shared_ptr<WebSocketImpl>> connections;
    unsigned protocolIdCounter = 0;
};

// Main thread only (the service thread reaches its helper as `serviceHelper`,
// which stays put while the thread runs).
WsThreadHelper* serviceHelper = nullptr;
std::vector<std::weak_ptr<WebSocketImpl>> liveSockets;

int inflateStep(lws* wsi, ExtensionBuffers& buffers) {
    std::shared_ptr<WebSocketImpl> impl = serviceHelper ? serviceHelper->find(lws_wsi_user(wsi)) : nullptr;
    if (!impl) return -1;
    WebSocketInflater& inflater = impl->inflater;
    if (impl->failing) {
        // Closing: the rest is dropped uninflated.
        buffers.in.len = 0;
        buffers.out.token = buffers.in.token;
        buffers.out.len = 0;
        return kExtensionMessageGoesOn;
    }
    if (!inflater.inMessage) {
        // Continuations carry no RSV1; the message's first frame decides.
        if (!(lws_get_reserved_bits(wsi) & 0x40)) return kExtensionUnknown;
        inflater.inMessage = true;
    }
    const unsigned char* input = buffers.in.token;
    size_t length = inflater.atTail() || !input || buffers.in.len < 0 ? 0 : size_t(buffers.in.len);
    size_t produced = 0;
    const WebSocketInflater::Step step = inflater.step(input, length, lws_is_final_fragment(wsi) != 0, produced);
    if (step == WebSocketInflater::Step::FAILED) {
        WS_LOG_WARN("compressed message from %s does not inflate", impl->url.c_str());
        return -1;
    }
    buffers.out.token = inflater.output();
    buffers.out.len = int(produced);
    buffers.in.token = const_cast<unsigned char*>(input);
    buffers.in.len = int(length);
    if (step == WebSocketInflater::Step::MESSAGE_END) {
        inflater.inMessage = false;
        return kExtensionMessageEnds;
    }
    if (step == WebSocketInflater::Step::OUTPUT_FULL && length == 0) {
        buffers.in.token = inflater.output();  // only the tail is left: come back
        buffers.in.len = 1;
    }
    return kExtensionMessageGoesOn;
}

template <class Call>
void postToDelegate(const std::shared_ptr<WebSocketImpl>& impl, Call call) {
    std::shared_ptr<Scheduler> scheduler = mainThreadScheduler();
    if (!scheduler) return;
    scheduler->performFunctionInMainThread([impl, call] {
        if (impl->destroyed || !impl->delegate) return;
        call(*impl->delegate, impl->owner);
    });
}

// The connection is gone: onClose once, or the blocking close is woken to
// deliver it itself.
void closedStep(const std::shared_ptr<WebSocketImpl>& impl) {
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->readyState == State::CLOSED) return;
        impl->readyState = State::CLOSED;
        impl->connectionGone = true;
        if (impl->closeMode == CloseMode::BLOCKING_WAIT) {
            impl->closeCondition.notify_all();
            return;
        }
    }
    postToDelegate(impl, [](WebSocket::Delegate& delegate, WebSocket* owner) { delegate.onClose(owner); });
}

void connectionErrorStep(const std::shared_ptr<WebSocketImpl>& impl) {
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->readyState == State::CLOSED) return;
        impl->readyState = State::CLOSING;
    }
    postToDelegate(impl, [](WebSocket::Delegate& delegate, WebSocket* owner) {
        delegate.onError(owner, WebSocket::ErrorCode::CONNECTION_FAILURE);
    });
    closedStep(impl);
}

std::string headerText(lws* connection, lws_token_indexes token) {
    const int length = lws_hdr_total_length(connection, token);
    if (length <= 0) return std::string();
    std::string header(size_t(length) + 1, '\0');
    if (lws_hdr_copy(connection, header.data(), length + 1, token) < 0) return std::string();
    header.resize(size_t(length));
    return header;
}

// Names of the extensions the server's handshake answer accepted.
std::vector<std::string> acceptedExtensions(lws* connection) {
    std::vector<std::string> names;
    const std::string header = headerText(connection, WSI_TOKEN_EXTENSIONS);
    size_t begin = 0;
    while (begin < header.size()) {
        const size_t end = std::min(header.find(',', begin), header.size());
        const std::string offer = header.substr(begin, end - begin);
        const size_t nameBegin = offer.find_first_not_of(' ');
        if (nameBegin != std::string::npos) {
            const size_t nameEnd = std::min(offer.find_first_of("; ", nameBegin), offer.size());
            names.push_back(offer.substr(nameBegin, nameEnd - nameBegin));
        }
        begin = end + 1;
    }
    return names;
}

void establishedStep(WebSocketImpl& impl, const std::shared_ptr<WebSocketImpl>& shared) {
    impl.established = true;
    // The library keeps the first offered protocol bound; the answer's
    // header (read before this step) names the one the server chose.
    const lws_protocols* protocol = lws_get_protocol(impl.connection);

    bool wantsWritable = false;
    bool opened = false;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        if (impl.selectedProtocol.empty() && protocol && protocol->name) impl.selectedProtocol = protocol->name;
        if (impl.isClosingLocked()) {
            wantsWritable = true;  // closes at its first writable callback
        } else {
            impl.readyState = State::OPEN;
            opened = true;
            wantsWritable = !impl.outgoing.empty();
        }
    }
    if (wantsWritable) lws_callback_on_writable(impl.connection);
    if (opened) {
        postToDelegate(shared, [](WebSocket::Delegate& delegate, WebSocket* owner) { delegate.onOpen(owner); });
    }
}

// Fails the connection from the receive path. The receive callback must not
// return non-zero: the library then leaves its frame buffer's fill count as
// it was and goes on reading into it until the close completes, past its end.
// The close goes out at the next writable callback instead; until then what
// arrives is dropped.
void failFromReceive(WebSocketImpl& impl, lws_close_status code, const char* reason) {
    impl.failing = true;
    impl.receiveBuffer = std::vector<char>();
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        impl.closeCode = code;
        impl.closeReason = reason;
        if (impl.closeMode == CloseMode::NOT_CLOSING) impl.closeMode = CloseMode::ASYNC_REQUESTED;
        if (impl.readyState != State::CLOSED) impl.readyState = State::CLOSING;
    }
    lws_callback_on_writable(impl.connection);
}

// Joins fragments; a whole message goes to the main thread. Text that is not
// UTF-8 fails the connection (1007), as the protocol asks.
int receiveStep(WebSocketImpl& impl, const std::shared_ptr<WebSocketImpl>& shared, const char* bytes, size_t length) {
    if (impl.failing) return 0;
    if (bytes && length > 0) {
        // A few kilobytes of deflated zeros inflate to gigabytes: refuse a
        // message past the limit before holding it (1009, message too big).
        if (length > WebSocket::kMaxMessageSize - impl.receiveBuffer.size()) {
            WS_LOG_WARN("message from %s exceeds %zu bytes; closing", impl.url.c_str(), WebSocket::kMaxMessageSize);
            failFromReceive(impl, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, "message too big");
            return 0;
        }
        impl.receiveBuffer.insert(impl.receiveBuffer.end(), bytes, bytes + length);
    }
    if (lws_remaining_packet_payload(impl.connection) != 0 || !lws_is_final_fragment(impl.connection) ||
        impl.inflater.inMessage) {
        return 0;
    }

    auto message = std::make_shared<std::vector<char>>(std::move(impl.receiveBuffer));
    impl.receiveBuffer = std::vector<char>();
    impl.receiveBuffer.reserve(kReceiveReserve);
    const ptrdiff_t messageLength = ptrdiff_t(message->size());
    const bool isBinary = lws_frame_is_binary(impl.connection) != 0;
    if (!isBinary) {
        const auto* cursor = reinterpret_cast<const uint8_t*>(message->data());
        if (!isLegalUtf8String(&cursor, cursor + message->size())) {
            failFromReceive(impl, LWS_CLOSE_STATUS_INVALID_PAYLOAD, "invalid UTF-8");
            return 0;
        }
        message->push_back('\0');
    }
    postToDelegate(shared, [message, messageLength, isBinary](WebSocket::Delegate& delegate, WebSocket* owner) {
        WebSocket::Data data;
        data.bytes = message->data();
        data.length = messageLength;
        data.isBinary = isBinary;
        delegate.onMessage(owner, data);
    });
    return 0;
}

// Writes the next frame of this socket's first queued message; -1 closes.
int writableStep(WebSocketImpl& impl) {
    impl.retiredFrame.reset();
    OutgoingMessage* message = nullptr;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        if (impl.isClosingLocked()) {
            // Without a status the library would drop the connection with no
            // close frame at all; a normal closure is what the caller means.
            const int code = impl.closeCode != 0 ? impl.closeCode : LWS_CLOSE_STATUS_NORMAL;
            lws_close_reason(impl.connection, static_cast<lws_close_status>(code),
                             reinterpret_cast<unsigned char*>(impl.closeReason.data()), impl.closeReason.size());
            return -1;
        }
        if (impl.outgoing.empty()) return 0;
        message = &impl.outgoing.front();  // only this thread removes messages
    }

    const size_t length = message->bytes.size();
    const size_t remaining = length - message->issuedLength;
    const size_t frameLength = std::min(remaining, WebSocket::kFrameSize);
    if (!message->pendingFrame) {
        auto frame = std::make_unique<WsFrame>();
        frame->storage.resize(LWS_PRE + frameLength);
        if (frameLength > 0) {
            std::memcpy(frame->storage.data() + LWS_PRE, message->bytes.data() + message->issuedLength, frameLength);
        }
        frame->payload = frame->storage.data() + LWS_PRE;
        frame->payloadLength = frameLength;
        frame->frameLength = frameLength;
        message->pendingFrame = std::move(frame);
    }
    WsFrame& frame = *message->pendingFrame;

    int mode;
    if (message->issuedLength == 0) {
        mode = message->isBinary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT;
        if (length > WebSocket::kFrameSize) mode |= LWS_WRITE_NO_FIN;
    } else {
        mode = LWS_WRITE_CONTINUATION;
        if (remaining != frameLength) mode |= LWS_WRITE_NO_FIN;
    }
    sendingPlainFrame = length == 0;
    const int written = lws_write(impl.connection, frame.payload, frame.payloadLength, lws_write_protocol(mode));
    sendingPlainFrame = false;

    bool moreToDo;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        if (written < 0) {
            impl.retiredFrame = std::move(message->pendingFrame);
            impl.outgoing.pop_front();
            if (impl.closeMode == CloseMode::NOT_CLOSING) impl.closeMode = CloseMode::ASYNC_REQUESTED;
            if (impl.readyState != State::CLOSED) impl.readyState = State::CLOSING;
        } else if (size_t(written) < frame.payloadLength) {
            frame.payload += written;
            frame.payloadLength -= size_t(written);
        } else {
            message->issuedLength += frame.frameLength;
            impl.retiredFrame = std::move(message->pendingFrame);
            if (message->issuedLength >= length) impl.outgoing.pop_front();
        }
        moreToDo = !impl.outgoing.empty() || impl.isClosingLocked();
    }
    if (moreToDo) lws_callback_on_writable(impl.connection);
    return 0;
}

int serviceCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length) {
    WsThreadHelper* helper = serviceHelper;
    if (!helper) return 0;
    // Wake-ups carry no connection: they come before the user-data filter.
    if (reason == LWS_CALLBACK_EVENT_WAIT_CANCELLED) {
        helper->drain();
        return 0;
    }
    // Defaults for an extension the server accepted: `user` names it, `in`
    // is the option text to fill (of `length` bytes).
    if (reason == LWS_CALLBACK_WS_EXT_DEFAULTS) {
        if (user && in && std::strcmp(static_cast<const char*>(user), "permessage-deflate") == 0 &&
            length > sizeof kDeflateBufferOptions) {
            std::memcpy(in, kDeflateBufferOptions, sizeof kDeflateBufferOptions);
        }
        return 0;
    }
    if (!wsi || !user) return 0;
    std::shared_ptr<WebSocketImpl> impl = helper->find(user);
    if (!impl) return 0;

    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        WS_LOG_WARN("connection to %s failed: %.*s", impl->url.c_str(), in ? int(length) : 0,
                    in ? static_cast<const char*>(in) : "");
        connectionErrorStep(impl);
        helper->forget(*impl);
        return 0;
    case LWS_CALLBACK_CLIENT_FILTER_PRE_ESTABLISH: {
        // The answer's headers are gone once the connection is established.
        std::vector<std::string> accepted = acceptedExtensions(wsi);
        std::string chosen = headerText(wsi, WSI_TOKEN_PROTOCOL);
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->extensions = std::move(accepted);
        impl->selectedProtocol = std::move(chosen);
        return 0;
    }
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        establishedStep(*impl, impl);
        return 0;
    case LWS_CALLBACK_CLIENT_RECEIVE:
        return receiveStep(*impl, impl, static_cast<const char*>(in), length);
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        return writableStep(*impl);
    case LWS_CALLBACK_WSI_DESTROY:
        closedStep(impl);
        helper->forget(*impl);
        return 0;
    default:
        return 0;
    }
}

void discardLibraryLog(int, const char*) {}

void stopServiceAtExit() {
    if (!serviceHelper) return;
    serviceHelper->stop();
    delete serviceHelper;
    serviceHelper = nullptr;
}

void WsThreadHelper::run() {
    lws_set_log_level(911,
                      getenv("KORRIN_WS_TRACE") ? lwsl_emit_stderr : discardLibraryLog);
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kDefaultProtocols;
    info.extensions = kExtensions;
    info.gid = -1;
    info.uid = -1;
    info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS | LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    // The library reads the network in pieces of this size (4 KiB by
    // default, which makes a 64 KiB frame sixteen passes).
    info.pt_serv_buf_size = kServiceBufferSize;
    lws_context* created = lws_create_context(&info);
    context.store(created);
    // The library's TLS start-up registered the TLS library's clean-up at
    // exit; registered after it, this runs first: a program that ends with
    // sockets still open stops the service before TLS goes away under it.
    static std::once_flag exitHook;
    std::call_once(exitHook, [] { std::atexit(stopServiceAtExit); });

    if (!created) {
        // Nothing can connect: requests stay queued until the sockets go.
        std::unique_lock<std::mutex> lock(queueMutex);
        quitCondition.wait(lock, [this] { return quitRequested; });
        return;
    }
    for (;;) {
        drain();
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (quitRequested) break;
        }
        lws_service(created, 0);
    }
    {
        std::lock_guard<std::mutex> lock(contextMutex);
        context.store(nullptr);
    }
    lws_context_destroy(created);
    connections.clear();
}

lws_vhost* WsThreadHelper::virtualHostFor(const WebSocketImpl& impl, const std::string& caFile) {
    VirtualHost& host = virtualHosts[{impl.requestedProtocols, caFile}];
    if (host.vhost) return host.vhost;

    lws_context* current = context.load();
    if (!impl.protocolNames.empty()) {
        host.names = impl.protocolNames;
        host.protocols = std::make_unique<lws_protocols[]>(host.names.size() + 1);
        std::memset(host.protocols.get(), 0, sizeof(lws_protocols) * (host.names.size() + 1));
        for (size_t i = 0; i < host.names.size(); ++i) {
            lws_protocols& record = host.protocols[i];
            record.name = host.names[i].c_str();
            record.callback = serviceCallback;
            record.rx_buffer_size = WebSocket::kFrameSize;
            record.id = ++protocolIdCounter;
        }
    }
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = host.protocols ? host.protocols.get() : kDefaultProtocols;
    info.extensions = kExtensions;
    info.gid = -1;
    info.uid = -1;
    info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS | LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT |
                   LWS_SERVER_OPTION_VALIDATE_UTF8;
    info.alpn = "http/1.1";
    if (!caFile.empty()) info.client_ssl_ca_filepath = caFile.c_str();
    host.name = "korrin-" + std::to_string(virtualHosts.size());
    info.vhost_name = host.name.c_str();
    host.vhost = lws_create_vhost(current, &info);
    if (!host.vhost) {
        WS_LOG_WARN("no virtual host for protocols \"%s\"", impl.requestedProtocols.c_str());
        virtualHosts.erase({impl.requestedProtocols, caFile});
        return nullptr;
    }
    return host.vhost;
}

void WsThreadHelper::connect(const std::shared_ptr<WebSocketImpl>& impl) {
    if (impl->destroyed) return;
    const Uri uri = Uri::parse(impl->url);

    std::string caFile;
    if (!impl->caFilePath.empty() && FileUtils::getInstance()->isFileExist(impl->caFilePath)) {
        caFile = FileUtils::getInstance()->fullPathForFilename(impl->caFilePath);
    }
    lws_vhost* vhost = virtualHostFor(*impl, uri.isSecure() ? caFile : std::string());

    const int port = uri.getPort() != 0 ? uri.getPort() : (uri.isSecure() ? 443 : 80);
    const std::string path = uri.getPathQueryFragment().empty() ? "/" : uri.getPathQueryFragment();
    // Host and port only: never the user name or password of the URL.
    const std::string origin = uri.getHost() + (uri.getPort() != 0 ? ":" + std::to_string(uri.getPort()) : "");
    const std::string& hostName = uri.getHostName();

    lws_client_connect_info info;
    std::memset(&info, 0, sizeof info);
    info.context = context.load();
    info.address = hostName.c_str();
    info.port = port;
    info.ssl_connection = uri.isSecure() ? LCCSCF_USE_SSL : 0;
    info.path = path.c_str();
    info.host = hostName.c_str();
    info.origin = origin.c_str();
    info.protocol = impl->requestedProtocols.empty() ? nullptr : impl->requestedProtocols.c_str();
    info.ietf_version_or_minus_one = -1;
    info.userdata = impl.get();
    info.vhost = vhost;
    info.alpn = "http/1.1";

    // Callbacks can run inside the connect call: follow the socket first.
    connections[impl.get()] = impl;
    lws* connection = vhost ? lws_client_connect_via_info(&info) : nullptr;
    if (connections.count(impl.get()) == 0) return;  // already failed inside the call
    if (!connection) {
        WS_LOG_WARN("cannot connect to %s", impl->url.c_str());
        connectionErrorStep(impl);
        forget(*impl);
        return;
    }
    impl->connection = connection;
    serviceConnection(*impl);  // a close or send may have come meanwhile
}

// After a send or close request: ask for a writable callback while there is
// something to write or a close to make; a connection still handshaking is
// cut when it must close.
void WsThreadHelper::serviceConnection(WebSocketImpl& impl) {
    if (!impl.connection || connections.count(&impl) == 0) return;
    bool closing, hasData;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        closing = impl.isClosingLocked();
        hasData = !impl.outgoing.empty();
    }
    if (impl.established) {
        if (closing || hasData) lws_callback_on_writable(impl.connection);
    } else if (closing) {
        lws_set_timeout(impl.connection, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
    }
}

void postService(const std::shared_ptr<WebSocketImpl>& impl) {
    if (serviceHelper && impl->connectPosted) serviceHelper->post({WsThreadMessage::SERVICE, impl});
}

}  // namespace

WebSocket::WebSocket() : impl(std::make_shared<WebSocketImpl>()) {
    impl->owner = this;
    impl->receiveBuffer.reserve(kReceiveReserve);
    liveSockets.push_back(impl);
}

WebSocket::~WebSocket() {
    impl->destroyed = true;
    postService(impl);  // closes its connection; queued messages are dropped
    liveSockets.erase(std::remove_if(liveSockets.begin(), liveSockets.end(),
                                     [this](const std::weak_ptr<WebSocketImpl>& live) {
                                         std::shared_ptr<WebSocketImpl> locked = live.lock();
                                         return !locked || locked == impl;
                                     }),
                      liveSockets.end());
    if (liveSockets.empty() && serviceHelper) {
        serviceHelper->stop();
        delete serviceHelper;
        serviceHelper = nullptr;
    }
}

bool WebSocket::init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols,
                     const std::string& caFilePath) {
    impl->delegate = &delegate;
    impl->url = url;
    impl->caFilePath = caFilePath;
    if (!isAcceptableUrl(url)) return false;
    if (impl->connectPosted) return false;  // one connection per socket

    if (protocols) {
        for (const std::string& name : *protocols) {
            impl->protocolNames.push_back(name);
            if (!impl->requestedProtocols.empty()) impl->requestedProtocols += ",";
            impl->requestedProtocols += name;
        }
    }
    const bool created = serviceHelper == nullptr;
    if (created) serviceHelper = new WsThreadHelper();
    impl->connectPosted = true;
    serviceHelper->post({WsThreadMessage::CONNECT, impl});
    if (created) serviceHelper->start();
    return true;
}

void WebSocket::send(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->readyState != State::OPEN) return;
        OutgoingMessage message;
        message.bytes.assign(text.begin(), text.end());
        impl->outgoing.push_back(std::move(message));
    }
    postService(impl);
}

void WebSocket::send(const unsigned char* bytes, unsigned int length) {
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->readyState != State::OPEN) return;
        OutgoingMessage message;
        if (bytes && length > 0) message.bytes.assign(bytes, bytes + length);
        message.isBinary = true;
        impl->outgoing.push_back(std::move(message));
    }
    postService(impl);
}

void WebSocket::closeAsync() {
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->closeMode != CloseMode::NOT_CLOSING) return;
        impl->closeMode = CloseMode::ASYNC_REQUESTED;
        if (impl->readyState == State::CLOSED || impl->readyState == State::CLOSING) return;
        impl->readyState = State::CLOSING;
    }
    postService(impl);
}

void WebSocket::closeAsync(int code, const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->closeMode != CloseMode::NOT_CLOSING) return;
        impl->closeCode = code;
        impl->closeReason = reason.substr(0, kCloseReasonLimit);
    }
    closeAsync();
}

void WebSocket::close() {
    std::shared_ptr<WebSocketImpl> keep = impl;  // onClose may destroy this object
    {
        std::unique_lock<std::mutex> lock(impl->mutex);
        if (impl->closeMode != CloseMode::NOT_CLOSING) return;
        if (!impl->connectPosted) {
            impl->closeMode = CloseMode::BLOCKING_DONE;
            impl->readyState = State::CLOSED;
            return;
        }
        impl->closeMode = CloseMode::BLOCKING_WAIT;
        if (impl->readyState != State::CLOSED) {
            impl->readyState = State::CLOSING;
            lock.unlock();
            postService(impl);
            lock.lock();
            const bool gone = impl->closeCondition.wait_for(lock, kBlockingCloseTimeout,
                                                             [&] { return impl->connectionGone; });
            if (!gone) {
                // The connection did not go in time: its onClose comes later.
                impl->closeMode = CloseMode::ASYNC_REQUESTED;
                WS_LOG_WARN("close of %s timed out; closing in the background", impl->url.c_str());
                return;
            }
        }
        impl->closeMode = CloseMode::BLOCKING_DONE;
        impl->readyState = State::CLOSED;
    }
    if (keep->delegate && !keep->destroyed) keep->delegate->onClose(this);
}

void WebSocket::closeAllConnections() {
    const std::vector<std::weak_ptr<WebSocketImpl>> sockets = liveSockets;
    for (auto it = sockets.rbegin(); it != sockets.rend(); ++it) {
        std::shared_ptr<WebSocketImpl> socket = it->lock();
        if (socket && !socket->destroyed) socket->owner->close();
    }
}

WebSocket::State WebSocket::getReadyState() const {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->readyState;
}

unsigned int WebSocket::getBufferedAmount() const {
    std::lock_guard<std::mutex> lock(impl->mutex);
    size_t amount = 0;
    for (const OutgoingMessage& message : impl->outgoing) amount += message.bytes.size() - message.issuedLength;
    return static_cast<unsigned int>(std::min<size_t>(amount, 0xFFFFFFFFu));
}

std::string WebSocket::getExtensions() const {
    std::lock_guard<std::mutex> lock(impl->mutex);
    std::string joined;
    for (const std::string& name : impl->extensions) {
        if (!joined.empty()) joined += "; ";
        joined += name;
    }
    return joined;
}

std::string WebSocket::getProtocol() const {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->selectedProtocol;
}

const std::string& WebSocket::getUrl() const { return impl->url; }

WebSocket::Delegate* WebSocket::getDelegate() const { return impl->delegate; }

void WebSocket::setScheduler(std::shared_ptr<Scheduler> scheduler) {
    std::lock_guard<std::mutex> lock(schedulerMutex);
    schedulerOverride = std::move(scheduler);
}

bool WebSocket::isServiceRunning() { return serviceHelper != nullptr; }

}  // namespace korrin::network

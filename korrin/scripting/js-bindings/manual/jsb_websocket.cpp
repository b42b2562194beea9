/*
 * Exposes a native WebSocket to script as the class "WebSocket". The constructor starts the socket
 * with a delegate that turns native events into calls of the script's onopen, onmessage, onerror
 * and onclose. Socket and delegate carry two references each: one is dropped by the finalizer, the
 * other by onClose, so they outlive whichever side ends first. The script instance is rooted from
 * construction until onClose, so a connection whose script variable is gone still delivers its
 * events. send and close forward to the native socket, and close also attaches the instance to the
 * global object until onClose.
 */
#include "korrin/scripting/js-bindings/manual/jsb_websocket.h"

#include <string>
#include <vector>

#include "base/Ref.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_wrapper_lifetime.h"
#include "network/WebSocket.h"

using korrin::bindings::scriptObjectOf;
using korrin::network::WebSocket;

namespace {

se::ScriptClass* js_websocket_class = nullptr;

// A close frame's status when the script gives only a reason.
constexpr int kNormalClosure = 1000;

// Declared ahead because dispatch, inside the class below, uses it before its definition.
void setTextProperty(se::Object* object, const char* name, const char* text, size_t length);

// Turns the native socket's events into calls of the instance's handlers.
class JSB_WebSocketDelegate : public korrin::Ref, public WebSocket::Delegate {
public:
    // The script object can be gone while the socket still reports events; the event is then
    // dropped. The protocol is written before the handler runs, so onopen already reads the
    // socket's value instead of the empty string set by the constructor.
    void onOpen(WebSocket* socket) override {
        se::RootedObjectHolder instance = scriptObjectOf(socket);
        if (!instance.get()) return;
        instance->setProperty("protocol", se::Value(socket->getProtocol()));
        dispatch(instance.get(), "onopen", "open");
    }

    void onMessage(WebSocket* socket, const WebSocket::Data& data) override {
        se::RootedObjectHolder instance = scriptObjectOf(socket);
        if (!instance.get()) return;
        if (data.isBinary) {
            // The creation reference is dropped as soon as `payload` holds the buffer; from there
            // `payload` keeps it alive through the dispatch.
            se::Object* buffer = se::Object::createArrayBufferObject(data.bytes, size_t(data.length));
            const se::Value payload(buffer);
            buffer->decRef();
            dispatch(instance.get(), "onmessage", "message", &payload, nullptr, 0);
        } else {
            // Text goes as pointer and length instead of a se::Value, so a message such as "a\0b"
            // arrives with all three characters.
            dispatch(instance.get(), "onmessage", "message", nullptr, data.bytes, size_t(data.length));
        }
    }

    // The error code is not passed on: the handler gets only type and target. No reference or root
    // is let go here; that is left to onClose.
    void onError(WebSocket* socket, const WebSocket::ErrorCode&) override {
        se::RootedObjectHolder instance = scriptObjectOf(socket);
        if (!instance.get()) return;
        dispatch(instance.get(), "onerror", "error");
    }

    // Ends the connection's hold on the script side. The handler runs first, while the instance is
    // still rooted and attached; the flags then make sure that only what was really done is
    // undone. With no script object left, just the two references are dropped.
    void onClose(WebSocket* socket) override {
        se::RootedObjectHolder instance = scriptObjectOf(socket);
        if (instance.get()) {
            dispatch(instance.get(), "onclose", "close");
            if (rooted) instance->unroot();
            rooted = false;
            se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
            if (attached && global) global->detachChild(instance.get());
            attached = false;
        }
        // The extra references the constructor added; either may be the last.
        socket->release();
        // Must stay the last statement: it may destroy this delegate, so no member may be touched
        // after it.
        release();
    }

    // Set by the constructor after root(), cleared by onClose after unroot(), so the two stay
    // paired.
    bool rooted = false;
    bool attached = false;  // to the global object, by close()

private:
    // Calls instance[handlerName]({type, target[, data]}) with the instance as
    // this. `text` becomes data as a string of exactly `textLength` bytes
    // (script values stop at a NUL, a message must not).
    static void dispatch(se::Object* instance, const char* handlerName, const char* type,
                         const se::Value* data = nullptr, const char* text = nullptr, size_t textLength = 0) {
        // Events come from native code, so the local handles made below need a scope of their own
        // here.
        v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
        se::Value handler;
        // The handler is looked up for each event, so script may set or replace it at any time. A
        // missing one is logged and the event is dropped, while the caller carries on; onClose
        // still does its cleanup.
        if (!instance->getProperty(handlerName, &handler) || !handler.isObject() || !handler.toObject()->isFunction()) {
            SE_LOG_ERROR("Can't get %s function!\n", handlerName);
            return;
        }
        se::Object* event = se::Object::createPlainObject();
        event->setProperty("type", se::Value(std::string(type)));
        event->setProperty("target", se::Value(instance));
        if (data) event->setProperty("data", *data);
        // Tests the pointer, not the length: an empty message with a non-null pointer still gets
        // data, as "".
        if (text) setTextProperty(event, "data", text, textLength);
        se::ValueArray args;
        args.emplace_back(event);
        // `args` holds the event from here on, so the creation reference can go before the call.
        event->decRef();
        handler.toObject()->call(args, instance);
    }
};

// Builds the string through V8 directly to keep embedded NULs. The caller must have a handle scope
// open and a context entered.
void setTextProperty(se::Object* object, const char* name, const char* text, size_t length) {
    v8::Isolate* isolate = se::ScriptEngine::getInstance()->getIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::String> key, value;
    // The length test comes before the cast to int: a larger size could turn negative, which V8
    // reads as "up to the first NUL". On failure the property is left unset, and dispatch still
    // calls the handler.
    if (length > size_t(v8::String::kMaxLength) ||
        !v8::String::NewFromUtf8(isolate, name, v8::NewStringType::kNormal).ToLocal(&key) ||
        !v8::String::NewFromUtf8(isolate, text, v8::NewStringType::kNormal, int(length)).ToLocal(&value)) {
        SE_LOG_ERROR("WebSocket: a text message of %zu bytes cannot become a string\n", length);
        return;
    }
    object->getJSObject()->Set(context, key, value).Check();
}

// Sub-protocol names from a string or an array; false when an array's length
// cannot be read.
bool readProtocols(const se::Value& value, std::vector<std::string>* protocols) {
    // A string is one name and is not split: "a,b" gives the single entry "a,b".
    if (value.isString()) {
        protocols->push_back(value.toString());
        return true;
    }
    // Anything else that is no array, undefined included, counts as no protocols rather than as an
    // error.
    if (!value.isObject() || !value.toObject()->isArray()) return true;
    se::Object* array = value.toObject();
    uint32_t length = 0;
    if (!array->getArrayLength(&length)) {
        KR_REPORT_ERROR("getArrayLength failed!\n");
        return false;
    }
    // Refuses a length the loop below should not walk, before any element is read.
    if (!korrin::conversions::isWalkableLength(length)) return false;
    for (uint32_t i = 0; i < length; ++i) {
        se::Value element;
        // An element that cannot be read is skipped, so the list may be shorter than the array.
        if (array->getArrayElement(i, &element)) protocols->push_back(element.toStringAnyType());
    }
    return true;
}

// Takes (url[, protocols[, caFilePath]]). Arguments are read before anything is allocated, so the
// early failures have nothing to free.
bool WebSocket_constructor(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.empty() || args.size() > 3) {
        KR_REPORT_ERROR("wrong number of arguments: %d, was expecting 1<= and <=3\n", int(args.size()));
        return false;
    }
    const std::string url = args[0].toStringAnyType();
    std::vector<std::string> protocols;
    if (args.size() >= 2 && !readProtocols(args[1], &protocols)) return false;
    const std::string caFilePath = args.size() == 3 ? args[2].toStringAnyType() : std::string();

    auto* socket = new WebSocket();
    auto* delegate = new JSB_WebSocketDelegate();
    // With one argument init gets a null protocol list; with two or more it gets a list, possibly
    // empty. On failure the extra references are not yet taken, so one release each is enough.
    if (!socket->init(*delegate, url, args.size() >= 2 ? &protocols : nullptr, caFilePath)) {
        socket->release();
        delegate->release();
        KR_REPORT_ERROR("WebSocket init failed!\n");
        return false;
    }
    // The second reference of each, owned by the connection and given back in onClose.
    socket->retain();
    delegate->retain();
    se::Object* instance = s.thisObject();
    instance->setProperty("url", args[0]);
    instance->setProperty("URL", args[0]);
    instance->setProperty("protocol", se::Value(std::string()));
    instance->setPrivateData(socket);
    // Keeps the instance from being collected while the connection lives, even if script holds no
    // variable for it; onClose unroots it.
    instance->root();
    delegate->rooted = true;
    return true;
}

// Drops the script side's references. A socket that is not closed is asked to close, and its later
// onClose finds the delegate alive through the connection's reference.
bool WebSocket_finalize(se::CallState& s) {
    auto* socket = static_cast<WebSocket*>(s.nativeThis());
    if (socket->getReadyState() != WebSocket::State::CLOSED) socket->closeAsync();
    if (auto* delegate = static_cast<JSB_WebSocketDelegate*>(socket->getDelegate())) delegate->release();
    // With nothing else holding the socket, the count is 1 if onClose has already run, and the
    // last reference goes through autorelease instead of ending here. Before onClose it is 2, and
    // a plain release leaves the connection's one.
    if (socket->getReferenceCount() == 1) {
        socket->autorelease();
    } else {
        socket->release();
    }
    return true;
}

// Strings go out as text, ArrayBuffers and typed arrays as bytes with a length. Other objects
// leave the pointer null and the length 0; a number or boolean sends nothing and still returns
// true.
bool WebSocket_send(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    auto* socket = static_cast<WebSocket*>(s.nativeThis());
    const se::ValueArray& args = s.args();
    if (args.size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 1);
        return false;
    }
    if (args[0].isString()) {
        socket->send(args[0].toString());
    } else if (args[0].isObject()) {
        se::Object* object = args[0].toObject();
        uint8_t* bytes = nullptr;
        size_t length = 0;
        if (object->isArrayBuffer()) {
            object->getArrayBufferData(&bytes, &length);
        } else if (object->isTypedArray()) {
            object->getTypedArrayData(&bytes, &length);
        }
        socket->send(bytes, static_cast<unsigned int>(length));
    }
    return true;
}

// Accepts a code, a reason or both: close(3000) passes 3000 and "no_reason", close("bye") passes
// 1000 and "bye".
bool WebSocket_close(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    auto* socket = static_cast<WebSocket*>(s.nativeThis());
    const se::ValueArray& args = s.args();
    if (args.empty()) {
        socket->closeAsync();
    } else if (args.size() == 1 && args[0].isNumber()) {
        socket->closeAsync(args[0].toInt32(), "no_reason");
    } else if (args.size() == 1 && args[0].isString()) {
        socket->closeAsync(kNormalClosure, args[0].toString());
    } else if (args.size() == 2) {
        // A first argument that is neither number nor boolean becomes code 0: close("x", "bye")
        // passes 0 and "bye".
        const int code = args[0].isNumber() || args[0].isBoolean() ? args[0].toInt32() : 0;
        socket->closeAsync(code, args[1].toStringAnyType());
    }
    // Kept until onclose; once closed there is no onclose left to let it go.
    auto* delegate = static_cast<JSB_WebSocketDelegate*>(socket->getDelegate());
    se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
    // The state is read after closeAsync, since the socket may be closed by now. The `attached`
    // test keeps a second close() from attaching again, and storing attachChild's result lets
    // onClose detach only what was attached.
    if (delegate && global && !delegate->attached && socket->getReadyState() != WebSocket::State::CLOSED) {
        delegate->attached = global->attachChild(s.thisObject());
    }
    return true;
}

// Answers through the call state without touching the native object, which the prototype does not
// have.
template <WebSocket::State state>
bool readyStateConstant(se::CallState& s) {
    s.returnValue().setInt32(static_cast<int>(state));
    return true;
}
// The same number as a plain function without a call state, for the constants on the class itself
// (WebSocket.OPEN).
template <WebSocket::State state>
int readyStateValue() {
    return static_cast<int>(state);
}
// The constants of the prototype need no native socket (WebSocket.prototype.OPEN reads 1).
bool Websocket_CONNECTING(se::CallState& s) { return readyStateConstant<WebSocket::State::CONNECTING>(s); }
bool Websocket_OPEN(se::CallState& s) { return readyStateConstant<WebSocket::State::OPEN>(s); }
bool Websocket_CLOSING(se::CallState& s) { return readyStateConstant<WebSocket::State::CLOSING>(s); }
bool Websocket_CLOSED(se::CallState& s) { return readyStateConstant<WebSocket::State::CLOSED>(s); }

KR_BIND_FINALIZE(WebSocket_finalize)

}  // namespace

bool js_register_module_websocket(se::Object* global) {
    using State = WebSocket::State;
    return se::binding::registerClass<WebSocket>(
               {"websocket", "WebSocket", global, nullptr, nullptr, &js_websocket_class},
               KR_CTOR_BODY(WebSocket_constructor),
               KR_FINALIZE(WebSocket_finalize_v8),
               KR_FUNC(send, WebSocket_send),
               KR_FUNC(close, WebSocket_close),
               KR_PROP(readyState, &WebSocket::getReadyState),
               KR_PROP(bufferedAmount, &WebSocket::getBufferedAmount),
               KR_PROP(extensions, &WebSocket::getExtensions),
               KR_PROP(CONNECTING, Websocket_CONNECTING),
               KR_PROP(OPEN, Websocket_OPEN),
               KR_PROP(CLOSING, Websocket_CLOSING),
               KR_PROP(CLOSED, Websocket_CLOSED),
               KR_STATIC_PROP(CONNECTING, &readyStateValue<State::CONNECTING>),
               KR_STATIC_PROP(OPEN, &readyStateValue<State::OPEN>),
               KR_STATIC_PROP(CLOSING, &readyStateValue<State::CLOSING>),
               KR_STATIC_PROP(CLOSED, &readyStateValue<State::CLOSED>))
        != nullptr;
}

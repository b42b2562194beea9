/*
 * Exposes socket.io clients to scripts as "SocketIO" objects. Connecting creates a native client,
 * a delegate that receives its events, and a script instance that is rooted until the connection
 * closes. Events run from the client through the delegate to the callback stored under the event's
 * name, with the instance as `this`. The delegate carries two references, one for the instance and
 * one for the open connection, and it goes away only when the instance has been finalized and the
 * connection has closed, in either order.
 */
#include "korrin/scripting/js-bindings/manual/jsb_socketio.h"

#include <map>
#include <string>

#include "base/Ref.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_wrapper_lifetime.h"
#include "network/SocketIO.h"
#include "platform/Log.h"

using korrin::bindings::scriptObjectOf;
using korrin::network::SIOClient;
using korrin::network::SocketIO;

namespace {

// Filled in by registration; connect creates its instances from it, so registration has to come
// first.
se::ScriptClass* js_socketio_class = nullptr;

// Gives back one reference; the last one goes at the end of the frame, since
// the object may still be on the stack of the call that got here.
void releaseLater(korrin::Ref* object) {
    if (object->getReferenceCount() == 1) {
        object->autorelease();
    } else {
        object->release();
    }
}

class JSB_SocketIODelegate : public korrin::Ref, public SocketIO::SIODelegate {
public:
    // The "disconnect" event is sent first, while the instance is still rooted and its callbacks
    // can run. Only then are the root and the connection's reference given up.
    void onClose(SIOClient* client) override {
        fireEventToScript(client, "disconnect", "");
        se::RootedObjectHolder instance = scriptObjectOf(client);
        if (instance.get()) {
            if (rooted) instance->unroot();
            rooted = false;
        }
        closed = true;
        // An instance collected before the close left its reference here too.
        if (instanceGone) release();
        // With the instance still alive the count goes from 2 to 1 here, and the finalizer later
        // gives back the last one. If the instance went first, the line above takes 2 to 1 and
        // this one defers the final release.
        releaseLater(this);
    }

    // The instance was collected: the client's events go nowhere from now on,
    // but the connection may still call this delegate until it closes.
    void instanceCollected() {
        instanceGone = true;
        // After a close, only the instance's reference is left, so it can go now. Before a close
        // nothing is released, and onClose gives back both.
        if (closed) releaseLater(this);
    }

    void onError(SIOClient* client, const std::string& text) override { fireEventToScript(client, "error", text); }

    void fireEventToScript(SIOClient* client, const std::string& eventName, const std::string& data) override {
        // Without a script object for the client there is nothing to call, so the event is
        // dropped.
        se::RootedObjectHolder instance = scriptObjectOf(client);
        if (!instance.get()) return;
        auto found = eventCallbacks.find(eventName);
        // Whatever `on` stored is checked only now, so registering null under a name silences that
        // event.
        if (found == eventCallbacks.end() || !found->second.isObject() || !found->second.toObject()->isFunction()) {
            return;
        }
        v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
        se::ValueArray args;
        // Empty data reaches the callback as null, not as an empty string; "disconnect", for
        // example, is always sent that way.
        if (data.empty()) {
            args.emplace_back(se::Value::Null);
        } else {
            args.emplace_back(data);
        }
        const se::Value callback = found->second;  // the callback may replace itself
        callback.toObject()->call(args, instance.get());
        if (eventName == "disconnect") korrin::log("disconnect ... ");
    }

    // One callback is kept for each event name, and a later one replaces the earlier.
    void setCallback(const std::string& eventName, const se::Value& callback) { eventCallbacks[eventName] = callback; }

    // True from connect until close; it makes sure that the single root call is undone only once.
    bool rooted = false;

private:
    // Together with instanceGone this records which of the two endings has happened, so that the
    // later one can give back the instance's reference.
    bool closed = false;
    bool instanceGone = false;

    std::map<std::string, se::Value> eventCallbacks;
};

// The cast holds because connect installs a JSB_SocketIODelegate on the clients it wraps. It must
// be a static_cast from SIODelegate, since that is the second base and the pointer may need
// adjusting.
JSB_SocketIODelegate* delegateOf(SIOClient* client) {
    return static_cast<JSB_SocketIODelegate*>(client->getDelegate());
}

bool argumentCount(se::CallState& s, size_t expected) {
    if (s.args().size() == expected) return true;
    KR_REPORT_ERROR("Wrong number of arguments: %d, expected: %d\n", int(s.args().size()), int(expected));
    return false;
}

bool SocketIO_connect(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.empty() || args.size() > 3) {
        KR_REPORT_ERROR("JSB SocketIO.connect: Wrong number of arguments\n");
        return false;
    }
    const std::string url = args[0].toStringAnyType();
    std::string caFilePath;
    // The certificate path is recognised by being a string in last place, so (url, "ca.pem") and
    // (url, options, "ca.pem") both work. A last argument of another kind leaves the path empty,
    // and the options themselves are not read.
    if (args.size() >= 2 && args.back().isString()) caFilePath = args.back().toString();

    auto* delegate = new JSB_SocketIODelegate();
    SIOClient* client = SocketIO::connect(url, *delegate, caFilePath);
    // The creation references of both now belong to the instance (released by
    // its finalizer); the delegate's second one is given back at close.
    delegate->retain();
    se::Object* instance = se::Object::createObjectWithClass(js_socketio_class);
    instance->setPrivateData(client);
    s.returnValue().setObject(instance);
    // Keeps the instance and its callbacks alive while the connection is open, even when the
    // script drops its own reference.
    instance->root();
    delegate->rooted = true;
    return true;  // the wrapper's creation reference stays with its native-pointer entry
}

bool SocketIO_close(se::CallState& s) { return argumentCount(s, 0); }

// The order matters: disconnect may close at once or later, and the delegate's flags handle both.
// The delegate is reached through the client, so the client's reference is given back last.
bool SocketIO_finalize(se::CallState& s) {
    auto* client = static_cast<SIOClient*>(s.nativeThis());
    client->disconnect();
    delegateOf(client)->instanceCollected();
    client->release();
    return true;
}

bool SocketIO_send(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    if (!argumentCount(s, 1)) return false;
    static_cast<SIOClient*>(s.nativeThis())->send(s.args()[0].toStringAnyType());
    return true;
}

bool SocketIO_emit(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    const se::ValueArray& args = s.args();
    if (args.empty()) {
        KR_REPORT_ERROR("Wrong number of arguments: %d, expected: %d\n", 0, 2);
        return false;
    }
    // A missing, null or undefined payload is sent as an empty string; other kinds are sent as
    // their text.
    const bool noPayload = args.size() < 2 || args[1].isNull() || args[1].isUndefined();
    static_cast<SIOClient*>(s.nativeThis())->emit(args[0].toStringAnyType(), noPayload ? "" : args[1].toStringAnyType());
    return true;
}

bool SocketIO_disconnect(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    if (!argumentCount(s, 0)) return false;
    // Only starts the disconnection; the instance is unrooted when the delegate's onClose arrives.
    static_cast<SIOClient*>(s.nativeThis())->disconnect();
    return true;
}

bool SocketIO_on(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    if (!argumentCount(s, 2)) return false;
    auto* client = static_cast<SIOClient*>(s.nativeThis());
    delegateOf(client)->setCallback(s.args()[0].toStringAnyType(), s.args()[1]);
    // Ties the callback to the instance on the script side too. Values that are not objects, such
    // as null, have nothing to attach.
    if (s.args()[1].isObject()) s.thisObject()->attachChild(s.args()[1].toObject());
    return true;
}

bool SocketIO_getTag(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    s.returnValue().setString(static_cast<SIOClient*>(s.nativeThis())->getTag());
    return true;
}

bool SocketIO_setTag(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    const se::ValueArray& args = s.args();
    // A missing or non-string tag is ignored without an error, and the old tag stays.
    if (!args.empty() && args[0].isString()) static_cast<SIOClient*>(s.nativeThis())->setTag(args[0].toString().c_str());
    return true;
}

KR_BIND_FINALIZE(SocketIO_finalize)

}  // namespace

// Succeeds only if the class was created, and fills in js_socketio_class on the way.
bool js_register_module_socketio(se::Object* global) {
    return se::binding::registerClass<SIOClient>({"socketio", "SocketIO", global, nullptr, nullptr, &js_socketio_class},
                                                 KR_FINALIZE(SocketIO_finalize_v8),
                                                 KR_PROP(tag, SocketIO_getTag, SocketIO_setTag),
                                                 KR_FUNC(send, SocketIO_send),
                                                 KR_FUNC(emit, SocketIO_emit),
                                                 KR_FUNC(disconnect, SocketIO_disconnect),
                                                 KR_FUNC(on, SocketIO_on),
                                                 KR_STATIC_FUNC(connect, SocketIO_connect),
                                                 KR_STATIC_FUNC(close, SocketIO_close))
        != nullptr;
}

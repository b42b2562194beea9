/*
 * Binds korrin::network::XMLHttpRequest to a script class. The constructor creates the native
 * object, stores it as the script object's private data and lets connectEvents install the event
 * callbacks, which share one ScriptSide. boundObjects holds the same ScriptSide under the native
 * pointer, so that the clean-up hook can reach it, and the finalizer erases that entry. Calls from
 * scripts go the other way: each function takes the native object from the call state, converts
 * its arguments and sets the return value, or reports an error and returns false.
 */
#include "korrin/scripting/js-bindings/manual/jsb_xmlhttprequest.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "network/XMLHttpRequest.h"

using korrin::network::XMLHttpRequest;

se::ScriptClass* __jsb_XMLHttpRequest_class = nullptr;

namespace {

// Read in both directions: the responseType getter looks up the name by type, the setter the type
// by name. A type without a row here would leave the getter without a return value.
const struct {
    XMLHttpRequest::ResponseType type;
    const char* name;
} kResponseTypes[] = {
    {XMLHttpRequest::ResponseType::TEXT, "text"},
    {XMLHttpRequest::ResponseType::ARRAY_BUFFER, "arraybuffer"},
    {XMLHttpRequest::ResponseType::JSON, "json"},
    {XMLHttpRequest::ResponseType::DOCUMENT, "document"},
};

// What the seven closures of one object share: its script object and
// whether a transfer holds it rooted.
struct ScriptSide {
    se::Value scriptObject;
    // Guards against unpaired calls in both directions: a second onloadstart before onloadend does
    // not root again, so the single unroot is enough.
    bool rooted = false;
};

// The objects of the current engine start, with their script sides.
std::unordered_map<XMLHttpRequest*, std::shared_ptr<ScriptSide>>& boundObjects() {
    static std::unordered_map<XMLHttpRequest*, std::shared_ptr<ScriptSide>> objects;
    return objects;
}

// Looks the handler property up at each event, so a handler that the script replaces takes effect
// at the next one. A property that is missing or not a function is skipped. The handle scope is
// needed because the native side calls this outside any script call.
void callHandler(ScriptSide& side, const char* name) {
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    se::Object* object = side.scriptObject.toObject();
    se::Value handler;
    if (object->getProperty(name, &handler) && handler.isObject() && handler.toObject()->isFunction()) {
        handler.toObject()->call(se::EmptyValueArray, object);
    }
}

// What a callback does besides calling its handler: RootFirst roots the script object before the
// handler runs, UnrootAfter unroots it once the handler has returned, None leaves rooting alone.
enum class Rooting { None, RootFirst, UnrootAfter };

// Installs one closure per row of the events table through a pointer to member. Each closure
// shares ownership of the ScriptSide but holds the native object as a plain pointer: the closures
// are stored in that object, so a counted reference would keep it alive through itself.
void connectEvents(XMLHttpRequest* native, se::Object* scriptObject) {
    auto side = std::make_shared<ScriptSide>();
    side->scriptObject.setObject(scriptObject);
    boundObjects()[native] = side;
    const struct {
        XMLHttpRequest::EventCallback XMLHttpRequest::*callback;
        const char* handler;
        Rooting rooting;
    } events[] = {
        {&XMLHttpRequest::onLoadStart, "onloadstart", Rooting::RootFirst},
        {&XMLHttpRequest::onLoad, "onload", Rooting::None},
        {&XMLHttpRequest::onLoadEnd, "onloadend", Rooting::UnrootAfter},
        {&XMLHttpRequest::onReadyStateChange, "onreadystatechange", Rooting::None},
        {&XMLHttpRequest::onAbort, "onabort", Rooting::None},
        {&XMLHttpRequest::onError, "onerror", Rooting::None},
        {&XMLHttpRequest::onTimeout, "ontimeout", Rooting::None},
    };
    for (const auto& event : events) {
        const char* handler = event.handler;
        const Rooting rooting = event.rooting;
        native->*event.callback = [native, side, handler, rooting] {
            // Must come first: discardScriptSides has by then set the script object to undefined,
            // so the code below would have no object to root or call.
            if (native->isDiscardedByReset()) {
                if (rooting == Rooting::UnrootAfter) {
                    SE_LOG_DEBUG("XMLHttpRequest (%p) onloadend after restart ScriptEngine.\n", static_cast<void*>(native));
                }
                return;
            }
            if (rooting == Rooting::RootFirst && !side->rooted) {
                side->scriptObject.toObject()->root();
                side->rooted = true;
            }
            callHandler(*side, handler);
            // Unrooting waits until the handler has returned, so the script object stays rooted
            // throughout the onloadend call. The flag makes this a no-op when no onloadstart
            // rooted the object.
            if (rooting == Rooting::UnrootAfter && side->rooted) {
                side->rooted = false;
                side->scriptObject.toObject()->unroot();
            }
        };
    }
}

// Marks every object of this engine start as discarded and drops its script
// side while the engine can still let go of it.
void discardScriptSides() {
    // The order matters: the mark stops later callbacks, and the unroot has to come before
    // setUndefined, which drops the only pointer to the object held here. The closures see the
    // change because they share the same ScriptSide.
    for (auto& [native, side] : boundObjects()) {
        native->setDiscardedByReset(true);
        if (side->rooted) side->scriptObject.toObject()->unroot();
        side->rooted = false;
        side->scriptObject.setUndefined();
    }
    boundObjects().clear();
}

XMLHttpRequest* nativeOf(se::CallState& s) { return static_cast<XMLHttpRequest*>(s.nativeThis()); }

// The first `count` arguments in their string forms; false when fewer were given.
bool stringArguments(se::CallState& s, size_t count, std::string* out) {
    // The count is checked before any conversion, so on false nothing has been written to out.
    // Extra arguments are ignored. The caller must provide room for count strings: open passes an
    // array of two, getResponseHeader the address of one.
    const se::ValueArray& args = s.args();
    if (args.size() < count) return false;
    for (size_t i = 0; i < count; ++i) se::Converter<std::string>::fromValue(args[i], &out[i]);
    return true;
}

// Converted to int to match the %d in the error messages.
int argumentCount(se::CallState& s) { return int(s.args().size()); }

}  // namespace

// ---- Constructor and finalizer ----

bool XMLHttpRequest_finalize(se::CallState& s) {
    // Runs when the script object goes away. Erasing the map entry first keeps discardScriptSides
    // from touching a native object that may no longer exist. After a clean-up has emptied the map
    // the erase finds nothing, which is harmless.
    XMLHttpRequest* native = nativeOf(s);
    SE_LOG_DEBUG("XMLHttpRequest_finalize, %p ... \n", static_cast<void*>(native));
    boundObjects().erase(native);
    // With a count of 1 this is the last reference, so autorelease postpones the deletion instead
    // of destroying the object inside the finalizer. With a higher count someone else still holds
    // it, and release only gives up the script object's share.
    if (native->getReferenceCount() == 1) {
        native->autorelease();
    } else {
        native->release();
    }
    return true;
}
KR_BIND_FINALIZE(XMLHttpRequest_finalize)

bool XMLHttpRequest_constructor(se::CallState& s) {
    // The reference that comes with new belongs to the script object, and the finalizer gives it
    // back.
    XMLHttpRequest* native = new XMLHttpRequest();
    s.thisObject()->setPrivateData(native);
    connectEvents(native, s.thisObject());
    return true;
}

// ---- Functions ----

bool XMLHttpRequest_open(se::CallState& s) {
    std::string methodAndUrl[2];
    if (!stringArguments(s, 2, methodAndUrl)) {
        KR_REPORT_ERROR("wrong number of arguments: %d, was expecting >=2\n", argumentCount(s));
        return false;
    }
    s.returnValue().setBoolean(nativeOf(s)->open(methodAndUrl[0], methodAndUrl[1]));
    return true;
}

bool XMLHttpRequest_abort(se::CallState& s) {
    nativeOf(s)->abort();
    return true;
}

bool XMLHttpRequest_send(se::CallState& s) {
    XMLHttpRequest* native = nativeOf(s);
    // A missing argument is treated like undefined, so send(), send(undefined) and send(null) all
    // start a request without a body.
    const se::Value body = s.args().empty() ? se::Value::Undefined : s.args()[0];
    if (body.isUndefinedOrNull()) {
        native->send();
        return true;
    }
    if (body.isString()) {
        native->send(body.toString());
        return true;
    }
    if (body.isObject()) {
        se::Object* object = body.toObject();
        uint8_t* bytes = nullptr;
        size_t length = 0;
        // A typed array is tried first, then an array buffer. Other objects, and buffers whose
        // bytes cannot be obtained, end in the error below.
        const bool view = object->isTypedArray() && object->getTypedArrayData(&bytes, &length);
        if (!view && !(object->isArrayBuffer() && object->getArrayBufferData(&bytes, &length))) {
            KR_REPORT_ERROR("args[0] isn't a typed array or an array buffer\n");
            return false;
        }
        // The bytes are copied into a Data because the pointer leads into memory that belongs to
        // the script's buffer.
        korrin::Data data;
        data.copy(bytes, int32_t(length));
        native->send(data);
        return true;
    }
    KR_REPORT_ERROR("args[0] type: %s isn't supported!\n", body.isNumber() ? "number" : "boolean");
    return false;
}

bool XMLHttpRequest_setRequestHeader(se::CallState& s) {
    std::string nameAndValue[2];
    if (!stringArguments(s, 2, nameAndValue)) {
        KR_REPORT_ERROR("wrong number of arguments: %d, was expecting >=2\n", argumentCount(s));
        return false;
    }
    nativeOf(s)->setRequestHeader(nameAndValue[0], nameAndValue[1]);
    return true;
}

bool XMLHttpRequest_getAllResponseHeaders(se::CallState& s) {
    s.returnValue().setString(nativeOf(s)->getAllResponseHeaders());
    return true;
}

bool XMLHttpRequest_getResonpseHeader(se::CallState& s) {
    std::string name;
    if (!stringArguments(s, 1, &name)) {
        KR_REPORT_ERROR("wrong number of arguments: %d, was expecting > 0\n", argumentCount(s));
        return false;
    }
    s.returnValue().setString(nativeOf(s)->getResponseHeader(name));
    return true;
}

bool XMLHttpRequest_overrideMimeType(se::CallState& s) {
    // A missing or non-string argument is ignored without an error, and the call still succeeds.
    if (!s.args().empty() && s.args()[0].isString()) nativeOf(s)->overrideMimeType(s.args()[0].toString());
    return true;
}

// ---- Accessors ----


bool XMLHttpRequest_getResponseText(se::CallState& s) {
    XMLHttpRequest* native = nativeOf(s);
    const XMLHttpRequest::ResponseType type = native->getResponseType();
    // For the types "arraybuffer" and "document" the script gets an empty string, not an error.
    const bool textual = type == XMLHttpRequest::ResponseType::TEXT || type == XMLHttpRequest::ResponseType::JSON;
    s.returnValue().setString(textual ? native->getResponseText() : std::string());
    return true;
}

bool XMLHttpRequest_getResponseXML(se::CallState& s) {
    s.returnValue().setNull();
    return true;
}

// Text is returned in any ready state, so a script can read what has arrived so far. The other
// types give null until the ready state is 4. From then on "json" gives a parsed object,
// "arraybuffer" a new buffer, and "document" an error.
bool XMLHttpRequest_getResponse(se::CallState& s) {
    XMLHttpRequest* native = nativeOf(s);
    switch (native->getResponseType()) {
        case XMLHttpRequest::ResponseType::TEXT:
            s.returnValue().setString(native->getResponseText());
            return true;
        case XMLHttpRequest::ResponseType::JSON:
        case XMLHttpRequest::ResponseType::ARRAY_BUFFER:
            break;
        case XMLHttpRequest::ResponseType::DOCUMENT:
            if (native->getReadyState() == 4) {
                se::binding::reportPrecondition(__FILE__, __LINE__, __func__, "Invalid response type");
                return false;
            }
            break;
    }
    if (native->getReadyState() != 4) {
        s.returnValue().setNull();
        return true;
    }
    se::Object* made = nullptr;
    if (native->getResponseType() == XMLHttpRequest::ResponseType::JSON) {
        made = se::Object::createJSONObject(native->getResponseText());
    } else {
        const korrin::Data& data = native->getResponseData();
        made = se::Object::createArrayBufferObject(data.getBytes(), size_t(data.getSize()));
    }
    // made stays null when no object could be created, for example from a body that is not valid
    // JSON; the script then reads null. Otherwise the creation reference is given back only after
    // the return value has taken the object.
    if (made != nullptr) {
        s.returnValue().setObject(made);
        made->decRef();
    } else {
        s.returnValue().setNull();
    }
    return true;
}

bool XMLHttpRequest_setTimeout(se::CallState& s) {
    if (s.args().empty()) {
        KR_REPORT_ERROR("wrong number of arguments: %d, was expecting > 0\n", 0);
        return false;
    }
    const se::Value& value = s.args()[0];
    KR_CHECK(value.isNumber(), "args[0] isn't a number");
    unsigned long milliseconds = 0;
    se::Converter<unsigned long>::fromValue(value, &milliseconds);
    // Only a warning, the value is applied all the same: 49 logs the message and then sets 49 ms,
    // while 50 is set silently.
    if (milliseconds < 50) {
        SE_LOG_ERROR("The timeout value (%lu ms) is too small, please note that timeout unit is milliseconds!\n",
                     milliseconds);
    }
    nativeOf(s)->setTimeout(milliseconds);
    return true;
}

bool XMLHttpRequest_getResponseType(se::CallState& s) {
    const XMLHttpRequest::ResponseType type = nativeOf(s)->getResponseType();
    for (const auto& entry : kResponseTypes) {
        if (entry.type == type) s.returnValue().setString(entry.name);
    }
    return true;
}

bool XMLHttpRequest_setResponseType(se::CallState& s) {
    if (s.args().empty()) {
        KR_REPORT_ERROR("wrong number of arguments: %d, was expecting > 0\n", 0);
        return false;
    }
    std::string name;
    se::Converter<std::string>::fromValue(s.args()[0], &name);
    // The comparison is exact, so "json" selects JSON but "JSON" matches no row and ends in the
    // failed check below, leaving the native response type as it was.
    for (const auto& entry : kResponseTypes) {
        if (name == entry.name) {
            nativeOf(s)->setResponseType(entry.type);
            return true;
        }
    }
    KR_CHECK(false, "The response type isn't supported!");
    return false;
}

bool XMLHttpRequest_getWithCredentials(se::CallState& s) {
    // Reading the property succeeds but sets no return value; it is registered without a setter.
    SE_LOG_DEBUG("XMLHttpRequest.withCredentials isn't implemented on JSB!\n");
    return true;
}

// ---- Registration ----

bool js_register_module_xmlhttprequest(se::Object* global) {
    se::ScriptClass* cls = se::binding::registerClass<XMLHttpRequest>(
        {"xmlhttprequest", "XMLHttpRequest", global, nullptr, nullptr, &__jsb_XMLHttpRequest_class},
        KR_CTOR_BODY(XMLHttpRequest_constructor),
        KR_FINALIZE(XMLHttpRequest_finalize_v8),
        KR_FUNC(open, XMLHttpRequest_open),
        KR_FUNC(abort, XMLHttpRequest_abort),
        KR_FUNC(send, XMLHttpRequest_send),
        KR_FUNC(setRequestHeader, XMLHttpRequest_setRequestHeader),
        KR_FUNC(getAllResponseHeaders, XMLHttpRequest_getAllResponseHeaders),
        KR_FUNC(getResponseHeader, XMLHttpRequest_getResonpseHeader),
        KR_FUNC(overrideMimeType, XMLHttpRequest_overrideMimeType),
        KR_PROP(__mimeType, &XMLHttpRequest::getMimeType),
        KR_PROP(readyState, &XMLHttpRequest::getReadyState),
        KR_PROP(status, &XMLHttpRequest::getStatus),
        KR_PROP(statusText, &XMLHttpRequest::getStatusText),
        KR_PROP(responseText, XMLHttpRequest_getResponseText),
        KR_PROP(responseXML, XMLHttpRequest_getResponseXML),
        KR_PROP(response, XMLHttpRequest_getResponse),
        KR_PROP(timeout, &XMLHttpRequest::getTimeout, XMLHttpRequest_setTimeout),
        KR_PROP(responseType, XMLHttpRequest_getResponseType, XMLHttpRequest_setResponseType),
        KR_PROP(withCredentials, XMLHttpRequest_getWithCredentials));
    // Without a class there are no objects to discard, so the clean-up hook is added only after a
    // successful registration.
    if (cls == nullptr) return false;
    // Objects still in flight when this start's engine is cleaned up.
    se::ScriptEngine::getInstance()->addBeforeCleanupHook(discardScriptSides);
    return true;
}

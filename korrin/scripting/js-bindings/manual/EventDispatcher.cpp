/*
 * Carries native input, frame ticks and pause or resume into handlers that scripts install, and
 * runs a separate, purely native channel of named listeners. An input dispatch drops the event
 * unless the engine is valid, opens a V8 handle scope, fills a rooted object kept for reuse and
 * passes it to the handler currently set on "jsb". The tick differs: it caches its handler and
 * passes a number. The shared objects belong to one engine start, so destroy has to release them
 * before the engine cleans up, which init arranges through a hook. Listener lists do not depend on
 * the engine, and nodes removed during a dispatch are freed later.
 */
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"

#include <unordered_map>

#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"

namespace korrin {

namespace {

// One node of a name's listener list.
struct Node {
    CustomEventListener listener;
    uint32_t listenerID;
    Node* next;
};

// While listeners run, removed nodes are only unlinked and marked (id 0):
// the running listener may be one of them, and the walk may hold a pointer
// to any of them. They are freed once the outermost dispatch returns.
int dispatchDepth = 0;
// Empty between outermost dispatches. It is defined before listenerLists and therefore destroyed
// after it, so that the lists' destructor can still push here if the process exits from inside a
// listener.
std::vector<Node*> retiredNodes;

// The next pointer is left as it was, so a walk that already holds a retired node still finds its
// way to the rest of the list.
void retireNode(Node* node) {
    if (dispatchDepth > 0) {
        node->listenerID = 0;
        retiredNodes.push_back(node);
    } else {
        delete node;
    }
}

void deleteList(Node* node) {
    while (node != nullptr) {
        // Read before retiring, because outside a dispatch retireNode frees the node at once.
        Node* next = node->next;
        retireNode(node);
        node = next;
    }
}

// The lists live for the whole process; whatever is left goes at exit.
struct ListenerLists : std::unordered_map<std::string, Node*> {
    ~ListenerLists() {
        for (auto& entry : *this) {
            deleteList(entry.second);
        }
    }
};

// Maps an event name to the head of its list, in order of registration. A stored head is never
// null.
ListenerLists listenerLists;
uint32_t listenerIDCounter = 0;

// Event objects of the current engine start, rooted; null until first use.
se::Object* mouseEventObject = nullptr;
se::Object* keyboardEventObject = nullptr;
se::Object* resizeEventObject = nullptr;
se::Object* orientationEventObject = nullptr;
se::Object* touchListObject = nullptr;
// Grows to the largest touch count seen and does not shrink before destroy. Entry i carries the
// i-th touch of the current event, not a particular finger; "identifier" tells fingers apart.
std::vector<se::Object*> touchObjectPool;
// Undefined means not found yet and makes dispatchTickEvent look again. destroy puts it back to
// undefined so that the function of the next engine start is picked up.
se::Value tickHandler;

// The caller ends up with the creation reference as well as the root; releaseRooted gives back
// both.
se::Object* rootedPlainObject() {
    se::Object* object = se::Object::createPlainObject();
    object->root();
    return object;
}

se::Object* lazyPlainObject(se::Object** slot) {
    if (*slot == nullptr) {
        *slot = rootedPlainObject();
    }
    return *slot;
}

// Nulling the slot makes a second release do nothing and lets lazyPlainObject build a new object
// after a restart.
void releaseRooted(se::Object** slot) {
    if (*slot != nullptr) {
        (*slot)->unroot();
        (*slot)->decRef();
        *slot = nullptr;
    }
}

bool scriptEventsEnabled() {
    return se::ScriptEngine::getInstance()->isValid();
}

// The handler named on "jsb"; Undefined when "jsb" is gone or lacks it.
se::Value jsbHandler(const char* name) {
    se::Value handler;
    if (jsbObject != nullptr) {
        // Looked up again for each event, so a script can replace or remove its handler at any
        // time.
        jsbObject->getProperty(name, &handler);
    }
    return handler;
}

bool isFunction(const se::Value& value) {
    return value.isObject() && value.toObject()->isFunction();
}

// The handler must already be known to hold an object, since toObject is used here without a test.
// A null argument gives a call with an empty argument list.
void callHandler(const se::Value& handler, se::Object* argument) {
    se::ValueArray args;
    if (argument != nullptr) {
        args.emplace_back(argument);
    }
    handler.toObject()->call(args, nullptr);
}

// Handler names by event type number.
const char* const mouseHandlerNames[] = {"onMouseDown", "onMouseUp", "onMouseMove", "onMouseWheel"};
// The order has to follow TouchEvent::Type, as mouseHandlerNames follows MouseEvent::Type: ENDED
// is 2 and so picks "onTouchEnd".
const char* const touchHandlerNames[] = {"onTouchStart", "onTouchMove", "onTouchEnd", "onTouchCancel"};

// The length is deduced from the table itself, so the bound follows any change to it. Both tables
// have four names, so a type number of 4 gives null and the caller drops the event.
template <size_t count, typename Type>
const char* handlerName(const char* const (&names)[count], Type type) {
    const auto index = static_cast<size_t>(type);
    return index < count ? names[index] : nullptr;
}

void dispatchLifecycleToScripts(const char* handlerName) {
    if (!scriptEventsEnabled()) {
        return;
    }
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    se::Value handler = jsbHandler(handlerName);
    if (isFunction(handler)) {
        callHandler(handler, nullptr);
    }
}

}  // namespace

void EventDispatcher::init() {
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([] { EventDispatcher::destroy(); });
}

// Has to run while the engine still exists, since it unroots script objects. A second call finds
// null slots and an empty pool and changes nothing.
void EventDispatcher::destroy() {
    for (se::Object*& touchObject : touchObjectPool) {
        releaseRooted(&touchObject);
    }
    touchObjectPool.clear();
    releaseRooted(&touchListObject);
    releaseRooted(&mouseEventObject);
    releaseRooted(&keyboardEventObject);
    releaseRooted(&resizeEventObject);
    releaseRooted(&orientationEventObject);
    tickHandler.setUndefined();
}

void EventDispatcher::dispatchMouseEvent(const MouseEvent& mouseEvent) {
    if (!scriptEventsEnabled()) {
        return;
    }
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    se::Object* event = lazyPlainObject(&mouseEventObject);
    // All four types share one object, so a property not written for this type keeps its earlier
    // value. A wheel event leaves the last "x" and "y" in place, and a MOVE leaves the last
    // "button".
    if (mouseEvent.type == MouseEvent::Type::WHEEL) {
        event->setProperty("wheelDeltaX", se::Value(mouseEvent.x));
        event->setProperty("wheelDeltaY", se::Value(mouseEvent.y));
    } else {
        if (mouseEvent.type == MouseEvent::Type::DOWN || mouseEvent.type == MouseEvent::Type::UP) {
            event->setProperty("button", se::Value(mouseEvent.button));
        }
        event->setProperty("x", se::Value(mouseEvent.x));
        event->setProperty("y", se::Value(mouseEvent.y));
    }
    const char* name = handlerName(mouseHandlerNames, mouseEvent.type);
    if (name == nullptr) {
        return;
    }
    se::Value handler = jsbHandler(name);
    if (handler.isObject()) {
        callHandler(handler, event);
    }
}

void EventDispatcher::dispatchKeyboardEvent(const KeyboardEvent& keyboardEvent) {
    if (!scriptEventsEnabled()) {
        return;
    }
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    se::Object* event = lazyPlainObject(&keyboardEventObject);
    const char* name = nullptr;
    switch (keyboardEvent.action) {
    // A held key reaches the same handler as the first press; the "repeat" property set below
    // tells the two apart.
    case KeyboardEvent::Action::PRESS:
    case KeyboardEvent::Action::REPEAT:
        name = "onKeyDown";
        break;
    case KeyboardEvent::Action::RELEASE:
        name = "onKeyUp";
        break;
    case KeyboardEvent::Action::UNKNOWN:
        return;
    }
    // Still null if the action holds a number outside the four enumerators.
    if (name == nullptr) {
        return;
    }
    se::Value handler = jsbHandler(name);
    if (!handler.isObject()) {
        return;
    }
    // All six properties are overwritten before each call, so nothing carries over from the
    // previous key event.
    event->setProperty("altKey", se::Value(keyboardEvent.altKeyActive));
    event->setProperty("ctrlKey", se::Value(keyboardEvent.ctrlKeyActive));
    event->setProperty("metaKey", se::Value(keyboardEvent.metaKeyActive));
    event->setProperty("shiftKey", se::Value(keyboardEvent.shiftKeyActive));
    event->setProperty("repeat", se::Value(keyboardEvent.action == KeyboardEvent::Action::REPEAT));
    event->setProperty("keyCode", se::Value(keyboardEvent.key));
    callHandler(handler, event);
}

void EventDispatcher::dispatchTouchEvent(const TouchEvent& touchEvent) {
    if (!scriptEventsEnabled()) {
        return;
    }
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    if (touchListObject == nullptr) {
        touchListObject = se::Object::createArrayObject(0);
        touchListObject->root();
    }
    const size_t count = touchEvent.touches.size();
    // Setting an array's length cuts off what an earlier event left behind. If three touches are
    // followed by an event with one, the length drops to 1 while the pool keeps its three objects
    // for later.
    touchListObject->setProperty("length", se::Value(static_cast<uint32_t>(count)));
    while (touchObjectPool.size() < count) {
        touchObjectPool.push_back(rootedPlainObject());
    }
    for (size_t i = 0; i < count; ++i) {
        const TouchInfo& touch = touchEvent.touches[i];
        se::Object* touchObject = touchObjectPool[i];
        touchObject->setProperty("identifier", se::Value(touch.index));
        touchObject->setProperty("clientX", se::Value(touch.x));
        touchObject->setProperty("pageX", se::Value(touch.x));
        touchObject->setProperty("clientY", se::Value(touch.y));
        touchObject->setProperty("pageY", se::Value(touch.y));
        // The object has to be put back at its index each time, because a shorter event in between
        // removes it from the array.
        touchListObject->setArrayElement(static_cast<uint32_t>(i), se::Value(touchObject));
    }
    const char* name = handlerName(touchHandlerNames, touchEvent.type);
    if (name == nullptr) {
        return;
    }
    se::Value handler = jsbHandler(name);
    if (handler.isObject()) {
        callHandler(handler, touchListObject);
    }
}

void EventDispatcher::dispatchResizeEvent(int32_t width, int32_t height) {
    if (!scriptEventsEnabled()) {
        return;
    }
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    se::Object* event = lazyPlainObject(&resizeEventObject);
    se::Value handler = jsbHandler("onResize");
    if (isFunction(handler)) {
        event->setProperty("width", se::Value(width));
        event->setProperty("height", se::Value(height));
        callHandler(handler, event);
    }
}

void EventDispatcher::dispatchOrientationChangeEvent(int32_t rotation) {
    if (!scriptEventsEnabled()) {
        return;
    }
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    se::Object* event = lazyPlainObject(&orientationEventObject);
    se::Value handler = jsbHandler("onOrientationChanged");
    if (isFunction(handler)) {
        event->setProperty("rotation", se::Value(rotation));
        callHandler(handler, event);
    }
}

// The handler receives the engine's milliseconds since start. Because the function is cached, a
// script that replaces "gameTick" after it was found is not noticed until destroy has run.
void EventDispatcher::dispatchTickEvent(float dt) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->isValid()) {
        return;
    }
    // V8's own foreground work (finalizer second passes, idle work) first.
    engine->pumpMessageLoop();
    v8::HandleScope scope(engine->getIsolate());
    if (tickHandler.isUndefined()) {
        se::Object* global = engine->getGlobalObject();
        if (global != nullptr) {
            global->getProperty("gameTick", &tickHandler);
        }
    }
    const double milliseconds = engine->getMillisecondsSinceStart();
    if (tickHandler.isObject()) {
        se::ValueArray args;
        args.emplace_back(milliseconds);
        tickHandler.toObject()->call(args, nullptr);
    }
}

void EventDispatcher::dispatchOnPauseEvent() {
    // Native listeners finish before the script handler starts; resume keeps the same order.
    dispatchCustomEvent(CustomEvent("event_on_pause"));
    dispatchLifecycleToScripts("onPause");
}

void EventDispatcher::dispatchOnResumeEvent() {
    dispatchCustomEvent(CustomEvent("event_on_resume"));
    dispatchLifecycleToScripts("onResume");
}

// Appends, so listeners run in the order they were added. With listeners A and B on one name, a
// listener added by A while it runs is still reached by that dispatch; one added by B is not,
// because B's successor was already read as null.
uint32_t EventDispatcher::addCustomEventListener(const std::string& eventName, const CustomEventListener& listener) {
    // Id 0 never names a listener: a counter that wraps hands out 1.
    uint32_t listenerID = ++listenerIDCounter;
    if (listenerID == 0) {
        listenerID = 1;
    }
    Node* node = new Node{listener, listenerID, nullptr};
    auto found = listenerLists.find(eventName);
    if (found == listenerLists.end()) {
        listenerLists.emplace(eventName, node);
    } else {
        Node* tail = found->second;
        while (tail->next != nullptr) {
            tail = tail->next;
        }
        tail->next = node;
    }
    return listenerID;
}

void EventDispatcher::removeCustomEventListener(const std::string& eventName, uint32_t listenerID) {
    if (eventName.empty() || listenerID == 0) {
        return;
    }
    auto found = listenerLists.find(eventName);
    if (found == listenerLists.end()) {
        return;
    }
    Node* previous = nullptr;
    for (Node* node = found->second; node != nullptr; previous = node, node = node->next) {
        if (node->listenerID != listenerID) {
            continue;
        }
        if (previous == nullptr) {
            // This was the only listener of the name. The entry goes with it, because
            // addCustomEventListener follows a stored head without testing it for null.
            if (node->next == nullptr) {
                listenerLists.erase(found);
            } else {
                found->second = node->next;
            }
        } else {
            previous->next = node->next;
        }
        // Comes after the links are mended, since it may free the node.
        retireNode(node);
        return;
    }
}

void EventDispatcher::removeAllCustomEventListeners(const std::string& eventName) {
    auto found = listenerLists.find(eventName);
    if (found == listenerLists.end()) {
        return;
    }
    Node* node = found->second;
    // The name goes first, so a new dispatch finds nothing, while one already under way follows
    // its own pointers past the nodes now marked 0.
    listenerLists.erase(found);
    deleteList(node);
}

void EventDispatcher::dispatchCustomEvent(const CustomEvent& event) {
    auto found = listenerLists.find(event.name);
    if (found == listenerLists.end()) {
        return;
    }
    // The successor is taken first so that a listener may remove itself.
    ++dispatchDepth;
    // The iterator is not used after this read: a listener may add or remove names, which can
    // invalidate it.
    Node* node = found->second;
    while (node != nullptr) {
        Node* next = node->next;
        // An id of 0 means that a listener removed this node after the walk had picked it up.
        if (node->listenerID != 0) {
            node->listener(event);
        }
        node = next;
    }
    // A nested dispatch only brings the depth back to 1 or more and frees nothing, as an outer
    // walk may still hold a retired node.
    if (--dispatchDepth == 0) {
        for (Node* retired : retiredNodes) {
            delete retired;
        }
        retiredNodes.clear();
    }
}

}  // namespace korrin

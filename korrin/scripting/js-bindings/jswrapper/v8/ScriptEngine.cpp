/*
 * Hosts one V8 isolate and context for the process and runs scripts in them for native code. The
 * singleton starts the V8 platform when constructed; start() then calls init(), which builds the
 * isolate, the global object and the console hooks, and hands the global object to the registered
 * callbacks. Script errors from the message listener and from evalString meet in reportException,
 * which passes them to the log, the native callbacks and a script-defined handler. cleanup() takes
 * down what init() built and allows another init(); destroyInstance() also disposes V8, after
 * which no engine in this process can start.
 */
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"

#include <libplatform/libplatform.h>

#include <chrono>
#include <cstring>

#include "korrin/scripting/js-bindings/jswrapper/v8/Class.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/HelperMacros.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Log.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/MappingUtils.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/State.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"

namespace se {

namespace {

ScriptEngine* instance = nullptr;
// V8 cannot be initialised again once disposed; a later engine stays invalid.
bool v8Disposed = false;

// The console functions that the hooks replace, restored to Undefined at clean-up.
enum ConsoleSlot { kLog, kDebug, kInfo, kWarn, kError, kAssert, kConsoleSlotCount };
// Indexed by ConsoleSlot, like savedConsole and consoleHooks: a new slot needs its entry at the
// same position in the names and the hooks, or a hook would replace the wrong console function.
const char* const consoleNames[kConsoleSlotCount] = {"log", "debug", "info", "warn", "error", "assert"};
Value savedConsole[kConsoleSlotCount];

// Pending foreground tasks run per frame; a task that keeps posting more
// cannot hold the frame.
constexpr int kMaxTasksPerPump = 64;
constexpr int kMaxStackFrames = 20;
constexpr const char* kNoFilename = "(no filename)";
constexpr const char* kQuickScriptsMarker = "/temp/quick-scripts/";

int64_t steadyNowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An empty handle, or a value whose string conversion fails (Utf8Value then holds null), gives an
// empty string. The explicit length keeps text after an embedded zero character.
std::string utf8(v8::Isolate* isolate, v8::Local<v8::Value> value) {
    if (value.IsEmpty()) {
        return std::string();
    }
    v8::String::Utf8Value text(isolate, value);
    return *text != nullptr ? std::string(*text, text.length()) : std::string();
}

std::string stackTraceText(v8::Isolate* isolate, v8::Local<v8::StackTrace> stack) {
    std::string text;
    if (stack.IsEmpty()) {
        return text;
    }
    const int count = stack->GetFrameCount();
    for (int i = 0; i < count; ++i) {
        v8::Local<v8::StackFrame> frame = stack->GetFrame(isolate, i);
        std::string functionName = utf8(isolate, frame->GetFunctionName());
        std::string scriptName = utf8(isolate, frame->GetScriptName());
        text += "[" + std::to_string(i) + "]";
        text += functionName.empty() ? "anonymous" : functionName;
        text += "@";
        text += scriptName.empty() ? kNoFilename : scriptName;
        text += ":" + std::to_string(frame->GetLineNumber());
        if (i + 1 < count) {
            text += "\n";
        }
    }
    return text;
}

// Arguments from msgIndex on, "%d", "%s" and "%f" taking the later arguments
// in turn; arguments without a place are appended after a blank.
void formatConsole(const ValueArray& args, const char* prefix, int msgIndex) {
    if (msgIndex < 0) {
        return;
    }
    const size_t index = static_cast<size_t>(msgIndex);
    // The message is the last argument, so there is nothing to substitute and its text is logged
    // as it stands, percent signs included.
    if (args.size() == index + 1) {
        SE_LOG_DEBUG("JS: %s%s\n", prefix, args[index].toStringAnyType().c_str());
        return;
    }
    // Reached with no message at all: no arguments for index 0, or just the condition for index 1.
    // Returning here keeps args[index] below in range.
    if (args.size() < 2) {
        return;
    }
    std::string text = args[index].toStringAnyType();
    // Each round consumes one argument, either into a placeholder or onto the end. For "x=%d y=%s"
    // with 1, "a" and 2 the text becomes "x=1 y=%s", then "x=1 y=a", then "x=1 y=a 2". The letter
    // after the percent sign does not affect the conversion; each argument goes in through
    // toStringAnyType.
    for (size_t i = index + 1; i < args.size(); ++i) {
        const std::string argument = args[i].toStringAnyType();
        const size_t percent = text.find('%');
        const bool placeholder = percent != std::string::npos && percent + 1 < text.size() &&
                                 (text[percent + 1] == 'd' || text[percent + 1] == 's' || text[percent + 1] == 'f');
        if (placeholder) {
            text.replace(percent, 2, argument);
        } else {
            text += " ";
            text += argument;
        }
    }
    SE_LOG_DEBUG("JS: %s%s\n", prefix, text.c_str());
}

// Forwards to the function that init() found on the console before hooking it, so output still
// reaches V8's own console. A slot that held no function, or was reset at clean-up, is skipped.
void callSavedConsole(ConsoleSlot slot, const ValueArray& args) {
    if (savedConsole[slot].isObject() && savedConsole[slot].toObject()->isFunction()) {
        savedConsole[slot].toObject()->call(args, nullptr);
    }
}

bool consoleBody(CallState& s, ConsoleSlot slot, const char* prefix) {
    formatConsole(s.args(), prefix, 0);
    callSavedConsole(slot, s.args());
    return true;
}

bool js_console_log(CallState& s) { return consoleBody(s, kLog, ""); }
bool js_console_debug(CallState& s) { return consoleBody(s, kDebug, "[DEBUG]: "); }
bool js_console_info(CallState& s) { return consoleBody(s, kInfo, "[INFO]: "); }
bool js_console_warn(CallState& s) { return consoleBody(s, kWarn, "[WARN]: "); }
bool js_console_error(CallState& s) { return consoleBody(s, kError, "[ERROR]: "); }

// Acts only for a first argument that is the boolean false.
bool js_console_assert(CallState& s) {
    const ValueArray& args = s.args();
    // Other falsy values such as 0, null or undefined do not count as a failed assertion. The
    // message starts at index 1, so assert(false, "n=%d", 3) logs "[ASSERT]: n=3", while the saved
    // function receives the arguments unchanged, condition included.
    if (!args.empty() && args[0].isBoolean() && !args[0].toBoolean()) {
        formatConsole(args, "[ASSERT]: ", 1);
        callSavedConsole(kAssert, args);
    }
    return true;
}

// These produce the V8 entry points with the suffix _v8 that the hook table below refers to.
KR_BIND_FUNCTION(js_console_log)
KR_BIND_FUNCTION(js_console_debug)
KR_BIND_FUNCTION(js_console_info)
KR_BIND_FUNCTION(js_console_warn)
KR_BIND_FUNCTION(js_console_error)
KR_BIND_FUNCTION(js_console_assert)

const v8::FunctionCallback consoleHooks[kConsoleSlotCount] = {
    js_console_log_v8, js_console_debug_v8, js_console_info_v8,
    js_console_warn_v8, js_console_error_v8, js_console_assert_v8,
};

// Logs the first argument only, and only when it is already a string; other values are ignored
// rather than converted.
void globalLog(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if (info.Length() > 0 && info[0]->IsString()) {
        SE_LOG_DEBUG("JS: %s\n", utf8(info.GetIsolate(), info[0]).c_str());
    }
}

void globalForceGC(const v8::FunctionCallbackInfo<v8::Value>& info) {
    ScriptEngine::getInstance()->garbageCollect();
}

// The names reach the exception callbacks as the message argument, so native code may compare
// against them; changing one changes what those callbacks see.
const char* promiseEventName(v8::PromiseRejectEvent event) {
    switch (event) {
    case v8::kPromiseRejectWithNoHandler:
        return "unhandledRejectedPromise";
    case v8::kPromiseHandlerAddedAfterReject:
        return "handlerAddedAfterPromiseRejected";
    case v8::kPromiseRejectAfterResolved:
        return "rejectAfterPromiseResolved";
    case v8::kPromiseResolveAfterResolved:
        return "resolveAfterPromiseResolved";
    }
    return "[invalidatePromiseEvent]";
}

// Runs a hook list once and empties it: whoever needs a hook adds it again before each start.
void runHooksOnce(std::vector<std::function<void()>>& hooks) {
    for (auto& hook : hooks) {
        hook();
    }
    hooks.clear();
}

// V8's library carries no run-time type information, so the sanitizer's
// dynamic-type check cannot look at V8's own classes.
__attribute__((no_sanitize("vptr"))) void deleteAllocator(v8::ArrayBuffer::Allocator* allocator) {
    delete allocator;
}

}  // namespace

// Creates the engine on first use, which also starts V8. A call after destroyInstance() creates a
// new object again, but one without a platform, whose init() fails.
ScriptEngine* ScriptEngine::getInstance() {
    if (instance == nullptr) {
        instance = new ScriptEngine();
    }
    return instance;
}

void ScriptEngine::destroyInstance() {
    if (instance == nullptr) {
        return;
    }
    // The isolate has to be gone before V8 itself is disposed, and the platform object must
    // outlive both dispose calls, hence the order of these steps. An engine created after an
    // earlier disposal has no platform and skips them.
    instance->cleanup();
    if (instance->_platform) {
        v8::V8::Dispose();
        v8::V8::DisposePlatform();
        instance->_platform.reset();
        v8Disposed = true;
    }
    delete instance;
    instance = nullptr;
}

ScriptEngine::ScriptEngine() {
    if (v8Disposed) {
        return;
    }
    // The platform, then the flags, then V8 itself: once per process.
    _platform = v8::platform::NewDefaultPlatform();
    v8::V8::InitializePlatform(_platform.get());
    // V8 reads its flags at initialisation, so this must come before Initialize(). It exposes the
    // collector to each new context as the global function __jsb_gc__, the name that init() looks
    // up for garbageCollect().
    v8::V8::SetFlagsFromString("--expose-gc-as=__jsb_gc__");
    v8::V8::Initialize();
}

ScriptEngine::~ScriptEngine() = default;

// Can be called on a running engine: the cleanup() in front takes the old isolate down first and
// does nothing when the engine is not valid. That cleanup also empties the list of register
// callbacks.
bool ScriptEngine::init() {
    cleanup();
    SE_LOG_DEBUG("Initializing V8, version: %s\n", v8::V8::GetVersion());
    if (!_platform) {
        SE_LOG_ERROR("ScriptEngine::init V8 was shut down in this process and cannot start again\n");
        return false;
    }
    // The thread that calls init() becomes the engine thread; evalString() and pumpMessageLoop()
    // refuse to work on another one.
    _engineThread = std::this_thread::get_id();

    // No isolate exists yet at this point, so these hooks can prepare native state but cannot
    // touch script objects.
    runHooksOnce(_beforeInitHooks);

    // An isolate with V8's default allocator, entered until cleanup.
    _allocator = v8::ArrayBuffer::Allocator::NewDefaultAllocator();
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = _allocator;
    _isolate = v8::Isolate::New(params);
    v8::HandleScope handleScope(_isolate);
    _isolate->Enter();

    // Without this, messages of uncaught exceptions carry no stack trace and reportException has
    // only the script's origin to show. At most 20 frames are kept.
    _isolate->SetCaptureStackTraceForUncaughtExceptions(true, kMaxStackFrames, v8::StackTrace::kOverview);
    _isolate->SetFatalErrorHandler(onFatalError);
    _isolate->SetOOMErrorHandler(onOOMError);
    _isolate->AddMessageListener(onMessage);
    _isolate->SetPromiseRejectCallback(onPromiseRejected);

    // The one context, entered until cleanup.
    v8::Local<v8::Context> context = v8::Context::New(_isolate);
    // The persistent handle keeps the context alive after this function's handle scope closes; the
    // context itself stays entered, so later calls need no context scope of their own.
    _context.Reset(_isolate, context);
    context->Enter();

    // The object model's process-wide state.
    NativePtrToSeObjectMap::init();
    CtorOwnedNativeMap::init();
    InteriorObjectMap::init();
    Object::setup();
    ScriptClass::setIsolate(_isolate);
    Object::setIsolate(_isolate);

    _globalObject = Object::createFromJSObject(nullptr, context->Global());
    // A new wrapper holds its script object weakly; rooting makes the handle strong for as long as
    // the engine uses the global object.
    _globalObject->root();
    _globalObject->setProperty("window", Value(_globalObject));

    Value console;
    if (_globalObject->getProperty("console", &console) && console.isObject()) {
        for (int slot = 0; slot < kConsoleSlotCount; ++slot) {
            // The original must be read before defineFunction() overwrites the property; in the
            // other order the hook would save itself and call itself without end.
            console.toObject()->getProperty(consoleNames[slot], &savedConsole[slot]);
            console.toObject()->defineFunction(consoleNames[slot], consoleHooks[slot]);
        }
    }

    _globalObject->setProperty("scriptEngineType", Value("V8"));
    _globalObject->defineFunction("log", globalLog);
    _globalObject->defineFunction("forceGC", globalForceGC);

    // Owns the value that _gcFunction points into. If the global is missing or not a function the
    // pointer stays null and garbageCollect() takes its other route.
    _gcFunctionValue = std::make_unique<Value>();
    _globalObject->getProperty("__jsb_gc__", _gcFunctionValue.get());
    _gcFunction = _gcFunctionValue->isObject() && _gcFunctionValue->toObject()->isFunction()
                      ? _gcFunctionValue->toObject()
                      : nullptr;

    // The class of the holder objects that carry private data for script objects without internal
    // fields. It is installed before the after-init hooks and the register callbacks run, so that
    // bindings can attach private data to plain objects.
    ScriptClass* privateDataClass = ScriptClass::create("__PrivateData", _globalObject, nullptr, nullptr);
    privateDataClass->defineFinalizeFunction(Object::privateDataFinalize);
    privateDataClass->setCreateProto(false);
    privateDataClass->install();
    Object::setPrivateDataClass(privateDataClass);

    // Set before the hooks because evalString() and getCurrentStackTrace() refuse to work while it
    // is false. Returning the flag rather than true reports a hook that cleaned the engine up
    // again.
    _isValid = true;

    runHooksOnce(_afterInitHooks);
    return _isValid;
}

// Runs the callbacks in the order they were added and stops at the first that returns false. The
// list is emptied either way, so a later start needs them registered again; if init() fails they
// are left in place.
bool ScriptEngine::start() {
    if (!init()) {
        return false;
    }
    v8::HandleScope handleScope(_isolate);
    _startTime = steadyNowNanoseconds();
    bool ok = false;
    for (RegisterCallback callback : _registerCallbacks) {
        ok = callback(_globalObject);
        if (!ok) {
            break;
        }
    }
    _registerCallbacks.clear();
    return ok;
}

void ScriptEngine::cleanup() {
    if (!_isValid) {
        return;
    }
    SE_LOG_DEBUG("ScriptEngine::cleanup begin ...\n");
    _isInCleanup = true;
    {
        v8::HandleScope handleScope(_isolate);

        // Runs while isolate, context and wrappers are all intact and the engine still counts as
        // valid, so these hooks can still run scripts.
        runHooksOnce(_beforeCleanupHooks);

        // Gives back the creation reference from init(). The member is cleared at once because
        // reportException tests it before looking for a script handler.
        _globalObject->decRef();
        _globalObject = nullptr;

        Object::cleanup();
        ScriptClass::cleanup();
        // Every wrapper's handle is gone now, the collector function's too:
        // the collection runs through the isolate's notifications.
        _gcFunction = nullptr;
        // Collects script objects that lost their last handle in the two clean-up calls above,
        // while context and isolate still exist.
        garbageCollect();

        for (Value& saved : savedConsole) {
            saved.setUndefined();
        }
        _gcFunctionValue.reset();

        // Stays inside the block because getContext() creates a local handle and needs the handle
        // scope. Context and isolate are left in the reverse of the order in which init() entered
        // them.
        getContext()->Exit();
    }
    _context.Reset();
    _isolate->Exit();
    // The platform drops the isolate's pending foreground tasks; a later
    // isolate at the same address must never run them.
    v8::platform::NotifyIsolateShutdown(_platform.get(), _isolate);
    // The allocator must outlive the isolate, which frees its remaining array buffer memory
    // through it; hence the deletion only after Dispose().
    _isolate->Dispose();
    _isolate = nullptr;
    deleteAllocator(_allocator);
    _allocator = nullptr;
    _isValid = false;

    // Emptied before the after-cleanup hooks run, so a callback that such a hook registers
    // survives for the next start.
    _registerCallbacks.clear();

    runHooksOnce(_afterCleanupHooks);

    _isInCleanup = false;
    // The maps go last, after the isolate and the after-cleanup hooks, so hooks that release
    // native objects still find them. init() creates them anew.
    NativePtrToSeObjectMap::destroy();
    CtorOwnedNativeMap::destroy();
    InteriorObjectMap::destroy();
    SE_LOG_DEBUG("ScriptEngine::cleanup end ...\n");
}

double ScriptEngine::getMillisecondsSinceStart() const {
    // The integer division drops anything below a microsecond: 1,234,567 ns become 1,234 µs and
    // are returned as 1.234 ms.
    const int64_t microseconds = (steadyNowNanoseconds() - _startTime) / 1000;
    return static_cast<double>(microseconds) * 0.001;
}

// The result is a local handle, so the caller needs an open handle scope. Without an isolate or
// context it is empty.
v8::Local<v8::Context> ScriptEngine::getContext() const {
    if (_isolate == nullptr || _context.IsEmpty()) {
        return v8::Local<v8::Context>();
    }
    return _context.Get(_isolate);
}

// Compiles and runs a script and returns whether it ran to its end. A negative length means the
// text is zero-terminated; otherwise length is an upper bound and an earlier zero byte still ends
// the script. `result` is written only when the script yields something other than undefined, so
// callers should initialise it.
bool ScriptEngine::evalString(const char* script, ptrdiff_t length, Value* result, const char* fileName) {
    // Only the engine's own thread may run scripts; nothing runs once cleaned up.
    if (!_isValid || std::this_thread::get_id() != _engineThread || script == nullptr) {
        return false;
    }
    const size_t byteLength = length < 0 ? strlen(script) : strnlen(script, static_cast<size_t>(length));
    if (fileName == nullptr) {
        fileName = kNoFilename;
    }
    std::string scriptName = fileName;
    const size_t marker = scriptName.find(kQuickScriptsMarker);
    if (marker != std::string::npos) {
        // Shortens the name that scripts see in stack traces: "/a/temp/quick-scripts/dst/x.js"
        // becomes "dst/x.js". The log lines below keep the full name.
        scriptName = scriptName.substr(marker + strlen(kQuickScriptsMarker));
    }

    v8::HandleScope handleScope(_isolate);
    v8::Local<v8::Context> context = getContext();
    v8::Local<v8::String> source;
    v8::Local<v8::String> name;
    // The length is tested first because the conversion takes an int; a larger size would be cut
    // by the cast. A failure here returns without a log line.
    if (byteLength > static_cast<size_t>(v8::String::kMaxLength) ||
        !v8::String::NewFromUtf8(_isolate, script, v8::NewStringType::kNormal, static_cast<int>(byteLength))
             .ToLocal(&source) ||
        !v8::String::NewFromUtf8(_isolate, scriptName.c_str(), v8::NewStringType::kNormal).ToLocal(&name)) {
        return false;
    }

    v8::ScriptOrigin origin(_isolate, name);
    v8::Local<v8::Script> compiled;
    // This runs before the try-catch below is opened, so a syntax error is not handled by the
    // reporting code further down; unless a caller catches it, V8 hands it to the message
    // listener.
    if (!v8::Script::Compile(context, source, &origin).ToLocal(&compiled)) {
        SE_LOG_ERROR("ScriptEngine::evalString script %s, failed!\n", fileName);
        return false;
    }

    bool success = false;
    // Declared outside the inner block so the handles, which belong to the function's handle
    // scope, can still be used once the try-catch is closed.
    v8::Local<v8::Message> caughtMessage;
    v8::Local<v8::Value> caughtException;
    {
        v8::TryCatch block(_isolate);
        v8::Local<v8::Value> value;
        if (compiled->Run(context).ToLocal(&value)) {
            if (!value->IsUndefined() && result != nullptr) {
                valueFromJS(_isolate, value, result);
            }
            success = true;
        }
        if (block.HasCaught()) {
            caughtMessage = block.Message();
            caughtException = block.Exception();
        }
    }
    // Reported outside the try-catch so that a throwing "__errorHandler" is
    // reported in its turn rather than swallowed.
    if (!caughtException.IsEmpty()) {
        SE_LOG_ERROR("ScriptEngine::evalString catch exception:\n");
        reportException(caughtMessage, caughtException);
    }
    if (!success) {
        SE_LOG_ERROR("ScriptEngine::evalString script %s, failed!\n", fileName);
    }
    return success;
}

bool ScriptEngine::runScript(const std::string& path, Value* result) {
    std::string text;
    if (_fileDelegate.onGetStringFromFile) {
        text = _fileDelegate.onGetStringFromFile(path);
    }
    // A missing file delegate, an unreadable file and an empty file all end here: an empty script
    // counts as a failure, unlike in evalString().
    if (text.empty()) {
        SE_LOG_ERROR("ScriptEngine::runScript script %s, buffer is empty!\n", path.c_str());
        return false;
    }
    return evalString(text.c_str(), static_cast<ptrdiff_t>(text.size()), result, path.c_str());
}

void ScriptEngine::reportException(v8::Local<v8::Message> message, v8::Local<v8::Value> exception) {
    if (message.IsEmpty() || _isolate == nullptr) {
        return;
    }
    v8::HandleScope handleScope(_isolate);
    const std::string msg = utf8(_isolate, message->Get());
    const v8::ScriptOrigin origin = message->GetScriptOrigin();

    Value resourceName;
    Value lineOffset(static_cast<int32_t>(origin.LineOffset()));
    Value columnOffset(static_cast<int32_t>(origin.ColumnOffset()));
    valueFromJS(_isolate, origin.ResourceName(), &resourceName);

    // The offsets are those of the script within its resource, not the position of the error; a
    // script loaded on its own gives, for example, "main.js:0:0". The failing line is found in the
    // stack text.
    std::string location = resourceName.toStringAnyType() + ":" + lineOffset.toStringAnyType() + ":" +
                           columnOffset.toStringAnyType();
    std::string report = msg + ", location: " + location;
    const std::string stack = stackTraceText(_isolate, message->GetStackTrace());
    if (!stack.empty()) {
        // The log report was built with the real location above; only the native callbacks get
        // this placeholder, which points them to the stack.
        if (origin.LineOffset() == 0) {
            location = "(see stack)";
        }
        report += "\nSTACK:\n" + stack;
    }
    SE_LOG_ERROR("ERROR: %s\n", report.c_str());
    callExceptionCallback(location.c_str(), msg.c_str(), stack.c_str());

    // True when the exception came out of the script handler itself. It has been logged and passed
    // to the native callbacks by now; calling the handler again could recurse without end. The
    // outer call resets the flag.
    if (_isErrorHandlerRunning) {
        SE_LOG_ERROR("ERROR: __errorHandler has exception\n");
        return;
    }
    _isErrorHandlerRunning = true;
    Value handler;
    if (_globalObject != nullptr && _globalObject->getProperty("__errorHandler", &handler) && handler.isObject() &&
        handler.toObject()->isFunction()) {
        // The script handler receives resource name, line offset, message and stack, in this
        // order, with the global object as receiver.
        ValueArray args;
        args.push_back(resourceName);
        args.push_back(lineOffset);
        args.push_back(Value(msg));
        args.push_back(Value(stack));
        v8::TryCatch block(_isolate);
        handler.toObject()->call(args, _globalObject);
        if (block.HasCaught()) {
            // The handler's own exception: reported, and stopped by the flag.
            reportException(block.Message(), block.Exception());
        }
    }
    _isErrorHandlerRunning = false;
}

void ScriptEngine::onMessage(v8::Local<v8::Message> message, v8::Local<v8::Value> data) {
    getInstance()->reportException(message, data);
}

void ScriptEngine::onFatalError(const char* location, const char* message) {
    std::string text = std::string("[FATAL ERROR] location: ") + location + ", message: " + message;
    SE_LOG_ERROR("%s\n", text.c_str());
    getInstance()->callExceptionCallback(location, message, "(no stack information)");
}

void ScriptEngine::onOOMError(const char* location, bool isHeapOom) {
    std::string msg = std::string("is heap out of memory: ") + (isHeapOom ? "true" : "false");
    std::string text = std::string("[OOM ERROR] location: ") + location + ", " + msg;
    SE_LOG_ERROR("%s\n", text.c_str());
    getInstance()->callExceptionCallback(location, msg.c_str(), "(no stack information)");
}

// Called by V8 for each of the four promise events, not just for unhandled rejections. The
// callbacks get an empty location, the event name as message and, as stack, the rejection value
// followed by the current stack. The script handler is not involved.
void ScriptEngine::onPromiseRejected(v8::PromiseRejectMessage rejectMessage) {
    ScriptEngine* engine = getInstance();
    v8::Isolate* isolate = engine->_isolate;
    if (isolate == nullptr) {
        return;
    }
    v8::HandleScope handleScope(isolate);
    std::string text;
    v8::Local<v8::Value> value = rejectMessage.GetValue();
    if (!value.IsEmpty()) {
        // A rejection value whose conversion throws gets a fixed text; its
        // exception is not reported again.
        v8::TryCatch block(isolate);
        v8::Local<v8::String> asString;
        if (value->ToString(engine->getContext()).ToLocal(&asString)) {
            text += utf8(isolate, asString);
        } else {
            text += "[rejection value cannot be converted to a string]";
        }
        text += "\n";
    }
    text += "stacktrace: \n";
    text += engine->getCurrentStackTrace();
    text += "\n";
    engine->callExceptionCallback("", promiseEventName(rejectMessage.GetEvent()), text.c_str());
}

void ScriptEngine::garbageCollect() {
    // The maps do not exist before init() or after cleanup(), and this function can be called then
    // too; the guard logs 0 instead of asking a missing map.
    auto mapSize = [] { return NativePtrToSeObjectMap::exists() ? static_cast<int>(NativePtrToSeObjectMap::size()) : 0; };
    SE_LOG_DEBUG("GC begin ..., (js->native map) size: %d, all objects: %d\n", mapSize(),
                 static_cast<int>(Object::getAllObjectsCount()));
    if (_gcFunction != nullptr) {
        _gcFunction->call(EmptyValueArray, nullptr);
    } else if (_isolate != nullptr) {
        // Used in cleanup(), where the collector function's wrapper is already gone. The deadline
        // is in seconds on the platform's clock, so idle work gets up to one second before the
        // low-memory notification asks for a full collection.
        _isolate->ContextDisposedNotification(true);
        _isolate->IdleNotificationDeadline(_platform->MonotonicallyIncreasingTime() + 1.0);
        _isolate->LowMemoryNotification();
    }
    SE_LOG_DEBUG("GC end ..., (js->native map) size: %d, all objects: %d\n", mapSize(),
                 static_cast<int>(Object::getAllObjectsCount()));
}

std::string ScriptEngine::getCurrentStackTrace() {
    if (!_isValid) {
        return std::string();
    }
    v8::HandleScope handleScope(_isolate);
    return stackTraceText(_isolate, v8::StackTrace::CurrentStackTrace(_isolate, kMaxStackFrames,
                                                                       v8::StackTrace::kOverview));
}

// To be called regularly, for instance once per frame. Ordinary collections post their second weak
// pass as a foreground task, so native objects of collected wrappers are finalized here; without
// these calls they would pile up. The loop ends early when no task is waiting.
void ScriptEngine::pumpMessageLoop() {
    if (!_isValid || std::this_thread::get_id() != _engineThread) {
        return;
    }
    for (int i = 0; i < kMaxTasksPerPump; ++i) {
        if (!v8::platform::PumpMessageLoop(_platform.get(), _isolate)) {
            break;
        }
    }
}

// Adding the same callback twice runs it twice. The entry serves one start() only.
void ScriptEngine::addRegisterCallback(RegisterCallback callback) {
    _registerCallbacks.push_back(callback);
}

void ScriptEngine::addBeforeInitHook(const std::function<void()>& hook) {
    _beforeInitHooks.push_back(hook);
}

void ScriptEngine::addAfterInitHook(const std::function<void()>& hook) {
    _afterInitHooks.push_back(hook);
}

void ScriptEngine::addBeforeCleanupHook(const std::function<void()>& hook) {
    _beforeCleanupHooks.push_back(hook);
}

void ScriptEngine::addAfterCleanupHook(const std::function<void()>& hook) {
    _afterCleanupHooks.push_back(hook);
}

// Unlike the hook lists, both exception callbacks and the file delegate are kept through cleanup()
// and a new init(). Setting one replaces the earlier one.
void ScriptEngine::setExceptionCallback(const ExceptionCallback& callback) {
    _exceptionCallback = callback;
}

void ScriptEngine::setJSExceptionCallback(const ExceptionCallback& callback) {
    _jsExceptionCallback = callback;
}

// Both callbacks get the same report, the native one first. The pointers come from strings local
// to the callers, so a callback that keeps the text must copy it.
void ScriptEngine::callExceptionCallback(const char* location, const char* message, const char* stack) {
    if (_exceptionCallback) {
        _exceptionCallback(location, message, stack);
    }
    if (_jsExceptionCallback) {
        _jsExceptionCallback(location, message, stack);
    }
}

void ScriptEngine::setFileDelegate(const FileDelegate& delegate) {
    _fileDelegate = delegate;
}

// Only stores the settings. The debugger counts as enabled once the address is not empty and the
// port is not 0; the wait flag plays no part in that.
void ScriptEngine::enableDebugger(const std::string& address, uint32_t port, bool wait) {
    _debuggerAddress = address;
    _debuggerPort = port;
    _debuggerWait = wait;
}

bool ScriptEngine::isDebuggerEnabled() const {
    return !_debuggerAddress.empty() && _debuggerPort != 0;
}

}  // namespace se

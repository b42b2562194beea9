// The process-wide owner of V8: platform, isolate, the one context and its
// global object. It starts and stops the script world, runs script text and
// files, reports uncaught exceptions, fatal and out-of-memory errors and
// rejected promises (to the log, two native callbacks and the script's own
// "__errorHandler"), and offers hook lists around init and clean-up through
// which the rest of the system builds and releases its script-side state.
//
// Design decisions:
// - V8 itself is initialised once per process (first getInstance) and never
//   again after destroyInstance; init/cleanup create and dispose only the
//   isolate and the context, so a restart (cleanup, then start) is cheap and
//   may run any number of times.
// - Every hook list and the register-callback list is emptied after it ran:
//   whoever needs a hook or a registration adds it again before each start.
// - The isolate and the context stay entered for the whole valid period.
// - pumpMessageLoop runs V8's pending foreground tasks (the platform's
//   message loop, e.g. the second pass of weak callbacks); the frame's tick
//   event (EventDispatcher::dispatchTickEvent) calls it once per frame.
// - A cleaned-up engine runs nothing: evalString then gives false.
// - Times are steady-clock nanoseconds (startTime).
//
// Threading: the engine belongs to the thread that ran init (the main
// thread). evalString and runScript silently refuse any other thread; other
// threads hand work over through the scheduler. Nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <v8.h>

namespace v8 {
class Platform;
}

namespace se {

class Object;
class Value;

class ScriptEngine {
public:
    // The four functions through which the engine and the module loader read
    // scripts and resolve their paths (installed by installScriptFileDelegate).
    struct FileDelegate {
        std::function<void(const std::string& path,
                           const std::function<void(const unsigned char* bytes, unsigned int size)>& callback)>
            onGetDataFromFile;
        std::function<std::string(const std::string& path)> onGetStringFromFile;
        std::function<bool(const std::string& path)> onCheckFileExist;
        std::function<std::string(const std::string& path)> onGetFullPath;

        bool isValid() const {
            return onGetDataFromFile && onGetStringFromFile && onCheckFileExist && onGetFullPath;
        }
    };

    using RegisterCallback = bool (*)(Object* global);
    using ExceptionCallback = std::function<void(const char* location, const char* message, const char* stack)>;

    // The engine; V8 is initialised on the first call.
    static ScriptEngine* getInstance();
    // cleanup, then V8's Dispose and DisposePlatform, then the engine itself.
    static void destroyInstance();

    bool init();
    bool start();
    void cleanup();

    bool isValid() const { return _isValid; }
    bool isInCleanup() const { return _isInCleanup; }
    bool isGarbageCollecting() const { return _isGarbageCollecting; }
    void setGarbageCollecting(bool isGarbageCollecting) { _isGarbageCollecting = isGarbageCollecting; }

    Object* getGlobalObject() const { return _globalObject; }
    v8::Local<v8::Context> getContext() const;
    v8::Isolate* getIsolate() const { return _isolate; }
    // Steady-clock nanoseconds recorded by the last start.
    int64_t getStartTime() const { return _startTime; }
    // Milliseconds since the last start, in whole microseconds ("gameTick",
    // "performance.now").
    double getMillisecondsSinceStart() const;

    // length < 0: script is NUL-terminated. fileName null: "(no filename)".
    bool evalString(const char* script, ptrdiff_t length = -1, Value* result = nullptr,
                    const char* fileName = nullptr);
    bool runScript(const std::string& path, Value* result = nullptr);

    void garbageCollect();
    std::string getCurrentStackTrace();

    // Runs V8's pending foreground tasks without waiting; once per frame.
    void pumpMessageLoop();

    void addRegisterCallback(RegisterCallback callback);
    void addBeforeInitHook(const std::function<void()>& hook);
    void addAfterInitHook(const std::function<void()>& hook);
    void addBeforeCleanupHook(const std::function<void()>& hook);
    void addAfterCleanupHook(const std::function<void()>& hook);

    void setExceptionCallback(const ExceptionCallback& callback);
    // Set by the script function "onError" of "jsb".
    void setJSExceptionCallback(const ExceptionCallback& callback);
    void callExceptionCallback(const char* location, const char* message, const char* stack);

    void setFileDelegate(const FileDelegate& delegate);
    const FileDelegate& getFileDelegate() const { return _fileDelegate; }

    void enableDebugger(const std::string& address, uint32_t port, bool wait = false);
    bool isDebuggerEnabled() const;

    // Does nothing: exceptions are reported by the message listener.
    void discardException() {}

private:
    // The report of one uncaught exception (message listener and evalString).
    void reportException(v8::Local<v8::Message> message, v8::Local<v8::Value> exception);

    ScriptEngine();
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    static void onFatalError(const char* location, const char* message);
    static void onOOMError(const char* location, bool isHeapOom);
    static void onMessage(v8::Local<v8::Message> message, v8::Local<v8::Value> data);
    static void onPromiseRejected(v8::PromiseRejectMessage message);

    int64_t _startTime = 0;
    std::vector<RegisterCallback> _registerCallbacks;
    std::vector<std::function<void()>> _beforeInitHooks;
    std::vector<std::function<void()>> _afterInitHooks;
    std::vector<std::function<void()>> _beforeCleanupHooks;
    std::vector<std::function<void()>> _afterCleanupHooks;
    v8::Persistent<v8::Context> _context;
    std::unique_ptr<v8::Platform> _platform;
    v8::Isolate* _isolate = nullptr;
    v8::ArrayBuffer::Allocator* _allocator = nullptr;
    Object* _globalObject = nullptr;
    std::unique_ptr<Value> _gcFunctionValue;
    Object* _gcFunction = nullptr;
    FileDelegate _fileDelegate;
    ExceptionCallback _exceptionCallback;
    ExceptionCallback _jsExceptionCallback;
    std::thread::id _engineThread;
    std::string _debuggerAddress;
    uint32_t _debuggerPort = 0;
    bool _debuggerWait = false;
    bool _isValid = false;
    bool _isGarbageCollecting = false;
    bool _isInCleanup = false;
    bool _isErrorHandlerRunning = false;
};

}  // namespace se

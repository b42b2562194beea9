/*
 * Lets scripts download files through a native Downloader exposed on "jsb". A script sets its
 * callbacks and then starts tasks; each start roots the downloader's script object so that it is
 * not collected while the task runs. The success and error callbacks call the script function and
 * then lift one rooting, while progress reports leave the count alone. The root count is thus
 * shared between starting and reporting, and the success and error callbacks should be set before
 * a task starts.
 */
#include "korrin/scripting/js-bindings/auto/jsb_korrin_network_auto.h"

#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_network_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_script_function.h"
#include "network/Downloader.h"

using korrin::bindings::ScriptFunction;
using korrin::network::DownloadTask;
using korrin::network::Downloader;

se::ScriptClass* js_korrin_network_Downloader_class = nullptr;
se::Object* js_korrin_network_Downloader_proto = nullptr;

namespace {

bool js_network_Downloader_constructor(se::CallState& s) {
    const se::ValueArray& args = s.args();
    Downloader* native = nullptr;
    // The pointer stays null for a wrong count and for hints that do not convert, so the single
    // test below reports both cases.
    if (args.empty()) {
        native = new Downloader();
    } else if (args.size() == 1) {
        korrin::network::DownloaderHints hints;
        if (seval_to_DownloaderHints(args[0], &hints)) native = new Downloader(hints);
    }
    if (native == nullptr) {
        se::binding::reportNoOverloadMatched(__FILE__, __LINE__, args.size());
        return false;
    }
    s.thisObject()->setPrivateData(native);
    // Reached only with a downloader that exists, so a failed constructor call leaves no entry in
    // the map.
    se::CtorOwnedNativeMap::emplace(native);
    return true;
}
KR_FINALIZER(js_korrin_network_Downloader_finalize, Downloader)
KR_BIND_CTOR(js_network_Downloader_constructor, js_korrin_network_Downloader_class,
             js_korrin_network_Downloader_finalize)

// The script calls of a finished task: the downloader object was rooted when
// the task started, and one report lifts one rooting.
void callAndUnroot(const std::shared_ptr<ScriptFunction>& function, const se::ValueArray& args) {
    // The script runs before the rooting is lifted, because the receiver must stay alive during
    // the call. The result of the call is not examined, so a failing script function does not keep
    // the rooting. With two tasks running, the first report takes their rootings from two to one
    // and the object stays rooted for the second.
    function->call(args);
    if (se::Object* downloader = function->receiver()) downloader->unroot();
}

// One shape for the three setters: exactly one argument, a function or
// anything else to clear; `adapt` turns the script function into the native
// callback.
template <class Callback, class Adapt>
bool setDownloaderCallback(se::CallState& s, Callback Downloader::*callback, Adapt adapt) {
    KR_CHECK_NATIVE_THIS(s);
    // A call without an argument is an error, whereas null or another non-function value is
    // accepted and clears the callback.
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    auto* native = static_cast<Downloader*>(s.nativeThis());
    auto function = ScriptFunction::from(s.thisObject(), s.args()[0]);
    // Both arms are written as Callback because a lambda and an empty std::function have no common
    // type for the conditional operator to choose by itself. The default-made one is empty and
    // clears the member.
    native->*callback = function ? Callback(adapt(function)) : Callback();
    return true;
}

bool js_network_Downloader_setOnFileTaskSuccess(se::CallState& s) {
    // The outer lambda runs once, when the callback is set; the inner one runs for each finished
    // task and keeps the script function alive through its captured shared pointer.
    return setDownloaderCallback(s, &Downloader::onFileTaskSuccess, [](std::shared_ptr<ScriptFunction> function) {
        return [function](const DownloadTask& task) {
            se::ValueArray args(1);
            DownloadTask_to_seval(task, &args[0]);
            callAndUnroot(function, args);
        };
    });
}
KR_BIND_FUNCTION(js_network_Downloader_setOnFileTaskSuccess)

bool js_network_Downloader_setOnTaskError(se::CallState& s) {
    return setDownloaderCallback(s, &Downloader::onTaskError, [](std::shared_ptr<ScriptFunction> function) {
        // The script receives the task, the error code, the internal code and the message, in that
        // order. This report ends the task, so it lifts the rooting just as success does.
        return [function](const DownloadTask& task, int errorCode, int errorCodeInternal, const std::string& errorStr) {
            se::ValueArray args(4);
            DownloadTask_to_seval(task, &args[0]);
            args[1].setInt32(errorCode);
            args[2].setInt32(errorCodeInternal);
            args[3].setString(errorStr);
            callAndUnroot(function, args);
        };
    });
}
KR_BIND_FUNCTION(js_network_Downloader_setOnTaskError)

bool js_network_Downloader_setOnTaskProgress(se::CallState& s) {
    return setDownloaderCallback(s, &Downloader::onTaskProgress, [](std::shared_ptr<ScriptFunction> function) {
        return [function](const DownloadTask& task, int64_t bytesReceived, int64_t totalBytesReceived,
                          int64_t totalBytesExpected) {
            se::ValueArray args(4);
            DownloadTask_to_seval(task, &args[0]);
            // Script numbers are doubles, so byte counts pass exactly up to 2^53
            // (9007199254740992) and may be rounded beyond that.
            args[1].setNumber(static_cast<double>(bytesReceived));
            args[2].setNumber(static_cast<double>(totalBytesReceived));
            args[3].setNumber(static_cast<double>(totalBytesExpected));
            // Uses a plain call and not callAndUnroot: progress can be reported many times for one
            // task, and lifting a rooting each time would release the object while the download is
            // still running.
            function->call(args);
        };
    });
}
KR_BIND_FUNCTION(js_network_Downloader_setOnTaskProgress)

bool js_network_Downloader_createDownloadFileTask(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    const se::ValueArray& args = s.args();
    if (args.size() != 2 && args.size() != 3) {
        se::binding::reportNoOverloadMatched(__FILE__, __LINE__, args.size());
        return false;
    }
    std::string url, storagePath, identifier;
    bool ok = seval_to_std_string(args[0], &url);
    ok = seval_to_std_string(args[1], &storagePath) && ok;
    // With two arguments the identifier stays an empty string and is passed on as such.
    if (args.size() == 3) ok = seval_to_std_string(args[2], &identifier) && ok;
    KR_CHECK_ARGUMENTS(ok);
    // Rooted while the task runs; its success or error report lifts this. A
    // task refused at once has reported already (or has no one to report to).
    se::Object* self = s.thisObject();
    self->root();
    // Taken after rooting, so that a refused task can be told apart from one whose error callback
    // has already run inside the call below.
    const uint32_t rooted = self->getRootCount();
    auto task = static_cast<Downloader*>(s.nativeThis())->createDownloadFileTask(url, storagePath, identifier);
    if (!task) {
        // Suppose the count was 0 and root() made it 1. If the error callback ran during the call,
        // the count is back at 0, differs from the saved 1 and nothing more is lifted. If no
        // callback ran, it is still 1 and the rooting is lifted here. Without the comparison the
        // first case would unroot twice.
        if (self->getRootCount() == rooted) self->unroot();
        return true;
    }
    DownloadTask_to_seval(*task, &s.returnValue());
    return true;
}
KR_BIND_FUNCTION(js_network_Downloader_createDownloadFileTask)

}  // namespace

bool js_register_network_Downloader(se::Object* ns) {
    // The three setters and the task starter are hand-written functions, so their rows use the _v8
    // names made by the binding macros above.
    return se::binding::registerClass<Downloader>(
               {"network", "Downloader", ns, nullptr, &js_korrin_network_Downloader_proto,
                &js_korrin_network_Downloader_class},
               KR_CTOR_BODY(js_network_Downloader_constructor_v8),
               KR_FINALIZE(js_korrin_network_Downloader_finalize_v8),
               KR_FUNC(setOnTaskProgress, js_network_Downloader_setOnTaskProgress_v8),
               KR_FUNC(createDownloadFileTask, js_network_Downloader_createDownloadFileTask_v8),
               KR_FUNC(setOnTaskError, js_network_Downloader_setOnTaskError_v8),
               KR_FUNC(setOnFileTaskSuccess, js_network_Downloader_setOnFileTaskSuccess_v8))
        != nullptr;
}

bool js_register_module_network_auto(se::Object* global) {
    se::Object* jsb = nullptr;
    getOrCreatePlainObject("jsb", global, &jsb);
    js_register_network_Downloader(jsb);
    // Balances the reference from getOrCreatePlainObject once the class is registered.
    jsb->decRef();
    return true;
}

// The hand-written members ("createDownloadFileTask", "setOnTaskError",
// "setOnFileTaskSuccess") are rows of the class table above, so this module
// has nothing left to add; it keeps its place in the start-up order.
bool js_register_module_network_manual(se::Object*) { return true; }

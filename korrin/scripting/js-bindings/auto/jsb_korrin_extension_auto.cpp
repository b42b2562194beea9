/*
 * Makes the hot-update updater, its events and its manifests available to scripts as three classes
 * on the "jsb" object. Each registration function passes registerClass a table that pairs script
 * names with native members, small free functions or hand-written callbacks. Script functions
 * handed to the updater become shared ScriptFunction objects captured in native lambdas, which
 * convert the native arguments, call the script and convert any result back. The hand-written
 * constructors choose a native form by argument count and conversion, then attach the new object
 * to the script object, where later method calls find it. The module function finds or makes "jsb"
 * before registering the classes on it.
 */
#include "korrin/scripting/js-bindings/auto/jsb_korrin_extension_auto.h"

#include "extension/AssetsManagerEx.h"
#include "extension/Manifest.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_network_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_script_function.h"

using korrin::bindings::ScriptFunction;
using korrin::extension::AssetsManagerEx;
using korrin::extension::EventAssetsManagerEx;
using korrin::extension::Manifest;
using korrin::extension::ManifestAsset;

// Null until the matching registration function passes the variable's address to registerClass.
// The constructor bindings below refer to the same variables.
se::ScriptClass* js_korrin_extension_AssetsManagerEx_class = nullptr;
se::ScriptClass* js_korrin_extension_EventAssetsManagerEx_class = nullptr;
se::ScriptClass* js_korrin_extension_Manifest_class = nullptr;

namespace {

// ---- the three script callbacks of the updater ----

Manifest::VersionCompareHandle versionCompareOf(const std::shared_ptr<ScriptFunction>& function) {
    // No script function gives an empty handle, which is how a setter call with a non-function
    // value clears the comparison.
    if (!function) return nullptr;
    // The shared pointer is captured by value, so copies of the handle inside the updater share
    // one ScriptFunction, which lasts as long as the last of them.
    return [function](const std::string& versionA, const std::string& versionB) {
        se::ValueArray args(2);
        args[0].setString(versionA);
        args[1].setString(versionB);
        se::Value result;
        // A failed call does not end the comparison. The pending exception is dropped so that it
        // does not stay in the engine, and the conversion below then deals with whatever result
        // there is.
        if (!function->call(args, &result)) se::ScriptEngine::getInstance()->discardException();
        // The native side needs an int in every case, so a result that does not convert is
        // reported and the function still returns. A script result of -1 is passed on unchanged as
        // -1; 0 is the starting value for a conversion that writes nothing.
        int32_t order = 0;
        if (!seval_to_int32(result, &order)) {
            se::binding::reportPrecondition(__FILE__, __LINE__, "lambda function",
                                            "Error processing return value with type int");
        }
        return static_cast<int>(order);
    };
}

// Adapts a script function to the updater's check of a single asset: the script receives the path
// and the converted asset, and its boolean becomes the native answer. Without a function the
// callback is empty.
AssetsManagerEx::VerifyCallback verifyOf(const std::shared_ptr<ScriptFunction>& function) {
    if (!function) return nullptr;
    return [function](const std::string& path, ManifestAsset asset) {
        se::ValueArray args(2);
        args[0].setString(path);
        ManifestAsset_to_seval(asset, &args[1]);
        se::Value result;
        if (!function->call(args, &result)) se::ScriptEngine::getInstance()->discardException();
        // Starts as false so that a script call which yields no usable boolean does not count as a
        // passed check. The conversion's own success is not needed for that reason.
        bool verified = false;
        seval_to_boolean(result, &verified);
        return verified;
    };
}

// Adapts a script function to the updater's event reports. The event goes out as a wrapped native
// pointer, so a handler reads it through the methods registered for EventAssetsManagerEx, and
// nothing is returned to the updater.
AssetsManagerEx::EventCallback eventOf(const std::shared_ptr<ScriptFunction>& function) {
    if (!function) return nullptr;
    return [function](EventAssetsManagerEx* event) {
        se::ValueArray args(1);
        native_ptr_to_seval(event, &args[0]);
        // An exception thrown by the handler is dropped here, because control goes back to native
        // updater code and not to a script that could catch it.
        if (!function->call(args)) se::ScriptEngine::getInstance()->discardException();
    };
}

// One shape for the three setters: exactly one argument, a function or
// anything else to clear.
template <class Make, class Store>
bool setCallback(se::CallState& s, Make make, Store store) {
    // Must come before the cast further down, since the store step calls a member on that pointer
    // without testing it.
    KR_CHECK_NATIVE_THIS(s);
    // Leaving the argument out is an error and not a way to clear: a call with no argument is
    // reported as 0 instead of 1, while a call with null goes on and clears the callback.
    if (s.args().size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(s.args().size(), 1);
        return false;
    }
    // The function is bound to the script object the setter was called on, make turns it into the
    // native callback type (empty for a non-function), and store passes that to the updater's
    // setter.
    store(static_cast<AssetsManagerEx*>(s.nativeThis()), make(ScriptFunction::from(s.thisObject(), s.args()[0])));
    return true;
}

// The generic lambda lets one template serve setters whose callback types differ: the type of its
// second parameter follows from what eventOf returns. The two setters below work the same way with
// their own adapters.
bool js_extension_AssetsManagerEx_setEventCallback(se::CallState& s) {
    return setCallback(s, eventOf, [](AssetsManagerEx* m, auto c) { m->setEventCallback(c); });
}
// Supplies the _v8 entry point that the class table names; a hand-written function needs this line
// before it can be a row there.
KR_BIND_FUNCTION(js_extension_AssetsManagerEx_setEventCallback)

bool js_extension_AssetsManagerEx_setVersionCompareHandle(se::CallState& s) {
    return setCallback(s, versionCompareOf, [](AssetsManagerEx* m, auto c) { m->setVersionCompareHandle(c); });
}
KR_BIND_FUNCTION(js_extension_AssetsManagerEx_setVersionCompareHandle)

bool js_extension_AssetsManagerEx_setVerifyCallback(se::CallState& s) {
    return setCallback(s, verifyOf, [](AssetsManagerEx* m, auto c) { m->setVerifyCallback(c); });
}
KR_BIND_FUNCTION(js_extension_AssetsManagerEx_setVerifyCallback)

// ---- constructors with several forms: the form by count, then conversions ----

bool js_extension_AssetsManagerEx_constructor(se::CallState& s) {
    const se::ValueArray& args = s.args();
    std::string manifestUrl, storagePath;
    // The count is tested first, and short-circuiting keeps args[0] and args[1] from being read
    // when they do not exist. With one argument the condition is already true and the call is
    // reported.
    if ((args.size() != 2 && args.size() != 3) || !seval_to_std_string(args[0], &manifestUrl) ||
        !seval_to_std_string(args[1], &storagePath)) {
        se::binding::reportNoOverloadMatched(__FILE__, __LINE__, args.size());
        return false;
    }
    AssetsManagerEx* native = nullptr;
    // The count alone selects the form. A third argument that is not a function still takes this
    // branch and passes an empty comparison handle.
    if (args.size() == 3) {
        native = new AssetsManagerEx(manifestUrl, storagePath,
                                     versionCompareOf(ScriptFunction::from(s.thisObject(), args[2])));
    } else {
        native = new AssetsManagerEx(manifestUrl, storagePath);
    }
    // Attaches the updater to the script object, which is where nativeThis() in the other methods
    // gets it. The failing path above returns before anything is allocated, so it leaves nothing
    // to release.
    s.thisObject()->setPrivateData(native);
    return true;
}
KR_FINALIZER(js_extension_AssetsManagerEx_finalize, AssetsManagerEx)
KR_BIND_CTOR(js_extension_AssetsManagerEx_constructor, js_korrin_extension_AssetsManagerEx_class,
             js_extension_AssetsManagerEx_finalize)

bool js_extension_Manifest_constructor(se::CallState& s) {
    const se::ValueArray& args = s.args();
    std::string first, second;
    Manifest* native = nullptr;
    // Each branch tests the count before it converts, so a partly filled `first` cannot leak into
    // another form: two arguments of which the second fails to convert match neither of the later
    // branches and end in the report.
    if (args.size() == 2 && seval_to_std_string(args[0], &first) && seval_to_std_string(args[1], &second)) {
        native = new Manifest(first, second);
    } else if (args.empty()) {
        native = new Manifest("");
    } else if (args.size() == 1 && seval_to_std_string(args[0], &first)) {
        native = new Manifest(first);
    } else {
        se::binding::reportNoOverloadMatched(__FILE__, __LINE__, args.size());
        return false;
    }
    s.thisObject()->setPrivateData(native);
    return true;
}
KR_FINALIZER(js_extension_Manifest_finalize, Manifest)
KR_BIND_CTOR(js_extension_Manifest_constructor, js_korrin_extension_Manifest_class, js_extension_Manifest_finalize)

bool js_extension_EventAssetsManagerEx_constructor(se::CallState& s) {
    const se::ValueArray& args = s.args();
    std::string name;
    AssetsManagerEx* manager = nullptr;
    int32_t code = 0;
    // Three arguments are the minimum and further ones are ignored. The && chain stops at the
    // first failure, so with two arguments none of the conversions runs and no missing element is
    // read.
    bool ok = args.size() >= 3;
    ok = ok && seval_to_std_string(args[0], &name);
    ok = ok && seval_to_native_ptr(args[1], &manager);
    ok = ok && seval_to_int32(args[2], &code);
    KR_CHECK_ARGUMENTS(ok);
    s.thisObject()->setPrivateData(new EventAssetsManagerEx(name, manager, code));
    return true;
}
KR_FINALIZER(js_extension_EventAssetsManagerEx_finalize, EventAssetsManagerEx)
KR_BIND_CTOR(js_extension_EventAssetsManagerEx_constructor, js_korrin_extension_EventAssetsManagerEx_class,
             js_extension_EventAssetsManagerEx_finalize)

// ---- hand-written members ----

bool js_extension_AssetsManagerEx_loadLocalManifest(se::CallState& s) {
    KR_CHECK_NATIVE_THIS(s);
    auto* native = static_cast<AssetsManagerEx*>(s.nativeThis());
    const se::ValueArray& args = s.args();
    std::string text;
    Manifest* manifest = nullptr;
    // The forms are a string alone, or a manifest object followed by a string; `text` serves both
    // because at most one branch gets past its count test.
    if (args.size() == 1 && seval_to_std_string(args[0], &text)) {
        s.returnValue().setBoolean(native->loadLocalManifest(text));
        return true;
    }
    if (args.size() == 2 && seval_to_native_ptr(args[0], &manifest) && seval_to_std_string(args[1], &text)) {
        // The script receives the native result as a boolean, so a manifest that fails to load
        // gives false there. The binding's own return value says only that a form matched.
        s.returnValue().setBoolean(native->loadLocalManifest(manifest, text));
        return true;
    }
    se::binding::reportNoOverloadMatched(__FILE__, __LINE__, args.size());
    return false;
}
KR_BIND_FUNCTION(js_extension_AssetsManagerEx_loadLocalManifest)

bool js_extension_AssetsManagerEx_create(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 2);
        return false;
    }
    std::string manifestUrl, storagePath;
    bool ok = seval_to_std_string(args[0], &manifestUrl);
    // The conversion stands to the left of &&, so the second argument is converted even when the
    // first has failed, and one check afterwards covers both.
    ok = seval_to_std_string(args[1], &storagePath) && ok;
    KR_CHECK_ARGUMENTS(ok);
    // The new manager is autoreleased; its script object takes a reference of its own.
    return native_ptr_to_seval(AssetsManagerEx::create(manifestUrl, storagePath), &s.returnValue());
}
KR_BIND_FUNCTION(js_extension_AssetsManagerEx_create)

// Members read through free functions where the native form is not one call.
int32_t downloadedFilesOf(const AssetsManagerEx* m) { return m->getDownloadedFiles(); }
// Turns the native state into a plain number, the form in which scripts receive it.
int32_t stateOf(const AssetsManagerEx* m) { return static_cast<int32_t>(m->getState()); }
// Removes const because manifests are handed to scripts as ordinary Manifest objects. A script
// therefore works on the updater's own manifest, and calls such as parseFile or setUpdating act on
// it directly. The same holds for the remote manifest.
Manifest* localManifestOf(const AssetsManagerEx* m) { return const_cast<Manifest*>(m->getLocalManifest()); }
Manifest* remoteManifestOf(const AssetsManagerEx* m) { return const_cast<Manifest*>(m->getRemoteManifest()); }
// The Manifest* parameter fixes which argument type scripts must pass to loadRemoteManifest.
bool loadRemote(AssetsManagerEx* m, Manifest* manifest) { return m->loadRemoteManifest(manifest); }

}  // namespace

// Scripts see the class as "AssetsManager", without the native suffix. Rows ending in _v8 check
// their own arguments; the others leave that to the binding layer. The static row puts "create" on
// the class itself and not on its instances.
bool js_register_extension_AssetsManagerEx(se::Object* ns) {
    using M = AssetsManagerEx;
    return se::binding::registerClass<M>(
               {"extension", "AssetsManager", ns, nullptr, nullptr, &js_korrin_extension_AssetsManagerEx_class},
               KR_CTOR_BODY(js_extension_AssetsManagerEx_constructor_v8),
               KR_FINALIZE(js_extension_AssetsManagerEx_finalize_v8),
               KR_FUNC(getDownloadedFiles, &downloadedFilesOf),
               KR_FUNC(setEventCallback, js_extension_AssetsManagerEx_setEventCallback_v8),
               KR_FUNC(downloadFailedAssets, &M::downloadFailedAssets),
               KR_FUNC(getTotalFiles, &M::getTotalFiles),
               KR_FUNC(checkUpdate, &M::checkUpdate),
               KR_FUNC(setMaxConcurrentTask, &M::setMaxConcurrentTask),
               KR_FUNC(getLocalManifest, &localManifestOf),
               KR_FUNC(getRemoteManifest, &remoteManifestOf),
               KR_FUNC(cancelUpdate, &M::cancelUpdate),
               KR_FUNC(isResuming, &M::isResuming),
               KR_FUNC(getState, &stateOf),
               KR_FUNC(getMaxConcurrentTask, &M::getMaxConcurrentTask),
               KR_FUNC(setVersionCompareHandle, js_extension_AssetsManagerEx_setVersionCompareHandle_v8),
               KR_FUNC(getTotalBytes, &M::getTotalBytes),
               KR_FUNC(setVerifyCallback, js_extension_AssetsManagerEx_setVerifyCallback_v8),
               KR_FUNC(getStoragePath, &M::getStoragePath),
               KR_FUNC(update, &M::update),
               KR_FUNC(getDownloadedBytes, &M::getDownloadedBytes),
               KR_FUNC(prepareUpdate, &M::prepareUpdate),
               KR_FUNC(setZipManifestUrl, &M::setZipManifestUrl),
               KR_FUNC(loadLocalManifest, js_extension_AssetsManagerEx_loadLocalManifest_v8),
               KR_FUNC(loadRemoteManifest, &loadRemote),
               KR_STATIC_FUNC(create, js_extension_AssetsManagerEx_create_v8))
        != nullptr;
}

// Registers the event class under the script name "EventAssetsManager". Handlers set with
// setEventCallback receive such objects through eventOf, so a method missing from this table is
// missing in those handlers too.
bool js_register_extension_EventAssetsManagerEx(se::Object* ns) {
    using E = EventAssetsManagerEx;
    return se::binding::registerClass<E>({"extension", "EventAssetsManager", ns, nullptr, nullptr,
                                          &js_korrin_extension_EventAssetsManagerEx_class},
                                         KR_CTOR_BODY(js_extension_EventAssetsManagerEx_constructor_v8),
                                         KR_FINALIZE(js_extension_EventAssetsManagerEx_finalize_v8),
                                         KR_FUNC(getAssetsManagerEx, &E::getAssetsManagerEx),
                                         KR_FUNC(getDownloadedFiles, &E::getDownloadedFiles),
                                         KR_FUNC(getTotalFiles, &E::getTotalFiles),
                                         KR_FUNC(getAssetId, &E::getAssetId),
                                         KR_FUNC(getTotalBytes, &E::getTotalBytes),
                                         KR_FUNC(getCURLECode, &E::getCURLECode),
                                         KR_FUNC(getMessage, &E::getMessage),
                                         KR_FUNC(getCURLMCode, &E::getCURLMCode),
                                         KR_FUNC(getDownloadedBytes, &E::getDownloadedBytes),
                                         KR_FUNC(getPercentByFile, &E::getPercentByFile),
                                         KR_FUNC(getEventCode, &E::getEventCode),
                                         KR_FUNC(getPercent, &E::getPercent),
                                         KR_FUNC(isResuming, &E::isResuming))
        != nullptr;
}

bool js_register_extension_Manifest(se::Object* ns) {
    // Manifests built by scripts and those returned by getLocalManifest and getRemoteManifest
    // share this native type, so the rows apply to both.
    return se::binding::registerClass<Manifest>(
               {"extension", "Manifest", ns, nullptr, nullptr, &js_korrin_extension_Manifest_class},
               KR_CTOR_BODY(js_extension_Manifest_constructor_v8),
               KR_FINALIZE(js_extension_Manifest_finalize_v8),
               KR_FUNC(getManifestRoot, &Manifest::getManifestRoot),
               KR_FUNC(setUpdating, &Manifest::setUpdating),
               KR_FUNC(getManifestFileUrl, &Manifest::getManifestFileUrl),
               KR_FUNC(isVersionLoaded, &Manifest::isVersionLoaded),
               KR_FUNC(parseFile, &Manifest::parseFile),
               KR_FUNC(isLoaded, &Manifest::isLoaded),
               KR_FUNC(getPackageUrl, &Manifest::getPackageUrl),
               KR_FUNC(isUpdating, &Manifest::isUpdating),
               KR_FUNC(getVersion, &Manifest::getVersion),
               KR_FUNC(parseJSONString, &Manifest::parseJSONString),
               KR_FUNC(getVersionFileUrl, &Manifest::getVersionFileUrl),
               KR_FUNC(getSearchPaths, &Manifest::getSearchPaths))
        != nullptr;
}

bool js_register_module_extension_auto(se::Object* global) {
    se::Object* jsb = nullptr;
    // Reuses an existing "jsb" object, so classes that other modules put there are kept.
    getOrCreatePlainObject("jsb", global, &jsb);
    js_register_extension_AssetsManagerEx(jsb);
    js_register_extension_EventAssetsManagerEx(jsb);
    js_register_extension_Manifest(jsb);
    // Gives back the reference obtained from getOrCreatePlainObject, after the last registration
    // that uses the pointer.
    jsb->decRef();
    // Clears an exception left by the registrations so that it does not turn up in a later,
    // unrelated script call.
    se::ScriptEngine::getInstance()->discardException();
    return true;
}

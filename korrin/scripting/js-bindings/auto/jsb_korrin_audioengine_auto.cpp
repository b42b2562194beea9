/*
 * Exposes the audio engine to scripts as AudioEngine and AudioProfile under the global "jsb"
 * object. Most rows go straight to static engine functions; hand-written bodies handle callbacks,
 * overloads and shutdown. A script function given to the engine is wrapped in a ScriptCallback,
 * which the std::function handed over shares, so its script objects stay held until the last copy
 * goes. A hook registered with the module releases those objects before the script engine cleans
 * up, after which a late audio callback does nothing.
 */
#include "korrin/scripting/js-bindings/auto/jsb_korrin_audioengine_auto.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "audio/AudioEngine.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_wrapper_lifetime.h"

using korrin::AudioEngine;
using korrin::AudioProfile;

// AudioEngine has no proto variable because its table holds nothing but static functions, and its
// registration passes null in that place.
se::ScriptClass* js_korrin_AudioEngine_class = nullptr;
se::ScriptClass* js_korrin_AudioProfile_class = nullptr;
se::Object* js_korrin_AudioProfile_proto = nullptr;

namespace {

// A script function that native code keeps (see the header). The function
// and the object it was called on stay rooted from creation until release.
class ScriptCallback {
public:
    // Each object is held twice: incRef keeps the se::Object itself, root keeps the collector from
    // the script value behind it. Either pointer may be null and is then skipped.
    ScriptCallback(se::Object* function, se::Object* thisObject) : _function(function), _thisObject(thisObject) {
        for (se::Object* object : {_function, _thisObject}) {
            if (object) {
                object->incRef();
                object->root();
            }
        }
        // Makes the callback reachable for releaseAll, which has no other way to find callbacks
        // stored inside the audio engine.
        live().insert(this);
    }
    // After releaseAll has run, release() finds null pointers and only the erase has an effect.
    ~ScriptCallback() {
        release();
        live().erase(this);
    }
    // A copy would give the same holds back a second time and would be absent from live(). Sharing
    // goes through shared_ptr instead.
    ScriptCallback(const ScriptCallback&) = delete;
    ScriptCallback& operator=(const ScriptCallback&) = delete;

    void call(const se::ValueArray& args) {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        // _function is null once release() has run, and the engine may be gone by the time a sound
        // finishes; in both cases the call is dropped.
        if (!_function || !engine->isValid()) return;
        // The call comes from native code, so there may be no enclosing scope for the V8 handles
        // it creates; this one frees them on return.
        v8::HandleScope scope(engine->getIsolate());
        // A throwing callback is reported by the script layer and otherwise ignored.
        _function->call(args, _thisObject);
        engine->discardException();
    }

    // Works through the addresses of the members so that it can null them. That makes a second
    // call harmless, which matters because the destructor calls it again after releaseAll.
    void release() {
        for (se::Object** object : {&_function, &_thisObject}) {
            if (*object) {
                (*object)->unroot();
                (*object)->decRef();
                *object = nullptr;
            }
        }
    }

    // Before the script engine cleans up: nothing may keep its objects.
    static void releaseAll() {
        // release() leaves the set itself alone, so the loop walks an unchanged container; the
        // entries go later, in the destructors.
        for (ScriptCallback* callback : live()) callback->release();
    }

private:
    // Built at first use. The set has no lock, so callbacks have to be created, released and
    // destroyed on one thread.
    static std::set<ScriptCallback*>& live() {
        static std::set<ScriptCallback*> callbacks;
        return callbacks;
    }

    se::Object* _function;
    se::Object* _thisObject;
};

// The callback held for a script value: empty unless the value is a function.
std::shared_ptr<ScriptCallback> holdFunction(const se::Value& value, se::CallState& s) {
    // The order matters: toObject() is asked for only after isObject() has confirmed the kind.
    if (!value.isObject() || !value.toObject()->isFunction()) return nullptr;
    // The receiver of the binding call is kept as well and becomes "this" inside the callback.
    return std::make_shared<ScriptCallback>(value.toObject(), s.thisObject());
}

// A null result turns into an empty std::function. Otherwise the lambda captures a shared_ptr,
// because std::function needs a copyable target and ScriptCallback is not copyable; all copies
// share one hold.
std::function<void(bool)> loadCallback(const se::Value& value, se::CallState& s) {
    std::shared_ptr<ScriptCallback> held = holdFunction(value, s);
    if (!held) return nullptr;
    return [held](bool succeeded) { held->call({se::Value(succeeded)}); };
}

// Same ownership as loadCallback, but the script function receives two arguments: the audio id,
// then the path.
std::function<void(int, const std::string&)> finishCallback(const se::Value& value, se::CallState& s) {
    std::shared_ptr<ScriptCallback> held = holdFunction(value, s);
    if (!held) return nullptr;
    return [held](int audioId, const std::string& path) { held->call({se::Value(int32_t(audioId)), se::Value(path)}); };
}

// The default profile record goes with end(): its script object must not
// keep pointing at it.
void endAudio() {
    // Has to run before end(), while getDefaultProfile() still leads to the record that the script
    // object points at.
    korrin::bindings::detachWrapperOf(AudioEngine::getDefaultProfile());
    AudioEngine::end();
}

// (path, callback) or (path); a callback that is not a function loads without one.
bool preloadBody(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 1 && args.size() != 2) {
        se::binding::reportNoOverloadMatched(__FILE__, __LINE__, args.size());
        return false;
    }
    std::string path;
    seval_to_std_string(args[0], &path);
    // args[1] is read only when it exists; with one argument the engine gets an empty callback.
    AudioEngine::preload(path, args.size() == 2 ? loadCallback(args[1], s) : nullptr);
    return true;
}

// (id, callback); a callback that is not a function clears the instance's.
bool setFinishCallbackBody(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 2);
        return false;
    }
    int32_t audioId = 0;
    // Checked before the engine is touched, so a bad id leaves the callbacks already set as they
    // are.
    KR_CHECK_ARGUMENTS(seval_to_int32(args[0], &audioId));
    AudioEngine::setFinishCallback(audioId, finishCallback(args[1], s));
    return true;
}

// A string names a profile; a number or boolean is an audio id.
bool getProfileBody(se::CallState& s) {
    const se::ValueArray& args = s.args();
    AudioProfile* profile = nullptr;
    // Both forms take one argument, so its kind decides, not the count. The string "3" looks up a
    // profile named "3", while the number 3 looks up audio id 3. Other kinds, such as undefined,
    // are reported as matching no overload.
    if (args.size() == 1 && args[0].isString()) {
        profile = AudioEngine::getProfile(args[0].toString());
    } else if (args.size() == 1 && (args[0].isNumber() || args[0].isBoolean())) {
        int32_t audioId = 0;
        seval_to_int32(args[0], &audioId);
        profile = AudioEngine::getProfile(audioId);
    } else {
        se::binding::reportNoOverloadMatched(__FILE__, __LINE__, args.size());
        return false;
    }
    KR_CHECK_ARGUMENTS(se::Converter<AudioProfile*>::toValue(profile, &s.returnValue()));
    return true;
}

}  // namespace

// The three properties read and write fields of the native record directly, so a script that
// changes maxInstances on the default profile changes the engine's own record.
bool js_register_audioengine_AudioProfile(se::Object* ns) {
    return se::binding::registerClass<AudioProfile>(
               {"audioengine", "AudioProfile", ns, nullptr, &js_korrin_AudioProfile_proto, &js_korrin_AudioProfile_class},
               KR_CTOR(),
               KR_PROP(name, &AudioProfile::name, &AudioProfile::name),
               KR_PROP(maxInstances, &AudioProfile::maxInstances, &AudioProfile::maxInstances),
               KR_PROP(minDelay, &AudioProfile::minDelay, &AudioProfile::minDelay)) != nullptr;
}

// A play2d call with just a path is filled up with false, 1.0f and a null profile; the cast gives
// that null the pointer type of the parameter. The end row leads to endAudio, not straight to
// AudioEngine::end, so that the profile is detached first.
bool js_register_audioengine_AudioEngine(se::Object* ns) {
    return se::binding::registerClass<AudioEngine>(
               {"audioengine", "AudioEngine", ns, nullptr, nullptr, &js_korrin_AudioEngine_class},
               KR_STATIC_FUNC(lazyInit, &AudioEngine::lazyInit),
               KR_STATIC_FUNC(setCurrentTime, &AudioEngine::setCurrentTime),
               KR_STATIC_FUNC(getVolume, &AudioEngine::getVolume),
               KR_STATIC_FUNC(uncache, &AudioEngine::uncache),
               KR_STATIC_FUNC(resumeAll, &AudioEngine::resumeAll),
               KR_STATIC_FUNC(stopAll, &AudioEngine::stopAll),
               KR_STATIC_FUNC(pause, &AudioEngine::pause),
               KR_STATIC_FUNC(end, &endAudio),
               KR_STATIC_FUNC(getMaxAudioInstance, &AudioEngine::getMaxAudioInstance),
               KR_STATIC_FUNC(isEnabled, &AudioEngine::isEnabled),
               KR_STATIC_FUNC(getDurationFromFile, &AudioEngine::getDurationFromFile),
               KR_STATIC_FUNC(getCurrentTime, &AudioEngine::getCurrentTime),
               KR_STATIC_FUNC(setMaxAudioInstance, &AudioEngine::setMaxAudioInstance),
               KR_STATIC_FUNC(isLoop, &AudioEngine::isLoop),
               KR_STATIC_FUNC(pauseAll, &AudioEngine::pauseAll),
               KR_STATIC_FUNC(uncacheAll, &AudioEngine::uncacheAll),
               KR_STATIC_FUNC(setVolume, &AudioEngine::setVolume),
               KR_STATIC_FUNC(preload, &preloadBody),
               KR_STATIC_FUNC(setEnabled, &AudioEngine::setEnabled),
               KR_STATIC_FUNC_DEFAULTS(play2d, &AudioEngine::play2d, false, 1.0f,
                                       static_cast<const AudioProfile*>(nullptr)),
               KR_STATIC_FUNC(getState, &AudioEngine::getState),
               KR_STATIC_FUNC(resume, &AudioEngine::resume),
               KR_STATIC_FUNC(stop, &AudioEngine::stop),
               KR_STATIC_FUNC(getDuration, &AudioEngine::getDuration),
               KR_STATIC_FUNC(setLoop, &AudioEngine::setLoop),
               KR_STATIC_FUNC(getDefaultProfile, &AudioEngine::getDefaultProfile),
               KR_STATIC_FUNC(setFinishCallback, &setFinishCallbackBody),
               KR_STATIC_FUNC(getProfile, &getProfileBody),
               KR_STATIC_FUNC(getPlayingAudioCount, &AudioEngine::getPlayingAudioCount)) != nullptr;
}

bool js_register_module_audioengine(se::Object* global) {
    se::Value existing;
    se::Object* ns = nullptr;
    if (global->getProperty("jsb", &existing) && existing.isObject()) {
        ns = existing.toObject();
        // toObject() lends the pointer without a new reference. Taking one here puts this branch
        // level with the other, where createPlainObject already gives one, so a single decRef fits
        // both.
        ns->incRef();
    } else {
        ns = se::Object::createPlainObject();
        global->setProperty("jsb", se::Value(ns));
    }
    js_register_audioengine_AudioProfile(ns);
    js_register_audioengine_AudioEngine(ns);
    ns->decRef();
    // Runs while script objects can still be unrooted. The audio engine may keep its std::function
    // copies beyond that point, but they then hold empty callbacks.
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([] { ScriptCallback::releaseAll(); });
    return true;
}

#include "korrin/scripting/js-bindings/auto/jsb_korrin_audioengine_auto.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "audio/AudioEngine.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

using korrin::AudioEngine;
using korrin::AudioProfile;

se::ScriptClass* js_korrin_AudioEngine_class = nullptr;
se::ScriptClass* js_korrin_AudioProfile_class = nullptr;
se::Object* js_korrin_AudioProfile_proto = nullptr;

namespace {

// A script function that native code keeps (see the header). The function
// and the object it was called on stay rooted from creation until release.
class ScriptCallback {
public:
    ScriptCallback(se::Object* function, se::Object* thisObject) : _function(function), _thisObject(thisObject) {
        for (se::Object* object : {_function, _thisObject}) {
            if (object) {
                object->incRef();
                object->root();
            }
        }
        live().insert(this);
    }
    ~ScriptCallback() {
        release();
        live().erase(this);
    }
    ScriptCallback(const ScriptCallback&) = delete;
    ScriptCallback& operator=(const ScriptCallback&) = delete;

    void call(const se::ValueArray& args) {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        if (!_function || !engine->isValid()) return;
        v8::HandleScope scope(engine->getIsolate());
        // A throwing callback is reported by the script layer and otherwise ignored.
        _function->call(args, _thisObject);
        engine->discardException();
    }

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
        for (ScriptCallback* callback : live()) callback->release();
    }

private:
    static std::set<ScriptCallback*>& live() {
        static std::set<ScriptCallback*> callbacks;
        return callbacks;
    }

    se::Object* _function;
    se::Object* _thisObject;
};

// The callback held for a script value: empty unless the value is a function.
std::shared_ptr<ScriptCallback> holdFunction(const se::Value& value, se::CallState& s) {
    if (!value.isObject() || !value.toObject()->isFunction()) return nullptr;
    return std::make_shared<ScriptCallback>(value.toObject(), s.thisObject());
}

std::function<void(bool)> loadCallback(const se::Value& value, se::CallState& s) {
    std::shared_ptr<ScriptCallback> held = holdFunction(value, s);
    if (!held) return nullptr;
    return [held](bool succeeded) { held->call({se::Value(succeeded)}); };
}

std::function<void(int, const std::string&)> finishCallback(const se::Value& value, se::CallState& s) {
    std::shared_ptr<ScriptCallback> held = holdFunction(value, s);
    if (!held) return nullptr;
    return [held](int audioId, const std::string& path) { held->call({se::Value(int32_t(audioId)), se::Value(path)}); };
}

// The native calls whose script forms differ from the native signatures.
int play2dOnce(const std::string& path) { return AudioEngine::play2d(path); }
int play2dLooping(const std::string& path, bool loop) { return AudioEngine::play2d(path, loop); }
int play2dAtVolume(const std::string& path, bool loop, float volume) { return AudioEngine::play2d(path, loop, volume); }
int play2dWithProfile(const std::string& path, bool loop, float volume, AudioProfile* profile) {
    return AudioEngine::play2d(path, loop, volume, profile);
}
int stateOf(int audioId) { return int(AudioEngine::getState(audioId)); }

// The default profile record goes with end(): its script object must not
// keep pointing at it.
void endAudio() {
    if (se::Object* wrapper = se::Object::getByNativePtr(AudioEngine::getDefaultProfile())) {
        wrapper->clearPrivateData();
        wrapper->decRef();
    }
    AudioEngine::end();
}

}  // namespace

KR_STATIC(js_audioengine_AudioEngine_lazyInit, &AudioEngine::lazyInit)
KR_STATIC(js_audioengine_AudioEngine_setCurrentTime, &AudioEngine::setCurrentTime)
KR_STATIC(js_audioengine_AudioEngine_getVolume, &AudioEngine::getVolume)
KR_STATIC(js_audioengine_AudioEngine_uncache, &AudioEngine::uncache)
KR_STATIC(js_audioengine_AudioEngine_resumeAll, &AudioEngine::resumeAll)
KR_STATIC(js_audioengine_AudioEngine_stopAll, &AudioEngine::stopAll)
KR_STATIC(js_audioengine_AudioEngine_pause, &AudioEngine::pause)
KR_STATIC(js_audioengine_AudioEngine_end, &endAudio)
KR_STATIC(js_audioengine_AudioEngine_getMaxAudioInstance, &AudioEngine::getMaxAudioInstance)
KR_STATIC(js_audioengine_AudioEngine_isEnabled, &AudioEngine::isEnabled)
KR_STATIC(js_audioengine_AudioEngine_getDurationFromFile, &AudioEngine::getDurationFromFile)
KR_STATIC(js_audioengine_AudioEngine_getCurrentTime, &AudioEngine::getCurrentTime)
KR_STATIC(js_audioengine_AudioEngine_setMaxAudioInstance, &AudioEngine::setMaxAudioInstance)
KR_STATIC(js_audioengine_AudioEngine_isLoop, &AudioEngine::isLoop)
KR_STATIC(js_audioengine_AudioEngine_pauseAll, &AudioEngine::pauseAll)
KR_STATIC(js_audioengine_AudioEngine_uncacheAll, &AudioEngine::uncacheAll)
KR_STATIC(js_audioengine_AudioEngine_setVolume, &AudioEngine::setVolume)
KR_STATIC(js_audioengine_AudioEngine_setEnabled, &AudioEngine::setEnabled)
KR_BY_COUNT(js_audioengine_AudioEngine_play2d, &play2dOnce, &play2dLooping, &play2dAtVolume, &play2dWithProfile)
KR_STATIC(js_audioengine_AudioEngine_getState, &stateOf)
KR_STATIC(js_audioengine_AudioEngine_resume, &AudioEngine::resume)
KR_STATIC(js_audioengine_AudioEngine_stop, &AudioEngine::stop)
KR_STATIC(js_audioengine_AudioEngine_getDuration, &AudioEngine::getDuration)
KR_STATIC(js_audioengine_AudioEngine_setLoop, &AudioEngine::setLoop)
KR_STATIC(js_audioengine_AudioEngine_getDefaultProfile, &AudioEngine::getDefaultProfile)
KR_STATIC(js_audioengine_AudioEngine_getPlayingAudioCount, &AudioEngine::getPlayingAudioCount)

// (path, callback) or (path); a callback that is not a function loads without one.
bool js_audioengine_AudioEngine_preload(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 1 && args.size() != 2) {
        se::binding::reportNoOverloadMatched(__FILE__, __LINE__, args.size());
        return false;
    }
    std::string path;
    se::Converter<std::string>::fromValue(args[0], &path);
    AudioEngine::preload(path, args.size() == 2 ? loadCallback(args[1], s) : nullptr);
    return true;
}
KR_BIND_FUNCTION(js_audioengine_AudioEngine_preload)

// (id, callback); a callback that is not a function clears the instance's.
bool js_audioengine_AudioEngine_setFinishCallback(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 2);
        return false;
    }
    int32_t audioId = 0;
    KR_CHECK_ARGUMENTS(se::Converter<int32_t>::fromValue(args[0], &audioId));
    AudioEngine::setFinishCallback(audioId, finishCallback(args[1], s));
    return true;
}
KR_BIND_FUNCTION(js_audioengine_AudioEngine_setFinishCallback)

// A string names a profile; a number or boolean is an audio id.
bool js_audioengine_AudioEngine_getProfile(se::CallState& s) {
    const se::ValueArray& args = s.args();
    AudioProfile* profile = nullptr;
    if (args.size() == 1 && args[0].isString()) {
        profile = AudioEngine::getProfile(args[0].toString());
    } else if (args.size() == 1 && (args[0].isNumber() || args[0].isBoolean())) {
        int32_t audioId = 0;
        se::Converter<int32_t>::fromValue(args[0], &audioId);
        profile = AudioEngine::getProfile(audioId);
    } else {
        se::binding::reportNoOverloadMatched(__FILE__, __LINE__, args.size());
        return false;
    }
    KR_CHECK_ARGUMENTS(se::Converter<AudioProfile*>::toValue(profile, &s.returnValue()));
    return true;
}
KR_BIND_FUNCTION(js_audioengine_AudioEngine_getProfile)

KR_GETTER(js_audioengine_AudioProfile_get_name, &AudioProfile::name)
KR_SETTER(js_audioengine_AudioProfile_set_name, &AudioProfile::name)
KR_GETTER(js_audioengine_AudioProfile_get_maxInstances, &AudioProfile::maxInstances)
KR_SETTER(js_audioengine_AudioProfile_set_maxInstances, &AudioProfile::maxInstances)
KR_GETTER(js_audioengine_AudioProfile_get_minDelay, &AudioProfile::minDelay)
KR_SETTER(js_audioengine_AudioProfile_set_minDelay, &AudioProfile::minDelay)
KR_FINALIZER(js_korrin_AudioProfile_finalize, AudioProfile)
KR_CONSTRUCTOR(js_audioengine_AudioProfile_constructor, AudioProfile, js_korrin_AudioProfile_class,
               js_korrin_AudioProfile_finalize)

bool js_register_audioengine_AudioProfile(se::Object* ns) {
    auto* cls = se::ScriptClass::create("AudioProfile", ns, nullptr, js_audioengine_AudioProfile_constructor_v8);
    cls->defineProperty("name", js_audioengine_AudioProfile_get_name_v8, js_audioengine_AudioProfile_set_name_v8);
    cls->defineProperty("maxInstances", js_audioengine_AudioProfile_get_maxInstances_v8,
                        js_audioengine_AudioProfile_set_maxInstances_v8);
    cls->defineProperty("minDelay", js_audioengine_AudioProfile_get_minDelay_v8,
                        js_audioengine_AudioProfile_set_minDelay_v8);
    cls->defineFinalizeFunction(js_korrin_AudioProfile_finalize_v8);
    cls->install();
    se::binding::registerNativeClass<AudioProfile>(cls);
    js_korrin_AudioProfile_proto = cls->getProto();
    js_korrin_AudioProfile_class = cls;
    se::ScriptEngine::getInstance()->discardException();
    return true;
}

bool js_register_audioengine_AudioEngine(se::Object* ns) {
    struct StaticFunction {
        const char* name;
        v8::FunctionCallback function;
    };
    static const StaticFunction functions[] = {
        {"lazyInit", js_audioengine_AudioEngine_lazyInit_v8},
        {"setCurrentTime", js_audioengine_AudioEngine_setCurrentTime_v8},
        {"getVolume", js_audioengine_AudioEngine_getVolume_v8},
        {"uncache", js_audioengine_AudioEngine_uncache_v8},
        {"resumeAll", js_audioengine_AudioEngine_resumeAll_v8},
        {"stopAll", js_audioengine_AudioEngine_stopAll_v8},
        {"pause", js_audioengine_AudioEngine_pause_v8},
        {"end", js_audioengine_AudioEngine_end_v8},
        {"getMaxAudioInstance", js_audioengine_AudioEngine_getMaxAudioInstance_v8},
        {"isEnabled", js_audioengine_AudioEngine_isEnabled_v8},
        {"getDurationFromFile", js_audioengine_AudioEngine_getDurationFromFile_v8},
        {"getCurrentTime", js_audioengine_AudioEngine_getCurrentTime_v8},
        {"setMaxAudioInstance", js_audioengine_AudioEngine_setMaxAudioInstance_v8},
        {"isLoop", js_audioengine_AudioEngine_isLoop_v8},
        {"pauseAll", js_audioengine_AudioEngine_pauseAll_v8},
        {"uncacheAll", js_audioengine_AudioEngine_uncacheAll_v8},
        {"setVolume", js_audioengine_AudioEngine_setVolume_v8},
        {"preload", js_audioengine_AudioEngine_preload_v8},
        {"setEnabled", js_audioengine_AudioEngine_setEnabled_v8},
        {"play2d", js_audioengine_AudioEngine_play2d_v8},
        {"getState", js_audioengine_AudioEngine_getState_v8},
        {"resume", js_audioengine_AudioEngine_resume_v8},
        {"stop", js_audioengine_AudioEngine_stop_v8},
        {"getDuration", js_audioengine_AudioEngine_getDuration_v8},
        {"setLoop", js_audioengine_AudioEngine_setLoop_v8},
        {"getDefaultProfile", js_audioengine_AudioEngine_getDefaultProfile_v8},
        {"setFinishCallback", js_audioengine_AudioEngine_setFinishCallback_v8},
        {"getProfile", js_audioengine_AudioEngine_getProfile_v8},
        {"getPlayingAudioCount", js_audioengine_AudioEngine_getPlayingAudioCount_v8},
    };
    auto* cls = se::ScriptClass::create("AudioEngine", ns, nullptr, nullptr);
    for (const StaticFunction& entry : functions) cls->defineStaticFunction(entry.name, entry.function);
    cls->install();
    js_korrin_AudioEngine_class = cls;
    se::ScriptEngine::getInstance()->discardException();
    return true;
}

bool js_register_module_audioengine(se::Object* global) {
    se::Value existing;
    se::Object* ns = nullptr;
    if (global->getProperty("jsb", &existing) && existing.isObject()) {
        ns = existing.toObject();
        ns->incRef();
    } else {
        ns = se::Object::createPlainObject();
        global->setProperty("jsb", se::Value(ns));
    }
    js_register_audioengine_AudioProfile(ns);
    js_register_audioengine_AudioEngine(ns);
    ns->decRef();
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([] { ScriptCallback::releaseAll(); });
    return true;
}

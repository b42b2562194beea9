// The audio engine for the scripts: jsb.AudioEngine (static functions) and
// jsb.AudioProfile (name, maxInstances, minDelay).
//
// Design decisions:
// - A script function handed to "preload" or "setFinishCallback" is rooted,
//   with the object it was called on, only while native code holds it: it is
//   released when it has run, when the sound goes, when it is replaced, and
//   at the latest when the script engine cleans up (calls after that do
//   nothing).
// - Profiles handed out by "getDefaultProfile" and "getProfile" are the
//   engine's own records; their script objects never delete them, and
//   "end" detaches the default record's object before the record goes.
//
// Threading: script engine thread (the main thread) only.
#pragma once

namespace se {
class Object;
class ScriptClass;
}  // namespace se

extern se::ScriptClass* js_korrin_AudioEngine_class;
extern se::ScriptClass* js_korrin_AudioProfile_class;
extern se::Object* js_korrin_AudioProfile_proto;

bool js_register_audioengine_AudioProfile(se::Object* ns);
bool js_register_audioengine_AudioEngine(se::Object* ns);
// Registers both in the "jsb" object of the global (created when missing).
bool js_register_module_audioengine(se::Object* global);

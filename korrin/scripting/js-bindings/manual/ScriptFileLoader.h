// How the script engine reads script files: the file delegate, the script key
// it decrypts with, and the operation that runs a script file.
//
// Every script is looked up in its compiled form first: the same name with
// its last extension replaced by ".jsc" (main.js -> main.jsc). A compiled file
// is one XXTEA container under the script key whose payload is the script
// text or a gzip stream of it; there is no header of its own. When no compiled
// file exists the plain file is read through FileUtils. A compiled file that
// fails to decrypt or inflate is final for that request: the plain file beside
// it is not used.
//
// Design decisions:
// - The script key is a setting, never part of the program and never logged:
//   loadScriptKeySetting() reads it from the environment variable
//   KORRIN_SCRIPT_KEY, else from the line "script_key=<key>" of the file
//   "korrin.settings" in the game folder. The key's bytes are used as they
//   stand (XXTEA pads keys shorter than 16 bytes with zeros).
// - Error lines go to the script layer's log in the report form with the
//   source location; a report names the file, never the key.
//
// Threading: main thread only (the script engine's thread). The key is
// written during start-up, before any script runs.
#pragma once

#include <string>

#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"

namespace se {
class Value;
}

// The compiled-script suffix.
extern const char* const kCompiledScriptSuffix;  // ".jsc"

void setScriptDecryptionKey(const std::string& key);

// Builds the process-wide delegate on first use and hands a copy to the
// script engine; every call installs again (the engine drops it at restart).
void installScriptFileDelegate();

// Runs a script file through the engine; false when no text was read or the
// evaluation failed. rval (may be null) receives the evaluation's value.
bool runScriptFile(const std::string& path, se::Value* rval);

// The path without its last extension: the text before the last '.', unless
// there is none or it is the first character (then the whole path).
std::string removeFileExt(const std::string& path);

// The delegate that installScriptFileDelegate hands to the engine (built on
// first use). Usable without a running engine.
const se::ScriptEngine::FileDelegate& getScriptFileDelegate();

namespace korrin {

// The settings file in the game folder and the name of its key line.
extern const char* const kScriptSettingsFileName;  // "korrin.settings"
extern const char* const kScriptKeySettingName;    // "script_key"
extern const char* const kScriptKeyEnvironmentVariable;  // "KORRIN_SCRIPT_KEY"

// The script key from the environment, else from gameFolder's settings file
// ("" when neither has one; the first such call of the process writes one
// warning line to the engine's log). The start-up hands the result to
// setScriptDecryptionKey.
std::string loadScriptKeySetting(const std::string& gameFolder);

}  // namespace korrin

// The player's settings: each is an environment variable, else a line
// "name=value" of the file "korrin.settings" in the game folder (one setting a
// line, '#' starts a comment line, blanks around name and value are not part of
// them, the last line of a name counts).
//
// Threading: any thread (the file is read through FileUtils at each call).
#pragma once

#include <string>

namespace korrin {

extern const char* const kSettingsFileName;  // "korrin.settings"

// The setting's value, or "" when neither the environment nor the file has one.
std::string loadSetting(const std::string& gameFolder, const char* environmentVariable, const char* name);

}  // namespace korrin

/*
 * Looks up one setting, first in the environment and then by scanning the settings file line by
 * line. The file is read again on each look-up that reaches it, so nothing is cached between
 * calls.
 */
#include "platform/Settings.h"

#include <cstdlib>

#include "base/FileUtils.h"

namespace korrin {

const char* const kSettingsFileName = "korrin.settings";

namespace {

std::string trimmed(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string loadSetting(const std::string& gameFolder, const char* environmentVariable, const char* name) {
    const char* fromEnvironment = std::getenv(environmentVariable);
    // A variable that is set but empty counts as absent, so it can't blank out a value from the
    // file.
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') return fromEnvironment;

    std::string settingsPath = gameFolder;
    if (!settingsPath.empty() && settingsPath.back() != '/') settingsPath += '/';
    settingsPath += kSettingsFileName;
    const std::string settings = FileUtils::getInstance()->getStringFromFile(settingsPath);

    std::string value;
    size_t lineStart = 0;
    while (lineStart < settings.size()) {
        size_t lineEnd = settings.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = settings.size();
        const std::string line = trimmed(settings.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        // The scan goes on after a match, so a later "name=" resets the value to empty. Only the
        // first '=' splits the line: "a = b=c" gives "b=c".
        if (trimmed(line.substr(0, equals)) == name) value = trimmed(line.substr(equals + 1));
    }
    return value;
}

}  // namespace korrin

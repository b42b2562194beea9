// Our stand-in for loading the publisher SDK library: a shared library that
// the program opens once with dlopen, by an absolute path in the executable's
// folder, and whose functions are looked up by name at each call.
//
// The file name is a setting: the environment variable KORRIN_SDK_LIBRARY, else
// the line "sdk_library=..." of "korrin.settings" in the game folder, else
// "libVelquayDLL.so". A name with a '/' is refused (the library always comes
// from the executable's own folder).
//
// Threading: loadSdkLibrary once on the main thread before any lookup;
// sdkLibrarySymbol on any thread afterwards.
#pragma once

#include <string>

namespace korrin {

extern const char* const kSdkLibraryEnvironmentVariable;  // "KORRIN_SDK_LIBRARY"
extern const char* const kSdkLibrarySettingName;          // "sdk_library"
extern const char* const kDefaultSdkLibraryName;          // "libVelquayDLL.so"

// Opens the library named by the setting (once; later calls return the first
// result). False, with a log line, when it cannot be opened.
bool loadSdkLibrary(const std::string& gameFolder);
// The function of the loaded library, or null (no library, no such function).
void* sdkLibrarySymbol(const char* name);

// Where the system would show a modal message box: an error log line
// "E/SDK: <caption>: <text>". Nothing here ever blocks on the user.
void showSdkMessage(const char* text, const char* caption);

}  // namespace korrin

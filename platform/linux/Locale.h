// The user's language as the environment names it. The locale name comes
// from the first non-empty of LC_ALL, LC_MESSAGES and LANG; "C", "POSIX" and
// an empty name count as English. Languages are reported as Windows primary
// language ids (the low byte of a locale id) so that one table maps them to
// the script-visible language on every platform.
//
// Threading: any thread (reads the environment only).
#pragma once

#include <string>

namespace korrin {

// The user's locale name, e.g. "de_DE.UTF-8"; "" when none is set.
std::string userLocaleName();
// ISO 639 language code of a locale name ("de_DE.UTF-8" -> "de"); "en" for
// "C", "POSIX" and "".
std::string languageCodeOfLocale(const std::string& localeName);
// Windows primary language id of a locale name (German 0x07, Swedish 0x1D);
// 0x09 (English) for "C", "POSIX" and ""; 0 for a language without an id.
int primaryLanguageIdOfLocale(const std::string& localeName);

}  // namespace korrin

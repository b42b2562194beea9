// The locale's code page: the codeset of the user's LC_CTYPE locale
// (nl_langinfo(CODESET)), read once per process without changing the
// program's own locale. The C/POSIX locale counts as UTF-8.
//
// Threading: any thread.
#pragma once

#include <string>

namespace korrin {

// The codeset name iconv knows, e.g. "UTF-8" or "ISO-8859-1".
const std::string& localeCodeset();
bool isUtf8Codeset(const std::string& codeset);
// UTF-8 text in the given codeset; characters it lacks, and malformed input,
// become '?'. An unknown codeset gives "".
std::string utf8ToCodeset(const std::string& utf8, const std::string& codeset);

}  // namespace korrin

namespace korrin {

// Text in the locale's code page as UTF-8 (the reverse of utf8ToAnsi): a
// UTF-8 locale passes the bytes through; in another one each byte sequence
// the codeset cannot read becomes '?'.
std::string ansiToUtf8(const std::string& text);

}  // namespace korrin

// Opens a web or mail address with the desktop's handler (xdg-open), started
// directly with the address as its one argument: no shell sees the text.
// Only http, https and mailto addresses are handed on; anything else (files,
// script URLs, option-like texts) is refused.
//
// Threading: any thread. The handler runs on its own; a detached thread
// reaps it so that no zombie process stays behind.
#pragma once

#include <string>

namespace korrin {

// True for addresses that begin with "http://", "https://" or "mailto:"
// (scheme in any case) and contain no control characters.
bool isOpenableUrl(const std::string& url);
// False when the address is refused or the handler could not be started.
bool openUrlWithDesktop(const std::string& url);

}  // namespace korrin

// The audio debug log: every message of the decoders, caches, players and
// the OpenAL back end goes here. Each message text carries its own level
// letter, tag and source line ("E/AudioCache (192): ..."); a line break is
// appended. The text reaches the debugger-output sink only (see
// platform/Log.h), never standard output; with no sink installed (no
// debugger on this platform) it goes to standard error.
//
// Threading: any thread.
#pragma once

namespace korrin {

void audioDebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace korrin

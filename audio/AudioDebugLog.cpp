#include "audio/AudioDebugLog.h"

#include <cstdarg>
#include <cstdio>

#include "platform/Log.h"

namespace korrin {

void audioDebugLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    size_t length = 0;
    std::unique_ptr<char[]> buffer = formatLogLine(format, arguments, &length);
    va_end(arguments);
    if (!buffer) return;
    if (hasDebugOutputSink()) {
        writeDebugOutputText(buffer.get(), length);
    } else {
        // No debugger to show it: a developer still sees why a sound is silent.
        fwrite(buffer.get(), 1, length, stderr);
    }
}

}  // namespace korrin

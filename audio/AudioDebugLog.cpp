#include "audio/AudioDebugLog.h"

#include <cstdarg>

#include "platform/Log.h"

namespace korrin {

void audioDebugLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    size_t length = 0;
    std::unique_ptr<char[]> buffer = formatLogLine(format, arguments, &length);
    va_end(arguments);
    if (buffer) writeDebugOutputText(buffer.get(), length);
}

}  // namespace korrin

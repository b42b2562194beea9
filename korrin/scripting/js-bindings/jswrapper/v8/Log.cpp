/*
 * Formats printf-style script messages into one heap text and writes it to standard output or
 * standard error. Both variadic entry points pass their arguments to logToStream, which writes
 * nothing when formatting yields no text.
 */
#include "korrin/scripting/js-bindings/jswrapper/v8/Log.h"

#include "platform/Log.h"

namespace se {

void logToStream(FILE* stream, const char* format, va_list args) {
    size_t length = 0;
    std::unique_ptr<char[]> text = korrin::formatLogText(format, args, 3, &length);
    if (text) korrin::writeLogText(stream, text.get(), length);
}

void logDebug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logToStream(stdout, format, args);
    va_end(args);
}

void logError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logToStream(stderr, format, args);
    va_end(args);
}

}  // namespace se

#include "korrin/scripting/js-bindings/jswrapper/v8/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace se {

namespace {

// Formats into a heap buffer that doubles until the whole text fits (the
// last three bytes of each buffer stay unused). Null when allocation fails.
char* formatWhole(const char* format, va_list args, size_t* length) {
    size_t size = kScriptLogPieceSize;
    for (;;) {
        char* buffer = static_cast<char*>(malloc(size));
        if (buffer == nullptr) {
            return nullptr;
        }
        va_list copy;
        va_copy(copy, args);
        const int written = vsnprintf(buffer, size - 3, format, copy);
        va_end(copy);
        if (written < 0) {
            free(buffer);
            return nullptr;
        }
        if (static_cast<size_t>(written) < size - 3) {
            *length = static_cast<size_t>(written);
            return buffer;
        }
        free(buffer);
        size *= 2;
    }
}

}  // namespace

void logToStream(FILE* stream, const char* format, va_list args) {
    size_t length = 0;
    char* text = formatWhole(format, args, &length);
    if (text == nullptr) {
        return;
    }
    char piece[kScriptLogPieceSize + 1];
    for (size_t offset = 0; offset < length; offset += kScriptLogPieceSize) {
        const size_t pieceLength = std::min(kScriptLogPieceSize, length - offset);
        memcpy(piece, text + offset, pieceLength);
        piece[pieceLength] = '\0';
        // The console takes UTF-8; a character split at a piece boundary
        // then reaches it intact across the two writes.
        fprintf(stream, "%s", piece);
        fflush(stream);
    }
    fflush(stdout);
    free(text);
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

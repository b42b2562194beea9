// The script layer's own log: printf-style lines from the script engine and
// every binding, kept apart from the engine's general log (korrin::log).
//
// se::logDebug writes to standard output, se::logError to standard error;
// both also hand the text to the debugger-output sink, through the writer
// that the engine log shares (korrin::writeLogText). The functions add
// nothing of their own (no prefix, no time, no line break): callers build the
// "D/jswrapper (line): " / "E/jswrapper (line): " prefix, most simply through
// SE_LOG_DEBUG / SE_LOG_ERROR below.
//
// Design decisions:
// - No message is ever cut: the text is formatted into a heap buffer that
//   doubles until it fits, then written in pieces of kScriptLogPieceSize bytes.
// - The stream gets each piece in the locale's code page (UTF-8 under the
//   C locale), the debugger output as UTF-16.
//
// Threading: no state between calls, no lock; any thread may log, and pieces
// of concurrent calls may interleave on the stream.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "platform/Log.h"

namespace se {

// Bytes per piece handed to the stream and the debugger output.
constexpr size_t kScriptLogPieceSize = korrin::kLogPieceSize;

void logDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logToStream(FILE* stream, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

}  // namespace se

// The conventional line forms: "D/jswrapper (123): ..." and "E/jswrapper (123): ...".
#define SE_LOG_DEBUG(format, ...) ::se::logDebug("D/jswrapper (%d): " format, __LINE__, ##__VA_ARGS__)
#define SE_LOG_ERROR(format, ...) ::se::logError("E/jswrapper (%d): " format, __LINE__, ##__VA_ARGS__)

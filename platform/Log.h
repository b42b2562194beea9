// The engine's general log and the text conversions of the platform layer.
//
// korrin::log formats like printf and writes one line, cut into pieces of
// 16,384 bytes, to two places: the debugger-output sink (UTF-16, one call per
// piece) and standard output (in the locale's code page). The script layer's
// log (se::logDebug / se::logError) writes through the same two functions. The debugger-output
// sink does nothing until one is installed; tests install one to capture.
//
// Design decisions:
// - UTF-16 text is char16_t / std::u16string throughout, never wchar_t.
// - The "ANSI code page" is the codeset of the current locale
//   (nl_langinfo(CODESET)) reached through iconv; the C/POSIX locale counts
//   as UTF-8.
// - Conversions never fail loudly: invalid input gives an empty string.
//
// Threading: log and the conversions keep no shared state and may run on any
// thread. setDebugOutputSink swaps the sink under a lock; the sink itself is
// called under that lock, so it sees whole pieces of one line at a time.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace korrin {

// Size of one piece of a log line as handed to the sinks.
constexpr size_t kLogPieceSize = 16384;

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The two halves of every log of the system (this one and the script
// layer's). formatLogText formats into a buffer that starts at kLogPieceSize
// bytes and doubles until the text fits with `reserve` bytes to spare; null
// when memory runs out or the format fails. writeLogText hands the text to
// the debugger-output sink and to `stream` in pieces of kLogPieceSize bytes.
std::unique_ptr<char[]> formatLogText(const char* format, va_list arguments, size_t reserve, size_t* length)
    __attribute__((format(printf, 1, 0)));
void writeLogText(FILE* stream, const char* text, size_t length);
// formatLogText with a line break appended (counted in *length).
std::unique_ptr<char[]> formatLogLine(const char* format, va_list arguments, size_t* length)
    __attribute__((format(printf, 1, 0)));
// The same pieces to the debugger-output sink alone (the audio debug log).
void writeDebugOutputText(const char* text, size_t length);

// Receives one piece of a log line (at most kLogPieceSize bytes of UTF-8,
// converted to UTF-16). An empty function restores the default (no output).
using DebugOutputSink = std::function<void(const std::u16string& piece)>;
void setDebugOutputSink(DebugOutputSink sink);
bool hasDebugOutputSink();

// UTF-8 -> UTF-16; stops at the first zero byte; invalid input gives "".
std::u16string utf8ToWide(const std::string& text);
// UTF-16 -> UTF-8; stops at the first zero character; invalid input gives "".
std::string wideToUtf8(const std::u16string& text);
// UTF-8 -> the locale's code page; unrepresentable characters become "?".
std::string utf8ToAnsi(const std::string& text);
// UTF-16 -> the locale's code page; unrepresentable characters become "?".
std::string wideToAnsi(const std::u16string& text);

}  // namespace korrin

/*
 * Formats printf-style text and writes it in pieces of bounded size to the debug sink and a stdio
 * stream, and converts strings between UTF-8, UTF-16 and the locale's codeset. A log call first
 * formats the whole line into one heap buffer, then cuts it up; each piece goes to the sink before
 * the stream. The sink is shared by all threads and guarded by one mutex. If formatting fails,
 * nothing is written.
 */
#include "platform/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "base/StringUtils.h"
#include "platform/linux/Codeset.h"

namespace korrin {

namespace {

// Not recursive and held while the sink runs, so a sink must not log or call setDebugOutputSink()
// or hasDebugOutputSink() itself.
std::mutex sinkMutex;
DebugOutputSink debugOutputSink;

// UTF-8 to UTF-16 that keeps going past malformed bytes (each becomes
// U+FFFD), so a piece cut inside a character still reaches the debugger.
std::u16string utf8ToWideReplacing(const char* text, size_t length) {
    // One unit per input byte is enough: a four-byte sequence needs two units, shorter ones need
    // one, and so does a replaced byte.
    std::u16string result(length, u'\0');
    const uint8_t* source = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* sourceEnd = source + length;
    uint16_t* target = reinterpret_cast<uint16_t*>(&result[0]);
    uint16_t* targetEnd = target + length;
    while (source < sourceEnd) {
        UtfConversionResult status =
            convertUtf8ToUtf16(&source, sourceEnd, &target, targetEnd, UtfConversionMode::STRICT);
        if (status == UtfConversionResult::OK) break;
        if (status == UtfConversionResult::TARGET_EXHAUSTED) break;  // cannot happen: one unit per byte at most
        *target++ = 0xFFFD;
        // The conversion has already moved both pointers past the good part, so this skips just
        // the bad byte and the loop resumes after it.
        ++source;
    }
    result.resize(size_t(target - reinterpret_cast<uint16_t*>(&result[0])));
    return result;
}

void writeDebugPiece(const char* piece, size_t length) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (debugOutputSink) debugOutputSink(utf8ToWideReplacing(piece, length));
}

// Calls write(piece, length) for each piece of kLogPieceSize bytes; a piece
// ends at its first zero byte, as a C string would.
template <class Write>
void forEachPiece(const char* text, size_t length, Write write) {
    // 40,000 bytes give pieces of 16,384, 16,384 and 7,232. A zero byte drops the rest of its own
    // piece only, since the offset still moves by the full piece size.
    for (size_t offset = 0; offset < length; offset += kLogPieceSize) {
        size_t pieceLength = length - offset < kLogPieceSize ? length - offset : kLogPieceSize;
        write(text + offset, strnlen(text + offset, pieceLength));
    }
}

void writePiece(FILE* stream, const char* piece, size_t length) {
    writeDebugPiece(piece, length);
    const std::string& codeset = localeCodeset();
    if (isUtf8Codeset(codeset)) {
        fwrite(piece, 1, length, stream);
    } else {
        std::string converted = utf8ToCodeset(std::string(piece, length), codeset);
        fwrite(converted.data(), 1, converted.size(), stream);
    }
}

}  // namespace

void setDebugOutputSink(DebugOutputSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    debugOutputSink = std::move(sink);
}

bool hasDebugOutputSink() {
    std::lock_guard<std::mutex> lock(sinkMutex);
    return bool(debugOutputSink);
}

std::unique_ptr<char[]> formatLogText(const char* format, va_list arguments, size_t reserve, size_t* length) {
    size_t size = kLogPieceSize;
    for (;;) {
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
        if (!buffer) return nullptr;
        va_list copy;
        // vsnprintf uses up the list it is given, so each attempt needs its own copy of the
        // arguments.
        va_copy(copy, arguments);
        const int written = vsnprintf(buffer.get(), size - reserve, format, copy);
        va_end(copy);
        if (written < 0) return nullptr;  // an encoding error: the text cannot be produced
        // The count leaves out the terminator, hence the strict comparison. With reserve = 3 the
        // first buffer takes up to 16,380 bytes of text; 16,381 makes it double to 32,768. reserve
        // must be below kLogPieceSize, or the unsigned subtraction wraps.
        if (size_t(written) < size - reserve) {
            *length = size_t(written);
            return buffer;
        }
        size *= 2;
    }
}

void writeLogText(FILE* stream, const char* text, size_t length) {
    forEachPiece(text, length, [stream](const char* piece, size_t pieceLength) { writePiece(stream, piece, pieceLength); });
    fflush(stream);
}

void writeDebugOutputText(const char* text, size_t length) { forEachPiece(text, length, writeDebugPiece); }

std::unique_ptr<char[]> formatLogLine(const char* format, va_list arguments, size_t* length) {
    // Three bytes stay free for the line break and the terminator.
    std::unique_ptr<char[]> buffer = formatLogText(format, arguments, 3, length);
    if (!buffer) return nullptr;
    buffer[*length] = '\n';
    buffer[*length + 1] = '\0';
    *length += 1;
    return buffer;
}

void log(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    size_t length = 0;
    std::unique_ptr<char[]> buffer = formatLogLine(format, arguments, &length);
    va_end(arguments);
    if (buffer) writeLogText(stdout, buffer.get(), length);
}

std::u16string utf8ToWide(const std::string& text) {
    std::u16string result;
    // Copying through c_str() cuts the text at its first zero byte: "ab", zero, "cd" converts as
    // "ab".
    if (!StringUtils::UTF8ToUTF16(std::string(text.c_str()), result)) return std::u16string();
    return result;
}

std::string wideToUtf8(const std::u16string& text) {
    std::string result;
    if (!StringUtils::UTF16ToUTF8(std::u16string(text.c_str()), result)) return std::string();
    return result;
}

std::string utf8ToAnsi(const std::string& text) {
    std::string utf8(text.c_str());
    // Malformed input gives "" whatever the codeset, as utf8ToWide does.
    const uint8_t* cursor = reinterpret_cast<const uint8_t*>(utf8.data());
    // Checked before the codeset is looked at, because the UTF-8 branch returns the bytes without
    // converting them.
    if (!isLegalUtf8String(&cursor, cursor + utf8.size())) return std::string();
    const std::string& codeset = localeCodeset();
    if (isUtf8Codeset(codeset)) return utf8;
    return utf8ToCodeset(utf8, codeset);
}

std::string wideToAnsi(const std::u16string& text) { return utf8ToAnsi(wideToUtf8(text)); }

}  // namespace korrin

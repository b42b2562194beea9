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

std::mutex sinkMutex;
DebugOutputSink debugOutputSink;

// UTF-8 to UTF-16 that keeps going past malformed bytes (each becomes
// U+FFFD), so a piece cut inside a character still reaches the debugger.
std::u16string utf8ToWideReplacing(const char* text, size_t length) {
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
        ++source;
    }
    result.resize(size_t(target - reinterpret_cast<uint16_t*>(&result[0])));
    return result;
}

void writePiece(const char* piece, size_t length) {
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        if (debugOutputSink) debugOutputSink(utf8ToWideReplacing(piece, length));
    }
    const std::string& codeset = localeCodeset();
    if (isUtf8Codeset(codeset)) {
        fwrite(piece, 1, length, stdout);
    } else {
        std::string converted = utf8ToCodeset(std::string(piece, length), codeset);
        fwrite(converted.data(), 1, converted.size(), stdout);
    }
}

}  // namespace

void setDebugOutputSink(DebugOutputSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    debugOutputSink = std::move(sink);
}

void log(const char* format, ...) {
    size_t size = kLogPieceSize;
    std::unique_ptr<char[]> buffer;
    int length = 0;
    for (;;) {
        buffer.reset(new (std::nothrow) char[size]);
        if (!buffer) return;
        va_list arguments;
        va_start(arguments, format);
        length = vsnprintf(buffer.get(), size - 3, format, arguments);
        va_end(arguments);
        if (length < 0) return;  // an encoding error: the line cannot be produced
        if (size_t(length) < size - 3) break;
        size *= 2;
    }
    buffer[length] = '\n';
    buffer[length + 1] = '\0';
    const size_t total = size_t(length) + 1;

    for (size_t offset = 0; offset < total; offset += kLogPieceSize) {
        size_t pieceLength = total - offset < kLogPieceSize ? total - offset : kLogPieceSize;
        // A piece ends at its first zero byte, as a C string would.
        pieceLength = strnlen(buffer.get() + offset, pieceLength);
        writePiece(buffer.get() + offset, pieceLength);
    }
    fflush(stdout);
}

std::u16string utf8ToWide(const std::string& text) {
    std::u16string result;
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
    // Malformed input gives "" whatever the codeset, as the UTF-16 step would.
    if (utf8ToWide(utf8).empty()) return std::string();
    const std::string& codeset = localeCodeset();
    if (isUtf8Codeset(codeset)) return utf8;
    return utf8ToCodeset(utf8, codeset);
}

std::string wideToAnsi(const std::u16string& text) { return utf8ToAnsi(wideToUtf8(text)); }

}  // namespace korrin

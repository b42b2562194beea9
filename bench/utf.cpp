// UTF-8 to UTF-16 of a mixed text (ASCII, Latin, CJK, emoji), beside glibc's
// iconv and a plain unchecked decoding loop doing the same work in the same
// run.
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <string>

#include "RepeatedText.h"
#include "base/StringUtils.h"
#include "platform/linux/Codeset.h"

namespace {

std::string mixedText()
{
    // 63 bytes of UTF-8 that become 49 UTF-16 units: two accented letters of 2 bytes, four CJK
    // characters of 3 and two emoji of 4, the rest ASCII.
    const std::string piece =
        "Score: 1200 points \xC3\xA9t\xC3\xA9 \xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C "
        "\xF0\x9F\x98\x80\xF0\x9F\x8E\xAE level complete! ";
    std::string text;
    // Only whole pieces are added, so no sequence is cut: 261 copies, 16,443 bytes.
    while (text.size() < 16 * 1024)
        text += piece;
    return text;
}

void BM_StringUtilsUtf8ToUtf16(benchmark::State& state)
{
    const std::string text = mixedText();
    // Lives outside the loop so that its storage can be reused from one iteration to the next.
    std::u16string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(korrin::StringUtils::UTF8ToUTF16(text, out));
        benchmark::DoNotOptimize(out.data());
    }
    // Counts input bytes, as the other converters here do, so the rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StringUtilsUtf8ToUtf16);

void BM_IconvUtf8ToUtf16(benchmark::State& state)
{
    const std::string text = mixedText();
    // Naming the byte order keeps iconv from writing a byte order mark in front of the text.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    // iconv_open reports failure as -1 cast to the handle type, not as null.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::u16string out;
    for (auto _ : state) {
        // One unit per input byte is always enough: 1 to 3 bytes make one unit, 4 bytes make two.
        out.assign(text.size(), u'\0');
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* target = reinterpret_cast<char*>(&out[0]);
        std::size_t outLeft = out.size() * sizeof(char16_t);
        // Puts the descriptor back into its initial state before it is used again.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(iconv(cd, &in, &inLeft, &target, &outLeft));
        // iconv lowered outLeft by the bytes it wrote. Of 16,443 units 12,789 are used, leaving
        // 7,308 bytes or 3,654 units to cut off.
        out.resize(out.size() - outLeft / sizeof(char16_t));
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IconvUtf8ToUtf16);

// No validation at all: the floor any checked converter is measured against.
void BM_PlainLoopUtf8ToUtf16(benchmark::State& state)
{
    const std::string text = mixedText();
    std::u16string out;
    for (auto _ : state) {
        out.clear();
        // The same upper bound as for iconv, so push_back never has to grow the string.
        out.reserve(text.size());
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
        const unsigned char* end = p + text.size();
        while (p < end) {
            uint32_t ch = *p;
            // The lead byte alone picks the length, and the bytes after it are read unchecked, so
            // the text must be well formed.
            if (ch < 0x80) {
                ++p;
            } else if (ch < 0xE0) {
                ch = ((ch & 0x1F) << 6) | (p[1] & 0x3F);
                p += 2;
            } else if (ch < 0xF0) {
                // E4 BD A0 gives 0x4000 | 0xF40 | 0x20 = 0x4F60.
                ch = ((ch & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
                p += 3;
            } else {
                ch = ((ch & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
                p += 4;
            }
            // Code points past 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, whose upper
            // bits give 0xD83D and lower ten bits 0xDE00.
            if (ch >= 0x10000) {
                ch -= 0x10000;
                out.push_back(static_cast<char16_t>(0xD800 + (ch >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + (ch & 0x3FF)));
            } else {
                out.push_back(static_cast<char16_t>(ch));
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PlainLoopUtf8ToUtf16);

} // namespace

namespace {

// UTF-8 to a single-byte codeset: 64 KB of characters the codeset lacks, beside 64 KB it has.
void BM_Utf8ToLatin1(benchmark::State& state, const char* piece)
{
    const std::string text = korrin::bench::repeatedTo(64 * 1024, piece);
    for (auto _ : state)
        benchmark::DoNotOptimize(korrin::utf8ToCodeset(text, "ISO-8859-1"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
// U+1F600 lies far beyond U+00FF, the last character of ISO-8859-1, while the text below stays
// within it.
BENCHMARK_CAPTURE(BM_Utf8ToLatin1, all_missing, "\xF0\x9F\x98\x80");
BENCHMARK_CAPTURE(BM_Utf8ToLatin1, all_present, "caf\xC3\xA9 ");

} // namespace

#include "platform/linux/Codeset.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include "base/StringUtils.h"

namespace korrin {

namespace {

std::string readLocaleCodeset() {
    locale_t userLocale = newlocale(LC_CTYPE_MASK, "", locale_t(0));
    if (userLocale == locale_t(0)) return "UTF-8";
    std::string codeset = nl_langinfo_l(CODESET, userLocale);
    freelocale(userLocale);
    // The C/POSIX locale reports plain ASCII; its bytes pass through as UTF-8.
    if (codeset.empty() || codeset == "ANSI_X3.4-1968" || strcasecmp(codeset.c_str(), "ASCII") == 0) return "UTF-8";
    return codeset;
}

}  // namespace

const std::string& localeCodeset() {
    static const std::string codeset = readLocaleCodeset();
    return codeset;
}

bool isUtf8Codeset(const std::string& codeset) {
    return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "UTF8") == 0;
}

std::string utf8ToCodeset(const std::string& utf8, const std::string& codeset) {
    if (utf8.empty()) return std::string();
    iconv_t converter = iconv_open(codeset.c_str(), "UTF-8");
    if (converter == iconv_t(-1)) return std::string();

    // One pass, iconv handed one character at a time: given the whole rest
    // of the text, a failing call costs as much as that rest (iconv converts
    // ahead before it notices), which made text full of characters the
    // codeset lacks quadratic.
    std::string result;
    result.reserve(utf8.size());
    const auto* cursor = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto* end = cursor + utf8.size();
    char buffer[32];
    while (cursor < end) {
        // A malformed or cut sequence is one '?' for its first byte.
        const size_t length = size_t(utf8SequenceLength(*cursor));
        if (!isLegalUtf8Sequence(cursor, end)) {
            result += '?';
            ++cursor;
            continue;
        }
        char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(cursor));
        size_t inLeft = length;
        char* out = buffer;
        size_t outLeft = sizeof(buffer);
        if (iconv(converter, &in, &inLeft, &out, &outLeft) == size_t(-1)) {
            // A character the codeset lacks.
            result += '?';
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        } else {
            result.append(buffer, size_t(out - buffer));
        }
        cursor += length;
    }
    char* out = buffer;
    size_t outLeft = sizeof(buffer);
    iconv(converter, nullptr, nullptr, &out, &outLeft);
    result.append(buffer, size_t(out - buffer));
    iconv_close(converter);
    return result;
}

}  // namespace korrin

namespace korrin {

std::string ansiToUtf8(const std::string& text) {
    const std::string& codeset = localeCodeset();
    if (text.empty() || isUtf8Codeset(codeset)) return text;
    iconv_t converter = iconv_open("UTF-8", codeset.c_str());
    if (converter == iconv_t(-1)) return std::string();
    std::string result;
    char buffer[1024];
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof(buffer);
        size_t status = iconv(converter, &in, &inLeft, &out, &outLeft);
        result.append(buffer, size_t(out - buffer));
        if (status != size_t(-1) || errno == E2BIG) continue;
        result += '?';
        ++in;
        --inLeft;
    }
    iconv_close(converter);
    return result;
}

}  // namespace korrin

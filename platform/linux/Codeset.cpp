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

    std::string result;
    char buffer[1024];
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof(buffer);
        size_t status = iconv(converter, &in, &inLeft, &out, &outLeft);
        result.append(buffer, size_t(out - buffer));
        if (status != size_t(-1) || errno == E2BIG) continue;
        // A character the codeset lacks, or a malformed or cut sequence: one
        // '?' for it, then go on after it.
        result += '?';
        size_t skip = size_t(utf8SequenceLength(static_cast<uint8_t>(*in)));
        if (errno != EILSEQ || skip == 0 || skip > inLeft || !isLegalUtf8Sequence(
                reinterpret_cast<const uint8_t*>(in), reinterpret_cast<const uint8_t*>(in) + inLeft)) {
            skip = 1;
        }
        in += skip;
        inLeft -= skip;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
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

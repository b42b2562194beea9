#include "korrin/scripting/js-bindings/manual/jsb_platform_linux.h"

#include <algorithm>

#include "base/FileUtils.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "text/FontFileRegistry.h"

namespace {

// White space as a script regular expression's \s sees it in single bytes.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// '.' of a script regular expression stops at line terminators.
bool isLineTerminator(char c) { return c == '\n' || c == '\r'; }

size_t skipBlanks(const std::string& text, size_t at) {
    while (at < text.size() && isBlank(text[at])) ++at;
    return at;
}

// The match of url\(\s*'\s*(.*?)\s*'\s*\) starting at `at` (just after "url("): true and the
// capture, or false. Written out rather than run through std::regex, whose recursion grows with
// the length of a script's text.
bool matchUrlAt(const std::string& text, size_t at, std::string* path) {
    at = skipBlanks(text, at);
    if (at >= text.size() || text[at] != '\'') return false;
    const size_t start = skipBlanks(text, at + 1);
    // The capture ends at the first quote followed by optional blanks and ')'; it cannot cross a
    // line terminator, though the blanks after it may.
    auto closesAt = [&text](size_t quote) {
        const size_t close = skipBlanks(text, quote + 1);
        return text[quote] == '\'' && close < text.size() && text[close] == ')';
    };
    for (size_t at2 = start; at2 < text.size(); ++at2) {
        size_t quote = at2;
        if (isLineTerminator(text[at2])) {
            quote = skipBlanks(text, at2);
            if (quote >= text.size() || !closesAt(quote)) {
                return false;
            }
        } else if (!closesAt(at2)) {
            continue;
        }
        size_t end = std::min(quote, at2);
        while (end > start && isBlank(text[end - 1])) --end;
        *path = text.substr(start, end - start);
        return true;
    }
    return false;
}

bool JSB_loadFont(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() < 2) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 2);
        return false;
    }
    s.returnValue().setNull();
    std::string family, source;
    seval_to_std_string(args[0], &family);
    seval_to_std_string(args[1], &source);
    const std::string path = fontPathFromSource(source);
    const std::string fullPath = path.empty() ? std::string() : korrin::FileUtils::getInstance()->fullPathForFilename(path);
    if (fullPath.empty()) {
        SE_LOG_ERROR("Font (%s) doesn't exist!\n", path.empty() ? family.c_str() : path.c_str());
        return true;
    }
    korrin::getFontFilesByFamily().emplace(family, fullPath);
    s.returnValue().setString(family);
    return true;
}
KR_BIND_FUNCTION(JSB_loadFont)

}  // namespace

std::string fontPathFromSource(const std::string& source) {
    std::string path;
    for (size_t at = source.find("url("); at != std::string::npos; at = source.find("url(", at + 1)) {
        if (matchUrlAt(source, at + 4, &path)) {
            return path;
        }
    }
    return std::string();
}

bool js_register_module_platform(se::Object* global) {
    if (jsbObject != nullptr) {
        jsbObject->defineFunction("loadFont", JSB_loadFont_v8);
    }
    return true;
}

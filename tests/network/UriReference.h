// The URL grammar written as the four ECMAScript regular expressions it is
// defined by, evaluated with std::regex. The scanner in network/Uri.cpp must
// give the same fields; tests and the fuzz target compare the two on short
// texts (std::regex recurses per character, so long inputs are left out).
#pragma once

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace korrin::testing {

struct ReferenceUri {
    bool valid = false;
    std::string scheme, userName, password, host, portDigits, path, query, fragment;
    bool hasAuthority = false;
};

inline ReferenceUri referenceParse(const std::string& text) {
    static const std::regex uriPattern("([a-zA-Z][a-zA-Z0-9+.-]*):([^?#]*)(?:\\?([^#]*))?(?:#(.*))?");
    static const std::regex restPattern("//([^/]*)(/.*)?");
    static const std::regex authorityPattern("(?:([^@:]*)(?::([^@]*))?@)?(\\[[^\\]]*\\]|[^\\[:]*)(?::(\\d*))?");
    ReferenceUri uri;
    if (text.empty()) return uri;
    const bool hasScheme = text.find("://") != std::string::npos;
    const std::string copy = hasScheme ? text : "abc://" + text;
    std::smatch match;
    if (!std::regex_match(copy, match, uriPattern)) return uri;
    if (hasScheme) {
        uri.scheme = match[1].str();
        for (char& c : uri.scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string rest = match[2].str();
    uri.query = match[3].str();
    uri.fragment = match[4].str();
    std::smatch restMatch;
    if (std::regex_match(rest, restMatch, restPattern)) {
        const std::string authority = restMatch[1].str();
        std::smatch authorityMatch;
        if (!std::regex_match(authority, authorityMatch, authorityPattern)) return ReferenceUri();
        uri.hasAuthority = true;
        uri.userName = authorityMatch[1].str();
        uri.password = authorityMatch[2].str();
        uri.host = authorityMatch[3].str();
        uri.portDigits = authorityMatch[4].str();
        uri.path = restMatch[2].str();
    } else {
        uri.path = rest;
    }
    uri.valid = true;
    return uri;
}

inline std::vector<std::pair<std::string, std::string>> referenceQueryParams(const std::string& query) {
    static const std::regex queryPattern("(^|&)([^=&]*)=?([^=&]*)(?=(&|$))");
    std::vector<std::pair<std::string, std::string>> params;
    for (auto it = std::sregex_iterator(query.begin(), query.end(), queryPattern); it != std::sregex_iterator(); ++it) {
        if ((*it)[2].length() > 0) params.emplace_back((*it)[2].str(), (*it)[3].str());
    }
    return params;
}

}  // namespace korrin::testing

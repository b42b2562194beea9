/*
 * Turns a text into a Uri by scanning it left to right, and writes a Uri back as text. Uri::parse
 * cuts the text at the scheme's colon, then at "?" and "#", and passes what stands between "//"
 * and the next "/" to readAuthority, which relies on readHostAndPort and readPortTail. These
 * helpers return false on a mismatch, and parse then gives back a default Uri. Once the parts are
 * stored, parse derives the joined forms from them, so authority, pathQueryFragment and hostName
 * must be rebuilt if a part changes. Query pairs are left out of parsing and gathered on demand by
 * getQueryParams.
 */
#include "network/Uri.h"

#include <climits>

namespace korrin::network {

namespace {

bool isSchemeLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSchemeCharacter(char c) { return isSchemeLetter(c) || isDigit(c) || c == '+' || c == '.' || c == '-'; }

// "." of the patterns: anything but a line terminator.
bool matchesAnyCharacterRun(const std::string& text, size_t from) {
    // `from` may equal the text's size: the search then finds nothing and the empty run matches.
    return text.find_first_of("\r\n", from) == std::string::npos;
}

// atoi() of a run of digits (saturating like strtol), truncated to 16 bits.
uint16_t portFromDigits(const std::string& digits) {
    unsigned long long value = 0;
    for (char c : digits) {
        const unsigned digit = unsigned(c - '0');
        // Tested before multiplying, so the product cannot pass LONG_MAX. A saturated value has
        // its low 16 bits set and comes out as port 65535.
        if (value > (static_cast<unsigned long long>(LONG_MAX) - digit) / 10) {
            value = LONG_MAX;
            break;
        }
        value = value * 10 + digit;
    }
    return static_cast<uint16_t>(value & 0xFFFFu);
}

// "(?::(\d*))?" then the end of the authority.
bool readPortTail(const std::string& tail, std::string& digits) {
    // No tail and a lone ":" both succeed with empty digits, so "host" and "host:" read alike. On
    // failure `digits` is left as it was.
    if (tail.empty()) {
        digits.clear();
        return true;
    }
    if (tail[0] != ':') return false;
    for (size_t i = 1; i < tail.size(); ++i) {
        if (!isDigit(tail[i])) return false;
    }
    digits = tail.substr(1);
    return true;
}

// "(\[[^\]]*\]|[^\[:]*)(?::(\d*))?" over the whole of `text`.
bool readHostAndPort(const std::string& text, std::string& host, std::string& digits) {
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']', 1);
        if (close != std::string::npos && readPortTail(text.substr(close + 1), digits)) {
            host = text.substr(0, close + 1);
            return true;
        }
        return false;  // the other branch cannot start with "["
    }
    // A "[" past the start also ends the host; the tail then begins with "[" and readPortTail
    // refuses it.
    const size_t end = std::min(text.find_first_of("[:"), text.size());
    if (!readPortTail(text.substr(end), digits)) return false;
    host = text.substr(0, end);
    return true;
}

// The port stays text here, so that parse can tell missing digits from a number.
struct AuthorityParts {
    std::string userName, password, host, portDigits;
};

// "(?:([^@:]*)(?::([^@]*))?@)?" then host and port: the user part is tried
// first and dropped when the rest does not read as host and port.
bool readAuthority(const std::string& text, AuthorityParts& parts) {
    // In "user:pw@host:80" the separator is the ":" at 4 and the "@" is at 7, giving "user", "pw"
    // and "host:80". In "host:80" no "@" follows the ":", so the whole text is read as host and
    // port.
    const size_t separator = text.find_first_of("@:");
    if (separator != std::string::npos) {
        size_t at = separator;
        if (text[separator] == ':') at = text.find('@', separator + 1);
        if (at != std::string::npos && readHostAndPort(text.substr(at + 1), parts.host, parts.portDigits)) {
            parts.userName = text.substr(0, separator);
            if (at != separator) parts.password = text.substr(separator + 1, at - separator - 1);
            return true;
        }
    }
    // A failed first attempt has written nothing to `parts`, so this one starts from empty fields.
    // "[a@b:c]" gets here: "b:c]" has no valid port, but the whole is a bracketed host.
    return readHostAndPort(text, parts.host, parts.portDigits);
}

}  // namespace

Uri::Uri(Uri&& other) noexcept { *this = std::move(other); }

Uri& Uri::operator=(Uri&& other) noexcept {
    // Without this test a self-move would end in clearFlags() and invalidate the value.
    if (this != &other) {
        valid = other.valid;
        secure = other.secure;
        scheme = std::move(other.scheme);
        userName = std::move(other.userName);
        password = std::move(other.password);
        host = std::move(other.host);
        hostName = std::move(other.hostName);
        hasAuthority = other.hasAuthority;
        port = other.port;
        authority = std::move(other.authority);
        pathQueryFragment = std::move(other.pathQueryFragment);
        path = std::move(other.path);
        query = std::move(other.query);
        fragment = std::move(other.fragment);
        queryParams = std::move(other.queryParams);
        other.clearFlags();
    }
    return *this;
}

void Uri::clearFlags() {
    valid = false;
    secure = false;
    hasAuthority = false;
    port = 0;
}

Uri Uri::parse(const std::string& text) {
    if (text.empty()) return Uri();

    const bool hasScheme = text.find("://") != std::string::npos;
    const std::string copy = hasScheme ? text : "abc://" + text;

    // ([a-zA-Z][a-zA-Z0-9+.-]*):([^?#]*)(?:\?([^#]*))?(?:#(.*))?
    if (!isSchemeLetter(copy[0])) return Uri();
    size_t colon = 1;
    while (colon < copy.size() && isSchemeCharacter(copy[colon])) ++colon;
    if (colon >= copy.size() || copy[colon] != ':') return Uri();
    const size_t restBegin = colon + 1;
    const size_t restEnd = std::min(copy.find_first_of("?#", restBegin), copy.size());
    size_t position = restEnd;
    std::string queryText, fragmentText;
    // If "#" came first, this is skipped and a later "?" stays in the fragment.
    if (position < copy.size() && copy[position] == '?') {
        const size_t queryEnd = std::min(copy.find('#', position + 1), copy.size());
        queryText = copy.substr(position + 1, queryEnd - position - 1);
        position = queryEnd;
    }
    if (position < copy.size()) {  // at "#"
        if (!matchesAnyCharacterRun(copy, position + 1)) return Uri();
        fragmentText = copy.substr(position + 1);
    }
    const std::string rest = copy.substr(restBegin, restEnd - restBegin);

    Uri uri;
    if (hasScheme) {
        uri.scheme = copy.substr(0, colon);
        for (char& c : uri.scheme) {
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        // Compared after lower-casing, so "WSS" counts as secure too.
        uri.secure = uri.scheme == "https" || uri.scheme == "wss";
    }

    // //([^/]*)(/.*)?
    const size_t slash = rest.compare(0, 2, "//") == 0 ? std::min(rest.find('/', 2), rest.size()) : 0;
    // A line terminator in the path makes the pattern fail as a whole: the rest, slashes included,
    // then becomes the path and the Uri is still valid, without authority.
    if (slash >= 2 && matchesAnyCharacterRun(rest, slash)) {
        AuthorityParts parts;
        if (!readAuthority(rest.substr(2, slash - 2), parts)) return Uri();
        if (!parts.portDigits.empty()) uri.port = portFromDigits(parts.portDigits);
        uri.hasAuthority = true;
        uri.userName = std::move(parts.userName);
        uri.password = std::move(parts.password);
        uri.host = std::move(parts.host);
        uri.path = rest.substr(slash);
    } else {
        uri.path = rest;
    }
    uri.query = std::move(queryText);
    uri.fragment = std::move(fragmentText);
    uri.valid = true;

    // A password with an empty user name still counts: ":pw@host" keeps its leading colon.
    if (!uri.userName.empty() || !uri.password.empty()) {
        uri.authority = uri.userName;
        if (!uri.password.empty()) uri.authority += ":" + uri.password;
        uri.authority += "@";
    }
    uri.authority += uri.host;
    if (uri.port != 0) uri.authority += ":" + std::to_string(uri.port);

    uri.pathQueryFragment = uri.path;
    // Delimiters return only with content, so "/p?" becomes "/p".
    if (!uri.query.empty()) uri.pathQueryFragment += "?" + uri.query;
    if (!uri.fragment.empty()) uri.pathQueryFragment += "#" + uri.fragment;

    // readHostAndPort accepts a leading "[" only with its "]", so the size is at least 2 and the
    // subtraction cannot wrap.
    uri.hostName = (!uri.host.empty() && uri.host[0] == '[') ? uri.host.substr(1, uri.host.size() - 2) : uri.host;
    return uri;
}

const Uri::QueryParams& Uri::getQueryParams() const {
    // An empty cache doubles as "not gathered yet", so a query that yields no pair is scanned
    // again on each call.
    if (query.empty() || !queryParams.empty()) return queryParams;
    // (^|&)([^=&]*)=?([^=&]*)(?=(&|$)): one match per "&"-separated segment
    // holding at most one "=".
    size_t begin = 0;
    // `<=` lets a trailing "&" produce a last, empty segment, which is skipped. "a&b=1&=x&c=1=2"
    // gives ("a", "") and ("b", "1") only.
    while (begin <= query.size()) {
        const size_t end = std::min(query.find('&', begin), query.size());
        const std::string segment = query.substr(begin, end - begin);
        const size_t equals = segment.find('=');
        if (equals == std::string::npos) {
            if (!segment.empty()) queryParams.emplace_back(segment, std::string());
        } else if (equals > 0 && segment.find('=', equals + 1) == std::string::npos) {
            queryParams.emplace_back(segment.substr(0, equals), segment.substr(equals + 1));
        }
        begin = end + 1;
    }
    return queryParams;
}

std::string Uri::toString() const {
    std::string text;
    if (hasAuthority) {
        text = scheme + "://";
        if (!password.empty()) {
            text += userName + ":" + password + "@";
        } else if (!userName.empty()) {
            text += userName + "@";
        }
        text += host;
        if (port != 0) text += ":" + std::to_string(port);
    } else {
        text = scheme + ":";
    }
    text += path;
    if (!query.empty()) text += "?" + query;
    if (!fragment.empty()) text += "#" + fragment;
    return text;
}

// Because the cache takes part, two Uris parsed from the same text differ once only one of them
// has gathered pairs.
bool Uri::operator==(const Uri& other) const {
    return valid == other.valid && secure == other.secure && scheme == other.scheme && userName == other.userName &&
           password == other.password && host == other.host && hostName == other.hostName &&
           hasAuthority == other.hasAuthority && port == other.port && authority == other.authority &&
           pathQueryFragment == other.pathQueryFragment && path == other.path && query == other.query &&
           fragment == other.fragment && queryParams == other.queryParams;
}

}  // namespace korrin::network

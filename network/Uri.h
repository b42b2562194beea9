// A URL split into its components: what the WebSocket and Socket.IO clients
// need to open a connection (host name, port, secure flag, path with query,
// authority). A plain value type, built only by Uri::parse.
//
// Design decisions:
// - The grammar is the one of these four ECMAScript patterns, matched by a
//   hand-written scanner (a backtracking regex engine recurses per character
//   and overflows the stack on a long URL):
//     uri        ([a-zA-Z][a-zA-Z0-9+.-]*):([^?#]*)(?:\?([^#]*))?(?:#(.*))?
//     rest       //([^/]*)(/.*)?
//     authority  (?:([^@:]*)(?::([^@]*))?@)?(\[[^\]]*\]|[^\[:]*)(?::(\d*))?
//     query      (^|&)([^=&]*)=?([^=&]*)(?=(&|$))
//   "." excludes "\n" and "\r", as in ECMAScript.
// - A text without "://" is read as if it began with a placeholder scheme
//   that is never stored: "server/path" has host "server" and path "/path".
// - The port is atoi() of its digits truncated to 16 bits (99999 -> 34463);
//   no port gives 0 and callers pick the scheme's default.
// - Only the scheme is lower-cased; nothing is percent-decoded.
// - A failed parse yields the default value (valid false, everything empty).
//
// Threading: a value; getQueryParams fills a cache, so one value must not be
// read from two threads while its parameters are first gathered.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korrin::network {

class Uri {
public:
    using QueryParams = std::vector<std::pair<std::string, std::string>>;

    Uri() = default;
    Uri(const Uri&) = default;
    Uri& operator=(const Uri&) = default;
    // A moved-from value has both flags, hasAuthority and the port cleared.
    Uri(Uri&& other) noexcept;
    Uri& operator=(Uri&& other) noexcept;

    static Uri parse(const std::string& text);

    bool isValid() const { return valid; }
    bool isSecure() const { return secure; }
    const std::string& getScheme() const { return scheme; }
    const std::string& getUserName() const { return userName; }
    const std::string& getPassword() const { return password; }
    // As written: an IP literal keeps its brackets ("[::1]").
    const std::string& getHost() const { return host; }
    // Without the brackets of an IP literal ("::1").
    const std::string& getHostName() const { return hostName; }
    bool getHasAuthority() const { return hasAuthority; }
    uint16_t getPort() const { return port; }
    // User name, password, host and port, rebuilt.
    const std::string& getAuthority() const { return authority; }
    const std::string& getPathQueryFragment() const { return pathQueryFragment; }
    const std::string& getPath() const { return path; }
    const std::string& getQuery() const { return query; }
    const std::string& getFragment() const { return fragment; }

    // The query's key=value pairs in order, gathered on the first call and
    // kept. A key without "=" has an empty value; an empty key or a segment
    // with a second "=" gives no pair.
    const QueryParams& getQueryParams() const;

    std::string toString() const;

    // Every field, the query parameters gathered so far included.
    bool operator==(const Uri& other) const;
    bool operator!=(const Uri& other) const { return !(*this == other); }

private:
    void clearFlags();

    bool valid = false;
    bool secure = false;
    std::string scheme;
    std::string userName;
    std::string password;
    std::string host;
    std::string hostName;
    bool hasAuthority = false;
    uint16_t port = 0;
    std::string authority;
    std::string pathQueryFragment;
    std::string path;
    std::string query;
    std::string fragment;
    mutable QueryParams queryParams;
};

}  // namespace korrin::network

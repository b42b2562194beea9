/*
 * Checks an address against a short list of schemes and starts xdg-open with it, leaving a
 * detached thread to wait for the child. A true result means only that the program was started;
 * its exit status is dropped.
 */
#include "platform/linux/UrlOpener.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace korrin {

bool isOpenableUrl(const std::string& url) {
    bool knownScheme = false;
    for (const char* prefix : {"http://", "https://", "mailto:"}) {
        size_t length = std::char_traits<char>::length(prefix);
        if (url.size() > length && strncasecmp(url.c_str(), prefix, length) == 0) knownScheme = true;
    }
    if (!knownScheme) return false;
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool openUrlWithDesktop(const std::string& url) {
    if (!isOpenableUrl(url)) return false;
    char program[] = "xdg-open";
    std::string argument = url;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) return false;
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

}  // namespace korrin

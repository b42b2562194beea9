// Test helpers for the file-system, property-list and local-store tests:
// text files on disk, commands whose output the test reads (plistlib through
// python3, the sqlite3 tool), and giving up the root override of file
// permissions so that read-only files and folders behave as such.
// Header-only so that it cannot break other test programs' links.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/linux/FileUtilsLinux.h"
#include "support/CodecFixtures.h"

namespace korrin::testing {

// A file-utilities singleton of the test's own that counts the texts it reads (hand it to
// FileUtils::setDelegate, which deletes the one before it).
class CountingFileUtils : public FileUtilsLinux {
public:
    CountingFileUtils() { init(); }
    std::string getStringFromFile(const std::string& filename) override {
        ++reads;
        return FileUtilsLinux::getStringFromFile(filename);
    }
    int reads = 0;
};

// Debian's interpreter, which has the python3-* packages (PIL); a python3 earlier on PATH may not.
constexpr const char* kSystemPython = "/usr/bin/python3";

// Writes `text` to `path`, creating the folders on the way.
inline void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Quotes one argument for /bin/sh.
inline std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

struct CommandResult {
    int status = -1;
    std::string output;  // standard output only
};

inline CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char chunk[4096];
    size_t count = 0;
    while ((count = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        result.output.append(chunk, count);
    }
    result.status = pclose(pipe);
    return result;
}

// Drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from this process, so that
// permission bits hold even when the tests run as root. Each test case runs
// in its own process, so this lasts for one case only.
inline void dropPermissionOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        return;
    }
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
    }
    syscall(SYS_capset, &header, data);
}

}  // namespace korrin::testing

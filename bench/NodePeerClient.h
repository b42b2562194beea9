// Reference clients of the network benchmarks: a Node script that does what
// the engine row does and prints {"seconds": total, ...} on its first line.
#pragma once

#include <cstdio>
#include <string>

namespace korrin::bench {

// Runs `command`; the seconds it reported, 0 when it failed.
inline double nodeClientSeconds(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    char line[256] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    double seconds = 0;
    if (!read || std::sscanf(line, "{\"seconds\":%lf", &seconds) != 1) return 0;
    return seconds;
}

}  // namespace korrin::bench

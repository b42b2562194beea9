// This test process's memory, read from /proc/self/status: what it holds
// now and the most it has held. Under AddressSanitizer, whose quarantine
// keeps freed blocks resident, "now" is the bytes the program still holds.
// The sanitizers' shadow memory counts as resident, so peak bounds are
// checked in plain builds only (KORRIN_PLAIN_BUILD).
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#ifdef __SANITIZE_ADDRESS__
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KORRIN_PLAIN_BUILD 1
#endif

namespace korrin::testing {

// A kilobyte field of /proc/self/status ("VmRSS:", "VmHWM:").
inline long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
    }
    return 0;
}

inline long peakResidentKilobytes() { return statusKilobytes("VmHWM:"); }

// The most address space the process has mapped: a large allocation counts
// here even when none of it is touched.
inline long peakMappedKilobytes() { return statusKilobytes("VmPeak:"); }

inline long residentKilobytes() {
#ifdef __SANITIZE_ADDRESS__
    return long(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return statusKilobytes("VmRSS:");
#endif
}

}  // namespace korrin::testing

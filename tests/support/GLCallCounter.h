// Test-only record of the GL calls the engine makes. While a GLCallCounter
// lives, every call of the wrapped functions is appended to its log by name.
// Functions GLEW loads are wrapped by swapping GLEW's function pointers; the
// GL 1.1 entry points (glEnable, glDrawElements, ...) that the program links
// straight from libGL are wrapped by same-named definitions in this test
// library, which forward to libGL. Create it after the GL context and GLEW
// exist (after an Application); one counter at a time.
//
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korrin {
namespace testing {

class GLCallCounter {
public:
    GLCallCounter();
    ~GLCallCounter();
    GLCallCounter(const GLCallCounter&) = delete;
    GLCallCounter& operator=(const GLCallCounter&) = delete;

    void clear();
    // Calls in order, by GL function name.
    std::vector<std::string> calls() const;
    // The calls other than draws (glDrawElements, glDrawArrays) and uniform
    // uploads (glUniform*): what a redundant state change would show up as.
    std::vector<std::string> stateCalls() const;
    size_t count(const std::string& name) const;
    size_t total() const;
};

}  // namespace testing
}  // namespace korrin

// The program library: named shader templates (a vertex and a fragment
// source and the defines they understand) turned into linked programs, one
// per template and combination of define values, cached by program key.
//
// Design decisions:
// - The text rewriting (precision removal, integer-define substitution,
//   "#pragma for" unrolling) is done by plain scanners with the results of the
//   regular expressions they stand for; nothing recurses per character, so
//   templates of any length are safe.
// - Integer define names are substituted as literal text (no word
//   boundaries); an empty name substitutes nothing.
// - A loop bound too large for an int is reported like a negative one and
//   unrolls nothing.
// - A program whose link failed is cached and returned all the same.
//
// Threading: main thread only.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Value.h"

namespace korrin {
namespace renderer {

class DeviceGraphics;
class Program;

class ProgramLib {
public:
    using DefineMap = std::map<std::string, Value>;

    struct Template {
        int32_t id = 0;
        std::string name;
        std::string vert;
        std::string frag;
        std::vector<ValueMap> defines;
    };

    ProgramLib(DeviceGraphics* device, const std::vector<Template>& templates);
    ~ProgramLib();
    ProgramLib(const ProgramLib&) = delete;
    ProgramLib& operator=(const ProgramLib&) = delete;

    // Drops every template and program and starts again as the constructor
    // does: how a renderer initialised again renews the library it handed
    // out, which the scripts may still hold.
    void reset(DeviceGraphics* device, const std::vector<Template>& templates);

    void define(const std::string& name, const std::string& vert, const std::string& frag,
                const std::vector<ValueMap>& defines);
    Program* getProgram(size_t nameHash, size_t definesKey, const std::vector<const DefineMap*>& defineMaps);

    const Template* getTemplate(size_t nameHash) const;
    // The key a program of this template and defines key is cached under.
    static size_t programKey(size_t nameHash, size_t definesKey);

    // The text steps of a program build, exposed for tests and benchmarks.
    //
    // A program's two sources together get kMaxUnrolledSource bytes: a loop
    // whose copies, or an integer define whose substitution, would take the
    // text past what is left of them is reported and left out, measured
    // before anything is made. A script's range(0, 2147483647), four loops
    // each just under the limit, or defines whose values hold the next
    // define's name must neither exhaust memory nor take time. `budget` is
    // what is left for the text a step returns.
    static constexpr size_t kMaxUnrolledSource = 4u << 20;
    static std::string removePrecision(const std::string& source);
    static std::string defineLines(const std::vector<const DefineMap*>& defineMaps);
    static std::string substituteIntegerDefines(const std::string& source,
                                                const std::vector<const DefineMap*>& defineMaps,
                                                size_t budget = kMaxUnrolledSource);
    static std::string unrollLoops(const std::string& source, size_t budget = kMaxUnrolledSource);
    // Define lines, then the source with its integer defines substituted and
    // its loops unrolled: one source with the whole budget.
    static std::string programSource(const std::string& source, const std::vector<const DefineMap*>& defineMaps);
    // Both sources of a program, sharing the budget.
    struct Sources {
        std::string vert;
        std::string frag;
    };
    static Sources programSources(const std::string& vert, const std::string& frag,
                                  const std::vector<const DefineMap*>& defineMaps);

private:
    DeviceGraphics* device = nullptr;
    std::unordered_map<size_t, Template> templates;
    std::unordered_map<size_t, Program*> cache;
    Program* lastProgram = nullptr;
};

}  // namespace renderer
}  // namespace korrin

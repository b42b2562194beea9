#include "renderer/ProgramLib.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/math/MathBase.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/HashName.h"
#include "renderer/Program.h"
#include "renderer/RendererLog.h"

namespace korrin {
namespace renderer {

namespace {

// Starts at 1, so the default id 0 marks a Template that define() has not numbered. reset() does
// not restart the count.
int32_t nextTemplateID = 1;

// The blanks of the regular expressions' \s.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// What the regular expressions' "." does not match.
bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// `at` may equal the text's length but not exceed it, or compare() throws. A text too short for
// the prefix simply compares unequal.
bool startsWith(const std::string& text, size_t at, const char* prefix) {
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

const char* const kQualifiers[] = {"lowp", "mediump", "highp"};

// Length of the qualifier starting at `at`, or 0.
size_t qualifierAt(const std::string& text, size_t at) {
    for (const char* qualifier : kQualifiers)
        if (startsWith(text, at, qualifier)) return std::strlen(qualifier);
    return 0;
}

// "precision\s+(lowp|mediump|highp).*?;" at `at`: the match's end, or 0.
size_t precisionStatementAt(const std::string& text, size_t at) {
    if (!startsWith(text, at, "precision")) return 0;
    // 9 is the length of "precision". At least one blank must follow, and line breaks count as
    // blanks here.
    size_t i = at + 9, blanks = i;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i == blanks) return 0;
    size_t qualifier = qualifierAt(text, i);
    if (qualifier == 0) return 0;
    // The semicolon must be on the qualifier's own line; a line break first means no match. 0 can
    // stand for "no match" because a real match ends past `at`.
    for (i += qualifier; i < text.size() && !isLineBreak(text[i]); ++i)
        if (text[i] == ';') return i + 1;
    return 0;
}

// "(lowp|mediump|highp)\s" at `at`: the match's end, or 0.
size_t qualifierWithBlankAt(const std::string& text, size_t at) {
    size_t qualifier = qualifierAt(text, at);
    if (qualifier == 0 || at + qualifier >= text.size() || !isBlank(text[at + qualifier])) return 0;
    return at + qualifier + 1;
}

// Removes every non-overlapping match, scanning left to right.
template <typename MatchEnd>
std::string removeMatches(const std::string& text, MatchEnd matchEnd) {
    std::string result;
    result.reserve(text.size());
    // After a match the scan resumes at its end, and the output is not scanned again, so text that
    // only comes together through a removal stays.
    for (size_t i = 0; i < text.size();) {
        size_t end = matchEnd(text, i);
        if (end) {
            i = end;
        } else {
            result += text[i++];
        }
    }
    return result;
}

// Counts non-overlapping occurrences, the same ones appendReplacingAll() replaces, so sizes
// computed from it are exact. `part` must not be empty, or the search would never advance.
size_t occurrencesOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
    return count;
}

// Searches `text` while writing to `out`, so a replacement that contains `from` is not replaced
// again. `from` must not be empty.
void appendReplacingAll(std::string& out, const std::string& text, const std::string& from, const std::string& to) {
    size_t start = 0;
    for (size_t found; (found = text.find(from, start)) != std::string::npos; start = found + from.size()) {
        out.append(text, start, found - start);
        out += to;
    }
    out.append(text, start, std::string::npos);
}

// Parses \d+ at `at`; false when there is no digit. Values past INT_MAX are
// reported as -1.
bool readNumber(const std::string& text, size_t& at, long long& value) {
    size_t start = at;
    value = 0;
    while (at < text.size() && isDigit(text[at])) {
        // Accumulation stops once the value passes INT_MAX, which keeps it well inside a long
        // long, while the remaining digits are still consumed. 2147483647 is kept; 2147483648
        // becomes -1.
        if (value <= INT_MAX) value = value * 10 + (text[at] - '0');
        ++at;
    }
    if (value > INT_MAX) value = -1;
    return at > start;
}

void skipBlanks(const std::string& text, size_t& at) {
    while (at < text.size() && isBlank(text[at])) ++at;
}

// `end` is assigned last in loopAt(), so a loop abandoned halfway still reads as no match whatever
// its other fields hold.
struct Loop {
    size_t end = 0;  // 0: no match
    std::string variable;
    long long begin = 0, finish = 0;
    size_t bodyStart = 0, bodyEnd = 0;
};

// "#pragma for (\w+) in range\(\s*(\d+)\s*,\s*(\d+)\s*\)([\s\S]+?)#pragma endFor" at `at`.
Loop loopAt(const std::string& text, size_t at) {
    Loop loop;
    static const char kStart[] = "#pragma for ";
    static const char kEnd[] = "#pragma endFor";
    if (!startsWith(text, at, kStart)) return loop;
    // sizeof counts the terminating zero, hence the - 1, here and at the end marker.
    size_t i = at + sizeof(kStart) - 1, name = i;
    while (i < text.size() && isWordChar(text[i])) ++i;
    if (i == name) return loop;
    loop.variable = text.substr(name, i - name);
    if (!startsWith(text, i, " in range(")) return loop;
    // 10 is the length of " in range(".
    i += 10;
    skipBlanks(text, i);
    if (!readNumber(text, i, loop.begin)) return loop;
    skipBlanks(text, i);
    if (i >= text.size() || text[i] != ',') return loop;
    ++i;
    skipBlanks(text, i);
    if (!readNumber(text, i, loop.finish)) return loop;
    skipBlanks(text, i);
    if (i >= text.size() || text[i] != ')') return loop;
    loop.bodyStart = ++i;
    if (loop.bodyStart >= text.size()) return loop;
    // The first end marker closes the loop, so a loop inside another one does not nest: the outer
    // body ends at the inner marker.
    size_t endMarker = text.find(kEnd, loop.bodyStart + 1);  // the body holds at least one character
    if (endMarker == std::string::npos) return loop;
    loop.bodyEnd = endMarker;
    loop.end = endMarker + sizeof(kEnd) - 1;
    return loop;
}

// Bytes of the copies of `body` for begin <= v < finish, each with every
// `placeholder` replaced by v's digits (counted per band of equal length).
unsigned __int128 unrolledSize(const std::string& body, const std::string& placeholder, long long begin,
                               long long finish) {
    if (begin < 0 || finish <= begin) return 0;
    // For "a{i};" over 8 to 12: two one-digit and two two-digit values make 6 digits, and four
    // copies of the 2 other bytes make 8, so 14 in all, the length of "a8;a9;a10;a11;".
    const unsigned __int128 occurrences = occurrencesOf(body, placeholder);
    unsigned __int128 digits = 0;
    long long low = 0, high = 10;
    // Each round covers the values of one digit count: 0 to 9, then 10 to 99, and so on. Even a
    // bound of INT_MAX takes ten rounds, not one per value.
    for (int length = 1; low < finish; ++length, low = high, high *= 10) {
        const long long from = std::max(begin, low), to = std::min(finish, high);
        if (from < to) digits += (unsigned __int128)(to - from) * length;
    }
    const unsigned __int128 copies = finish - begin;
    return copies * (body.size() - occurrences * placeholder.size()) + occurrences * digits;
}

// Walks the maps from the last to the first, each in name order; the first
// occurrence of a name wins.
template <typename Visit>
void eachDefineOnce(const std::vector<const ProgramLib::DefineMap*>& defineMaps, Visit visit) {
    std::map<std::string, bool> seen;
    // Going backwards makes later maps override earlier ones: with A=1 in the first and A=2 in the
    // last, only A=2 is visited. Null maps are skipped.
    for (auto map = defineMaps.rbegin(); map != defineMaps.rend(); ++map) {
        if (!*map) continue;
        for (const auto& entry : **map)
            if (seen.emplace(entry.first, true).second) visit(entry.first, entry.second);
    }
}

}  // namespace

std::string ProgramLib::removePrecision(const std::string& source) {
    // Statements go first. With the qualifiers removed first, "precision highp float;" would
    // become "precision float;", which the statement matcher no longer recognises.
    return removeMatches(removeMatches(source, precisionStatementAt), qualifierWithBlankAt);
}

std::string ProgramLib::defineLines(const std::vector<const DefineMap*>& defineMaps) {
    std::string lines;
    eachDefineOnce(defineMaps, [&](const std::string& name, const Value& value) {
        // Booleans are written as 1 or 0 so that "#if NAME" works on them; other types go through
        // asUnsignedInt().
        std::string text = value.getType() == Value::Type::BOOLEAN ? (value.asBool() ? "1" : "0")
                                                                  : std::to_string(value.asUnsignedInt());
        lines += "#define " + name + " " + text + "\n";
    });
    return lines;
}

std::string ProgramLib::substituteIntegerDefines(const std::string& source,
                                                 const std::vector<const DefineMap*>& defineMaps, size_t budget) {
    std::map<std::string, std::string> integers;
    eachDefineOnce(defineMaps, [&](const std::string& name, const Value& value) {
        // Only integers are put into the text itself; values of other types reach the shader
        // through their define line alone.
        if (value.getType() == Value::Type::INTEGER || value.getType() == Value::Type::UNSIGNED)
            integers.emplace(name, value.asString());
    });
    std::string text = source;
    // The map is sorted, so defines are applied in name order whatever map they came from, and
    // each one works on the text the previous ones left.
    for (const auto& entry : integers) {
        const std::string& name = entry.first;
        const std::string& digits = entry.second;
        if (name.empty()) continue;
        const size_t occurrences = occurrencesOf(text, name);
        if (occurrences == 0) continue;
        // One substitution can lengthen the text tenfold and put in the next
        // define's name: measured before it is made. A define left out still
        // has its define line.
        const unsigned __int128 size =
            (unsigned __int128)text.size() - (unsigned __int128)occurrences * name.size() +
            (unsigned __int128)occurrences * digits.size();
        // A value no longer than its name cannot lengthen the text, so it is applied even over
        // budget. Replacing N by 100 three times in 1000 bytes gives 1000 - 3 + 9 = 1006.
        if (digits.size() > name.size() && size > budget) {
            KR_LOGE(141, "Failed to substitute define %s: the program would pass %zu bytes.\n", name.c_str(),
                    kMaxUnrolledSource);
            continue;
        }
        std::string replaced;
        replaced.reserve(size_t(size));
        appendReplacingAll(replaced, text, name, digits);
        text.swap(replaced);
    }
    return text;
}

std::string ProgramLib::unrollLoops(const std::string& source, size_t budget) {
    std::string result;
    result.reserve(source.size());
    for (size_t i = 0; i < source.size();) {
        // Only a '#' can start a loop, so other characters are copied without trying the matcher.
        Loop loop = source[i] == '#' ? loopAt(source, i) : Loop();
        if (!loop.end) {
            result += source[i++];
            continue;
        }
        i = loop.end;
        if (loop.begin < 0 || loop.finish < 0) {
            // A bound past INT_MAX: no range to go through, from -1 or to it.
            KR_LOGE(139, "Unroll For Loops Error: begin and end of range must be an int num.\n");
            continue;
        }
        std::string body = source.substr(loop.bodyStart, loop.bodyEnd - loop.bodyStart);
        // In the body the variable is recognised only in braces: {i} is replaced, a bare i is left
        // alone.
        std::string placeholder = "{" + loop.variable + "}";
        // Measured before it is made: an over-long loop costs no work. What
        // follows the loop is copied at most as it stands, so it counts too,
        // and the text returned stays within the budget.
        const unsigned __int128 size = unrolledSize(body, placeholder, loop.begin, loop.finish);
        if (result.size() + size + (source.size() - i) > budget) {
            KR_LOGE(139, "Unroll For Loops Error: range(%lld, %lld) unrolls past %zu bytes.\n", loop.begin,
                    loop.finish, kMaxUnrolledSource);
            continue;
        }
        result.reserve(result.size() + size_t(size));
        // The finish is exclusive: range(0, 3) yields copies for 0, 1 and 2. An empty or reversed
        // range yields none, and the loop vanishes without a message.
        for (long long v = loop.begin; v < loop.finish; ++v) appendReplacingAll(result, body, placeholder, std::to_string(v));
    }
    return result;
}

std::string ProgramLib::programSource(const std::string& source, const std::vector<const DefineMap*>& defineMaps) {
    return defineLines(defineMaps) + "\n" + unrollLoops(substituteIntegerDefines(source, defineMaps));
}

ProgramLib::Sources ProgramLib::programSources(const std::string& vert, const std::string& frag,
                                               const std::vector<const DefineMap*>& defineMaps) {
    const std::string lines = defineLines(defineMaps) + "\n";
    std::string vertText = unrollLoops(substituteIntegerDefines(vert, defineMaps));
    // The vertex text is served first; 1 MiB of it leaves 3 MiB for the fragment text. The min()
    // keeps the unsigned subtraction from wrapping when the vertex source alone exceeds the limit.
    const size_t left = kMaxUnrolledSource - std::min(vertText.size(), kMaxUnrolledSource);
    std::string fragText = unrollLoops(substituteIntegerDefines(frag, defineMaps, left), left);
    return {lines + vertText, lines + fragText};
}

ProgramLib::ProgramLib(DeviceGraphics* device, const std::vector<Template>& list) { reset(device, list); }

ProgramLib::~ProgramLib() { reset(nullptr, {}); }

void ProgramLib::reset(DeviceGraphics* value, const std::vector<Template>& list) {
    // The cache gives up its programs before the device is exchanged. lastProgram points into the
    // cache without a reference of its own, so it has to be cleared along with it.
    for (auto& entry : cache) entry.second->release();
    cache.clear();
    lastProgram = nullptr;
    templates.clear();
    retainAssign(device, value);
    for (const Template& entry : list) define(entry.name, entry.vert, entry.frag, entry.defines);
}

void ProgramLib::define(const std::string& name, const std::string& vert, const std::string& frag,
                        const std::vector<ValueMap>& defines) {
    size_t nameHash = hashName(name);
    // The first definition of a name stays. A changed shader needs a reset() before it can be
    // defined again under that name.
    if (templates.count(nameHash)) {
        KR_LOGW(194, "Failed to define shader %s: already exists.\n", name.c_str());
        return;
    }
    Template entry;
    entry.id = nextTemplateID++;
    entry.name = name;
    entry.defines = defines;
    // Offsets count from 1 in list order: the first define gets 1, the second 2. They go into the
    // template's own copy of the list.
    for (size_t i = 0; i < entry.defines.size(); ++i) entry.defines[i]["_offset"] = Value(int(i + 1));
    // Stripped once here, so building several programs from one template does not repeat the work.
    entry.vert = removePrecision(vert);
    entry.frag = removePrecision(frag);
    templates.emplace(nameHash, std::move(entry));
}

const ProgramLib::Template* ProgramLib::getTemplate(size_t nameHash) const {
    auto found = templates.find(nameHash);
    return found == templates.end() ? nullptr : &found->second;
}

// The order of the two steps is part of the key, and each hash enters as its low 32 bits. Code
// that needs the key of a cached program has to come through here.
size_t ProgramLib::programKey(size_t nameHash, size_t definesKey) {
    uint32_t key = 0;
    hashCombine(key, uint32_t(nameHash));
    hashCombine(key, uint32_t(definesKey));
    return key;
}

Program* ProgramLib::getProgram(size_t nameHash, size_t definesKey, const std::vector<const DefineMap*>& defineMaps) {
    size_t key = programKey(nameHash, definesKey);
    // A shortcut for repeated requests for the program built last; others go through the cache.
    // Neither path reads defineMaps, so definesKey must change whenever a define value does.
    if (lastProgram && lastProgram->getProgramKey() == key) return lastProgram;
    auto cached = cache.find(key);
    if (cached != cache.end()) return cached->second;
    const Template* entry = getTemplate(nameHash);
    if (!entry) {
        // An unknown template yields null and caches nothing, so the same request can succeed once
        // the template has been defined.
        lastProgram = nullptr;
        return nullptr;
    }
    const Sources sources = programSources(entry->vert, entry->frag, defineMaps);
    auto* program = new Program();
    program->init(device, sources.vert.c_str(), sources.frag.c_str());
    program->link();
    cache.emplace(key, program);
    // The shortcut at the top compares this key, so it must be the one the cache uses. The caller
    // gets a pointer the library still holds; after reset() it must not rely on it without a
    // reference of its own.
    program->setProgramKey(key);
    lastProgram = program;
    return program;
}

}  // namespace renderer
}  // namespace korrin

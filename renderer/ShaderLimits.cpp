/*
 * Measures a shader's source against size and complexity limits without compiling it.
 * checkShaderLimits runs a chain: tokenize splits the text, Preprocessor resolves directives and
 * macros into one flat token list, and Scanner walks the global declarations, packing uniforms and
 * varyings, measuring expression trees and following the call graph. The stages share one Refusal,
 * whose first message wins and ends the work. Where a condition depends on names the driver
 * defines, its branches are kept together, so the counts can exceed those of a single compile.
 * Much malformed source is passed over, as the driver reports it.
 */
#include "renderer/ShaderLimits.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/IntegerConversion.h"

namespace korrin {
namespace renderer {

namespace {

// ---- Tokens ----

enum class Kind { IDENTIFIER, NUMBER, PUNCTUATOR };

// After macro expansion, line is that of the macro's use and not of its definition, so messages
// point at the code that used it.
struct Token {
    Kind kind;
    std::string text;
    int line;
    bool firstOnLine;   // the first token of its source line (a '#' there starts a directive)
    bool spaceBefore;   // blank or comment before it (a function-like #define has none before '(')
};

// Thrown nowhere: every stage stops at the first refusal it records.
struct Refusal {
    // Empty while nothing is refused: the text itself serves as the flag.
    std::string log;
    bool refused() const { return !log.empty(); }
    void set(int line, const std::string& message) {
        // The first refusal is kept; later calls change nothing.
        if (refused()) return;
        char head[32];
        snprintf(head, sizeof(head), "ERROR: 0:%d: ", line);
        log = head + message + "\n";
    }
};

bool isIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentifierChar(char c) { return isIdentifierStart(c) || isDigit(c); }

// A single pass that takes the longest token at each place. line, lineStart and space describe
// what came before the next token and are copied into it. A character that fits no class becomes a
// punctuator of length 1, so the scan advances whatever the input.
std::vector<Token> tokenize(const std::string& source) {
    // Tried in order, so a three-character operator has to stand before its own prefix: <<= would
    // otherwise split into << and =.
    static const char* const kLongPunctuators[] = {"<<=", ">>=", "++", "--", "<<", ">>", "<=", ">=", "==", "!=",
                                                   "&&",  "||",  "^^", "+=", "-=", "*=", "/=", "%=", "&=", "^=",
                                                   "|=",  "##"};
    std::vector<Token> tokens;
    int line = 1;
    bool lineStart = true, space = false;
    const size_t n = source.size();
    for (size_t at = 0; at < n;) {
        const char c = source[at];
        if (c == '\n') {
            ++line;
            lineStart = true;
            space = true;
            ++at;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            space = true;
            ++at;
            continue;
        }
        // lineStart is left alone, so the tokens after a continued line still belong to the same
        // directive.
        if (c == '\\' && at + 1 < n && source[at + 1] == '\n') {  // a continued line
            ++line;
            at += 2;
            space = true;
            continue;
        }
        if (c == '/' && at + 1 < n && source[at + 1] == '/') {
            while (at < n && source[at] != '\n') ++at;
            space = true;
            continue;
        }
        if (c == '/' && at + 1 < n && source[at + 1] == '*') {
            at += 2;
            // Newlines in a block comment advance line but do not set lineStart, as the whole
            // comment counts as one blank. An unterminated comment runs to the end of the source,
            // and the min below keeps at from passing it.
            while (at < n && !(source[at] == '*' && at + 1 < n && source[at + 1] == '/')) {
                if (source[at] == '\n') ++line;
                ++at;
            }
            at = std::min(n, at + 2);
            space = true;
            continue;
        }
        Token token{Kind::PUNCTUATOR, std::string(), line, lineStart, space};
        size_t length = 1;
        if (isIdentifierStart(c)) {
            token.kind = Kind::IDENTIFIER;
            while (at + length < n && isIdentifierChar(source[at + length])) ++length;
        } else if (isDigit(c) || (c == '.' && at + 1 < n && isDigit(source[at + 1]))) {
            token.kind = Kind::NUMBER;
            while (at + length < n) {
                const char d = source[at + length];
                const char previous = source[at + length - 1];
                // In 1e-3 the sign belongs to the number. In 0x1e-3 the e is a hex digit, so the
                // number ends before the minus and three tokens result.
                const bool exponentSign = (d == '+' || d == '-') && (previous == 'e' || previous == 'E') &&
                                          !(length > 1 && (source[at + 1] == 'x' || source[at + 1] == 'X'));
                if (!isIdentifierChar(d) && d != '.' && !exponentSign) break;
                ++length;
            }
        } else {
            for (const char* punctuator : kLongPunctuators) {
                const size_t size = strlen(punctuator);
                if (source.compare(at, size, punctuator) == 0) {
                    length = size;
                    break;
                }
            }
        }
        token.text.assign(source, at, length);
        tokens.push_back(std::move(token));
        at += length;
        lineStart = false;
        space = false;
    }
    return tokens;
}

// ---- Integer and constant expressions ----

// A small precedence parser over tokens, for #if lines and array sizes. An
// identifier it cannot value makes the whole expression unknown.
class ConstantExpression {
public:
    using Lookup = std::optional<double> (*)(const std::string& name, const void* context);

    // Keeps bare pointers: the tokens and the context must outlive the object.
    ConstantExpression(const Token* begin, const Token* end, Lookup lookup, const void* context)
        : at(begin), end(end), lookup(lookup), context(context) {}

    // Gives a value only when the grammar used up the whole range. In 4 4 or 3 ) tokens are left
    // over, and the result is unknown, as it is for a name without a value.
    std::optional<double> evaluate() {
        double value = ternary(0);
        if (!known || at != end) return std::nullopt;
        return value;
    }

private:
    // Bounds the recursion: parentheses, prefix operators, conditional arms and right operands
    // each pass on a nesting one higher, and unary gives up beyond this.
    static constexpr int kMaxNesting = 200;

    bool is(const char* text) const { return at < end && at->text == text; }

    // Both arms are evaluated because the cursor has to move past them, so an unknown in the arm
    // not chosen still makes the whole expression unknown.
    double ternary(int nesting) {
        double condition = binary(0, nesting);
        if (!is("?")) return condition;
        ++at;
        double whenTrue = ternary(nesting + 1);
        if (!is(":")) return unknown();
        ++at;
        double whenFalse = ternary(nesting + 1);
        return condition != 0 ? whenTrue : whenFalse;
    }

    // Higher binds tighter; 0 marks a token that is no binary operator and ends the loop in
    // binary.
    static int precedence(const std::string& op) {
        static const std::pair<const char*, int> table[] = {
            {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},
            {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},  {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
        for (const auto& [text, level] : table)
            if (op == text) return level;
        return 0;
    }

    // Precedence climbing: the right operand takes in only operators that bind tighter than this
    // one, which makes equal levels associate to the left. In 10 - 4 - 3 the first right operand
    // is 4 alone, so left becomes 6 and then 3.
    double binary(int minimum, int nesting) {
        double left = unary(nesting);
        while (known && at < end) {
            const int level = precedence(at->text);
            if (level == 0 || level < minimum) break;
            const std::string op = at->text;
            ++at;
            const double right = binary(level + 1, nesting + 1);
            left = apply(op, left, right);
        }
        return left;
    }

    double apply(const std::string& op, double a, double b) {
        // Values travel as doubles. The clamp keeps the cast within long long, and doubles hold
        // integers exactly up to about 9.007e15, so the bound itself loses nothing.
        const auto whole = [](double v) { return static_cast<long long>(std::clamp(v, -9e15, 9e15)); };
        // NaN (inf - inf of numbers past the double range) has no integer for the integer operators.
        const bool integerOperator = op == "|" || op == "^" || op == "&" || op == "<<" || op == ">>" || op == "%" ||
                                     (op == "/" && integral);
        if (integerOperator && (std::isnan(a) || std::isnan(b))) return unknown();
        if (op == "||") return (a != 0 || b != 0) ? 1 : 0;
        if (op == "&&") return (a != 0 && b != 0) ? 1 : 0;
        if (op == "|") return double(whole(a) | whole(b));
        if (op == "^") return double(whole(a) ^ whole(b));
        if (op == "&") return double(whole(a) & whole(b));
        if (op == "==") return a == b ? 1 : 0;
        if (op == "!=") return a != b ? 1 : 0;
        if (op == "<") return a < b ? 1 : 0;
        if (op == ">") return a > b ? 1 : 0;
        if (op == "<=") return a <= b ? 1 : 0;
        if (op == ">=") return a >= b ? 1 : 0;
        if (op == "<<" || op == ">>") {
            const long long shift = whole(b);
            // 1ll shifted by 63 does not fit a long long, so larger counts are unknown. The left
            // shift multiplies as doubles: 3 << 4 is 3 times 16, or 48.
            if (shift < 0 || shift > 62) return unknown();
            return op == "<<" ? a * double(1ll << shift) : double(whole(a) >> shift);
        }
        if (op == "+") return a + b;
        if (op == "-") return a - b;
        if (op == "*") return a * b;
        if (b == 0) return unknown();
        // 5 / 2 is 2 as long as no literal with a point or exponent has been read, while 5.0 / 2
        // is 2.5.
        if (op == "/") return integral ? double(whole(a) / whole(b)) : a / b;
        return double(whole(a) % whole(b));
    }

    double unary(int nesting) {
        if (nesting > kMaxNesting || at >= end) return unknown();
        const std::string& text = at->text;
        if (text == "+" || text == "-" || text == "!" || text == "~") {
            ++at;
            const double value = unary(nesting + 1);
            if (text == "-") return -value;
            if (text == "!") return value == 0 ? 1 : 0;
            if (text == "~") return std::isnan(value) ? unknown() : double(~korrin::truncateToInteger<long long>(value));
            return value;
        }
        if (text == "(") {
            ++at;
            const double value = ternary(nesting + 1);
            if (!is(")")) return unknown();
            ++at;
            return value;
        }
        if (at->kind == Kind::NUMBER) return number(*at++);
        if (at->kind == Kind::IDENTIFIER) {
            const std::string name = at->text;
            ++at;
            if ((name == "int" || name == "float") && is("(")) {  // constructor casts in array sizes
                ++at;
                double value = ternary(nesting + 1);
                if (!is(")")) return unknown();
                ++at;
                // int(7.9) yields 7, truncated toward zero, while float(...) hands its argument
                // through.
                return name == "int" ? std::trunc(value) : value;
            }
            if (name == "true") return 1;
            if (name == "false") return 0;
            // The lookup decides what a bare name means: 0 for #if lines, a recorded constant or a
            // gl_Max value for array sizes.
            const std::optional<double> value = lookup(name, context);
            return value ? *value : unknown();
        }
        return unknown();
    }

    double number(const Token& token) {
        const char* text = token.text.c_str();
        char* stop = nullptr;
        // The e in 0x1e is a digit, so hex goes to the integer conversion. Base 0 there reads a 0x
        // prefix as hex and a leading 0 as octal: 010 is 8.
        const bool floating = token.text.find_first_of(".eE") != std::string::npos &&
                              token.text.compare(0, 2, "0x") != 0 && token.text.compare(0, 2, "0X") != 0;
        double value = floating ? strtod(text, &stop) : double(strtoull(text, &stop, 0));
        // A single u or f, in either case, may follow the digits; other trailing characters make
        // the value unknown.
        if (stop == text || (*stop != '\0' && strcmp(stop, "u") != 0 && strcmp(stop, "U") != 0 &&
                             strcmp(stop, "f") != 0 && strcmp(stop, "F") != 0))
            return unknown();
        if (floating) integral = false;
        return value;
    }

    // Moving at to the end makes the loops and is() tests of the callers stop at once. The 0
    // returned is discarded by evaluate.
    double unknown() {
        known = false;
        at = end;
        return 0;
    }

    const Token* at;
    const Token* end;
    Lookup lookup;
    const void* context;
    bool known = true;
    // Cleared by the first literal with a point or an exponent and not set again.
    bool integral = true;
};

// ---- Preprocessor ----

// Names the implementation defines (GL_ES, __VERSION__, the extension
// macros) differ between the two dialects the driver may compile a script's
// shader as; a condition on one that the shader did not define itself keeps
// every branch, so nothing hides from the check behind it.
bool isImplementationName(const std::string& name) {
    return name.compare(0, 3, "GL_") == 0 || name.compare(0, 2, "__") == 0;
}

// Works through the tokens in source order with the macros and open conditionals as running state,
// so a use sees the definitions standing at that point. When a condition cannot be decided, its
// branches are kept side by side and a name may hold several definitions at once, each of which is
// tried at a use. An instance serves one run, since run moves its output away.
class Preprocessor {
public:
    Preprocessor(const ShaderLimits& limits, Refusal& refusal) : limits(limits), refusal(refusal) {}

    std::vector<Token> run(const std::vector<Token>& tokens) {
        const size_t n = tokens.size();
        size_t at = 0;
        while (at < n && !refusal.refused()) {
            // A directive reaches up to the next token that starts a line.
            if (tokens[at].text == "#" && tokens[at].firstOnLine) {
                size_t lineEnd = at + 1;
                while (lineEnd < n && !tokens[lineEnd].firstOnLine) ++lineEnd;
                directive(&tokens[at + 1], &tokens[0] + lineEnd, tokens[at].line);
                at = lineEnd;
                continue;
            }
            // The text between two directives is expanded as one run, so the arguments of a macro
            // may span several lines.
            size_t runEnd = at + 1;
            while (runEnd < n && !(tokens[runEnd].text == "#" && tokens[runEnd].firstOnLine)) ++runEnd;
            if (active()) expand(&tokens[at], &tokens[0] + runEnd, output, 0, -1);
            at = runEnd;
        }
        return std::move(output);
    }

private:
    // body is stored unexpanded and expanded anew at each use, so it picks up macros defined after
    // this one. parameters is empty for an object-like macro and for one defined as F().
    struct Macro {
        bool functionLike = false;
        std::vector<std::string> parameters;
        std::vector<Token> body;
    };

    // EVERY stands for an undecided branch, kept alongside its siblings.
    enum class Branch { TAKEN, SKIPPED, EVERY };
    struct Conditional {
        Branch branch;
        bool certainlyTaken;  // an earlier branch of the chain was known to be taken
        bool maybeTaken;      // an earlier branch was kept as one of every branch
    };

    // Whether tokens are kept: every open branch, or every one but the innermost.
    bool active(bool outerOnly = false) const {
        // #elif and #else must judge whether the surrounding code is live without regard to the
        // branch they close, hence the option to leave out the innermost entry.
        const size_t count = conditionals.size() - (outerOnly && !conditionals.empty() ? 1 : 0);
        for (size_t k = 0; k < count; ++k)
            if (conditionals[k].branch == Branch::SKIPPED) return false;
        return true;
    }

    bool push(std::vector<Token>& out, const Token& token, int line) {
        // work also counts tokens pushed into intermediate buffers, which output's size does not
        // show; those get a ceiling of eight times maxTokens.
        if (++work > limits.maxTokens * 8 || output.size() >= limits.maxTokens) {
            tooManyTokens(token.line);
            return false;
        }
        out.push_back(token);
        // With -1 the token keeps its own line.
        if (line >= 0) out.back().line = line;
        return true;
    }

    void tooManyTokens(int line) {
        refusal.set(line, "shader has more than " + std::to_string(limits.maxTokens) +
                              " tokens after macro expansion");
    }

    // A macro is not expanded again inside its own body, as in C, so #define A A + 1 ends after
    // one round.
    bool isExpanding(const std::string& name) const {
        return std::find(expanding.begin(), expanding.end(), name) != expanding.end();
    }

    // Expands [begin, end) into out; `line` (when not -1) is the line of the
    // macro use that every produced token reports.
    void expand(const Token* begin, const Token* end, std::vector<Token>& out, int depth, int line) {
        for (const Token* p = begin; p < end && !refusal.refused();) {
            auto found = p->kind == Kind::IDENTIFIER ? macros.find(p->text) : macros.end();
            if (found == macros.end() || isExpanding(p->text)) {
                if (!push(out, *p, line)) return;
                ++p;
                continue;
            }
            // depth grows by one for each macro body and each argument entered, which bounds the
            // recursion.
            if (depth >= limits.maxMacroDepth) {
                refusal.set(p->line, "macro expansion nested deeper than " + std::to_string(limits.maxMacroDepth));
                return;
            }
            // The outermost use sets the line, so tokens from nested macros report the place where
            // the shader wrote the first name.
            const int useLine = line >= 0 ? line : p->line;
            const std::string name = p->text;
            // Every definition the shader may have at this point is expanded, one after another.
            const Token* next = nullptr;
            // With N kept as both 4 and 8, a use emits 4 and then 8. Definitions can differ in
            // reach, an object-like one ending after the name and a function-like one after its
            // ')', and the furthest end wins so that no argument is read twice.
            for (const Macro& macro : found->second) {
                const Token* after = expandUse(macro, name, p, end, out, depth, useLine);
                if (refusal.refused()) return;
                if (after && (!next || after > next)) next = after;
            }
            if (!next) {
                // Not a use, or a wrong one the driver reports: the name stays.
                if (!push(out, *p, line)) return;
                next = p + 1;
            }
            p = next;
        }
    }

    // Expands one definition of the macro named at `p`; the token after the use, or null when
    // the text there is no use of this definition.
    const Token* expandUse(const Macro& macro, const std::string& name, const Token* p, const Token* end,
                           std::vector<Token>& out, int depth, int useLine) {
        if (!macro.functionLike) {
            // The name is on the stack only while its body is expanded; left there, it would keep
            // later uses from expanding.
            expanding.push_back(name);
            expand(macro.body.data(), macro.body.data() + macro.body.size(), out, depth + 1, useLine);
            expanding.pop_back();
            return p + 1;
        }
        std::vector<std::pair<const Token*, const Token*>> arguments;
        // A function-like macro named without '(' or with another number of arguments is no use of
        // it, and null lets the caller keep the name as it stands.
        const Token* close = p + 1 < end && p[1].text == "(" ? collectArguments(p + 2, end, arguments) : nullptr;
        if (!close || arguments.size() != macro.parameters.size()) return nullptr;
        std::vector<Token> substituted;
        for (const Token& token : macro.body) {
            auto parameter = std::find(macro.parameters.begin(), macro.parameters.end(), token.text);
            if (token.kind == Kind::IDENTIFIER && parameter != macro.parameters.end()) {
                const auto& argument = arguments[size_t(parameter - macro.parameters.begin())];
                // Arguments are expanded before the macro's own name goes on the stack, so in
                // SQ(SQ(2)) both levels expand. The substituted body is then expanded once more
                // below, for the macros it names itself.
                expand(argument.first, argument.second, substituted, depth + 1, useLine);
            } else if (!push(substituted, token, useLine)) {
                return nullptr;
            }
        }
        expanding.push_back(name);
        expand(substituted.data(), substituted.data() + substituted.size(), out, depth + 1, useLine);
        expanding.pop_back();
        return close + 1;
    }

    // The arguments of a use whose '(' came before `from`; the closing ')' or null.
    static const Token* collectArguments(const Token* from, const Token* end,
                                         std::vector<std::pair<const Token*, const Token*>>& arguments) {
        // Commas separate only at level 0: F(a, g(b, c)) has the two arguments a and g(b, c). F()
        // has none, while F(a,) has a second, empty one.
        int level = 0;
        const Token* start = from;
        for (const Token* q = from; q < end; ++q) {
            if (q->text == "(") {
                ++level;
            } else if (q->text == ")") {
                if (level == 0) {
                    if (q != from || !arguments.empty()) arguments.emplace_back(start, q);
                    return q;
                }
                --level;
            } else if (q->text == "," && level == 0) {
                arguments.emplace_back(start, q);
                start = q + 1;
            }
        }
        return nullptr;
    }

    void directive(const Token* begin, const Token* end, int line) {
        // A '#' alone on its line is a valid directive that does nothing.
        if (begin == end) return;
        const std::string& name = begin->text;
        if (name == "if" || name == "ifdef" || name == "ifndef") {
            if (!active()) {
                // In skipped code the condition is not evaluated, but the entry is still needed to
                // pair with its #endif. certainlyTaken is set so that the chain's #elif and #else
                // are skipped too.
                conditionals.push_back({Branch::SKIPPED, true, false});
                return;
            }
            std::optional<bool> value = name == "if" ? condition(begin + 1, end, line) : definedAsked(begin + 1, end);
            // An undecided answer stays undecided when negated.
            if (name == "ifndef" && value) value = !*value;
            conditionals.push_back(open(value, false, false));
            return;
        }
        if (name == "elif" || name == "else") {
            if (conditionals.empty()) return;  // the driver reports it
            Conditional& c = conditionals.back();
            // The branch being closed is folded into the history of its chain. Once one was
            // certainly taken, the rest are skipped and their conditions not evaluated.
            const bool certainly = c.certainlyTaken || c.branch == Branch::TAKEN;
            const bool maybe = c.maybeTaken || c.branch == Branch::EVERY;
            if (certainly || !active(true)) {
                c = {Branch::SKIPPED, true, maybe};
                return;
            }
            // #else is treated as an #elif with a true condition; open makes it TAKEN, or EVERY
            // when an undecided branch came before.
            std::optional<bool> value = name == "else" ? std::optional<bool>(true) : condition(begin + 1, end, line);
            c = open(value, certainly, maybe);
            return;
        }
        if (name == "endif") {
            if (!conditionals.empty()) conditionals.pop_back();
            return;
        }
        if (!active()) return;
        if (name == "define" && begin + 1 < end && begin[1].kind == Kind::IDENTIFIER) {
            define(begin + 1, end);
        } else if (name == "undef" && begin + 1 < end) {
            // Under a condition on an implementation name the definition may still stand.
            if (!uncertain()) macros.erase(begin[1].text);
            // Recorded for #undef as well: the shader itself has now settled the name, so
            // isDefined can answer even for an implementation name.
            definedByShader.insert(begin[1].text);
        }
        // #version, #extension, #pragma, #line and #error are the driver's.
    }

    // A branch opened with a known condition is taken or skipped; one with an
    // unknown condition, or a true one after such, is kept as one of every branch.
    static Conditional open(std::optional<bool> value, bool certainlyTaken, bool maybeTaken) {
        if (!value) return {Branch::EVERY, certainlyTaken, maybeTaken};
        // After a branch kept as one of every branch, even a true one is taken only maybe.
        if (*value && maybeTaken) return {Branch::EVERY, certainlyTaken, maybeTaken};
        return {*value ? Branch::TAKEN : Branch::SKIPPED, certainlyTaken, maybeTaken};
    }

    // Three answers: true, false, or none for an implementation name that the shader has neither
    // defined nor undefined.
    std::optional<bool> isDefined(const std::string& name) const {
        if (macros.count(name)) return true;
        if (isImplementationName(name) && !definedByShader.count(name)) return std::nullopt;
        return false;
    }

    std::optional<bool> definedAsked(const Token* begin, const Token* end) const {
        if (begin == end) return false;
        return isDefined(begin->text);
    }

    std::optional<bool> condition(const Token* begin, const Token* end, int line) {
        std::vector<Token> replaced;
        bool unknown = false;
        for (const Token* p = begin; p < end; ++p) {
            // defined is resolved before expansion, as its operand must not be replaced by a macro
            // body. With N defined as 4, defined(N) && N > 2 becomes 1 && N > 2, then 1 && 4 > 2,
            // which is true.
            if (p->text != "defined") {
                replaced.push_back(*p);
                continue;
            }
            const bool parenthesised = p + 1 < end && p[1].text == "(";
            const Token* nameToken = p + (parenthesised ? 2 : 1);
            if (nameToken >= end) break;
            const std::optional<bool> value = isDefined(nameToken->text);
            // An undecided operand is written as 0 just to complete the tokens; this flag makes
            // the whole condition undecided further down.
            unknown = unknown || !value;
            replaced.push_back(Token{Kind::NUMBER, value && *value ? "1" : "0", p->line, false, true});
            // Stops on the last token of the operand, since the loop's own ++p steps past it.
            p = nameToken + (parenthesised && nameToken + 1 < end && nameToken[1].text == ")" ? 1 : 0);
        }
        std::vector<Token> expanded;
        expand(replaced.data(), replaced.data() + replaced.size(), expanded, 0, -1);
        if (refusal.refused()) return false;
        // An implementation name can also come out of a macro body, so the search runs on the
        // expanded tokens.
        for (const Token& token : expanded)
            if (token.kind == Kind::IDENTIFIER && isImplementationName(token.text) && !definedByShader.count(token.text))
                unknown = true;
        if (unknown) return std::nullopt;
        // Any other name left is 0, as C has it.
        const auto zero = [](const std::string&, const void*) -> std::optional<double> { return 0.0; };
        ConstantExpression expression(expanded.data(), expanded.data() + expanded.size(), zero, nullptr);
        const std::optional<double> value = expression.evaluate();
        if (!value) {
            refusal.set(line, "#if expression this check cannot evaluate");
            return false;
        }
        return *value != 0;
    }

    void define(const Token* begin, const Token* end) {
        Macro macro;
        const Token* p = begin + 1;
        // Only a '(' directly after the name opens a parameter list: #define F(x) x takes one
        // argument, while #define F (x) is object-like with the body (x).
        if (p < end && p->text == "(" && !p->spaceBefore) {
            macro.functionLike = true;
            for (++p; p < end && p->text != ")"; ++p)
                if (p->kind == Kind::IDENTIFIER) macro.parameters.push_back(p->text);
            if (p < end) ++p;
        }
        macro.body.assign(p, end);
        definedByShader.insert(begin->text);
        std::vector<Macro>& definitions = macros[begin->text];
        // Under a condition on an implementation name the earlier definition may be the one
        // that stands: both are kept (#ifdef GL_ES / #define N 4 / #else / #define N 8).
        if (!uncertain()) definitions.clear();
        // The same definition met in two undecided branches is kept once; otherwise each use would
        // expand it twice.
        for (const Macro& known : definitions)
            if (sameDefinition(known, macro)) return;
        definitions.push_back(std::move(macro));
    }

    // Compares the spelling of the tokens; line numbers and spacing do not count.
    static bool sameDefinition(const Macro& a, const Macro& b) {
        if (a.functionLike != b.functionLike || a.parameters != b.parameters || a.body.size() != b.body.size())
            return false;
        for (size_t k = 0; k < a.body.size(); ++k)
            if (a.body[k].text != b.body[k].text) return false;
        return true;
    }

    // Inside a branch kept as one of every branch.
    bool uncertain() const {
        for (const Conditional& c : conditionals)
            if (c.branch == Branch::EVERY) return true;
        return false;
    }

    const ShaderLimits& limits;
    Refusal& refusal;
    std::unordered_map<std::string, std::vector<Macro>> macros;
    // Names the shader has defined or undefined so far, whether or not they still stand in macros.
    std::unordered_set<std::string> definedByShader;
    // A stack of the macros whose bodies are being expanded, innermost last.
    std::vector<std::string> expanding;
    // One entry per open #if, #ifdef or #ifndef, innermost last.
    std::vector<Conditional> conditionals;
    std::vector<Token> output;
    size_t work = 0;
};

// ---- Declarations, functions, expressions ----

struct TypeShape {
    int columns = 0;  // 0: a sampler or an unknown type, packed nowhere
    int rows = 0;
    // An index into the Scanner's structs, or -1 for other types. It names an entry completed
    // earlier, so following fields inward comes to an end.
    int structIndex = -1;
};

// count is a double because array sizes multiply through nested structures and can pass the range
// of an integer.
struct Field {
    TypeShape type;
    double count = 1;
};

// nesting is 1 without structure fields, else one more than that of the deepest field.
struct StructInfo {
    std::vector<Field> fields;
    int nesting = 1;
};

// One entry per name: overloads share it, each adding its body, and line is that of the first. The
// bodies point into the token list, which must stay unchanged while they are used.
struct Function {
    std::string name;
    std::vector<std::pair<const Token*, const Token*>> bodies;  // inside the braces
    int line = 0;
    std::vector<int> callees;  // one entry per call site
};

// The rows one kind of variable takes, counted as the packing rules place them.
struct Packing {
    double rows4 = 0, rows3 = 0, rows2 = 0, singles = 0;
    // An array of one or two columns is never split across columns.
    double longestNarrow = 0;

    void add(const TypeShape& type, double count, const std::vector<StructInfo>& structs) {
        if (type.structIndex >= 0) {
            // A structure is unpacked field by field with its count multiplied in: two elements of
            // one that holds vec4 a[3] add 6 rows of four columns.
            for (const Field& field : structs[size_t(type.structIndex)].fields) add(field.type, count * field.count, structs);
            return;
        }
        // mat3 m[2] gives 3 x 2 = 6 rows of three columns.
        const double rows = double(type.rows) * count;
        switch (type.columns) {
            case 4: rows4 += rows; break;
            case 3: rows3 += rows; break;
            case 2: rows2 += rows; longestNarrow = std::max(longestNarrow, rows); break;
            case 1: singles += rows; longestNarrow = std::max(longestNarrow, rows); break;
            default: break;
        }
    }

    double vectors() const {
        // Two-column rows pair up, and singles first fill the component beside each three-column
        // row and the two left by an odd pair. One vec4, two vec3, three vec2 and nine separate
        // floats take 1 + 2 + 2 rows with 4 components free; the other 5 floats need 2 more, so 7.
        // A lone float a[9] would fit 3 rows by count but takes 9, which the second operand of max
        // supplies.
        const double pairRows = std::ceil(rows2 / 2);
        const double free = rows3 + (std::fmod(rows2, 2) != 0 ? 2 : 0);
        return std::max(rows4 + rows3 + pairRows + std::ceil(std::max(0.0, singles - free) / 4),
                        rows4 + longestNarrow);
    }
};

// The height of the expression trees in a run of statement tokens. Anything
// that starts no expression (keywords, ';', braces) is stepped over, so any
// token run can be measured.
class ExpressionDepth {
public:
    ExpressionDepth(const Token* begin, const Token* end, int limit) : at(begin), end(end), limit(limit) {}

    // The line of the first expression deeper than the limit, or 0.
    int tooDeepAt() {
        sequence(0, nullptr);
        return tooDeepLine;
    }

private:
    bool is(const char* text) const { return at < end && at->text == text; }
    bool deep() const { return tooDeepLine != 0; }

    // level is the recursion depth on the way down and height the tree built on the way up, so
    // deep brackets and long operator chains are both caught. The line is recorded once, at the
    // first excess; after that the parsing loops see deep() and unwind.
    bool check(int height, int level) {
        if ((height > limit || level > limit) && !deep()) tooDeepLine = at < end ? at->line : (end - 1)->line;
        return !deep();
    }

    // Steps through a run of expressions, commas between them included, and returns the greatest
    // height. Given a closer, it stops in front of that token and leaves it to the caller.
    int sequence(int level, const char* closer) {
        int best = 0;
        while (at < end && !deep()) {
            const std::string& text = at->text;
            if (closer && text == closer) return best;
            if (text == ")" || text == "]" || text == "}") {
                if (closer) return best;  // unbalanced: the driver reports it
                ++at;
                continue;
            }
            const Token* before = at;
            best = std::max(best, assignment(level));
            // A token that starts no expression is left unread by assignment; stepping over it
            // here keeps the loop moving.
            if (at == before) ++at;
        }
        return best;
    }

    static bool isAssignment(const std::string& t) {
        return t == "=" || t == "+=" || t == "-=" || t == "*=" || t == "/=" || t == "%=" || t == "<<=" ||
               t == ">>=" || t == "&=" || t == "^=" || t == "|=";
    }

    // Unlike the table for constant expressions, this one has ^^. Only the order of the levels
    // matters, with 0 again for other tokens.
    static int precedence(const std::string& op) {
        static const std::pair<const char*, int> table[] = {
            {"||", 1}, {"^^", 2}, {"&&", 3}, {"|", 4},  {"^", 5},  {"&", 6},  {"==", 7}, {"!=", 7}, {"<", 8},
            {">", 8},  {"<=", 8}, {">=", 8}, {"<<", 9}, {">>", 9}, {"+", 10}, {"-", 10}, {"*", 11}, {"/", 11},
            {"%", 11}};
        for (const auto& [text, level] : table)
            if (op == text) return level;
        return 0;
    }

    int assignment(int level) {
        if (!check(0, level)) return 0;
        int height = ternary(level);
        if (at < end && isAssignment(at->text) && !deep()) {
            ++at;
            // Assignment associates to the right, hence the recursion: a = b = c has height 3, one
            // for the names and one for each operator.
            height = 1 + std::max(height, assignment(level + 1));
            check(height, level);
        }
        return height;
    }

    int ternary(int level) {
        int height = binary(1, level);
        if (!is("?") || deep()) return height;
        ++at;
        // Each arm is read as a full assignment, so a conditional nested in it is measured with
        // it. A missing ':' is passed over.
        const int whenTrue = assignment(level + 1);
        if (is(":")) ++at;
        const int whenFalse = assignment(level + 1);
        height = 1 + std::max({height, whenTrue, whenFalse});
        check(height, level);
        return height;
    }

    int binary(int minimum, int level) {
        int left = unary(level);
        while (at < end && !deep()) {
            const int op = precedence(at->text);
            if (op == 0 || op < minimum) break;
            ++at;
            const int right = binary(op + 1, level + 1);
            // Chains lean to the left and grow by one per operator: a + b + c + d has height 4,
            // although the recursion stays shallow.
            left = 1 + std::max(left, right);
            if (!check(left, level)) break;
        }
        return left;
    }

    int unary(int level) {
        if (!check(0, level) || at >= end) return 0;
        const std::string& text = at->text;
        if (text == "+" || text == "-" || text == "!" || text == "~" || text == "++" || text == "--") {
            ++at;
            // Each prefix operator adds one: - - a has height 3.
            const int height = 1 + unary(level + 1);
            check(height, level);
            return height;
        }
        return postfix(level);
    }

    int postfix(int level) {
        int height = primary(level);
        // Height 0 means that no operand was found, so no suffix can belong to it.
        if (height == 0) return 0;
        while (at < end && !deep()) {
            const std::string& text = at->text;
            if (text == "(" || text == "[") {
                const char* closer = text == "(" ? ")" : "]";
                ++at;
                const int inner = sequence(level + 1, closer);
                if (is(closer)) ++at;
                // f(a + b) has height 3: the argument's 2 and one for the call. An index counts
                // the same way, and a field access or a postfix ++ adds 1.
                height = 1 + std::max(height, inner);
            } else if (text == ".") {
                ++at;
                if (at < end && at->kind == Kind::IDENTIFIER) ++at;
                ++height;
            } else if (text == "++" || text == "--") {
                ++at;
                ++height;
            } else {
                break;
            }
            if (!check(height, level)) break;
        }
        return height;
    }

    int primary(int level) {
        if (at >= end) return 0;
        // Names and numbers are leaves of height 1. Keywords are not told apart from names, so if
        // (a) measures like a call, with height 2.
        if (at->kind != Kind::PUNCTUATOR) {
            ++at;
            return 1;
        }
        // Returning 0 without moving tells sequence that nothing starts here. Parentheses add a
        // level of their own: (a) has height 2.
        if (at->text != "(") return 0;
        ++at;
        const int inner = sequence(level + 1, ")");
        if (is(")")) ++at;
        const int height = inner + 1;
        check(height, level);
        return height;
    }

    const Token* at;
    const Token* end;
    int limit;
    int tooDeepLine = 0;
};

// Shapes are given as columns, then rows, and integer and boolean types take the same room as
// float ones. Null means that the name is no basic type.
const std::pair<const char*, TypeShape>* basicType(const std::string& name) {
    static const std::pair<const char*, TypeShape> types[] = {
        {"float", {1, 1}}, {"int", {1, 1}},   {"bool", {1, 1}},  {"vec2", {2, 1}},  {"ivec2", {2, 1}},
        {"bvec2", {2, 1}}, {"vec3", {3, 1}},  {"ivec3", {3, 1}}, {"bvec3", {3, 1}}, {"vec4", {4, 1}},
        {"ivec4", {4, 1}}, {"bvec4", {4, 1}}, {"mat2", {2, 2}},  {"mat3", {3, 3}},  {"mat4", {4, 4}}};
    for (const auto& type : types)
        if (name == type.first) return &type;
    return nullptr;
}

bool isQualifier(const std::string& t) {
    return t == "const" || t == "uniform" || t == "varying" || t == "attribute" || t == "invariant" ||
           t == "highp" || t == "mediump" || t == "lowp" || t == "in" || t == "out" || t == "inout" ||
           t == "centroid" || t == "flat" || t == "smooth";
}

// Walks the token list once at global scope. Uniforms and varyings are packed as they are
// declared, expressions are measured as bodies and initializers are met, and the call graph waits
// until the walk is over. The tokens must outlive the scanner unchanged, since at, end and the
// recorded bodies point into them.
class Scanner {
public:
    Scanner(const std::vector<Token>& tokens, ShaderStage stage, const ShaderLimits& limits, Refusal& refusal)
        : tokens(tokens), stage(stage), limits(limits), refusal(refusal) {}

    void run() {
        at = tokens.data();
        end = tokens.data() + tokens.size();
        while (at < end && !refusal.refused()) declaration();
        if (refusal.refused()) return;
        // Has to wait for the whole walk, because after a prototype a call can name a function
        // defined further down.
        checkCalls();
    }

private:
    bool is(const char* text) const { return at < end && at->text == text; }

    void skipPast(const char* text) {
        while (at < end && at->text != text) ++at;
        if (at < end) ++at;
    }

    // The token after the bracket that closes the one at `open`.
    const Token* matching(const Token* open) const {
        // Counts only brackets of the opener's own kind and ignores the others in between. Without
        // a match the result is end.
        const std::string& opener = open->text;
        const char* closer = opener == "{" ? "}" : opener == "(" ? ")" : "]";
        int level = 0;
        for (const Token* p = open; p < end; ++p) {
            if (p->text == opener) ++level;
            if (p->text == closer && --level == 0) return p + 1;
        }
        return end;
    }

    void declaration() {
        const Token* start = at;
        bool isUniform = false, isVarying = false, isConst = false;
        while (at < end && isQualifier(at->text)) {
            isUniform = isUniform || at->text == "uniform";
            isVarying = isVarying || at->text == "varying";
            isConst = isConst || at->text == "const";
            ++at;
        }
        if (is("precision")) {
            skipPast(";");
            return;
        }
        TypeShape type;
        bool typeKnown = false;
        if (is("struct")) {
            // A definition can also be the type of a declaration: uniform struct S { vec4 a; } s;
            // goes on with the declarator s.
            typeKnown = structDefinition(type);
        } else if (at < end && at->kind == Kind::IDENTIFIER) {
            typeKnown = typeNamed(at->text, type);
            ++at;
        }
        if (refusal.refused()) return;
        // at still points at the name here, which function() reads itself.
        if (at < end && at->kind == Kind::IDENTIFIER && at + 1 < end && at[1].text == "(") {
            function();
            return;
        }
        // 1 is a uniform, 2 a varying and 0 a declaration that is not packed.
        const int packingKind = isUniform ? 1 : isVarying ? 2 : 0;
        while (at < end && !refusal.refused()) {
            if (at->kind != Kind::IDENTIFIER) break;
            const Token* nameToken = at++;
            const std::optional<double> elements = elementCount(nameToken, packingKind != 0);
            if (!elements) return;
            const double count = *elements;
            if (is("=")) {
                // Parenthesised groups are jumped over, so the commas in vec3(1.0, 2.0, 3.0) do
                // not end the initializer.
                const Token* initializer = ++at;
                while (at < end && at->text != "," && at->text != ";") at = at->text == "(" ? matching(at) : at + 1;
                measureExpressions(initializer, at);
                // Scalar constants are recorded for later array sizes: after const int N = 4; the
                // size N * 2 evaluates to 8. An initializer that does not evaluate is simply not
                // recorded.
                if (isConst && typeKnown && type.columns == 1 && type.structIndex < 0) {
                    std::optional<double> value = arraySize(initializer, at);
                    if (value) constants[nameToken->text] = *value;
                }
            }
            if (packingKind != 0 && typeKnown) addVariable(packingKind, type, count, nameToken->line);
            if (!is(",")) break;
            ++at;
        }
        if (at == start) ++at;
        skipDeclarationRest();
    }

    // Up to and past the ';' that ends a declaration; a brace block on the
    // way is measured as a body of its own, so that nothing escapes the check.
    void skipDeclarationRest() {
        while (at < end && at->text != ";") {
            if (at->text != "{") {
                ++at;
                continue;
            }
            const Token* close = matching(at);
            // No call can match the empty name, so such a block can be a caller in the call graph
            // but not a callee.
            addBody("", at->line, at + 1, close - 1);
            at = close;
        }
        if (at < end) ++at;
    }

    void addBody(const std::string& name, int line, const Token* begin, const Token* finish) {
        // Functions are known by index and not by pointer, because the vector may move its
        // elements as it grows.
        auto found = functionIndex.find(name);
        if (found == functionIndex.end()) {
            found = functionIndex.emplace(name, int(functions.size())).first;
            functions.emplace_back();
            functions.back().name = name;
            functions.back().line = line;
        }
        functions[size_t(found->second)].bodies.emplace_back(begin, finish);
        measureExpressions(begin, finish);
    }

    // type is set in each case, and the result says whether it is a known one. A sampler is known
    // but has 0 columns, so packing it adds no rows.
    bool typeNamed(const std::string& name, TypeShape& type) const {
        if (const auto* basic = basicType(name)) {
            type = basic->second;
            return true;
        }
        auto found = structNames.find(name);
        if (found != structNames.end()) {
            type = TypeShape{0, 0, found->second};
            return true;
        }
        type = TypeShape{};  // samplers and what the driver will refuse
        return name.compare(0, 7, "sampler") == 0;
    }

    // Starts on the struct keyword and, on success, leaves at past the closing brace, ready for
    // declarators. False means a refusal or a struct without a body.
    bool structDefinition(TypeShape& type) {
        ++at;  // struct
        std::string name;
        if (at < end && at->kind == Kind::IDENTIFIER) name = (at++)->text;
        if (!is("{")) return false;
        const int line = at->line;
        const Token* close = matching(at) - 1;
        ++at;
        StructInfo info;
        while (at < close && !refusal.refused()) {
            while (at < close && isQualifier(at->text)) ++at;
            TypeShape fieldType;
            bool known = false;
            if (is("struct")) {
                // The inner definition is added to structs before the outer one, so the index
                // stored in a field refers to an earlier entry.
                known = structDefinition(fieldType);
            } else if (at < close) {
                known = typeNamed(at->text, fieldType);
                ++at;
            }
            if (fieldType.structIndex >= 0)
                info.nesting = std::max(info.nesting, 1 + structs[size_t(fieldType.structIndex)].nesting);
            while (at < close && at->kind == Kind::IDENTIFIER) {
                const Token* fieldName = at++;
                // The size must evaluate even though it is not yet known whether the structure
                // will be used for a uniform or a varying.
                const std::optional<double> count = elementCount(fieldName, true);
                if (!count) return false;
                if (known) info.fields.push_back(Field{fieldType, *count});
                if (!is(",")) break;
                ++at;
            }
            while (at < close && at->text != ";") ++at;
            if (at < close) ++at;
        }
        at = close + 1;
        // WebGL keeps structures within four levels of nesting.
        if (info.nesting > 4) {
            refusal.set(line, "'" + name + "' : structures nested deeper than 4 levels");
            return false;
        }
        structs.push_back(std::move(info));
        type = TypeShape{0, 0, int(structs.size() - 1)};
        // Registered only after the body was read, so a field cannot name its own structure and
        // Packing::add cannot recurse without end.
        if (!name.empty()) structNames[name] = type.structIndex;
        return true;
    }

    // The element count of the declarator whose name was just read: 1 without brackets. A size
    // that does not evaluate is refused when `required` (it decides the packing), else counts 1.
    std::optional<double> elementCount(const Token* name, bool required) {
        if (!is("[")) return 1.0;
        const Token* close = matching(at);
        const std::optional<double> size = arraySize(at + 1, close - 1);
        at = close;
        // A size of zero or less counts as one element, so a declaration cannot lower the totals.
        if (size) return std::max(1.0, *size);
        if (!required) return 1.0;
        refusal.set(name->line, "'" + name->text + "' : array size is not a constant integer expression");
        return std::nullopt;
    }

    std::optional<double> arraySize(const Token* begin, const Token* finish) const {
        if (begin >= finish) return std::nullopt;
        // A lambda without captures converts to the plain Lookup pointer, so the scanner travels
        // as the context.
        const auto lookup = [](const std::string& name, const void* context) -> std::optional<double> {
            return static_cast<const Scanner*>(context)->constant(name);
        };
        ConstantExpression expression(begin, finish, lookup, this);
        return expression.evaluate();
    }

    std::optional<double> constant(const std::string& name) const {
        // The shader's own constants are looked up before the built-in ones.
        auto found = constants.find(name);
        if (found != constants.end()) return found->second;
        // The gl_Max names resolve to the limits this check applies, so in a vertex shader a lone
        // uniform vec4 a[gl_MaxVertexUniformVectors] fills the budget exactly and still passes.
        const std::pair<const char*, double> builtIns[] = {
            {"gl_MaxVertexUniformVectors", limits.maxVertexUniformVectors},
            {"gl_MaxFragmentUniformVectors", limits.maxFragmentUniformVectors},
            {"gl_MaxVaryingVectors", limits.maxVaryingVectors},
            {"gl_MaxVertexAttribs", 16},
            {"gl_MaxVertexTextureImageUnits", 16},
            {"gl_MaxCombinedTextureImageUnits", 32},
            {"gl_MaxTextureImageUnits", 16},
            {"gl_MaxDrawBuffers", 1}};
        for (const auto& [builtIn, value] : builtIns)
            if (name == builtIn) return value;
        return std::nullopt;
    }

    void addVariable(int packingKind, const TypeShape& type, double count, int line) {
        Packing& packing = packingKind == 1 ? uniforms : varyings;
        // Totals grow over the whole shader and are tested after each variable, so a refusal
        // carries the line of the first one that does not fit.
        packing.add(type, count, structs);
        const int limit = packingKind == 2 ? limits.maxVaryingVectors
                          : stage == ShaderStage::VERTEX ? limits.maxVertexUniformVectors
                                                         : limits.maxFragmentUniformVectors;
        const double needed = packing.vectors();
        if (needed <= limit) return;
        char message[200];
        // The number is capped at 1e15 for printing, since products of array sizes can run to
        // hundreds of digits and the buffer holds 200 characters.
        snprintf(message, sizeof(message), "too many %s (they need %.0f vectors, the context allows %d)",
                 packingKind == 1 ? "uniforms" : "varyings", std::min(needed, 1e15), limit);
        refusal.set(line, message);
    }

    void function() {
        const Token* nameToken = at++;
        // Jumps behind the ')': a '{' there means a definition, anything else is taken as a
        // prototype.
        at = matching(at);  // parameters
        if (!is("{")) {
            skipPast(";");  // a prototype
            return;
        }
        const Token* close = matching(at);
        addBody(nameToken->text, nameToken->line, at + 1, close - 1);
        at = close;
    }

    void measureExpressions(const Token* begin, const Token* finish) {
        // ExpressionDepth may need the line of the last token, so an empty range has to be turned
        // away here.
        if (refusal.refused() || begin >= finish) return;
        ExpressionDepth depth(begin, finish, limits.maxExpressionDepth);
        if (int line = depth.tooDeepAt())
            refusal.set(line, "expression too complex (nested deeper than " + std::to_string(limits.maxExpressionDepth) + ")");
    }

    // Call stack depth and calls inlined, over the functions' call graph;
    // iterative, as the graph may be a chain of thousands.
    void checkCalls() {
        // A name followed by '(' is a call site if the shader defines a function of that name;
        // built-in functions and constructors are not in functionIndex and add nothing.
        for (Function& f : functions)
            for (const auto& [bodyBegin, bodyEnd] : f.bodies)
                for (const Token* p = bodyBegin; p + 1 < bodyEnd; ++p) {
                    if (p->kind != Kind::IDENTIFIER || p[1].text != "(") continue;
                    auto callee = functionIndex.find(p->text);
                    if (callee != functionIndex.end()) f.callees.push_back(callee->second);
                }
        const size_t n = functions.size();
        std::vector<int> depth(n, 0), state(n, 0);  // state: 0 new, 1 on the path, 2 done
        std::vector<double> inlined(n, 0);
        // Totals saturate one above the limit, which still compares as too many. With functions
        // that each call the previous one twice, they would otherwise grow as powers of two.
        const double cap = double(limits.maxInlinedCalls) + 1;
        for (size_t root = 0; root < n; ++root) {
            if (state[root] != 0) continue;
            // Each path entry holds a function and the position of its next callee, the work a
            // stack frame would do in a recursive walk.
            std::vector<std::pair<int, size_t>> path{{int(root), 0}};
            state[root] = 1;
            while (!path.empty()) {
                auto& [node, next] = path.back();
                Function& f = functions[size_t(node)];
                if (next < f.callees.size()) {
                    const int callee = f.callees[next++];
                    if (state[size_t(callee)] == 0) {
                        state[size_t(callee)] = 1;
                        // node and next refer into path and may dangle after this, so the loop
                        // starts over before using them again.
                        path.emplace_back(callee, 0);
                    }
                    continue;
                }
                // If main calls a twice and a calls b three times, b has 0 calls, a has 3 and main
                // 2 x (1 + 3) = 8; their depths are 1, 2 and 3.
                int deepest = 0;
                double calls = 0;
                for (int callee : f.callees) {
                    // A call back into the path (recursion, or an overload of
                    // the same name) adds nothing: the driver refuses recursion.
                    if (state[size_t(callee)] != 2) continue;
                    deepest = std::max(deepest, depth[size_t(callee)]);
                    calls = std::min(cap, calls + 1 + inlined[size_t(callee)]);
                }
                // A callee still on the path has no finished totals, so it counts as the one call
                // itself. A function calling itself is left out.
                for (int callee : f.callees)
                    if (state[size_t(callee)] == 1 && callee != node) calls = std::min(cap, calls + 1);
                depth[size_t(node)] = deepest + 1;
                inlined[size_t(node)] = calls;
                state[size_t(node)] = 2;
                path.pop_back();
            }
        }
        // Functions are judged in the order of their first definition, depth before call count,
        // and one refusal ends the loop.
        for (size_t k = 0; k < n && !refusal.refused(); ++k) {
            const std::string& name = functions[k].name;
            if (depth[k] > limits.maxCallStackDepth) {
                refusal.set(functions[k].line, "'" + name + "' : call stack too deep (larger than " +
                                                   std::to_string(limits.maxCallStackDepth) + ")");
            } else if (inlined[k] > double(limits.maxInlinedCalls)) {
                refusal.set(functions[k].line, "'" + name + "' : more than " + std::to_string(limits.maxInlinedCalls) +
                                                   " function calls once inlined");
            }
        }
    }

    const std::vector<Token>& tokens;
    ShaderStage stage;
    const ShaderLimits& limits;
    Refusal& refusal;
    const Token* at = nullptr;
    const Token* end = nullptr;
    std::vector<StructInfo> structs;
    std::unordered_map<std::string, int> structNames;
    std::unordered_map<std::string, double> constants;
    std::unordered_map<std::string, int> functionIndex;
    std::vector<Function> functions;
    Packing uniforms, varyings;
};

}  // namespace

ShaderLimits shaderLimitsOfContext() {
    ShaderLimits limits;
    // No glGetError here: it would take an error the scripts are still to read.
    const auto read = [](GLenum name, int& out) {
        GLint value = 0;
        // A query that fails leaves value at 0, and the limit then keeps its default from
        // ShaderLimits. A GL context must be current.
        glGetIntegerv(name, &value);
        if (value > 0) out = value;
    };
    read(GL_MAX_VERTEX_UNIFORM_VECTORS, limits.maxVertexUniformVectors);
    read(GL_MAX_FRAGMENT_UNIFORM_VECTORS, limits.maxFragmentUniformVectors);
    read(GL_MAX_VARYING_VECTORS, limits.maxVaryingVectors);
    return limits;
}

// The result is empty when the shader passes, else a single error line such as ERROR: 0:12:
// followed by the message.
std::string checkShaderLimits(const std::string& source, ShaderStage stage, const ShaderLimits& limits) {
    Refusal refusal;
    std::vector<Token> tokens = tokenize(source);
    // The raw count is tested first, so the later stages start from a bounded list. The line
    // reported is that of the first token over the limit.
    if (tokens.size() > limits.maxTokens) {
        refusal.set(tokens[limits.maxTokens].line,
                    "shader has more than " + std::to_string(limits.maxTokens) + " tokens after macro expansion");
        return refusal.log;
    }
    Preprocessor preprocessor(limits, refusal);
    // Must outlive scanner, which keeps pointers into it.
    const std::vector<Token> expanded = preprocessor.run(tokens);
    if (refusal.refused()) return refusal.log;
    Scanner scanner(expanded, stage, limits, refusal);
    scanner.run();
    return refusal.log;
}

}  // namespace renderer
}  // namespace korrin

// The binding shapes end to end, and the worked example of a class table: a small native class
// bound with every shape (constructors of several counts, functions, defaults, overloads, enums,
// `const char*`, properties, static functions and properties, a parent class, namespace
// functions), driven from scripts, with the exact reports of the failure paths. Copy the table
// in js_register_test_Tally to bind a class.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/Ref.h"
#include "support/ScriptWrapperEnv.h"

namespace {

// Not reference counted: deleted by its finalizer only when a script constructor made it.
struct Tally {
    enum class Mode : int8_t { Quiet = 0, Loud = 2 };
    static inline int liveCount = 0;
    static inline int created = 0;   // a static property bound as a variable
    static inline int limitValue = 100;

    Tally() : Tally(0) {}
    explicit Tally(int start) : total(start) { ++liveCount, ++created; }
    Tally(int start, const std::string& name) : Tally(start) { label = name; }
    ~Tally() { --liveCount; }

    int add(int amount) { return total += amount; }
    std::string describe(const std::string& prefix, bool loud) const
    {
        return prefix + std::to_string(total) + (loud ? "!" : "");
    }
    void absorb(Tally* other) { total += other != nullptr ? other->total : 0; }
    Tally* self() { return this; }
    int getTotal() const { return total; }
    void setTotal(int value) { total = value; }
    static int twice(int value) { return 2 * value; }
    int scale(int factor) { return total *= factor; }
    int scale(int factor, int offset) { return total = total * factor + offset; }
    // Same-count overloads, bound in this order.
    std::string mix(Tally* other) { return "tally:" + std::to_string(other != nullptr ? other->total : -1); }
    std::string mix(int amount) { return "int:" + std::to_string(amount); }
    std::string mix(const std::string& text) { return "text:" + text; }
    std::string mix(int a, int b) { return "pair:" + std::to_string(a + b); }
    static std::string pick(double v) { return "number:" + std::to_string(static_cast<int>(v)); }
    static std::string pick(const std::string& v) { return "text:" + v; }
    // Bound with a default for `times`: shift(by) or shift(by, times).
    int shift(int by, int times) { return total += by * times; }
    static std::string join(const std::string& a, const std::string& b, const char* separator)
    {
        return a + (separator != nullptr ? separator : "<null>") + b;
    }
    Mode getMode() const { return mode; }
    void setMode(Mode m) { mode = m; }
    bool isMode(Mode m) const { return mode == m; }
    std::string greet(const char* who) const { return std::string("hello, ") + (who != nullptr ? who : "nobody"); }
    const char* kindName() const { return total < 0 ? nullptr : "tally"; }
    static int limit() { return limitValue; }
    static void setLimit(int value) { limitValue = value; }

    int total;
    std::string label = "tally";
    Mode mode = Mode::Quiet;
};

// A function on a receiver that is not a member: the receiver comes first.
int doubledTotal(const Tally* t) { return 2 * t->total; }

// Reads a property of any script object: "x" as a number, -1 for none.
double xOf(const Tally*, se::Object* object)
{
    se::Value x;
    return object != nullptr && object->getProperty("x", &x) && x.isNumber() ? x.toNumber() : -1;
}

// Reference counted: the script object owns the initial reference.
struct Counter : korrin::Ref {
    static inline int liveCount = 0;
    Counter() { ++liveCount; }
    ~Counter() override { --liveCount; }
    int bump() { return ++count; }
    int count = 0;
};

// Registered below Tally through its prototype: inherits Tally's members.
struct SuperTally : Tally {
    using Tally::Tally;
    int bonus() { return total += 100; }
};

// Namespace functions (no receiver).
int sumOf(int a, int b) { return a + b; }
std::string versionText() { return "1.2"; }

} // namespace

// ---- The bindings. ----

se::ScriptClass* js_test_Tally_class = nullptr;
se::Object* js_test_Tally_proto = nullptr;
se::ScriptClass* js_test_SuperTally_class = nullptr;
se::Object* js_test_SuperTally_proto = nullptr;
se::ScriptClass* js_test_Counter_class = nullptr;

// A hand-written static body: static functions see no native this and must not report it.
bool js_test_Tally_receiverIsNull(se::CallState& s)
{
    s.returnValue().setBoolean(s.nativeThis() == nullptr);
    return true;
}

// Hands its argument back through se::Value, as hand-written bodies return numbers.
bool js_test_Tally_echoNumber(se::CallState& s)
{
    s.returnValue().setNumber(s.args().empty() ? 0 : s.args()[0].toNumber());
    return true;
}

// The worked example: one table per class.
bool js_register_test_Tally(se::Object* ns)
{
    return se::binding::registerClass<Tally>(
               {"test", "Tally", ns, nullptr, &js_test_Tally_proto, &js_test_Tally_class},
               KR_CTORS(KR_ARGS(), KR_ARGS(int), KR_ARGS(int, const std::string&)),
               KR_FUNC(add, &Tally::add),
               KR_FUNC(describe, &Tally::describe),
               KR_FUNC(absorb, &Tally::absorb),
               KR_FUNC(self, &Tally::self),
               KR_FUNC(doubled, &doubledTotal),
               KR_FUNC(xOf, &xOf),
               KR_FUNC(scale, static_cast<int (Tally::*)(int)>(&Tally::scale),
                       static_cast<int (Tally::*)(int, int)>(&Tally::scale)),
               KR_FUNC_OVERLOADS(mix, static_cast<std::string (Tally::*)(Tally*)>(&Tally::mix),
                                 static_cast<std::string (Tally::*)(int)>(&Tally::mix),
                                 static_cast<std::string (Tally::*)(const std::string&)>(&Tally::mix),
                                 static_cast<std::string (Tally::*)(int, int)>(&Tally::mix)),
               KR_FUNC_DEFAULTS(shift, &Tally::shift, 1),
               KR_FUNC(isMode, &Tally::isMode),
               KR_FUNC(greet, &Tally::greet),
               KR_FUNC(kindName, &Tally::kindName),
               KR_PROP(total, &Tally::getTotal, &Tally::setTotal),
               KR_PROP(label, &Tally::label, &Tally::label),
               KR_PROP(mode, &Tally::getMode, &Tally::setMode),
               KR_PROP(readOnlyTotal, &Tally::total),
               KR_STATIC_FUNC(twice, &Tally::twice),
               KR_STATIC_FUNC_OVERLOADS(pick, static_cast<std::string (*)(double)>(&Tally::pick),
                                        static_cast<std::string (*)(const std::string&)>(&Tally::pick)),
               KR_STATIC_FUNC_DEFAULTS(join, &Tally::join, "-"),
               KR_STATIC_FUNC(receiverIsNull, js_test_Tally_receiverIsNull),
               KR_STATIC_FUNC(echoNumber, js_test_Tally_echoNumber),
               KR_STATIC_PROP(created, &Tally::created),
               KR_STATIC_PROP(limit, &Tally::limit, &Tally::setLimit))
        != nullptr;
}

bool js_register_test_SuperTally(se::Object* ns)
{
    return se::binding::registerClass<SuperTally, Tally>(
               {"test", "SuperTally", ns, js_test_Tally_proto, &js_test_SuperTally_proto, &js_test_SuperTally_class},
               KR_CTOR(int),
               KR_FUNC(bonus, &SuperTally::bonus))
        != nullptr;
}

// Rows may also name wrappers made with the one-line body macros of HelperMacros.h.
KR_FINALIZER(js_test_Counter_finalize, Counter)
KR_CONSTRUCTOR(js_test_Counter_constructor, Counter, js_test_Counter_class, js_test_Counter_finalize)
KR_METHOD(js_test_Counter_bump, &Counter::bump)

bool js_register_test_Counter(se::Object* ns)
{
    return se::binding::registerClass<Counter>({"test", "Counter", ns, nullptr, nullptr, &js_test_Counter_class},
                                               KR_CTOR_BODY(js_test_Counter_constructor_v8),
                                               KR_FINALIZE(js_test_Counter_finalize_v8),
                                               KR_FUNC(bump, js_test_Counter_bump_v8))
        != nullptr;
}

// Shapes of the older registration, on Tally: a member added to the prototype later and a class
// built with ScriptClass calls.
se::ScriptClass* js_test_BigTally_class = nullptr;
KR_METHOD(js_test_Tally_addLater, &Tally::add)
KR_FINALIZER(js_test_BigTally_finalize, Tally)
KR_CONSTRUCTOR(js_test_BigTally_constructor, Tally, js_test_BigTally_class, js_test_BigTally_finalize, int)

// Functions of a namespace object.
bool js_register_test_tallyNs(se::Object* global)
{
    se::Object* ns = se::Object::createPlainObject();
    global->setProperty("tallyNs", se::Value(ns));
    const bool ok = se::binding::registerFunctions(ns, "test_tallyNs",
                                                   KR_STATIC_FUNC(sum, &sumOf),
                                                   KR_STATIC_FUNC_DEFAULTS(sumWithDefault, &sumOf, 10),
                                                   KR_STATIC_PROP(version, &versionText));
    ns->decRef();
    return ok;
}

namespace {

using korrin::testing::captureScriptLog;

// Where a binding reports from: its report name, this file and the line of its row.
struct Site {
    std::string name;
    std::string file;
    int line;
};

// The row of `marker` (the first line of this file containing it). The file is read from its
// absolute path: __FILE__, which the reports carry, is relative when a compiler cache rewrites it.
Site rowSite(const std::string& name, const std::string& marker)
{
    std::ifstream source(KORRIN_TEST_SOURCE);
    std::string text;
    for (int line = 1; std::getline(source, text); ++line) {
        if (text.find(marker) != std::string::npos) {
            return {name, __FILE__, line};
        }
    }
    ADD_FAILURE() << "no row " << marker;
    return {name, __FILE__, 0};
}

Site siteOf(const se::BindingSite& site) { return {site.name, site.file, site.line}; }

namespace sites {
const Site Tally_add = rowSite("js_test_Tally_add", "KR_FUNC(add,");
const Site Tally_absorb = rowSite("js_test_Tally_absorb", "KR_FUNC(absorb,");
const Site Tally_xOf = rowSite("js_test_Tally_xOf", "KR_FUNC(xOf,");
const Site SuperTally_bonus = rowSite("js_test_SuperTally_bonus", "KR_FUNC(bonus,");
const Site Tally_constructor = rowSite("js_test_Tally_constructor", "KR_CTORS(");
const Site Tally_describe = rowSite("js_test_Tally_describe", "KR_FUNC(describe,");
const Site Tally_get_label = rowSite("js_test_Tally_get_label", "KR_PROP(label,");
const Site Tally_mix = rowSite("js_test_Tally_mix", "KR_FUNC_OVERLOADS(mix,");
const Site Tally_scale = rowSite("js_test_Tally_scale", "KR_FUNC(scale,");
const Site Tally_set_total = rowSite("js_test_Tally_set_total", "KR_PROP(total,");
const Site Tally_twice = rowSite("js_test_Tally_twice", "KR_STATIC_FUNC(twice,");
const Site Tally_get_total = rowSite("js_test_Tally_get_total", "KR_PROP(total,");
const Site Tally_shift = rowSite("js_test_Tally_shift", "KR_FUNC_DEFAULTS(shift,");
const Site Tally_isMode = rowSite("js_test_Tally_isMode", "KR_FUNC(isMode,");
const Site Tally_join = rowSite("js_test_Tally_join", "KR_STATIC_FUNC_DEFAULTS(join,");
const Site Tally_set_limit = rowSite("js_test_Tally_set_limit", "KR_STATIC_PROP(limit,");
const Site tallyNs_sum = rowSite("js_test_tallyNs_sum", "KR_STATIC_FUNC(sum,");
const Site legacyAddLater = siteOf(js_test_Tally_addLater_site);
} // namespace sites

class BindingShapesTest : public korrin::testing::ScriptWrapperTest {
protected:
    void SetUp() override
    {
        ScriptWrapperTest::SetUp();
        ASSERT_TRUE(js_register_test_Tally(global()));
        ASSERT_TRUE(js_register_test_SuperTally(global()));
        ASSERT_TRUE(js_register_test_Counter(global()));
        ASSERT_TRUE(js_register_test_tallyNs(global()));
    }

    // Runs code in its own handle scope so nothing it made stays reachable from the test.
    std::string evalToText(const std::string& code)
    {
        v8::HandleScope inner(engine->getIsolate());
        return eval(code).toStringAnyType();
    }

    // Runs `setup` then `code` with the log captured; the text of the code's result.
    korrin::testing::ScriptLog evalCaptured(const std::string& code, std::string* result, const char* setup = nullptr)
    {
        return captureScriptLog([&] {
            v8::HandleScope inner(engine->getIsolate());
            if (setup != nullptr) {
                eval(setup);
            }
            *result = eval(code).toStringAnyType();
        });
    }
};

// A script and the text of its result.
struct ScriptCase {
    const char* script;
    const char* expected;
};

std::string failureLine(const Site& site)
{
    return "[ERROR] Failed to invoke " + site.name + ", location: " + site.file + ":" + std::to_string(site.line)
        + "\n";
}

std::string preconditionReport(const Site& site, const std::string& reason)
{
    return "jsb: ERROR: File " + site.file + ": Line: " + std::to_string(site.line) + ", Function: " + site.name
        + "\n" + "E/jswrapper (" + std::to_string(site.line) + "): " + site.name + " : " + reason;
}

std::string argumentCountReport(const Site& site, int given, int expected)
{
    return "[ERROR] (" + site.file + ", " + std::to_string(site.line) + "): wrong number of arguments: "
        + std::to_string(given) + ", was expecting " + std::to_string(expected) + "\n";
}

TEST_F(BindingShapesTest, every_shape_reaches_the_native_class)
{
    const ScriptCase cases[] = {
        {"var t = new Tally(5); t.add(3)", "8"},
        {"t.total", "8"},
        {"t.total = 20; t.total", "20"},
        {"t.label", "tally"},
        {"t.label = 'mine'; t.label", "mine"},
        {"t.describe('n=', true)", "n=20!"},
        {"t.absorb(new Tally(2)); t.total", "22"},
        {"t.absorb(null); t.total", "22"},
        {"t.absorb(new SuperTally(2)); t.total", "24"},
        {"t.self() === t", "true"},
        {"t instanceof Tally", "true"},
        {"Tally.twice(21)", "42"},
        {"var s = new Tally(3); s.scale(2)", "6"},
        {"s.scale(2, 1)", "13"},
        {"Tally.receiverIsNull()", "true"},
        {"var c = new Counter(); c.bump(); c.bump()", "2"},
        // Constructors of several counts.
        {"new Tally().total", "0"},
        {"var n = new Tally(4, 'named'); n.label + ':' + n.total", "named:4"},
        // A function on a receiver that is not a member of the class.
        {"new Tally(21).doubled()", "42"},
        // n or m arguments: the missing one takes its default.
        {"var d = new Tally(0); d.shift(5)", "5"},
        {"d.shift(5, 3)", "20"},
        {"Tally.join('a', 'b')", "a-b"},
        {"Tally.join('a', 'b', '+')", "a+b"},
        {"Tally.join('a', 'b', null)", "a<null>b"},
        // Enumerations as their underlying integer, both ways.
        {"var e = new Tally(1); e.mode", "0"},
        {"e.mode = 2; e.mode", "2"},
        {"e.isMode(2) + ':' + e.isMode(0)", "true:false"},
        // const char* parameters; undefined and null give a null pointer.
        {"e.greet('you')", "hello, you"},
        {"e.greet(null)", "hello, nobody"},
        {"e.greet(7)", "hello, 7"},
        {"e.kindName() + ':' + new Tally(-1).kindName()", "tally:null"},
        {"e.readOnlyTotal", "1"},
        {"e.readOnlyTotal = 5; e.readOnlyTotal", "1"},
        // Static properties: a variable and a getter/setter pair.
        {"Tally.created > 0", "true"},
        {"Tally.limit", "100"},
        {"Tally.limit = 7; Tally.limit", "7"},
        // Namespace functions and properties.
        {"tallyNs.sum(2, 3)", "5"},
        {"tallyNs.sumWithDefault(2)", "12"},
        {"tallyNs.version", "1.2"},
        {"tallyNs.sum.call(new Counter(), 1, 1)", "2"},
        // Numbers keep their value when small integers go back as integers.
        {"[7, -0, 1.5, 2147483648, -2147483649, NaN].map(function (n) { return Object.is(Tally.echoNumber(n), n); })"
         ".every(Boolean)", "true"},
    };
    for (const ScriptCase& c : cases) {
        EXPECT_EQ(evalToText(c.script), c.expected) << c.script;
    }
}

TEST_F(BindingShapesTest, failures_write_the_body_report_then_the_wrapper_line_and_return_undefined)
{
    struct Case {
        const char* script;
        std::string expectedLog;
    };
    const Case cases[] = {
        {"t.add()", argumentCountReport(sites::Tally_add, 0, 1) + "E/jswrapper ("
                        + std::to_string(sites::Tally_add.line) + "): " + failureLine(sites::Tally_add)},
        {"t.add(1, 2)", argumentCountReport(sites::Tally_add, 2, 1)},
        {"t.add({})", preconditionReport(sites::Tally_add, "Error processing arguments")
                          + "E/jswrapper (" + std::to_string(sites::Tally_add.line)
                          + "): " + failureLine(sites::Tally_add)},
        {"t.describe('x', true, 3)", argumentCountReport(sites::Tally_describe, 3, 2)},
        {"t.absorb({})", preconditionReport(sites::Tally_absorb, "Error processing arguments")},
        // A native object of another class is not a Tally argument.
        {"t.absorb(new Counter())", preconditionReport(sites::Tally_absorb, "Error processing arguments")},
        {"Tally.prototype.add.call({}, 1)", preconditionReport(sites::Tally_add, "Invalid Native Object")},
        {"Tally.prototype.add.call(5, 1)", preconditionReport(sites::Tally_add, "Invalid Native Object")},
        {"Tally.prototype.add.call(null, 1)", preconditionReport(sites::Tally_add, "Invalid Native Object")},
        {"Tally.prototype.total", preconditionReport(sites::Tally_get_total, "Invalid Native Object")},
        {"Tally.twice('x')", preconditionReport(sites::Tally_twice, "Error processing arguments")},
        {"Tally.twice()", argumentCountReport(sites::Tally_twice, 0, 1)},
        {"t.scale()", argumentCountReport(sites::Tally_scale, 0, 2)},
        {"t.scale('a', 1)", preconditionReport(sites::Tally_scale, "Error processing arguments")},
        // The receiver is checked before the count.
        {"Tally.prototype.scale.call({})", preconditionReport(sites::Tally_scale, "Invalid Native Object")},
        {"new Tally(1, 2, 3).total", argumentCountReport(sites::Tally_constructor, 3, 2)},
        {"t.shift()", argumentCountReport(sites::Tally_shift, 0, 2)},
        {"t.shift(1, 2, 3)", argumentCountReport(sites::Tally_shift, 3, 2)},
        {"t.shift('x')", preconditionReport(sites::Tally_shift, "Error processing arguments")},
        {"t.isMode('loud')", preconditionReport(sites::Tally_isMode, "Error processing arguments")},
        {"Tally.join('a')", argumentCountReport(sites::Tally_join, 1, 3)},
        {"tallyNs.sum(1)", argumentCountReport(sites::tallyNs_sum, 1, 2)},
        {"tallyNs.sum(1, {})", preconditionReport(sites::tallyNs_sum, "Error processing arguments")
                                   + "E/jswrapper (" + std::to_string(sites::tallyNs_sum.line)
                                   + "): " + failureLine(sites::tallyNs_sum)},
        {"Tally.limit = 'many', undefined", preconditionReport(sites::Tally_set_limit, "Error processing new value")},
        {"Tally.prototype.mix.call({}, 1)", preconditionReport(sites::Tally_mix, "Invalid Native Object")},
    };
    for (const Case& c : cases) {
        std::string result;
        const auto log = evalCaptured(c.script, &result, "var t = new Tally(1)");
        EXPECT_EQ(result, "undefined") << c.script;
        EXPECT_NE(log.err.find(c.expectedLog), std::string::npos) << c.script << "\nlog was:\n" << log.err;
    }
}

TEST_F(BindingShapesTest, a_setter_with_a_bad_value_reports_and_keeps_the_field)
{
    std::string total;
    const auto log = captureScriptLog([&] { total = evalToText("var t = new Tally(7); t.total = 'seven'; t.total"); });
    EXPECT_EQ(total, "7");
    EXPECT_NE(log.err.find(preconditionReport(sites::Tally_set_total, "Error processing new value")),
              std::string::npos)
        << log.err;
    EXPECT_NE(log.err.find(failureLine(sites::Tally_set_total)), std::string::npos) << log.err;
}

TEST_F(BindingShapesTest, constructor_with_bad_arguments_reports_and_attaches_nothing)
{
    std::string result;
    const auto log = captureScriptLog([&] { result = evalToText("var bad = new Tally('x'); bad.add(1)"); });
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.err.find(preconditionReport(sites::Tally_constructor, "Error processing arguments")),
              std::string::npos)
        << log.err;
    EXPECT_NE(log.err.find(preconditionReport(sites::Tally_add, "Invalid Native Object")), std::string::npos);
    EXPECT_EQ(Tally::liveCount, 0);
}

TEST_F(BindingShapesTest, calling_a_constructor_without_new_attaches_nothing_to_the_receiver)
{
    const auto log = captureScriptLog([&] { evalToText("Tally(3)"); });
    EXPECT_NE(log.err.find(failureLine(sites::Tally_constructor)), std::string::npos) << log.err;
    EXPECT_EQ(Tally::liveCount, 0);
    se::Value probe;
    EXPECT_FALSE(global()->getProperty("__kr_private_data", &probe));
}

TEST_F(BindingShapesTest, script_ctor_runs_after_the_native_constructor_even_when_it_failed)
{
    eval("Tally.prototype._ctor = function(a) { this.seen = a + ':' + this.total; };");
    EXPECT_EQ(evalToText("new Tally(4).seen"), "4:4");
    std::string seen;
    captureScriptLog([&] { seen = evalToText("new Tally('q').seen"); });
    EXPECT_EQ(seen, "q:undefined");
    EXPECT_EQ(evalToText("class Sub extends Tally { _ctor(a) { this.sub = a * 10; } }; new Sub(2).sub"), "20");
    EXPECT_EQ(evalToText("new Sub(3).add(1)"), "4");
}

TEST_F(BindingShapesTest, finalizer_deletes_only_what_the_script_constructor_made)
{
    evalToText("(function() { for (var i = 0; i < 3; ++i) new Tally(i); })()");
    EXPECT_EQ(Tally::liveCount, 3);
    EXPECT_EQ(se::CtorOwnedNativeMap::size(), 3u);
    collectGarbage();
    EXPECT_EQ(Tally::liveCount, 0);
    EXPECT_EQ(se::CtorOwnedNativeMap::size(), 0u);
    EXPECT_EQ(se::NativePtrToSeObjectMap::size(), 0u);

    // Handed to the scripts by native code: wrapped, finalized, never deleted by the script side.
    Tally owned(9);
    {
        v8::HandleScope inner(engine->getIsolate());
        se::Value asValue;
        ASSERT_TRUE(se::Converter<Tally*>::toValue(&owned, &asValue));
        global()->setProperty("handed", asValue);
        EXPECT_EQ(evalToText("handed.add(1)"), "10");
        EXPECT_EQ(evalToText("handed instanceof Tally"), "true");
        eval("delete handed");
    }
    EXPECT_EQ(se::NativePtrToSeObjectMap::size(), 1u);
    collectGarbage();
    EXPECT_EQ(se::NativePtrToSeObjectMap::size(), 0u) << "the wrapper was finalized";
    EXPECT_EQ(Tally::liveCount, 1) << "the native object handed in is still alive";
}

TEST_F(BindingShapesTest, reference_counted_objects_are_released_by_their_finalizer)
{
    evalToText("(function() { new Counter().bump(); })()");
    EXPECT_EQ(Counter::liveCount, 1);
    EXPECT_EQ(se::CtorOwnedNativeMap::size(), 0u) << "reference-counted objects are not constructor-owned";
    collectGarbage();
    EXPECT_EQ(Counter::liveCount, 0);

    // Shared with native code: retained once when wrapped, released once when collected.
    auto* shared = new Counter();
    {
        v8::HandleScope inner(engine->getIsolate());
        se::Value asValue;
        ASSERT_TRUE(se::Converter<Counter*>::toValue(shared, &asValue));
        EXPECT_EQ(shared->getReferenceCount(), 2u);
    }
    collectGarbage();
    EXPECT_EQ(shared->getReferenceCount(), 1u);
    shared->release();
    EXPECT_EQ(Counter::liveCount, 0);
}

TEST_F(BindingShapesTest, engine_cleanup_finalizes_every_recorded_native_object_once)
{
    eval("var keep = [new Tally(1), new Tally(2), new Counter()];");
    EXPECT_EQ(Tally::liveCount, 2);
    EXPECT_EQ(Counter::liveCount, 1);
    scope.reset();
    engine->cleanup();
    EXPECT_EQ(Tally::liveCount, 0);
    EXPECT_EQ(Counter::liveCount, 0);
    // A new start begins with empty maps, and disposing V8 later finalizes nothing again.
    ASSERT_TRUE(engine->init());
    scope.emplace(engine->getIsolate());
    EXPECT_EQ(se::NativePtrToSeObjectMap::size(), 0u);
    EXPECT_EQ(se::CtorOwnedNativeMap::size(), 0u);
}

TEST_F(BindingShapesTest, a_class_with_a_parent_prototype_inherits_its_members)
{
    // Registered the older way, with the one-line body macros and ScriptClass calls.
    auto* cls = se::ScriptClass::create("BigTally", global(), js_test_Tally_proto, js_test_BigTally_constructor_v8);
    cls->defineFinalizeFunction(js_test_BigTally_finalize_v8);
    ASSERT_TRUE(cls->install());
    se::binding::registerNativeClass<Tally>(cls);
    js_test_BigTally_class = cls;
    EXPECT_EQ(evalToText("var b = new BigTally(10); b.add(5) + ':' + (b instanceof Tally) + ':' + b.total"),
              "15:true:15");
}

TEST_F(BindingShapesTest, a_class_without_native_constructor_makes_plain_instances)
{
    auto* cls = se::ScriptClass::create("Bare", global(), nullptr, nullptr);
    cls->defineFunction("add", js_test_Tally_addLater_v8);
    ASSERT_TRUE(cls->install());
    std::string result;
    const auto log = captureScriptLog([&] { result = evalToText("new Bare().add(1)"); });
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.err.find(preconditionReport(sites::legacyAddLater, "Invalid Native Object")), std::string::npos);
}

} // namespace

namespace {

std::string overloadMismatchReport(const Site& site, int given)
{
    return "[ERROR] (" + site.file + ", " + std::to_string(site.line) + "): wrong number of arguments: "
        + std::to_string(given) + "\n";
}

TEST_F(BindingShapesTest, same_count_overloads_run_the_first_signature_whose_arguments_all_convert)
{
    const ScriptCase cases[] = {
        {"t.mix(new Tally(2))", "tally:2"},
        {"t.mix(null)", "tally:-1"},
        {"t.mix(5)", "int:5"},
        {"t.mix(true)", "int:1"},
        {"t.mix('abc')", "text:abc"},
        {"t.mix({})", "text:[object Object]"},
        {"t.mix(1, 2)", "pair:3"},
        {"Tally.pick(3)", "number:3"},
        {"Tally.pick('x')", "text:x"},
    };
    for (const ScriptCase& c : cases) {
        std::string result;
        evalCaptured(c.script, &result, "var t = new Tally(1)");
        EXPECT_EQ(result, c.expected) << c.script;
    }
}

TEST_F(BindingShapesTest, overloads_that_match_no_signature_report_the_count_given)
{
    struct Case {
        const char* script;
        int given;
    };
    const Case cases[] = {
        {"t.mix()", 0},
        {"t.mix(1, 2, 3)", 3},
        {"t.mix({}, 2)", 2}, // the count exists, its arguments do not convert
    };
    for (const Case& c : cases) {
        std::string result;
        const auto log = evalCaptured(c.script, &result, "var t = new Tally(1)");
        EXPECT_EQ(result, "undefined") << c.script;
        EXPECT_NE(log.err.find(overloadMismatchReport(sites::Tally_mix, c.given) + "E/jswrapper ("
                               + std::to_string(sites::Tally_mix.line) + "): "
                               + failureLine(sites::Tally_mix)),
                  std::string::npos)
            << c.script << "\nlog was:\n" << log.err;
    }

    const auto log = captureScriptLog([&] { evalToText("new Tally(1).mix({}, {})"); });
    EXPECT_EQ(korrin::testing::countOf(log.err, "Convert parameter to integer failed!"), 1u)
        << "a signature is abandoned at its first argument that does not convert\n" << log.err;
}

// Receivers whose native object is of another class must never reach the native member: before
// the check, these calls wrote a Tally's fields over a Counter (its vtable pointer first).
TEST_F(BindingShapesTest, a_member_called_on_a_receiver_of_another_class_is_refused_like_a_missing_native_object)
{
    // A member added to the prototype after registration is a member of the class too, also
    // through a wrapper of the prototype read back from the constructor (it has no class).
    ASSERT_TRUE(js_test_Tally_proto->defineFunction("addLater", js_test_Tally_addLater_v8));
    {
        v8::HandleScope inner(engine->getIsolate());
        se::Value readBack = eval("Tally.prototype");
        ASSERT_EQ(readBack.toObject()->getClass(), nullptr);
        ASSERT_TRUE(readBack.toObject()->defineFunction("addReadBack", js_test_Tally_addLater_v8));
    }
    eval("var t = new Tally(1); var c = new Counter(); c.bump();"
         "var disguised = new Counter(); Object.setPrototypeOf(disguised, Tally.prototype);");
    struct Case {
        const char* script;
        const char* expected;
        const Site& site;
    };
    const Case cases[] = {
        {"Tally.prototype.add.call(c, 1)", "undefined", sites::Tally_add},
        {"Tally.prototype.describe.call(c, 'x', true)", "undefined", sites::Tally_describe},
        {"Tally.prototype.mix.call(c, 1)", "undefined", sites::Tally_mix},
        {"Tally.prototype.scale.call(c, 2)", "undefined", sites::Tally_scale},
        {"Tally.prototype.addLater.call(c, 1)", "undefined", sites::legacyAddLater},
        {"Tally.prototype.addReadBack.call(c, 1)", "undefined", sites::legacyAddLater},
        {"SuperTally.prototype.bonus.call(t)", "undefined", sites::SuperTally_bonus},
        {"disguised.label", "undefined", sites::Tally_get_label},
        {"disguised.total = 9; Counter.prototype.bump.call(disguised)", "1", sites::Tally_set_total},
        // An object stored under the private data key is not a holder of private data.
        {"Tally.prototype.add.call({__kr_private_data: c}, 1)", "undefined", sites::Tally_add},
    };
    for (const Case& c : cases) {
        std::string result;
        const auto log = evalCaptured(c.script, &result);
        EXPECT_EQ(result, c.expected) << c.script;
        EXPECT_NE(log.err.find(preconditionReport(c.site, "Invalid Native Object")), std::string::npos)
            << c.script << "\nlog was:\n" << log.err;
        EXPECT_NE(log.err.find(failureLine(c.site)), std::string::npos) << c.script;
    }
    EXPECT_EQ(evalToText("t.addReadBack(1); c.bump() + ':' + t.total"), "2:2") << "neither native object was touched";
    eval("t = c = disguised = undefined;");
    collectGarbage();
    EXPECT_EQ(Tally::liveCount, 0);
    EXPECT_EQ(Counter::liveCount, 0);
}

// The wrapper made for a plain script object belongs to the conversion alone: the native call used
// to read it after the converted value had freed it.
TEST_F(BindingShapesTest, an_object_argument_stays_alive_until_the_native_call_has_read_it)
{
    eval("var t = new Tally(1);");
    const ScriptCase cases[] = {
        {"t.xOf({x: 5})", "5"},
        {"t.xOf(Object.create({x: 6}))", "6"},
        {"t.xOf([])", "-1"},
        {"t.xOf(new Tally(2))", "-1"},
        {"t.xOf(null)", "-1"},
        {"t.xOf(undefined)", "-1"},
        {"t.xOf(3)", "undefined"},
    };
    for (const ScriptCase& c : cases) {
        std::string result;
        const auto log = evalCaptured(c.script, &result);
        EXPECT_EQ(result, c.expected) << c.script;
        EXPECT_EQ(log.err.find(preconditionReport(sites::Tally_xOf, "Error processing arguments")) != std::string::npos,
                  std::string(c.expected) == "undefined")
            << c.script << "\nlog was:\n" << log.err;
    }
}

TEST_F(BindingShapesTest, receivers_of_the_class_or_a_class_registered_below_it_are_accepted)
{
    ASSERT_TRUE(js_test_Tally_proto->defineFunction("addLater", js_test_Tally_addLater_v8));
    const ScriptCase cases[] = {
        {"var s = new SuperTally(5); s.add(2)", "7"},
        {"s.bonus()", "107"},
        {"Tally.prototype.add.call(s, 1)", "108"},
        {"s.total = 3; s.total", "3"},
        {"s.mix(4) + ':' + s.scale(2, 1)", "int:4:7"},
        {"s.addLater(1)", "8"},
        {"s instanceof Tally", "true"},
        {"class Sub extends SuperTally {}; new Sub(1).bonus()", "101"},
        {"new Tally(2).addLater(3)", "5"},
        // Static members read the receiver as before, unchecked.
        {"Tally.receiverIsNull.call(new Counter())", "false"},
        {"Tally.twice.call(new Counter(), 4)", "8"},
    };
    for (const ScriptCase& c : cases) {
        std::string result;
        const auto log = evalCaptured(c.script, &result);
        EXPECT_EQ(result, c.expected) << c.script << "\nlog was:\n" << log.err;
    }
}

TEST_F(BindingShapesTest, plain_objects_carrying_private_data_are_accepted_only_for_their_own_class)
{
    Tally ownClass(7);
    Tally unknownClass(1);
    {
        v8::HandleScope inner(engine->getIsolate());
        v8::Isolate* isolate = engine->getIsolate();
        struct Carrier {
            const char* name;
            se::Object* wrapper;
            void* native;
        };
        const Carrier carriers[] = {
            {"mine", se::Object::createFromJSObject(js_test_Tally_class, v8::Object::New(isolate)), &ownClass},
            {"foreign", se::Object::createFromJSObject(js_test_Counter_class, v8::Object::New(isolate)), new Counter()},
            {"anonymous", se::Object::createPlainObject(), &unknownClass},
        };
        for (const Carrier& carrier : carriers) {
            // The creation reference stays with the native-pointer map entry.
            carrier.wrapper->setPrivateData(carrier.native);
            ASSERT_NE(carrier.wrapper->getPrivateDataHolder(), nullptr) << carrier.name;
            global()->setProperty(carrier.name, se::Value(carrier.wrapper));
        }
    }
    const ScriptCase cases[] = {
        {"Tally.prototype.add.call(mine, 1)", "8"},
        {"Tally.prototype.add.call(foreign, 1)", "undefined"},
        {"Tally.prototype.add.call(anonymous, 1)", "undefined"}, // a native object of no known class
        {"Tally.prototype.add.call(mine.__kr_private_data, 1)", "undefined"}, // the holder itself
        {"Tally.prototype.add.call({__kr_private_data: new Tally(3)}, 1)", "undefined"},
        // As arguments the same: only a native object known to be a Tally is one.
        {"var u = new Tally(0); u.absorb(mine); u.total", "8"},
        {"u.absorb(anonymous); u.absorb(foreign); u.total", "8"},
    };
    for (const ScriptCase& c : cases) {
        std::string result;
        const auto log = evalCaptured(c.script, &result);
        EXPECT_EQ(result, c.expected) << c.script;
        if (std::string(c.expected) == "undefined") {
            EXPECT_NE(log.err.find(preconditionReport(sites::Tally_add, "Invalid Native Object")),
                      std::string::npos)
                << c.script << "\nlog was:\n" << log.err;
        }
    }
    EXPECT_EQ(ownClass.total, 8);
    EXPECT_EQ(unknownClass.total, 1);
    eval("mine = foreign = anonymous = undefined;");
    collectGarbage();
    EXPECT_EQ(Counter::liveCount, 0) << "the foreign native object was finalized once, by its own class";
}

} // namespace

// ---- Members of second and virtual bases ----

namespace {

struct Left {
    virtual ~Left() = default;
    int leftValue() const { return left; }
    int left = 1;
};
struct Shared {
    int getShared() const { return shared; }
    void setShared(int v) { shared = v; }
    int shared = 3;
};
struct Right : virtual Shared {
    virtual ~Right() = default;
    int rightValue() const { return right; }
    int right = 2;
};
// Left first, Right second, Shared a virtual base: only Left sits at the object's own address.
struct Multi : Left, Right {
    static inline int liveCount = 0;
    Multi() { ++liveCount; }
    ~Multi() override { --liveCount; }
    Right* asRight() { return this; }
    int own = 4;
};
int rightOf(Right* r) { return r != nullptr ? r->right : -1; }

} // namespace

se::Object* js_test_Right_proto = nullptr;

bool js_register_test_Right(se::Object* ns)
{
    return se::binding::registerClass<Right>({"test", "Right", ns, nullptr, &js_test_Right_proto},
                                             KR_CTOR(),
                                             KR_FUNC(rightValue, &Right::rightValue),
                                             KR_PROP(shared, &Right::getShared, &Right::setShared),
                                             KR_STATIC_FUNC(rightOf, &rightOf))
        != nullptr;
}

bool js_register_test_Multi(se::Object* ns)
{
    return se::binding::registerClass<Multi, Right>({"test", "Multi", ns, js_test_Right_proto},
                                                    KR_CTOR(),
                                                    KR_FUNC(leftValue, &Multi::leftValue),
                                                    KR_FUNC(ownRightValue, &Multi::rightValue),
                                                    KR_FUNC(asRight, &Multi::asRight),
                                                    KR_PROP(ownShared, &Multi::getShared, &Multi::setShared),
                                                    KR_PROP(own, &Multi::own))
        != nullptr;
}

namespace {

class MultipleBasesTest : public BindingShapesTest {
protected:
    void SetUp() override
    {
        BindingShapesTest::SetUp();
        ASSERT_TRUE(js_register_test_Right(global()));
        ASSERT_TRUE(js_register_test_Multi(global()));
    }
};

// Before the casts went through the registered class, the second and virtual bases' members read
// the fields at the object's own address (Left's) instead of their own.
TEST_F(MultipleBasesTest, members_of_every_base_read_their_own_sub_object)
{
    eval("var m = new Multi();");
    const ScriptCase cases[] = {
        {"m.leftValue()", "1"},
        {"m.ownRightValue()", "2"},
        {"m.own", "4"},
        {"m.ownShared", "3"},
        // Members of the parent class, reached by a receiver of the class registered below it.
        {"m.rightValue()", "2"},
        {"m.shared", "3"},
        {"m.shared = 9; m.ownShared", "9"},
        {"m.ownShared = 5; m.shared", "5"},
        // A Multi passed where a Right is expected.
        {"Right.rightOf(m)", "2"},
        {"Right.rightOf(new Right())", "2"},
        // A Right* into a Multi comes back as the script object of the whole Multi.
        {"m.asRight() === m", "true"},
        {"m.asRight() instanceof Multi", "true"},
        {"var r = new Right(); r.shared = 7; r.rightValue() + ':' + r.shared", "2:7"},
    };
    for (const ScriptCase& c : cases) {
        EXPECT_EQ(evalToText(c.script), c.expected) << c.script;
    }
    eval("m = r = undefined;");
    collectGarbage();
    EXPECT_EQ(Multi::liveCount, 0) << "finalized through the pointer it was created as";
}

} // namespace

// ---- Natively held objects after ordinary collections ----

namespace {

Counter* heldCounter = nullptr;
Counter* currentHeldCounter() { return heldCounter; }
bool heldWrapperIsStale();

class HeldObjectTest : public BindingShapesTest {
protected:
    void SetUp() override
    {
        BindingShapesTest::SetUp();
        ASSERT_TRUE(se::binding::registerFunctions(global(), "test", KR_STATIC_FUNC(held, &currentHeldCounter),
                                                   KR_STATIC_FUNC(heldIsStale, &heldWrapperIsStale)));
    }

public:
    // True while the wrapper recorded for `native` has lost its script object.
    static bool wrapperIsStale(void* native)
    {
        se::Object* wrapper = se::Object::getByNativePtr(native);
        if (wrapper == nullptr) {
            return false;
        }
        const bool stale = wrapper->getPersistentRef().persistent().IsEmpty();
        wrapper->decRef();
        return stale;
    }
};

// Before, the stale wrapper stayed in the map until the pump and held() gave the script undefined;
// the pending finalization then released the native object under the new script object.
TEST_F(HeldObjectTest, a_native_object_whose_wrapper_was_collected_without_forcing_gets_a_new_one)
{
    heldCounter = new Counter();
    evalToText("(function() { var c = held(); c.bump(); c.note = 'first'; })()");
    EXPECT_EQ(heldCounter->getReferenceCount(), 2u) << "native code's reference and the script object's";

    // Ordinary collections (forced ones, memory pressure and low-memory notifications finalize at
    // once): allocation makes V8 collect by itself, which resets the weak handles and leaves the
    // native finalization to a later task. The script allocates until that happened, then asks.
    EXPECT_EQ(evalToText("var junk = [], rounds = 0;"
                         "while (!heldIsStale() && rounds++ < 5000000) { junk.push({r: rounds}); if (junk.length > 100000) junk = []; }"
                         "junk = undefined;"
                         "var again = held(); (again instanceof Counter) + ':' + again.note + ':' + again.bump()"),
              "true:undefined:2");
    EXPECT_FALSE(wrapperIsStale(heldCounter));
    EXPECT_EQ(evalToText("held() === again"), "true") << "one script object stands for the native object again";

    engine->pumpMessageLoop(); // the retired wrapper's late finalization
    EXPECT_EQ(heldCounter->getReferenceCount(), 2u) << "ownership passed to the new script object, not released";
    EXPECT_EQ(evalToText("again.bump()"), "3");

    eval("again = undefined;");
    collectGarbage();
    engine->pumpMessageLoop();
    EXPECT_EQ(heldCounter->getReferenceCount(), 1u) << "released once, by the last script object";
    EXPECT_EQ(se::NativePtrToSeObjectMap::size(), 0u);
    heldCounter->release();
    heldCounter = nullptr;
    EXPECT_EQ(Counter::liveCount, 0);
}

} // namespace

namespace {
bool heldWrapperIsStale() { return HeldObjectTest::wrapperIsStale(heldCounter); }
} // namespace

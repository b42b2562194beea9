// The binding shapes end to end: a small native class bound with every shape (constructor,
// finalizer, function, getter, setter, static), driven from scripts, with the exact reports of
// the failure paths.
#include <gtest/gtest.h>

#include <string>

#include "base/Ref.h"
#include "support/ScriptWrapperEnv.h"

namespace {

// Not reference counted: deleted by its finalizer only when a script constructor made it.
struct Tally {
    static inline int liveCount = 0;

    explicit Tally(int start) : total(start) { ++liveCount; }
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

    int total;
    std::string label = "tally";
};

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

} // namespace

// ---- The bindings: one line per script member. ----

se::ScriptClass* js_test_Tally_class = nullptr;
se::Object* js_test_Tally_proto = nullptr;
se::ScriptClass* js_test_Counter_class = nullptr;

KR_FINALIZER(js_test_Tally_finalize, Tally)
KR_CONSTRUCTOR(js_test_Tally_constructor, Tally, js_test_Tally_class, js_test_Tally_finalize, int)
KR_METHOD(js_test_Tally_add, &Tally::add)
KR_METHOD(js_test_Tally_describe, &Tally::describe)
KR_METHOD(js_test_Tally_absorb, &Tally::absorb)
KR_METHOD(js_test_Tally_self, &Tally::self)
KR_GETTER(js_test_Tally_get_total, &Tally::getTotal)
KR_SETTER(js_test_Tally_set_total, &Tally::setTotal)
KR_GETTER(js_test_Tally_get_label, &Tally::label)
KR_SETTER(js_test_Tally_set_label, &Tally::label)
KR_STATIC(js_test_Tally_twice, &Tally::twice)
KR_BY_COUNT(js_test_Tally_scale, static_cast<int (Tally::*)(int)>(&Tally::scale),
            static_cast<int (Tally::*)(int, int)>(&Tally::scale))
KR_OVERLOADS(js_test_Tally_mix, static_cast<std::string (Tally::*)(Tally*)>(&Tally::mix),
             static_cast<std::string (Tally::*)(int)>(&Tally::mix),
             static_cast<std::string (Tally::*)(const std::string&)>(&Tally::mix),
             static_cast<std::string (Tally::*)(int, int)>(&Tally::mix))
KR_OVERLOADS(js_test_Tally_pick, static_cast<std::string (*)(double)>(&Tally::pick),
             static_cast<std::string (*)(const std::string&)>(&Tally::pick))

// A hand-written static body: static functions see no native this and must not report it.
bool js_test_Tally_receiverIsNull(se::CallState& s)
{
    s.returnValue().setBoolean(s.nativeThis() == nullptr);
    return true;
}
KR_BIND_FUNCTION(js_test_Tally_receiverIsNull)

se::ScriptClass* js_test_SuperTally_class = nullptr;
KR_FINALIZER(js_test_SuperTally_finalize, SuperTally)
KR_CONSTRUCTOR(js_test_SuperTally_constructor, SuperTally, js_test_SuperTally_class, js_test_SuperTally_finalize, int)
KR_METHOD(js_test_SuperTally_bonus, &SuperTally::bonus)

KR_FINALIZER(js_test_Counter_finalize, Counter)
KR_CONSTRUCTOR(js_test_Counter_constructor, Counter, js_test_Counter_class, js_test_Counter_finalize)
KR_METHOD(js_test_Counter_bump, &Counter::bump)

bool js_register_test_Tally(se::Object* ns)
{
    auto* cls = se::ScriptClass::create("Tally", ns, nullptr, js_test_Tally_constructor_v8);
    cls->defineProperty("total", js_test_Tally_get_total_v8, js_test_Tally_set_total_v8);
    cls->defineProperty("label", js_test_Tally_get_label_v8, js_test_Tally_set_label_v8);
    cls->defineFunction("add", js_test_Tally_add_v8);
    cls->defineFunction("describe", js_test_Tally_describe_v8);
    cls->defineFunction("absorb", js_test_Tally_absorb_v8);
    cls->defineFunction("self", js_test_Tally_self_v8);
    cls->defineFunction("scale", js_test_Tally_scale_v8);
    cls->defineFunction("mix", js_test_Tally_mix_v8);
    cls->defineStaticFunction("twice", js_test_Tally_twice_v8);
    cls->defineStaticFunction("pick", js_test_Tally_pick_v8);
    cls->defineStaticFunction("receiverIsNull", js_test_Tally_receiverIsNull_v8);
    cls->defineFinalizeFunction(js_test_Tally_finalize_v8);
    cls->install();
    se::binding::registerNativeClass<Tally>(cls);
    js_test_Tally_proto = cls->getProto();
    js_test_Tally_class = cls;
    se::ScriptEngine::getInstance()->discardException();
    return true;
}

bool js_register_test_SuperTally(se::Object* ns)
{
    auto* cls = se::ScriptClass::create("SuperTally", ns, js_test_Tally_proto, js_test_SuperTally_constructor_v8);
    cls->defineFunction("bonus", js_test_SuperTally_bonus_v8);
    cls->defineFinalizeFunction(js_test_SuperTally_finalize_v8);
    cls->install();
    se::binding::registerNativeClass<SuperTally>(cls);
    js_test_SuperTally_class = cls;
    return true;
}

bool js_register_test_Counter(se::Object* ns)
{
    auto* cls = se::ScriptClass::create("Counter", ns, nullptr, js_test_Counter_constructor_v8);
    cls->defineFunction("bump", js_test_Counter_bump_v8);
    cls->defineFinalizeFunction(js_test_Counter_finalize_v8);
    cls->install();
    se::binding::registerNativeClass<Counter>(cls);
    js_test_Counter_class = cls;
    return true;
}

namespace {

using korrin::testing::captureScriptLog;

class BindingShapesTest : public korrin::testing::ScriptWrapperTest {
protected:
    void SetUp() override
    {
        ScriptWrapperTest::SetUp();
        ASSERT_TRUE(js_register_test_Tally(global()));
        ASSERT_TRUE(js_register_test_SuperTally(global()));
        ASSERT_TRUE(js_register_test_Counter(global()));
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

std::string failureLine(const se::BindingSite& site)
{
    return "[ERROR] Failed to invoke " + std::string(site.name) + ", location: " + site.file + ":"
        + std::to_string(site.line) + "\n";
}

std::string preconditionReport(const se::BindingSite& site, const std::string& reason)
{
    return "jsb: ERROR: File " + std::string(site.file) + ": Line: " + std::to_string(site.line)
        + ", Function: " + site.name + "\n" + "E/jswrapper (" + std::to_string(site.line) + "): " + site.name
        + " : " + reason;
}

std::string argumentCountReport(const se::BindingSite& site, int given, int expected)
{
    return "[ERROR] (" + std::string(site.file) + ", " + std::to_string(site.line)
        + "): wrong number of arguments: " + std::to_string(given) + ", was expecting " + std::to_string(expected)
        + "\n";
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
        {"t.add()", argumentCountReport(js_test_Tally_add_site, 0, 1) + "E/jswrapper ("
                        + std::to_string(js_test_Tally_add_site.line) + "): " + failureLine(js_test_Tally_add_site)},
        {"t.add(1, 2)", argumentCountReport(js_test_Tally_add_site, 2, 1)},
        {"t.add({})", preconditionReport(js_test_Tally_add_site, "Error processing arguments")
                          + "E/jswrapper (" + std::to_string(js_test_Tally_add_site.line)
                          + "): " + failureLine(js_test_Tally_add_site)},
        {"t.describe('x', true, 3)", argumentCountReport(js_test_Tally_describe_site, 3, 2)},
        {"t.absorb({})", preconditionReport(js_test_Tally_absorb_site, "Error processing arguments")},
        // A native object of another class is not a Tally argument.
        {"t.absorb(new Counter())", preconditionReport(js_test_Tally_absorb_site, "Error processing arguments")},
        {"Tally.prototype.add.call({}, 1)", preconditionReport(js_test_Tally_add_site, "Invalid Native Object")},
        {"Tally.twice('x')", preconditionReport(js_test_Tally_twice_site, "Error processing arguments")},
        {"Tally.twice()", argumentCountReport(js_test_Tally_twice_site, 0, 1)},
        {"t.scale()", argumentCountReport(js_test_Tally_scale_site, 0, 2)},
        {"t.scale('a', 1)", preconditionReport(js_test_Tally_scale_site, "Error processing arguments")},
        // The receiver is checked before the count.
        {"Tally.prototype.scale.call({})", preconditionReport(js_test_Tally_scale_site, "Invalid Native Object")},
        {"Tally.prototype.mix.call({}, 1)", preconditionReport(js_test_Tally_mix_site, "Invalid Native Object")},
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
    EXPECT_NE(log.err.find(preconditionReport(js_test_Tally_set_total_site, "Error processing new value")),
              std::string::npos)
        << log.err;
    EXPECT_NE(log.err.find(failureLine(js_test_Tally_set_total_site)), std::string::npos) << log.err;
}

TEST_F(BindingShapesTest, constructor_with_bad_arguments_reports_and_attaches_nothing)
{
    std::string result;
    const auto log = captureScriptLog([&] { result = evalToText("var bad = new Tally('x'); bad.add(1)"); });
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.err.find(preconditionReport(js_test_Tally_constructor_site, "Error processing arguments")),
              std::string::npos)
        << log.err;
    EXPECT_NE(log.err.find(preconditionReport(js_test_Tally_add_site, "Invalid Native Object")), std::string::npos);
    EXPECT_EQ(Tally::liveCount, 0);
}

TEST_F(BindingShapesTest, calling_a_constructor_without_new_attaches_nothing_to_the_receiver)
{
    const auto log = captureScriptLog([&] { evalToText("Tally(3)"); });
    EXPECT_NE(log.err.find(failureLine(js_test_Tally_constructor_site)), std::string::npos) << log.err;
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
    auto* cls = se::ScriptClass::create("BigTally", global(), js_test_Tally_proto, js_test_Tally_constructor_v8);
    cls->defineFinalizeFunction(js_test_Tally_finalize_v8);
    ASSERT_TRUE(cls->install());
    EXPECT_EQ(evalToText("var b = new BigTally(10); b.add(5) + ':' + (b instanceof Tally) + ':' + b.total"),
              "15:true:15");
}

TEST_F(BindingShapesTest, a_class_without_native_constructor_makes_plain_instances)
{
    auto* cls = se::ScriptClass::create("Bare", global(), nullptr, nullptr);
    cls->defineFunction("add", js_test_Tally_add_v8);
    ASSERT_TRUE(cls->install());
    std::string result;
    const auto log = captureScriptLog([&] { result = evalToText("new Bare().add(1)"); });
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.err.find(preconditionReport(js_test_Tally_add_site, "Invalid Native Object")), std::string::npos);
}

} // namespace

namespace {

std::string overloadMismatchReport(const se::BindingSite& site, int given)
{
    return "[ERROR] (" + std::string(site.file) + ", " + std::to_string(site.line)
        + "): wrong number of arguments: " + std::to_string(given) + "\n";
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
        EXPECT_NE(log.err.find(overloadMismatchReport(js_test_Tally_mix_site, c.given) + "E/jswrapper ("
                               + std::to_string(js_test_Tally_mix_site.line) + "): "
                               + failureLine(js_test_Tally_mix_site)),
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
    // A member added to the prototype after registration is a member of the class too.
    ASSERT_TRUE(js_test_Tally_proto->defineFunction("addLater", js_test_Tally_add_v8));
    eval("var t = new Tally(1); var c = new Counter(); c.bump();"
         "var disguised = new Counter(); Object.setPrototypeOf(disguised, Tally.prototype);");
    struct Case {
        const char* script;
        const char* expected;
        const se::BindingSite& site;
    };
    const Case cases[] = {
        {"Tally.prototype.add.call(c, 1)", "undefined", js_test_Tally_add_site},
        {"Tally.prototype.describe.call(c, 'x', true)", "undefined", js_test_Tally_describe_site},
        {"Tally.prototype.mix.call(c, 1)", "undefined", js_test_Tally_mix_site},
        {"Tally.prototype.scale.call(c, 2)", "undefined", js_test_Tally_scale_site},
        {"Tally.prototype.addLater.call(c, 1)", "undefined", js_test_Tally_add_site},
        {"SuperTally.prototype.bonus.call(t)", "undefined", js_test_SuperTally_bonus_site},
        {"disguised.label", "undefined", js_test_Tally_get_label_site},
        {"disguised.total = 9; Counter.prototype.bump.call(disguised)", "1", js_test_Tally_set_total_site},
        // An object stored under the private data key is not a holder of private data.
        {"Tally.prototype.add.call({__kr_private_data: c}, 1)", "undefined", js_test_Tally_add_site},
    };
    for (const Case& c : cases) {
        std::string result;
        const auto log = evalCaptured(c.script, &result);
        EXPECT_EQ(result, c.expected) << c.script;
        EXPECT_NE(log.err.find(preconditionReport(c.site, "Invalid Native Object")), std::string::npos)
            << c.script << "\nlog was:\n" << log.err;
        EXPECT_NE(log.err.find(failureLine(c.site)), std::string::npos) << c.script;
    }
    EXPECT_EQ(evalToText("c.bump() + ':' + t.total"), "2:1") << "neither native object was touched";
    eval("t = c = disguised = undefined;");
    collectGarbage();
    EXPECT_EQ(Tally::liveCount, 0);
    EXPECT_EQ(Counter::liveCount, 0);
}

TEST_F(BindingShapesTest, receivers_of_the_class_or_a_class_registered_below_it_are_accepted)
{
    ASSERT_TRUE(js_test_Tally_proto->defineFunction("addLater", js_test_Tally_add_v8));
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
    };
    for (const ScriptCase& c : cases) {
        std::string result;
        const auto log = evalCaptured(c.script, &result);
        EXPECT_EQ(result, c.expected) << c.script;
        if (std::string(c.expected) == "undefined") {
            EXPECT_NE(log.err.find(preconditionReport(js_test_Tally_add_site, "Invalid Native Object")),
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

// Cost of a script call through the binding layer, beside a raw V8 function template callback
// doing the same conversions by hand, in the same run. Each iteration runs a precompiled script
// loop of kCallsPerRun calls; "per_call" divides the time by the calls (the loop's own cost is in
// every row alike). Under callgrind, `--toggle-collect` on one row gives instructions per call.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "ScriptLoopBench.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"

namespace {

// Sets up matching pairs of script calls, one to a plain V8 callback and one to a function
// registered through se::binding. startEngine builds both sides once in a single engine and
// publishes them as globals; the callKinds table holds the script text that uses them; the
// registration lambda at the end turns every entry into a raw and a bound row, which run through
// runLoop. The pairs for Probe and bump end in the same native code, so a difference within a pair
// comes from the call path.
constexpr int kCallsPerRun = 10000;

struct Probe {
    void touch() {}
    int add(int amount) { return value += amount; }
    // Stores the result as well as returning it: mix(1.5, 4, 0.25) gives 1.5 + 4 * 0.25 = 2.5.
    double mix(double a, double b, double c) { return sum = a + b * c; }
    int measure(const std::string& text) { return static_cast<int>(text.size()); }
    int getValue() const { return value; }
    void setValue(int v) { value = v; }
    static int twice(int v) { return 2 * v; }
    int value = 0;
    double sum = 0;
};

int namespaceCounter = 0;
int bumpCounter(int by) { return namespaceCounter += by; }

// ---- Raw callbacks: what a hand-written V8 callback does for the same work. ----

Probe* rawReceiver(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    v8::Local<v8::Object> self = info.This();
    // An object without internal fields was not made from the raw class template; reading field 0
    // would be invalid, so null is returned and the callers do nothing.
    if (self->InternalFieldCount() < 1) {
        return nullptr;
    }
    return static_cast<Probe*>(self->GetAlignedPointerFromInternalField(0));
}

void rawEmpty(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (Probe* p = rawReceiver(info)) {
        p->touch();
    }
}
void rawAdd(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    Probe* p = rawReceiver(info);
    // The receiver, the exact count and the type are checked before As, which only casts and does
    // not convert. On a mismatch no return value is set and the script gets undefined.
    if (p == nullptr || info.Length() != 1 || !info[0]->IsInt32()) {
        return;
    }
    info.GetReturnValue().Set(p->add(info[0].As<v8::Int32>()->Value()));
}
void rawMix(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    Probe* p = rawReceiver(info);
    if (p == nullptr || info.Length() != 3 || !info[0]->IsNumber() || !info[1]->IsNumber() || !info[2]->IsNumber()) {
        return;
    }
    info.GetReturnValue().Set(p->mix(info[0].As<v8::Number>()->Value(), info[1].As<v8::Number>()->Value(),
                                     info[2].As<v8::Number>()->Value()));
}
void rawMeasure(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    Probe* p = rawReceiver(info);
    if (p == nullptr || info.Length() != 1 || !info[0]->IsString()) {
        return;
    }
    v8::Isolate* isolate = info.GetIsolate();
    v8::Local<v8::String> s = info[0].As<v8::String>();
    // Utf8Length counts bytes, not characters, so the buffer fits text outside ASCII too; for
    // text40 both are 40. The string keeps its own terminator, hence the write without one.
    std::string text(static_cast<size_t>(s->Utf8Length(isolate)), '\0');
    s->WriteUtf8(isolate, text.data(), static_cast<int>(text.size()), nullptr, v8::String::NO_NULL_TERMINATION);
    info.GetReturnValue().Set(p->measure(text));
}
void rawGetValue(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info)
{
    // The accessor sits on the prototype, so This is needed: it is the object the script read
    // from, while the holder is the prototype.
    v8::Local<v8::Object> self = info.This();
    if (self->InternalFieldCount() > 0) {
        info.GetReturnValue().Set(static_cast<Probe*>(self->GetAlignedPointerFromInternalField(0))->getValue());
    }
}
void rawSetValue(v8::Local<v8::Name>, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info)
{
    v8::Local<v8::Object> self = info.This();
    // A value that is not an int32 is ignored, leaving the old one in place.
    if (self->InternalFieldCount() > 0 && value->IsInt32()) {
        static_cast<Probe*>(self->GetAlignedPointerFromInternalField(0))->setValue(value.As<v8::Int32>()->Value());
    }
}
void rawTwice(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() == 1 && info[0]->IsInt32()) {
        info.GetReturnValue().Set(Probe::twice(info[0].As<v8::Int32>()->Value()));
    }
}
void rawBump(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() == 1 && info[0]->IsInt32()) {
        info.GetReturnValue().Set(bumpCounter(info[0].As<v8::Int32>()->Value()));
    }
}

void rawNow(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    info.GetReturnValue().Set(se::ScriptEngine::getInstance()->getMillisecondsSinceStart());
}

// ---- The same through the binding layer. ----

// A hand-written body, as the manual jsb and global functions are.
bool js_bench_bumpBody(se::CallState& s)
{
    const se::ValueArray& args = s.args();
    int32_t by = 0;
    // The count is tested first, so args[0] is not touched on an empty list; the conversion inside
    // the check also fills by for the next line.
    KR_CHECK_ARGUMENTS(args.size() == 1 && se::Converter<int32_t>::fromValue(args[0], &by));
    s.returnValue().setInt32(bumpCounter(by));
    return true;
}

// performance.now as a hand-written body, the shape it had before its raw row.
bool js_bench_nowBody(se::CallState& s)
{
    s.returnValue().setNumber(se::ScriptEngine::getInstance()->getMillisecondsSinceStart());
    return true;
}

// One row each, as every binding writes them; the same method also through the older one-line
// body macro, for comparison.
KR_METHOD(js_bench_Probe_addByMacro, &Probe::add)

bool registerProbe(se::Object* global)
{
    return se::binding::registerClass<Probe>({"bench", "Probe", global},
                                             KR_CTOR(),
                                             KR_FUNC(touch, &Probe::touch),
                                             KR_FUNC(add, &Probe::add),
                                             KR_FUNC(addByMacro, js_bench_Probe_addByMacro_v8),
                                             KR_FUNC(mix, &Probe::mix),
                                             KR_FUNC(measure, &Probe::measure),
                                             KR_PROP(value, &Probe::getValue, &Probe::setValue),
                                             KR_STATIC_FUNC(twice, &Probe::twice))
        != nullptr;
}

v8::Local<v8::Function> newFunction(v8::Isolate* isolate, v8::FunctionCallback callback)
{
    // Needs a current context on the isolate; ToLocalChecked aborts the process if no function
    // could be made.
    return v8::FunctionTemplate::New(isolate, callback)->GetFunction(isolate->GetCurrentContext()).ToLocalChecked();
}

// One engine for the whole run: the raw class "RawProbe" and the bound "Probe", each with an
// instance, and the namespace objects "rawNs" and "jsbNs".
se::ScriptEngine* startEngine()
{
    // The static's initializer runs on the first call only, so later rows reuse the same engine,
    // globals and Probe instances with whatever values earlier rows left.
    static se::ScriptEngine* engine = [] {
        se::ScriptEngine* e = se::ScriptEngine::getInstance();
        e->init();
        v8::Isolate* isolate = e->getIsolate();
        // Holds the local handles made below until the lambda returns; what must outlive it is
        // reachable from the global object.
        v8::HandleScope scope(isolate);
        v8::Local<v8::Context> context = e->getContext();

        v8::Local<v8::FunctionTemplate> raw = v8::FunctionTemplate::New(isolate);
        raw->InstanceTemplate()->SetInternalFieldCount(2);
        v8::Local<v8::ObjectTemplate> rawProto = raw->PrototypeTemplate();
        rawProto->Set(isolate, "touch", v8::FunctionTemplate::New(isolate, rawEmpty));
        rawProto->Set(isolate, "add", v8::FunctionTemplate::New(isolate, rawAdd));
        rawProto->Set(isolate, "mix", v8::FunctionTemplate::New(isolate, rawMix));
        rawProto->Set(isolate, "measure", v8::FunctionTemplate::New(isolate, rawMeasure));
        rawProto->SetAccessor(v8::String::NewFromUtf8Literal(isolate, "value"), rawGetValue, rawSetValue);
        // Set on the constructor's template and not the prototype's, which makes it
        // RawProbe.twice.
        raw->Set(isolate, "twice", v8::FunctionTemplate::New(isolate, rawTwice));
        v8::Local<v8::Function> rawCtor = raw->GetFunction(context).ToLocalChecked();
        v8::Local<v8::Object> rawInstance = rawCtor->NewInstance(context).ToLocalChecked();
        // Static because the script object stores just the raw pointer: a local would be gone when
        // the first row calls into it.
        static Probe rawNative;
        // Field 0 is the slot rawReceiver and the accessors read, so it has to be filled before
        // any script uses rawProbe.
        rawInstance->SetAlignedPointerInInternalField(0, &rawNative);
        v8::Local<v8::Object> global = context->Global();
        global->Set(context, v8::String::NewFromUtf8Literal(isolate, "RawProbe"), rawCtor).Check();
        global->Set(context, v8::String::NewFromUtf8Literal(isolate, "rawProbe"), rawInstance).Check();
        v8::Local<v8::Object> rawNs = v8::Object::New(isolate);
        rawNs->Set(context, v8::String::NewFromUtf8Literal(isolate, "bump"), newFunction(isolate, rawBump)).Check();
        global->Set(context, v8::String::NewFromUtf8Literal(isolate, "rawNs"), rawNs).Check();
        global->Set(context, v8::String::NewFromUtf8Literal(isolate, "rawGlobalBump"), newFunction(isolate, rawBump))
            .Check();

        registerProbe(e->getGlobalObject());
        se::Object* jsbNs = se::Object::createPlainObject();
        se::binding::registerFunctions(jsbNs, "bench", KR_STATIC_FUNC(bump, &bumpCounter),
                                       KR_STATIC_FUNC(bumpBody, js_bench_bumpBody));
        se::binding::registerFunctions(e->getGlobalObject(), "bench", KR_STATIC_FUNC(globalBump, js_bench_bumpBody));
        e->getGlobalObject()->setProperty("jsbNs", se::Value(jsbNs));
        // Gives up the reference from createPlainObject; the property set just above keeps the
        // script object reachable.
        jsbNs->decRef();
        global->Set(context, v8::String::NewFromUtf8Literal(isolate, "rawNow"), newFunction(isolate, rawNow)).Check();
        se::Object* performance = se::Object::createPlainObject();
        se::binding::registerFunctions(performance, "performance", KR_STATIC_FUNC(now, JSB_performance_now));
        e->getGlobalObject()->setProperty("performance", se::Value(performance));
        performance->decRef();
        se::Object* performanceBody = se::Object::createPlainObject();
        se::binding::registerFunctions(performanceBody, "performance", KR_STATIC_FUNC(now, js_bench_nowBody));
        e->getGlobalObject()->setProperty("performanceBody", se::Value(performanceBody));
        performanceBody->decRef();
        // Runs last because new Probe() needs the class registered above. The text is 10 letters
        // repeated 4 times, 40 characters.
        e->evalString("var probe = new Probe(); var text40 = 'abcdefghij'.repeat(4);");
        return e;
    }();
    return engine;
}

// Not inlined: callgrind counts from its entry (bench/callgrind_per_call.sh).
__attribute__((noinline)) void runLoop(benchmark::State& state, const std::string& body)
{
    // The body may use r and i, which the loop around it has to supply. As an argument,
    // startEngine() finishes before the loop begins.
    bench::runScriptLoop(state, startEngine(), body, kCallsPerRun);
}

// Each call kind: the raw callback first, then the bound one.
struct CallKind {
    const char* name;
    const char* raw;
    const char* bound;
};
// The raw statement repeats where several binding styles are set against one baseline:
// rawNs.bump(1) stands beside both jsbNs.bump and jsbNs.bumpBody.
const CallKind callKinds[] = {
    {"method_no_arguments", "rawProbe.touch();", "probe.touch();"},
    {"method_one_int", "r = rawProbe.add(1);", "r = probe.add(1);"},
    {"method_one_int_by_macro", "r = rawProbe.add(1);", "r = probe.addByMacro(1);"},
    {"method_three_numbers", "r = rawProbe.mix(1.5, i, 0.25);", "r = probe.mix(1.5, i, 0.25);"},
    {"method_string_40", "r = rawProbe.measure(text40);", "r = probe.measure(text40);"},
    {"getter", "r = rawProbe.value;", "r = probe.value;"},
    {"setter", "rawProbe.value = i;", "probe.value = i;"},
    {"class_static", "r = RawProbe.twice(i);", "r = Probe.twice(i);"},
    {"namespace_function", "r = rawNs.bump(1);", "r = jsbNs.bump(1);"},
    {"namespace_hand_written_body", "r = rawNs.bump(1);", "r = jsbNs.bumpBody(1);"},
    {"global_hand_written_body", "r = rawGlobalBump(1);", "r = globalBump(1);"},
    {"performance_now", "r = rawNow();", "r = performance.now();"},
    {"performance_now_as_body", "r = rawNow();", "r = performanceBody.now();"},
};

// KORRIN_BENCH_ITERATIONS=n fixes the iterations of every row (for instruction counts under
// callgrind: two runs with different n give the cost of n calls apart from the start-up).
void fixIterations(benchmark::internal::Benchmark* row)
{
    if (const char* n = std::getenv("KORRIN_BENCH_ITERATIONS")) {
        // Expects a positive whole number, as atoi gives 0 for text that does not start with one.
        // Runs with 10 and 110 differ by 100 iterations, or 100 * 10,000 = 1,000,000 calls.
        row->Iterations(std::atoi(n));
    }
}

// Runs during static initialization, so the rows exist before main starts the library. It only
// stores lambdas; the engine is not started until a row runs.
const bool registered = [] {
    for (const CallKind& kind : callKinds) {
        fixIterations(benchmark::RegisterBenchmark((std::string(kind.name) + "/raw").c_str(),
                                                   [body = std::string(kind.raw)](benchmark::State& s) { runLoop(s, body); }));
        fixIterations(benchmark::RegisterBenchmark((std::string(kind.name) + "/bound").c_str(),
                                                   [body = std::string(kind.bound)](benchmark::State& s) { runLoop(s, body); }));
    }
    // A property read that calls no native code, as a floor for the other rows; it has no bound
    // partner.
    fixIterations(benchmark::RegisterBenchmark("plain_script_property_get/raw", [](benchmark::State& s) {
        // The object must exist before the loop starts. var allows the repeat when the library
        // calls this function again with more iterations.
        startEngine()->evalString("var plainObject = { value: 1 };");
        runLoop(s, "r = plainObject.value;");
    }));
    return true;
}();

} // namespace

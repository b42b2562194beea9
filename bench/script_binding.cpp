// Cost of a script call through the binding wrappers, beside a raw V8 function template callback
// in the same run, and of a property read through a bound accessor. Each iteration runs a
// precompiled script loop of kCallsPerRun calls; "per_call" divides the time by the calls
// (the loop's own cost is in every row alike).
#include <benchmark/benchmark.h>

#include <string>

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

namespace {

constexpr int kCallsPerRun = 10000;

struct Probe {
    int add(int amount) { return value += amount; }
    int getValue() const { return value; }
    int value = 0;
};

se::ScriptClass* probeClass = nullptr;

void rawEmptyCallback(const v8::FunctionCallbackInfo<v8::Value>&) {}

bool js_bench_empty(se::CallState&) { return true; }
KR_BIND_FUNCTION(js_bench_empty)

KR_FINALIZER(js_bench_Probe_finalize, Probe)
KR_CONSTRUCTOR(js_bench_Probe_constructor, Probe, probeClass, js_bench_Probe_finalize)
KR_METHOD(js_bench_Probe_add, &Probe::add)
KR_GETTER(js_bench_Probe_get_value, &Probe::getValue)

// One engine for the whole run, with the functions under test on the global object.
se::ScriptEngine* startEngine()
{
    static se::ScriptEngine* engine = [] {
        se::ScriptEngine* e = se::ScriptEngine::getInstance();
        e->init();
        v8::Isolate* isolate = e->getIsolate();
        v8::HandleScope scope(isolate);
        v8::Local<v8::Context> context = e->getContext();
        v8::Local<v8::Function> raw =
            v8::FunctionTemplate::New(isolate, rawEmptyCallback)->GetFunction(context).ToLocalChecked();
        context->Global()->Set(context, v8::String::NewFromUtf8Literal(isolate, "rawEmpty"), raw).Check();
        e->getGlobalObject()->defineFunction("wrappedEmpty", js_bench_empty_v8);

        probeClass = se::ScriptClass::create("Probe", e->getGlobalObject(), nullptr, js_bench_Probe_constructor_v8);
        probeClass->defineFunction("add", js_bench_Probe_add_v8);
        probeClass->defineProperty("value", js_bench_Probe_get_value_v8, nullptr);
        probeClass->defineFinalizeFunction(js_bench_Probe_finalize_v8);
        probeClass->install();
        e->evalString("var probe = new Probe();");
        return e;
    }();
    return engine;
}

void runLoop(benchmark::State& state, const std::string& body)
{
    se::ScriptEngine* engine = startEngine();
    v8::Isolate* isolate = engine->getIsolate();
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = engine->getContext();
    const std::string code =
        "(function() { var r = 0; for (var i = 0; i < " + std::to_string(kCallsPerRun) + "; ++i) { " + body
        + " } return r; })()";
    v8::Local<v8::Script> script =
        v8::Script::Compile(context, v8::String::NewFromUtf8(isolate, code.c_str()).ToLocalChecked()).ToLocalChecked();
    for (auto _ : state) {
        v8::HandleScope iteration(isolate);
        benchmark::DoNotOptimize(script->Run(context).ToLocalChecked());
    }
    // Seconds per call, printed with an SI prefix (n = nanoseconds).
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCallsPerRun,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void raw_v8_function_template_callback(benchmark::State& state) { runLoop(state, "rawEmpty();"); }
void wrapped_empty_function(benchmark::State& state) { runLoop(state, "wrappedEmpty();"); }
void wrapped_method_with_int_argument_and_result(benchmark::State& state) { runLoop(state, "r = probe.add(1);"); }
void wrapped_accessor_get(benchmark::State& state) { runLoop(state, "r = probe.value;"); }
void plain_script_property_get(benchmark::State& state)
{
    startEngine()->evalString("var plainObject = { value: 1 };");
    runLoop(state, "r = plainObject.value;");
}

BENCHMARK(raw_v8_function_template_callback);
BENCHMARK(wrapped_empty_function);
BENCHMARK(wrapped_method_with_int_argument_and_result);
BENCHMARK(wrapped_accessor_get);
BENCHMARK(plain_script_property_get);

} // namespace

// Runs one benchmark over a precompiled script loop of `callsPerRun` repetitions of `body` (a
// statement that may assign to `r`) on `engine`; the "per_call" counter is seconds per call,
// printed with an SI prefix (n = nanoseconds).
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

namespace bench {

inline void runScriptLoop(benchmark::State& state, se::ScriptEngine* engine, const std::string& body, int callsPerRun)
{
    v8::Isolate* isolate = engine->getIsolate();
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = engine->getContext();
    const std::string code = "(function() { var r = 0; for (var i = 0; i < " + std::to_string(callsPerRun)
        + "; ++i) { " + body + " } return r; })()";
    v8::Local<v8::Script> script =
        v8::Script::Compile(context, v8::String::NewFromUtf8(isolate, code.c_str()).ToLocalChecked()).ToLocalChecked();
    for (auto _ : state) {
        v8::HandleScope iteration(isolate);
        benchmark::DoNotOptimize(script->Run(context).ToLocalChecked());
    }
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * callsPerRun,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace bench

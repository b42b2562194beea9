// Cost of calls into the "spine" module beside raw V8 function template callbacks doing the same
// work on the same native objects, in the same run (the binding layer's goal: within 1.5x). Each
// iteration runs a precompiled script loop of kCallsPerRun calls; "per_call" divides the time by
// the calls.
#include <benchmark/benchmark.h>

#include <string>

#include "korrin/editor-support/spine-runtime/spine.h"
#include "korrin/editor-support/spine/SkeletonRenderer.h"
#include "korrin/editor-support/spine/SpineResources.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_spine_auto.h"
#include "ScriptLoopBench.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_spine_manual.h"

namespace {

constexpr int kCallsPerRun = 10000;

template <class T>
T* rawReceiver(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    v8::Local<v8::Object> self = info.This();
    return self->InternalFieldCount() < 1 ? nullptr : static_cast<T*>(self->GetAlignedPointerFromInternalField(0));
}

// The kit getter: a swirl effect's radius.
void rawGetRadius(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (auto* effect = rawReceiver<spine::SwirlVertexEffect>(info); effect != nullptr && info.Length() == 0) {
        info.GetReturnValue().Set(static_cast<double>(effect->getRadius()));
    }
}

// The three-argument method: a renderer's JSON initialiser would read files, so its neighbour with
// the same conversions by hand: a renderer's slot range from two integers and its time scale from a
// number, as one call.
void rawSetRange(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    auto* renderer = rawReceiver<spine::SkeletonRenderer>(info);
    if (renderer == nullptr || info.Length() != 3 || !info[0]->IsInt32() || !info[1]->IsInt32()
        || !info[2]->IsNumber()) {
        return;
    }
    renderer->setSlotsRange(info[0].As<v8::Int32>()->Value(), info[1].As<v8::Int32>()->Value());
    renderer->setTimeScale(static_cast<float>(info[2].As<v8::Number>()->Value()));
}
void setRange(spine::SkeletonRenderer* renderer, int start, int end, float timeScale)
{
    renderer->setSlotsRange(start, end);
    renderer->setTimeScale(timeScale);
}

se::ScriptEngine* startEngine()
{
    static se::ScriptEngine* engine = [] {
        se::ScriptEngine* e = se::ScriptEngine::getInstance();
        e->init();
        v8::Isolate* isolate = e->getIsolate();
        v8::HandleScope scope(isolate);
        v8::Local<v8::Context> context = e->getContext();
        js_register_module_spine_auto(e->getGlobalObject());
        js_register_module_spine_manual(e->getGlobalObject());
        // The bound three-argument method, a row on the renderer's class as every binding is.
        se::binding::extendClass<spine::SkeletonRenderer>(js_korrin_spine_SkeletonRenderer_class,
                                                          js_korrin_spine_SkeletonRenderer_proto, "korrin_spine",
                                                          "SkeletonRenderer", KR_FUNC(setRange, &setRange));
        e->getGlobalObject()->setProperty("RendererProto", se::Value(js_korrin_spine_SkeletonRenderer_proto));
        e->evalString("var swirl = new spine.VertexEffectDelegate().initSwirlWithPow(50, 2);"
                      "var renderer = new RendererProto.constructor();");

        v8::Local<v8::FunctionTemplate> raw = v8::FunctionTemplate::New(isolate);
        raw->InstanceTemplate()->SetInternalFieldCount(2);
        raw->PrototypeTemplate()->Set(isolate, "getRadius", v8::FunctionTemplate::New(isolate, rawGetRadius));
        raw->PrototypeTemplate()->Set(isolate, "setRange", v8::FunctionTemplate::New(isolate, rawSetRange));
        v8::Local<v8::Function> rawCtor = raw->GetFunction(context).ToLocalChecked();
        se::Value swirl;
        se::Value renderer;
        e->getGlobalObject()->getProperty("swirl", &swirl);
        e->getGlobalObject()->getProperty("renderer", &renderer);
        auto rawInstance = [&](const char* name, void* native) {
            v8::Local<v8::Object> instance = rawCtor->NewInstance(context).ToLocalChecked();
            instance->SetAlignedPointerInInternalField(0, native);
            context->Global()->Set(context, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), instance).Check();
        };
        rawInstance("rawSwirl", swirl.toObject()->getPrivateData());
        rawInstance("rawRenderer", renderer.toObject()->getPrivateData());
        return e;
    }();
    return engine;
}

void runLoop(benchmark::State& state, const std::string& body)
{
    bench::runScriptLoop(state, startEngine(), body, kCallsPerRun);
}

struct CallKind {
    const char* name;
    const char* raw;
    const char* bound;
};
const CallKind callKinds[] = {
    {"kit_getter", "r = rawSwirl.getRadius();", "r = swirl.getRadius();"},
    {"method_three_arguments", "rawRenderer.setRange(1, i, 0.5);", "renderer.setRange(1, i, 0.5);"},
};

const bool registered = [] {
    for (const CallKind& kind : callKinds) {
        benchmark::RegisterBenchmark((std::string(kind.name) + "/raw").c_str(),
                                     [body = std::string(kind.raw)](benchmark::State& s) { runLoop(s, body); });
        benchmark::RegisterBenchmark((std::string(kind.name) + "/bound").c_str(),
                                     [body = std::string(kind.bound)](benchmark::State& s) { runLoop(s, body); });
    }
    return true;
}();

}  // namespace

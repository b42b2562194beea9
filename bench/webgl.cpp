// WebGL on "__gl": a frame of 10,000 GL commands (uniform4f and blendFunc in turn, with a program
// in use) made by direct script calls, by one _flushCommands stream built by the script, and by
// the same GL calls from C, in the same run on Mesa under Xvfb; and a frame of 10,000 binds
// (two textures and two buffers in turn, each bind held by the context) by a stream and from C.
// "per_command" is the time of one command.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "platform/Application.h"
#include "platform/GLView.h"

namespace {

constexpr int kCommands = 10000;

const char* kSetup = R"(
var gl = __gl;
var program = gl.createProgram();
[[0x8B31, 'attribute vec2 a; void main() { gl_Position = vec4(a, 0.0, 1.0); }'],
 [0x8B30, 'uniform vec4 c; void main() { gl_FragColor = c; }']].forEach(function (d) {
  var s = gl.createShader(d[0]); gl.shaderSource(s, d[1]); gl.compileShader(s); gl.attachShader(program, s); });
gl.linkProgram(program);
gl.useProgram(program);
var loc = gl.getUniformLocation(program, 'c');
function directFrame() {
  for (var i = 0; i < 5000; i++) { gl.uniform4f(loc, i, 0.5, 0.25, 1); gl.blendFunc(1, i & 1 ? 0x0303 : 0x0302); }
}
var stream = new Float32Array(5000 * 9);
function streamFrame() {
  var p = 0;
  for (var i = 0; i < 5000; i++) {
    stream[p++] = 79; stream[p++] = loc; stream[p++] = i; stream[p++] = 0.5; stream[p++] = 0.25; stream[p++] = 1;
    stream[p++] = 10; stream[p++] = 1; stream[p++] = i & 1 ? 0x0303 : 0x0302;
  }
  gl._flushCommands(p, stream, 0);
}
var textures = [gl.createTexture(), gl.createTexture()], buffers = [gl.createBuffer(), gl.createBuffer()];
var bindStream = new Float32Array(5000 * 6);
function bindFrame() {
  var p = 0;
  for (var i = 0; i < 5000; i++) {
    bindStream[p++] = 6; bindStream[p++] = 0x0DE1; bindStream[p++] = textures[i & 1]._id;
    bindStream[p++] = 3; bindStream[p++] = 0x8892; bindStream[p++] = buffers[i & 1]._id;
  }
  gl._flushCommands(p, bindStream, 0);
}
)";

struct World {
    std::unique_ptr<korrin::Application> app;
    se::ScriptEngine* engine = nullptr;
    GLint location = -1;

    World()
    {
        app = std::make_unique<korrin::Application>("webgl bench", 64, 64);
        app->getView();
        engine = se::ScriptEngine::getInstance();
        korrin::EventDispatcher::init();
        engine->addRegisterCallback(js_register_module_global);
        engine->addRegisterCallback(js_register_module_webgl);
        engine->start();
        engine->evalString(kSetup);
        se::Value value;
        engine->evalString("loc", -1, &value);
        location = value.toInt32();
    }
};

World& world()
{
    static World instance;
    return instance;
}

void runScript(benchmark::State& state, const char* call)
{
    World& w = world();
    v8::Isolate* isolate = w.engine->getIsolate();
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = w.engine->getContext();
    v8::Local<v8::Script> script =
        v8::Script::Compile(context, v8::String::NewFromUtf8(isolate, call).ToLocalChecked()).ToLocalChecked();
    for (auto _ : state) {
        v8::HandleScope iteration(isolate);
        benchmark::DoNotOptimize(script->Run(context).ToLocalChecked());
    }
    state.counters["per_command"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCommands,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WebGLDirectCalls(benchmark::State& state) { runScript(state, "directFrame()"); }
void BM_WebGLCommandStream(benchmark::State& state) { runScript(state, "streamFrame()"); }

void BM_WebGLBindStream(benchmark::State& state) { runScript(state, "bindFrame()"); }

void BM_GLBindsFromC(benchmark::State& state)
{
    World& w = world();
    se::Value value;
    w.engine->evalString("[textures[0]._id, textures[1]._id, buffers[0]._id, buffers[1]._id].join()", -1, &value);
    unsigned names[4] = {};
    std::sscanf(value.toStringAnyType().c_str(), "%u,%u,%u,%u", &names[0], &names[1], &names[2], &names[3]);
    for (auto _ : state) {
        for (int i = 0; i < kCommands / 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, names[i & 1]);
            glBindBuffer(GL_ARRAY_BUFFER, names[2 + (i & 1)]);
        }
    }
    state.counters["per_command"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCommands,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GLCallsFromC(benchmark::State& state)
{
    const GLint location = world().location;
    for (auto _ : state) {
        for (int i = 0; i < kCommands / 2; ++i) {
            glUniform4f(location, float(i), 0.5f, 0.25f, 1);
            glBlendFunc(GL_ONE, i & 1 ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA);
        }
    }
    state.counters["per_command"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCommands,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_WebGLDirectCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WebGLCommandStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLCallsFromC)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WebGLBindStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLBindsFromC)->Unit(benchmark::kMicrosecond);

}  // namespace

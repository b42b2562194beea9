// WebGL on "__gl": a frame of 10,000 GL commands (uniform4f and blendFunc in turn, with a program
// in use) made by direct script calls, by one _flushCommands stream built by the script, and by
// the same GL calls from C, in the same run on Mesa under Xvfb; and a frame of 10,000 binds
// (two textures and two buffers in turn, each bind held by the context) by a stream and from C.
// "per_command" is the time of one command.
//
// The calls a frame makes many times, one by one: each "__gl" call beside a raw V8 callback that
// converts the same arguments by hand and does the same GL work (call/raw and call/bound, in the
// same run); "per_call" is the time of one call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ScriptLoopBench.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "korrin/scripting/js-bindings/manual/jsb_webgl_commands.h"
#include "platform/Application.h"
#include "platform/GLView.h"
#include "renderer/GLStateCache.h"

namespace {

// Each frame is 5,000 passes of two commands. The script below spells out 5000 itself, so the two
// have to change together, or per_command goes wrong.
constexpr int kCommands = 10000;

// Evaluated once; its globals are what the later call strings use. A stream is a run of floats,
// each command a number followed by its arguments: 6 + 3 floats per pass in streamFrame, 3 + 3 in
// bindFrame, which sets the array sizes. p ends as the count of floats written and is passed
// along. Streams carry the numeric _id of a texture or buffer where direct calls pass the object.
// buffers[0] gets 4,096 bytes of storage, enough for the 64 bytes bufferSubData later writes at
// offset 64.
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
var matrix = new Float32Array(16), quad = new Float32Array(16);
gl.bindBuffer(0x8892, buffers[0]);
gl.bufferData(0x8892, 4096, 0x88E8);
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

// ---- Raw callbacks: the same conversions by hand, the same GL work ----

float numberAt(const v8::FunctionCallbackInfo<v8::Value>& info, int i)
{
    // As<> converts nothing, so the caller must have checked IsNumber() first. The double is
    // narrowed to the float GL takes.
    return static_cast<float>(info[i].As<v8::Number>()->Value());
}
korrin::webgl::WebGLObject* objectAt(const v8::FunctionCallbackInfo<v8::Value>& info, int i)
{
    // Null, undefined and other non-objects give nullptr, which the callers turn into GL name 0.
    // The field count is tested before the field is read, as a plain script object has none.
    if (!info[i]->IsObject() || info[i].As<v8::Object>()->InternalFieldCount() < 1) {
        return nullptr;
    }
    return static_cast<korrin::webgl::WebGLObject*>(
        info[i].As<v8::Object>()->GetAlignedPointerFromInternalField(se::kPrivateDataField));
}
// Hands out a pointer into the array's own memory, not a copy, so it is meant for use within the
// callback. On false, data and length are left as they were.
bool floatsAt(const v8::FunctionCallbackInfo<v8::Value>& info, int i, void** data, size_t* length)
{
    if (!info[i]->IsFloat32Array()) {
        return false;
    }
    // A view may start inside its buffer, hence the added offset: one that starts at element 4
    // begins 16 bytes in. The length is in bytes, not floats.
    v8::Local<v8::TypedArray> view = info[i].As<v8::TypedArray>();
    *data = static_cast<uint8_t*>(view->Buffer()->Data()) + view->ByteOffset();
    *length = view->ByteLength();
    return true;
}

void rawUniform4f(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    // All the raw callbacks follow this pattern: a wrong count or type returns without touching GL
    // and without raising a script error. The checks also make the unchecked As<> casts below
    // valid.
    if (info.Length() != 5 || !info[0]->IsInt32() || !info[1]->IsNumber() || !info[2]->IsNumber() ||
        !info[3]->IsNumber() || !info[4]->IsNumber()) {
        return;
    }
    glUniform4f(info[0].As<v8::Int32>()->Value(), numberAt(info, 1), numberAt(info, 2), numberAt(info, 3),
                numberAt(info, 4));
}
void rawUniform1i(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() != 2 || !info[0]->IsInt32() || !info[1]->IsInt32()) {
        return;
    }
    glUniform1i(info[0].As<v8::Int32>()->Value(), info[1].As<v8::Int32>()->Value());
}
void rawUniformMatrix4fv(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    void* data = nullptr;
    size_t length = 0;
    // floatsAt comes last, so data and length are filled only once the other arguments have
    // passed.
    if (info.Length() != 3 || !info[0]->IsInt32() || !info[1]->IsBoolean() || !floatsAt(info, 2, &data, &length)) {
        return;
    }
    // A 4x4 float matrix takes 64 bytes, so length / 64 is the number of matrices; the script's 16
    // floats make one. The boolean is checked for its type only, and GL_FALSE is what goes to GL.
    glUniformMatrix4fv(info[0].As<v8::Int32>()->Value(), static_cast<GLsizei>(length / 64), GL_FALSE,
                       static_cast<const GLfloat*>(data));
}
// bindBuffer and bindTexture: the state cache's bind and the context's hold.
template <void (*Bind)(GLenum, GLuint), void (*Hold)(GLenum, korrin::webgl::WebGLObject*)>
void rawBind(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    // Bind and Hold are template arguments because V8 takes a plain function pointer, which can't
    // carry captures. Each pair becomes a callback of its own.
    if (info.Length() != 2 || !info[0]->IsInt32()) {
        return;
    }
    const GLenum target = static_cast<GLenum>(info[0].As<v8::Int32>()->Value());
    korrin::webgl::WebGLObject* object = objectAt(info, 1);
    // GL gets the number and the context gets the object, both from the same argument, so what is
    // held matches what is bound. A null object binds 0 and is passed to Hold as null.
    Bind(target, object != nullptr ? object->_id : 0);
    Hold(target, object);
}
void rawVertexAttribPointer(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() != 6 || !info[0]->IsInt32() || !info[1]->IsInt32() || !info[2]->IsInt32() ||
        !info[3]->IsBoolean() || !info[4]->IsInt32() || !info[5]->IsInt32()) {
        return;
    }
    const GLuint index = static_cast<GLuint>(info[0].As<v8::Int32>()->Value());
    const GLenum type = static_cast<GLenum>(info[2].As<v8::Int32>()->Value());
    const GLsizei stride = info[4].As<v8::Int32>()->Value();
    const GLint offset = info[5].As<v8::Int32>()->Value();
    // Refused arguments leave both the state cache and the holds unchanged.
    if (!korrin::webgl::checkVertexAttribPointer(type, stride, offset)) {
        return;
    }
    korrin::glcache::vertexAttribPointer(index, info[1].As<v8::Int32>()->Value(), type, info[3]->IsTrue(), stride,
                                         offset);
    // GL ties an attribute to the buffer bound at the time of the pointer call, so the hold is set
    // per index and right after that call, before another bind can come between.
    korrin::webgl::holds::setAttributeBuffer(index);
}
void rawEnableVertexAttribArray(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() == 1 && info[0]->IsInt32()) {
        korrin::glcache::enableVertexAttribArray(static_cast<GLuint>(info[0].As<v8::Int32>()->Value()));
    }
}
void rawBufferSubData(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    void* data = nullptr;
    size_t length = 0;
    if (info.Length() != 3 || !info[0]->IsInt32() || !info[1]->IsInt32() || !floatsAt(info, 2, &data, &length)) {
        return;
    }
    // Offset and length are both in bytes: the script's quad of 16 floats writes 64 bytes.
    glBufferSubData(static_cast<GLenum>(info[0].As<v8::Int32>()->Value()), info[1].As<v8::Int32>()->Value(),
                    static_cast<GLsizeiptr>(length), data);
}
void rawBlendFunc(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() == 2 && info[0]->IsInt32() && info[1]->IsInt32()) {
        glBlendFunc(static_cast<GLenum>(info[0].As<v8::Int32>()->Value()),
                    static_cast<GLenum>(info[1].As<v8::Int32>()->Value()));
    }
}
void rawUseProgram(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() != 1) {
        return;
    }
    korrin::webgl::WebGLObject* program = objectAt(info, 0);
    // A null program selects 0, and the hold is updated with the same null, so the two stay in
    // step.
    glUseProgram(program != nullptr ? program->_id : 0);
    korrin::webgl::holds::useProgram(program);
}
void rawDrawArrays(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() != 3 || !info[0]->IsInt32() || !info[1]->IsInt32() || !info[2]->IsInt32()) {
        return;
    }
    const GLint first = info[1].As<v8::Int32>()->Value();
    const GLsizei count = info[2].As<v8::Int32>()->Value();
    // The range is checked before GL sees it; a refused draw does nothing.
    if (korrin::webgl::checkDrawArrays(first, count)) {
        glDrawArrays(static_cast<GLenum>(info[0].As<v8::Int32>()->Value()), first, count);
    }
}

// "rawGl" with the raw callbacks under the WebGL names.
void installRawGl(se::ScriptEngine* engine)
{
    v8::Isolate* isolate = engine->getIsolate();
    // The local handles made below need an open scope; they are freed when the function returns.
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = engine->getContext();
    v8::Local<v8::Object> raw = v8::Object::New(isolate);
    // The names must match those in callKinds, since the same call text runs against either
    // object.
    const std::pair<const char*, v8::FunctionCallback> functions[] = {
        {"uniform4f", rawUniform4f},
        {"uniform1i", rawUniform1i},
        {"uniformMatrix4fv", rawUniformMatrix4fv},
        {"bindBuffer", rawBind<korrin::glcache::bindBuffer, korrin::webgl::holds::bindBuffer>},
        {"bindTexture", rawBind<korrin::glcache::bindTexture, korrin::webgl::holds::bindTexture>},
        {"vertexAttribPointer", rawVertexAttribPointer},
        {"enableVertexAttribArray", rawEnableVertexAttribArray},
        {"bufferSubData", rawBufferSubData},
        {"blendFunc", rawBlendFunc},
        {"useProgram", rawUseProgram},
        {"drawArrays", rawDrawArrays},
    };
    for (const auto& [name, callback] : functions) {
        v8::Local<v8::Function> function =
            v8::FunctionTemplate::New(isolate, callback)->GetFunction(context).ToLocalChecked();
        // ToLocalChecked and Check end the process on failure, so a missing function can't go
        // unnoticed into a measurement.
        raw->Set(context, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), function).Check();
    }
    // A property of the global object, so that scripts can reach it by name just as they reach gl.
    context->Global()->Set(context, v8::String::NewFromUtf8Literal(isolate, "rawGl"), raw).Check();
}

struct World {
    std::unique_ptr<korrin::Application> app;
    se::ScriptEngine* engine = nullptr;
    // -1 is also what GL reports for a uniform it can't find.
    GLint location = -1;

    // The order matters. The view is asked for before the script engine starts, and the module
    // callbacks are added before start(). kSetup begins by reading __gl, so it is evaluated after
    // that, and loc can only be read once kSetup has run.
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
        installRawGl(engine);
        se::Value value;
        engine->evalString("loc", -1, &value);
        location = value.toInt32();
    }
};

World& world()
{
    // Built on first use, not at program load, so registering the benchmarks below opens no
    // window. All rows share this one context, and with it any GL state an earlier row left
    // behind.
    static World instance;
    return instance;
}

void runScript(benchmark::State& state, const char* call)
{
    World& w = world();
    v8::Isolate* isolate = w.engine->getIsolate();
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = w.engine->getContext();
    // Compiled once outside the loop, so an iteration measures running the call and not parsing
    // it.
    v8::Local<v8::Script> script =
        v8::Script::Compile(context, v8::String::NewFromUtf8(isolate, call).ToLocalChecked()).ToLocalChecked();
    for (auto _ : state) {
        // Frees the result handle after each run. Without it the handles would pile up in the
        // outer scope until the benchmark ends.
        v8::HandleScope iteration(isolate);
        benchmark::DoNotOptimize(script->Run(context).ToLocalChecked());
    }
    // kIsRate gives commands per second and kInvert turns that into seconds per command: 100
    // iterations in 0.5 s are 1,000,000 commands, so 0.5 microseconds each.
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
    // The script made these objects, so their GL names are fetched as one comma-separated string,
    // textures first, and parsed back into numbers.
    w.engine->evalString("[textures[0]._id, textures[1]._id, buffers[0]._id, buffers[1]._id].join()", -1, &value);
    unsigned names[4] = {};
    std::sscanf(value.toStringAnyType().c_str(), "%u,%u,%u,%u", &names[0], &names[1], &names[2], &names[3]);
    for (auto _ : state) {
        for (int i = 0; i < kCommands / 2; ++i) {
            // i & 1 switches between two names, so each bind differs from the one before. Buffers
            // sit behind the textures in names, hence the 2 +.
            glBindTexture(GL_TEXTURE_2D, names[i & 1]);
            glBindBuffer(GL_ARRAY_BUFFER, names[2 + (i & 1)]);
        }
    }
    state.counters["per_command"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCommands,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GLCallsFromC(benchmark::State& state)
{
    // Going through world() also makes sure the context exists and the program is in use before
    // the first GL call.
    const GLint location = world().location;
    for (auto _ : state) {
        for (int i = 0; i < kCommands / 2; ++i) {
            // The same values as directFrame in kSetup: 1, 0x0303 and 0x0302 there are the GL
            // constants written by name here.
            glUniform4f(location, float(i), 0.5f, 0.25f, 1);
            glBlendFunc(GL_ONE, i & 1 ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA);
        }
    }
    state.counters["per_command"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCommands,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each call: `G` stands for the context ("rawGl" or "gl"); the calls alternate their objects so
// that the state cache never skips the GL call.
struct CallKind {
    const char* name;
    // The text of one call. It must start with G, and may use i, the loop's counter, and the
    // globals made by kSetup.
    const char* body;
};
const CallKind callKinds[] = {
    {"uniform4f", "G.uniform4f(loc, i, 0.5, 0.25, 1);"},
    {"uniform1i", "G.uniform1i(loc, i & 7);"},
    {"uniformMatrix4fv", "G.uniformMatrix4fv(loc, false, matrix);"},
    {"bindBuffer", "G.bindBuffer(0x8892, buffers[i & 1]);"},
    {"bindTexture", "G.bindTexture(0x0DE1, textures[i & 1]);"},
    {"vertexAttribPointer", "G.vertexAttribPointer(0, 2, 0x1406, false, 8, (i & 1) * 8);"},
    {"enableVertexAttribArray", "G.enableVertexAttribArray(i & 1);"},
    {"bufferSubData", "G.bufferSubData(0x8892, 64, quad);"},
    {"blendFunc", "G.blendFunc(1, i & 1 ? 0x0303 : 0x0302);"},
    {"useProgram", "G.useProgram(i & 1 ? program : null);"},
    {"drawArrays", "G.drawArrays(4, 0, 3);"},
};
// Calls in one run of a row's loop, handed to runScriptLoop along with the body.
constexpr int kCallsPerRun = 10000;

std::string withContext(const char* body, const char* context)
{
    std::string text = body;
    // Replaces the first G only: "G.blendFunc(...)" becomes "rawGl.blendFunc(...)". A body without
    // any G would make replace throw, as find then returns npos.
    text.replace(text.find('G'), 1, context);
    return text;
}

// Runs while the program's statics are initialized, so the rows exist before the benchmarks start.
// It has to stand below callKinds, which it reads. Each kind gives two neighbouring rows, raw then
// bound.
const bool callsRegistered = [] {
    for (const CallKind& kind : callKinds) {
        for (const char* context : {"rawGl", "gl"}) {
            // The first letter tells the two contexts apart, giving names such as
            // call_uniform4f/raw and call_uniform4f/bound.
            const std::string name = std::string("call_") + kind.name + (context[0] == 'r' ? "/raw" : "/bound");
            const std::string body = withContext(kind.body, context);
            // The body is captured by copy, because the string is gone long before the row runs.
            // world() is called inside the row for the same reason it is built lazily.
            benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) {
                World& w = world();
                // Every row starts from the program in use and the first buffer bound.
                w.engine->evalString("gl.useProgram(program); gl.bindBuffer(0x8892, buffers[0]);");
                bench::runScriptLoop(state, w.engine, body, kCallsPerRun);
            })->Unit(benchmark::kMicrosecond);
        }
    }
    // The value means nothing; it only gives the initializer something to return.
    return true;
}();

BENCHMARK(BM_WebGLDirectCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WebGLCommandStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLCallsFromC)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WebGLBindStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLBindsFromC)->Unit(benchmark::kMicrosecond);

}  // namespace

// The first build of a program variant, split into its two halves: the text
// rewriting (precision removal at define time, define lines, integer
// defines and loop unrolling) and the compile and link on Mesa under Xvfb.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/Application.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/Program.h"
#include "renderer/ProgramLib.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;

// Feeds one small lit shader pair through ProgramLib and Program. Both benchmarks build their
// sources the same way: removePrecision on each shader, then programSources with kDefines. The
// first repeats that text work in its loop; the second does it once beforehand and times only
// Program, which needs the window and context made by application().
const char* kVertex = R"(precision highp float;
attribute vec3 a_position;
attribute lowp vec4 a_color;
uniform mat4 kr_matViewProj;
varying lowp vec4 v_color;
void main() { v_color = a_color; gl_Position = kr_matViewProj * vec4(a_position, 1.0); }
)";

const char* kFragment = R"(precision mediump float;
varying lowp vec4 v_color;
uniform vec4 kr_lightColor[LIGHTS];
uniform vec4 kr_lightDirection[LIGHTS];
void main() {
    vec4 color = vec4(0.0);
    #pragma for i in range(0, LIGHTS)
    color += kr_lightColor[{i}] * max(dot(v_color.xyz, kr_lightDirection[{i}].xyz), 0.0);
    #pragma endFor
    gl_FragColor = color;
}
)";

Application& application() {
    static Application app("program bench", 256, 256);
    static GLView* view = app.getView();  // the window and its context
    (void)view;
    return app;
}

// LIGHTS sets the two uniform array sizes and the loop bound in kFragment: with 4, the range runs
// i = 0 to 3 and the unrolled text has four additions.
const ProgramLib::DefineMap kDefines = {{"LIGHTS", Value(4)}, {"USE_TINT", Value(true)}};

void BM_ProgramTextRewriting(benchmark::State& state) {
    const std::vector<const ProgramLib::DefineMap*> maps = {&kDefines};
    for (auto _ : state) {
        ProgramLib::Sources sources = ProgramLib::programSources(ProgramLib::removePrecision(kVertex),
                                                                 ProgramLib::removePrecision(kFragment), maps);
        benchmark::DoNotOptimize(sources.vert.data());
        benchmark::DoNotOptimize(sources.frag.data());
    }
}

void BM_ProgramCompileAndLink(benchmark::State& state) {
    // The context has to exist before the device is fetched, because compiling and linking need a
    // current GL context.
    application();
    DeviceGraphics* device = DeviceGraphics::getInstance();
    const std::vector<const ProgramLib::DefineMap*> maps = {&kDefines};
    const ProgramLib::Sources sources = ProgramLib::programSources(ProgramLib::removePrecision(kVertex),
                                                                   ProgramLib::removePrecision(kFragment), maps);
    for (auto _ : state) {
        // A new Program for each pass makes init and link start from nothing; its construction and
        // destruction fall inside the timing too.
        Program program;
        program.init(device, sources.vert.c_str(), sources.frag.c_str());
        program.link();
        if (!program.isLinked()) state.SkipWithError("link failed");
    }
}

}  // namespace

BENCHMARK(BM_ProgramTextRewriting)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProgramCompileAndLink)->Unit(benchmark::kMicrosecond);

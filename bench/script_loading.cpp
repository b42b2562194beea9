// Loading a 5 MB script: its compiled form (decrypt, and inflate for the gzip
// form) beside reading the plain file, each with and without evaluating the
// text in the script engine. The files are made once per run in a temporary
// folder by tools/fixtures/make_jsc.py.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "RepeatedText.h"
#include "base/FileUtils.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "korrin/scripting/js-bindings/manual/ModuleLoader.h"
#include "korrin/scripting/js-bindings/manual/ScriptFileLoader.h"

namespace {

constexpr size_t kScriptBytes = 5 * 1024 * 1024;
const char* const kKey = "bench-script-key";

// The folder of scripts: plain.js; packed.jsc (XXTEA over the text) and
// zipped.jsc (XXTEA over gzip), all with the same text.
class ScriptFiles {
public:
    static ScriptFiles& get() {
        static ScriptFiles files;
        return files;
    }
    ~ScriptFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    bool ready = false;

private:
    ScriptFiles() {
        char pattern[] = "/tmp/korrin-script-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        folder = pattern;
        std::string text;
        text.reserve(kScriptBytes + 128);
        char line[128];
        for (int i = 0; text.size() < kScriptBytes; ++i) {
            std::snprintf(line, sizeof(line), "function f%d(a, b) { return a * %d + b - (a %% 7); }\n", i, i);
            text += line;
        }
        std::ofstream(folder + "/plain.js", std::ios::binary) << text;
        const std::string tool = "python3 '" + std::string(KORRIN_SOURCE_DIR) + "/tools/fixtures/make_jsc.py' --key " +
                                 kKey + " ";
        const std::string source = " '" + folder + "/plain.js' ";
        if (std::system((tool + source + "'" + folder + "/packed.jsc'").c_str()) != 0 ||
            std::system((tool + "--gzip" + source + "'" + folder + "/zipped.jsc'").c_str()) != 0) {
            return;
        }
        korrin::FileUtils* files = korrin::FileUtils::getInstance();
        files->setDefaultResourceRootPath(folder + "/");
        files->setSearchPaths({});
        setScriptDecryptionKey(kKey);
        ready = true;
    }
    std::string folder;
};

void loadText(benchmark::State& state, const char* request) {
    if (!ScriptFiles::get().ready) {
        state.SkipWithError("could not make the script files");
        return;
    }
    const se::ScriptEngine::FileDelegate& delegate = getScriptFileDelegate();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = delegate.onGetStringFromFile(request);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_ReadPlainScript(benchmark::State& state) { loadText(state, "plain.js"); }
void BM_LoadCompiledScript(benchmark::State& state) { loadText(state, "packed.js"); }
void BM_LoadCompiledGzipScript(benchmark::State& state) { loadText(state, "zipped.js"); }
BENCHMARK(BM_ReadPlainScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCompiledScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCompiledGzipScript)->Unit(benchmark::kMillisecond);

// Read (or decrypt and inflate) and evaluate, through runScriptFile.
void runText(benchmark::State& state, const char* request) {
    if (!ScriptFiles::get().ready) {
        state.SkipWithError("could not make the script files");
        return;
    }
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->isValid() && !engine->init()) {
        state.SkipWithError("the script engine did not start");
        return;
    }
    installScriptFileDelegate();
    for (auto _ : state) {
        if (!runScriptFile(request, nullptr)) {
            state.SkipWithError("the script did not run");
            return;
        }
    }
}

void BM_ReadAndEvaluatePlainScript(benchmark::State& state) { runText(state, "plain.js"); }
void BM_LoadAndEvaluateCompiledGzipScript(benchmark::State& state) { runText(state, "zipped.js"); }
BENCHMARK(BM_ReadAndEvaluatePlainScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndEvaluateCompiledGzipScript)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The module loader's call rewrite over 64 KB: calls that never close (the input fuzzing found)
// beside the same number of ordinary closed calls.
void BM_RewriteRequireModuleCalls(benchmark::State& state, const char* call)
{
    const std::string text = korrin::bench::repeatedTo(64 * 1024, call);
    for (auto _ : state)
        benchmark::DoNotOptimize(korrin::rewriteModuleRequireCalls(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_RewriteRequireModuleCalls, unclosed, "requireModule(");
BENCHMARK_CAPTURE(BM_RewriteRequireModuleCalls, closed, "requireModule()");

} // namespace

// Full-path lookups with a warm and a cold cache. A lookup that misses the
// cache tries every search path (outer) and resolution directory (inner) with
// one stat each; the "stats/lookup" counter shows how many it made.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/FileUtilsLinux.h"

namespace {

std::atomic<int64_t> s_statCalls{0};

// The platform class with its existence tests counted.
class CountingFileUtils : public korrin::FileUtilsLinux {
public:
    bool start() { return init(); }

protected:
    bool isFileExistInternal(const std::string& path) const override {
        s_statCalls.fetch_add(1, std::memory_order_relaxed);
        return FileUtilsLinux::isFileExistInternal(path);
    }
};

// A tree of `searchPaths` folders; the looked-up files exist only in the
// last one, under its last resolution directory ("hd/").
struct Tree {
    std::string root;
    std::vector<std::string> names;

    Tree(int searchPaths, int fileCount) {
        char pattern[] = "/tmp/korrin-bench-files-XXXXXX";
        root = mkdtemp(pattern);
        std::vector<std::string> paths;
        for (int i = 0; i < searchPaths; ++i) {
            paths.push_back(root + "/p" + std::to_string(i));
            std::filesystem::create_directories(paths.back());
        }
        std::filesystem::create_directories(paths.back() + "/img/hd");
        for (int i = 0; i < fileCount; ++i) {
            names.push_back("img/f" + std::to_string(i) + ".png");
            std::ofstream(paths.back() + "/img/hd/f" + std::to_string(i) + ".png") << "x";
        }
        auto* files = new CountingFileUtils();
        files->start();
        korrin::FileUtils::setDelegate(files);
        files->setSearchPaths(paths);
        files->setSearchResolutionsOrder({"xhd", "hd"});
    }
    ~Tree() {
        korrin::FileUtils::destroyInstance();
        std::filesystem::remove_all(root);
    }
};

void reportStats(benchmark::State& state, int64_t statsBefore) {
    const double lookups = static_cast<double>(state.iterations());
    state.counters["stats/lookup"] =
        lookups > 0 ? static_cast<double>(s_statCalls.load() - statsBefore) / lookups : 0.0;
}

void BM_FullPathWarmCache(benchmark::State& state) {
    Tree tree(static_cast<int>(state.range(0)), 256);
    korrin::FileUtils* files = korrin::FileUtils::getInstance();
    for (const std::string& name : tree.names) {
        files->fullPathForFilename(name);
    }
    const int64_t before = s_statCalls.load();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(files->fullPathForFilename(tree.names[i++ % tree.names.size()]));
    }
    reportStats(state, before);
}
BENCHMARK(BM_FullPathWarmCache)->Arg(1)->Arg(4)->Arg(16);

void BM_FullPathColdCache(benchmark::State& state) {
    Tree tree(static_cast<int>(state.range(0)), 256);
    korrin::FileUtils* files = korrin::FileUtils::getInstance();
    const int64_t before = s_statCalls.load();
    size_t i = 0;
    for (auto _ : state) {
        files->purgeCachedEntries();
        benchmark::DoNotOptimize(files->fullPathForFilename(tree.names[i++ % tree.names.size()]));
    }
    reportStats(state, before);
}
BENCHMARK(BM_FullPathColdCache)->Arg(1)->Arg(4)->Arg(16);

// Warm lookups from several threads at once: the cost of the cache lock.
void BM_FullPathWarmCacheThreads(benchmark::State& state) {
    static Tree* tree = nullptr;
    if (state.thread_index() == 0) {
        tree = new Tree(4, 256);
        for (const std::string& name : tree->names) {
            korrin::FileUtils::getInstance()->fullPathForFilename(name);
        }
    }
    size_t i = static_cast<size_t>(state.thread_index()) * 17;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            korrin::FileUtils::getInstance()->fullPathForFilename(tree->names[i++ % tree->names.size()]));
    }
    if (state.thread_index() == 0) {
        delete tree;
        tree = nullptr;
    }
}
BENCHMARK(BM_FullPathWarmCacheThreads)->Threads(1)->Threads(4);

}  // namespace

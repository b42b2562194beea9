/*
 * Hands out one bit per stage name from a single process-wide table and combines those bits into
 * masks. Names have to be added before a lookup can find them.
 */
#include "renderer/Config.h"

#include <unordered_map>

#include "renderer/RendererLog.h"

namespace korrin {
namespace renderer {

namespace {

constexpr int32_t kMaxStages = 32;

struct StageRegistry {
    std::unordered_map<std::string, int32_t> stages;
    int32_t count = 0;
};

// Built on first call, so stages can be added even during static initialization.
StageRegistry& registry() {
    static StageRegistry stages;
    return stages;
}

}  // namespace

void Config::addStage(const std::string& name) {
    StageRegistry& r = registry();
    if (r.stages.count(name)) return;
    if (r.count >= kMaxStages) {
        KR_LOGW(30, "Can not add stage %s: all %d stage bits are taken\n", name.c_str(), kMaxStages);
        return;
    }
    // The shift is unsigned because the 32nd stage takes the top bit. Stored as int32_t it is
    // negative, yet still distinct from the -1 for unknown names.
    r.stages.emplace(name, int32_t(uint32_t(1) << r.count));
    ++r.count;
}

int32_t Config::getStageID(const std::string& name) {
    const StageRegistry& r = registry();
    auto found = r.stages.find(name);
    return found == r.stages.end() ? -1 : found->second;
}

uint32_t Config::getStageIDs(const std::vector<std::string>& names) {
    const StageRegistry& r = registry();
    uint32_t mask = 0;
    for (const std::string& name : names) {
        auto found = r.stages.find(name);
        if (found != r.stages.end()) mask |= uint32_t(found->second);
    }
    return mask;
}

}  // namespace renderer
}  // namespace korrin

#include "renderer/Effect.h"

#include "renderer/Technique.h"

namespace korrin {
namespace renderer {

Effect::~Effect() { clear(); }

void Effect::init(const std::vector<Technique*>& list) {
    for (Technique* technique : list)
        if (technique) technique->retain();
    clear();
    techniques = list;
    switchTechnique(0);
}

void Effect::switchTechnique(int index) {
    if (index < 0 || size_t(index) >= techniques.size()) return;
    currentTechnique = techniques[size_t(index)];
}

void Effect::copy(const Effect& other) {
    // By index, up to the count on entry: copying an effect into itself
    // appends each technique once while the list grows under the loop.
    const size_t count = other.techniques.size();
    for (size_t i = 0; i < count; ++i) {
        const Technique* technique = other.techniques[i];
        if (!technique) continue;
        auto* copied = new Technique("", {});
        copied->copy(*technique);
        techniques.push_back(copied);
    }
    switchTechnique(0);
}

void Effect::clear() {
    for (Technique* technique : techniques)
        if (technique) technique->release();
    techniques.clear();
    currentTechnique = nullptr;
}

const std::vector<Pass*>& Effect::getPasses() const {
    return currentTechnique ? currentTechnique->getPasses() : noPasses;
}

std::vector<Pass*>& Effect::getPasses() {
    return currentTechnique ? const_cast<std::vector<Pass*>&>(currentTechnique->getPasses()) : noPasses;
}

}  // namespace renderer
}  // namespace korrin

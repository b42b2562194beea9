// Advances a list of animatables (armatures, other clocks) by a shared time
// and, in the engine's render pass, draws them in order, sorting the list by
// render order for the next frame when it was out of order.
#pragma once

#include <vector>

#include "korrin/editor-support/dragonbones-runtime/IAnimatable.h"

namespace dragonBones {

class WorldClock : public IAnimatable {
public:
    // A process-wide clock for scripts; the engine never advances or draws it.
    static WorldClock clock;
    static WorldClock* getStaticClock() { return &clock; }

    float time;
    float timeScale;

    explicit WorldClock(float timeValue = 0.0f);
    ~WorldClock() override;

    // passedTime < 0: the wall time since the last advance.
    void advanceTime(float passedTime) override;
    void render() override;
    bool contains(const IAnimatable* value) const;
    void add(IAnimatable* value);
    void remove(IAnimatable* value);
    // Every animatable is detached (its clock set to null).
    void clear();
    WorldClock* getClock() const override { return _clock; }
    void setClock(WorldClock* value) override;
    unsigned getRenderOrder() override { return 0; }
    const std::vector<IAnimatable*>& getAnimatables() const { return _animatebles; }

private:
    double _systemTime;
    std::vector<IAnimatable*> _animatebles;
    WorldClock* _clock;
};

}  // namespace dragonBones

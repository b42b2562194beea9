// Something a WorldClock advances and draws: armatures and clocks.
#pragma once

namespace dragonBones {

class WorldClock;

class IAnimatable {
public:
    virtual ~IAnimatable() = default;
    virtual void advanceTime(float passedTime) = 0;
    // Draws through the engine's display (the clock's render pass).
    virtual void render() = 0;
    virtual WorldClock* getClock() const = 0;
    virtual void setClock(WorldClock* value) = 0;
    // Position in the scene's draw order; the clock's render pass sorts by it.
    virtual unsigned getRenderOrder() = 0;
};

}  // namespace dragonBones

// A 2D particle emitter that runs on the CPU and draws every live particle as
// one textured, coloured quad into the middleware manager's format-5 mesh
// buffer. The scripts set its parameters, bind the node that shows it, give it
// an effect (texture, blending and shader come with it) and the eight corner
// texture coordinates, and switch it on with onEnable and reset; the manager
// then calls render once per frame, which simulates and draws. update does
// nothing.
//
// Design decisions:
// - A frame never advances the simulation by more than 0.0333 s.
// - Position types: 0 world (particles stay where they were launched in the
//   world), 1 parent (they stay where they were launched in the parent's
//   space), anything else local (they follow the node).
// - The geometry goes into the shared buffer after what earlier displays of
//   the frame wrote, and never more than one GPU buffer pair holds: when a
//   pair fills, the draw continues in the next pair as a further draw range of
//   the assembler (16-bit indices cannot reach past 65,535 vertices).
// - Callbacks may stop, reset, disable or re-arm the simulator (even replace
//   the running callback); they run synchronously inside render.
// - A frame that is skipped (no effect, not 8 texture coordinates) still
//   clears the assembler's ranges of the last frame, which would point at
//   bytes other displays write now. Only a custom assembler is drawn into.
// - Particle records are recycled through one process-wide pool; random
//   numbers come from one process-wide MT19937 engine seeded once from the
//   platform's random device (particleRandomEngine lets tests seed it).
//
// Threading: main thread only (the pool and the engine are unguarded).
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "base/Ref.h"
#include "base/math/Color.h"
#include "base/math/Vec3.h"
#include "korrin/editor-support/MiddlewareManager.h"

namespace korrin {
namespace renderer {
class CustomAssembler;
class EffectVariant;
class NodeProxy;
}  // namespace renderer

struct Particle {
    Vec3 pos;        // offset from the launch point
    Vec3 startPos;   // emission point at launch
    float color[4] = {0, 0, 0, 1};       // r, g, b, a in 0..255
    float deltaColor[4] = {0, 0, 0, 1};  // per second
    float size = 0;
    float deltaSize = 0;
    float rotation = 0;       // degrees
    float deltaRotation = 0;  // degrees per second
    float timeToLive = 0;
    Vec3 dir;  // velocity, gravity mode
    float radialAccel = 0;
    float tangentialAccel = 0;
    float angle = 0;         // radians, radius mode
    float angularSpeed = 0;  // radians per second
    float radius = 0;
    float deltaRadius = 0;
    bool inPool = false;

    // Everything but inPool back to the state of a new record.
    void reset();
};

// The free particle records shared by every simulator.
class ParticlePool {
public:
    static Particle* acquire();
    static void recycle(Particle* particle);
    static size_t size();
};

// The one engine every variance draws from.
std::mt19937& particleRandomEngine();
// One engine output as r in [-1, 1]: -1 + 2 x (output / 2^32), single precision.
float randomMinusOneToOne();

class ParticleSimulator : public middleware::IMiddleware, public Ref {
public:
    enum PositionType : int32_t { POSITION_WORLD = 0, POSITION_PARENT = 1, POSITION_LOCAL = 2 };
    enum EmitterMode : int32_t { MODE_GRAVITY = 0, MODE_RADIUS = 1 };

    ParticleSimulator() = default;
    ~ParticleSimulator() override;

    void update(float dt) override {}
    void render(float dt) override;
    uint32_t getRenderOrder() const override;

    void onEnable();
    void onDisable();
    void reset();
    void stop();
    bool active() const { return isActive; }
    uint32_t getParticleCount() const { return uint32_t(particles.size()); }
    // Launches one particle from the point, whatever the limits and state.
    void emitParticle(const Vec3& emissionPoint);

    void bindNodeProxy(renderer::NodeProxy* node);
    void setEffect(renderer::EffectVariant* value);
    void updateUVs(const std::vector<float>& values) { uvs = values; }
    void setFinishedCallback(std::function<void()> callback) { finishedCallback = std::move(callback); }
    void setStopCallback(std::function<void()> callback) { stopCallback = std::move(callback); }

    void setGravity(float x, float y, float z) { gravity.set(x, y, z); }
    void setSourcePos(float x, float y, float z) { sourcePos.set(x, y, z); }
    void setPosVar(float x, float y, float z) { posVar.set(x, y, z); }
    void setStartColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { startColor = Color4B(r, g, b, a); }
    void setStartColorVar(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { startColorVar = Color4B(r, g, b, a); }
    void setEndColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { endColor = Color4B(r, g, b, a); }
    void setEndColorVar(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { endColorVar = Color4B(r, g, b, a); }

    const std::vector<Particle*>& getParticles() const { return particles; }
    float getElapsed() const { return elapsed; }
    float getEmitCounter() const { return emitCounter; }
    bool isFinished() const { return finished; }

    // The parameters the scripts read and write directly.
    int32_t positionType = POSITION_WORLD;
    float emissionRate = 0;
    uint32_t totalParticles = 0;
    float duration = -1;  // -1: forever
    int32_t emitterMode = MODE_GRAVITY;
    float life = 0, lifeVar = 0;
    float startSize = 0, startSizeVar = 0;
    float endSize = 0, endSizeVar = 0;  // endSize -1: keep the start size
    float startSpin = 0, startSpinVar = 0;
    float endSpin = 0, endSpinVar = 0;
    float angle = 0, angleVar = 0;
    float speed = 0, speedVar = 0;
    float radialAccel = 0, radialAccelVar = 0;
    float tangentialAccel = 0, tangentialAccelVar = 0;
    bool rotationIsDir = false;
    float startRadius = 0, startRadiusVar = 0;
    float endRadius = 0, endRadiusVar = 0;  // endRadius -1: keep the start radius
    float rotatePerS = 0, rotatePerSVar = 0;
    float aspectRatio = 1.0f;

private:
    // Sets the emission point, the node rotation and the assembler's model matrix.
    Vec3 placeEmitter(renderer::CustomAssembler* assembler);
    void emit(const Vec3& emissionPoint, float step);
    void advance(Particle& p, float step) const;
    // Ages, moves and writes the live particles; their draw ranges go to the assembler.
    void draw(renderer::CustomAssembler* assembler, float step);
    void recycleAll();

    std::vector<Particle*> particles;
    bool isActive = false;
    bool awaitingStop = true;
    bool finished = false;
    float elapsed = 0;
    float emitCounter = 0;
    float nodeRotation = 0;
    std::function<void()> finishedCallback;
    std::function<void()> stopCallback;
    renderer::NodeProxy* nodeProxy = nullptr;
    std::vector<float> uvs;
    renderer::EffectVariant* effect = nullptr;
    Vec3 gravity;
    Vec3 sourcePos;
    Vec3 posVar;
    Color4B startColor{0, 0, 0, 255};
    Color4B startColorVar{255, 255, 255, 255};
    Color4B endColor{0, 0, 0, 255};
    Color4B endColorVar{255, 255, 255, 255};
};

}  // namespace korrin

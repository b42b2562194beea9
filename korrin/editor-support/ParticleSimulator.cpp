/*
 * Runs a CPU particle emitter and writes each live particle as a quad into the shared mesh buffer.
 * A render call clamps the step, clears the assembler's old ranges, places the emitter, launches
 * what is due, then ages, moves and writes the particles in a single loop. Placing has to come
 * before launching because it sets nodeRotation, which emitParticle adds to the launch angle.
 * Particle records move between a simulator's own list and a process-wide free list. Once stopped
 * and empty, the simulator marks itself finished and ignores further renders until reset.
 */
#include "korrin/editor-support/ParticleSimulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/math/Mat4.h"
#include "base/math/Quaternion.h"
#include "korrin/editor-support/MeshBuffer.h"
#include "renderer/CustomAssembler.h"
#include "renderer/EffectVariant.h"
#include "renderer/IndexBuffer.h"
#include "renderer/NodeProxy.h"
#include "renderer/VertexBuffer.h"

namespace korrin {

namespace {

constexpr float kMaxStep = 0.0333f;
constexpr double kDegreesToRadians = 0.017453292;
constexpr double kRadiansToDegrees = 57.29578;
constexpr uint32_t kVertexBytes = 20;
constexpr uint32_t kQuadVertexBytes = 4 * kVertexBytes;
constexpr uint32_t kQuadIndexBytes = 6 * sizeof(uint16_t);

// draw copies four of these straight into the vertex buffer, so field order and size are the GPU
// layout; padding would shift every later vertex.
struct Vertex {
    float x, y, u, v;
    uint8_t color[4];
};
static_assert(sizeof(Vertex) == kVertexBytes, "format 5 is 20 bytes a vertex");

// The free records; what is left at exit goes with the process.
struct PoolStore {
    std::vector<Particle*> free;
    ~PoolStore()
    {
        for (Particle* particle : free) delete particle;
    }
};
PoolStore& poolStore()
{
    static PoolStore store;
    return store;
}

// A NaN comes out as 0, since std::max keeps its first argument when the comparison fails; the
// later casts to int and uint8_t therefore stay in range.
float clampChannel(float value) { return std::min(255.0f, std::max(0.0f, value)); }

}  // namespace

void Particle::reset()
{
    // Assigning a new record would clear the flag, and recycle sets it just before calling reset,
    // so it is carried across.
    const bool pooled = inPool;
    *this = Particle();
    inPool = pooled;
}

// Hands out the most recently recycled record, or a new one when the list is empty. Nothing is
// cleared here: recycle has already reset the record, so both sources give the same starting
// state.
Particle* ParticlePool::acquire()
{
    auto& free = poolStore().free;
    if (free.empty()) return new Particle();
    Particle* particle = free.back();
    free.pop_back();
    particle->inPool = false;
    return particle;
}

// Takes the record over: the caller must drop its own pointer at once, as the next acquire may
// hand the same record to another simulator.
void ParticlePool::recycle(Particle* particle)
{
    particle->inPool = true;
    particle->reset();
    poolStore().free.push_back(particle);
}

size_t ParticlePool::size() { return poolStore().free.size(); }

std::mt19937& particleRandomEngine()
{
    // A function-local static: its one-time initialisation is thread-safe.
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

float randomMinusOneToOne()
{
    // An output of 2147483648 gives 0.5 and so a result of 0. The largest output, 4294967295,
    // rounds up to 2^32 as a float, which is why exactly 1 can occur.
    const float unit = float(particleRandomEngine()()) / 4294967296.0f;
    return -1.0f + 2.0f * unit;
}

ParticleSimulator::~ParticleSimulator()
{
    // The manager keeps a raw pointer to this object, so it must be unregistered before anything
    // is torn down. The records are deleted directly, without going through the static pool.
    onDisable();
    if (effect) effect->release();
    if (nodeProxy) nodeProxy->release();
    for (Particle* particle : particles) delete particle;
}

uint32_t ParticleSimulator::getRenderOrder() const
{
    return nodeProxy ? uint32_t(nodeProxy->getRenderOrder()) : 0;
}

void ParticleSimulator::onEnable() { middleware::MiddlewareManager::getInstance()->addMiddleware(this); }

void ParticleSimulator::onDisable()
{
    // At exit the manager may be gone already; making a new one then would serve no one.
    if (middleware::MiddlewareManager::hasInstance()) {
        middleware::MiddlewareManager::getInstance()->removeMiddleware(this);
    }
}

void ParticleSimulator::recycleAll()
{
    for (Particle* particle : particles) ParticlePool::recycle(particle);
    particles.clear();
}

// Starts a fresh run but does not register with the manager; onEnable does that. With awaitingStop
// set, render cannot report the run as finished until stop has been called.
void ParticleSimulator::reset()
{
    elapsed = 0;
    emitCounter = 0;
    isActive = true;
    awaitingStop = true;
    finished = false;
    recycleAll();
}

// Ends emission only. Particles already launched live out their time, and render finishes the run
// when the last one is gone.
void ParticleSimulator::stop()
{
    elapsed = duration;
    emitCounter = 0;
    isActive = false;
    awaitingStop = false;
}

void ParticleSimulator::bindNodeProxy(renderer::NodeProxy* node) { retainAssign(nodeProxy, node); }

void ParticleSimulator::setEffect(renderer::EffectVariant* value) { retainAssign(effect, value); }

// Uses the nodeRotation left by the latest placeEmitter, so a call from outside render launches
// with the previous frame's rotation.
void ParticleSimulator::emitParticle(const Vec3& emissionPoint)
{
    Particle* pp = ParticlePool::acquire();
    particles.push_back(pp);
    Particle& p = *pp;

    // The order of the draws fixes which random number feeds which value.
    p.timeToLive = life + lifeVar * randomMinusOneToOne();
    // The negated test also catches NaN. The floor keeps the per-second rates below finite, as
    // they divide by this value: life 1, lifeVar 2 and a draw of -0.8 give -0.6, which becomes
    // 0.001.
    if (!(p.timeToLive > 0.001f)) p.timeToLive = 0.001f;
    p.pos.x = sourcePos.x + posVar.x * randomMinusOneToOne();
    p.pos.y = sourcePos.y + posVar.y * randomMinusOneToOne();

    const uint8_t starts[4] = {startColor.r, startColor.g, startColor.b, startColor.a};
    const uint8_t startVars[4] = {startColorVar.r, startColorVar.g, startColorVar.b, startColorVar.a};
    for (int c = 0; c < 4; ++c) {
        // The start channel is cut to a whole number before the rate is derived from it: 100 with
        // variance 50 and a draw of 0.25 gives 112.5, stored as 112.
        p.color[c] = float(int(clampChannel(starts[c] + startVars[c] * randomMinusOneToOne())));
    }
    const uint8_t ends[4] = {endColor.r, endColor.g, endColor.b, endColor.a};
    const uint8_t endVars[4] = {endColorVar.r, endColorVar.g, endColorVar.b, endColorVar.a};
    for (int c = 0; c < 4; ++c) {
        const float end = clampChannel(ends[c] + endVars[c] * randomMinusOneToOne());
        // Going from 112 to 12 over 2 seconds gives -50 per second.
        p.deltaColor[c] = (end - p.color[c]) / p.timeToLive;
    }

    p.size = startSize + startSizeVar * randomMinusOneToOne();
    if (!(p.size > 0)) p.size = 0;
    p.deltaSize = 0;
    // An endSize of -1 skips the draw as well, so every later value of this particle takes an
    // earlier random number than it otherwise would.
    if (endSize != -1) {
        float end = endSize + endSizeVar * randomMinusOneToOne();
        if (!(end > 0)) end = 0;
        p.deltaSize = (end - p.size) / p.timeToLive;
    }

    const float startAngle = startSpin + startSpinVar * randomMinusOneToOne();
    const float endAngle = endSpin + endSpinVar * randomMinusOneToOne();
    p.rotation = startAngle;
    p.deltaRotation = (endAngle - startAngle) / p.timeToLive;
    p.startPos.x = emissionPoint.x;
    p.startPos.y = emissionPoint.y;

    const float launch = float((angle + nodeRotation + angleVar * randomMinusOneToOne()) * kDegreesToRadians);
    // Drawn before the mode is known, so the same random number feeds the speed in gravity mode
    // and the start radius in radius mode.
    const float modeDraw = randomMinusOneToOne();
    if (emitterMode == MODE_GRAVITY) {
        const float s = speed + speedVar * modeDraw;
        p.dir.set(std::cos(launch) * s, std::sin(launch) * s, 0);
        p.radialAccel = radialAccel + radialAccelVar * randomMinusOneToOne();
        p.tangentialAccel = tangentialAccel + tangentialAccelVar * randomMinusOneToOne();
        // Replaces the start spin but leaves deltaRotation in force. A launch straight up gives
        // -90, and draw negates it again, turning the quad by +90 degrees, along its velocity.
        // Later changes of direction do not turn it.
        if (rotationIsDir) p.rotation = float(-(std::atan2(p.dir.y, p.dir.x) * kRadiansToDegrees));
    } else {
        p.radius = startRadius + startRadiusVar * modeDraw;
        const float end = endRadius + endRadiusVar * randomMinusOneToOne();
        // Unlike endSize, an endRadius of -1 still uses up its random number, because the draw is
        // made on the line before.
        p.deltaRadius = endRadius == -1 ? 0 : (end - p.radius) / p.timeToLive;
        p.angle = launch;
        p.angularSpeed = float((rotatePerS + rotatePerSVar * randomMinusOneToOne()) * kDegreesToRadians);
    }
}

// The emission point, the rotation and the model matrix must agree on one space. World vertices
// are already final, so the model matrix is switched off; parent-space vertices go through the
// parent's matrix; local ones leave nodeRotation at 0.
Vec3 ParticleSimulator::placeEmitter(renderer::CustomAssembler* assembler)
{
    Vec3 point;
    Quaternion rotation;
    Vec3 euler;
    switch (positionType) {
    case POSITION_WORLD: {
        const Mat4 world = nodeProxy->getWorldMatrix();
        point.set(world.m[12], world.m[13], 0);
        nodeProxy->getWorldRotation(rotation);
        rotation.toEuler(&euler);
        nodeRotation = euler.z;
        assembler->setUseModel(false);
        break;
    }
    case POSITION_PARENT:
        nodeProxy->getPosition(point);
        nodeProxy->getRotation(rotation);
        rotation.toEuler(&euler);
        nodeRotation = euler.z;
        assembler->setUseModel(true);
        if (renderer::NodeProxy* parent = nodeProxy->getParent()) {
            assembler->setCustomWorldMatrix(parent->getWorldMatrix());
        } else {
            // Without a parent, the node's own position is already a world position.
            assembler->setCustomWorldMatrix(Mat4::IDENTITY);
        }
        break;
    default:
        nodeRotation = 0;
        assembler->setUseModel(true);
        assembler->clearWorldMatrix();
        break;
    }
    return point;
}

void ParticleSimulator::emit(const Vec3& emissionPoint, float step)
{
    // Seconds between launches; render calls this only for a non-zero rate. At 20 per second it is
    // 0.05: a step of 0.0333 launches nothing, the next brings the counter to 0.0666, launches one
    // and keeps about 0.0166.
    const auto rate = float(1.0 / double(emissionRate));
    // The counter stands still while the emitter is full, so waiting time does not pile up into a
    // burst once slots come free.
    if (particles.size() < totalParticles) emitCounter += step;
    while (particles.size() < totalParticles && emitCounter > rate) {
        emitParticle(emissionPoint);
        emitCounter -= rate;
    }
    elapsed += step;
    // Passing the duration does not itself end emission; isActive stays true until stop is called,
    // and until then the callback runs again on each emitting frame.
    if (duration != -1 && elapsed > duration && stopCallback) {
        // A copy runs: the callback may replace itself.
        const std::function<void()> callback = stopCallback;
        callback();
    }
}

void ParticleSimulator::advance(Particle& p, float step) const
{
    if (emitterMode == MODE_GRAVITY) {
        Vec3 radial;
        if (p.pos.x != 0 || p.pos.y != 0) {
            radial = p.pos;
            radial.normalize();
        }
        Vec3 tangential(-radial.y, radial.x, radial.z);
        radial *= p.radialAccel;
        tangential *= p.tangentialAccel;
        // Velocity is updated first and the new velocity moves the particle, so gravity already
        // shows in the first step.
        p.dir += (radial + tangential + gravity) * step;
        p.pos += p.dir * step;
    } else {
        p.angle += p.angularSpeed * step;
        p.radius += p.deltaRadius * step;
        // The position is rebuilt from angle and radius, so the launch offset from sourcePos and
        // posVar has no effect in this mode. Angle 0 with radius 10 lies at (-10, 0).
        p.pos.x = -std::cos(p.angle) * p.radius;
        p.pos.y = -std::sin(p.angle) * p.radius;
    }
    for (int c = 0; c < 4; ++c) p.color[c] = clampChannel(p.color[c] + p.deltaColor[c] * step);
    p.size += p.deltaSize * step;
    if (p.size < 0) p.size = 0;
    p.rotation += p.deltaRotation * step;
}

void ParticleSimulator::draw(renderer::CustomAssembler* assembler, float step)
{
    middleware::MeshBuffer* mesh = middleware::MiddlewareManager::getInstance()->getMeshBuffer(middleware::VF_XYUVC);
    middleware::IOBuffer& vb = mesh->getVB();
    middleware::IOBuffer& ib = mesh->getIB();
    const bool local = positionType == POSITION_LOCAL;

    // One draw range per GPU buffer pair that the particles reach.
    size_t range = 0;
    uint32_t rangePair = mesh->getBufferPos();
    auto indexStart = int(ib.getCurPosition() / 2);
    int indexCount = 0;
    // Captures by reference and so describes the range as it stands when called: on a change of
    // pair and once at the end. With no particles it leaves a range of zero indices.
    auto closeRange = [&] {
        assembler->updateIABuffer(range, mesh->getVBList()[rangePair], mesh->getIBList()[rangePair]);
        assembler->updateIARange(range, indexStart, indexCount);
        assembler->updateEffect(range, effect);
    };

    // Room is reserved for as many quads as the pair still holds (at most all that are left),
    // keeping what earlier writers put before the write position.
    const uint32_t maxQuadsPerPair = middleware::MAX_VERTEX_NUM / 4;
    uint32_t reserved = 0;
    auto reserve = [&](size_t left) {
        uint32_t room = maxQuadsPerPair;
        if (vb.getMaxSize() > 0) {
            // With 170 bytes left and 80 per quad, room is 2. When not even one quad fits, the
            // request below is capped by a whole pair instead, which is what moves the writer on
            // to the next one.
            room = vb.getMaxSize() > vb.getCurPosition() ? (vb.getMaxSize() - vb.getCurPosition()) / kQuadVertexBytes : 0;
        }
        const auto quads = uint32_t(std::min<size_t>(left, room > 0 ? room : maxQuadsPerPair));
        const bool newPair = vb.ensureSpace(quads * kQuadVertexBytes, true);
        if (newPair) {
            // Must run before rangePair and indexStart are renewed, or the quads already written
            // would be credited to the new pair.
            closeRange();
            ++range;
            rangePair = mesh->getBufferPos();
            indexStart = int(ib.getCurPosition() / 2);
            indexCount = 0;
        }
        ib.ensureSpace(quads * kQuadIndexBytes, true);
        reserved = quads;
    };

    const float u[4] = {uvs[0], uvs[2], uvs[4], uvs[6]};
    const float v[4] = {uvs[1], uvs[3], uvs[5], uvs[7]};
    size_t i = 0;
    while (i < particles.size()) {
        Particle& p = *particles[i];
        p.timeToLive -= step;
        if (!(p.timeToLive > 0)) {
            // The last particle takes this slot and is handled in this pass.
            ParticlePool::recycle(&p);
            // If the expired particle is itself the last, this changes nothing and pop_back drops
            // it.
            particles[i] = particles.back();
            particles.pop_back();
            continue;
        }
        advance(p, step);
        // The count is an upper bound, since particles further on may still expire in this pass.
        if (reserved == 0) reserve(particles.size() - i);

        const float cx = p.pos.x + (local ? 0 : p.startPos.x);
        const float cy = p.pos.y + (local ? 0 : p.startPos.y);
        float width = p.size, height = p.size;
        // The longer side equals the particle size: size 10 gives 10 by 5 at ratio 2, and 5 by 10
        // at ratio 0.5.
        if (aspectRatio > 1) {
            height = p.size / aspectRatio;
        } else {
            width = p.size * aspectRatio;
        }
        const double hw = width * 0.5, hh = height * 0.5;
        const double t = -(p.rotation * kDegreesToRadians);
        const auto c = float(std::cos(t)), s = float(std::sin(t));
        const double lx[4] = {-hw, hw, -hw, hw};
        const double ly[4] = {-hh, -hh, hh, hh};
        Vertex quad[4];
        for (int k = 0; k < 4; ++k) {
            quad[k].x = float(c * lx[k] - s * ly[k] + cx);
            quad[k].y = float(s * lx[k] + c * ly[k] + cy);
            quad[k].u = u[k];
            quad[k].v = v[k];
            for (int ch = 0; ch < 4; ++ch) quad[k].color[ch] = uint8_t(p.color[ch]);
        }
        // Indices count from the start of the buffer, not of this draw: at byte 240 the base is 12
        // and the triangles are 12, 13, 14 and 13, 15, 14.
        const auto base = uint16_t(vb.getCurPosition() / kVertexBytes);
        const uint16_t indices[6] = {base, uint16_t(base + 1), uint16_t(base + 2),
                                     uint16_t(base + 1), uint16_t(base + 3), uint16_t(base + 2)};
        // A quad that does not fit is left out whole, and indexCount grows only with written
        // quads, so the range never covers unwritten indices.
        if (vb.getCurPosition() + kQuadVertexBytes <= vb.getCapacity()
            && ib.getCurPosition() + kQuadIndexBytes <= ib.getCapacity()) {
            std::memcpy(vb.getCurPos(), quad, kQuadVertexBytes);
            vb.move(kQuadVertexBytes);
            std::memcpy(ib.getCurPos(), indices, kQuadIndexBytes);
            ib.move(kQuadIndexBytes);
            indexCount += 6;
        }
        --reserved;
        ++i;
    }
    closeRange();
}

void ParticleSimulator::render(float dt)
{
    const float step = kMaxStep < dt ? kMaxStep : dt;
    if (finished || nodeProxy == nullptr) return;
    // Only a custom assembler takes draw ranges; a node without one shows nothing.
    auto* assembler = dynamic_cast<renderer::CustomAssembler*>(nodeProxy->getAssembler());
    if (assembler == nullptr) return;
    // Last frame's ranges point into bytes that other displays write this frame: they go even
    // when this frame is skipped.
    assembler->reset();
    if (effect == nullptr || uvs.size() != 8) return;
    assembler->updateEffect(0, effect);
    // Checking hasInstance first keeps getInstance from creating a manager here. Outside a render
    // pass nothing is simulated either, so time stands still for this emitter.
    if (!middleware::MiddlewareManager::hasInstance() || !middleware::MiddlewareManager::getInstance()->isRendering()) {
        return;
    }

    const Vec3 emissionPoint = placeEmitter(assembler);
    if (isActive && emissionRate != 0) emit(emissionPoint, step);
    draw(assembler, step);

    if (particles.empty() && !isActive && !awaitingStop) {
        // Set before the callback runs, so that a reset made inside it can clear the flag and
        // start a new run.
        finished = true;
        if (finishedCallback) {
            const std::function<void()> callback = finishedCallback;
            callback();
        }
    }
}

}  // namespace korrin

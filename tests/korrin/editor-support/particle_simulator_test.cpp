// The particle simulator in whole frames of the render flow on a real window:
// emission, motion, colours and sizes against a model of the emitter written
// here from its rules (the same seed on both sides), the three position types,
// the frame clamp, stop and the finished callback, the quads in the shared
// buffer, and the buffer-pair limits with other writers in the same frame.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/ParticleSimulator.h"
#include "renderer/CustomAssembler.h"
#include "renderer/IndexBuffer.h"
#include "renderer/VertexBuffer.h"
#include "support/RenderFlowTestSupport.h"

namespace {

using korrin::ParticleSimulator;
using korrin::middleware::MeshBuffer;
using korrin::middleware::MiddlewareManager;
using korrin::renderer::CustomAssembler;
using korrin::renderer::NodeProxy;

// Both sides start their random sequence here. The model's engine takes it on construction, while
// the shared engine is seeded in SetUp and again before each scenario.
constexpr uint32_t kSeed = 20240611;

// One emitter's settings, handed to the simulator and to the model alike.
struct Params {
    // A position type of 2 leaves the quads in the node's local space, so tests that don't care
    // about placement need no emission point.
    int mode = 0, positionType = 2;
    // A duration of -1 means no time limit: the model then never reports that the duration has
    // passed.
    float rate = 10, life = 1, lifeVar = 0, duration = -1;
    uint32_t total = 100;
    float gravity[2] = {0, 0}, source[2] = {0, 0}, posVar[2] = {0, 0};
    // Colours are floats so that the model can add variances to them, but they must stay within 0
    // to 255, because applyTo converts them to bytes.
    float startC[4] = {0, 0, 0, 255}, startVarC[4] = {0, 0, 0, 0};
    float endC[4] = {0, 0, 0, 255}, endVarC[4] = {0, 0, 0, 0};
    // An end size of -1 keeps the start size for the particle's whole life, and no random number
    // is drawn for it.
    float startSize = 10, startSizeVar = 0, endSize = -1, endSizeVar = 0;
    float startSpin = 0, startSpinVar = 0, endSpin = 0, endSpinVar = 0;
    float angle = 0, angleVar = 0, speed = 0, speedVar = 0;
    float radialAccel = 0, radialAccelVar = 0, tangentialAccel = 0, tangentialAccelVar = 0;
    bool rotationIsDir = false;
    float startRadius = 0, startRadiusVar = 0, endRadius = 0, endRadiusVar = 0, rotatePerS = 0, rotatePerSVar = 0;
    float aspect = 1;

    // Copies the settings only. The node, effect and texture coordinates are set by the fixture's
    // simulator().
    void applyTo(ParticleSimulator& s) const
    {
        auto byte = [](float v) { return uint8_t(v); };
        s.emitterMode = mode;
        s.positionType = positionType;
        s.emissionRate = rate;
        s.totalParticles = total;
        s.duration = duration;
        s.life = life;
        s.lifeVar = lifeVar;
        s.setGravity(gravity[0], gravity[1], 0);
        s.setSourcePos(source[0], source[1], 0);
        s.setPosVar(posVar[0], posVar[1], 0);
        s.setStartColor(byte(startC[0]), byte(startC[1]), byte(startC[2]), byte(startC[3]));
        s.setStartColorVar(byte(startVarC[0]), byte(startVarC[1]), byte(startVarC[2]), byte(startVarC[3]));
        s.setEndColor(byte(endC[0]), byte(endC[1]), byte(endC[2]), byte(endC[3]));
        s.setEndColorVar(byte(endVarC[0]), byte(endVarC[1]), byte(endVarC[2]), byte(endVarC[3]));
        s.startSize = startSize;
        s.startSizeVar = startSizeVar;
        s.endSize = endSize;
        s.endSizeVar = endSizeVar;
        s.startSpin = startSpin;
        s.startSpinVar = startSpinVar;
        s.endSpin = endSpin;
        s.endSpinVar = endSpinVar;
        s.angle = angle;
        s.angleVar = angleVar;
        s.speed = speed;
        s.speedVar = speedVar;
        s.radialAccel = radialAccel;
        s.radialAccelVar = radialAccelVar;
        s.tangentialAccel = tangentialAccel;
        s.tangentialAccelVar = tangentialAccelVar;
        s.rotationIsDir = rotationIsDir;
        s.startRadius = startRadius;
        s.startRadiusVar = startRadiusVar;
        s.endRadius = endRadius;
        s.endRadiusVar = endRadiusVar;
        s.rotatePerS = rotatePerS;
        s.rotatePerSVar = rotatePerSVar;
        s.aspectRatio = aspect;
    }
};

// The emitter's rules, kept apart from the engine's code: launches and steps on the same seed.
struct Model {
    struct P {
        // sx and sy hold the emission point apart from x and y, so forces and motion work relative
        // to that point, and it is added only when the quad is placed.
        float x = 0, y = 0, sx = 0, sy = 0;
        // The fields with a leading d are changes per second, worked out at launch from the end
        // value and the life.
        float c[4] = {}, dc[4] = {};
        float size = 0, dsize = 0, rot = 0, drot = 0, ttl = 0;
        float vx = 0, vy = 0, radial = 0, tangential = 0;
        float angle = 0, spin = 0, radius = 0, dradius = 0;
    };
    Params s;
    std::mt19937 engine{kSeed};
    std::vector<P> live;
    // counter is emission time not yet spent on launches, and elapsed is the emitter's running
    // time.
    float counter = 0, elapsed = 0;
    bool emitting = true;

    // One engine output for each call, mapped to -1 to 1: an output of 0 gives -1, and 2147483648
    // gives 0. The division is done in float so that it rounds as the simulator's does.
    float r() { return -1.0f + 2.0f * (float(engine()) / 4294967296.0f); }
    static float clamp255(float v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

    // The order of the draws is part of the rules: life, position, start colour, end colour,
    // sizes, spins, angle, the shared draw, then two for the mode. A draw is made even when its
    // variance is 0. One draw more or less would shift every later value away from the
    // simulator's, so change the order only together with the engine.
    void launch(float ex, float ey, float nodeRotation)
    {
        P p;
        // The floor of 0.001 s keeps the divisions by ttl below finite when the variance takes the
        // life to zero or under.
        p.ttl = std::max(s.life + s.lifeVar * r(), 0.001f);
        p.x = s.source[0] + s.posVar[0] * r();
        p.y = s.source[1] + s.posVar[1] * r();
        // The start colour is cut to a whole number, as a byte would be, while the end colour in
        // the next line keeps its fraction.
        for (int k = 0; k < 4; ++k) p.c[k] = std::floor(clamp255(s.startC[k] + s.startVarC[k] * r()));
        for (int k = 0; k < 4; ++k) p.dc[k] = (clamp255(s.endC[k] + s.endVarC[k] * r()) - p.c[k]) / p.ttl;
        p.size = std::max(0.0f, s.startSize + s.startSizeVar * r());
        // The test on endSize comes before the draw, so a launch that keeps its size uses 18
        // random numbers instead of 19.
        if (s.endSize != -1) p.dsize = (std::max(0.0f, s.endSize + s.endSizeVar * r()) - p.size) / p.ttl;
        const float a0 = s.startSpin + s.startSpinVar * r();
        const float a1 = s.endSpin + s.endSpinVar * r();
        p.rot = a0;
        p.drot = (a1 - a0) / p.ttl;
        // The emission point is fixed at launch, so a particle already in flight does not follow a
        // node that moves later.
        p.sx = ex;
        p.sy = ey;
        // Angles are in degrees in the settings and in radians here. The node's rotation is added
        // first, so a host turned by 90 degrees fires an angle of 0 straight up.
        const float a = float((s.angle + nodeRotation + s.angleVar * r()) * 0.017453292);
        // One draw serves either the speed or the start radius, and it is taken before the mode's
        // own draws.
        const float shared = r();
        if (s.mode == 0) {
            const float v = s.speed + s.speedVar * shared;
            p.vx = std::cos(a) * v;
            p.vy = std::sin(a) * v;
            p.radial = s.radialAccel + s.radialAccelVar * r();
            p.tangential = s.tangentialAccel + s.tangentialAccelVar * r();
            // Replaces the start rotation but leaves drot alone, so the particle goes on spinning
            // from its launch direction. A velocity straight up gives -90, negative because
            // rotation counts clockwise.
            if (s.rotationIsDir) p.rot = float(-std::atan2(p.vy, p.vx) * 57.29578);
        } else {
            p.radius = s.startRadius + s.startRadiusVar * shared;
            // The end radius is drawn even when endRadius is -1 and the result goes unused, which
            // keeps the sequence in step. This differs from the end size, which skips its draw.
            const float end = s.endRadius + s.endRadiusVar * r();
            p.dradius = s.endRadius == -1 ? 0 : (end - p.radius) / p.ttl;
            p.angle = a;
            p.spin = float((s.rotatePerS + s.rotatePerSVar * r()) * 0.017453292);
        }
        live.push_back(p);
    }

    // One frame; returns true when the duration has passed (the stop callback's moment).
    bool frame(float dt, float ex, float ey, float nodeRotation)
    {
        // A frame of 0.1 s counts as 0.0333 s, for emission as well as for motion and ageing.
        const float t = dt > 0.0333f ? 0.0333f : dt;
        bool durationPassed = false;
        // A rate of 0 must be kept out of this branch, since the next line divides by it. The
        // elapsed time stands still then too.
        if (emitting && s.rate != 0) {
            const auto rate = float(1.0 / s.rate);
            // While the emitter is full no time is saved up, so freed places are not filled by a
            // burst for the time spent waiting.
            if (live.size() < s.total) counter += t;
            // The comparison is strict and the remainder carries over. At 40 a second the rate is
            // 0.025 s: a frame of 0.0333 s launches one particle and leaves 0.0083, and the fourth
            // such frame reaches 0.0582 and launches two.
            while (live.size() < s.total && counter > rate) {
                launch(ex, ey, nodeRotation);
                counter -= rate;
            }
            elapsed += t;
            durationPassed = s.duration != -1 && elapsed > s.duration;
        }
        // Runs after emission, so a particle launched in this frame already ages and moves by one
        // full step.
        for (size_t i = 0; i < live.size();) {
            P& p = live[i];
            p.ttl -= t;
            if (p.ttl <= 0) {
                // The last particle fills the gap and i stays where it is, so the moved one still
                // gets its step in this frame. The tests compare particles by index, so removal
                // has to reorder the list exactly like this.
                live[i] = live.back();
                live.pop_back();
                continue;
            }
            if (s.mode == 0) {
                float rx = 0, ry = 0;
                // A particle exactly on its origin has no outward direction. It then feels gravity
                // only, and the division by zero is avoided.
                const float length = std::sqrt(p.x * p.x + p.y * p.y);
                if (length > 0) {
                    rx = p.x / length;
                    ry = p.y / length;
                }
                // (rx, ry) points outward and (-ry, rx) is that direction turned by 90 degrees. At
                // (3, 4) the outward direction is (0.6, 0.8) and the tangential one (-0.8, 0.6).
                // Velocity changes before position, so the new velocity already counts in this
                // step.
                p.vx += (rx * p.radial - ry * p.tangential + s.gravity[0]) * t;
                p.vy += (ry * p.radial + rx * p.tangential + s.gravity[1]) * t;
                p.x += p.vx * t;
                p.y += p.vy * t;
            } else {
                p.angle += p.spin * t;
                p.radius += p.dradius * t;
                // The position is rebuilt from angle and radius in each step, which overwrites the
                // launch position. With the minus signs, angle 0 and radius 40 lie at x = -40.
                p.x = -std::cos(p.angle) * p.radius;
                p.y = -std::sin(p.angle) * p.radius;
            }
            // The colour keeps its fraction between frames. Rounding it here would stall slow
            // fades whose change per frame is below 1.
            for (int k = 0; k < 4; ++k) p.c[k] = clamp255(p.c[k] + p.dc[k] * t);
            p.size = std::max(0.0f, p.size + p.dsize * t);
            p.rot += p.drot * t;
            ++i;
        }
        return durationPassed;
    }
};

struct Vertex {
    // Four floats and four colour bytes make 20 bytes without padding, the vertex size the tests
    // use for copies and counts. Red therefore lies at byte 16 and green at 17.
    float x, y, u, v;
    uint8_t rgba[4];
};

// Builds a chain of three nodes with a drawing assembler on the last. Tests get simulators from
// simulator(), advance them with frame() and read the resulting quads with writtenVertices().
class ParticleFrameTest : public korrin::testing::RenderFlowTest {
protected:
    void SetUp() override
    {
        RenderFlowTest::SetUp();
        makeUnit(0, 5);
        camera();
        root = node(0, 1, 0, 0);
        parent = node(0, 2, 30, 20, 0, root);
        // With its parent at (30, 20) the host stands at (40, 15) in the world; the scenarios'
        // emission points rest on these numbers.
        host = node(0, 3, 10, -5, 0, parent);
        host->setAssembler(assembler = keep(new CustomAssembler()));
        drawEffect = effect(7);
        korrin::particleRandomEngine().seed(kSeed);
    }
    void TearDown() override
    {
        // Gives back the reference from new, before the manager and the base fixture go.
        for (ParticleSimulator* s : simulators) s->release();
        simulators.clear();
        MiddlewareManager::destroyInstance();
        RenderFlowTest::TearDown();
    }

    // Everything a frame needs is in place before onEnable and reset, since a simulator that lacks
    // its node, effect or coordinates skips the frame. The returned pointer belongs to the
    // fixture, so tests must not release it.
    ParticleSimulator* simulator(NodeProxy* on, const Params& params)
    {
        auto* s = new ParticleSimulator();
        simulators.push_back(s);
        params.applyTo(*s);
        s->bindNodeProxy(on);
        s->setEffect(drawEffect);
        // Four u, v pairs in the corner order that expectQuad checks: (0, 1), (1, 1), (0, 0), (1,
        // 0).
        s->updateUVs({0, 1, 1, 1, 0, 0, 1, 0});
        s->onEnable();
        s->reset();
        return s;
    }
    void frame(float dt = 1.0f / 60) { flow->render(root, dt); }
    // The quads the last frame wrote into the shared format-5 buffer (CPU side).
    std::vector<Vertex> writtenVertices()
    {
        // Fetched anew on each call, because the scenarios destroy the manager and a kept pointer
        // would dangle.
        MeshBuffer* mesh = MiddlewareManager::getInstance()->getMeshBuffer(5);
        // The write position counts bytes, so dividing by 20 gives vertices.
        std::vector<Vertex> vertices(mesh->getVB().getCurPosition() / 20);
        if (!vertices.empty()) std::memcpy(vertices.data(), mesh->getVB().getBuffer(), vertices.size() * 20);
        return vertices;
    }

    NodeProxy* root = nullptr;
    NodeProxy* parent = nullptr;
    NodeProxy* host = nullptr;
    CustomAssembler* assembler = nullptr;
    korrin::renderer::EffectVariant* drawEffect = nullptr;
    std::vector<ParticleSimulator*> simulators;
};

// Corner k of a model particle's quad, drawn around its centre.
void expectQuad(const Model::P& p, const Vertex* quad, bool local, float aspect, const std::string& where)
{
    // Local quads leave the emission point out, because the matrix they are drawn with supplies
    // the placement.
    const float cx = p.x + (local ? 0 : p.sx), cy = p.y + (local ? 0 : p.sy);
    // The size is the longer side and the aspect is width over height: size 12 at 2.5 gives 12 by
    // 4.8, and size 10 at 0.5 gives 5 by 10.
    const float w = aspect > 1 ? p.size : p.size * aspect, h = aspect > 1 ? p.size / aspect : p.size;
    // Negative because a positive rotation turns the quad clockwise, while the formulas below turn
    // it the other way.
    const double t = -(p.rot * 0.017453292);
    const double lx[4] = {-w / 2.0, w / 2.0, -w / 2.0, w / 2.0}, ly[4] = {-h / 2.0, -h / 2.0, h / 2.0, h / 2.0};
    const float u[4] = {0, 1, 0, 1}, v[4] = {1, 1, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const double x = std::cos(t) * lx[k] - std::sin(t) * ly[k] + cx;
        const double y = std::sin(t) * lx[k] + std::cos(t) * ly[k] + cy;
        // The tolerance grows with the coordinate, as float error does: 0.012 at 100.
        ASSERT_NEAR(quad[k].x, x, 2e-3 + 1e-4 * std::fabs(x)) << where << " corner " << k;
        ASSERT_NEAR(quad[k].y, y, 2e-3 + 1e-4 * std::fabs(y)) << where << " corner " << k;
        ASSERT_EQ(quad[k].u, u[k]) << where;
        ASSERT_EQ(quad[k].v, v[k]) << where;
        for (int c = 0; c < 4; ++c) {
            // Truncation of a colour within a hair of an integer may land either side.
            ASSERT_NEAR(quad[k].rgba[c], std::floor(p.c[c]), 1.0) << where << " channel " << c;
        }
    }
}

TEST(ParticleRandom, draws_come_from_the_standard_mersenne_twister_as_minus_one_to_one)
{
    std::mt19937& engine = korrin::particleRandomEngine();
    engine.seed(5489);  // the default seed
    // Throws away 9,999 draws so that the next is the 10,000th. It lands on the expected value
    // only if each call takes exactly one engine output.
    for (int i = 1; i < 10000; ++i) korrin::randomMinusOneToOne();
    // The standard's guarantee: the 10,000th output of a default-seeded mt19937 is 4123659995.
    EXPECT_FLOAT_EQ(korrin::randomMinusOneToOne(), -1.0f + 2.0f * (4123659995.0f / 4294967296.0f));
    engine.seed(1);
    float lowest = 1, highest = -1;
    for (int i = 0; i < 100000; ++i) {
        const float r = korrin::randomMinusOneToOne();
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
    }
    // Both ends are included: the largest outputs round up to 4294967296 as floats and give
    // exactly 1.
    EXPECT_GE(lowest, -1.0f);
    EXPECT_LE(highest, 1.0f);
    // The range checks alone would pass for draws bunched around 0; these two show that they
    // spread to both ends.
    EXPECT_LT(lowest, -0.99f);
    EXPECT_GT(highest, 0.99f);
}

TEST_F(ParticleFrameTest, scenarios_match_the_model_frame_by_frame)
{
    // Each scenario changes only the settings it is about, starting from the defaults in Params.
    struct Scenario {
        const char* what;
        std::function<void(Params&)> set;
        int frames;
        float dt;
    };
    const Scenario scenarios[] = {
        {"gravity mode with every variance",
         [](Params& p) {
             // The 60 frames make up one second while lives go down to 0.5 s, so particles can run
             // out and be replaced by the last one during the comparison.
             p.rate = 30, p.life = 0.8f, p.lifeVar = 0.3f, p.speed = 60, p.speedVar = 20, p.angle = 90, p.angleVar = 40;
             p.gravity[1] = -50, p.radialAccel = 10, p.radialAccelVar = 5, p.tangentialAccel = 8, p.tangentialAccelVar = 4;
             p.startSize = 8, p.startSizeVar = 3, p.endSize = 2, p.endSizeVar = 1, p.startSpin = 10, p.startSpinVar = 30;
             p.endSpin = 200, p.endSpinVar = 20, p.source[0] = 3, p.posVar[0] = 6, p.posVar[1] = 2;
             // Blue starts at 0 with a variance of 90, so negative draws reach the clamp at 0.
             p.startC[0] = 250, p.startC[1] = 120, p.startVarC[1] = 60, p.startVarC[2] = 90;
             p.endC[2] = 255, p.endC[3] = 0, p.endVarC[0] = 40;
         },
         60, 1.0f / 60},
        {"rotation follows the launch direction, long quads",
         [](Params& p) {
             p.rate = 20, p.speed = 40, p.angle = 30, p.angleVar = 60, p.rotationIsDir = true, p.endSpin = 90;
             p.aspect = 2.5f, p.startSize = 12;
         },
         30, 1.0f / 60},
        {"radius mode",
         [](Params& p) {
             // An angle variance of 180 spreads the launches over the full circle.
             p.mode = 1, p.rate = 25, p.life = 1.2f, p.startRadius = 40, p.startRadiusVar = 8, p.endRadius = 5;
             p.endRadiusVar = 3, p.rotatePerS = 180, p.rotatePerSVar = 45, p.angleVar = 180, p.aspect = 0.5f;
         },
         50, 1.0f / 60},
        {"radius mode keeping its radius",
         [](Params& p) { p.mode = 1, p.rate = 25, p.startRadius = 20, p.endRadius = -1, p.rotatePerS = -90; },
         40, 1.0f / 60},
        {"long frames advance 0.0333 s only",
         [](Params& p) { p.rate = 40, p.speed = 30, p.gravity[0] = 20, p.life = 0.5f; },
         20, 0.1f},
        {"world position type from a rotated node",
         [](Params& p) { p.positionType = 0, p.rate = 30, p.speed = 50, p.angleVar = 10; },
         30, 1.0f / 60},
        {"parent position type",
         [](Params& p) { p.positionType = 1, p.rate = 30, p.speed = 50, p.angle = 45; },
         30, 1.0f / 60},
        {"a position type beyond the table acts as local",
         [](Params& p) { p.positionType = 3, p.rate = 30, p.speed = 50, p.angle = 45; },
         30, 1.0f / 60},
    };
    for (const Scenario& scenario : scenarios) {
        Params params;
        scenario.set(params);
        // Each scenario gets a new manager, so no display or buffer content carries over from the
        // one before.
        MiddlewareManager::destroyInstance();
        korrin::particleRandomEngine().seed(kSeed);
        // The host turned by 90 degrees about z for the world scenario: its launches turn with it.
        const bool turned = params.positionType == 0;
        // The host's rotation is written as a quaternion, and 0.7071068 is the sine and cosine of
        // half of 90 degrees. The other scenarios write the identity, because the node is shared
        // and would otherwise stay turned.
        eval(std::string("units[0].trs.set([") + (turned ? "0, 0, 0.7071068, 0.7071068" : "0, 0, 0, 1") +
             "], 3 * 10 + 3); units[0].dirty[3] |= 0x4;");
        ParticleSimulator* s = simulator(host, params);
        Model model;
        model.s = params;
        // Emission points: the world translation (world type), the local position (parent type), none.
        float ex = 0, ey = 0, nodeRotation = 0;
        // The world type launches from (30 + 10, 20 - 5), and the host's 90 degrees are added to
        // the launch angle.
        if (params.positionType == 0) ex = 40, ey = 15, nodeRotation = 90;
        // The parent type launches from the host's position inside its parent.
        if (params.positionType == 1) ex = 10, ey = -5;
        for (int f = 0; f < scenario.frames; ++f) {
            frame(scenario.dt);
            model.frame(scenario.dt, ex, ey, nodeRotation);
            const std::string where = std::string(scenario.what) + ", frame " + std::to_string(f);
            // Has to stop the test on a mismatch, since the loop below indexes both lists by the
            // same i.
            ASSERT_EQ(s->getParticleCount(), model.live.size()) << where;
            const auto& live = s->getParticles();
            for (size_t i = 0; i < live.size(); ++i) {
                const Model::P& m = model.live[i];
                ASSERT_NEAR(live[i]->pos.x, m.x, 1e-3 + 1e-4 * std::fabs(m.x)) << where << " particle " << i;
                ASSERT_NEAR(live[i]->pos.y, m.y, 1e-3 + 1e-4 * std::fabs(m.y)) << where << " particle " << i;
                ASSERT_NEAR(live[i]->timeToLive, m.ttl, 1e-5) << where;
                ASSERT_NEAR(live[i]->size, m.size, 1e-3) << where;
                for (int c = 0; c < 4; ++c) ASSERT_NEAR(live[i]->color[c], m.c[c], 1e-2) << where;
            }
            const std::vector<Vertex> quads = writtenVertices();
            ASSERT_EQ(quads.size(), live.size() * 4) << where;
            for (size_t i = 0; i < live.size(); ++i) {
                // Types 2 and up count as local, which covers the 3 that lies beyond the table.
                expectQuad(model.live[i], &quads[i * 4], params.positionType >= 2, params.aspect,
                           where + " quad " + std::to_string(i));
                // A failed ASSERT in expectQuad leaves only that function, so the test has to
                // check for it to stop here.
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
        // Without a live particle at the end the comparisons could have passed on empty lists.
        EXPECT_GT(s->getParticleCount(), 0u) << scenario.what;
        EXPECT_NEAR(s->getElapsed(), model.elapsed, 1e-4) << scenario.what;
        // The assembler draws one range of the shared buffer, in world space only for the world type.
        ASSERT_EQ(assembler->getIACount(), 1u) << scenario.what;
        EXPECT_EQ(assembler->getIA(0)->getCount(), int(s->getParticleCount() * 6)) << scenario.what;
        EXPECT_EQ(assembler->getEffect(0), drawEffect);
        // World quads already hold world coordinates, so a model matrix would move them a second
        // time.
        EXPECT_EQ(assembler->getUseModel(), params.positionType != 0) << scenario.what;
        const korrin::Mat4* own = assembler->getCustomWorldMatrix();
        // The quads already contain the host's offset of (10, -5), so they are drawn with the
        // parent's matrix. The host's own would add the offset twice.
        if (params.positionType == 1) {
            ASSERT_NE(own, nullptr) << scenario.what;
            EXPECT_EQ(own->m[12], 30) << "the parent's world matrix";
            EXPECT_EQ(own->m[13], 20);
        } else if (params.positionType >= 2) {
            EXPECT_EQ(own, nullptr) << scenario.what;
        }
        // Switched off while its manager still exists. The object itself is released in TearDown.
        s->onDisable();
    }
}

TEST_F(ParticleFrameTest, emission_counts_its_time_strictly_and_the_stop_callback_ends_in_the_finished_callback)
{
    Params params;
    params.rate = 10, params.total = 100, params.life = 0.2f, params.duration = 1;
    ParticleSimulator* s = simulator(host, params);
    std::vector<int> emittedAt;
    int stopCalls = 0, finishedCalls = 0, stopFrame = -1, finishedFrame = -1;
    // Declared outside the loops because both callbacks read it to note their frame.
    int f = 0;
    s->setStopCallback([&] {
        ++stopCalls;
        stopFrame = f;
        s->stop();
    });
    s->setFinishedCallback([&] {
        ++finishedCalls;
        finishedFrame = f;
    });
    uint32_t before = 0;
    for (f = 0; f < 60; ++f) {
        // Exactly the clamp's limit, so each frame counts in full.
        frame(0.0333f);
        // Growth of the count marks an emission. A launch and a death in the same frame would
        // cancel out, but none can die before the first entry, the only one checked.
        if (s->getParticleCount() > before) emittedAt.push_back(f);
        before = s->getParticleCount();
    }
    // 0.0333 s a frame against a rate of 0.1 s: the fourth frame's 0.1332 emits first.
    ASSERT_FALSE(emittedAt.empty());
    EXPECT_EQ(emittedAt[0], 3);
    EXPECT_EQ(stopCalls, 1) << "the callback stopped emission, so it ran once";
    // Thirty frames make 0.999 s, just short, so the 31st with index 30 is the one.
    EXPECT_EQ(stopFrame, 30) << "the first frame whose elapsed time passes 1 s (31 x 0.0333)";
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_GT(finishedFrame, stopFrame) << "the live particles ran out first";
    // Six frames make 0.1998 s, just under the life, and the seventh ends it.
    EXPECT_LE(finishedFrame, stopFrame + 7) << "a life of 0.2 s is at most 7 frames";
    EXPECT_TRUE(s->isFinished());

    // reset starts again and can finish again.
    s->reset();
    // The callbacks stay set through reset, so the totals below go up by one each.
    for (f = 0; f < 60; ++f) frame(0.0333f);
    EXPECT_EQ(stopCalls, 2);
    EXPECT_EQ(finishedCalls, 2);
}

TEST_F(ParticleFrameTest, an_emission_counter_equal_to_the_rate_emits_nothing)
{
    // A rate of 1/32 s and frames of 1/32 s: both exact in binary.
    Params params;
    // 0.03125 is below the clamp of 0.0333, so the frame time arrives unchanged. The long life
    // keeps the count free of deaths.
    params.rate = 32, params.life = 10;
    ParticleSimulator* s = simulator(host, params);
    frame(0.03125f);
    EXPECT_EQ(s->getParticleCount(), 0u) << "a counter of exactly the rate is not past it";
    EXPECT_EQ(s->getEmitCounter(), 0.03125f);
    // The counter reaches 0.0625, one launch takes 0.03125, and what remains equals the rate
    // again, so no second launch follows.
    frame(0.03125f);
    EXPECT_EQ(s->getParticleCount(), 1u);
    EXPECT_EQ(s->getEmitCounter(), 0.03125f) << "one rate was spent, the rest waits";
}

TEST_F(ParticleFrameTest, a_new_or_idle_simulator_never_finishes_and_incomplete_set_ups_skip_the_frame)
{
    Params params;
    // With a rate of 0 the simulator has no particles but was never stopped. Being empty alone
    // must not count as finished.
    params.rate = 0;
    ParticleSimulator* idle = simulator(host, params);
    bool finished = false;
    idle->setFinishedCallback([&] { finished = true; });
    for (int f = 0; f < 5; ++f) frame();
    EXPECT_FALSE(finished) << "no stop was asked for";

    params.rate = 60;
    struct Case {
        const char* what;
        std::function<void(ParticleSimulator*)> spoil;
    };
    // Each case takes one needed part away from a simulator that is already running. The
    // coordinates are tried with too few and too many, since a quad needs exactly eight.
    const Case cases[] = {
        {"six texture coordinates", [](ParticleSimulator* s) { s->updateUVs({0, 0, 1, 0, 1, 1}); }},
        {"ten texture coordinates", [](ParticleSimulator* s) { s->updateUVs(std::vector<float>(10, 0.5f)); }},
        {"no effect", [](ParticleSimulator* s) { s->setEffect(nullptr); }},
        {"no node", [](ParticleSimulator* s) { s->bindNodeProxy(nullptr); }},
    };
    for (const Case& c : cases) {
        ParticleSimulator* s = simulator(host, params);
        // Two frames, because after one the counter only equals the rate of 1/60 s and nothing is
        // launched yet.
        frame();
        frame();
        const uint32_t count = s->getParticleCount();
        ASSERT_GT(count, 0u);
        // Read before the spoiling, so it can be compared exactly afterwards: a skipped frame
        // subtracts nothing.
        const float ttl = s->getParticles()[0]->timeToLive;
        c.spoil(s);
        frame();
        EXPECT_EQ(s->getParticleCount(), count) << c.what;
        EXPECT_EQ(s->getParticles()[0]->timeToLive, ttl) << c.what << ": nothing ages";
        // Leaves the shared host free for the next case.
        s->onDisable();
    }
    // A node whose assembler takes no draw ranges shows nothing and is left alone.
    NodeProxy* plain = node(0, 4, 0, 0, 0, root);
    plain->setAssembler(keep(new korrin::renderer::Assembler()));
    ParticleSimulator* s = simulator(plain, params);
    frame();
    EXPECT_EQ(s->getParticleCount(), 0u);
}

// A display that writes `quads` quads of one marker colour into the shared buffer.
class QuadWriter : public korrin::middleware::IMiddleware {
public:
    QuadWriter(uint32_t order, uint32_t quads, uint8_t marker) : order(order), quads(quads), marker(marker) {}
    void update(float) override {}
    // Writes through the same shared buffer calls as any display: make room, copy, move on.
    void render(float) override
    {
        MeshBuffer* mesh = MiddlewareManager::getInstance()->getMeshBuffer(5);
        for (uint32_t q = 0; q < quads; ++q) {
            if (mesh->getVB().ensureSpace(80, false)) ++pairsStarted;
            // Read after ensureSpace, which may have moved on to a new pair where vertices count
            // from 0 again.
            const auto base = uint16_t(mesh->getVB().getCurPosition() / 20);
            for (int k = 0; k < 4; ++k) {
                // The marker fills all four colour bytes, so any one of them identifies the
                // writer.
                const Vertex v{float(q), float(k), 0, 0, {marker, marker, marker, marker}};
                std::memcpy(mesh->getVB().getCurPos(), &v, 20);
                mesh->getVB().move(20);
            }
            mesh->getIB().ensureSpace(12, false);
            // Two triangles that share the edge between corners 1 and 2. For the second quad base
            // is 4 and the indices are 4, 5, 6, 5, 7, 6.
            for (uint16_t i : {0, 1, 2, 1, 3, 2}) mesh->getIB().writeUint16(uint16_t(base + i));
        }
    }
    uint32_t getRenderOrder() const override { return order; }
    uint32_t order, quads;
    uint8_t marker;
    int pairsStarted = 0;
};

std::vector<uint8_t> gpuBytes(GLenum target, GLuint buffer, size_t offset, size_t bytes)
{
    // Reads back what the driver holds, not the CPU copy. The range must lie inside the buffer;
    // otherwise GL reports an error and the zeros from this line are returned.
    std::vector<uint8_t> content(bytes);
    glBindBuffer(target, buffer);
    glGetBufferSubData(target, GLintptr(offset), GLsizeiptr(bytes), content.data());
    glBindBuffer(target, 0);
    return content;
}

TEST_F(ParticleFrameTest, past_one_buffer_pair_the_quads_continue_in_the_next_pair_without_touching_earlier_writers)
{
    // Another display first, then a small simulator, then one of 17,000 particles: 16,383 quads fit
    // a pair of 65,535 vertices, so the large one crosses into the second pair.
    QuadWriter writer(0, 100, 0xAA);
    // The writer is a local variable, so it is taken out of the manager again at the end of the
    // test.
    MiddlewareManager::getInstance()->addMiddleware(&writer);
    Params small;
    // With a rate of 0 only the particles emitted by hand exist, and a life of 10 s carries them
    // through the frame.
    small.rate = 0, small.startSize = 4, small.life = 10;
    small.startC[0] = small.endC[0] = 255;  // colours that stay put mark each writer's quads
    ParticleSimulator* first = simulator(host, small);
    for (int i = 0; i < 50; ++i) first->emitParticle(korrin::Vec3());

    // A node and assembler of its own keep the second simulator's ranges apart from the first
    // one's.
    NodeProxy* other = node(0, 4, 0, 0, 0, root);
    auto* otherAssembler = keep(new CustomAssembler());
    other->setAssembler(otherAssembler);
    Params big = small;
    // Green instead of red, so byte 17 marks this simulator's quads and byte 16 the first one's.
    big.startC[0] = big.endC[0] = 0, big.startC[1] = big.endC[1] = 255;
    ParticleSimulator* second = simulator(other, big);
    const uint32_t many = 17000;
    // Emitting by hand is not held to the total of 100 that the settings carry.
    for (uint32_t i = 0; i < many; ++i) second->emitParticle(korrin::Vec3());
    frame();

    MeshBuffer* mesh = MiddlewareManager::getInstance()->getMeshBuffer(5);
    // 100, 50 and 17,000 quads make 17,150, of which 16,383 fit into pair 0 and 767 go on into
    // pair 1.
    ASSERT_EQ(mesh->getBufferPos(), 1u) << "the frame ended in the second pair";
    // The first simulator drew right after the writer, in pair 0.
    ASSERT_EQ(assembler->getIACount(), 1u);
    EXPECT_EQ(assembler->getIA(0)->getVertexBuffer(), mesh->getVBList()[0]);
    // Starts and counts are in indices, six for each quad.
    EXPECT_EQ(assembler->getIA(0)->getStart(), 600) << "after the writer's 100 quads";
    EXPECT_EQ(assembler->getIA(0)->getCount(), 300);

    // The second one: two ranges, the first filling pair 0 up, the second from vertex 0 of pair 1.
    ASSERT_EQ(otherAssembler->getIACount(), 2u);
    // The integer division gives 16,383 whole quads; less the 150 already written, 16,233 remain
    // for this simulator.
    const uint32_t inFirstPair = 65535 / 4 - 150;
    const auto* a = otherAssembler->getIA(0);
    const auto* b = otherAssembler->getIA(1);
    EXPECT_EQ(a->getVertexBuffer(), mesh->getVBList()[0]);
    EXPECT_EQ(a->getStart(), 900);
    EXPECT_EQ(a->getCount(), int(inFirstPair * 6));
    EXPECT_EQ(b->getVertexBuffer(), mesh->getVBList()[1]);
    EXPECT_EQ(b->getIndexBuffer(), mesh->getIBList()[1]);
    EXPECT_EQ(b->getStart(), 0);
    EXPECT_EQ(b->getCount(), int((many - inFirstPair) * 6));
    EXPECT_EQ(otherAssembler->getEffect(1), drawEffect) << "each range draws with the effect";

    // What reached the GPU: every writer's bytes where its ranges point, indices within their pair.
    auto pair0 = gpuBytes(GL_ARRAY_BUFFER, mesh->getVBList()[0]->getHandle(), 0, 65532 * 20);
    // A quad takes 80 bytes, and byte 16 is the red of its first vertex.
    for (uint32_t q = 0; q < 100; ++q) ASSERT_EQ(pair0[q * 80 + 16], 0xAA) << "writer quad " << q;
    for (uint32_t q = 100; q < 150; ++q) ASSERT_EQ(pair0[q * 80 + 16], 255) << "first simulator quad " << q;
    for (uint32_t q = 150; q < 16383; ++q) ASSERT_EQ(pair0[q * 80 + 17], 255) << "second simulator quad " << q;
    auto indices0 = gpuBytes(GL_ELEMENT_ARRAY_BUFFER, mesh->getIBList()[0]->getHandle(), 0, 16383 * 12);
    uint16_t last = 0;
    // The fifth of the last quad's six indices is its highest, corner 3: 16,382 x 4 + 3 = 65,531.
    std::memcpy(&last, indices0.data() + indices0.size() - 4, 2);
    EXPECT_EQ(last, 65531) << "the last quad of pair 0 ends at its last vertex";
    auto indices1 = gpuBytes(GL_ELEMENT_ARRAY_BUFFER, mesh->getIBList()[1]->getHandle(), 0, 12);
    uint16_t firstIndex = 0xFFFF;
    std::memcpy(&firstIndex, indices1.data(), 2);
    EXPECT_EQ(firstIndex, 0) << "pair 1 counts its vertices from 0";
    auto pair1 = gpuBytes(GL_ARRAY_BUFFER, mesh->getVBList()[1]->getHandle(), 0, 80);
    // The first quad of pair 1 already belongs to the second simulator, so its green is full.
    EXPECT_EQ(pair1[17], 255);
    MiddlewareManager::getInstance()->removeMiddleware(&writer);
}

}  // namespace

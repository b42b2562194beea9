// "middleware.ParticleSimulator" from script: defaults, every accessor and its
// conversions, argument counts, callbacks tied to their object (collected with
// it), and a simulator bound to a node and an effect drawing through the
// render flow, read back from the window.
#include <gtest/gtest.h>

#include <string>

#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/ParticleSimulator.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_editor_support_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_particle_auto.h"
#include "support/CoreModulesEnv.h"
#include "support/RendererScriptEnv.h"

namespace {

using korrin::ParticleSimulator;
using korrin::middleware::MiddlewareManager;
using korrin::testing::Rgba;
using korrin::testing::readPixel;

// Adds the middleware and particle modules to a fixture that also brings the renderer modules and
// a script scene. The drawing tests use quadNode, variant and frame(), which come with the fixture
// and not from the tests, and read the picture back from the window with at().
class ParticleBindingTest : public korrin::testing::RendererModulesTest {
protected:
    ParticleBindingTest() : RendererModulesTest(kSceneScript) {}
    void registerMoreModules(se::Object* global) override
    {
        // jsb is defined before the base class and this fixture register their modules, so it is
        // there for all of them. The particle module comes last, after the middleware module whose
        // script namespace it shares.
        ASSERT_TRUE(engine->evalString((std::string("var jsb = {};") + korrin::testing::kNativeRefScript).c_str()));
        RendererModulesTest::registerMoreModules(global);
        ASSERT_TRUE(js_register_module_middleware(global));
        ASSERT_TRUE(js_register_module_particle(global));
    }
    void TearDown() override
    {
        RendererModulesTest::TearDown();
        MiddlewareManager::destroyInstance();
    }
    // Offsets count from the centre of the viewport. With a viewport 200 wide and 100 high,
    // at(-40, 30) reads the pixel at x 60 and y 80.
    Rgba at(int dx, int dy) { return readPixel(windowViewport[2] / 2 + dx, windowViewport[3] / 2 + dy); }
};

TEST_F(ParticleBindingTest, a_new_simulator_reads_its_defaults)
{
    EXPECT_EQ(run("var p = new middleware.ParticleSimulator();"
                  "[p.active(), p.getParticleCount(), p.duration, p.aspectRatio, p.positionType, p.emitterMode,"
                  " p.totalParticles, p.rotationIsDir, p.endSize]"),
              "[false,0,-1,1,0,0,0,false,0]");
    EXPECT_EQ(run("new middleware.ParticleSimulator(1, 'any', {}).getParticleCount()"), "0")
        << "the constructor takes any arguments";
    EXPECT_EQ(lastErrors, "");
}

TEST_F(ParticleBindingTest, every_accessor_round_trips_and_bad_values_keep_the_field)
{
    const char* floats[] = {"emissionRate", "duration", "life", "lifeVar", "startSize", "startSizeVar", "endSize",
                            "endSizeVar", "startSpin", "startSpinVar", "endSpin", "endSpinVar", "angle", "angleVar",
                            "speed", "speedVar", "radialAccel", "radialAccelVar", "tangentialAccel",
                            "tangentialAccelVar", "startRadius", "startRadiusVar", "endRadius", "endRadiusVar",
                            "rotatePerS", "rotatePerSVar", "aspectRatio"};
    run("var p = new middleware.ParticleSimulator();");
    for (size_t i = 0; i < sizeof floats / sizeof *floats; ++i) {
        const std::string name = floats[i];
        // The place in the list makes each value different, so a getter that reads a neighbour's
        // field shows up, and .25 is exact in a float, so the text comes back unchanged. life is
        // third and must hold 3.25; aspectRatio is 27th and must hold 27.25.
        const std::string value = std::to_string(i + 1) + ".25";
        EXPECT_EQ(run("p." + name + " = " + value + "; p." + name), std::to_string(i + 1) + ".25") << name;
        expectReports("p." + name + " = NaN", {"js_korrin_particle_ParticleSimulator_set_" + name +
                                               " : Error processing new value"});
        expectReports("p." + name + " = 'x'", {"Error processing new value"});
        EXPECT_EQ(run("p." + name), std::to_string(i + 1) + ".25") << name << " kept its value";
    }
    auto* native = nativeOf<ParticleSimulator>("p");
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->life, 3.25f) << "the script writes the native field";
    EXPECT_EQ(native->aspectRatio, 27.25f);

    struct Row {
        const char* code;
        const char* expected;
    } rows[] = {
        {"p.totalParticles = 3.9; p.totalParticles", "3"},
        {"p.totalParticles = -1; p.totalParticles", "4294967295"},
        {"p.positionType = true; p.positionType", "1"},
        {"p.positionType = -2.7; p.positionType", "-2"},
        {"p.emitterMode = 5; p.emitterMode", "5"},
        {"p.rotationIsDir = 'no'; p.rotationIsDir", "true"},
        {"p.rotationIsDir = 0; p.rotationIsDir", "false"},
        {"p.rotationIsDir = {}; p.rotationIsDir", "true"},
    };
    // Rows run in order on one object. Whole-number fields drop the fraction toward zero, and -1
    // in the unsigned totalParticles wraps to 4294967295, which is 2 to the power 32 less 1. The
    // boolean field goes by truth, so the text 'no' gives true. emitterMode takes 5 without a
    // range check.
    for (const Row& row : rows) EXPECT_EQ(run(row.code), row.expected) << row.code;
    EXPECT_EQ(lastErrors, "");
    // totalParticles refuses a boolean although positionType takes true as 1. The values left by
    // the rows above must survive both refusals.
    expectReports("p.totalParticles = true", {"js_korrin_particle_ParticleSimulator_set_totalParticles : Error processing new value"});
    expectReports("p.positionType = 'one'", {"js_korrin_particle_ParticleSimulator_set_positionType : Error processing new value"});
    EXPECT_EQ(run("[p.totalParticles, p.positionType]"), "[4294967295,-2]");
}

TEST_F(ParticleBindingTest, functions_check_their_argument_counts_and_conversions)
{
    run("var p = new middleware.ParticleSimulator();");
    auto* native = nativeOf<ParticleSimulator>("p");
    ASSERT_NE(native, nullptr);
    struct Row {
        const char* code;
        const char* report;
    } rows[] = {
        {"p.setStartColor(255, 0, 0)", "wrong number of arguments: 3, was expecting 4"},
        {"p.setGravity(1, 2)", "wrong number of arguments: 2, was expecting 3"},
        {"p.setGravity(1, 'up', 3)", "js_korrin_particle_ParticleSimulator_setGravity : Error processing arguments"},
        {"p.emitParticle({x: 1, y: 2})", "js_korrin_particle_ParticleSimulator_emitParticle : Error processing arguments"},
        {"p.setEffect({})", "js_korrin_particle_ParticleSimulator_setEffect : Error processing arguments"},
        {"p.bindNodeProxy(3)", "js_korrin_particle_ParticleSimulator_bindNodeProxy : Error processing arguments"},
        {"p.reset(1)", "wrong number of arguments: 1, was expecting 0"},
        {"p.setStopCallback()", "wrong number of arguments: 0, was expecting 1"},
        {"p.render()", "wrong number of arguments: 0, was expecting 1"},
        {"middleware.ParticleSimulator.prototype.setGravity.call({}, 1, 2, 3)",
         "js_korrin_particle_ParticleSimulator_setGravity : Invalid Native Object"},
        // A receiver of another class is no simulator, for the hand-written callback setters too.
        {"middleware.ParticleSimulator.prototype.setStopCallback.call(new middleware.Texture2D(), function () {})",
         "js_korrin_particle_ParticleSimulator_setStopCallback : Invalid Native Object"},
        {"middleware.Texture2D.prototype.setTexParamCallback.call(p, function () {})",
         "js_korrin_editor_support_Texture2D_setTexParamCallback : Invalid Native Object"},
    };
    // Each row is refused for a wrong count, for a value that does not convert (such as a position
    // without z), or for a receiver of another class. The particle count of 0 afterwards shows
    // that the refused emitParticle launched nothing.
    for (const Row& row : rows) expectReports(row.code, {row.report});
    EXPECT_EQ(native->getParticleCount(), 0u) << "failed calls change nothing";

    // Position and colour variances of zero make the launched particle's values exact. stop() ends
    // the activity but leaves the particle in place, so the count is still 1.
    EXPECT_EQ(run("p.life = 5; p.setSourcePos(4, 5, 6); p.setPosVar(0, 0, 0);"
                  "p.setStartColor(10, 20, 30, 40); p.setStartColorVar(0, 0, 0, 0);"
                  "p.setEndColor(10, 20, 30, 40); p.setEndColorVar(0, 0, 0, 0);"
                  "p.emitParticle({x: 7, y: 8, z: 9}); p.update(1); p.render(1); p.stop();"
                  "[p.getParticleCount(), p.active()]"),
              "[1,false]");
    EXPECT_EQ(lastErrors, "");
    // The particle's position comes from setSourcePos (4, 5), while startPos keeps the point given
    // to emitParticle (7, 8). Its time to live is still the full life of 5 after update(1) and
    // render(1).
    const korrin::Particle* launched = native->getParticles().at(0);
    EXPECT_EQ(launched->pos.x, 4);
    EXPECT_EQ(launched->pos.y, 5);
    EXPECT_EQ(launched->startPos.x, 7);
    EXPECT_EQ(launched->startPos.y, 8);
    EXPECT_EQ(launched->color[3], 40);
    EXPECT_EQ(launched->timeToLive, 5) << "render outside the manager's pass moved nothing";
}

TEST_F(ParticleBindingTest, callbacks_run_with_their_object_and_are_collected_with_it)
{
    run("var stops = 0; var p = new middleware.ParticleSimulator();"
        "p.setStopCallback(function () { stops++; this.stop(); });"
        "p.setFinishedCallback(42); p.setFinishedCallback(function () {}); p.setFinishedCallback(null);");
    ASSERT_EQ(lastErrors, "") << "a non-function clears the callback without a report";

    // Driven by the shared manager inside the render flow: the stop callback stops its own object.
    run("var ca = new renderer.CustomAssembler(); quadNode.setAssembler(ca); p.bindNodeProxy(quadNode);"
        "p.setEffect(variant); p.updateUVs([0, 0, 1, 0, 0, 1, 1, 1]); p.duration = 0.05; p.emissionRate = 100;"
        "p.totalParticles = 10; p.life = 1; p.onEnable(); p.reset();"
        "for (var f = 0; f < 10; ++f) frame(); [stops, p.active()]");
    // The stop callback calls stop() on its own object; a count of 1 after ten frames shows that
    // this does not call the callback again.
    EXPECT_EQ(run("[stops, p.active()]"), "[1,false]") << lastErrors;

    // A function that closes over its own object: the object is still collected.
    ParticleSimulator* native = nullptr;
    // The two functions hold own and the object holds the functions, a cycle that only the
    // collector can take apart. A strong root on either function would keep all of it alive for
    // good.
    run("var held = (function () { var own = new middleware.ParticleSimulator();"
        "own.setFinishedCallback(function () { own.reset(); }); own.setStopCallback(function () { own.stop(); });"
        "return own; })();");
    {
        // Handles made by the lookup end with this inner scope; left in the test's scope, they
        // would keep the object alive and the last count would not drop to 1.
        v8::HandleScope inner(engine->getIsolate());
        native = nativeOf<ParticleSimulator>("held");
    }
    ASSERT_NE(native, nullptr);
    native->retain();
    collectGarbage();
    // One reference is the script object's and the other is the retain above.
    EXPECT_EQ(native->getReferenceCount(), 2u) << "alive while its object is reachable";
    run("held = null;");
    collectGarbage();
    collectGarbage();
    EXPECT_EQ(native->getReferenceCount(), 1u) << "the object and its callbacks were collected";
    native->release();
}

TEST_F(ParticleBindingTest, ctor_gives_a_script_subclass_object_its_simulator)
{
    // Object.create gives the prototype's methods but runs no constructor, so ctor() is what
    // attaches a simulator. The second ctor() must leave the object usable and with the same
    // defaults.
    EXPECT_EQ(run("var o = Object.create(middleware.ParticleSimulator.prototype); o.ctor();"
                  "var first = o.getParticleCount(); o.ctor(); [first, o.active(), o.duration]"),
              "[0,false,-1]");
    EXPECT_EQ(lastErrors, "");
}

TEST_F(ParticleBindingTest, a_bound_simulator_draws_its_particles_through_the_render_flow)
{
    // Two motionless particles, 20 units wide, where the script puts them; then the effect is taken
    // away and nothing is drawn.
    run("var ca = new renderer.CustomAssembler(); quadNode.setAssembler(ca);"
        "var p = new middleware.ParticleSimulator(); p.bindNodeProxy(quadNode); p.setEffect(variant);"
        "p.updateUVs([0, 0, 1, 0, 0, 1, 1, 1]); p.positionType = 2; p.life = 10; p.startSize = 20; p.endSize = -1;"
        "p.setStartColor(255, 40, 0, 255); p.setStartColorVar(0, 0, 0, 0);"
        "p.setEndColor(255, 40, 0, 255); p.setEndColorVar(0, 0, 0, 0);"
        "p.onEnable(); p.reset(); p.setSourcePos(-40, 30, 0); p.emitParticle({x: 0, y: 0, z: 0});"
        "p.setSourcePos(50, -20, 0); p.emitParticle({x: 0, y: 0, z: 0}); frame(); p.getParticleCount()");
    ASSERT_EQ(lastErrors, "");
    EXPECT_EQ(at(-40, 30), (Rgba{255, 40, 0, 255}));
    EXPECT_EQ(at(50, -20), (Rgba{255, 40, 0, 255}));
    // A quad 20 wide around x -40 covers -50 to -30, so the probe at -28 lies 2 units to its right
    // and sees only the background.
    EXPECT_EQ(at(-40 + 12, 30), (Rgba{0, 0, 0, 255})) << "outside the 20-unit quad";
    EXPECT_EQ(at(0, 0), (Rgba{0, 0, 0, 255}));
    // Only the effect changes between the two frames, and the particles have a life of 10, so the
    // black pixel comes from the effect being gone and not from the particles having ended.
    run("p.setEffect(null); frame();");
    EXPECT_EQ(at(-40, 30), (Rgba{0, 0, 0, 255})) << "without an effect nothing is drawn";
}

}  // namespace

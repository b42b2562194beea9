// The middleware manager over fake displays: the order of update and render,
// sorting by render order, removals and additions from inside a pass, the
// shared mesh buffers and their one upload per buffer pair per frame, module
// ids and the render flow's hooks.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/MiddlewareManager.h"
#include "support/GLCallCounter.h"
#include "support/GLTestSupport.h"

namespace {

using namespace korrin::middleware;

// Writes "u<name>" / "r<name>" into a shared log and runs an optional action.
class FakeDisplay : public IMiddleware {
public:
    FakeDisplay(std::string name, uint32_t order, std::string* log) : name(std::move(name)), order(order), log(log) {}
    void update(float) override
    {
        *log += "u" + name + " ";
        // Runs after the name is logged, so a display that removes itself here still shows up in
        // the log for this pass.
        if (onUpdate) onUpdate();
    }
    void render(float) override
    {
        *log += "r" + name + " ";
        if (onRender) onRender();
    }
    uint32_t getRenderOrder() const override { return order; }

    std::string name;
    uint32_t order;
    std::string* log;
    std::function<void()> onUpdate;
    std::function<void()> onRender;
};

class MiddlewareManagerTest : public korrin::testing::GLTest {
protected:
    // The manager goes before the base fixture's own teardown, because its mesh buffers own GPU
    // buffers that belong to the fixture's context.
    void TearDown() override
    {
        MiddlewareManager::destroyInstance();
        GLTest::TearDown();
    }
    // One frame as the render flow drives it; returns the log of that frame.
    std::string frame()
    {
        log.clear();
        manager->update(0.016f);
        manager->render(0.016f);
        return log;
    }
    std::vector<std::string> listNames() const
    {
        std::vector<std::string> names;
        // The cast holds because these tests register FakeDisplay objects and no other kind.
        for (IMiddleware* object : manager->getUpdateList()) names.push_back(static_cast<FakeDisplay*>(object)->name);
        return names;
    }

    std::string log;
    // Tests that destroy the shared manager must fetch it again, or this pointer is left dangling.
    MiddlewareManager* manager = MiddlewareManager::getInstance();
};

TEST_F(MiddlewareManagerTest, objects_run_in_registration_order_until_a_render_pass_sorts_them_by_render_order)
{
    // Registered as 5, 3, 9. The sort comes after the displays have rendered, so the first frame
    // still draws in that order and the second is the first to run as 3, 5, 9.
    FakeDisplay a("5", 5, &log), b("3", 3, &log), c("9", 9, &log);
    for (FakeDisplay* d : {&a, &b, &c}) manager->addMiddleware(d);
    manager->addMiddleware(&a);
    EXPECT_EQ(frame(), "u5 u3 u9 r5 r3 r9 ") << "the first frame keeps the order of registration; adding twice keeps one";
    EXPECT_EQ(listNames(), (std::vector<std::string>{"3", "5", "9"}));
    EXPECT_EQ(frame(), "u3 u5 u9 r3 r5 r9 ");

    // Orders compare unsigned: the largest order is drawn last.
    FakeDisplay top("max", 0xFFFFFFFFu, &log), zero("0", 0, &log);
    manager->addMiddleware(&top);
    manager->addMiddleware(&zero);
    frame();
    EXPECT_EQ(listNames(), (std::vector<std::string>{"0", "3", "5", "9", "max"}));
}

TEST_F(MiddlewareManagerTest, changes_requested_inside_a_pass_take_effect_at_its_end)
{
    // The manager walks its list while displays change it. Each row expects two frames: the first
    // shows what the running pass does with the change, the second what is left registered
    // afterwards.
    struct Case {
        const char* what;
        // Set up on displays a, b and c (registered in that order) before one frame.
        std::function<void(MiddlewareManager*, FakeDisplay&, FakeDisplay&, FakeDisplay&)> arrange;
        const char* firstFrame;
        const char* secondFrame;
    };
    const Case cases[] = {
        {"an object removing itself in update finishes the call and is not rendered",
         [](MiddlewareManager* m, FakeDisplay& a, FakeDisplay&, FakeDisplay&) {
             // The removal is settled when the update pass ends, so the render pass of the same
             // frame no longer has a.
             a.onUpdate = [m, &a] { m->removeMiddleware(&a); };
         },
         "ua ub uc rb rc ", "ub uc rb rc "},
        {"an object removed by an earlier one is skipped for the rest of the pass",
         [](MiddlewareManager* m, FakeDisplay& a, FakeDisplay& b, FakeDisplay&) {
             // Here b comes after a in the list and is passed over although its removal is still
             // pending. The action runs again in the second frame, where b is already gone and
             // nothing changes.
             a.onUpdate = [m, &b] { m->removeMiddleware(&b); };
         },
         "ua uc ra rc ", "ua uc ra rc "},
        {"removed and added again in one update pass: it stays registered",
         [](MiddlewareManager* m, FakeDisplay& a, FakeDisplay& b, FakeDisplay&) {
             // The second call cancels the pending removal before the pass reaches b, so b is
             // still updated in this pass and keeps its place between a and c.
             a.onUpdate = [m, &b] {
                 m->removeMiddleware(&b);
                 m->addMiddleware(&b);
             };
         },
         "ua ub uc ra rb rc ", "ua ub uc ra rb rc "},
        {"removed and added again in one render pass: it stays registered",
         [](MiddlewareManager* m, FakeDisplay&, FakeDisplay& b, FakeDisplay&) {
             b.onRender = [m, &b] {
                 m->removeMiddleware(&b);
                 m->addMiddleware(&b);
             };
         },
         "ua ub uc ra rb rc ", "ua ub uc ra rb rc "},
        {"an object added during a pass waits for the next pass",
         [](MiddlewareManager* m, FakeDisplay& a, FakeDisplay&, FakeDisplay& c) {
             // Outside a pass a removal is immediate, so the first frame starts with a and b. The
             // addition made during update is settled when that pass ends, which is why c misses
             // the update but is rendered in the same frame.
             m->removeMiddleware(&c);
             a.onUpdate = [m, &a, &c] {
                 m->addMiddleware(&c);
                 a.onUpdate = nullptr;
             };
         },
         "ua ub ra rb rc ", "ua ub uc ra rb rc "},
        {"removing an object never added changes nothing",
         [](MiddlewareManager* m, FakeDisplay&, FakeDisplay&, FakeDisplay&) {
             // The null log is never written to: the stranger is not registered, so neither update
             // nor render runs on it.
             static FakeDisplay stranger("x", 0, nullptr);
             m->removeMiddleware(&stranger);
         },
         "ua ub uc ra rb rc ", "ua ub uc ra rb rc "},
    };
    for (const Case& c : cases) {
        // The render orders 1, 2, 3 match the order of registration, so sorting leaves the
        // expected strings alone.
        FakeDisplay a("a", 1, &log), b("b", 2, &log), d("c", 3, &log);
        for (FakeDisplay* display : {&a, &b, &d}) manager->addMiddleware(display);
        c.arrange(manager, a, b, d);
        EXPECT_EQ(frame(), c.firstFrame) << c.what;
        EXPECT_EQ(frame(), c.secondFrame) << c.what;
        // Every display is taken out before it goes out of scope, including those a row has
        // already removed, so the next row starts with an empty list.
        for (FakeDisplay* display : {&a, &b, &d}) manager->removeMiddleware(display);
        ASSERT_TRUE(manager->getUpdateList().empty()) << c.what;
    }
}

TEST_F(MiddlewareManagerTest, displays_write_only_inside_the_render_pass_and_share_one_buffer_per_format)
{
    MeshBuffer* five = manager->getMeshBuffer(VF_XYUVC);
    EXPECT_EQ(manager->getMeshBuffer(VF_XYUVC), five);
    MeshBuffer* six = manager->getMeshBuffer(VF_XYUVCC);
    EXPECT_EQ(manager->getMeshBuffer(VF_XYUVCC), six);
    EXPECT_NE(five, six);
    EXPECT_EQ(six->getVertexFormat(), VF_XYUVCC);

    FakeDisplay first("1", 1, &log), second("2", 2, &log);
    std::vector<uint32_t> startsSeen;
    bool renderingSeen = false;
    // Stands in for a display writing one quad: 20 words of 4 bytes make 80 bytes, or four
    // vertices of format 5. The start is noted before the write, so it shows where the previous
    // display stopped.
    auto write = [&](uint32_t marker) {
        renderingSeen = manager->isRendering();
        IOBuffer& vb = five->getVB();
        startsSeen.push_back(vb.getCurPosition());
        vb.ensureSpace(80, true);
        for (int i = 0; i < 20; ++i) vb.writeUint32(marker);
    };
    first.onRender = [&] { write(0x11111111u); };
    second.onRender = [&] { write(0x22222222u); };
    manager->addMiddleware(&first);
    manager->addMiddleware(&second);
    EXPECT_FALSE(manager->isRendering());
    frame();
    EXPECT_TRUE(renderingSeen);
    EXPECT_FALSE(manager->isRendering());
    EXPECT_EQ(startsSeen, (std::vector<uint32_t>{0, 80})) << "the second display writes after the first";

    // Forty words cover both blocks of 80 bytes. The first word comes from the first display and
    // the last from the second, so a single upload must have carried both.
    std::vector<uint32_t> uploaded(40);
    glBindBuffer(GL_ARRAY_BUFFER, five->getGLVB()->getHandle());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, 160, uploaded.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(uploaded[0], 0x11111111u);
    EXPECT_EQ(uploaded[39], 0x22222222u);

    startsSeen.clear();
    frame();
    // Without a rewind between passes the second frame would start at 160 and 240.
    EXPECT_EQ(startsSeen, (std::vector<uint32_t>{0, 80})) << "each render pass starts the buffers afresh";
}

TEST_F(MiddlewareManagerTest, each_buffer_pair_is_uploaded_once_per_frame)
{
    MeshBuffer* five = manager->getMeshBuffer(VF_XYUVC);
    MeshBuffer* six = manager->getMeshBuffer(VF_XYUVCC);
    FakeDisplay big("big", 1, &log), small("small", 2, &log);
    uint32_t quads = 0;
    // `quads` quads of format 5 (16,384 of them spill into a second pair) and one of format 6.
    big.onRender = [&] {
        // The moves claim space without filling it, since the test counts uploads and does not
        // look at content. 16,383 quads take 1,310,640 bytes; one more makes 1,310,720, past the
        // maximum of 1,310,700, and opens the second pair.
        for (uint32_t q = 0; q < quads; ++q) {
            five->getVB().ensureSpace(80, true);
            five->getVB().move(80);
            five->getIB().ensureSpace(12, true);
            five->getIB().move(12);
        }
    };
    small.onRender = [&] {
        // Four vertices of format 6 at 24 bytes each.
        six->getVB().ensureSpace(96, true);
        six->getVB().move(96);
        six->getIB().ensureSpace(12, true);
        six->getIB().move(12);
    };
    manager->addMiddleware(&big);
    manager->addMiddleware(&small);
    frame();  // the GPU buffers take their full size once

    struct Case { uint32_t quads; size_t uploads; const char* what; };
    // The counts are one vertex and one index upload per pair used. With 16,384 quads there are
    // two pairs in format 5 and one in format 6, so 3 x 2 = 6.
    const Case cases[] = {
        {1, 4, "one pair of each format: one vertex and one index upload each"},
        {16384, 6, "a spill: the first pair is uploaded when it fills, the second at the end"},
        {0, 2, "nothing written in format 5: only format 6 is uploaded"},
    };
    for (const Case& c : cases) {
        quads = c.quads;
        frame();  // a frame of this size first, so no buffer grows in the counted one
        korrin::testing::GLCallCounter counter;
        frame();
        // Both calls are added up because either of them can carry the data to a GPU buffer.
        EXPECT_EQ(counter.count("glBufferSubData") + counter.count("glBufferData"), c.uploads) << c.what;
    }
}

TEST_F(MiddlewareManagerTest, the_shared_manager_is_the_render_flow_hooks_until_destroyed)
{
    EXPECT_EQ(korrin::renderer::MiddlewareHooks::get(), manager);
    // Constructed directly and not through getInstance, so it must leave the installed hooks
    // alone.
    MiddlewareManager own;
    EXPECT_EQ(korrin::renderer::MiddlewareHooks::get(), manager) << "a manager of its own is not installed";
    MiddlewareManager::destroyInstance();
    EXPECT_EQ(korrin::renderer::MiddlewareHooks::get(), nullptr);
    // After destroyInstance the next getInstance builds and installs a new manager, so the old
    // pointer has to be replaced before it is used again.
    manager = MiddlewareManager::getInstance();
    EXPECT_EQ(korrin::renderer::MiddlewareHooks::get(), manager);
    EXPECT_TRUE(manager->getUpdateList().empty()) << "a new manager starts empty";
}

TEST_F(MiddlewareManagerTest, destroying_the_manager_from_inside_a_pass_waits_for_the_pass_to_end)
{
    FakeDisplay a("a", 1, &log), b("b", 2, &log);
    // The request comes while the manager is still walking its list. Deleting it there would pull
    // the list and the mesh buffers from under the running pass, so b must still be rendered
    // first.
    a.onRender = [] { MiddlewareManager::destroyInstance(); };
    manager->addMiddleware(&a);
    manager->addMiddleware(&b);
    // Gives the manager a mesh buffer, so that the end of the render pass and the destruction have
    // one to deal with.
    manager->getMeshBuffer(VF_XYUVC);
    korrin::renderer::MiddlewareHooks::get()->update(0.016f);
    korrin::renderer::MiddlewareHooks::get()->render(0.016f);
    EXPECT_EQ(log, "ua ub ra rb ") << "the pass ran to its end";
    EXPECT_EQ(korrin::renderer::MiddlewareHooks::get(), nullptr) << "and then the manager was gone";
    // Replaces the member's pointer, which refers to the manager that has just been destroyed.
    manager = MiddlewareManager::getInstance();
}

// The counter is static and shared by the whole process, so starting at 1 relies on no earlier
// call having taken an id. After 255 the sequence goes on with 0, which is handed out like the
// other ids.
TEST(MiddlewareModuleID, counts_up_from_one_and_wraps_after_255)
{
    for (int i = 1; i <= 255; ++i) ASSERT_EQ(MiddlewareManager::generateModuleID(), i);
    EXPECT_EQ(MiddlewareManager::generateModuleID(), 0);
    EXPECT_EQ(MiddlewareManager::generateModuleID(), 1);
}

}  // namespace

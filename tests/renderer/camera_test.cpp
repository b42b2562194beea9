// Views, cameras and lights: the view a camera extracts (pixel rectangle,
// frame buffer size, matrices) and its screen/world conversions against GLM,
// and the light uniforms and shadow views.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "renderer/Camera.h"
#include "renderer/FrameBuffer.h"
#include "renderer/Light.h"
#include "renderer/NodeProxy.h"
#include "support/SceneTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;

// Compares 16 column-major floats in order. The tolerance is absolute for expected values up to 1
// and relative above that: with 1e-4, an expected 2 may be off by 2e-4.
void expectMatrix(const Mat4& actual, const glm::mat4& expected, float tolerance) {
    const float* e = glm::value_ptr(expected);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.m[i], e[i], tolerance * std::max(1.0f, std::fabs(e[i]))) << "m" << i;
}

// The camera's node stands at z = 10 without rotation and looks down -z, so the world origin lies
// 10 units straight ahead. The expected view matrices are therefore plain translations by -10.
class CameraTest : public korrin::testing::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        makeUnit(0, 2);
        // Node 0 at (0, 0, 10), unrotated, unit scale.
        eval("units[0].trs.set([0, 0, 10, 0, 0, 0, 1, 1, 1, 1], 0);");
        node = keep(new NodeProxy(0, 0, "camera", "camera"));
        camera = keep(new Camera());
        camera->setNode(node);
    }
    NodeProxy* node = nullptr;
    Camera* camera = nullptr;
};

TEST_F(CameraTest, a_perspective_view_on_part_of_the_window) {
    // The rectangle is given in fractions of the window: x and width are 0.5 * 800 = 400 pixels,
    // the height 1 * 600.
    camera->setRect(0.5f, 0, 0.5f, 1);
    camera->setStages({"opaque"});
    camera->setCullingMask(6);
    View view;
    camera->extractView(view, 800, 600);
    EXPECT_FLOAT_EQ(view.rect.x, 400);
    EXPECT_FLOAT_EQ(view.rect.y, 0);
    EXPECT_FLOAT_EQ(view.rect.w, 400);
    EXPECT_FLOAT_EQ(view.rect.h, 600);
    EXPECT_EQ(view.cullingMask, 6);
    EXPECT_EQ(view.stages, std::vector<std::string>{"opaque"});
    glm::mat4 viewMatrix = glm::translate(glm::mat4(1), glm::vec3(0, 0, -10));
    // The aspect is that of the whole 800 x 600 window, not of the 400 x 600 rectangle. The test
    // sets no field of view or planes, so these numbers are the camera's defaults.
    glm::mat4 projection = glm::perspective(0.7853982f, 800.0f / 600.0f, 0.01f, 1000.0f);
    expectMatrix(view.matView, viewMatrix, 1e-6f);
    expectMatrix(view.matProj, projection, 1e-4f);
    expectMatrix(view.matViewProj, projection * viewMatrix, 1e-4f);
    Vec3 position;
    view.getPosition(position);
    EXPECT_NEAR(position.z, 10, 1e-5);
}

TEST_F(CameraTest, the_clear_depth_is_the_depth_truncated_and_held_in_range) {
    // Converting a NaN or an out-of-range float to int32_t is undefined in C++, so such depths
    // must be caught before the cast. In range, the fraction is dropped towards zero: -2.5 gives
    // -2. 2147483648 is 2^31, one more than INT32_MAX.
    const struct Row {
        float depth;
        int32_t cleared;
    } rows[] = {
        {0.9f, 0},
        {-2.5f, -2},
        {-0.0f, 0},
        {NAN, 0},
        {INFINITY, INT32_MAX},
        {-INFINITY, INT32_MIN},
        {2147483648.0f, INT32_MAX},
        {-2147483904.0f, INT32_MIN},  // the float below -2^31
        {1e30f, INT32_MAX},
    };
    for (const Row& row : rows) {
        camera->setDepth(row.depth);
        View view;
        camera->extractView(view, 800, 600);
        EXPECT_EQ(view.depth, row.cleared) << row.depth;
    }
}

TEST_F(CameraTest, an_orthographic_view_into_a_frame_buffer_uses_its_size) {
    auto* target = keep(new FrameBuffer());
    ASSERT_TRUE(target->init(device, 256, 256));
    camera->setFrameBuffer(target);
    camera->setType(Camera::ORTHOGRAPHIC);
    camera->setOrthoHeight(5);
    View view;
    // The 800 x 600 passed here must not show in the result, because the 256 x 256 target replaces
    // it.
    camera->extractView(view, 800, 600);
    EXPECT_FLOAT_EQ(view.rect.w, 256);
    EXPECT_FLOAT_EQ(view.rect.h, 256);
    EXPECT_EQ(view.frameBuffer, target);
    // The ortho height is half the visible height, so 5 spans -5 to 5. The target is square, which
    // makes the width the same.
    expectMatrix(view.matProj, glm::ortho(-5.0f, 5.0f, -5.0f, 5.0f, 0.01f, 1000.0f), 1e-5f);
}

TEST_F(CameraTest, world_to_screen_and_back_against_glm) {
    camera->setRect(0.5f, 0, 0.5f, 1);
    Vec3 screen;
    // The origin lies on the view axis, so it lands in the middle of the right half: 400 + 400 / 2
    // = 600 across and 600 / 2 = 300 up.
    camera->worldToScreen(screen, Vec3(0, 0, 0), 800, 600);
    EXPECT_NEAR(screen.x, 600, 1e-3) << "the centre of the camera's viewport";
    EXPECT_NEAR(screen.y, 300, 1e-3);
    glm::mat4 viewMatrix = glm::translate(glm::mat4(1), glm::vec3(0, 0, -10));
    glm::mat4 projection = glm::perspective(0.7853982f, 800.0f / 600.0f, 0.01f, 1000.0f);
    // GLM gets the rectangle as its viewport but the projection keeps the full window's aspect,
    // the same mix that extractView gives.
    glm::vec3 expected = glm::project(glm::vec3(1, 2, -3), viewMatrix, projection, glm::vec4(400, 0, 400, 600));
    camera->worldToScreen(screen, Vec3(1, 2, -3), 800, 600);
    EXPECT_NEAR(screen.x, expected.x, 1e-2);
    EXPECT_NEAR(screen.y, expected.y, 1e-2);
    EXPECT_NEAR(screen.z, expected.z, 1e-5);
    EXPECT_GT(screen.z, 0);
    EXPECT_LT(screen.z, 1);

    // z 0: the point near/far of the way from the camera to the far plane point; z 1: that point.
    Vec3 nearPoint, farPoint;
    camera->screenToWorld(nearPoint, Vec3(600, 300, 0), 800, 600);
    camera->screenToWorld(farPoint, Vec3(600, 300, 1), 800, 600);
    EXPECT_NEAR(farPoint.z, 10 - 1000, 5) << "float inversion over a near/far ratio of 1e5";
    // The far point is about 1000 units away, and 0.01 / 1000 of that way is 0.01, so the near
    // point lies at about 9.99. The far z measured above is used, so its inversion error does not
    // count twice.
    EXPECT_NEAR(nearPoint.z, 10 + (farPoint.z - 10) * (0.01f / 1000.0f), 1e-4);
    EXPECT_NEAR(nearPoint.x, 0, 1e-4);
}

TEST_F(CameraTest, light_uniforms_follow_colour_intensity_and_node) {
    auto* light = keep(new Light());
    EXPECT_FLOAT_EQ(light->getColorUniform().x, 1);
    light->setIntensity(2);
    // The colour uniform follows the setters at once, with no update() in between.
    EXPECT_FLOAT_EQ(light->getColorUniform().y, 2);
    light->setColor(0.5f, 1, 0);
    // Colour times intensity: 0.5 * 2 = 1 for red and 0 * 2 = 0 for blue.
    EXPECT_FLOAT_EQ(light->getColorUniform().x, 1);
    EXPECT_FLOAT_EQ(light->getColorUniform().z, 0);
    light->setSpotAngle(1.0f);
    // The uniform holds the cosine of half the angle, cos(1.0 / 2).
    EXPECT_FLOAT_EQ(light->getSpotAngleUniform()[0], std::cos(0.5f));
    // The node's world matrix: translated to (1, 2, 3), rotated 90 degrees about y.
    eval("units[0].world.set([0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 2, 3, 1], 0);");
    light->setNode(node);
    // Direction and position are read from the node's world matrix here, so update() must follow
    // the matrix change. The third column is (1, 0, 0), which turns forward (0, 0, -1) into (-1,
    // 0, 0).
    light->update(device);
    EXPECT_NEAR(light->getDirectionUniform().x, -1, 1e-6) << "forward (0, 0, -1) turned";
    EXPECT_NEAR(light->getDirectionUniform().z, 0, 1e-6);
    EXPECT_FLOAT_EQ(light->getPositionUniform().y, 2);
    EXPECT_FLOAT_EQ(light->getShadowMinDepth(), 1) << "directional";
}

TEST_F(CameraTest, shadow_resources_live_while_shadows_are_on) {
    auto* light = keep(new Light());
    light->setNode(node);
    light->setShadowType(Light::HARD);
    light->setShadowResolution(64);
    light->update(device);
    Texture2D* map = light->getShadowMap();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(light->getShadowFrameBuffer(), nullptr);
    light->update(device);
    // An update that rebuilt the map would cost a texture for each call, so the same pointer is
    // expected.
    EXPECT_EQ(light->getShadowMap(), map) << "kept while nothing changes";
    View view;
    light->extractView(view, {"shadowcast"});
    EXPECT_EQ(view.frameBuffer, light->getShadowFrameBuffer());
    EXPECT_FLOAT_EQ(view.rect.w, 64);
    // -1 has every bit set, so no culling bit is left out of the shadow view.
    EXPECT_EQ(view.cullingMask, -1);
    expectMatrix(view.matProj, glm::ortho(-25.0f, 25.0f, -25.0f, 25.0f, 1.0f, 1000.0f), 1e-5f);
    light->setShadowType(Light::NONE);
    // Switching shadows off takes effect here: this update() drops the map.
    light->update(device);
    EXPECT_EQ(light->getShadowMap(), nullptr);

    // A point light's shadow view keeps whatever matrices the view held.
    auto* point = keep(new Light());
    point->setType(Light::POINT);
    View held;
    // A marker value that a computed view matrix would overwrite.
    held.matView.m[12] = 42;
    point->extractView(held, {"shadowcast"});
    EXPECT_FLOAT_EQ(held.matView.m[12], 42);
}

}  // namespace

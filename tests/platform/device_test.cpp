// Device queries and the game folder.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/Application.h"
#include "platform/Device.h"

namespace {

using korrin::Device;

TEST(Device, dpi_is_truncated_pixels_per_inch) {
    struct Case { int pixels, millimetres, dpi; };
    // The rule is pixels x 25.4 / millimetres with the fraction cut off: 1920 x 25.4 / 508 is
    // exactly 96, and 2560 x 25.4 / 597 = 108.9 gives 108, where rounding would give 109. Zero
    // pixels also take the default instead of giving 0.
    const Case cases[] = {
        {1920, 508, 96},
        {2560, 597, 108},   // 108.9
        {3840, 344, 283},   // 283.5
        {1920, 0, 96},      // physical size unknown: the desktop default, no division by zero
        {0, 508, 96},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Device::computeDPI(c.pixels, c.millimetres), c.dpi) << c.pixels << " px over " << c.millimetres;
    }
}

TEST(Device, dpi_of_the_xvfb_screen_is_96_and_stays) {
    korrin::Application app("device test", 1920, 1080);
    ASSERT_NE(app.getView(), nullptr);
    EXPECT_EQ(Device::getDPI(), 96);
    EXPECT_EQ(Device::getDPI(), 96);
}

TEST(Device, desktop_constants) {
    EXPECT_FLOAT_EQ(Device::getBatteryLevel(), 1.0f);
    EXPECT_EQ(Device::getDeviceModel(), "Windows");
    EXPECT_EQ(Device::getDevicePixelRatio(), 1);
    EXPECT_EQ(Device::getDeviceRotation(), 0);
    EXPECT_EQ(Device::getNetworkType(), 1);
    korrin::Vec4 edge = Device::getSafeAreaEdge();
    // Compared as vectors, so that a failure prints all four edges.
    EXPECT_EQ((std::vector<float>{edge.x, edge.y, edge.z, edge.w}), (std::vector<float>{0, 0, 0, 0}));
    const Device::MotionValue& motion = Device::getDeviceMotionValue();
    EXPECT_EQ(motion.accelerationIncludingGravityX, 0.0f);
    EXPECT_EQ(motion.rotationRateGamma, 0.0f);
}

TEST(GameFolder, defaults_to_the_executable_folder_and_takes_an_existing_folder) {
    const std::string executableFolder = korrin::getExecutableFolder();
    EXPECT_EQ(executableFolder, std::string(KORRIN_BINARY_DIR) + "/bin/");
    EXPECT_EQ(korrin::getGameFolder(), executableFolder);

    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/korrin_game_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    // A relative folder is resolved from the working directory, so this comes before
    // setGameFolder.
    ASSERT_EQ(chdir("/tmp"), 0);
    // Dropping the five characters of "/tmp/" leaves korrin_game_ and the generated ending.
    const std::string relative = std::string(name).substr(5);  // relative to /tmp
    EXPECT_TRUE(korrin::setGameFolder(relative));
    EXPECT_EQ(korrin::getGameFolder(), std::string(name) + "/") << "made absolute, ending with '/'";

    EXPECT_FALSE(korrin::setGameFolder("/nonexistent/game"));
    EXPECT_FALSE(korrin::setGameFolder("/etc/passwd")) << "a file is not a game folder";
    EXPECT_EQ(korrin::getGameFolder(), std::string(name) + "/") << "a refused folder changes nothing";
    rmdir(name);
}

}  // namespace

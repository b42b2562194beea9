// The drawing fixtures when their window cannot be made (support/TestWindow.h): a test program of
// each fixture chain, run without a display, fails with the reason instead of crashing on GL
// calls and set-up its base never finished (what a loaded machine that refused a context once
// turned into a segmentation fault).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome runWithoutDisplay(const std::string& program) {
    Outcome outcome;
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(KORRIN_BINARY_DIR) + "/bin/" +
                                program + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    while (size_t read = fread(buffer, 1, sizeof buffer, pipe)) outcome.output.append(buffer, read);
    outcome.status = pclose(pipe);
    return outcome;
}

TEST(TestWindow, a_fixture_whose_window_cannot_be_made_fails_instead_of_crashing) {
    // One program per chain of fixtures that start with the window.
    const char* const programs[] = {
        "test_korrin_editor-support_spine_cache_animation",          // SpineDisplayTest, shared figure
        "test_korrin_scripting_js-bindings_auto_jsb_korrin_dragonbones",  // GLTest, RendererScriptTest
        "test_korrin_scripting_js-bindings_auto_jsb_korrin_spine_kit",
        "test_renderer_camera",                                       // SceneTest
        "test_korrin_scripting_js-bindings_manual_webgl_calls",      // WebGLTest
        "test_text_label_renderer",
    };
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        const Outcome outcome = runWithoutDisplay(program);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.output;
        // The shell between gives 128 + the signal's number for a program that crashed.
        EXPECT_EQ(WEXITSTATUS(outcome.status), 1) << outcome.output;
        EXPECT_NE(outcome.output.find("the test window could not be made"), std::string::npos) << outcome.output;
    }
}

}  // namespace

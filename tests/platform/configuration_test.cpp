// The driver capabilities: flags made from a driver's answers (a table of
// reports), the information dictionary, the configuration file, and the
// flags of the real llvmpipe context beside what glxinfo reports.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "platform/Application.h"
#include "platform/Configuration.h"
#include "support/FileTestSupport.h"

namespace {

using korrin::Configuration;
using korrin::Value;
using korrin::testing::TempFolder;

// The singleton, its flags then made again from `report`.
Configuration* configurationFor(const Configuration::DriverReport& report) {
    // The pointer is the one shared object, not a copy, so a second call changes what a pointer
    // from an earlier call reports. The caller does not delete it; the fixture's TearDown destroys
    // it.
    Configuration* configuration = Configuration::getInstance();
    configuration->gatherGPUInfo(report);
    return configuration;
}

// Each test gets its own application, window and GL context, and starts with no singleton left
// from the test before. Without that, flags forced by a made-up report would still be in place
// when a later test expects the real driver's answers.
class ConfigurationReport : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<korrin::Application>("configuration", 1920, 1080);
        app->getView();  // makes the window and its context
    }
    // googletest calls this before the fixture's members are destroyed, so the singleton goes
    // while the application and its context still exist.
    void TearDown() override { Configuration::destroyInstance(); }
    std::unique_ptr<korrin::Application> app;
};

TEST_F(ConfigurationReport, etc2_needs_both_formats_in_the_compressed_list) {
    struct Case {
        std::vector<int32_t> formats;
        bool etc2;
    };
    // Only 0x9274 and 0x9278 add to the count, and two hits are needed. The list {0x83F0, 0x9274,
    // 0x9278} has three entries but two hits, so it passes; {0x9278} has one and does not. The
    // last row comes after two true ones, so it also proves that gathering again resets the flag.
    const Case cases[] = {
        {{}, false},
        {{0x9274}, false},
        {{0x9274, 0x9274}, true},  // counted, not told apart, as drivers list them once each
        {{0x83F0, 0x9274, 0x9278}, true},
        {{0x9278}, false},
    };
    for (const Case& c : cases) {
        Configuration::DriverReport report;
        report.compressedFormats = c.formats;
        Configuration* configuration = configurationFor(report);
        EXPECT_EQ(configuration->supportsETC2(), c.etc2) << c.formats.size() << " formats";
        EXPECT_EQ(configuration->getValue("gl.supports_ETC2").asBool(), c.etc2);
    }
}

TEST_F(ConfigurationReport, extension_flags_are_substring_searches_and_etc1_is_never_passed_on) {
    const char* extensions =
        "GL_ARB_texture_float GL_OES_compressed_ETC1_RGB8_texture GL_EXT_texture_compression_s3tc "
        "GL_OES_vertex_array_object GL_IMG_texture_compression_pvrtc";
    Configuration::DriverReport report;
    report.extensions = extensions;
    Configuration* configuration = configurationFor(report);
    // The dictionary entry and driverAdvertisesETC1() repeat what the driver said, while
    // supportsETC1() tells callers whether to upload ETC1 data as it is, and stays false even
    // here.
    EXPECT_TRUE(configuration->getValue("gl.supports_ETC1").asBool());
    EXPECT_TRUE(configuration->driverAdvertisesETC1());
    EXPECT_FALSE(configuration->supportsETC1()) << "ETC1 data goes to the GPU as ETC2";
    EXPECT_TRUE(configuration->supportsS3TC());
    EXPECT_TRUE(configuration->supportsPVRTC());
    EXPECT_TRUE(configuration->supportsFloatTexture());
    // The OES name sets this entry, and the llvmpipe test expects the ARB or APPLE name to set it
    // as well, so the search cannot depend on the vendor prefix. The accessor is false all the
    // same: the two are not interchangeable.
    EXPECT_TRUE(configuration->getValue("gl.supports_vertex_array_object").asBool());
    EXPECT_FALSE(configuration->supportsVertexArrayObject());
    EXPECT_FALSE(configuration->supportsATITC());
    EXPECT_FALSE(configuration->getValue("gl.supports_OES_map_buffer").asBool());
    EXPECT_TRUE(configuration->supportsMapBuffer()) << "a constant, whatever the driver says";

    Configuration::DriverReport none;
    // This is the same object as before, so entries that the long string made true, such as
    // gl.supports_S3TC, have to fall back to false.
    configuration = configurationFor(none);
    for (const char* key : {"gl.supports_ETC1", "gl.supports_S3TC", "gl.supports_ATITC", "gl.supports_PVRTC",
                            "gl.supports_BGRA8888", "gl.supports_discard_framebuffer", "gl.supports_OES_map_buffer",
                            "gl.supports_OES_depth24", "gl.supports_OES_packed_depth_stencil",
                            "gl.supports_float_texture", "gl.supports_vertex_array_object"}) {
        EXPECT_FALSE(configuration->getValue(key).asBool()) << key << " without an extension string";
    }
    EXPECT_TRUE(configuration->supportsNPOT());
    EXPECT_TRUE(configuration->supportsStandardDerivatives());
}

TEST_F(ConfigurationReport, information_holds_every_key_and_the_file_adds_only_new_ones) {
    // No report is passed here: the values come from the real context that SetUp made, which is
    // why the vendor is saved below and compared, not written out.
    Configuration* configuration = Configuration::getInstance();
    const char* keys[] = {"gl.vendor", "gl.renderer", "gl.version", "gl.supports_ETC2", "gl.max_texture_size",
                          "gl.max_texture_units", "gl.supports_ETC1", "gl.supports_S3TC", "gl.supports_ATITC",
                          "gl.supports_PVRTC", "gl.supports_NPOT", "gl.supports_BGRA8888",
                          "gl.supports_discard_framebuffer", "gl.supports_OES_map_buffer", "gl.supports_OES_depth24",
                          "gl.supports_OES_packed_depth_stencil", "gl.supports_float_texture",
                          "gl.supports_vertex_array_object", "compiled_with_profiler",
                          "compiled_with_gl_state_cache", "build_type"};
    for (const char* key : keys) {
        EXPECT_FALSE(configuration->getValue(key).isNull()) << key;
    }
    EXPECT_EQ(configuration->getValue("build_type").asString(), "RELEASE");
    // An unknown key gives the second argument, or a null value without one; the isNull() checks
    // in this test rest on that.
    EXPECT_EQ(configuration->getValue("missing", Value(7)).asInt(), 7);
    const std::string vendor = configuration->getValue("gl.vendor").asString();

    TempFolder folder;
    auto writePlist = [&](const std::string& name, const std::string& body) {
        korrin::testing::writeText(folder.file(name),
                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
                                       "</dict></plist>\n");
        return folder.file(name);
    };
    const std::string data =
        "<key>data</key><dict><key>gl.vendor</key><string>Nobody</string>"
        "<key>game.level</key><integer>3</integer></dict>";
    // The refused file has to be loaded first. Both files carry the same data, so after the
    // accepted one game.level would exist and this check would prove nothing.
    configuration->loadConfigFile(writePlist("wrong.plist", "<key>metadata</key><dict><key>format</key>"
                                                            "<integer>2</integer></dict>" + data));
    EXPECT_TRUE(configuration->getValue("game.level").isNull()) << "format 2 is not read";
    configuration->loadConfigFile(writePlist("right.plist", "<key>metadata</key><dict><key>format</key>"
                                                            "<integer>1</integer></dict>" + data));
    EXPECT_EQ(configuration->getValue("game.level").asInt(), 3);
    EXPECT_EQ(configuration->getValue("gl.vendor").asString(), vendor) << "recorded keys keep their values";
    EXPECT_NE(configuration->getInfo().find("game.level"), std::string::npos);
}

// glxinfo's compatibility-profile section: vendor, renderer, version and extensions.
struct GlxReport {
    std::string vendor, renderer, version;
    // Whole names, so a lookup matches exactly, unlike the substring search behind the flags it is
    // compared with.
    std::set<std::string> extensions;
};

// Reads the output line by line with one piece of state, whether the current line is inside the
// extension list. When glxinfo cannot run, the report stays empty and the caller's ASSERT on the
// extensions stops the test.
GlxReport readGlxinfo() {
    GlxReport report;
    auto result = korrin::testing::runCommand("glxinfo 2>/dev/null");
    std::istringstream lines(result.output);
    std::string line;
    bool inExtensions = false;
    auto after = [](const std::string& text, const std::string& prefix) { return text.substr(prefix.size()); };
    while (std::getline(lines, line)) {
        // rfind with position 0 can match only at the start of the line, so a longer label such as
        // "OpenGL core profile version string" is not taken for this one.
        if (line.rfind("OpenGL vendor string: ", 0) == 0) report.vendor = after(line, "OpenGL vendor string: ");
        if (line.rfind("OpenGL renderer string: ", 0) == 0) report.renderer = after(line, "OpenGL renderer string: ");
        if (line.rfind("OpenGL version string: ", 0) == 0) report.version = after(line, "OpenGL version string: ");
        if (line == "OpenGL extensions:") {
            inExtensions = true;
            continue;
        }
        if (inExtensions) {
            // The names are indented, so an empty or unindented line ends the list.
            if (line.empty() || line[0] != ' ') {
                inExtensions = false;
                continue;
            }
            std::istringstream names(line);
            std::string name;
            while (names >> name) {
                // Names are split at white space and keep their comma: "GL_A, GL_B" gives "GL_A,"
                // and "GL_B". Extraction never yields an empty name, so back() has a character to
                // look at.
                if (name.back() == ',') name.pop_back();
                report.extensions.insert(name);
            }
        }
    }
    return report;
}

TEST_F(ConfigurationReport, llvmpipe_flags_match_glxinfo) {
    const GlxReport glx = readGlxinfo();
    ASSERT_FALSE(glx.extensions.empty()) << "glxinfo printed no extensions";
    Configuration* configuration = Configuration::getInstance();
    EXPECT_EQ(configuration->getValue("gl.vendor").asString(), glx.vendor);
    EXPECT_EQ(configuration->getValue("gl.renderer").asString(), glx.renderer);
    EXPECT_EQ(configuration->getValue("gl.version").asString(), glx.version);

    auto listed = [&](const char* name) { return glx.extensions.count(name) > 0; };
    EXPECT_EQ(configuration->supportsS3TC(), listed("GL_EXT_texture_compression_s3tc"));
    EXPECT_EQ(configuration->supportsFloatTexture(), listed("GL_ARB_texture_float"));
    EXPECT_EQ(configuration->supportsPVRTC(), listed("GL_IMG_texture_compression_pvrtc"));
    EXPECT_EQ(configuration->supportsATITC(), listed("GL_AMD_compressed_ATC_texture"));
    EXPECT_EQ(configuration->getValue("gl.supports_vertex_array_object").asBool(),
              listed("GL_ARB_vertex_array_object") || listed("GL_APPLE_vertex_array_object"));

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    EXPECT_EQ(configuration->getMaxTextureSize(), maxSize);
    EXPECT_GT(configuration->getMaxTextureUnits(), 0);
    // The driver's own compressed-format list decides ETC2 (Mesa lists the
    // ETC2 formats only where it decodes them in hardware).
    Configuration::DriverReport report = Configuration::readDriverReport();
    int etc2 = 0;
    for (int32_t format : report.compressedFormats) etc2 += (format == 0x9274 || format == 0x9278);
    EXPECT_EQ(configuration->supportsETC2(), etc2 >= 2);
}

}  // namespace

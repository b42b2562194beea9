// "jsb.loadImage" and "jsb.saveImageData": every kind of source (plain
// path, "file://", a base64 data URL, http from a Python http.server), the
// result object and its widened pixels, the refusals and their reports, and
// saved files read back by PIL. The run loop's scheduler is driven by the
// test; decoding runs on the real pool of three threads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/Scheduler.h"
#include "base/base64.h"
#include "platform/Application.h"
#include "platform/Image.h"
#include "support/FileTestSupport.h"
#include "support/PythonHttpServer.h"
#include "support/ScriptTestEnv.h"

namespace {

using korrin::testing::Bytes;
using korrin::testing::captureScriptLog;
using korrin::testing::readBytes;
using korrin::testing::TempFolder;
using korrin::testing::writeBytes;

// A 3 x 2 RGBA picture, written by PIL as PNG, JPEG-free formats only so the
// pixels are exact.
const Bytes kPixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

// Fixture that joins a temporary folder, an application and a script engine. A test starts loads
// from script, pumpUntilResults runs the scheduler until their callbacks have filled the script
// array "results", and resultData copies the pixels back out for comparison.
class ImageLoadingTest : public korrin::testing::ScriptEngineTest {
protected:
    // The application is created before the base class sets up the script engine, and TearDown
    // goes the other way round, so the engine never outlives the application.
    void SetUp() override {
        app = std::make_unique<korrin::Application>("image loading", 1920, 1080);
        app->getView();
        korrin::testing::ScriptEngineTest::SetUp();
        writePicture("pic.png", "RGBA", "PNG");
        writePicture("grey_alpha.png", "LA", "PNG");
        writePicture("rgb.tga", "RGB", "TGA");
        // A callback without an argument is stored as the string 'none'. It still counts in
        // results.length, and a test can tell it from a result object.
        eval("var results = []; function remember(r) { results.push(r === undefined ? 'none' : r); }");
    }

    // The base class ends the script engine while the application still exists; resetting app
    // first would reverse the order of SetUp.
    void TearDown() override {
        korrin::testing::ScriptEngineTest::TearDown();
        app.reset();
    }

    // PIL writes the picture in `mode` (converted from kPixels) as `format`.
    void writePicture(const std::string& name, const std::string& mode, const std::string& format) {
        // The 24 pixel bytes travel as 48 hex digits on the command line, high half first: 255
        // becomes "ff" and 10 becomes "0a".
        std::string hex;
        for (unsigned char b : kPixels) {
            const char digits[] = "0123456789abcdef";
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        // The file path alone goes through shellQuote, because the hex digits, the mode and the
        // format are plain words without spaces. Pass only such words for mode and format.
        const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                    "Image.frombytes('RGBA', (3, 2), bytes.fromhex(sys.argv[1])).convert(sys.argv[2])"
                                    ".save(sys.argv[3], sys.argv[4])\" " +
                                    hex + " " + mode + " " + korrin::testing::shellQuote(folder.file(name)) + " " +
                                    format;
        // A failed ASSERT leaves just this helper, so SetUp goes on to its next statement, though
        // the test is already marked as failed.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Runs the scheduler as the run loop does until `count` callbacks came.
    bool pumpUntilResults(int count, double seconds = 20) {
        // The deadline uses the steady clock, so a change of the system time cannot shorten or
        // stretch the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (eval("results.length").toInt32() < count && std::chrono::steady_clock::now() < deadline) {
            // Each turn tells the scheduler that 0.1 seconds passed but sleeps for 5 milliseconds,
            // so scheduled time runs well ahead of real time. The sleep leaves the pool threads
            // room to decode.
            app->getScheduler()->update(0.1f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The count is read once more because the loop also ends at the deadline. More callbacks
        // than asked for still count as success, so a test that needs an exact number has to check
        // it itself.
        return eval("results.length").toInt32() >= count;
    }

    // Copies the bytes out, so the comparison does not depend on the lifetime of the script's
    // array. An entry without data, such as 'none', gives an empty vector. The entry must exist,
    // so tests wait for their results first.
    Bytes resultData(int index) {
        se::Value data = eval("results[" + std::to_string(index) + "].data");
        Bytes bytes;
        if (!data.isObject()) return bytes;
        uint8_t* raw = nullptr;
        size_t length = 0;
        data.toObject()->getTypedArrayData(&raw, &length);
        return Bytes(raw, raw + length);
    }

    std::unique_ptr<korrin::Application> app;
    TempFolder folder;
};

// The server is given the fixture's folder, so the http source delivers the same pic.png that the
// other three sources read or embed.
TEST_F(ImageLoadingTest, every_kind_of_source_gives_the_same_pixels) {
    korrin::testing::PythonHttpServer server(std::string(KORRIN_TEST_DIR) + "/network/fixtures/download_server.py",
                                             {folder.path()});
    ASSERT_GT(server.port(), 0);
    char* encoded = nullptr;
    const Bytes png = readBytes(folder.file("pic.png"));
    // The encoder hands back a buffer that the caller must free. That is done after the sources
    // array is built, since the data URL holds its own copy of the text.
    korrin::base64Encode(png.data(), uint32_t(png.size()), &encoded);
    const std::string sources[] = {
        folder.file("pic.png"),
        "file://" + folder.file("pic.png"),
        std::string("data:image/png;base64,") + encoded,
        server.url("/pic.png"),
    };
    free(encoded);
    for (const std::string& source : sources) {
        // The source goes in as a global property instead of being pasted into the script, which
        // avoids quoting a long data URL.
        global()->setProperty("source", se::Value(source));
        EXPECT_TRUE(eval("jsb.loadImage(source, remember) === undefined").toBoolean());
    }
    ASSERT_TRUE(pumpUntilResults(4));
    // Callbacks may arrive in another order than the calls, so results[i] need not belong to
    // sources[i]. The checks hold regardless because the four expected results are identical; the
    // source named in a failure message is just a hint.
    for (int i = 0; i < 4; ++i) {
        const std::string r = "results[" + std::to_string(i) + "]";
        ASSERT_TRUE(eval("typeof " + r + " === 'object'").toBoolean()) << sources[i];
        EXPECT_EQ(eval(r + ".width + 'x' + " + r + ".height").toString(), "3x2") << sources[i];
        // 6408 is GL_RGBA (0x1908) and 5121 is GL_UNSIGNED_BYTE (0x1401). With one byte for each
        // of four channels, bpp is 32.
        EXPECT_EQ(eval(r + ".glFormat + ' ' + " + r + ".glInternalFormat + ' ' + " + r + ".glType + ' ' + " + r +
                       ".bpp + ' ' + " + r + ".hasAlpha + ' ' + " + r + ".premultiplyAlpha + ' ' + " + r +
                       ".compressed + ' ' + " + r + ".numberOfMipmaps")
                      .toString(),
                  "6408 6408 5121 32 true false false 0")
            << sources[i];
        // Object.keys lists names in the order they were set, so this fixes both the set of
        // properties and their order. An uncompressed picture has no "mipmaps" property.
        EXPECT_EQ(eval("Object.keys(" + r + ").join()").toString(),
                  "data,width,height,premultiplyAlpha,bpp,hasAlpha,compressed,numberOfMipmaps,glFormat,"
                  "glInternalFormat,glType");
        // The third pixel is blue with alpha 0. It would come back as black if the colours were
        // multiplied by alpha, so equality also proves that they were not.
        EXPECT_EQ(resultData(i), kPixels) << sources[i];
    }
}

TEST_F(ImageLoadingTest, plain_formats_are_widened_to_rgba) {
    // The two loads run one after the other, each waited for, so results[0] is surely the grey
    // picture and results[1] the TGA.
    eval("jsb.loadImage('" + folder.file("grey_alpha.png") + "', remember);");
    ASSERT_TRUE(pumpUntilResults(1));
    eval("jsb.loadImage('" + folder.file("rgb.tga") + "', remember);");
    ASSERT_TRUE(pumpUntilResults(2));
    // PIL's grey: L = (R*299 + G*587 + B*114) / 1000, rounded.
    Bytes greyAlpha;
    Bytes rgb;
    for (size_t i = 0; i < kPixels.size(); i += 4) {
        // Adding 500 before the integer division rounds to the nearest value. Pure red gives (255
        // * 299 + 500) / 1000 = 76, and pure green gives 150.
        const int l = (kPixels[i] * 299 + kPixels[i + 1] * 587 + kPixels[i + 2] * 114 + 500) / 1000;
        // Grey is repeated in the three colour channels and alpha is kept, so the green pixel with
        // alpha 128 is expected as 150, 150, 150, 128.
        greyAlpha.insert(greyAlpha.end(), {uint8_t(l), uint8_t(l), uint8_t(l), kPixels[i + 3]});
    }
    // TGA rows stay bottom row first.
    for (int row : {1, 0}) {
        for (int x = 0; x < 3; ++x) {
            // Row 1 comes first: for x = 0 the index is (1 * 3 + 0) * 4 = 12, so the expected
            // bytes begin with 10, 20, 30. Alpha is 255 because the RGB file dropped the original
            // 40.
            const size_t i = size_t(row * 3 + x) * 4;
            rgb.insert(rgb.end(), {kPixels[i], kPixels[i + 1], kPixels[i + 2], 255});
        }
    }
    EXPECT_EQ(resultData(0), greyAlpha);
    EXPECT_EQ(resultData(1), rgb);
    // hasAlpha is true although the file had no alpha channel, since the properties describe the
    // widened pixels.
    EXPECT_EQ(eval("results[1].bpp + ' ' + results[1].hasAlpha + ' ' + results[1].glFormat").toString(),
              "32 true 6408");
}

TEST_F(ImageLoadingTest, rgb565_is_widened_from_two_bytes_a_pixel) {
    // A PVR version 3 file of 2 x 1 RGB565 pixels: pure red, then 0x07E0 (pure green).
    Bytes pvr(52 + 4, 0);
    const uint8_t header[] = {'P', 'V', 'R', 3};
    std::copy(header, header + 4, pvr.begin());
    // The pixel format is four channel names followed by their bit counts: red 5, green 6, blue 5,
    // and no fourth channel.
    const uint8_t format[] = {'r', 'g', 'b', 0, 5, 6, 5, 0};
    std::copy(format, format + 8, pvr.begin() + 8);
    // Header numbers are little-endian and four bytes wide, so setting the lowest byte is enough
    // for these small values.
    pvr[24] = 1;  // height
    pvr[28] = 2;  // width
    pvr[44] = 1;  // levels
    // Pixels are little-endian too: 0x00, 0xF8 is 0xF800, with the five red bits set, and 0xE0,
    // 0x07 is 0x07E0, with the six green bits set. Full channels must widen to 255, not to 248 or
    // 252.
    const uint8_t pixels[] = {0x00, 0xF8, 0xE0, 0x07};
    std::copy(pixels, pixels + 4, pvr.begin() + 52);
    writeBytes(folder.file("565.pvr"), pvr);
    eval("jsb.loadImage('" + folder.file("565.pvr") + "', remember);");
    ASSERT_TRUE(pumpUntilResults(1));
    EXPECT_EQ(resultData(0), (Bytes{255, 0, 0, 255, 0, 255, 0, 255}));
    EXPECT_EQ(eval("results[0].glType").toInt32(), 0x1401) << "the widened bytes are not packed";
}

TEST_F(ImageLoadingTest, compressed_data_passes_unconverted_with_its_levels) {
    // The 128 bytes are the "DDS " mark and its header. The resize fills just the 56 new bytes
    // with 0x42, leaving the header zero.
    Bytes dds(128, 0);
    dds.resize(128 + 56, 0x42);
    std::copy_n("DDS ", 4, dds.begin());
    dds[12] = 8;  // height
    dds[16] = 8;  // width
    dds[28] = 4;  // levels
    std::copy_n("DXT1", 4, dds.begin() + 84);
    writeBytes(folder.file("tex.dds"), dds);
    eval("jsb.loadImage('" + folder.file("tex.dds") + "', remember);");
    ASSERT_TRUE(pumpUntilResults(1));
    // DXT1 stores each 4 x 4 block in 8 bytes. The 8 x 8 level takes four blocks, 32 bytes; the 4
    // x 4, 2 x 2 and 1 x 1 levels take one block each. Offsets count from the start of the data,
    // not of the file.
    EXPECT_EQ(eval("var r = results[0]; r.compressed + ' ' + r.numberOfMipmaps + ' ' + "
                   "r.mipmaps.map(function (m) { return m.offset + ':' + m.length; }).join() + ' ' + r.glInternalFormat")
                  .toString(),
              "true 4 0:32,32:8,40:8,48:8 " + std::to_string(0x83F1));
    EXPECT_EQ(resultData(0), Bytes(dds.begin() + 128, dds.end()));
}

TEST_F(ImageLoadingTest, refusals_and_failures_report_and_call_back_as_promised) {
    korrin::testing::PythonHttpServer server(std::string(KORRIN_TEST_DIR) + "/network/fixtures/download_server.py",
                                             {folder.path()});
    // The server shares this folder, so empty.png also serves as the empty download below.
    writeBytes(folder.file("empty.png"), Bytes());
    writeBytes(folder.file("junk.png"), korrin::testing::toBytes("no picture in here"));

    // An empty source calls back at once, before loadImage returns.
    EXPECT_EQ(eval("var sync = 'later'; jsb.loadImage('', function (r) { sync = r === undefined ? 'now' : 'arg'; });"
                   " sync")
                  .toString(),
              "now");

    struct Refusal {
        std::string script;
        std::string report;
    };
    const Refusal refusals[] = {
        {"jsb.loadImage('no/such/file.png', remember)", "File (no/such/file.png) doesn't exist!\n"},
        {"jsb.loadImage('data:image/png;base64,', remember)", "Decode base64 image data failed!\n"},
        {"jsb.loadImage('HTTP://127.0.0.1/x.png', remember)", "File (HTTP://127.0.0.1/x.png) doesn't exist!\n"},
        {"jsb.loadImage('x.png')", "wrong number of arguments: 1, was expecting 2\n"},
        {"jsb.loadImage('x.png', 5)", "js_loadImage : Error processing arguments"},
    };
    // A refused call must leave results empty, because the counts after the downloads start from
    // zero.
    for (const Refusal& refusal : refusals) {
        se::Value result;
        auto log = captureScriptLog([&] { result = eval(refusal.script); });
        EXPECT_TRUE(result.isUndefined()) << refusal.script;
        EXPECT_NE(log.err.find(refusal.report), std::string::npos) << refusal.script << "\n" << log.err;
        EXPECT_NE(log.err.find("Failed to invoke js_loadImage"), std::string::npos) << log.err;
    }

    // Failures that call back: undecodable bytes (no argument), a failed and an
    // empty download (an object with the error text).
    eval("jsb.loadImage('" + folder.file("junk.png") + "', remember);");
    global()->setProperty("missing", se::Value(server.url("/missing.png")));
    global()->setProperty("empty", se::Value(server.url("/empty.png")));
    eval("jsb.loadImage(missing, remember); jsb.loadImage(empty, remember);");
    // The pump runs inside the capture because failures are reported while the loads finish. Its
    // return value is dropped; the next line checks the exact count.
    auto output = captureScriptLog([&] { pumpUntilResults(3); });
    ASSERT_EQ(eval("results.length").toInt32(), 3) << output.err;
    // The three answers can come in any order, so they are counted by kind and not by index.
    EXPECT_EQ(eval("results.filter(function (r) { return r === 'none'; }).length").toInt32(), 1);
    EXPECT_EQ(eval("results.filter(function (r) { return typeof r.errorMsg === 'string'; }).length").toInt32(), 2)
        << "an empty download ends its request too";
    EXPECT_NE(output.err.find("initWithImageFile: " + folder.file("junk.png") + " failed!\n"), std::string::npos);
    EXPECT_NE(output.err.find("Getting image from (" + server.url("/empty.png") + ") failed!\n"), std::string::npos);
}

TEST_F(ImageLoadingTest, saved_png_and_jpeg_read_back_with_pil) {
    struct Case {
        std::string script;
        std::string result;
    };
    const std::string png = folder.file("saved.png");
    const std::string jpg = folder.file("saved.jpg");
    // The list ends with a comma, which a script array literal ignores, so canvas has exactly 24
    // elements.
    eval("var canvas = new Uint8Array([" + [] {
        std::string list;
        for (unsigned char b : kPixels) list += std::to_string(b) + ",";
        return list;
    }() + "]);");
    // Bad arguments give undefined, while a save that is tried and fails gives false. The picture
    // needs 3 * 2 * 4 = 24 bytes, so the 23-byte subarray is one short. Both a typed array and its
    // bare buffer are accepted.
    const Case cases[] = {
        {"jsb.saveImageData(canvas, 3, 2, '" + png + "')", "true"},
        {"jsb.saveImageData(canvas.buffer, 3, 2, '" + jpg + "')", "true"},
        {"jsb.saveImageData(canvas, 3, 2, '" + folder.file("saved.bmp") + "')", "false"},
        {"jsb.saveImageData(canvas.subarray(0, 23), 3, 2, '" + folder.file("short.png") + "')", "false"},
        {"jsb.saveImageData(canvas, 3, 2)", "undefined"},
        {"jsb.saveImageData('pixels', 3, 2, '" + folder.file("text.png") + "')", "undefined"},
    };
    for (const Case& c : cases) {
        se::Value result;
        auto log = captureScriptLog([&] { result = eval(c.script); });
        EXPECT_EQ(result.isUndefined() ? "undefined" : (result.toBoolean() ? "true" : "false"), c.result) << c.script;
    }
    auto log = captureScriptLog([&] { eval("jsb.saveImageData(canvas, 3, 2)"); });
    EXPECT_NE(log.err.find("wrong number of arguments: 3, was expecting 4\n"), std::string::npos);
    log = captureScriptLog([&] { eval("jsb.saveImageData('pixels', 3, 2, 'x.png')"); });
    EXPECT_NE(log.err.find("js_saveImageData : Error processing arguments"), std::string::npos) << log.err;
    EXPECT_FALSE(std::filesystem::exists(folder.file("short.png"))) << "a short buffer writes nothing";

    auto pil = korrin::testing::runCommand(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "print(im.format, im.mode, im.size, im.tobytes().hex())\" " + korrin::testing::shellQuote(png));
    std::string hex;
    for (unsigned char b : kPixels) {
        const char digits[] = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    // The PNG must return the very bytes that went in, including the colour of the pixel with
    // alpha 0.
    EXPECT_EQ(pil.output, "PNG RGBA (3, 2) " + hex + "\n");
    // JPEG is lossy and has no alpha channel, so format, mode and size are compared but not the
    // pixels.
    pil = korrin::testing::runCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                      "im = Image.open(sys.argv[1]); print(im.format, im.mode, im.size)\" " +
                                      korrin::testing::shellQuote(jpg));
    EXPECT_EQ(pil.output, "JPEG RGB (3, 2)\n");
}

}  // namespace

// The shell's launch counter on a real local store and real folders, and the
// context attributes a derived application asks for.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/FileUtils.h"
#include "frameworks/runtime-src/classes/AppDelegate.h"
#include "korrin/scripting/js-bindings/manual/LocalStorage.h"
#include "platform/GLView.h"
#include "support/CodecFixtures.h"
#include "support/FileTestSupport.h"

namespace fs = std::filesystem;

namespace korrin::testing {
namespace {

// Each test gets a fresh fixture and so its own folder and store. TearDown closes the store before
// the folder member is destroyed, so the database file is not removed while still open.
class LaunchCounterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter looks for its hot-update folders under the writable path, so this must point
        // into the temporary folder before any launch is counted.
        FileUtils::getInstance()->setWritablePath(folder.path() + "/");
        localStorageInit(folder.file("jsb.sqlite"));
    }
    void TearDown() override { localStorageFree(); }
    std::string stored() {
        std::string value;
        // The marker keeps a missing item apart from one stored as an empty string.
        return localStorageGetItem("OVNativeLaunchTime", &value) ? value : "(absent)";
    }
    TempFolder folder;
};

TEST_F(LaunchCounterTest, counts_launches_and_wipes_the_hot_update_folders_past_four) {
    struct Case {
        const char* before;  // nullptr: no stored value
        const char* after;
        bool removed;
    };
    // A stored 4 becomes 5 and the folders stay; a stored 5 triggers the wipe and the count
    // returns to 0. Text is read by its leading number: " 7x" is 7, "abc" is 0 and so becomes 1,
    // and "-3" moves up to -2.
    const Case cases[] = {
        {nullptr, "1", false}, {"", "1", false},   {"4", "5", false},  {"5", "0", true},
        {"abc", "1", false},   {" 7x", "0", true}, {"-3", "-2", false}, {"+2", "3", false},
    };
    for (const Case& c : cases) {
        // Made anew for each case, since an earlier one may have wiped both folders.
        writeText(folder.file("remote-asset/a/file.txt"), "asset");
        writeText(folder.file("remote-asset_temp/part.tmp"), "part");
        if (c.before) {
            localStorageSetItem("OVNativeLaunchTime", c.before);
        } else {
            // The value left by the case before would otherwise still be stored.
            localStorageRemoveItem("OVNativeLaunchTime");
        }
        AppDelegate::updateLaunchCounter();
        EXPECT_EQ(stored(), c.after) << (c.before ? c.before : "(absent)");
        EXPECT_EQ(fs::exists(folder.file("remote-asset")), !c.removed) << c.after;
        EXPECT_EQ(fs::exists(folder.file("remote-asset_temp")), !c.removed) << c.after;
    }
    // The file on disk holds it too (read by the sqlite3 tool).
    const CommandResult row =
        runCommand("sqlite3 " + shellQuote(folder.file("jsb.sqlite")) + " \"SELECT value FROM data WHERE key='OVNativeLaunchTime'\"");
    // Index 7 is the last case, "+2", so the tool prints 3 and a newline. A case added at the end
    // needs this index moved along.
    EXPECT_EQ(row.output, std::string(cases[7].after) + "\n");
}

TEST_F(LaunchCounterTest, the_wipe_removes_links_inside_but_never_their_targets) {
    writeText(folder.file("outside/keep.txt"), "precious");
    writeText(folder.file("remote-asset/x.txt"), "x");
    fs::create_directory_symlink(folder.file("outside"), folder.file("remote-asset/link"));
    localStorageSetItem("OVNativeLaunchTime", "5");
    AppDelegate::updateLaunchCounter();
    // symlink_status looks at the entry itself, so even a link with no target left in that place
    // would count as still present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.file("remote-asset"))));
    EXPECT_EQ(readText(folder.file("outside/keep.txt")), "precious");
}

TEST_F(LaunchCounterTest, only_the_temp_folder_present_is_removed_alone) {
    // The main folder is never made here: its absence must neither stop the removal of the temp
    // folder nor keep the count from returning to 0.
    writeText(folder.file("remote-asset_temp/part.tmp"), "part");
    localStorageSetItem("OVNativeLaunchTime", "9");
    AppDelegate::updateLaunchCounter();
    EXPECT_FALSE(fs::exists(folder.file("remote-asset_temp")));
    EXPECT_EQ(stored(), "0");
}

TEST_F(LaunchCounterTest, a_plain_file_named_like_the_folder_is_kept) {
    writeText(folder.file("remote-asset"), "not a folder");
    // At 5 the wipe is due, so the file survives because it is not a directory and not because the
    // count was too low.
    localStorageSetItem("OVNativeLaunchTime", "5");
    AppDelegate::updateLaunchCounter();
    EXPECT_EQ(readText(folder.file("remote-asset")), "not a folder");
}

// A derived application's context attributes must be asked for through its
// own override, which the base class's constructor cannot reach.
class AttributeApplication : public Application {
public:
    // While the base constructor runs, virtual calls reach Application's own version, so a view
    // made there would miss the override.
    AttributeApplication() : Application("depth", 64, 64) {}
    void getContextAttributes(int& pixelFormat, int& depthFormat, int& multisampleCount) override {
        // Keeps the base class's choices, so the view is made with the usual attributes and the
        // flag merely records the call.
        Application::getContextAttributes(pixelFormat, depthFormat, multisampleCount);
        asked = true;
    }
    bool asked = false;
};

TEST(ApplicationContext, a_derived_application_chooses_its_context_attributes) {
    AttributeApplication application;
    EXPECT_FALSE(application.asked) << "no view before the object is whole";
    // Asking for the view is what creates it, and by now the object is complete, so the call
    // reaches the override. The order of these checks matters for that reason.
    ASSERT_NE(application.getView(), nullptr);
    EXPECT_TRUE(application.asked);
}

}  // namespace
}  // namespace korrin::testing

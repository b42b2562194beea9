// The hot-update updater against a Python http.server on 127.0.0.1: a storage
// folder brought from v1 to v2, the version and manifest failures, verification
// (script and native MD5), archives, paths that would leave the storage folder,
// resuming an interrupted update, cancelling, and a swap that cannot be done.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "base/AsyncTaskPool.h"
#include "base/FileUtils.h"
#include "base/Scheduler.h"
#include "base/md5.h"
#include "extension/AssetsManagerEx.h"
#include "support/CodecFixtures.h"
#include "support/FileTestSupport.h"
#include "support/PythonHttpServer.h"

namespace fs = std::filesystem;

namespace korrin::testing {
namespace {

using extension::AssetsManagerEx;
using extension::EventAssetsManagerEx;
using extension::Manifest;
using extension::ManifestAsset;
using State = AssetsManagerEx::State;

// Holds copies of the values the tests look at, so they can be checked after the callback has
// returned.
struct Event {
    int code;
    std::string assetId;
    std::string message;
};

// The files below a folder, relative path -> content (folders and dot files left out).
std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    // A folder that does not exist gives an empty map, because the directory iterator would throw
    // on it.
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Keys are relative to the root, so a file "hot/res/new.txt" is "res/new.txt" when the
        // root is the storage folder, whatever the temporary folder is called.
        if (entry.is_regular_file()) tree[fs::relative(entry.path(), root).string()] = readText(entry.path().string());
    }
    return tree;
}

// Sets up both sides of an update: `served` is what the Python server hands out, `game` holds the
// shipped manifest and the storage folder "hot/". A test usually calls serveVersions, adjusts
// files if it needs to, calls makeManager, starts update or checkUpdate and then pumps until an
// event shows the outcome. The files must be written before makeManager, which builds the manager
// from the manifest and folder on disk.
class AssetsManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pool and the manager are given the same scheduler, and in this fixture only
        // pumpUntil advances it. Without pumping, scheduled work stands still.
        AsyncTaskPool::setScheduler(scheduler);
        server = std::make_unique<PythonHttpServer>(std::string(KORRIN_TEST_DIR) + "/network/fixtures/download_server.py",
                                                    std::vector<std::string>{served.path()});
        // The port is part of each URL in the manifests, so the server must be up before they are
        // written. A failure here skips the test body, but TearDown still runs.
        ASSERT_GT(server->port(), 0);
        // Tests append file names directly, so the final slash is needed. The working folders
        // "hot_temp", "hot_prev" and "hot_next" are siblings of this folder inside `game`.
        storage = game.path() + "/hot/";
        shippedPath = game.path() + "/project.manifest";
    }
    void TearDown() override {
        // The manager is released while the pool and its scheduler still exist. It is null if
        // SetUp failed or the test released it already.
        if (manager) manager->release();
        AsyncTaskPool::destroyInstance();
        AsyncTaskPool::setScheduler(nullptr);
    }

    // A served file and its manifest entry.
    std::string asset(const std::string& path, const std::string& content, bool compressed = false) {
        // The file goes below "v2/", the folder that packageUrl names. The MD5 comes from the same
        // content, so a test can cause a mismatch by overwriting the served file afterwards.
        writeText(served.file("v2/" + path), content);
        // Returns one JSON member without outer braces: for "c.txt" with content "c" that is the
        // quoted name, then an object with the MD5 and size 1.
        return "\"" + path + "\": {\"md5\": \"" + md5Hex(content.data(), content.size()) + "\", \"size\": " +
               std::to_string(content.size()) + (compressed ? ", \"compressed\": true" : "") + "}";
    }
    std::string manifestText(const std::string& version, const std::vector<std::string>& assets,
                             const std::string& manifestQuery = "", bool withVersionFile = true) {
        // The query becomes part of the manifest's own URL, so a manifest can ask the test server
        // for a fault such as "?status=500".
        std::string text = "{\"version\": \"" + version + "\", \"packageUrl\": \"" + server->url("/v2") + "\"," +
                           "\"remoteManifestUrl\": \"" + server->url("/remote.manifest" + manifestQuery) + "\"";
        if (withVersionFile) text += ", \"remoteVersionUrl\": \"" + server->url("/version.manifest") + "\"";
        text += ", \"searchPaths\": [\"res\"], \"assets\": {";
        // A comma goes before each entry but the first, since JSON allows no trailing comma. An
        // empty list gives an empty "assets" object.
        for (size_t i = 0; i < assets.size(); ++i) text += (i ? "," : "") + assets[i];
        return text + "}}";
    }
    // v1 shipped with the game (and installed in the storage folder), v2 on the server.
    void serveVersions(const std::vector<std::string>& v2Assets, const std::string& manifestQuery = "") {
        // This entry is the same in both versions, so the file counts as unchanged and is not
        // downloaded. It is not written to the storage folder either.
        const std::string common = asset("keep.txt", "unchanged");
        // "0" and "1" are not real checksums and only need to differ from the v2 entries.
        // "changed.txt" thus needs a download when v2 lists it, and "old.txt", which v2 lacks, is
        // to be removed.
        writeText(shippedPath, manifestText("1.0", {common, R"("old.txt": {"md5": "0"}, "changed.txt": {"md5": "1"})"},
                                            manifestQuery));
        writeText(storage + "old.txt", "to be removed");
        writeText(storage + "changed.txt", "v1 text");
        std::vector<std::string> all = v2Assets;
        all.push_back(common);
        writeText(served.file("remote.manifest"), manifestText("2.0", all, manifestQuery));
        // The version file carries the number alone. Tests overwrite or remove it after this call
        // to make it disagree with the manifest.
        writeText(served.file("version.manifest"), "{\"version\": \"2.0\"}");
    }
    void makeManager() {
        // The raw pointer must be given back with release(), either by the test, which then sets
        // it to null, or by TearDown.
        manager = new AssetsManagerEx(shippedPath, storage, scheduler);
        // Events pile up across managers, so a test that makes a second one must clear the list
        // first, or an old outcome ends its wait at once.
        manager->setEventCallback([this](EventAssetsManagerEx* event) {
            events.push_back({event->getEventCode(), event->getAssetId(), event->getMessage()});
        });
    }
    bool pumpUntil(const std::function<bool()>& done, int seconds = 20) {
        // The default of 20 seconds gives 2000 passes of at least 10 ms each. The condition is
        // tested before each pass and once more at the end, so a wait that is already satisfied
        // returns without sleeping.
        for (int i = 0; i < seconds * 100 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            scheduler->update(0.01f);
        }
        return done();
    }
    bool sawEvent(int code) const {
        return std::any_of(events.begin(), events.end(), [&](const Event& e) { return e.code == code; });
    }
    std::vector<Event> eventsOf(int code) const {
        std::vector<Event> found;
        for (const Event& e : events) {
            if (e.code == code) found.push_back(e);
        }
        return found;
    }
    // True once a run has reached a final outcome, good or bad, so a failing update does not use
    // up the whole timeout. NEW_VERSION_FOUND is not among them, and tests that stop after
    // checkUpdate must wait for it themselves.
    bool ended() const {
        return sawEvent(EventAssetsManagerEx::UPDATE_FINISHED) || sawEvent(EventAssetsManagerEx::UPDATE_FAILED) ||
               sawEvent(EventAssetsManagerEx::MANIFEST_DOWNLOAD_FAILED) ||
               sawEvent(EventAssetsManagerEx::MANIFEST_PARSE_FAILED) ||
               sawEvent(EventAssetsManagerEx::ALREADY_UP_TO_DATE);
    }

    std::shared_ptr<Scheduler> scheduler = std::make_shared<Scheduler>();
    TempFolder served;
    TempFolder game;
    // Declared after the two folders and so destroyed before them: the server stops while the
    // folder it serves still exists.
    std::unique_ptr<PythonHttpServer> server;
    std::string storage;
    std::string shippedPath;
    AssetsManagerEx* manager = nullptr;
    std::vector<Event> events;
};

TEST_F(AssetsManagerTest, an_update_brings_the_storage_folder_to_the_new_version) {
    serveVersions({asset("changed.txt", "v2 text"), asset("res/new.txt", "new file"), asset("deep/a/b.bin", "bytes")});
    makeManager();
    ASSERT_EQ(manager->getState(), State::UNCHECKED);
    manager->update();
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    // The wait also ends on a failure, so the kind of end is checked separately. At least one
    // event exists by now, which makes back() valid for the message.
    ASSERT_TRUE(sawEvent(EventAssetsManagerEx::UPDATE_FINISHED)) << events.back().message;
    EXPECT_EQ(manager->getState(), State::UP_TO_DATE);
    EXPECT_EQ(eventsOf(EventAssetsManagerEx::ASSET_UPDATED).size(), 3u);
    const auto progress = eventsOf(EventAssetsManagerEx::PROGRESS);
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](const Event& e) {
        return e.message == "Start to update 3 files from remote package.";
    }));
    auto tree = treeOf(storage);
    // The installed manifest must be there, but its text is not compared, so it is taken out
    // before the exact comparison of the rest.
    ASSERT_TRUE(tree.count("project.manifest"));
    tree.erase("project.manifest");
    // An exact match also proves that "old.txt" was removed. "keep.txt" is absent because it did
    // not change between the versions and was never placed in the storage folder.
    EXPECT_EQ(tree, (std::map<std::string, std::string>{
                        {"changed.txt", "v2 text"}, {"res/new.txt", "new file"}, {"deep/a/b.bin", "bytes"}}));
    EXPECT_FALSE(fs::exists(game.path() + "/hot_temp")) << "the temporary folder goes";
    EXPECT_FALSE(fs::exists(game.path() + "/hot_prev"));
    EXPECT_FALSE(fs::exists(game.path() + "/hot_next"));
    const auto& paths = FileUtils::getInstance()->getSearchPaths();
    ASSERT_GE(paths.size(), 2u);
    // The manifest's "res" search path comes ahead of the storage folder itself, so a file in both
    // places is found in "res/" first.
    EXPECT_EQ(paths[0], storage + "res/");
    EXPECT_EQ(paths[1], storage);

    // The next start finds the cached manifest and is up to date.
    manager->release();
    manager = nullptr;
    // Without this, the UPDATE_FINISHED of the first run would satisfy ended() before the second
    // manager had checked anything.
    events.clear();
    makeManager();
    // The shipped manifest on disk still says 1.0, so 2.0 can only come from the copy in the
    // storage folder.
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");
    manager->checkUpdate();
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    EXPECT_TRUE(sawEvent(EventAssetsManagerEx::ALREADY_UP_TO_DATE));
}

TEST_F(AssetsManagerTest, byte_progress_past_any_integer_percentage_still_updates) {
    // A manifest's size of 1 byte for 40 MB: the percentage of the bytes passes 2^31. The server
    // sends zeros slowly (the options ride in on the asset's query), so that progress is
    // reported while they arrive.
    const std::string zeros(40000000, '\0');
    const std::string path = "zeros.bin?zeros=40000000&slow=2&";
    // The entry is built by hand because asset() would record the true size, and it would store a
    // served file where the server is to generate the bytes.
    serveVersions({"\"" + path + "\": {\"md5\": \"" + md5Hex(zeros.data(), zeros.size()) + "\", \"size\": 1}"});
    makeManager();
    manager->update();
    ASSERT_TRUE(pumpUntil([&] { return ended(); }, 60));
    ASSERT_TRUE(sawEvent(EventAssetsManagerEx::UPDATE_FINISHED)) << events.back().message;
    // The query is part of the asset's path, so the installed file carries it in its name too.
    EXPECT_EQ(fs::file_size(storage + path), zeros.size());
    const auto progress = eventsOf(EventAssetsManagerEx::PROGRESS);
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [&](const Event& e) { return e.assetId == path; }))
        << "the byte percentage crossed an integer";
}

TEST_F(AssetsManagerTest, version_and_manifest_failures) {
    struct Case {
        const char* name;
        std::string manifestQuery;
        bool versionFile;
        int expected;
        State state;
    };
    // The two failures leave different states: a manifest that cannot be fetched ends in FAILED,
    // one that cannot be parsed goes back to UNCHECKED.
    const Case cases[] = {
        {"a missing version file is skipped", "", false, EventAssetsManagerEx::NEW_VERSION_FOUND,
         State::READY_TO_UPDATE},
        {"a server error on the manifest", "?status=500", true, EventAssetsManagerEx::MANIFEST_DOWNLOAD_FAILED,
         State::FAILED},
        {"a manifest cut mid-download", "?nolength=1&cut=40", true, EventAssetsManagerEx::MANIFEST_PARSE_FAILED,
         State::UNCHECKED},
    };
    for (const Case& c : cases) {
        // Writes all files again for each case, which also restores the version file that an
        // earlier case removed.
        serveVersions({asset("changed.txt", "v2 text")}, c.manifestQuery);
        if (!c.versionFile) fs::remove(served.file("version.manifest"));
        events.clear();
        makeManager();
        manager->checkUpdate();
        // Waiting for both failure events as well means a wrong outcome ends the wait early. The
        // check after the wait then decides whether it was the expected one.
        EXPECT_TRUE(pumpUntil([&] {
            return sawEvent(c.expected) || sawEvent(EventAssetsManagerEx::MANIFEST_DOWNLOAD_FAILED) ||
                   sawEvent(EventAssetsManagerEx::MANIFEST_PARSE_FAILED);
        })) << c.name;
        EXPECT_TRUE(sawEvent(c.expected)) << c.name;
        EXPECT_EQ(manager->getState(), c.state) << c.name;
        manager->release();
        manager = nullptr;
    }
}

TEST_F(AssetsManagerTest, the_same_version_is_already_up_to_date) {
    serveVersions({});
    // The remote manifest still says 2.0, so the result shows that an equal number in the version
    // file settles the check by itself.
    writeText(served.file("version.manifest"), "{\"version\": \"1.0\"}");
    makeManager();
    manager->checkUpdate();
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    EXPECT_TRUE(sawEvent(EventAssetsManagerEx::ALREADY_UP_TO_DATE));
    EXPECT_EQ(manager->getState(), State::UP_TO_DATE);
    EXPECT_FALSE(fs::exists(game.path() + "/hot_temp"));
}

// The installed "1.0" against remote versions that differ from it in the
// fourth number alone ("1.0" reads as 1.0.0.0).
TEST_F(AssetsManagerTest, the_fourth_version_number_decides_an_update) {
    struct Case {
        const char* remote;
        int expected;
    };
    const Case cases[] = {
        {"1.0.0.1", EventAssetsManagerEx::NEW_VERSION_FOUND},
        {"1.0.0.0", EventAssetsManagerEx::ALREADY_UP_TO_DATE},
        {"1.0.0.12", EventAssetsManagerEx::NEW_VERSION_FOUND},
    };
    for (const Case& c : cases) {
        serveVersions({asset("changed.txt", "v2 text")});
        writeText(served.file("version.manifest"), std::string("{\"version\": \"") + c.remote + "\"}");
        // The manifest gets the same number as the version file, so both sources agree on the
        // remote version in each case.
        writeText(served.file("remote.manifest"), manifestText(c.remote, {asset("changed.txt", "v2 text")}));
        events.clear();
        makeManager();
        manager->checkUpdate();
        // The second condition is needed because a found version is not a final outcome for
        // ended(), and checkUpdate goes no further.
        EXPECT_TRUE(pumpUntil([&] { return ended() || sawEvent(EventAssetsManagerEx::NEW_VERSION_FOUND); }))
            << c.remote;
        EXPECT_TRUE(sawEvent(c.expected)) << c.remote;
        manager->release();
        manager = nullptr;
    }
}

TEST_F(AssetsManagerTest, a_failed_verification_fails_the_file_and_a_retry_fetches_it_again) {
    serveVersions({asset("changed.txt", "v2 text")});
    makeManager();
    bool accept = false;
    // The callback holds `accept` by reference, so setting it to true later changes the verdict
    // for the retry without installing a new callback.
    manager->setVerifyCallback([&](const std::string&, ManifestAsset) { return accept; });
    manager->update();
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    const auto failed = eventsOf(EventAssetsManagerEx::ASSET_UPDATE_FAILED);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].assetId, "changed.txt");
    EXPECT_EQ(failed[0].message, "Asset file verification failed after downloaded");
    EXPECT_TRUE(sawEvent(EventAssetsManagerEx::UPDATE_FAILED));
    EXPECT_EQ(readText(storage + "changed.txt"), "v1 text") << "the old version is untouched";
    accept = true;
    // The old UPDATE_FAILED must go, or the wait after the retry would end before the file was
    // fetched again.
    events.clear();
    manager->downloadFailedAssets();
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    EXPECT_TRUE(sawEvent(EventAssetsManagerEx::UPDATE_FINISHED));
    EXPECT_EQ(readText(storage + "changed.txt"), "v2 text");
}

TEST_F(AssetsManagerTest, without_a_verify_callback_the_md5_of_the_file_decides) {
    serveVersions({asset("changed.txt", "v2 text")});
    // The manifest keeps the MD5 of "v2 text" while the server now sends other content. The order
    // matters, since serveVersions and asset() write this file too.
    writeText(served.file("v2/changed.txt"), "tampered on the server");
    makeManager();
    manager->update();
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    const auto failed = eventsOf(EventAssetsManagerEx::ASSET_UPDATE_FAILED);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].message, "Asset file verification failed after downloaded");
    EXPECT_EQ(readText(storage + "changed.txt"), "v1 text");
}

TEST_F(AssetsManagerTest, asset_paths_that_leave_the_storage_folder_are_refused) {
    // One good entry and four bad ones: a parent step, an absolute path, a backslash and a path
    // that climbs out midway, as "x/../../y.txt" comes down to "../y.txt". The last two have
    // harmless names, so the "path" field must be checked and not just the key.
    serveVersions({asset("changed.txt", "v2 text"), R"("../escape.txt": {"md5": "a"})", R"("/abs.txt": {"md5": "b"})",
                   R"("win": {"path": "a\\b.txt", "md5": "c"})", R"("dots": {"path": "x/../../y.txt", "md5": "d"})"});
    // A removed entry with such a path must not delete anything outside either.
    writeText(game.path() + "/outside.txt", "precious");
    // The shipped manifest now lists "../outside.txt" and v2 does not, which makes it a candidate
    // for removal.
    writeText(shippedPath, manifestText("1.0", {asset("keep.txt", "unchanged"), R"("../outside.txt": {"md5": "0"})"}));
    const auto before = treeOf(game.path());
    makeManager();
    manager->update();
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    auto failed = eventsOf(EventAssetsManagerEx::ASSET_UPDATE_FAILED);
    // Exactly four failures means that "changed.txt" passed and that a bad path does not stop the
    // other entries from being handled.
    ASSERT_EQ(failed.size(), 4u);
    for (const Event& e : failed) EXPECT_EQ(e.message, "Invalid asset path") << e.assetId;
    EXPECT_TRUE(sawEvent(EventAssetsManagerEx::UPDATE_FAILED));
    EXPECT_EQ(readText(game.path() + "/outside.txt"), "precious");
    for (const auto& entry : treeOf(game.path())) {
        const std::string& path = entry.first;
        // rfind with position 0 is a prefix test. A file may be new only below the two working
        // folders, and any other path must have been there before the update.
        EXPECT_TRUE(path.rfind("hot/", 0) == 0 || path.rfind("hot_temp/", 0) == 0 || before.count(path))
            << "written outside the two folders: " << path;
    }
}

TEST_F(AssetsManagerTest, a_compressed_asset_is_unpacked_into_its_folder_and_removed) {
    ASSERT_TRUE(runFixtureScript("zip_packages.py", served.file("zips")));
    const std::string package = readText(served.file("zips/good.zip"));
    // The archive's raw bytes are served again as "v2/pack.zip", and the last argument marks the
    // entry as compressed so that the manager unpacks it.
    serveVersions({asset("pack.zip", package, true)});
    makeManager();
    manager->update();
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    ASSERT_TRUE(sawEvent(EventAssetsManagerEx::UPDATE_FINISHED));
    EXPECT_TRUE(sawEvent(EventAssetsManagerEx::DECOMPRESS_STARTED));
    // Entries are unpacked relative to the archive's own folder. "pack.zip" lies at the top of the
    // storage folder, so "pkg/" appears there as well.
    EXPECT_EQ(readText(storage + "pkg/a.txt"), "alpha");
    EXPECT_EQ(readText(storage + "pkg/sub/b.txt").size(), 4000u);
    EXPECT_FALSE(fs::exists(storage + "pack.zip")) << "the archive goes once unpacked";
}

// A manager made before the file utilities were replaced works through the ones of the moment
// (it kept the first singleton, which the replacement deleted).
TEST(AssetsManagerFiles, go_through_the_file_utilities_of_the_moment) {
    TempFolder folder;
    writeText(folder.file("project.manifest"), R"({"version": "1.0", "assets": {}})");
    // The manager must exist before the delegate is replaced, and it gets no manifest path, so the
    // load below is the one that needs the new file utilities.
    auto* manager = new AssetsManagerEx("", folder.file("hot"));
    auto* replacement = new CountingFileUtils();
    FileUtils::setDelegate(replacement);
    EXPECT_TRUE(manager->loadLocalManifest(folder.file("project.manifest")));
    EXPECT_GT(replacement->reads, 0);
    // The manager is released while the replacement is still installed, and only then is the
    // delegate withdrawn.
    manager->release();
    FileUtils::setDelegate(nullptr);
}

TEST(AssetsManagerUnzip, hostile_archives_fail_and_write_nothing_outside) {
    TempFolder folder;
    ASSERT_TRUE(runFixtureScript("zip_packages.py", folder.file("zips")));
    struct Case {
        const char* archive;
        bool ok;
    };
    const Case cases[] = {
        {"good.zip", true},       {"parent.zip", false}, {"absolute.zip", false}, {"backslash.zip", false},
        {"drive.zip", false},     {"long_name.zip", false}, {"symlink.zip", false}, {"bad_crc.zip", false},
        {"truncated.zip", false}, {"overlapping.zip", false},
    };
    for (const Case& c : cases) {
        // Each archive gets a folder of its own two levels down, so an entry that climbs one level
        // would land in "work/" and one that climbs two in the top folder. The checks after the
        // loop look in both places.
        const std::string work = folder.file(std::string("work/") + c.archive + "/");
        fs::create_directories(work);
        fs::copy_file(folder.file(std::string("zips/") + c.archive), work + "p.zip");
        EXPECT_EQ(AssetsManagerEx::unzipPackage(work + "p.zip"), c.ok) << c.archive;
    }
    EXPECT_FALSE(fs::exists("/abs.txt"));
    EXPECT_FALSE(fs::exists(folder.file("x.txt")));
    EXPECT_FALSE(fs::exists(folder.file("work/x.txt")));
    // is_symlink looks at the link itself, so a link whose target does not exist would be noticed
    // too, where exists() would report nothing.
    EXPECT_FALSE(fs::is_symlink(folder.file("work/symlink.zip/link")));
}

TEST_F(AssetsManagerTest, an_interrupted_update_resumes_with_the_unfinished_files_only) {
    serveVersions({asset("changed.txt", "v2 text"), asset("res/new.txt", "new file")});
    // The working copy of a run killed after "changed.txt" had arrived.
    const std::string temp = game.path() + "/hot_temp/";
    // Starts from the v2 manifest text, so its entries match what the server offers. The states
    // set below record how far the earlier run got.
    auto* working = new Manifest(readText(served.file("remote.manifest")), temp);
    working->setAssetState("changed.txt", ManifestAsset::DOWNLOADED);
    working->setAssetState("res/new.txt", ManifestAsset::DOWNLOADING);
    working->setUpdating(true);
    fs::create_directories(temp);
    working->writeToFile(temp + "project.manifest.temp");
    working->release();
    // The finished file must really be in the temporary folder, because it will be installed from
    // there and not downloaded again.
    writeText(temp + "changed.txt", "v2 text");
    makeManager();
    // Clears what the server has recorded, so the stats read at the end cover this update alone.
    server->get("/reset");
    manager->update();
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    ASSERT_TRUE(sawEvent(EventAssetsManagerEx::UPDATE_FINISHED));
    EXPECT_TRUE(manager->isResuming());
    const auto progress = eventsOf(EventAssetsManagerEx::PROGRESS);
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](const Event& e) {
        // Two files differ from v1, one is marked as downloaded, and so one remains.
        return e.message == "Resuming from previous unfinished update, 1 files remains to be finished.";
    }));
    const std::string stats = server->get("/stats");
    EXPECT_NE(stats.find("/v2/res/new.txt"), std::string::npos) << stats;
    EXPECT_EQ(stats.find("/v2/changed.txt"), std::string::npos) << "a finished file is not fetched again: " << stats;
    EXPECT_EQ(readText(storage + "changed.txt"), "v2 text");
    EXPECT_EQ(readText(storage + "res/new.txt"), "new file");
}

TEST_F(AssetsManagerTest, a_cancelled_update_never_finishes_and_keeps_the_working_copy) {
    serveVersions({asset("changed.txt", "v2 text"), asset("res/new.txt", "new file"), asset("c.txt", "c")});
    makeManager();
    // With one download at a time, the cancel on the first finished file comes while the update
    // still has files to go.
    manager->setMaxConcurrentTask(1);
    // This replaces the callback from makeManager, so it has to record the events itself as well
    // as cancel.
    manager->setEventCallback([this](EventAssetsManagerEx* event) {
        events.push_back({event->getEventCode(), event->getAssetId(), event->getMessage()});
        if (event->getEventCode() == EventAssetsManagerEx::ASSET_UPDATED) manager->cancelUpdate();
    });
    manager->update();
    ASSERT_TRUE(pumpUntil([&] { return !eventsOf(EventAssetsManagerEx::ASSET_UPDATED).empty(); }));
    // The condition is never true, so this simply pumps for one more second and gives a late
    // finish the time to show up. The result is of no interest.
    pumpUntil([] { return false; }, 1);
    EXPECT_FALSE(sawEvent(EventAssetsManagerEx::UPDATE_FINISHED));
    EXPECT_EQ(manager->getState(), State::READY_TO_UPDATE);
    EXPECT_EQ(readText(storage + "changed.txt"), "v1 text");
    EXPECT_TRUE(fs::exists(game.path() + "/hot_temp/project.manifest.temp"));
}

TEST_F(AssetsManagerTest, a_swap_that_cannot_be_done_keeps_the_old_version_and_fails) {
    serveVersions({asset("changed.txt", "v2 text")});
    makeManager();
    manager->update();
    // The storage folder's parent becomes read-only once the file has arrived.
    manager->setEventCallback([this](EventAssetsManagerEx* event) {
        // Recording has to go on here, because the new callback takes the place of the one that
        // filled the list.
        events.push_back({event->getEventCode(), event->getAssetId(), event->getMessage()});
        if (event->getEventCode() == EventAssetsManagerEx::ASSET_UPDATED) {
            // A process with root's permission override ignores mode bits, so the override has to
            // go before the chmod can have an effect.
            dropPermissionOverride();
            // Renaming or creating an entry needs write permission on the parent folder. The
            // folders inside keep their own modes, so the downloaded file stays where it is and
            // only the swap is blocked.
            chmod(game.path().c_str(), 0555);
        }
    });
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    // Write permission returns before the checks, so a failed check cannot leave behind a folder
    // that resists removal.
    chmod(game.path().c_str(), 0755);
    EXPECT_TRUE(sawEvent(EventAssetsManagerEx::UPDATE_FAILED));
    EXPECT_FALSE(sawEvent(EventAssetsManagerEx::UPDATE_FINISHED));
    EXPECT_EQ(manager->getState(), State::FAILED);
    EXPECT_EQ(readText(storage + "changed.txt"), "v1 text");
    EXPECT_EQ(readText(storage + "old.txt"), "to be removed");
    EXPECT_TRUE(fs::exists(game.path() + "/hot_temp/changed.txt")) << "the download stays for a retry";
}

TEST(AssetsManagerStorage, a_swap_cut_short_leaves_the_old_version_whole) {
    TempFolder game;
    const std::string storage = game.path() + "/hot/";
    // A process killed between moving the old version aside and moving the new one in.
    writeText(game.path() + "/hot_prev/a.txt", "old");
    // With "hot" missing and both siblings present, the half assembled folder must not be taken
    // for the new version.
    writeText(game.path() + "/hot_next/a.txt", "half assembled");
    // Building the manager is enough for the recovery: no update is started and the scheduler is
    // not advanced before the checks.
    auto* manager = new AssetsManagerEx("", storage, std::make_shared<Scheduler>());
    EXPECT_EQ(readText(storage + "a.txt"), "old");
    EXPECT_FALSE(fs::exists(game.path() + "/hot_prev"));
    EXPECT_FALSE(fs::exists(game.path() + "/hot_next"));
    manager->release();
}

}  // namespace
}  // namespace korrin::testing

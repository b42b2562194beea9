// FileUtils on the real file system: search paths and resolution order, the
// full-path cache, whole-file reads, atomic writes, normalisation, listings,
// directory operations and zip entries (archives made by Python's zipfile).
#include "base/FileUtils.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Device.h"
#include "support/FileTestSupport.h"

namespace korrin {
namespace {

using testing::readText;
using testing::runCommand;
using testing::shellQuote;
using testing::TempFolder;
using testing::writeText;
namespace fs = std::filesystem;

// Points the shared FileUtils at a new temporary folder before each test. Files under root are
// found by relative name, while files made with at() lie beside root and need a search path or an
// absolute name.
class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        files = FileUtils::getInstance();
        ASSERT_NE(files, nullptr);
        root = tmp.path() + "/root/";
        fs::create_directories(root);
        // The empty list leaves root as the one search path, and the single empty resolution entry
        // means names are tried as they stand, with no extra directory.
        files->setDefaultResourceRootPath(root);
        files->setSearchPaths({});
        files->setSearchResolutionsOrder({""});
    }

    std::string at(const std::string& relative) const { return tmp.path() + "/" + relative; }

    // A directory is read in no fixed order, so listings are compared only after both sides are
    // sorted.
    std::vector<std::string> sorted(std::vector<std::string> list) const {
        std::sort(list.begin(), list.end());
        return list;
    }

    TempFolder tmp;
    std::string root;
    // The shared instance, not owned by the fixture. Whatever a test sets on it stays set until
    // something else changes it.
    FileUtils* files = nullptr;
};

// ---------------------------------------------------------------------------
// Search paths and lookup

TEST_F(FileUtilsTest, lookup_takes_first_search_path_then_first_resolution_directory) {
    writeText(at("a/x.png"), "a");
    writeText(at("b/x.png"), "b");
    writeText(at("a/img/sd/y.png"), "a-sd");
    writeText(at("b/img/hd/y.png"), "b-hd");
    writeText(at("b/img/hd/z.png"), "b-hd");
    writeText(at("b/img/z.png"), "b-plain");
    files->setSearchPaths({at("a"), at("b")});
    // For img/y.png the lookup tries a/img/hd/y.png, then finds a/img/sd/y.png and stops, so b is
    // not reached. The file x.png lies in no resolution directory and is found through the empty
    // entry that the setter adds at the end.
    files->setSearchResolutionsOrder({"hd", "sd"});

    EXPECT_EQ(files->fullPathForFilename("x.png"), at("a/x.png"));
    // The search path is the outer loop: a's "sd" wins over b's "hd".
    EXPECT_EQ(files->fullPathForFilename("img/y.png"), at("a/img/sd/y.png"));
    // Within one search path the first resolution directory wins; the
    // resolution directory sits between the name's directory and its file.
    EXPECT_EQ(files->fullPathForFilename("img/z.png"), at("b/img/hd/z.png"));
    // A miss is reported as an empty string, so callers have to test for that before they use the
    // path.
    EXPECT_EQ(files->fullPathForFilename("missing.png"), "");
    EXPECT_EQ(files->fullPathForFilename(""), "");
}

TEST_F(FileUtilsTest, search_path_lists_are_built_from_the_default_root) {
    struct Case {
        std::vector<std::string> original;
        std::vector<std::string> expected;
    };
    // Relative entries are put under the root, absolute ones are kept, and both end in a slash.
    // The root comes last unless the list already names it, as the second row shows.
    const Case cases[] = {
        {{"res"}, {root + "res/", root}},
        {{root}, {root}},
        {{"/abs/dir"}, {"/abs/dir/", root}},
        {{"one/", "two"}, {root + "one/", root + "two/", root}},
        {{}, {root}},
    };
    for (const Case& c : cases) {
        files->setSearchPaths(c.original);
        EXPECT_EQ(files->getSearchPaths(), c.expected) << c.original.size() << " entries";
        // The original list keeps the entries just as given, without slashes or the root, so that
        // the full list can be built again from it.
        EXPECT_EQ(files->getOriginalSearchPaths(), c.original);
    }

    files->setSearchPaths({"res"});
    files->addSearchPath("front", true);
    // Without the front flag the entry goes to the very end, behind the root, so it is searched
    // after the default folder.
    files->addSearchPath("/back");
    EXPECT_EQ(files->getSearchPaths(),
              (std::vector<std::string>{root + "front/", root + "res/", root, "/back/"}));
    EXPECT_EQ(files->getOriginalSearchPaths(), (std::vector<std::string>{"front", "res", "/back"}));

    // A new root rebuilds the search paths from the original list.
    const std::string other = at("other/");
    // The rebuild puts the root at the end again, so /back/ now stands ahead of it, unlike after
    // addSearchPath. The slash missing here is added by the setter.
    files->setDefaultResourceRootPath(at("other"));
    EXPECT_EQ(files->getDefaultResourceRootPath(), other);
    EXPECT_EQ(files->getSearchPaths(), (std::vector<std::string>{other + "front/", other + "res/", "/back/", other}));
}

TEST_F(FileUtilsTest, resolution_order_gets_slashes_and_a_final_empty_entry) {
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> expected;
    };
    // The empty entry stands for the plain file name. It is added only when the list lacks one,
    // keeps its place when given, and gets no slash of its own.
    const Case cases[] = {
        {{"hd"}, {"hd/", ""}},
        {{"hd", ""}, {"hd/", ""}},
        {{"", "sd/"}, {"", "sd/"}},
    };
    for (const Case& c : cases) {
        files->setSearchResolutionsOrder(c.given);
        EXPECT_EQ(files->getSearchResolutionsOrder(), c.expected);
    }
    files->setSearchResolutionsOrder({"hd"});
    files->addSearchResolutionsOrder("xhd", true);
    // Appending does not move the empty entry, so the plain name is tried before ld/.
    files->addSearchResolutionsOrder("ld");
    EXPECT_EQ(files->getSearchResolutionsOrder(), (std::vector<std::string>{"xhd/", "hd/", "", "ld/"}));
}

TEST_F(FileUtilsTest, cached_full_path_survives_add_search_path_until_the_cache_is_emptied) {
    writeText(at("a/x.png"), "a");
    writeText(at("b/x.png"), "b");
    files->setSearchPaths({at("b")});
    // This lookup matters beyond its own check: it puts b's answer in the cache, which the next
    // expectations depend on.
    ASSERT_EQ(files->fullPathForFilename("x.png"), at("b/x.png"));

    files->addSearchPath(at("a"), true);
    EXPECT_EQ(files->fullPathForFilename("x.png"), at("b/x.png")) << "warm cache keeps the old answer";
    files->purgeCachedEntries();
    EXPECT_EQ(files->fullPathForFilename("x.png"), at("a/x.png"));

    // setSearchPaths with the same list still empties the cache.
    files->setSearchPaths({at("b")});
    ASSERT_EQ(files->fullPathForFilename("x.png"), at("b/x.png"));
    // With the file gone, only the cache can still supply this path, so a cached answer is no
    // proof that the file exists.
    fs::remove(at("b/x.png"));
    EXPECT_EQ(files->fullPathForFilename("x.png"), at("b/x.png")) << "cached even after the file went";
    files->setSearchPaths(files->getOriginalSearchPaths());
    EXPECT_EQ(files->fullPathForFilename("x.png"), "");
}

TEST_F(FileUtilsTest, absolute_name_is_normalised_and_not_checked) {
    // Neither the file nor its folder exists, yet the lookup returns a path: the dot is dropped
    // and sub is cancelled by the two dots after it. For absolute names a non-empty result says
    // nothing about existence, and isFileExist has to be asked.
    const std::string name = at("nowhere/./sub/../file.txt");
    EXPECT_EQ(files->fullPathForFilename(name), at("nowhere/file.txt"));
    EXPECT_FALSE(files->isFileExist(name));
    EXPECT_TRUE(files->isAbsolutePath("/x"));
    EXPECT_FALSE(files->isAbsolutePath("x/y"));
    EXPECT_FALSE(files->isAbsolutePath("C:/x")) << "no drive letters here";
    EXPECT_FALSE(files->isAbsolutePath(""));
}

TEST_F(FileUtilsTest, lookup_dictionary_redirects_names_of_version_1_only) {
    // Both files exist, so the lookup of a.png can succeed with or without the redirect, and the
    // returned path tells which one happened.
    writeText(root + "b.png", "b");
    writeText(root + "a.png", "a");
    const char* plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>metadata</key><dict><key>version</key><integer>%d</integer></dict>
<key>filenames</key><dict><key>a.png</key><string>b.png</string></dict>
</dict></plist>)";
    char text[512];
    // The same text is written twice with only the version number changed, so the version alone
    // decides whether the mapping is taken. The third file has a string where the metadata
    // dictionary belongs.
    snprintf(text, sizeof(text), plist, 2);
    writeText(root + "lookup-v2.plist", text);
    snprintf(text, sizeof(text), plist, 1);
    writeText(root + "lookup-v1.plist", text);
    writeText(root + "lookup-bad.plist",
              "<plist><dict><key>metadata</key><string>1</string>"
              "<key>filenames</key><dict><key>a.png</key><string>b.png</string></dict></dict></plist>");

    files->loadFilenameLookupDictionaryFromFile("lookup-v2.plist");
    files->loadFilenameLookupDictionaryFromFile("lookup-bad.plist");
    files->loadFilenameLookupDictionaryFromFile("no-such.plist");
    // None of the three loads may leave a mapping behind. This lookup also caches the direct
    // answer for a.png, which the successful load below has to override.
    EXPECT_EQ(files->fullPathForFilename("a.png"), root + "a.png");

    files->loadFilenameLookupDictionaryFromFile("lookup-v1.plist");
    EXPECT_EQ(files->fullPathForFilename("a.png"), root + "b.png");
    // The name is redirected first and then joined to the directory of the second path. Nothing is
    // looked up on disk, so the folder need not exist.
    EXPECT_EQ(files->fullPathFromRelativeFile("a.png", "/some/dir/main.js"), "/some/dir/b.png");
    // There is no dictionary entry for c.png and no directory in main.js, so the name comes back
    // unchanged.
    EXPECT_EQ(files->fullPathFromRelativeFile("c.png", "main.js"), "c.png");
    // Cached under the name as asked: removing the target does not matter.
    fs::remove(root + "b.png");
    EXPECT_EQ(files->fullPathForFilename("a.png"), root + "b.png");
}

TEST_F(FileUtilsTest, directories_are_found_by_is_directory_exist_only) {
    fs::create_directories(root + "levels/hd");
    fs::create_directories(at("elsewhere"));
    files->setSearchResolutionsOrder({"hd"});

    EXPECT_EQ(files->fullPathForFilename("levels"), "") << "the lookup wants a file";
    EXPECT_TRUE(files->isDirectoryExist("levels"));
    // The same call came back empty two lines earlier. The check in between stored the directory
    // in the cache that this lookup reads, so the order of these calls matters.
    EXPECT_EQ(files->fullPathForFilename("levels"), root + "levels");
    // Here the resolution directory follows the whole name: "levels/" + "hd/" first.
    EXPECT_TRUE(files->isDirectoryExist("levels/"));
    EXPECT_EQ(files->fullPathForFilename("levels/"), root + "levels/hd/");
    EXPECT_TRUE(files->isDirectoryExist(at("elsewhere")));
    EXPECT_FALSE(files->isDirectoryExist("nothing"));
    EXPECT_FALSE(files->isDirectoryExist(at("nothing")));
}

TEST_F(FileUtilsTest, lookups_from_worker_threads_race_with_search_path_changes) {
    writeText(at("a/x.png"), "a");
    writeText(at("b/x.png"), "b");
    const std::string a = at("a/x.png");
    const std::string b = at("b/x.png");
    // From here on x.png can be found in a or in b whatever the timing, which lets the workers
    // treat any other answer, including an empty one, as an error.
    files->setSearchPaths({at("a")});

    std::atomic<bool> stop{false};
    // Workers only count their errors, and the main thread checks the total once they have
    // finished.
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            while (!stop.load()) {
                const std::string found = files->fullPathForFilename("x.png");
                if (found != a && found != b) {
                    ++wrong;
                }
                files->isFileExist("x.png");
            }
        });
    }
    for (int round = 0; round < 300; ++round) {
        // Odd rounds choose a and even ones b. The last round is 299, so the test ends on a, as
        // the final check needs.
        files->setSearchPaths({at(round % 2 ? "a" : "b")});
        // No hd directory exists, so rounds that set it only lengthen the lookup before it falls
        // back to the plain name.
        files->setSearchResolutionsOrder({round % 3 ? "hd" : ""});
        // Emptying the cache makes the workers search the disk again instead of repeating a stored
        // answer.
        files->purgeCachedEntries();
    }
    stop = true;
    // The workers hold references to locals of this test, so they have to end before those go out
    // of scope.
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // The last round searched "a" only. A lookup that ran its stat calls under
    // older search paths must not have left its answer in the cache.
    EXPECT_EQ(files->fullPathForFilename("x.png"), a);
}

// ---------------------------------------------------------------------------
// Path texts

TEST_F(FileUtilsTest, normalize_path_resolves_whole_dot_components_only) {
    // A name is dropped together with the two dots after it, and dots with nothing left to cancel
    // stay: in a/../../b the first pair removes a and the second remains, giving ../b. A relative
    // path that cancels out entirely becomes a single dot, while empty input stays empty. For
    // a/..//x, removing a/../ would leave /x, so the extra slash goes as well. A trailing slash is
    // kept when a name still stands before it.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b/../c", "a/c"},
        {"x/./y/.", "x/y"},
        {"../a", "../a"},
        {"../../a/b", "../../a/b"},
        {"a/../../b", "../b"},
        {"a..b/c", "a..b/c"},
        {"a/b..c/../d", "a/d"},
        {"a/..b/c", "a/..b/c"},
        {"/r/a../b", "/r/a../b"},
        {"/root/a/./b/", "/root/a/b/"},
        {"/root/a/../", "/root/"},
        {"/a/..", "/"},
        {"/../a", "/../a"},
        {"./a/../b", "./b"},
        {"a/././b", "a/b"},
        {"a//b", "a//b"},
        // A relative path stays relative: callers join it under a search path.
        {"a/..//x", "x"},
        {"a/b/../..//x", "x"},
        {"a/../", "."},
        {"a/b/..", "a"},
        {"a/..", "."},
        {"", ""},
        {"/", "/"},
        {"file.txt", "file.txt"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(files->normalizePath(input), expected) << "input: " << input;
    }
}

TEST_F(FileUtilsTest, extension_and_directory_of_a_path) {
    struct Case {
        const char* path;
        const char* extension;
        const char* dir;
    };
    // Extensions come back in lower case, while directories keep their case. The directory is also
    // normalised, so a/b/../c turns into a/c, and a path without a slash gives an empty one.
    const Case cases[] = {
        {"Maps.old/Image.PNG", ".png", "Maps.old"},
        {"maps.old/readme", ".old/readme", "maps.old"},  // the last '.' of the whole path counts
        {"noext", "", ""},
        {"a/b/../c/d.TAR.gz", ".gz", "a/c"},
        {"/abs/f", "", "/abs"},
        {"x..y/f", ".y/f", "x..y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files->getFileExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(files->getFileDir(c.path), c.dir) << c.path;
    }
}

// ---------------------------------------------------------------------------
// Reads

TEST_F(FileUtilsTest, whole_file_reads_report_their_status) {
    // The explicit length is needed because the zero byte would otherwise end the string after its
    // first letter. Together with the 0xff byte it shows that reads are binary.
    const std::string binary("a\0b\xff", 4);
    writeText(root + "bin.dat", binary);
    writeText(root + "empty.dat", "");
    fs::create_directories(root + "dir");

    std::string text;
    EXPECT_EQ(files->getContents("bin.dat", &text), FileUtils::Status::Ok);
    EXPECT_EQ(text, binary);
    EXPECT_EQ(files->getStringFromFile("bin.dat"), binary);
    Data data = files->getDataFromFile(root + "bin.dat");
    ASSERT_EQ(data.getSize(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.getBytes()), 4), binary);

    struct Case {
        const char* name;
        FileUtils::Status expected;
    };
    const Case cases[] = {
        {"", FileUtils::Status::NotFound},
        {"missing.dat", FileUtils::Status::NotFound},
        {"dir", FileUtils::Status::NotFound},  // a directory is never found by name
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(files->getContents(c.name, &out), c.expected) << c.name;
    }
    Data out;
    // Absolute names skip the search, so a missing file is noticed only when it is opened. That is
    // why the status differs from the NotFound of the relative names above.
    EXPECT_EQ(files->getContents(root + "missing.dat", &out), FileUtils::Status::OpenFailed);
    EXPECT_EQ(files->getContents(root + "dir", &out), FileUtils::Status::OpenFailed);
    EXPECT_TRUE(out.isEmpty());

    // An empty file reads as Ok and leaves the buffer as it was.
    std::string kept = "kept";
    // A caller that reuses one buffer for several reads must clear it first, because Ok does not
    // mean that the buffer was filled from this file.
    EXPECT_EQ(files->getContents("empty.dat", &kept), FileUtils::Status::Ok);
    EXPECT_EQ(kept, "kept");
    EXPECT_TRUE(files->getDataFromFile("empty.dat").isEmpty());

    // A buffer that cannot grow makes the read fail, not write past its end.
    struct RefusingBuffer : ResizableBuffer {
        // Since data() returns null, a read that ignored the refusal would write through a null
        // pointer.
        bool resize(size_t) override { return false; }
        void* data() override { return nullptr; }
    } refusing;
    EXPECT_EQ(files->getContents("bin.dat", &refusing), FileUtils::Status::ReadFailed);

    // The odd start value shows that the size is set to zero on failure and not merely left alone.
    ssize_t size = 99;
    EXPECT_EQ(files->getFileData("missing.dat", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
    // The block is the caller's to release with free.
    unsigned char* bytes = files->getFileData("bin.dat", "rb", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(bytes[3], 0xff);
    free(bytes);
}

TEST(ResizableBufferAdapterTest, data_adapter_refuses_sizes_beyond_int32_and_keeps_contents) {
    Data data;
    data.copy(reinterpret_cast<const unsigned char*>("abc"), 3);
    ResizableBufferAdapter<Data> buffer(&data);
    // Data keeps its size in an int32_t, where 2147483648 does not fit. The request has to be
    // turned down before the held block is touched, as the checks below confirm.
    EXPECT_FALSE(buffer.resize(static_cast<size_t>(INT32_MAX) + 1));
    ASSERT_EQ(data.getSize(), 3);
    EXPECT_EQ(data.getBytes()[2], 'c');
    // Growing keeps the old bytes at the front. What the two added bytes contain is not checked.
    EXPECT_TRUE(buffer.resize(5));
    EXPECT_EQ(data.getSize(), 5);
    EXPECT_EQ(data.getBytes()[0], 'a');
    EXPECT_TRUE(buffer.resize(0));
    EXPECT_TRUE(data.isEmpty());
}

// ---------------------------------------------------------------------------
// Writes

TEST_F(FileUtilsTest, write_replaces_the_file_and_leaves_no_temporary_behind) {
    const std::string path = at("out/save.txt");
    fs::create_directories(at("out"));
    // The first text is longer than the second, so leftovers from it would show if the file were
    // overwritten in place without being cut.
    ASSERT_TRUE(files->writeStringToFile("first version, longer", path));
    // A replacement is a new file with a mode of its own, so the writer has to carry this one
    // over.
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(files->writeStringToFile("second", path));
    EXPECT_EQ(readText(path), "second");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the replaced file keeps its mode";

    Data data;
    data.copy(reinterpret_cast<const unsigned char*>("\x01\x02"), 2);
    ASSERT_TRUE(files->writeDataToFile(data, path));
    EXPECT_EQ(readText(path), "\x01\x02");
    // An empty Data is a valid thing to write and leaves an empty file.
    ASSERT_TRUE(files->writeDataToFile(Data(), path));
    EXPECT_EQ(readText(path), "");

    // A leftover from any of the writes above would turn up here as a second name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(at("out"))) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"save.txt"});

    // The writer does not create missing folders, and it turns down a directory or an empty path
    // as the target.
    EXPECT_FALSE(files->writeStringToFile("x", at("no/such/folder/f.txt")));
    EXPECT_FALSE(files->writeStringToFile("x", at("out")));
    EXPECT_FALSE(files->writeStringToFile("x", ""));
}

TEST_F(FileUtilsTest, short_write_fails_and_keeps_the_old_file) {
    const std::string path = at("save.dat");
    writeText(path, "old contents");
    // A file-size limit makes write(2) stop short with EFBIG: a real short write.
    signal(SIGXFSZ, SIG_IGN);
    // The text is 64 KiB, so at most its first 4096 bytes fit. The hard limit is lowered as well
    // and stays for the rest of the process, which is why the old file is written before this
    // point.
    rlimit limit{4096, 4096};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::string big(64 * 1024, 'n');
    EXPECT_FALSE(files->writeStringToFile(big, path));
    EXPECT_EQ(readText(path), "old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2)
        << "only root/ and save.dat remain";
}

TEST_F(FileUtilsTest, write_to_a_full_device_fails_without_replacing_it) {
    EXPECT_FALSE(files->writeStringToFile("data", "/dev/full"));
    // Every write to this device fails for lack of space. Had the writer renamed a finished file
    // over the path, the node would now be a regular file.
    struct stat info {};
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device node must stay a device";
}

TEST_F(FileUtilsTest, write_into_a_read_only_folder_or_file_fails_and_keeps_the_old_file) {
    // A root user is not held back by the mode bits set below, so this has to come first.
    testing::dropPermissionOverride();
    fs::create_directories(at("ro"));
    writeText(at("ro/f.txt"), "old");
    writeText(at("rofile.txt"), "old");
    // The file f.txt is itself writable here, so the refusal comes from the folder, in which no
    // new file can be made.
    chmod(at("ro").c_str(), 0555);
    // This is the opposite case: the folder would allow a replacement, so the writer has to
    // respect the mode of the old file itself.
    chmod(at("rofile.txt").c_str(), 0444);
    EXPECT_FALSE(files->writeStringToFile("new", at("ro/f.txt")));
    EXPECT_FALSE(files->writeStringToFile("new", at("rofile.txt")));
    // Entries can be removed from the folder again only once it is writable.
    chmod(at("ro").c_str(), 0755);
    EXPECT_EQ(readText(at("ro/f.txt")), "old");
    EXPECT_EQ(readText(at("rofile.txt")), "old");
}

TEST_F(FileUtilsTest, write_through_a_symbolic_link_replaces_its_target) {
    writeText(at("real.txt"), "old");
    fs::create_symlink(at("real.txt"), at("link.txt"));
    // Renaming a new file onto the link's own name would replace the link, so the writer has to
    // find the target first and replace that.
    ASSERT_TRUE(files->writeStringToFile("new", at("link.txt")));
    EXPECT_TRUE(fs::is_symlink(at("link.txt")));
    EXPECT_EQ(readText(at("real.txt")), "new");
}

// ---------------------------------------------------------------------------
// Listings and directory operations

TEST_F(FileUtilsTest, list_files_of_an_absolute_directory_and_of_a_relative_name) {
    writeText(root + "lv/one.txt", "1");
    writeText(root + "lv/\xc3\xa9t\xc3\xa9.txt", "2");
    fs::create_directories(root + "lv/sub");
    const std::string dir = root + "lv";
    // The entries for the folder itself and its parent are part of the result, and directories end
    // in a slash. Callers that walk the list have to skip the first two or they will go round in
    // circles.
    EXPECT_EQ(sorted(files->listFiles(dir)),
              sorted({dir + "/./", dir + "/../", dir + "/one.txt", dir + "/\xc3\xa9t\xc3\xa9.txt", dir + "/sub/"}));
    EXPECT_EQ(files->listFiles(dir + "/").size(), 5u) << "a trailing slash gives the same entries";

    EXPECT_TRUE(files->listFiles("lv").empty()) << "the lookup finds files, not directories";
    // This call is needed for its effect on the cache, so the two listings around it differ
    // although the folder has not changed.
    ASSERT_TRUE(files->isDirectoryExist("lv"));
    EXPECT_EQ(files->listFiles("lv").size(), 5u) << "once isDirectoryExist has cached the name";
    // A plain file and a missing folder both give an empty list, with no sign of which it was.
    EXPECT_TRUE(files->listFiles(root + "lv/one.txt").empty());
    EXPECT_TRUE(files->listFiles(root + "none").empty());
}

TEST_F(FileUtilsTest, recursive_listing_skips_dot_names_and_survives_link_loops) {
    writeText(root + "t/a.txt", "a");
    writeText(root + "t/.git/config", "x");
    writeText(root + "t/d/\xe6\x97\xa5.txt", "b");
    // The link leads from d back up to t, so following it would list the same tree without end.
    fs::create_directory_symlink(root + "t", root + "t/d/loop");
    std::vector<std::string> list;
    files->listFilesRecursively(root + "t", &list);
    const std::string t = root + "t/";
    // The link is listed with a slash, like a directory, but not entered. The .git folder is left
    // out along with its contents, and so are the entries for the folder itself and its parent.
    EXPECT_EQ(sorted(list), sorted({t + "a.txt", t + "d/", t + "d/\xe6\x97\xa5.txt", t + "d/loop/"}));
    std::vector<std::string> none;
    files->listFilesRecursively(root + "t/a.txt", &none);
    EXPECT_TRUE(none.empty());
}

TEST_F(FileUtilsTest, remove_directory_removes_links_but_never_their_targets) {
    writeText(at("outside/keep.txt"), "precious");
    writeText(at("victim/a/b/file.txt"), "x");
    writeText(at("victim/readonly.txt"), "ro");
    // Deleting a file needs write access to its folder and not to the file, so this mode must not
    // stop the removal.
    chmod(at("victim/readonly.txt").c_str(), 0444);
    fs::create_directory_symlink(at("outside"), at("victim/a/dirlink"));
    fs::create_symlink(at("outside/keep.txt"), at("victim/filelink"));

    EXPECT_TRUE(files->removeDirectory(at("victim/")));
    // Asking for the status of the name itself, without following links, also catches a link left
    // behind with no target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("victim"))));
    EXPECT_EQ(readText(at("outside/keep.txt")), "precious");

    // A link named as the directory itself goes as a link.
    fs::create_directory_symlink(at("outside"), at("toplink"));
    // With the slash at the end the system would resolve the link and act on outside, so the slash
    // has to be stripped before the name is examined.
    EXPECT_TRUE(files->removeDirectory(at("toplink/")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("toplink"))));
    EXPECT_EQ(readText(at("outside/keep.txt")), "precious");

    EXPECT_FALSE(files->removeDirectory(at("never-there/")));
    EXPECT_FALSE(files->removeDirectory(""));
}

TEST_F(FileUtilsTest, remove_directory_refuses_a_plain_file_and_keeps_it) {
    writeText(at("plain.txt"), "kept");
    // A link to a plain file is refused, although a link to a directory is removed as a link.
    fs::create_symlink(at("plain.txt"), at("filelink"));
    EXPECT_FALSE(files->removeDirectory(at("plain.txt")));
    EXPECT_FALSE(files->removeDirectory(at("filelink")));
    EXPECT_EQ(readText(at("plain.txt")), "kept");
    EXPECT_TRUE(fs::exists(fs::symlink_status(at("filelink"))));
}

TEST_F(FileUtilsTest, remove_directory_stops_and_fails_when_an_entry_cannot_go) {
    testing::dropPermissionOverride();
    writeText(at("v/locked/inner.txt"), "x");
    // Without write access to locked its file cannot be deleted, so locked is not empty and cannot
    // be removed either.
    chmod(at("v/locked").c_str(), 0555);
    EXPECT_FALSE(files->removeDirectory(at("v")));
    chmod(at("v/locked").c_str(), 0755);
    EXPECT_TRUE(fs::exists(at("v/locked/inner.txt")));
}

TEST_F(FileUtilsTest, create_directory_makes_every_missing_level) {
    EXPECT_TRUE(files->createDirectory(at("w/a/b/")));
    EXPECT_TRUE(fs::is_directory(at("w/a/b")));
    EXPECT_TRUE(files->createDirectory(at("w/a/b")));
    writeText(at("w/file"), "f");
    // A true result therefore does not guarantee that a directory is there.
    EXPECT_TRUE(files->createDirectory(at("w/file"))) << "an existing file of that name counts";
    EXPECT_TRUE(fs::is_regular_file(at("w/file")));
    // A plain file stands in the middle of this path, so no level can be made below it.
    EXPECT_FALSE(files->createDirectory(at("w/file/sub")));
    EXPECT_FALSE(files->createDirectory(""));
}

TEST_F(FileUtilsTest, rename_replaces_an_existing_target) {
    writeText(at("old.txt"), "moved");
    writeText(at("new.txt"), "replaced");
    EXPECT_TRUE(files->renameFile(at("old.txt"), at("new.txt")));
    EXPECT_EQ(readText(at("new.txt")), "moved");
    EXPECT_FALSE(fs::exists(at("old.txt")));
    // This form takes the folder once, with its slash, and two names inside it.
    EXPECT_TRUE(files->renameFile(tmp.path() + "/", "new.txt", "third.txt"));
    EXPECT_EQ(readText(at("third.txt")), "moved");
    EXPECT_FALSE(files->renameFile(at("gone.txt"), at("x.txt")));

    EXPECT_TRUE(files->removeFile(at("third.txt")));
    // The file went with the call before, so removing a missing file counts as a failure.
    EXPECT_FALSE(files->removeFile(at("third.txt")));
    fs::create_directories(at("d"));
    EXPECT_FALSE(files->removeFile(at("d"))) << "removeFile removes files only";
}

TEST_F(FileUtilsTest, file_size_is_read_for_the_path_as_given) {
    writeText(root + "sized.bin", std::string(1234, 'z'));
    EXPECT_EQ(files->getFileSize(root + "sized.bin"), 1234);
    EXPECT_EQ(files->getFileSize("sized.bin"), 0) << "no lookup";
    // Missing files and directories give zero, just as an empty file would, so the size alone
    // cannot show that a file exists.
    EXPECT_EQ(files->getFileSize(root + "missing"), 0);
    EXPECT_EQ(files->getFileSize(root), 0);
}

TEST(FileUtilsStartTest, game_folder_is_the_first_search_path_and_the_writable_path) {
    TempFolder game;
    // The fixture is not used because its SetUp would overwrite the values checked here. The game
    // folder is set before the first getInstance call, so it is known when the instance takes its
    // defaults.
    ASSERT_TRUE(setGameFolder(game.path()));
    FileUtils* files = FileUtils::getInstance();
    ASSERT_NE(files, nullptr);
    const std::string folder = game.path() + "/";
    EXPECT_EQ(files->getDefaultResourceRootPath(), folder);
    EXPECT_EQ(files->getSearchPaths(), std::vector<std::string>{folder});
    // The folder appears only in the built list, because it comes from the default root and not
    // from a setSearchPaths call.
    EXPECT_TRUE(files->getOriginalSearchPaths().empty());
    EXPECT_EQ(files->getSearchResolutionsOrder(), std::vector<std::string>{""});
    EXPECT_EQ(files->getWritablePath(), folder);
    writeText(folder + "main.js", "x");
    EXPECT_EQ(files->fullPathForFilename("main.js"), folder + "main.js");

    files->setWritablePath(game.path() + "/save/");
    EXPECT_EQ(files->getWritablePath(), game.path() + "/save/");
}

// ---------------------------------------------------------------------------
// Zip entries

class FileUtilsZipTest : public FileUtilsTest {
protected:
    // Builds an archive with Python's zipfile; `stored` entries are not compressed.
    void makeZip(const std::string& path) {
        // The order and methods matter to the corruption test: dir/a.txt comes first, and the
        // uncompressed payload stays readable in the archive, where a text search can find it.
        const std::string script =
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    z.writestr(zipfile.ZipInfo('dir/a.txt'), b'hello zip entry', zipfile.ZIP_DEFLATED)\n"
            "    z.writestr(zipfile.ZipInfo('stored.bin'), b'STOREDPAYLOAD' * 20, zipfile.ZIP_STORED)\n"
            "    z.writestr(zipfile.ZipInfo('empty'), b'')\n";
        ASSERT_EQ(runCommand("python3 -c " + shellQuote(script) + " " + shellQuote(path)).status, 0);
    }

    std::string entry(const std::string& zip, const std::string& name, ssize_t* size) {
        unsigned char* bytes = files->getFileDataFromZip(zip, name, size);
        // The marker text separates a failed read from an entry that exists but is empty. On
        // success size is dereferenced, so it must not be null.
        std::string text = bytes != nullptr ? std::string(reinterpret_cast<char*>(bytes), *size) : "<null>";
        free(bytes);
        return text;
    }
};

TEST_F(FileUtilsZipTest, entries_are_read_whole_and_by_exact_name) {
    const std::string zip = at("pack.zip");
    makeZip(zip);
    ssize_t size = -1;
    EXPECT_EQ(entry(zip, "dir/a.txt", &size), "hello zip entry");
    EXPECT_EQ(size, 15);
    // The payload has 13 letters and is repeated 20 times, which makes 260 bytes.
    EXPECT_EQ(entry(zip, "stored.bin", &size).size(), 13u * 20);
    EXPECT_EQ(entry(zip, "empty", &size), "");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(entry(zip, "DIR/A.TXT", &size), "<null>") << "names are case-sensitive";
    EXPECT_EQ(entry(zip, "missing", &size), "<null>");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(entry("", "dir/a.txt", &size), "<null>");
    EXPECT_EQ(entry(at("no.zip"), "dir/a.txt", &size), "<null>");
}

TEST_F(FileUtilsZipTest, corrupted_or_truncated_entries_give_nothing) {
    const std::string zip = at("pack.zip");
    makeZip(zip);
    std::string archive = readText(zip);

    // Flip one payload byte of the stored entry: the CRC no longer matches.
    std::string corrupt = archive;
    const size_t payload = corrupt.find("STOREDPAYLOAD");
    ASSERT_NE(payload, std::string::npos);
    // Flipping this bit turns the R into r. The length stays the same, so only the checksum can
    // reveal the change.
    corrupt[payload + 3] ^= 0x20;
    writeText(at("crc.zip"), corrupt);
    ssize_t size = -1;
    EXPECT_EQ(entry(at("crc.zip"), "stored.bin", &size), "<null>");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(entry(at("crc.zip"), "dir/a.txt", &size), "hello zip entry") << "other entries stay readable";

    // Garbage in the deflated entry's data: the inflation fails part-way.
    std::string broken = archive;
    // The first match is the name in the entry's local header, and its compressed data starts
    // right after these nine letters.
    const size_t name = broken.find("dir/a.txt");
    ASSERT_NE(name, std::string::npos);
    for (size_t i = name + 9; i < name + 9 + 6; ++i) {
        broken[i] = '\xff';
    }
    writeText(at("inflate.zip"), broken);
    EXPECT_EQ(entry(at("inflate.zip"), "dir/a.txt", &size), "<null>");

    // Cut the archive inside the deflated entry's data.
    writeText(at("cut.zip"), archive.substr(0, archive.size() / 3));
    // A zip archive keeps its central directory at the end, so the cut removes that too.
    EXPECT_EQ(entry(at("cut.zip"), "dir/a.txt", &size), "<null>");
}

}  // namespace
}  // namespace korrin

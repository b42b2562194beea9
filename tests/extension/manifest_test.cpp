// Hot-update manifests: reading with type fallbacks, version order, differences,
// the unfinished list, search paths, and the written form (compared with Node's
// JSON.stringify of the same document).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <random>

#include "base/FileUtils.h"
#include "extension/Manifest.h"
#include "support/CodecFixtures.h"
#include "support/FileTestSupport.h"

namespace korrin::testing {
namespace {

using extension::Manifest;
using extension::ManifestAsset;

// Owns one reference to a manifest: the constructor takes over the one that came with new and the
// destructor releases it. The implicit copy would not take a second reference, so the holder must
// not be copied, or two destructors would release the same one.
struct ManifestRef {
    explicit ManifestRef(Manifest* m) : manifest(m) {}
    ~ManifestRef() { manifest->release(); }
    Manifest* operator->() const { return manifest; }
    Manifest* get() const { return manifest; }
    Manifest* manifest;
};

// The returned holder is built directly in the caller's variable, with no copy in between, so the
// reference is released once, at the end of the caller's scope. The search path tests expect the
// default root as a prefix.
ManifestRef fromText(const std::string& text, const std::string& root = "root/") {
    return ManifestRef(new Manifest(text, root));
}

TEST(ManifestVersions, compare_numerically_then_bytewise) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Numbers are compared one position at a time, so 1.2.10 comes after 1.2.9 although the text
    // sorts the other way. Missing positions count as zero, a fifth number and letters after a
    // number are ignored, and "beta", which holds no number, is ordered by its bytes: 'b' (0x62)
    // is above '1' (0x31).
    const Case cases[] = {
        {"1.2.10", "1.2.9", 1}, {"1.2", "1.2.0.0", 0}, {"1.0a", "1.0b", 0}, {"", "0.0.0.1", -1},
        {"beta", "1.0", 1},     {"1.0", "beta", -1},   {"2", "10", -1},     {"  ", "0", 0},
        {"1.2.3.4.5", "1.2.3.4", 0}, {"1.2.3.4", "1.2.3.5", -1}, {"1.2.3.10", "1.2.3.9", 1},
        {"0.0.0.1", "0", 1}, {"2.0.0.1b", "2.0.0.1a", 0},
    };
    for (const Case& c : cases) {
        const int order = Manifest::compareVersions(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so that compareVersions is held to the sign of its
        // answer and not to a particular magnitude.
        EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(ManifestVersions, the_fourth_number_orders_manifests) {
    auto older = fromText(R"({"version": "1.4.2.7"})");
    auto newer = fromText(R"({"version": "1.4.2.8"})");
    EXPECT_TRUE(newer->newerThan(older.get(), nullptr));
    EXPECT_FALSE(older->newerThan(newer.get(), nullptr));
    EXPECT_FALSE(older->notOlderThan(newer.get(), nullptr));
    // A manifest compared with itself shows that an equal version counts as not older.
    EXPECT_TRUE(older->notOlderThan(older.get(), nullptr));
}

TEST(ManifestReading, keys_of_the_wrong_type_read_as_absent) {
    // Most keys here carry a type the reader does not take for them, next to good ones, to show
    // that a bad value costs that value alone and not the document around it.
    auto manifest = fromText(R"({
        "packageUrl": "http://h/p", "version": 7, "remoteVersionUrl": "v", "groupVersions": {"g1": "3", "g2": 4},
        "updating": "yes",
        "assets": {
            "plain": {"md5": "abc"},
            "full": {"md5": "d", "path": "sub/f.bin", "compressed": true, "size": 12, "downloadState": 1},
            "fraction": {"size": 12.5, "compressed": "true"},
            "notAnObject": 5
        },
        "searchPaths": ["x", 3, "y/"]
    })");
    ASSERT_TRUE(manifest->isLoaded());
    // The URL gains the slash it lacked, so that asset paths can be appended to it directly.
    EXPECT_EQ(manifest->getPackageUrl(), "http://h/p/");
    EXPECT_EQ(manifest->getVersion(), "");
    EXPECT_EQ(manifest->getVersionFileUrl(), "v");
    EXPECT_FALSE(manifest->isUpdating());
    EXPECT_EQ(manifest->getGroups(), (std::vector<std::string>{"g1", "g2"}));
    // The group keeps its place in the list although its version is the number 4; the version
    // falls back to "0", not to an empty string as the manifest's own version does.
    EXPECT_EQ(manifest->getGroupVersions().at("g2"), "0");
    const auto& assets = manifest->getAssets();
    EXPECT_EQ(assets.at("plain").path, "plain");
    // An asset without a downloadState is told apart from one whose state is 0, which means not
    // started.
    EXPECT_EQ(assets.at("plain").downloadState, ManifestAsset::NOT_TRACKED);
    EXPECT_EQ(assets.at("full").path, "sub/f.bin");
    EXPECT_TRUE(assets.at("full").compressed);
    EXPECT_EQ(assets.at("full").size, 12.0f);
    EXPECT_EQ(assets.at("full").downloadState, ManifestAsset::DOWNLOADING);
    // A size has to be a JSON integer: 12.5 is dropped to 0, not rounded to 12.
    EXPECT_EQ(assets.at("fraction").size, 0.0f);
    EXPECT_FALSE(assets.at("fraction").compressed);
    // Even a value of 5 in place of an object yields an entry, whose path falls back to its key.
    EXPECT_EQ(assets.at("notAnObject").path, "notAnObject");
    // The root comes first, then the entries in reverse document order. The number 3 is skipped,
    // and "x" receives a closing slash while "y/" keeps the one it has.
    EXPECT_EQ(manifest->getSearchPaths(), (std::vector<std::string>{"root/", "root/y/", "root/x/"}));
}

TEST(ManifestReading, documents_that_are_not_objects_leave_it_unloaded) {
    for (const char* text : {"", "[]", "\"text\"", "{\"assets\": ", "nul", "{} {}"}) {
        auto manifest = fromText(text);
        EXPECT_FALSE(manifest->isLoaded()) << text;
        // Without a loaded document the setter must leave the flag alone, so isUpdating stays
        // false.
        manifest->setUpdating(true);
        EXPECT_FALSE(manifest->isUpdating()) << text;
    }
}

TEST(ManifestReading, search_paths_leaving_the_folder_are_not_used) {
    // Two of the entries escape the root outright by ".." or a leading slash; the backslash, the
    // drive prefix, the "." segment and the empty entry are dropped as well. The raw string passes
    // a\\b on to JSON, which reads it as a\b.
    auto manifest = fromText(R"({"searchPaths": ["ok", "../up", "/abs", "a\\b", "C:x", "a/./b", ""]})");
    EXPECT_EQ(manifest->getSearchPaths(), (std::vector<std::string>{"root/", "root/ok/"}));
}

// A manifest made before the file utilities were replaced reads through the ones of the moment
// (it kept the first singleton, which the replacement deleted).
TEST(ManifestReading, goes_through_the_file_utilities_of_the_moment) {
    TempFolder folder;
    writeText(folder.file("project.manifest"), R"({"version": "1.0", "assets": {}})");
    // The empty path gives the manifest no file to read yet; what matters is that it exists before
    // the delegate is swapped below.
    ManifestRef manifest(new Manifest(""));
    auto* replacement = new CountingFileUtils();
    FileUtils::setDelegate(replacement);
    manifest->parseFile(folder.file("project.manifest"));
    EXPECT_TRUE(manifest->isLoaded());
    // A count of exactly one shows that parseFile asked the replacement, and asked it once. It is
    // read before the next swap, after which the pointer must not be used.
    EXPECT_EQ(replacement->reads, 1);
    FileUtils::setDelegate(nullptr);
}

TEST(ManifestPaths, relative_paths_that_stay_inside) {
    struct Case {
        // A std::string and not a char pointer, because one case holds a NUL byte and needs its
        // explicit length of 3; as a C string it would end after "a" and look like a good path.
        std::string path;
        bool safe;
    };
    // Dots matter when they make up a whole segment: "..a/b.." and ".hidden" pass, while
    // "a/../../x" and "a/./b" do not. The empty segment in "a//b" is refused too.
    const Case cases[] = {
        {"a.js", true},       {"dir/sub/b.png", true}, {"", false},      {"/etc/passwd", false}, {"../x", false},
        {"a/../../x", false}, {"a/./b", false},        {"a\\b", false},  {"C:x", false},         {"c:\\x", false},
        {"a//b", false},      {std::string("a\0b", 3), false},           {"..a/b..", true},      {".hidden", true},
    };
    for (const Case& c : cases) EXPECT_EQ(extension::isSafeRelativePath(c.path), c.safe) << c.path;
}

TEST(ManifestDiff, added_deleted_and_modified_by_checksum_only) {
    // The sizes of "same" differ, 5 here and 9 in the remote, but its md5 is equal, so it must
    // stay out of the result. That leaves one asset for each kind of difference.
    auto local = fromText(R"({"assets": {"same": {"md5": "1", "size": 5}, "gone": {"md5": "2"}, "changed": {"md5": "3"}}})");
    auto remote = fromText(R"({"assets": {"same": {"md5": "1", "size": 9}, "changed": {"md5": "4"}, "new": {"md5": "5"}}})");
    const auto diff = local->diffAgainst(remote.get());
    ASSERT_EQ(diff.size(), 3u);
    EXPECT_EQ(diff.at("gone").type, Manifest::DiffType::DELETED);
    EXPECT_EQ(diff.at("changed").type, Manifest::DiffType::MODIFIED);
    // A modified entry carries the remote's asset, with md5 "4" in place of the local "3", since
    // that is the one to fetch.
    EXPECT_EQ(diff.at("changed").asset.md5, "4");
    EXPECT_EQ(diff.at("new").type, Manifest::DiffType::ADDED);
}

TEST(ManifestDiff, same_version_needs_equal_groups_in_order) {
    auto a = fromText(R"({"version": "1", "groupVersions": {"x": "1", "y": "2"}})");
    auto b = fromText(R"({"version": "1", "groupVersions": {"x": "1", "y": "2"}})");
    // Holds the same pairs as the first manifest, listed the other way round; the order of the
    // groups in the document is part of the comparison.
    auto swapped = fromText(R"({"version": "1", "groupVersions": {"y": "2", "x": "1"}})");
    auto other = fromText(R"({"version": "1", "groupVersions": {"x": "1", "y": "3"}})");
    EXPECT_TRUE(a->sameVersionAs(b.get()));
    EXPECT_FALSE(a->sameVersionAs(swapped.get()));
    EXPECT_FALSE(a->sameVersionAs(other.get()));
}

TEST(ManifestStates, unfinished_assets_and_written_states) {
    // Covers the states 0 to 3 and an asset with none. The root "/s/" is given so that storage
    // paths can be told from URLs.
    auto manifest = fromText(R"({"packageUrl": "http://h/", "assets": {
        "a": {"path": "p/a", "downloadState": 0, "size": 3}, "b": {"downloadState": 1}, "c": {"downloadState": 2},
        "d": {}, "e": {"downloadState": 3}}})", "/s/");
    std::unordered_map<std::string, extension::AssetDownload> unfinished;
    manifest->listUnfinishedAssets(&unfinished);
    // State 2 is DOWNLOADED and "d" has no state, so neither is due; two of the five remain.
    ASSERT_EQ(unfinished.size(), 2u);
    EXPECT_EQ(unfinished.at("a").sourceUrl, "http://h/p/a");
    EXPECT_EQ(unfinished.at("a").storagePath, "/s/p/a");
    EXPECT_EQ(unfinished.at("a").size, 3.0f);
    manifest->setAssetState("d", ManifestAsset::DOWNLOADED);
    manifest->setUpdating(true);
    // The edits land in the document that was read: "d" gains a downloadState, "updating" is
    // appended as the last key, and the rest keeps its order and values. A single newline closes
    // the text.
    EXPECT_EQ(manifest->toJsonText(),
              R"({"packageUrl":"http://h/","assets":{"a":{"path":"p/a","downloadState":0,"size":3},)"
              R"("b":{"downloadState":1},"c":{"downloadState":2},"d":{"downloadState":2},"e":{"downloadState":3}},)"
              R"("updating":true})" "\n");
}

TEST(ManifestFiles, written_form_equals_node_json_stringify) {
    TempFolder folder;
    // Packs in what a writer could lose: a key the manifest does not know, fractions and
    // exponents, escapes, non-ASCII text and a repeated key. For "dup" JSON.parse keeps the place
    // of the first and the value of the last, so it must come out before "b" with md5 "last".
    const std::string source = R"({"version":"1.0","x-extra":{"keep":[1,2.5,-0.1,1e21,"\u00e9","tab\tctl\u0001\"q\"\\"]},"assets":{"a":{"md5":"m","size":7},)"
                               R"("dup":{"md5":"first"},"b":{"path":"日本/b.png"},"dup":{"md5":"last"}},"searchPaths":["s"]})";
    writeText(folder.file("in.manifest"), source);
    ManifestRef manifest(new Manifest(folder.file("in.manifest")));
    ASSERT_TRUE(manifest->isLoaded());
    EXPECT_EQ(manifest->getAssets().at("dup").md5, "last");
    // This edit and the next must match the two assignments in the script below, or the outputs
    // differ for a reason unrelated to writing.
    manifest->setAssetState("a", ManifestAsset::NOT_STARTED);
    manifest->setUpdating(false);
    manifest->writeToFile(folder.file("out.manifest"));
    // The manifest's path is argv[2], because node puts its own path and the script's before it.
    // The script adds the newline that writeToFile also ends with.
    const std::string script =
        "const fs=require('fs');const d=JSON.parse(fs.readFileSync(process.argv[2],'utf8'));"
        "d.assets.a.downloadState=0;d.updating=false;process.stdout.write(JSON.stringify(d)+'\\n');";
    writeText(folder.file("stringify.js"), script);
    const CommandResult node = runCommand("node " + shellQuote(folder.file("stringify.js")) + " " +
                                          shellQuote(folder.file("in.manifest")));
    // Stops here when node is missing or the script throws, since comparing with its partial
    // output would say nothing about the writer.
    ASSERT_EQ(node.status, 0);
    EXPECT_EQ(readText(folder.file("out.manifest")), node.output);
}

TEST(ManifestFiles, a_missing_or_broken_file_is_not_loaded_and_roots_follow_the_file) {
    TempFolder folder;
    ManifestRef manifest(new Manifest(folder.file("none.manifest")));
    EXPECT_FALSE(manifest->isLoaded());
    writeText(folder.file("broken.manifest"), "{\"version\": ");
    manifest->parseFile(folder.file("broken.manifest"));
    EXPECT_FALSE(manifest->isLoaded());
    writeText(folder.file("v.manifest"), R"({"version": "2", "assets": {"a": {}}})");
    manifest->parseVersionFile(folder.file("v.manifest"));
    // Reading the same file for its version sets this flag alone: the assets in it do not make the
    // manifest loaded until parseFile reads it below.
    EXPECT_TRUE(manifest->isVersionLoaded());
    EXPECT_FALSE(manifest->isLoaded());
    EXPECT_EQ(manifest->getVersion(), "2");
    manifest->parseFile(folder.file("v.manifest"));
    EXPECT_TRUE(manifest->isLoaded());
    // The root is the folder of the file last parsed, with a closing slash.
    EXPECT_EQ(manifest->getManifestRoot(), folder.path() + "/");
}

TEST(ManifestFiles, push_search_paths_puts_the_manifest_first) {
    TempFolder folder;
    FileUtils* files = FileUtils::getInstance();
    const std::string earlier = folder.path() + "/earlier/";
    // Gives the list a known entry, so that the test can see the manifest's paths go in front of
    // it.
    files->setSearchPaths({earlier});
    const std::string root = folder.path() + "/a/";
    auto manifest = fromText(R"({"searchPaths": ["x", "y/"]})", root);
    const size_t before = files->getSearchPaths().size();  // the default root follows the paths set
    manifest->pushSearchPaths();
    const std::vector<std::string>& paths = files->getSearchPaths();
    // Three more: x/, y/ and the root.
    ASSERT_EQ(paths.size(), before + 3);
    // The order is the reverse of what getSearchPaths gives (root, y/, x/), as when each is put at
    // the front in turn. The first entry of the document is therefore searched first and the root
    // after both.
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 4),
              (std::vector<std::string>{root + "x/", root + "y/", root, earlier}));
    manifest->pushSearchPaths();
    EXPECT_EQ(files->getSearchPaths().size(), before + 5) << "x/ and y/ again, the root only once";
}

TEST(ManifestFiles, twenty_thousand_assets_with_non_ascii_paths) {
    std::string text = "{\"assets\":{";
    for (int i = 0; i < 20000; ++i) {
        // The std::string in the middle is what makes the + signs join text; two literals alone
        // cannot be added. Entry 0 has no comma before it and reads
        // "资源/0.png":{"md5":"0","size":0}.
        text += (i ? "," : "") + std::string("\"资源/") + std::to_string(i) + ".png\":{\"md5\":\"" + std::to_string(i) +
                "\",\"size\":" + std::to_string(i) + "}";
    }
    text += "}}";
    auto local = fromText(text);
    auto remote = fromText(text);
    ASSERT_EQ(local->getAssets().size(), 20000u);
    EXPECT_TRUE(local->diffAgainst(remote.get()).empty());
}

// The numbers of a written document's "x" array, as text.
std::vector<std::string> writtenNumbers(const std::string& written) {
    const size_t open = written.find("\"x\":[");
    const size_t close = written.find(']', open);
    EXPECT_NE(open, std::string::npos) << written;
    std::vector<std::string> numbers;
    // Skips the five characters of "x":[ to reach the first number. For "x":[1,2] the numbers
    // start at offsets 5 and 7, and the bracket at 8 ends the last one.
    size_t start = open + 5;
    while (start < close) {
        size_t comma = written.find(',', start);
        // The last number has no comma of its own, and one found past the bracket belongs to what
        // follows the array.
        if (comma == std::string::npos || comma > close) comma = close;
        numbers.push_back(written.substr(start, comma - start));
        start = comma + 1;
    }
    return numbers;
}

// Predicts the type from the text alone: a point or an exponent makes a double, other digits an
// integer as long as they fit 64 bits. Thus 18446744073709551615 is an integer and
// 18446744073709551616 a double.
bool readsAsDouble(const std::string& literal) {
    if (literal.find_first_of(".eE") != std::string::npos) return true;
    // The strto functions set errno on overflow but do not clear it on success, so an old ERANGE
    // would pass for a new one.
    errno = 0;
    if (literal[0] == '-') std::strtoll(literal.c_str(), nullptr, 10);
    else std::strtoull(literal.c_str(), nullptr, 10);
    return errno == ERANGE;  // past 64 bits
}

// Compares bytes because == holds 0.0 and -0.0 equal, and a lost minus sign must count as a
// change.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Numbers of every form, generated, read and written back: each keeps its type
// (a double is written with a fraction or an exponent) and its exact value
// (glibc's strtod of the written text gives the double of the original), and
// a second round writes the same text.
TEST(ManifestFiles, written_numbers_read_back_with_their_value_and_type) {
    // The edges of each type: zeros with and without sign, the ends of the signed and unsigned
    // 64-bit ranges and the first value beyond, the smallest normal and subnormal doubles, and the
    // largest double.
    std::vector<std::string> literals = {"2.0", "-0.0", "0.0", "0", "-0", "1e2", "1E-2", "-7", "4294967296",
                                         "9223372036854775807", "-9223372036854775808", "18446744073709551615",
                                         "18446744073709551616", "123456789012345678901234567890",
                                         "2.2250738585072014e-308", "4.9e-324", "1.7976931348623157e308",
                                         "0.1", "100000000000000000000.0", "1e21", "5e-324"};
    // A fixed seed repeats the same numbers on each run, so a failure can be reproduced.
    std::mt19937_64 random(20261227);
    char text[64];
    for (int i = 0; i < 3000; ++i) {
        const uint64_t bits = random();
        double value;
        // Taking random bits as a double spreads the values over the whole range of exponents,
        // which a uniform distribution would not do.
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        switch (i % 5) {
            case 0: std::snprintf(text, sizeof text, "%.17g", value); break;
            case 1: std::snprintf(text, sizeof text, "%.25e", value); break;        // more digits than a double holds
            // Whole numbers with ".0" behind them, which must stay doubles. The shift varies their
            // length.
            case 2: std::snprintf(text, sizeof text, "%.1f", double(int64_t(bits) >> (bits % 60))); break;
            case 3: std::snprintf(text, sizeof text, "%" PRId64, int64_t(bits) >> (bits % 64)); break;
            // Thousandths from 0 to 99.999. A whole one such as 5000 / 1000 prints as "5" and so
            // counts as an integer, which is why the type is later judged from the text.
            default: std::snprintf(text, sizeof text, "%.17g", double(bits % 100000) / 1000.0); break;
        }
        literals.push_back(text);
    }
    std::string document = "{\"x\":[";
    for (size_t i = 0; i < literals.size(); ++i) document += (i ? "," : "") + literals[i];
    document += "]}";

    auto manifest = fromText(document);
    ASSERT_TRUE(manifest->isLoaded());
    const std::string written = manifest->toJsonText();
    const std::vector<std::string> numbers = writtenNumbers(written);
    ASSERT_EQ(numbers.size(), literals.size());
    int wrong = 0;
    // Gives up after ten failures, so that a general fault does not flood the report.
    for (size_t i = 0; i < literals.size() && wrong < 10; ++i) {
        const std::string& literal = literals[i];
        const std::string& number = numbers[i];
        const bool isDouble = readsAsDouble(literal);
        bool right = readsAsDouble(number) == isDouble;
        if (isDouble) {
            right = right && sameBits(std::strtod(number.c_str(), nullptr), std::strtod(literal.c_str(), nullptr));
        } else if (literal[0] == '-') {
            // The expected text is the plain decimal form, so the integer "-0" has to come back as
            // "0", while "-0.0" keeps its sign in the branch above.
            right = right && number == std::to_string(std::strtoll(literal.c_str(), nullptr, 10));
        } else {
            // Values above 9223372036854775807 need the unsigned conversion; the signed one would
            // clamp them.
            right = right && number == std::to_string(std::strtoull(literal.c_str(), nullptr, 10));
        }
        if (!right) {
            ++wrong;
            ADD_FAILURE() << literal << " is written as " << number;
        }
    }
    const std::vector<std::string> again = writtenNumbers(fromText(written)->toJsonText());
    ASSERT_EQ(again.size(), numbers.size());
    for (size_t i = 0, changed = 0; i < numbers.size() && changed < 10; ++i) {
        if (again[i] == numbers[i]) continue;
        ++changed;
        ADD_FAILURE() << literals[i] << " is written as " << numbers[i] << ", then as " << again[i];
    }
}

// A number past the largest double is written as the largest double (JSON has
// no infinity); one below the smallest as a zero that stays a double. The
// working copy loads again, and a fractional size stays absent.
TEST(ManifestFiles, numbers_beyond_the_double_range_are_written_as_json) {
    struct Case {
        const char* literal;
        const char* written;
    };
    // For example, 51e308 is 5.1e309, above the largest double of about 1.8e308, and 1e-400 lies
    // below the smallest subnormal. Signs survive in both directions.
    const Case cases[] = {
        {"51e308", "1.7976931348623157e+308"}, {"-999.5e306", "-1.7976931348623157e+308"},
        {"1e-400", "0.0"}, {"-2.5e-999", "-0.0"}, {"0e-99999", "0.0"},
    };
    for (const Case& c : cases) {
        auto manifest = fromText(std::string(R"({"assets":{"a":{"size":2.0}},"x":[)") + c.literal + "]}");
        ASSERT_TRUE(manifest->isLoaded()) << c.literal;
        const std::string written = manifest->toJsonText();
        EXPECT_EQ(writtenNumbers(written), std::vector<std::string>{c.written}) << written;
        auto again = fromText(written);
        EXPECT_TRUE(again->isLoaded()) << written;
        // Had the writer shortened 2.0 to 2, the second reading would take it for an integer and
        // report a size of 2.
        EXPECT_EQ(again->getAssets().at("a").size, 0.0f) << "2.0 is no integer size: " << written;
        EXPECT_EQ(again->toJsonText(), written);
    }
}

}  // namespace
}  // namespace korrin::testing

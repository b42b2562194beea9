/*
 * Exercises ZipFile on archives that a script creates once per run, opened both from memory and
 * from disk. Helpers turn the raw results into plain values: one reads an entry and frees its
 * buffer, another walks the names, a third loads the bytes an entry should hold. The tests then
 * cover filtering, listing and reading, followed by damaged, truncated and unopenable archives,
 * and finally concurrent reads.
 */
#include "base/ZipUtils.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/Data.h"
#include "base/FileUtils.h"
#include "support/CodecFixtures.h"

using korrin::ZipFile;
using korrin::testing::Bytes;
using korrin::testing::readBytes;
using korrin::testing::TempFolder;

namespace {

// Both statics are initialised once, on first use and in this order, because the script writes
// into the folder. The result is checked on each call, so a failed script is reported in each test
// that asks for a fixture.
const TempFolder& fixtureFolder() {
    static TempFolder folder;
    static const bool made = korrin::testing::runFixtureScript("zip_fixtures.py", "'" + folder.path() + "'");
    EXPECT_TRUE(made);
    return folder;
}

std::string fixture(const std::string& name) { return fixtureFolder().file(name); }

// Expected contents lie in one flat folder with '%' in place of '/', so "a/x.png" is read from
// "expected/a%x.png".
Bytes expected(std::string entry) {
    for (char& c : entry) {
        if (c == '/') {
            c = '%';
        }
    }
    return readBytes(fixture("expected/" + entry));
}

// A memory archive together with the buffer it reads from.
struct MemoryZip {
    // Must stay declared before zip: members are destroyed in reverse order, so the archive goes
    // away while its buffer still exists.
    Bytes buffer;
    std::unique_ptr<ZipFile> zip;
};

// Returning the struct moves the vector at most, which keeps its heap block, so the address given
// to the archive stays valid. The zip pointer is null if the data cannot be opened.
MemoryZip openInMemory(const std::string& name) {
    MemoryZip m;
    m.buffer = readBytes(fixture(name));
    m.zip.reset(ZipFile::createWithBuffer(m.buffer.data(), static_cast<uint32_t>(m.buffer.size())));
    return m;
}

// The flag separates an entry that exists but is empty from a read that failed; both leave bytes
// empty.
struct Entry {
    bool found = false;
    Bytes bytes;
};

Entry read(ZipFile& zip, const std::string& name) {
    // Starts at -1 so that the check for 0 after a failure proves the call wrote the size.
    int32_t size = -1;
    unsigned char* bytes = zip.getFileData(name, &size);
    Entry e;
    e.found = bytes != nullptr;
    if (bytes != nullptr) {
        e.bytes.assign(bytes, bytes + size);
        // The caller owns the returned buffer and releases it with free, not delete[].
        free(bytes);
    } else {
        EXPECT_EQ(size, 0) << name << ": a failed read reports size 0";
    }
    return e;
}

// An empty name marks the end of the walk. firstEntryName starts it and nextEntryName continues
// from there, so do not mix two walks over one archive.
std::vector<std::string> listNames(ZipFile& zip) {
    std::vector<std::string> names;
    for (std::string name = zip.firstEntryName(); !name.empty(); name = zip.nextEntryName()) {
        names.push_back(name);
    }
    return names;
}

// A file that cannot be opened gives an empty list, so callers should check for that before
// comparing.
std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

}  // namespace

TEST(ZipFile, filter_indexes_only_matching_entries) {
    ZipFile zip(fixture("filtered.zip"), "a/");
    EXPECT_TRUE(zip.hasEntry("a/x.png"));
    EXPECT_TRUE(zip.hasEntry("a/y.png"));
    EXPECT_FALSE(zip.hasEntry("b/z.png"));
    EXPECT_FALSE(read(zip, "b/z.png").found) << "an entry outside the filter cannot be read";
    EXPECT_EQ(read(zip, "a/y.png").bytes, expected("a/y.png"));

    // Rebuilding replaces the index of the same open object, so the entry refused above becomes
    // readable without opening the archive again.
    ASSERT_TRUE(zip.buildIndex(""));
    EXPECT_EQ(read(zip, "b/z.png").bytes, expected("b/z.png")) << "rebuilding without a filter indexes all";
}

TEST(ZipFile, reads_every_entry_of_archive_made_by_zip_tool) {
    MemoryZip m = openInMemory("tool.zip");
    ASSERT_NE(m.zip, nullptr);
    ZipFile onDisk(fixture("tool.zip"));
    const std::vector<std::string> names = lines(fixture("tool.names"));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(listNames(*m.zip), names) << "entry names in directory order";
    EXPECT_EQ(listNames(onDisk), names);

    // The list includes an empty entry, which must be found with zero bytes and not be taken for a
    // failed read.
    for (const char* name : {"top.txt", "img/sprite.raw", "data/big.bin", "img/empty.txt"}) {
        for (ZipFile* zip : {m.zip.get(), &onDisk}) {
            const Entry e = read(*zip, name);
            EXPECT_TRUE(e.found) << name;
            EXPECT_EQ(e.bytes, expected(name)) << name;
        }
    }
    // The name has 5 + 100 + 1 + 100 + 1 + 100 = 307 bytes.
    const std::string longName = "data/" + std::string(100, 'd') + "/" + std::string(100, 'e') + "/" +
                                 std::string(100, 'f');
    EXPECT_EQ(read(*m.zip, longName).bytes, korrin::testing::toBytes("long name"))
        << "names longer than 255 bytes are indexed whole";
    EXPECT_TRUE(m.zip->hasEntry("img/")) << "directory entries are indexed like files";
}

TEST(ZipFile, reads_into_resizable_buffers) {
    MemoryZip m = openInMemory("filtered.zip");
    ASSERT_NE(m.zip, nullptr);
    korrin::Data data;
    // The adapter only points at its target, so the bytes arrive in the test's own object, which
    // has to outlive the adapter.
    korrin::ResizableBufferAdapter<korrin::Data> dataBuffer(&data);
    ASSERT_TRUE(m.zip->getFileData("a/x.png", &dataBuffer));
    EXPECT_EQ(Bytes(data.getBytes(), data.getBytes() + data.getSize()), expected("a/x.png"));

    std::string text;
    korrin::ResizableBufferAdapter<std::string> textBuffer(&text);
    ASSERT_TRUE(m.zip->getFileData("a/y.png", &textBuffer));
    EXPECT_EQ(Bytes(text.begin(), text.end()), expected("a/y.png"));
    EXPECT_FALSE(m.zip->getFileData("missing", &textBuffer));
}

TEST(ZipFile, parent_step_name_is_kept_verbatim_and_nothing_is_written) {
    TempFolder folder;
    // The archive sits one level down so that "../x", if it were resolved from there, would land
    // inside the temporary folder, where the test can look for it.
    const std::string inner = folder.file("inner");
    ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
    const std::string archive = inner + "/parent_step.zip";
    ASSERT_TRUE(korrin::testing::writeBytes(archive, readBytes(fixture("parent_step.zip"))));

    ZipFile zip(archive);
    EXPECT_EQ(listNames(zip), std::vector<std::string>{"../x"});
    EXPECT_TRUE(zip.hasEntry("../x"));
    EXPECT_FALSE(zip.hasEntry("x"));
    EXPECT_EQ(read(zip, "../x").bytes, expected("../x")) << "the entry is data under its stored name";
    struct stat info;
    EXPECT_NE(stat(folder.file("x").c_str(), &info), 0) << "reading never creates a file from an entry name";
    // The check above covers the name resolved as a path, and this one covers it with the parent
    // step removed.
    EXPECT_NE(stat((inner + "/x").c_str(), &info), 0);
}

// These archives open normally and list their entry; the refusal comes only on reading. Checking
// hasEntry first shows that the read failed because of the contents and not because the name was
// absent. Both forms of getFileData must refuse, as must an archive opened from disk.
TEST(ZipFile, refuses_entries_that_are_not_read_intact) {
    struct Case {
        const char* archive;
        const char* entry;
        const char* why;
    } cases[] = {
        {"bad_crc.zip", "e.bin", "stored data changed after its CRC was taken"},
        {"bad_crc_deflated.zip", "e.txt", "CRC fields do not match the deflated data"},
        {"size_larger.zip", "e.txt", "directory claims one byte more than the data holds"},
        {"size_smaller.zip", "e.txt", "directory claims one byte less than the data holds"},
        {"size_huge.zip", "e.txt", "directory claims 2 GB for a few kilobytes"},
        {"stored_lies.zip", "e.bin", "stored entry whose sizes disagree"},
    };
    for (const Case& c : cases) {
        MemoryZip m = openInMemory(c.archive);
        ASSERT_NE(m.zip, nullptr) << c.archive;
        ASSERT_TRUE(m.zip->hasEntry(c.entry)) << c.why;
        EXPECT_FALSE(read(*m.zip, c.entry).found) << c.why;
        std::string text;
        korrin::ResizableBufferAdapter<std::string> buffer(&text);
        EXPECT_FALSE(m.zip->getFileData(c.entry, &buffer)) << c.why;

        ZipFile onDisk(fixture(c.archive));
        EXPECT_FALSE(read(onDisk, c.entry).found) << c.why << " (file archive)";
    }
}

TEST(ZipFile, archive_that_cannot_open_has_no_entries) {
    const Bytes text = readBytes(fixture("not_a_zip.zip"));
    // Creating from memory reports failure with a null pointer. The constructor for paths has no
    // return value, so the loop below checks that such an object stays usable and acts as an
    // archive without entries.
    EXPECT_EQ(ZipFile::createWithBuffer(text.data(), static_cast<uint32_t>(text.size())), nullptr);
    EXPECT_EQ(ZipFile::createWithBuffer(nullptr, 100), nullptr);
    EXPECT_EQ(ZipFile::createWithBuffer(text.data(), 0), nullptr);

    for (const std::string& path : {fixture("not_a_zip.zip"), fixture("missing.zip")}) {
        ZipFile zip(path);
        EXPECT_FALSE(zip.buildIndex(""));
        EXPECT_EQ(zip.firstEntryName(), "");
        EXPECT_EQ(zip.nextEntryName(), "");
        EXPECT_FALSE(read(zip, "a/x.png").found);
    }
}

// Tries each length from 0 to one byte short of the whole. Failing to open or to find an entry is
// accepted; only an entry that reads successfully with different bytes is an error.
TEST(ZipFile, archive_cut_at_any_length_never_yields_wrong_data) {
    const Bytes whole = readBytes(fixture("filtered.zip"));
    const char* names[] = {"a/x.png", "a/y.png", "b/z.png"};
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        // Declared before the archive so that it outlives the archive reading from it.
        const Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
        std::unique_ptr<ZipFile> zip(ZipFile::createWithBuffer(part.data(), static_cast<uint32_t>(part.size())));
        if (zip == nullptr) {
            continue;
        }
        for (const char* name : names) {
            const Entry e = read(*zip, name);
            if (e.found) {
                ASSERT_EQ(e.bytes, expected(name)) << name << " from archive cut to " << cut;
            }
        }
    }
}

TEST(ZipFile, threads_share_one_archive) {
    MemoryZip m = openInMemory("tool.zip");
    ASSERT_NE(m.zip, nullptr);
    // Expected bytes are loaded before the threads start, so the threads only read them.
    const Bytes big = expected("data/big.bin");
    const Bytes top = expected("top.txt");
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The counter t is captured by value because the loop changes it while earlier threads
        // run; the rest is shared by reference and lives until the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Even and odd threads start on different entries and then alternate, so reads of
                // both tend to overlap. If one read disturbed the position of another, the bytes
                // would differ.
                const bool ok = (i + t) % 2 == 0 ? read(*m.zip, "data/big.bin").bytes == big
                                                 : read(*m.zip, "top.txt").bytes == top;
                // Each thread writes only its own slot, so the counts need no lock and are read
                // after all threads have joined.
                mismatches[static_cast<size_t>(t)] += ok ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

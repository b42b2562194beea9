// The local store on a real SQLite file ("jsb.sqlite" under the writable
// path), checked with the sqlite3 command-line tool, and its failure lines.
#include "korrin/scripting/js-bindings/manual/LocalStorage.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "base/FileUtils.h"
#include "support/FileTestSupport.h"

namespace {

using korrin::testing::runCommand;
using korrin::testing::shellQuote;

// Fixture for the store's free functions, without a script engine. Each test opens the store
// itself, since some must prepare the file first. The connection is shared by the whole process,
// so it has to be closed between tests.
class LocalStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        korrin::FileUtils* files = korrin::FileUtils::getInstance();
        ASSERT_NE(files, nullptr);
        files->setWritablePath(tmp.path() + "/");
        // Reads the path back from FileUtils instead of reusing the folder name, so the test uses
        // the same prefix as other code that asks for the writable path.
        dbPath = files->getWritablePath() + "jsb.sqlite";
    }
    // Closes the connection before the members are destroyed, and the folder with them. Without
    // this the next localStorageInit would keep the old connection. A test that has already closed
    // the store can still come through here, as a second close does nothing.
    void TearDown() override { localStorageFree(); }

    // The sqlite3 tool's output for one statement (rows as "a|b" lines).
    std::string sqlite(const std::string& sql) const {
        // Error output is merged in, so a locked or unreadable database shows up as a text
        // mismatch instead of an empty result.
        return runCommand("sqlite3 " + shellQuote(dbPath) + " " + shellQuote(sql) + " 2>&1").output;
    }

    korrin::testing::TempFolder tmp;
    std::string dbPath;
};

// Runs `body` and returns what it printed on standard output.
template <typename Body>
std::string printedBy(Body body) {
    ::testing::internal::CaptureStdout();
    // Standard output is redirected while the body runs, so calls of this helper must not be
    // nested. The message of a failed EXPECT inside the body is captured as well and then appears
    // in the returned text.
    body();
    return ::testing::internal::GetCapturedStdout();
}

// Writing A, B and A again leaves B before A: the replacement removes the old row and adds a new
// one with a higher row id.
TEST_F(LocalStorageTest, items_land_in_the_data_table_as_the_sqlite3_tool_sees_them) {
    localStorageInit(dbPath);
    localStorageSetItem("A", "1");
    localStorageSetItem("B", "two");
    localStorageSetItem("A", "3");  // replacing moves the key to the end
    // The quote and the SQL after it must arrive as plain text, which shows that values are not
    // pasted into the statement.
    localStorageSetItem("sql", "x'); DROP TABLE data; --");
    // The length 12 is 6 + 1 + 5 and has to be given, because a string built from the bare literal
    // would end at the NUL.
    localStorageSetItem("nul", std::string("before\0after", 12));
    localStorageFree();

    EXPECT_EQ(sqlite(".schema data"), "CREATE TABLE data(key TEXT PRIMARY KEY,value TEXT);\n");
    // Values with a NUL are shown as hex and the others as they are, so one query can check both.
    EXPECT_EQ(sqlite("SELECT key, iif(instr(value, char(0)), hex(value), value) FROM data ORDER BY ROWID;"),
              "B|two\nA|3\nsql|x'); DROP TABLE data; --\nnul|6265666F7265006166746572\n");
    // length() on text counts up to the first NUL and would say 6, so the value is cast to a blob
    // to count its 12 bytes. typeof shows that it was still stored as text.
    EXPECT_EQ(sqlite("SELECT typeof(value), length(CAST(value AS BLOB)) FROM data WHERE key='nul';"), "text|12\n");

    // Rows written by another program are read back.
    sqlite("INSERT INTO data VALUES('tool', 'made by sqlite3');");
    // Opening a file that already has the table must keep its rows, including the one the tool has
    // just added.
    localStorageInit(dbPath);
    std::string value;
    EXPECT_TRUE(localStorageGetItem("tool", &value));
    EXPECT_EQ(value, "made by sqlite3");
    EXPECT_TRUE(localStorageGetItem("A", &value));
    EXPECT_EQ(value, "3");
}

TEST_F(LocalStorageTest, keys_and_values_keep_what_follows_an_embedded_nul) {
    using namespace std::string_literals;
    localStorageInit(dbPath);
    localStorageSetItem("n", "a\0b"s);
    localStorageSetItem("a\0x"s, "first");
    localStorageSetItem("a\0y"s, "second");
    localStorageSetItem("a", "plain");

    struct Case {
        std::string key;
        std::string value;
    };
    // The last three keys are equal up to the first NUL. If keys were compared as C strings they
    // would be one key, and the later writes would replace the earlier ones. The s suffix keeps
    // the full length of each literal.
    const Case cases[] = {{"n", "a\0b"s}, {"a\0x"s, "first"}, {"a\0y"s, "second"}, {"a", "plain"}};
    for (const Case& c : cases) {
        std::string value;
        EXPECT_TRUE(localStorageGetItem(c.key, &value)) << c.value;
        EXPECT_EQ(value, c.value) << "the whole value, NUL included";
    }
    int length = 0;
    localStorageGetLength(&length);
    EXPECT_EQ(length, 4) << "keys that differ after a NUL are different keys";
    std::string key;
    localStorageGetKey(1, &key);
    EXPECT_EQ(key, "a\0x"s);

    // Removal has to match the whole key as well: it takes a\0x and leaves both a\0y and the plain
    // a, as the final query confirms.
    localStorageRemoveItem("a\0x"s);
    std::string value;
    EXPECT_FALSE(localStorageGetItem("a\0x"s, &value));
    EXPECT_TRUE(localStorageGetItem("a\0y"s, &value));
    localStorageFree();
    // The type columns matter because SQLite treats a blob and a text with equal bytes as
    // different values. Keys stored as blobs would not be found by programs that look them up as
    // text.
    EXPECT_EQ(sqlite("SELECT hex(key), hex(value), typeof(key), typeof(value) FROM data ORDER BY ROWID;"),
              "6E|610062|text|text\n"
              "610079|7365636F6E64|text|text\n"
              "61|706C61696E|text|text\n");
}

// The tool creates the table before the store is opened, so init must accept an existing one. The
// name contains a two-byte UTF-8 character, which must pass through unchanged.
TEST_F(LocalStorageTest, a_store_made_by_the_sqlite3_tool_reads_as_before) {
    sqlite("CREATE TABLE data(key TEXT PRIMARY KEY,value TEXT);"
           "INSERT INTO data VALUES('best', '1200'), ('name', 'Zo\xc3\xab'), ('empty', ''),"
           " ('saved', '{\"level\":3}');");
    localStorageInit(dbPath);
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {{"best", "1200"}, {"name", "Zo\xc3\xab"}, {"empty", ""}, {"saved", "{\"level\":3}"}};
    for (const Case& c : cases) {
        // The starting text shows whether the call really wrote to value, which matters most for
        // the row whose value is empty: it counts as found and must overwrite the text.
        std::string value = "untouched";
        EXPECT_TRUE(localStorageGetItem(c.key, &value)) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
    int length = 0;
    localStorageGetLength(&length);
    EXPECT_EQ(length, 4);
    std::string key;
    localStorageGetKey(3, &key);
    EXPECT_EQ(key, "saved");

    // Rewriting best moves it from the first place to the last, as with rows the store wrote
    // itself.
    localStorageSetItem("best", "1300");
    localStorageFree();
    EXPECT_EQ(sqlite("SELECT key || '=' || value FROM data ORDER BY ROWID;"),
              "name=Zo\xc3\xab\nempty=\nsaved={\"level\":3}\nbest=1300\n");
}

// Positions follow row ids, not the alphabet. After A, B and A again there are two rows, B at
// index 0 and A at index 1.
TEST_F(LocalStorageTest, keys_follow_row_id_order_and_length_counts_them) {
    localStorageInit(dbPath);
    localStorageSetItem("A", "a");
    localStorageSetItem("B", "b");
    localStorageSetItem("A", "again");
    int length = -1;
    localStorageGetLength(&length);
    EXPECT_EQ(length, 2);

    std::string key;
    localStorageGetKey(0, &key);
    EXPECT_EQ(key, "B");
    localStorageGetKey(1, &key);
    EXPECT_EQ(key, "A");
    key = "kept";
    // An index past the end and a negative one are handled differently: the first prints nothing,
    // the second prints a line. In both cases the caller's string is left as it was, so it must
    // not be read as a result.
    EXPECT_EQ(printedBy([&] { localStorageGetKey(2, &key); }), "") << "past the end: silent";
    EXPECT_EQ(key, "kept");
    EXPECT_EQ(printedBy([&] { localStorageGetKey(-1, &key); }),
              "Error in input localStorage index Less than zero\n");
    EXPECT_EQ(key, "kept");

    localStorageRemoveItem("B");
    // Indexes are positions, not fixed numbers: once B is gone, A moves from index 1 to 0. A loop
    // that removes items while counting up would skip some.
    localStorageGetKey(0, &key);
    EXPECT_EQ(key, "A");
    localStorageClear();
    localStorageGetLength(&length);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(sqlite("SELECT count(*) FROM data;"), "0\n");
}

// Absence is reported through the false result alone. The output stays empty and the caller's
// value is unchanged, so a default put there beforehand survives.
TEST_F(LocalStorageTest, missing_keys_and_empty_tables_are_no_error) {
    localStorageInit(dbPath);
    std::string value = "untouched";
    const std::string printed = printedBy([&] {
        EXPECT_FALSE(localStorageGetItem("never", &value));
        localStorageRemoveItem("never");
        localStorageClear();
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(value, "untouched");
}

TEST_F(LocalStorageTest, in_memory_store_forgets_on_close_and_init_is_once) {
    localStorageInit("");
    localStorageSetItem("k", "v");
    // The connection that is open wins, so this call has no effect on it. To switch to another
    // database the store must be freed first.
    localStorageInit(dbPath);  // already open: the in-memory connection stays
    std::string value;
    EXPECT_TRUE(localStorageGetItem("k", &value));
    EXPECT_EQ(value, "v");
    struct stat info {};
    // A non-zero result from stat means that the file is missing, so the second init did not even
    // open dbPath.
    EXPECT_NE(stat(dbPath.c_str(), &info), 0) << "no file was created";

    localStorageFree();
    localStorageFree();  // harmless
    localStorageInit("");
    // The item was held by the first connection alone and is gone after the close, although the
    // store was opened again in the same way.
    EXPECT_FALSE(localStorageGetItem("k", &value));
}

TEST_F(LocalStorageTest, read_only_database_reports_failed_writes) {
    // The table and its row must exist before the file becomes read-only, since neither could be
    // created afterwards.
    localStorageInit(dbPath);
    localStorageSetItem("k", "old");
    localStorageFree();
    // A process that may override permission bits could still write to a file with mode 0444, and
    // the writes below would succeed. The override is therefore given up before the mode is
    // changed.
    korrin::testing::dropPermissionOverride();
    ASSERT_EQ(chmod(dbPath.c_str(), 0444), 0);

    // Opening prints no error that the test looks for, because the table is already there. The
    // failures appear at the writes, one line for each call and in call order.
    localStorageInit(dbPath);
    const std::string printed = printedBy([&] {
        localStorageSetItem("k", "new");
        localStorageRemoveItem("k");
        localStorageClear();
    });
    EXPECT_EQ(printed,
              "Error in localStorage.setItem()\n"
              "Error in localStorage.removeItem()\n"
              "Error in localStorage.clear()\n");
    std::string value;
    EXPECT_TRUE(localStorageGetItem("k", &value)) << "reads still work";
    EXPECT_EQ(value, "old");
    EXPECT_EQ(sqlite("SELECT value FROM data;"), "old\n");
}

// SQLite does not read the file when it is opened, so the wrong contents come to light at the
// first statement, the creation of the table. The process carries on, and later calls report their
// own failures.
TEST_F(LocalStorageTest, file_that_is_not_a_database_fails_every_call_with_its_message) {
    korrin::testing::writeText(dbPath, std::string(4096, 'x'));
    EXPECT_EQ(printedBy([&] { localStorageInit(dbPath); }), "Error in CREATE TABLE\nError initializing DB\n");
    std::string value = "untouched";
    int length = -1;
    std::string key = "untouched";
    const std::string printed = printedBy([&] {
        localStorageSetItem("k", "v");
        EXPECT_FALSE(localStorageGetItem("k", &value));
        localStorageGetKey(0, &key);
        localStorageGetLength(&length);
    });
    EXPECT_EQ(printed,
              "Error in localStorage.setItem()\n"
              "Error in localStorage.getItem()\n"
              "Error in localStorage.key(n)\n"
              "Error in localStorage.length\n");
    // After a failure the strings keep what the caller had put there, but the length is set to 0
    // and not left at -1. A loop over the length then simply does not run.
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(key, "untouched");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(korrin::testing::readText(dbPath), std::string(4096, 'x')) << "the file is left alone";
}

TEST_F(LocalStorageTest, database_in_a_missing_folder_fails_to_open) {
    // SQLite creates a missing database file but not the folders above it. The failure shows the
    // same two lines as a file with wrong contents, so the output does not tell the two apart.
    dbPath = tmp.path() + "/no/such/folder/jsb.sqlite";
    EXPECT_EQ(printedBy([&] { localStorageInit(dbPath); }), "Error in CREATE TABLE\nError initializing DB\n");
    int length = -1;
    EXPECT_EQ(printedBy([&] { localStorageGetLength(&length); }), "Error in localStorage.length\n");
    EXPECT_EQ(length, 0);
}

}  // namespace

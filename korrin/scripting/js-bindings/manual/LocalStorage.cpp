/*
 * Keeps string pairs in one SQLite table through a single process-wide connection and six prepared
 * statements. localStorageInit opens the database, creates the table and prepares the statements;
 * localStorageFree undoes this, after which the store can be opened again. In between, an
 * operation binds its texts, steps its statement, copies out any result and then resets the
 * statement for the next call. Failures are logged and not returned to the caller.
 */
#include "korrin/scripting/js-bindings/manual/LocalStorage.h"

#include <sqlite3.h>

#include "korrin/scripting/js-bindings/jswrapper/v8/Log.h"

namespace {

// A null statement means that it failed to prepare or that the store is closed; the operations
// test for this and log their error. `initialized` is kept apart from `db` because a failed open
// also counts as open.
struct Store {
    bool initialized = false;
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* replace = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* clear = nullptr;
    sqlite3_stmt* keys = nullptr;
    sqlite3_stmt* count = nullptr;
};

Store s_store;

bool prepare(const char* sql, sqlite3_stmt** statement) {
    // The length of -1 makes SQLite read the SQL up to its NUL. On failure it sets the statement
    // to null.
    return sqlite3_prepare_v2(s_store.db, sql, -1, statement, nullptr) == SQLITE_OK;
}

bool bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    // With its length, so that an embedded NUL and what follows it are stored and compared too;
    // a text past SQLite's length limit fails here (SQLITE_TOOBIG).
    return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
           SQLITE_OK;
}

// Runs a statement that returns no rows; true when it ran to completion.
bool runToCompletion(sqlite3_stmt* statement) { return sqlite3_step(statement) == SQLITE_DONE; }

// Makes a statement ready for its next use; harmless for a statement that
// failed to prepare.
void resetStatement(sqlite3_stmt* statement) {
    if (statement != nullptr) {
        // Resetting alone keeps the bound values, so they are cleared separately; this also
        // releases the copies made for SQLITE_TRANSIENT.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
}

bool createTable() {
    sqlite3_stmt* statement = nullptr;
    if (!prepare("CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY,value TEXT);", &statement)) {
        sqlite3_finalize(statement);
        return false;
    }
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    // The finalize stands on the left of && so that it runs even when the step failed.
    return sqlite3_finalize(statement) == SQLITE_OK && done;
}

}  // namespace

void localStorageInit(const std::string& fullPath) {
    if (s_store.initialized) {
        return;
    }
    bool ok = sqlite3_open(fullPath.empty() ? ":memory:" : fullPath.c_str(), &s_store.db) == SQLITE_OK;
    // A failed open still leaves a handle (null only when out of memory) on
    // which every later step fails and reports.
    if (s_store.db != nullptr) {
        // Must come before the statements below, which cannot be compiled while the table they
        // name is missing.
        if (!createTable()) {
            se::logDebug("Error in CREATE TABLE\n");
        }
        // prepare stands before `&& ok` in each of these lines, so one failure does not keep the
        // remaining statements from being prepared.
        ok = prepare("SELECT value FROM data WHERE key=?;", &s_store.select) && ok;
        ok = prepare("REPLACE INTO data (key, value) VALUES (?,?);", &s_store.replace) && ok;
        ok = prepare("DELETE FROM data WHERE key=?;", &s_store.remove) && ok;
        ok = prepare("DELETE FROM data;", &s_store.clear) && ok;
        ok = prepare("SELECT key FROM data ORDER BY ROWID ASC;", &s_store.keys) && ok;
        ok = prepare("SELECT COUNT(*) FROM data;", &s_store.count) && ok;
    }
    if (!ok) {
        se::logDebug("Error initializing DB\n");
    }
    // Marked open also after an error, so that later calls report their own.
    s_store.initialized = true;
}

void localStorageFree() {
    if (!s_store.initialized) {
        return;
    }
    // Statements go before the connection they belong to. Finalizing null does nothing, so those
    // that failed to prepare need no test.
    for (sqlite3_stmt** statement : {&s_store.select, &s_store.replace, &s_store.remove, &s_store.clear,
                                     &s_store.keys, &s_store.count}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    sqlite3_close_v2(s_store.db);
    s_store.db = nullptr;
    s_store.initialized = false;
}

void localStorageSetItem(const std::string& key, const std::string& value) {
    sqlite3_stmt* statement = s_store.replace;
    // The chain stops at the first failure, so the statement is not run with a missing value.
    // Whatever was bound by then is cleared by the reset.
    const bool ok = statement != nullptr && bindText(statement, 1, key) && bindText(statement, 2, value) &&
                    runToCompletion(statement);
    resetStatement(statement);
    if (!ok) {
        se::logDebug("Error in localStorage.setItem()\n");
    }
}

bool localStorageGetItem(const std::string& key, std::string* outValue) {
    sqlite3_stmt* statement = s_store.select;
    const bool bound = statement != nullptr && bindText(statement, 1, key);
    const int status = bound ? sqlite3_step(statement) : SQLITE_ERROR;
    bool found = false;
    if (status == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // Null for an SQL NULL in the column, which is then treated as a missing key and not
        // logged.
        if (text != nullptr) {
            if (outValue != nullptr) {
                // The text belongs to the statement and is lost at the reset, so it is copied
                // first. The byte count is asked for after the text, when it refers to the UTF-8
                // form, and it keeps whatever follows an embedded NUL.
                outValue->assign(text, static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
            }
            found = true;
        }
    }
    // Reset now rather than at the next call, so that no read lock stays open.
    resetStatement(statement);
    // SQLITE_DONE only means that no row has this key, which is not an error.
    if (status != SQLITE_ROW && status != SQLITE_DONE) {
        se::logDebug("Error in localStorage.getItem()\n");
    }
    return found;
}

void localStorageRemoveItem(const std::string& key) {
    sqlite3_stmt* statement = s_store.remove;
    // Deleting a key that does not exist also runs to completion, so it is not logged.
    const bool ok = statement != nullptr && bindText(statement, 1, key) && runToCompletion(statement);
    resetStatement(statement);
    if (!ok) {
        se::logDebug("Error in localStorage.removeItem()\n");
    }
}

void localStorageClear() {
    sqlite3_stmt* statement = s_store.clear;
    const bool ok = statement != nullptr && runToCompletion(statement);
    resetStatement(statement);
    if (!ok) {
        se::logDebug("Error in localStorage.clear()\n");
    }
}

void localStorageGetKey(int n, std::string* outKey) {
    if (n < 0) {
        se::logDebug("Error in input localStorage index Less than zero\n");
        return;
    }
    sqlite3_stmt* statement = s_store.keys;
    if (statement == nullptr) {
        se::logDebug("Error in localStorage.key(n)\n");
        return;
    }
    int status = SQLITE_ROW;
    // Steps from the first row on each call, so the cost grows with n: for n = 2 it reads rows 0,
    // 1 and 2 and copies the last. Past the end the step gives SQLITE_DONE, the loop stops and
    // outKey stays as it was, with no message.
    for (int row = 0; row <= n; ++row) {
        status = sqlite3_step(statement);
        if (status != SQLITE_ROW) {
            break;
        }
        if (row == n) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            if (text != nullptr && outKey != nullptr) {
                outKey->assign(text, static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
            }
        }
    }
    resetStatement(statement);
    if (status != SQLITE_ROW && status != SQLITE_DONE) {
        se::logDebug("Error in localStorage.key(n)\n");
    }
}

void localStorageGetLength(int* outLength) {
    sqlite3_stmt* statement = s_store.count;
    int length = 0;
    // COUNT(*) gives one row even for an empty table, so any other status is a failure; the length
    // reported is then 0.
    const bool ok = statement != nullptr && sqlite3_step(statement) == SQLITE_ROW;
    if (ok) {
        length = sqlite3_column_int(statement, 0);
    }
    resetStatement(statement);
    if (!ok) {
        se::logDebug("Error in localStorage.length\n");
    }
    if (outLength != nullptr) {
        *outLength = length;
    }
}

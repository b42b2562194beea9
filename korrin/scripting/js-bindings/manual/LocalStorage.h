// The local store: a persistent key-value store of strings on SQLite 3, the
// native side of the scripts' localStorage and of the shell's launch counter.
//
// One table, data(key TEXT PRIMARY KEY, value TEXT); the key order of
// localStorageGetKey is ascending row id, and setting an existing key moves it
// to the end. An empty path opens a private in-memory database. The six
// statements are prepared once per connection and reused.
//
// Design decisions:
// - Every SQLite call's status is checked on its own; a failure prints the
//   operation's message ("Error in localStorage.setItem()" ...) on standard
//   output and the operation returns normally (reads give false, an untouched
//   output or 0).
// - Keys and values are bound as text with their length: an embedded NUL is
//   kept, and keys that differ after one are different keys. Rows without a
//   NUL (every row of a store made before, or by another program) read as
//   they always did.
//
// Threading: main thread only.
#pragma once

#include <string>

// Opens the database and prepares the statements; does nothing while the
// store is open (also after a failed open, which later calls report).
void localStorageInit(const std::string& fullPath);
// Finalises the statements and closes the connection; harmless when closed.
void localStorageFree();
void localStorageSetItem(const std::string& key, const std::string& value);
// True and the value when the key exists; false (output untouched) otherwise.
bool localStorageGetItem(const std::string& key, std::string* outValue);
void localStorageRemoveItem(const std::string& key);
void localStorageClear();
// The key at position n (from 0) in row-id order; nothing past the end.
void localStorageGetKey(int n, std::string* outKey);
void localStorageGetLength(int* outLength);

// Test helpers for the script file and module loader tests: a resource root
// that plain lookups resolve against, and counting report lines in captured
// output. Header-only so that it cannot break other test programs' links.
#pragma once

#include <string>

#include "base/FileUtils.h"

namespace korrin::testing {

// Makes `root` (ending in '/') the only place relative names are found.
inline void useScriptRoot(const std::string& root) {
    FileUtils* files = FileUtils::getInstance();
    files->setDefaultResourceRootPath(root);
    files->setSearchPaths({});
    files->setSearchResolutionsOrder({""});
    files->purgeCachedEntries();
}

// How often `part` occurs in `text`.
inline size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace korrin::testing

// Test helper for the script file and module loader tests: a resource root
// that plain lookups resolve against. Header-only so that it cannot break
// other test programs' links.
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

}  // namespace korrin::testing

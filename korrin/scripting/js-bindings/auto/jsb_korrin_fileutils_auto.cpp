/*
 * Gives scripts the engine's file system through one class table over korrin::FileUtils. Most rows
 * point straight at native members, and the binding layer converts their arguments and results.
 * Two functions stand in where the native call needs preparation: one limits a byte count to the
 * data at hand, the other replaces the singleton after separating the old one from its script
 * object. The table has no constructor row; scripts obtain the shared object from the static
 * "getInstance" and call the other methods on it.
 */
#include "korrin/scripting/js-bindings/auto/jsb_korrin_fileutils_auto.h"

#include <algorithm>
#include <string>

#include "base/FileUtils.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_conversions.h"
#include "korrin/scripting/js-bindings/manual/jsb_wrapper_lifetime.h"

using korrin::FileUtils;

// Both are filled by registerClass, which receives their addresses in the class description below.
se::Object* js_korrin_FileUtils_proto = nullptr;
se::ScriptClass* js_korrin_FileUtils_class = nullptr;

namespace {

// The text's bytes and the size given, never more bytes than the text has (a larger or negative
// size used to read past the string).
korrin::ValueMap getValueMapFromData(FileUtils* files, const std::string& data, int32_t size) {
    // The length is capped before the cast, because a text longer than INT32_MAX could turn
    // negative as an int32_t. std::clamp requires its lower bound not to exceed its upper one, so
    // a negative value here would break the next line.
    const int32_t available = static_cast<int32_t>(std::min<size_t>(data.size(), INT32_MAX));
    // For a text of 10 bytes, a size of 4 stays 4, 25 becomes 10 and -3 becomes 0.
    return files->getValueMapFromData(data.data(), std::clamp(size, 0, available));
}

// Installs another FileUtils as the singleton. The current one is refused (installing it would
// delete it under its own script objects); before the old singleton is deleted, its script
// object lets go of it, so later calls on that object report a missing native object instead of
// using freed memory.
bool js_engine_FileUtils_setDelegate(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 1);
        return false;
    }
    // Stays null when the script passes null or undefined, and in that case null is what reaches
    // setDelegate.
    FileUtils* delegate = nullptr;
    // The pointer conversion is tried first; null and undefined are accepted even if it refuses
    // them. A value of another kind that does not convert fails the check before the singleton is
    // touched.
    KR_CHECK_ARGUMENTS(seval_to_native_ptr(args[0], &delegate) || args[0].isUndefinedOrNull());
    // Fetched before the replacement, since both the comparison and the detaching below concern
    // the outgoing object.
    FileUtils* current = FileUtils::getInstance();
    KR_CHECK(delegate != current, "the current FileUtils cannot replace itself");
    // Has to run before setDelegate, while the pointer still names a living object. The test
    // covers the case that there is no current instance to detach.
    if (current != nullptr) korrin::bindings::detachWrapperOf(current);
    FileUtils::setDelegate(delegate);
    return true;
}

}  // namespace

bool js_register_engine_FileUtils(se::Object* ns) {
    using std::string;
    // The casts in the renameFile row pick its two native overloads by signature, one with two
    // strings and one with three. Rows with defaults supply false for the last parameter when a
    // script leaves it out, so addSearchPath with a path alone passes false. getValueMapFromData
    // names the limiting function above, not the member, and loadFilenameLookup is the script name
    // of loadFilenameLookupDictionaryFromFile. A new overload of a native member listed here makes
    // its plain address ambiguous and needs a cast as well.
    return se::binding::registerClass<FileUtils>(
               {"engine", "FileUtils", ns, nullptr, &js_korrin_FileUtils_proto, &js_korrin_FileUtils_class},
               KR_FUNC(writeDataToFile, &FileUtils::writeDataToFile),
               KR_FUNC(fullPathForFilename, &FileUtils::fullPathForFilename),
               KR_FUNC(getStringFromFile, &FileUtils::getStringFromFile),
               KR_FUNC(removeFile, &FileUtils::removeFile),
               KR_FUNC(getDataFromFile, &FileUtils::getDataFromFile),
               KR_FUNC(isAbsolutePath, &FileUtils::isAbsolutePath),
               KR_FUNC_OVERLOADS(renameFile, static_cast<bool (FileUtils::*)(const string&, const string&)>(&FileUtils::renameFile),
                                 static_cast<bool (FileUtils::*)(const string&, const string&, const string&)>(&FileUtils::renameFile)),
               KR_FUNC(normalizePath, &FileUtils::normalizePath),
               KR_FUNC(getDefaultResourceRootPath, &FileUtils::getDefaultResourceRootPath),
               KR_FUNC(loadFilenameLookup, &FileUtils::loadFilenameLookupDictionaryFromFile),
               KR_FUNC(isPopupNotify, &FileUtils::isPopupNotify),
               KR_FUNC(getValueVectorFromFile, &FileUtils::getValueVectorFromFile),
               KR_FUNC(getSearchPaths, &FileUtils::getSearchPaths),
               KR_FUNC(getFileDir, &FileUtils::getFileDir),
               KR_FUNC(writeToFile, &FileUtils::writeToFile),
               KR_FUNC(getOriginalSearchPaths, &FileUtils::getOriginalSearchPaths),
               KR_FUNC(listFiles, &FileUtils::listFiles),
               KR_FUNC(getValueMapFromFile, &FileUtils::getValueMapFromFile),
               KR_FUNC(getFileSize, &FileUtils::getFileSize),
               KR_FUNC(getValueMapFromData, &getValueMapFromData),
               KR_FUNC(removeDirectory, &FileUtils::removeDirectory),
               KR_FUNC(setSearchPaths, &FileUtils::setSearchPaths),
               KR_FUNC(writeStringToFile, &FileUtils::writeStringToFile),
               KR_FUNC(setSearchResolutionsOrder, &FileUtils::setSearchResolutionsOrder),
               KR_FUNC_DEFAULTS(addSearchResolutionsOrder, &FileUtils::addSearchResolutionsOrder, false),
               KR_FUNC_DEFAULTS(addSearchPath, &FileUtils::addSearchPath, false),
               KR_FUNC(writeValueVectorToFile, &FileUtils::writeValueVectorToFile),
               KR_FUNC(isFileExist, &FileUtils::isFileExist),
               KR_FUNC(purgeCachedEntries, &FileUtils::purgeCachedEntries),
               KR_FUNC(fullPathFromRelativeFile, &FileUtils::fullPathFromRelativeFile),
               KR_FUNC(getSuitableFOpen, &FileUtils::getSuitableFOpen),
               KR_FUNC(writeValueMapToFile, &FileUtils::writeValueMapToFile),
               KR_FUNC(getFileExtension, &FileUtils::getFileExtension),
               KR_FUNC(setWritablePath, &FileUtils::setWritablePath),
               KR_FUNC(setPopupNotify, &FileUtils::setPopupNotify),
               KR_FUNC(isDirectoryExist, &FileUtils::isDirectoryExist),
               KR_FUNC(setDefaultResourceRootPath, &FileUtils::setDefaultResourceRootPath),
               KR_FUNC(getSearchResolutionsOrder, &FileUtils::getSearchResolutionsOrder),
               KR_FUNC(createDirectory, &FileUtils::createDirectory),
               KR_FUNC(getWritablePath, &FileUtils::getWritablePath),
               KR_STATIC_FUNC(setDelegate, js_engine_FileUtils_setDelegate),
               KR_STATIC_FUNC(getInstance, &FileUtils::getInstance)) != nullptr;
}

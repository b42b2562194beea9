// korrin::FileUtilsLinux: the FileUtils platform class on Linux (POSIX calls on
// UTF-8 paths). FileUtils::getInstance() creates it.
//
// Design decisions:
// - A path is absolute when it begins with '/'; backslashes are ordinary name
//   characters and are never rewritten.
// - The game folder (korrin::getGameFolder, platform/Device.h: the folder named
//   on the command line, else the executable's folder) is the default resource
//   root that init() sets and the writable path until one is set. Start-up
//   names it before the first FileUtils::getInstance().
// - removeDirectory never follows a symbolic link: a link inside the tree is
//   removed, its target is left alone.
// - renameFile uses rename(2), which replaces an existing target atomically.
//
// Threading: as FileUtils.
#pragma once

#include <string>
#include <vector>

#include "base/FileUtils.h"

namespace korrin {

class FileUtilsLinux : public FileUtils {
public:
    std::string getWritablePath() const override;
    bool createDirectory(const std::string& dirPath) override;
    bool removeDirectory(const std::string& dirPath) override;
    bool removeFile(const std::string& filepath) override;
    bool renameFile(const std::string& oldfullpath, const std::string& newfullpath) override;
    bool renameFile(const std::string& path, const std::string& oldname, const std::string& name) override;
    int64_t getFileSize(const std::string& filepath) override;

protected:
    friend class FileUtils;
    FileUtilsLinux() = default;

    bool init() override;
    bool isFileExistInternal(const std::string& filepath) const override;
    bool isDirectoryExistInternal(const std::string& dirPath) const override;
};

}  // namespace korrin

/*
 * Implements file queries and changes with direct POSIX calls, reporting failure through return
 * values. init makes the game folder the default resource root, and file look-ups resolve relative
 * paths against it. The other operations hand their paths to the system as given, so a relative
 * one there depends on the working directory.
 */
#include "platform/linux/FileUtilsLinux.h"

#include "platform/Device.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string_view>

namespace korrin {

namespace {

// Removes `name` inside the open directory `parentFd`. Symbolic links are
// removed as links (O_NOFOLLOW / AT_SYMLINK_NOFOLLOW throughout), so nothing
// outside the tree is touched. Stops at the first failure.
bool removeTreeAt(int parentFd, const char* name) {
    struct stat info {};
    if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    // A link to a directory also lands here, because the stat above did not follow it.
    if (!S_ISDIR(info.st_mode)) {
        return ::unlinkat(parentFd, name, 0) == 0;
    }
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // On success the stream owns fd and closedir closes it; only on failure does fd have to be
    // closed separately.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (ok) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared on each round because the recursive call may have changed it.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            ok = errno == 0;
            break;
        }
        if (std::string_view(entry->d_name) == "." || std::string_view(entry->d_name) == "..") {
            continue;
        }
        ok = removeTreeAt(::dirfd(dir), entry->d_name);
    }
    ::closedir(dir);
    // A directory can only be removed once empty, so this is tried only if all its entries went.
    // After a failure, entries already removed stay removed.
    return ok && ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

}  // namespace

FileUtils* FileUtils::createPlatformInstance() { return new FileUtilsLinux(); }

bool FileUtilsLinux::init() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _defaultResRootPath = getGameFolder();
    }
    return FileUtils::init();
}

std::string FileUtilsLinux::getWritablePath() const {
    std::string stored = storedWritablePath();
    return stored.empty() ? getGameFolder() : stored;
}

bool FileUtilsLinux::isFileExistInternal(const std::string& filepath) const {
    if (filepath.empty()) {
        return false;
    }
    // The two parts are joined without a separator, so the root has to end with '/'.
    const std::string path = isAbsolutePath(filepath) ? filepath : getDefaultResourceRootPath() + filepath;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FileUtilsLinux::isDirectoryExistInternal(const std::string& dirPath) const {
    struct stat info {};
    return !dirPath.empty() && ::stat(dirPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileUtilsLinux::createDirectory(const std::string& dirPath) {
    if (dirPath.empty()) {
        return false;
    }
    if (isDirectoryExist(dirPath)) {
        return true;
    }
    struct stat info {};
    if (::stat(dirPath.c_str(), &info) == 0) {
        return true;  // something of that name exists (also a file): nothing is created
    }
    // Create each missing prefix in turn: "a/", "a/b/", ...
    size_t end = 0;
    // For "a/b" the first round ends at 2 and handles "a/", the second finds no further slash and
    // handles "a/b".
    while (end < dirPath.size()) {
        const size_t slash = dirPath.find('/', end);
        end = slash == std::string::npos ? dirPath.size() : slash + 1;
        const std::string prefix = dirPath.substr(0, end);
        if (prefix == "/" || isDirectoryExistInternal(prefix)) {
            continue;
        }
        // EEXIST is accepted because something else may create the folder between the check and
        // this call. On another error the prefixes already made remain.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

bool FileUtilsLinux::removeDirectory(const std::string& dirPath) {
    std::string path = dirPath;
    // With its trailing slash, "link/" would name the target folder instead of the link, so
    // slashes are dropped before the tree is removed.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (path.empty() || path == "/") {
        return false;
    }
    // Only folders: a plain file (or a link to one) is refused and kept. A link
    // to a folder goes as a link, its target stays.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    return removeTreeAt(AT_FDCWD, path.c_str());
}

bool FileUtilsLinux::removeFile(const std::string& filepath) {
    return !filepath.empty() && ::unlink(filepath.c_str()) == 0;
}

bool FileUtilsLinux::renameFile(const std::string& oldfullpath, const std::string& newfullpath) {
    return !oldfullpath.empty() && !newfullpath.empty() &&
           ::rename(oldfullpath.c_str(), newfullpath.c_str()) == 0;
}

bool FileUtilsLinux::renameFile(const std::string& path, const std::string& oldname, const std::string& name) {
    return renameFile(path + oldname, path + name);
}

int64_t FileUtilsLinux::getFileSize(const std::string& filepath) {
    struct stat info {};
    // Missing files and directories give 0, the same as an empty file, so callers can't tell them
    // apart by size.
    if (filepath.empty() || ::stat(filepath.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return 0;
    }
    return static_cast<int64_t>(info.st_size);
}

}  // namespace korrin

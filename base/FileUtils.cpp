/*
 * Turns resource names into full paths and reads, writes and lists the files found there.
 * fullPathForFilename copies the search lists under _mutex, tries each search path with each
 * resolution directory without the lock, and caches a hit. Reads meet in getContents, writes in
 * writeBytesToFile, which swaps a finished temporary file into place. _mutex guards the cache, the
 * search lists, the lookup dictionary and the writable path; it is not recursive, so functions
 * ending in Locked expect the caller to hold it, and functions that take it must be called without
 * it.
 */
#include "base/FileUtils.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "base/DictMaker.h"
#include "base/PlistWriter.h"
#include "base/ZipUtils.h"

namespace korrin {

// ---------------------------------------------------------------------------
// Resizable buffers

bool ResizableBufferAdapter<std::string>::resize(size_t size) {
    // Past max_size, std::string::resize throws length_error, which the catch below does not take,
    // so such sizes are refused here.
    if (size > _string->max_size()) {
        return false;
    }
    try {
        _string->resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool ResizableBufferAdapter<Data>::resize(size_t size) {
    if (size > static_cast<size_t>(INT32_MAX)) {
        return false;
    }
    const auto newSize = static_cast<int32_t>(size);
    if (newSize == _data->getSize()) {
        return true;
    }
    // realloc with size 0 may free the block and return null, which the code below would take for
    // a failure, so an empty result is made by clear().
    if (newSize == 0) {
        _data->clear();
        return true;
    }
    int32_t oldSize = 0;
    // The block leaves the Data object before realloc runs: adoptBuffer frees a held block that
    // differs from the new one, and realloc may already have freed it.
    unsigned char* old = _data->takeBuffer(&oldSize);
    auto* grown = static_cast<unsigned char*>(realloc(old, size));
    if (grown == nullptr) {
        // realloc left the old block alone: give it back unchanged.
        _data->adoptBuffer(old, oldSize);
        return false;
    }
    _data->adoptBuffer(grown, newSize);
    return true;
}

// ---------------------------------------------------------------------------
// Singleton

namespace {

std::atomic<FileUtils*> s_sharedFileUtils{nullptr};
std::mutex s_instanceMutex;
std::atomic<bool> s_popupNotify{false};

// Reads or writes until `size` bytes have moved, the end of the file or an
// error; returns the count moved.
template <typename Byte, typename Io>
size_t transferAll(int fd, Byte* bytes, size_t size, Io io) {
    size_t total = 0;
    while (total < size) {
        // One call may move fewer bytes than asked: for 10 bytes, a count of 6 leads to a second
        // call for 4 at offset 6.
        const ssize_t count = io(fd, bytes + total, size - total);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        total += static_cast<size_t>(count);
    }
    return total;
}

std::string withTrailingSlash(std::string text) {
    // Empty text stays empty: an empty resolution directory means none, and a "/" would add a
    // component to the path.
    if (!text.empty() && text.back() != '/') {
        text.push_back('/');
    }
    return text;
}

}  // namespace

FileUtils* FileUtils::getInstance() {
    // The acquire pairs with the release store below, so a thread that sees the pointer also sees
    // the finished object. Once it is set, calls take no lock.
    FileUtils* instance = s_sharedFileUtils.load(std::memory_order_acquire);
    if (instance != nullptr) {
        return instance;
    }
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    instance = s_sharedFileUtils.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = createPlatformInstance();
        // An instance whose init fails is deleted and null is stored, so the next call tries
        // again.
        if (instance != nullptr && !instance->init()) {
            delete instance;
            instance = nullptr;
        }
        s_sharedFileUtils.store(instance, std::memory_order_release);
    }
    return instance;
}

void FileUtils::setDelegate(FileUtils* delegate) {
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    // Takes ownership of `delegate` and deletes the instance before it, so pointers got earlier
    // from getInstance must no longer be in use. Passing the current instance again changes
    // nothing; null makes the next getInstance create a new one.
    FileUtils* old = s_sharedFileUtils.exchange(delegate, std::memory_order_acq_rel);
    if (old != delegate) {
        delete old;
    }
}

void FileUtils::destroyInstance() { setDelegate(nullptr); }

FileUtils::FileUtils() = default;
FileUtils::~FileUtils() = default;

// Seeds both lists with one entry, since the nested lookup loops try nothing when either list is
// empty. The root path is copied as it is now; setDefaultResourceRootPath rebuilds the list when
// it changes.
bool FileUtils::init() {
    std::lock_guard<std::mutex> lock(_mutex);
    _searchPathArray.push_back(_defaultResRootPath);
    _searchResolutionsOrderArray.emplace_back();
    return true;
}

// ---------------------------------------------------------------------------
// Cache and search lists

void FileUtils::purgeCacheLocked() const {
    _fullPathCache.clear();
    // Lookups work on a copy of the lists without the lock; the new generation tells cacheFullPath
    // to drop a path found with the old lists.
    ++_cacheGeneration;
}

void FileUtils::purgeCachedEntries() {
    std::lock_guard<std::mutex> lock(_mutex);
    purgeCacheLocked();
}

void FileUtils::cacheFullPath(const std::string& name, const std::string& fullPath, uint64_t generation) const {
    std::lock_guard<std::mutex> lock(_mutex);
    if (generation == _cacheGeneration) {
        _fullPathCache.emplace(name, fullPath);
    }
}

FileUtils::LookupSnapshot FileUtils::snapshotForLookup(const std::string& name, std::string* cached) const {
    LookupSnapshot snapshot;
    // A hit returns without copying the lists. On a miss they are copied together with their
    // generation, so the slow file tests can run without the lock.
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _fullPathCache.find(name);
    if (it != _fullPathCache.end()) {
        *cached = it->second;
        snapshot.hit = true;
        return snapshot;
    }
    snapshot.searchPaths = _searchPathArray;
    snapshot.resolutions = _searchResolutionsOrderArray;
    snapshot.generation = _cacheGeneration;
    return snapshot;
}

std::string FileUtils::fullSearchEntryLocked(const std::string& entry) const {
    // With the root "/res/", the entry "ui" becomes "/res/ui/", while "/data/ui" becomes
    // "/data/ui/".
    std::string full = isAbsolutePath(entry) ? entry : _defaultResRootPath + entry;
    return withTrailingSlash(std::move(full));
}

void FileUtils::rebuildSearchPathsLocked() {
    purgeCacheLocked();
    _searchPathArray.clear();
    bool hasDefaultRoot = false;
    for (const std::string& entry : _originalSearchPaths) {
        _searchPathArray.push_back(fullSearchEntryLocked(entry));
        if (entry == _defaultResRootPath) {
            hasDefaultRoot = true;
        }
    }
    // The default root is searched last unless the caller's list names it, in which case it keeps
    // the place it was given.
    if (!hasDefaultRoot) {
        _searchPathArray.push_back(_defaultResRootPath);
    }
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (&searchPaths != &_originalSearchPaths) {
        _originalSearchPaths = searchPaths;
    }
    rebuildSearchPathsLocked();
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
    std::lock_guard<std::mutex> lock(_mutex);
    // The path is kept as given beside its full form, so a rebuild can resolve it again under
    // another default root.
    std::string full = fullSearchEntryLocked(path);
    if (front) {
        _originalSearchPaths.insert(_originalSearchPaths.begin(), path);
        _searchPathArray.insert(_searchPathArray.begin(), std::move(full));
    } else {
        _originalSearchPaths.push_back(path);
        _searchPathArray.push_back(std::move(full));
    }
}

const std::vector<std::string>& FileUtils::getSearchPaths() const { return _searchPathArray; }
const std::vector<std::string>& FileUtils::getOriginalSearchPaths() const { return _originalSearchPaths; }
const std::string& FileUtils::getDefaultResourceRootPath() const { return _defaultResRootPath; }

void FileUtils::setDefaultResourceRootPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (path == _defaultResRootPath) {
        return;
    }
    _defaultResRootPath = withTrailingSlash(path);
    // Relative entries were resolved against the old root, so the list is built again from the
    // paths as given, and cached paths are dropped.
    rebuildSearchPathsLocked();
}

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (searchResolutionsOrder == _searchResolutionsOrderArray) {
        return;
    }
    purgeCacheLocked();
    _searchResolutionsOrderArray.clear();
    bool hasEmpty = false;
    for (const std::string& order : searchResolutionsOrder) {
        if (order.empty()) {
            hasEmpty = true;
        }
        _searchResolutionsOrderArray.push_back(withTrailingSlash(order));
    }
    // The empty entry makes lookups try the plain directory too: {"hd"} is stored as {"hd/", ""},
    // so the plain file is the fallback.
    if (!hasEmpty) {
        _searchResolutionsOrderArray.emplace_back();
    }
}

void FileUtils::addSearchResolutionsOrder(const std::string& order, bool front) {
    std::lock_guard<std::mutex> lock(_mutex);
    std::string entry = withTrailingSlash(order);
    if (front) {
        _searchResolutionsOrderArray.insert(_searchResolutionsOrderArray.begin(), std::move(entry));
    } else {
        _searchResolutionsOrderArray.push_back(std::move(entry));
    }
}

const std::vector<std::string>& FileUtils::getSearchResolutionsOrder() const {
    return _searchResolutionsOrderArray;
}

void FileUtils::setFilenameLookupDictionary(const ValueMap& filenameLookupDict) {
    std::lock_guard<std::mutex> lock(_mutex);
    purgeCacheLocked();
    _filenameLookupDict = filenameLookupDict;
}

std::string FileUtils::getNewFilename(const std::string& filename) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _filenameLookupDict.find(filename);
    return it == _filenameLookupDict.end() ? filename : it->second.asString();
}

void FileUtils::loadFilenameLookupDictionaryFromFile(const std::string& filename) {
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty()) {
        return;
    }
    ValueMap dict = getValueMapFromFile(fullPath);
    // An unreadable or empty file leaves the dictionary in use as it was, as do the tests below.
    if (dict.empty()) {
        return;
    }
    // A file whose "metadata" or "filenames" is not a dictionary is ignored.
    auto metadata = dict.find("metadata");
    if (metadata == dict.end() || metadata->second.getType() != Value::Type::MAP) {
        return;
    }
    const ValueMap& meta = metadata->second.asValueMap();
    auto version = meta.find("version");
    if (version == meta.end() || version->second.asInt() != 1) {
        return;
    }
    auto filenames = dict.find("filenames");
    if (filenames == dict.end() || filenames->second.getType() != Value::Type::MAP) {
        return;
    }
    setFilenameLookupDictionary(filenames->second.asValueMap());
}

void FileUtils::setWritablePath(const std::string& writablePath) {
    std::lock_guard<std::mutex> lock(_mutex);
    _writablePath = writablePath;
}

std::string FileUtils::storedWritablePath() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _writablePath;
}

void FileUtils::setPopupNotify(bool notify) { s_popupNotify.store(notify); }
bool FileUtils::isPopupNotify() const { return s_popupNotify.load(); }

// ---------------------------------------------------------------------------
// Lookup

std::string FileUtils::fullPathForFilename(const std::string& filename) const {
    if (filename.empty()) {
        return std::string();
    }
    if (isAbsolutePath(filename)) {
        // An absolute path is returned without a test that the file exists, so a non-empty result
        // does not prove that the file is there.
        return normalizePath(filename);
    }
    std::string cached;
    LookupSnapshot snapshot = snapshotForLookup(filename, &cached);
    if (snapshot.hit) {
        return cached;
    }
    // Has to follow the snapshot: a dictionary set in between has raised the generation, so the
    // result is returned but not cached. In the reverse order a path for an old name could be
    // cached under the new generation.
    const std::string newFilename = getNewFilename(filename);
    for (const std::string& searchPath : snapshot.searchPaths) {
        // Every resolution is tried in one search path before the next path, so search path order
        // outranks resolution order.
        for (const std::string& resolution : snapshot.resolutions) {
            std::string candidate = getPathForFilename(newFilename, resolution, searchPath);
            if (!candidate.empty()) {
                // Cached under the name the caller used, not the mapped one, since the cache is
                // asked before the dictionary.
                cacheFullPath(filename, candidate, snapshot.generation);
                return candidate;
            }
        }
    }
    return std::string();
}

std::string FileUtils::getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                          const std::string& searchPath) const {
    std::string directory;
    std::string file = filename;
    // The resolution goes between the name's directory and the file: "ui/icon.png" with "hd/"
    // under "/res/" gives "/res/ui/hd/icon.png".
    const size_t slash = filename.rfind('/');
    if (slash != std::string::npos) {
        directory = filename.substr(0, slash + 1);
        file = filename.substr(slash + 1);
    }
    return getFullPathForDirectoryAndFilename(searchPath + directory + resolutionDirectory, file);
}

std::string FileUtils::getFullPathForDirectoryAndFilename(const std::string& directory,
                                                          const std::string& filename) const {
    const std::string joined = normalizePath(withTrailingSlash(directory) + filename);
    return isFileExistInternal(joined) ? joined : std::string();
}

std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile) {
    const size_t slash = relativeFile.rfind('/');
    std::string prefix = slash == std::string::npos ? std::string() : relativeFile.substr(0, slash + 1);
    return prefix + getNewFilename(filename);
}

bool FileUtils::isFileExist(const std::string& filename) const {
    // Tested here because fullPathForFilename returns an absolute path whether or not the file
    // exists.
    if (isAbsolutePath(filename)) {
        return isFileExistInternal(normalizePath(filename));
    }
    return !fullPathForFilename(filename).empty();
}

bool FileUtils::isAbsolutePath(const std::string& path) const { return !path.empty() && path[0] == '/'; }

bool FileUtils::isDirectoryExistInternal(const std::string& dirPath) const { return false; }

bool FileUtils::isDirectoryExist(const std::string& dirPath) const {
    if (isAbsolutePath(dirPath)) {
        return isDirectoryExistInternal(normalizePath(dirPath));
    }
    std::string cached;
    LookupSnapshot snapshot = snapshotForLookup(dirPath, &cached);
    if (snapshot.hit) {
        // Files and directories share the cache, and a directory may have gone since it was
        // cached, so the hit is tested again.
        return isDirectoryExistInternal(cached);
    }
    for (const std::string& searchPath : snapshot.searchPaths) {
        for (const std::string& resolution : snapshot.resolutions) {
            std::string candidate = fullPathForFilename(searchPath + dirPath + resolution);
            if (isDirectoryExistInternal(candidate)) {
                cacheFullPath(dirPath, candidate, snapshot.generation);
                return true;
            }
        }
    }
    return false;
}

std::string FileUtils::getFileExtension(const std::string& filePath) const {
    const size_t dot = filePath.rfind('.');
    if (dot == std::string::npos) {
        return std::string();
    }
    // The dot is part of the result: "Icon.PNG" gives ".png".
    std::string extension = filePath.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Works on the text alone and follows no links. "/a/./b/../c" splits into "", "a", ".", "b", "..",
// "c"; the "." is dropped, ".." takes "b" away, and the kept "", "a", "c" join to "/a/c".
std::string FileUtils::normalizePath(const std::string& path) const {
    if (path.empty()) {
        return path;
    }
    // Split into components; an absolute path starts with an empty one, a
    // trailing '/' ends with an empty one.
    std::vector<std::string_view> parts;
    std::string_view rest(path);
    while (true) {
        const size_t slash = rest.find('/');
        parts.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    const bool absolute = parts.front().empty();
    std::vector<std::string_view> kept;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const bool first = i == 0;
        if (part == ".") {
            // A leading "./" stays; a "/." at the end goes with its slash.
            if (first) {
                kept.push_back(part);
            }
            continue;
        }
        if (part == ".." && !first) {
            // A ".." with no named component before it is kept: "../.." and "/../a" come out
            // unchanged, because the root's empty component may not be removed.
            const bool canPop = !kept.empty() && kept.back() != ".." && kept.back() != "." &&
                                !(absolute && kept.size() == 1);
            if (canPop) {
                kept.pop_back();
                continue;
            }
        }
        // The empty component of a "//" must not become the first one of a
        // relative path: that would read as the root ("a/..//x" is "x").
        if (part.empty() && !first && kept.empty()) {
            continue;
        }
        kept.push_back(part);
    }
    // "/a/.." leaves the root's empty component alone, which would join to an empty string.
    if (absolute && kept.size() == 1) {
        return "/";
    }
    // "a/.." cancels out; "." keeps the result from being empty, which lookups use for not found.
    if (kept.empty()) {
        return ".";
    }
    std::string result;
    result.reserve(path.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            result.push_back('/');
        }
        result.append(kept[i]);
    }
    return result;
}

std::string FileUtils::getFileDir(const std::string& path) const {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return normalizePath(path.substr(0, slash));
}

std::string FileUtils::getSuitableFOpen(const std::string& filenameUtf8) const { return filenameUtf8; }

// ---------------------------------------------------------------------------
// Reads

FileUtils::Status FileUtils::getContents(const std::string& filename, ResizableBuffer* buffer) {
    if (filename.empty()) {
        return Status::NotFound;
    }
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty()) {
        return Status::NotFound;
    }
    const std::string systemPath = getSuitableFOpen(fullPath);
    const int fd = ::open(systemPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Status::OpenFailed;
    }
    struct stat info {};
    // Asked of the open descriptor, so the size and type belong to the file being read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return Status::ReadFailed;
    }
    // open with O_RDONLY succeeds on a directory, so it is refused here.
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return Status::OpenFailed;
    }
    // Data counts its bytes in an int32_t; the limit holds for every kind of buffer.
    if (info.st_size > static_cast<off_t>(INT32_MAX)) {
        ::close(fd);
        return Status::TooLarge;
    }
    const auto size = static_cast<size_t>(info.st_size);
    if (size == 0) {
        // An empty file leaves the buffer as it was.
        ::close(fd);
        return Status::Ok;
    }
    if (!buffer->resize(size)) {
        ::close(fd);
        return Status::ReadFailed;
    }
    const size_t total = transferAll(fd, static_cast<char*>(buffer->data()), size, ::read);
    ::close(fd);
    // The file ended early or a read failed: the buffer is cut to the bytes that arrived, and the
    // caller still gets an error.
    if (total < size) {
        buffer->resize(total);
        return Status::ReadFailed;
    }
    return Status::Ok;
}

FileUtils::Status FileUtils::getContents(const std::string& filename, Data* data) {
    ResizableBufferAdapter<Data> buffer(data);
    return getContents(filename, &buffer);
}

FileUtils::Status FileUtils::getContents(const std::string& filename, std::string* text) {
    ResizableBufferAdapter<std::string> buffer(text);
    return getContents(filename, &buffer);
}

std::string FileUtils::getStringFromFile(const std::string& filename) {
    std::string text;
    getContents(filename, &text);
    return text;
}

Data FileUtils::getDataFromFile(const std::string& filename) {
    Data data;
    getContents(filename, &data);
    return data;
}

unsigned char* FileUtils::getFileData(const std::string& filename, const char* mode, ssize_t* size) {
    Data data;
    if (getContents(filename, &data) != Status::Ok) {
        if (size != nullptr) {
            *size = 0;
        }
        return nullptr;
    }
    int32_t length = 0;
    // The caller owns the block and frees it with free. An empty file ends here too, with null and
    // size 0, so null alone does not mean failure.
    unsigned char* bytes = data.takeBuffer(&length);
    if (size != nullptr) {
        *size = bytes != nullptr ? length : 0;
    }
    return bytes;
}

unsigned char* FileUtils::getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                             ssize_t* size) {
    if (size != nullptr) {
        *size = 0;
    }
    if (zipFilePath.empty()) {
        return nullptr;
    }
    // ZipFile bounds the directory's sizes and checks the length and CRC of
    // the whole entry; indexing only names that begin with `filename` keeps
    // the index to the entry wanted.
    ZipFile archive(zipFilePath, filename);
    int32_t length = 0;
    unsigned char* bytes = archive.getFileData(filename, &length);
    if (bytes != nullptr && size != nullptr) {
        *size = length;
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// Writes

namespace {

bool writeAll(int fd, const unsigned char* bytes, size_t size) {
    return transferAll(fd, bytes, size, ::write) == size;
}

// Writes in place: for targets that are not regular files (devices, pipes),
// which a rename would replace instead of writing to.
bool writeInPlace(const std::string& path, const unsigned char* bytes, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, bytes, size);
    // close comes first in the condition so that it runs even after a failed write; it can also
    // report a late write error.
    return (::close(fd) == 0) && written;
}

// Tells apart the temporary names of threads in one process; the process id does so between
// processes.
std::atomic<unsigned> s_tempCounter{0};

}  // namespace

// Writes a temporary file and renames it over the target, so a reader opening the path gets the
// old contents or the complete new ones, and a failure leaves a regular target as it was. Links,
// directories and special files are sorted out first.
bool FileUtils::writeBytesToFile(const unsigned char* bytes, size_t size, const std::string& fullPath) {
    if (fullPath.empty()) {
        return false;
    }
    std::string target = getSuitableFOpen(fullPath);
    struct stat info {};
    bool exists = ::lstat(target.c_str(), &info) == 0;
    if (exists && S_ISLNK(info.st_mode)) {
        // Replace what the link points at, not the link.
        char* resolved = ::realpath(target.c_str(), nullptr);
        if (resolved != nullptr) {
            target = resolved;
            free(resolved);
            exists = ::lstat(target.c_str(), &info) == 0;
        } else {
            // The link cannot be resolved: target stays the link's own path, and the rename below
            // replaces the link.
            exists = false;
        }
    }
    if (exists && S_ISDIR(info.st_mode)) {
        return false;
    }
    if (exists && !S_ISREG(info.st_mode)) {
        return writeInPlace(target, bytes, size);
    }
    // rename asks for write access to the folder alone and would replace a read-only file, hence
    // the test. AT_EACCESS uses the effective ids, as open does.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;  // a read-only file stays as it is
    }

    const size_t slash = target.rfind('/');
    // The temporary file goes beside the target because rename cannot cross file systems:
    // "/w/a.plist" may get "/w/.a.plist.tmp123-0".
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string tempPath;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempPath = folder + "." + base + ".tmp" + std::to_string(::getpid()) + "-" +
                   std::to_string(s_tempCounter.fetch_add(1));
        // O_EXCL refuses a name that exists, such as a leftover; the next attempt takes a new
        // counter value, up to 16 attempts in all.
        fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    bool ok = writeAll(fd, bytes, size);
    // The mode given to open is cut by the umask, so a replaced file's permission bits are copied
    // over explicitly.
    if (ok && exists) {
        ok = ::fchmod(fd, info.st_mode & 07777) == 0;
    }
    // The data must reach the disk before the rename; after a power loss the name could otherwise
    // lead to an empty or partial file.
    if (ok) {
        ok = ::fdatasync(fd) == 0;
    }
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        ok = ::rename(tempPath.c_str(), target.c_str()) == 0;
    }
    // After any failed step since the open, the temporary file is removed.
    if (!ok) {
        ::unlink(tempPath.c_str());
    }
    return ok;
}

bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath) {
    const int32_t size = data.getSize();
    // An empty Data writes an empty file; with size 0 the pointer is not read, so null will do.
    return writeBytesToFile(data.getBytes(), size > 0 && data.getBytes() != nullptr ? size : 0, fullPath);
}

bool FileUtils::writeStringToFile(const std::string& dataStr, const std::string& fullPath) {
    return writeBytesToFile(reinterpret_cast<const unsigned char*>(dataStr.data()), dataStr.size(), fullPath);
}

bool FileUtils::writeToFile(const ValueMap& dict, const std::string& fullPath) {
    return writeValueMapToFile(dict, fullPath);
}

bool FileUtils::writeValueMapToFile(const ValueMap& dict, const std::string& fullPath) {
    return writeStringToFile(plistTextFromValueMap(dict), fullPath);
}

bool FileUtils::writeValueVectorToFile(const ValueVector& vecData, const std::string& fullPath) {
    return writeStringToFile(plistTextFromValueVector(vecData), fullPath);
}

// ---------------------------------------------------------------------------
// Property lists

ValueMap FileUtils::getValueMapFromFile(const std::string& filename) {
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty()) {
        return ValueMap();
    }
    return DictMaker::readDictionaryFromFile(fullPath);
}

ValueMap FileUtils::getValueMapFromData(const char* filedata, int filesize) {
    if (filedata == nullptr || filesize <= 0) {
        return ValueMap();
    }
    return DictMaker::readDictionaryFromData(filedata, filesize);
}

ValueVector FileUtils::getValueVectorFromFile(const std::string& filename) {
    return DictMaker::readArrayFromFile(fullPathForFilename(filename));
}

// ---------------------------------------------------------------------------
// Directories

namespace {

bool isDirectoryAt(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string withoutTrailingSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Lists one directory's entries, each as "<dir>/<name>", directories with a
// further '/'. Skips names beginning with '.' when asked to.
void readDirectory(const std::string& dirPath, bool skipDotNames,
                   std::vector<std::pair<std::string, bool>>* entries) {
    DIR* dir = ::opendir(dirPath.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::string prefix = withoutTrailingSlash(dirPath) + "/";
    while (const dirent* entry = ::readdir(dir)) {
        if (skipDotNames && entry->d_name[0] == '.') {
            continue;
        }
        std::string path = prefix + entry->d_name;
        bool directory = entry->d_type == DT_DIR;
        // Some file systems report no type, and a link's type says nothing of its target, so both
        // are looked up with stat.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            directory = isDirectoryAt(path);
        }
        // The path has no closing slash; the flag tells both callers when to add one.
        entries->emplace_back(std::move(path), directory);
    }
    ::closedir(dir);
}

// Walks the tree; a directory already on the way down (a link loop) is listed
// but not entered again.
void listRecursively(const std::string& dirPath, std::set<std::pair<dev_t, ino_t>>* visited,
                     std::vector<std::string>* files) {
    struct stat info {};
    // `visited` holds the directories between the start and here, by device and inode. With
    // "a/link" pointing to "a", "a/link/" is listed, then the insert fails and the walk turns
    // back.
    if (::stat(dirPath.c_str(), &info) != 0 || !visited->emplace(info.st_dev, info.st_ino).second) {
        return;
    }
    std::vector<std::pair<std::string, bool>> entries;
    // Dot names must be skipped here: ".." would lead the walk out of the tree. Hidden files are
    // left out as well.
    readDirectory(dirPath, true, &entries);
    for (auto& [path, directory] : entries) {
        if (directory) {
            files->push_back(path + "/");
            listRecursively(path, visited, files);
        } else {
            files->push_back(path);
        }
    }
    // Removed on the way out, so a directory reached by two separate links is walked under both.
    visited->erase({info.st_dev, info.st_ino});
}

}  // namespace

std::vector<std::string> FileUtils::listFiles(const std::string& dirPath) const {
    std::vector<std::string> files;
    const std::string fullPath = fullPathForFilename(dirPath);
    if (!isDirectoryExist(fullPath)) {
        return files;
    }
    std::vector<std::pair<std::string, bool>> entries;
    // Dot names are kept here, so "." and ".." appear in the result as readdir gives them.
    readDirectory(fullPath, false, &entries);
    for (auto& [path, directory] : entries) {
        files.push_back(directory ? path + "/" : path);
    }
    return files;
}

void FileUtils::listFilesRecursively(const std::string& dirPath, std::vector<std::string>* files) const {
    if (files == nullptr) {
        return;
    }
    const std::string fullPath = fullPathForFilename(dirPath);
    if (!isDirectoryExist(fullPath)) {
        return;
    }
    std::set<std::pair<dev_t, ino_t>> visited;
    listRecursively(fullPath, &visited, files);
}

// These touch no file; they report failure, and getFileSize reports 0.
bool FileUtils::createDirectory(const std::string& dirPath) { return false; }
bool FileUtils::removeDirectory(const std::string& dirPath) { return false; }
bool FileUtils::removeFile(const std::string& filepath) { return false; }
bool FileUtils::renameFile(const std::string& oldfullpath, const std::string& newfullpath) { return false; }
bool FileUtils::renameFile(const std::string& path, const std::string& oldname, const std::string& name) {
    return false;
}
int64_t FileUtils::getFileSize(const std::string& filepath) { return 0; }

}  // namespace korrin

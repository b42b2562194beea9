// korrin::FileUtils: the process-wide file-system facade.
//
// Every subsystem finds its files here. A relative name is looked up in the
// search paths (outer loop) combined with the resolution directories (inner
// loop), after the filename lookup dictionary has had its say; the full path
// found is cached under the name exactly as it was asked for. Whole-file reads,
// writes, property-list files, directory operations and listings are virtual
// operations; the platform class (FileUtilsLinux) supplies the ones that touch
// the file system and is what getInstance() creates.
//
// Design decisions:
// - Inside the engine every path is UTF-8 with '/' as the separator.
// - Failure is a result (empty string, false, null with size 0, a ReadStatus);
//   nothing throws and nothing is logged.
// - Writes go to a temporary file in the target's folder which then replaces
//   the target, so a failed or short write never destroys the old file. A
//   target that is not a regular file (a device) is written in place; a
//   symbolic link has its target replaced, the link stays.
// - normalizePath treats only whole "." and ".." components as steps.
//
// Threading: any thread. The full-path cache, the search paths, the resolution
// directories, the lookup dictionary and the default root are guarded by one
// mutex; file-system calls happen outside it. The getters that return const
// references to the lists are for the main thread (the thread that changes
// them).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Data.h"
#include "base/Value.h"

namespace korrin {

// The target of a whole-file read.
class ResizableBuffer {
public:
    virtual ~ResizableBuffer() = default;
    // Makes the buffer `size` bytes long; false when it cannot (the buffer then
    // keeps its old contents).
    virtual bool resize(size_t size) = 0;
    virtual void* data() = 0;
};

template <typename T>
class ResizableBufferAdapter;

template <>
class ResizableBufferAdapter<std::string> : public ResizableBuffer {
public:
    explicit ResizableBufferAdapter(std::string* string) : _string(string) {}
    bool resize(size_t size) override;
    void* data() override { return &(*_string)[0]; }

private:
    std::string* _string;
};

template <>
class ResizableBufferAdapter<Data> : public ResizableBuffer {
public:
    explicit ResizableBufferAdapter(Data* data) : _data(data) {}
    // Refuses sizes beyond INT32_MAX (Data's length is 32-bit).
    bool resize(size_t size) override;
    void* data() override { return _data->getBytes(); }

private:
    Data* _data;
};

class FileUtils {
public:
    enum class Status {
        Ok = 0,
        NotFound = 1,    // empty name, or no full path was found
        OpenFailed = 2,
        ReadFailed = 3,  // short read, or the buffer could not grow
        TooLarge = 5,    // larger than INT32_MAX bytes
    };
    using ReadStatus = Status;

    // Creates the platform instance on the first call and runs init(); null
    // when init() fails (the next call tries again).
    static FileUtils* getInstance();
    // Deletes the current singleton and installs `delegate` (init() is not called).
    static void setDelegate(FileUtils* delegate);
    static void destroyInstance();

    virtual ~FileUtils();

    virtual void purgeCachedEntries();

    virtual std::string getStringFromFile(const std::string& filename);
    virtual Data getDataFromFile(const std::string& filename);
    virtual Status getContents(const std::string& filename, ResizableBuffer* buffer);
    Status getContents(const std::string& filename, Data* data);
    Status getContents(const std::string& filename, std::string* text);

    // Whole file as a malloc'd block owned by the caller, or null with *size 0.
    virtual unsigned char* getFileData(const std::string& filename, const char* mode, ssize_t* size);
    // One entry of a zip archive on disk; null with *size 0 unless the whole
    // entry was read and its CRC matched.
    virtual unsigned char* getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                              ssize_t* size);

    virtual std::string fullPathForFilename(const std::string& filename) const;
    virtual void loadFilenameLookupDictionaryFromFile(const std::string& filename);
    virtual void setFilenameLookupDictionary(const ValueMap& filenameLookupDict);
    virtual std::string fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile);

    virtual void setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder);
    virtual void addSearchResolutionsOrder(const std::string& order, bool front = false);
    virtual const std::vector<std::string>& getSearchResolutionsOrder() const;

    virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
    void addSearchPath(const std::string& path, bool front = false);
    virtual const std::vector<std::string>& getSearchPaths() const;
    virtual const std::vector<std::string>& getOriginalSearchPaths() const;

    const std::string& getDefaultResourceRootPath() const;
    void setDefaultResourceRootPath(const std::string& path);

    virtual std::string getWritablePath() const = 0;
    virtual void setWritablePath(const std::string& writablePath);

    virtual void setPopupNotify(bool notify);
    virtual bool isPopupNotify() const;

    virtual ValueMap getValueMapFromFile(const std::string& filename);
    virtual ValueMap getValueMapFromData(const char* filedata, int filesize);
    virtual bool writeToFile(const ValueMap& dict, const std::string& fullPath);
    virtual bool writeStringToFile(const std::string& dataStr, const std::string& fullPath);
    virtual bool writeDataToFile(const Data& data, const std::string& fullPath);
    virtual bool writeValueMapToFile(const ValueMap& dict, const std::string& fullPath);
    virtual bool writeValueVectorToFile(const ValueVector& vecData, const std::string& fullPath);
    virtual std::string getSuitableFOpen(const std::string& filenameUtf8) const;
    virtual ValueVector getValueVectorFromFile(const std::string& filename);

    virtual bool isFileExist(const std::string& filename) const;
    virtual std::string getFileExtension(const std::string& filePath) const;
    virtual bool isAbsolutePath(const std::string& path) const;
    virtual bool isDirectoryExist(const std::string& dirPath) const;
    virtual std::vector<std::string> listFiles(const std::string& dirPath) const;
    virtual void listFilesRecursively(const std::string& dirPath, std::vector<std::string>* files) const;
    virtual bool createDirectory(const std::string& dirPath);
    virtual bool removeDirectory(const std::string& dirPath);
    virtual bool removeFile(const std::string& filepath);
    virtual bool renameFile(const std::string& oldfullpath, const std::string& newfullpath);
    virtual bool renameFile(const std::string& path, const std::string& oldname, const std::string& name);
    // Size in bytes of the file at exactly this path (no lookup); 0 when unknown.
    virtual int64_t getFileSize(const std::string& filepath);

    // A copy with "." and ".." components resolved. Only whole components
    // count ("a..b/c" stays); a leading "..", a ".." at the root, a leading
    // "./" and repeated slashes stay as they are.
    std::string normalizePath(const std::string& path) const;
    // The text before the last '/', normalised ("" when there is none).
    std::string getFileDir(const std::string& path) const;

protected:
    FileUtils();

    virtual bool init();
    virtual std::string getNewFilename(const std::string& filename) const;
    virtual bool isFileExistInternal(const std::string& filepath) const = 0;
    virtual bool isDirectoryExistInternal(const std::string& dirPath) const;
    virtual std::string getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                           const std::string& searchPath) const;
    virtual std::string getFullPathForDirectoryAndFilename(const std::string& directory,
                                                           const std::string& filename) const;

    // Guards every member below.
    mutable std::mutex _mutex;
    ValueMap _filenameLookupDict;
    std::vector<std::string> _searchResolutionsOrderArray;
    std::vector<std::string> _searchPathArray;
    std::vector<std::string> _originalSearchPaths;
    std::string _defaultResRootPath;
    mutable std::unordered_map<std::string, std::string> _fullPathCache;
    // Bumped whenever the cache is emptied, so a lookup that ran its stat calls
    // outside the lock does not store a path found under stale search paths.
    mutable uint64_t _cacheGeneration = 0;
    std::string _writablePath;

private:
    // What a lookup needs, copied under the lock so that the stat calls run
    // outside it.
    struct LookupSnapshot {
        bool hit = false;
        std::vector<std::string> searchPaths;
        std::vector<std::string> resolutions;
        uint64_t generation = 0;
    };

    // Defined by the platform class's unit.
    static FileUtils* createPlatformInstance();

    LookupSnapshot snapshotForLookup(const std::string& name, std::string* cached) const;
    void cacheFullPath(const std::string& name, const std::string& fullPath, uint64_t generation) const;
    void purgeCacheLocked() const;
    void rebuildSearchPathsLocked();
    std::string fullSearchEntryLocked(const std::string& entry) const;
    bool writeBytesToFile(const unsigned char* bytes, size_t size, const std::string& fullPath);

protected:
    // The writable path as set (empty when never set).
    std::string storedWritablePath() const;
};

}  // namespace korrin

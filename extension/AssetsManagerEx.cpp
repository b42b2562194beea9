/*
 * Brings a folder of assets up to the version a remote manifest describes. checkUpdate and update
 * drive a state machine: fetch the version file, then the manifest, diff it against the local one,
 * download the differing files into a temporary folder, and swap a complete new folder into place.
 * Downloader callbacks queue asset results, which are verified and unpacked partly on background
 * queues but acted on in arrival order. The temporary manifest records the state of each asset, so
 * an interrupted update can resume. The manifests are reference counted, and the temporary and
 * remote pointers may share one object and one reference.
 */
#include "extension/AssetsManagerEx.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include <minizip/unzip.h>

#include "base/AsyncTaskPool.h"
#include "base/FileUtils.h"
#include "base/md5.h"
#include "network/Downloader.h"
#include "platform/Log.h"

namespace korrin::extension {

// These two ids mark the version and manifest downloads. onSuccess, onError and onProgress branch
// on them before they treat an id as an asset key.
const char* const AssetsManagerEx::kVersionId = "@version";
const char* const AssetsManagerEx::kManifestId = "@manifest";

namespace {

const char* const kVersionFileName = "version.manifest";
const char* const kManifestFileName = "project.manifest";
const char* const kTempManifestFileName = "project.manifest.temp";
const char* const kZipManifestFileName = "zip.manifest";
const char* const kZipTempManifestFileName = "zip.manifest.temp";
const char* const kInvalidAssetPath = "Invalid asset path";
const char* const kVerificationFailed = "Asset file verification failed after downloaded";
// Replaces maxConcurrentTask in feedDownloads while zip mode is on.
constexpr int kZipModeConcurrentTasks = 3;
// A fraction of the files, not a percentage: the working manifest is saved about once per tenth of
// the batch.
constexpr float kSaveStep = 0.1f;
constexpr size_t kUnzipChunk = 8192;

// Keeps the final separator, so "a/b.zip" gives "a/". A bare file name gives an empty string,
// which unzipPackage takes as a failure.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The storage folder without its final '/' plus a suffix, as a folder path.
std::string siblingFolder(const std::string& storage, const char* suffix) {
    // "/data/up/" with "_next" becomes "/data/up_next/". The result has the same parent folder as
    // the storage, so swapInNewVersion can exchange the two by renaming.
    std::string base = storage;
    if (!base.empty() && base.back() == '/') base.pop_back();
    return base + suffix + "/";
}

// Letters, digits and "-_.~" pass through; other bytes become '%' and two hex digits, so a space
// (0x20) turns into "%20". Reading the text as unsigned char keeps c >> 4 within 0 to 15 for bytes
// above 127.
std::string percentEncoded(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += digits[c >> 4];
            encoded += digits[c & 15];
        }
    }
    return encoded;
}

// Tells a real digest from some other text in the manifest's md5 field. Text that fails this test
// is not hashed by onSuccess, since no file could match it.
bool isMd5Text(const std::string& text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Lets a digest written in capitals in the manifest compare equal to a lower-case one.
std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// A new name for `from`, hard-linked where the file system allows it (the
// original stays for a retry), copied otherwise.
bool linkOrCopy(const std::string& from, const std::string& to) {
    ::unlink(to.c_str());
    // link fails on a name that exists, hence the unlink before it. The unlink also matters for
    // the copy below: the target may be a hard link to a file of the installed version, and
    // opening it with "wb" would truncate that file as well.
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) return false;
    FILE* out = std::fopen(to.c_str(), "wb");
    bool ok = out != nullptr;
    char buffer[65536];
    size_t read = 0;
    while (ok && (read = std::fread(buffer, 1, sizeof(buffer), in)) > 0) ok = std::fwrite(buffer, 1, read, out) == read;
    // fread returns 0 both at the end of the file and on an error, and ferror tells the two apart.
    ok = ok && !std::ferror(in);
    std::fclose(in);
    // fclose writes out the last buffered bytes, so a full disk may show up only here. It stands
    // first in the expression so that the file is closed even when ok is already false.
    if (out != nullptr) ok = std::fclose(out) == 0 && ok;
    return ok;
}

// Every file and folder below `from` (names beginning with '.' skipped, as the
// file listing does) given a name below `to`.
bool linkTree(FileUtils* files, const std::string& from, const std::string& to) {
    // A folder that does not exist has nothing to link and counts as success.
    if (!files->isDirectoryExist(from)) return true;
    std::vector<std::string> entries;
    files->listFilesRecursively(from, &entries);
    for (const std::string& entry : entries) {
        // The listing returns entries that begin with `from`, and cutting that prefix leaves the
        // path to repeat below `to`. A final '/' marks a folder. Linking needs its parent folder
        // to exist, so the listing must name a folder before the files in it.
        const std::string relative = entry.substr(from.size());
        const std::string target = to + relative;
        const bool ok = !relative.empty() && relative.back() == '/' ? files->createDirectory(target)
                                                                     : linkOrCopy(entry, target);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// The same rule that unzipPackage applies to the names inside an archive.
bool AssetsManagerEx::isSafeAssetPath(const std::string& path) { return isSafeRelativePath(path); }

// ---- construction and storage ---------------------------------------------

FileUtils* AssetsManagerEx::fileUtils() { return FileUtils::getInstance(); }

AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath,
                                 std::shared_ptr<Scheduler> scheduler) {
    init(manifestUrl, storagePath, std::move(scheduler));
}

// The compare handle is set in the initialiser list because init may load the local manifest,
// which already compares versions with the cached one.
AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath,
                                 const Manifest::VersionCompareHandle& handle, std::shared_ptr<Scheduler> scheduler)
    : versionCompareHandle(handle) {
    init(manifestUrl, storagePath, std::move(scheduler));
}

// The returned manager belongs to the autorelease pool; a caller that keeps it has to retain it.
AssetsManagerEx* AssetsManagerEx::create(const std::string& manifestUrl, const std::string& storagePath) {
    auto* manager = new AssetsManagerEx(manifestUrl, storagePath);
    manager->autorelease();
    return manager;
}

void AssetsManagerEx::init(const std::string& url, const std::string& storage, std::shared_ptr<Scheduler> scheduler) {
    // A shared cell with a pointer to this manager. Background jobs hold it weakly and the
    // destructor nulls it, so a job that completes later finds that the manager is gone.
    self = std::make_shared<AssetsManagerEx*>(this);
    network::DownloaderHints hints;
    hints.countOfMaxProcessingTasks = static_cast<uint32_t>(maxConcurrentTask);
    hints.timeoutInSeconds = 90;
    hints.tempFileNameSuffix = ".tmp";
    downloader = std::make_shared<network::Downloader>(hints, std::move(scheduler));
    // The three callbacks capture a bare this. The destructor clears them, because the downloader
    // is shared and may outlive the manager.
    downloader->onTaskError = [this](const network::DownloadTask& task, int code, int internal,
                                     const std::string& text) { onError(task, code, internal, text); };
    downloader->onTaskProgress = [this](const network::DownloadTask& task, int64_t, int64_t received,
                                        int64_t expected) {
        onProgress(static_cast<double>(expected), static_cast<double>(received), task.requestURL, task.identifier);
    };
    downloader->onFileTaskSuccess = [this](const network::DownloadTask& task) {
        onSuccess(task.requestURL, task.storagePath, task.identifier);
    };
    // The order counts: the manifest paths are built from the storage and temporary folders, and
    // loading reads the cached manifest through those paths. With an empty url the state stays
    // NOT_INITIALIZED, and a manifest can be loaded later.
    setStoragePath(storage);
    adjustManifestPaths();
    if (!url.empty()) loadLocalManifest(url);
}

AssetsManagerEx::~AssetsManagerEx() {
    *self = nullptr;
    downloader->onTaskError = nullptr;
    downloader->onTaskProgress = nullptr;
    downloader->onFileTaskSuccess = nullptr;
    if (localManifest) localManifest->release();
    // After prepareUpdate both pointers may name one object with a single reference, so it must be
    // released once, through remoteManifest.
    if (tempManifest && tempManifest != remoteManifest) tempManifest->release();
    if (remoteManifest) remoteManifest->release();
}

// Sets the storage folder, repairs what an interrupted swap left behind, and creates the temporary
// folder. Callers run adjustManifestPaths afterwards, because the file paths derived from the old
// folders are not updated here.
void AssetsManagerEx::setStoragePath(const std::string& path) {
    storagePath = path;
    if (!storagePath.empty() && storagePath.back() != '/') storagePath += '/';
    // A swap that a killed process left half done: the old version goes back
    // when the new one never arrived; leftovers of the assembly go.
    const std::string previous = siblingFolder(storagePath, "_prev");
    const std::string next = siblingFolder(storagePath, "_next");
    if (!storagePath.empty()) {
        // swapInNewVersion first renames the storage to "_prev" and then the new folder to the
        // storage name. If the process ends between the two, the storage is missing and "_prev"
        // holds the last complete version. When the storage does exist, "_prev" is merely a
        // leftover and is deleted below.
        if (!fileUtils()->isDirectoryExist(storagePath) && fileUtils()->isDirectoryExist(previous)) {
            fileUtils()->renameFile(previous.substr(0, previous.size() - 1), storagePath.substr(0, storagePath.size() - 1));
        }
        if (fileUtils()->isDirectoryExist(previous)) fileUtils()->removeDirectory(previous);
        if (fileUtils()->isDirectoryExist(next)) fileUtils()->removeDirectory(next);
    }
    fileUtils()->createDirectory(storagePath);
    tempStoragePath = storagePath;
    // Inserted before the final '/', so "/data/up/" gives "/data/up_temp/".
    if (!tempStoragePath.empty()) tempStoragePath.insert(tempStoragePath.size() - 1, "_temp");
    fileUtils()->createDirectory(tempStoragePath);
}

// Has to run again whenever the storage folder or zipMode changes. Zip mode uses its own manifest
// names, so the two modes do not read each other's cached or temporary manifest.
void AssetsManagerEx::adjustManifestPaths() {
    tempVersionPath = tempStoragePath + kVersionFileName;
    cacheManifestPath = storagePath + (zipMode ? kZipManifestFileName : kManifestFileName);
    tempManifestPath = tempStoragePath + (zipMode ? kZipTempManifestFileName : kTempManifestFileName);
}

void AssetsManagerEx::setZipManifestUrl(const std::string& url) {
    zipManifestUrl = url;
    // A URL switches zip mode on; an empty one leaves the mode as it was.
    if (!url.empty()) zipMode = true;
    adjustManifestPaths();
}

// Takes the working manifest and the downloaded files with it, so nothing is left to resume from.
void AssetsManagerEx::removeTempFolder() { fileUtils()->removeDirectory(tempStoragePath); }

// ---- manifests ---------------------------------------------------------------

void AssetsManagerEx::useNewerCachedManifest(bool trimSearchPaths, const std::string& shippedUrl) {
    // Chooses between the shipped manifest and the one cached in the storage folder and leaves the
    // winner in localManifest, which must not be null here. An empty shippedUrl means
    // localManifest is already filled and is compared as it stands.
    Manifest* cached = nullptr;
    if (fileUtils()->isFileExist(cacheManifestPath)) {
        cached = new Manifest();
        cached->parseFile(cacheManifestPath);
        // A cached manifest that does not parse is deleted, so that the next start does not trip
        // over it again.
        if (!cached->isLoaded()) {
            fileUtils()->removeFile(cacheManifestPath);
            cached->release();
            cached = nullptr;
        }
    }
    if (!shippedUrl.empty()) {
        // The shipped manifest must not be found in the storage folder.
        const std::vector<std::string> searchPaths = fileUtils()->getSearchPaths();
        // The cached manifest's own search paths are taken out for the length of the parse, and
        // the full list is put back right after it.
        if (cached && trimSearchPaths) {
            std::vector<std::string> trimmed = searchPaths;
            for (const std::string& path : cached->getSearchPaths()) {
                auto found = std::find(trimmed.begin(), trimmed.end(), path);
                if (found != trimmed.end()) trimmed.erase(found);
            }
            fileUtils()->setSearchPaths(trimmed);
        }
        localManifest->parseFile(shippedUrl);
        if (cached && trimSearchPaths) fileUtils()->setSearchPaths(searchPaths);
    }
    // In zip mode a cached manifest is enough by itself, even when no shipped one could be read.
    if ((localManifest->isLoaded() || zipMode) && cached) {
        // A strictly newer shipped version means that the stored files belong to an older release,
        // so the whole storage folder is emptied. On equal versions the cached manifest wins and
        // the files stay.
        if (localManifest->newerThan(cached, versionCompareHandle)) {
            fileUtils()->removeDirectory(storagePath);
            fileUtils()->createDirectory(storagePath);
            cached->release();
        } else {
            // The creation reference of cached passes to localManifest, so there is no retain
            // here.
            localManifest->release();
            localManifest = cached;
        }
        activateLocalManifest();
    } else if (cached) {
        cached->release();
    }
}

// Works once, from NOT_INITIALIZED. On failure the state does not move, so another URL can be
// tried, and the NO_LOCAL_MANIFEST event reports the miss.
bool AssetsManagerEx::loadLocalManifest(const std::string& url) {
    if (url.empty() || state != State::NOT_INITIALIZED) return false;
    manifestUrl = url;
    if (localManifest) localManifest->release();
    localManifest = new Manifest();
    useNewerCachedManifest(true, url);
    if (localManifest->isLoaded() || zipMode) {
        createWorkingManifests();
        state = State::UNCHECKED;
        return true;
    }
    dispatchUpdateEvent(EventAssetsManagerEx::NO_LOCAL_MANIFEST);
    return false;
}

// Takes a manifest that the caller has already parsed. The manager adds its own reference and the
// caller keeps the one it had.
bool AssetsManagerEx::loadLocalManifest(Manifest* manifest, const std::string& storage) {
    if (state != State::NOT_INITIALIZED || manifest == nullptr || !manifest->isLoaded()) return false;
    inited = true;
    canceled = false;
    if (!storage.empty()) {
        setStoragePath(storage);
        adjustManifestPaths();
    }
    // Retained before the old one is released, so passing the manifest that is already in use does
    // not destroy it.
    manifest->retain();
    if (localManifest) localManifest->release();
    localManifest = manifest;
    // The empty URL skips the parsing of a shipped file: the given manifest plays that part in the
    // comparison with the cached one.
    useNewerCachedManifest(false, "");
    activateLocalManifest();
    createWorkingManifests();
    if (!inited) return false;
    state = State::UNCHECKED;
    return true;
}

// Supplies the remote manifest directly in place of the two downloads. The test state > UNCHECKED
// depends on the order in which the State values are declared: once a check has moved further, the
// call is refused.
bool AssetsManagerEx::loadRemoteManifest(Manifest* manifest) {
    if (!inited || state > State::UNCHECKED || manifest == nullptr || !manifest->isLoaded()) return false;
    manifest->retain();
    // If both pointers name the same object, the release below may destroy it, so the second
    // pointer is dropped first.
    if (tempManifest == remoteManifest) tempManifest = nullptr;
    if (remoteManifest) remoteManifest->release();
    remoteManifest = manifest;
    if (localManifest->notOlderThan(remoteManifest, versionCompareHandle)) {
        state = State::UP_TO_DATE;
        removeTempFolder();
        dispatchUpdateEvent(EventAssetsManagerEx::ALREADY_UP_TO_DATE);
    } else {
        state = State::UPDATE_NEEDED;
        dispatchUpdateEvent(EventAssetsManagerEx::NEW_VERSION_FOUND);
    }
    return true;
}

void AssetsManagerEx::activateLocalManifest() {
    if (localManifest) localManifest->pushSearchPaths();
}

void AssetsManagerEx::createWorkingManifests() {
    inited = true;
    canceled = false;
    // A temporary manifest that is also the remote one is not released here; the release of
    // remoteManifest below accounts for their one shared reference.
    if (tempManifest && tempManifest != remoteManifest) tempManifest->release();
    tempManifest = new Manifest();
    tempManifest->parseFile(tempManifestPath);
    // A file that exists but does not parse cannot be resumed, so its folder goes. With no file at
    // all, tempManifest stays as an empty manifest that is not loaded, and prepareUpdate then
    // starts afresh.
    if (fileUtils()->isFileExist(tempManifestPath) && !tempManifest->isLoaded()) {
        removeTempFolder();
        tempManifest->release();
        tempManifest = nullptr;
    }
    if (remoteManifest) remoteManifest->release();
    remoteManifest = new Manifest();
}

// ---- the flow -------------------------------------------------------------------

bool AssetsManagerEx::mayStartEntry() {
    // Admits one checkUpdate or update at a time. The entry is freed mainly by
    // dispatchUpdateEvent, when an event that ends the operation goes out.
    if (updateEntry != UpdateEntry::NONE) return false;
    if (!inited || (!localManifest->isLoaded() && !zipMode)) {
        dispatchUpdateEvent(EventAssetsManagerEx::NO_LOCAL_MANIFEST);
        return false;
    }
    return true;
}

// In UPDATE_NEEDED and UP_TO_DATE the known result is reported again without network traffic.
// After a failure the check starts over from UNCHECKED, a state that fetchVersionFile accepts.
void AssetsManagerEx::checkUpdate() {
    if (!mayStartEntry()) return;
    updateEntry = UpdateEntry::CHECK;
    switch (state) {
        case State::UPDATE_NEEDED: dispatchUpdateEvent(EventAssetsManagerEx::NEW_VERSION_FOUND); break;
        case State::UP_TO_DATE: dispatchUpdateEvent(EventAssetsManagerEx::ALREADY_UP_TO_DATE); break;
        case State::FAILED:
            state = State::UNCHECKED;
            fetchVersionFile();
            break;
        case State::UNCHECKED:
        case State::VERSION_TO_FETCH: fetchVersionFile(); break;
        default: break;
    }
}

// Joins the flow at the step the state has reached. The UPDATE entry is remembered, so that
// checkManifestFile goes straight on to downloading once the manifest has arrived.
void AssetsManagerEx::update() {
    if (!mayStartEntry()) return;
    updateEntry = UpdateEntry::UPDATE;
    switch (state) {
        case State::UNCHECKED:
            state = State::VERSION_TO_FETCH;
            fetchVersionFile();
            break;
        case State::VERSION_TO_FETCH: fetchVersionFile(); break;
        case State::VERSION_LOADED: checkVersionFile(); break;
        case State::MANIFEST_TO_FETCH: fetchManifestFile(); break;
        case State::MANIFEST_LOADED: checkManifestFile(); break;
        case State::UPDATE_NEEDED:
        case State::READY_TO_UPDATE:
        case State::FAILED:
            // Without a loaded remote manifest there is nothing to diff against, as after a failed
            // manifest download, so that step is repeated first.
            if (remoteManifest->isLoaded()) {
                beginUpdate();
            } else {
                state = State::MANIFEST_TO_FETCH;
                fetchManifestFile();
            }
            break;
        // Nothing to start in these states. The entry taken above is given back, since no event
        // will do it and later calls would be turned away.
        case State::UPDATING:
        case State::UNPACKING:
        case State::UP_TO_DATE: updateEntry = UpdateEntry::NONE; break;
        default: break;
    }
}

void AssetsManagerEx::fetchVersionFile() {
    if (state > State::VERSION_TO_FETCH) return;
    const std::string& url = localManifest->getVersionFileUrl();
    if (!url.empty()) {
        // The state changes before the task is created, so an error reported from inside that call
        // is not overwritten afterwards.
        state = State::FETCHING_VERSION;
        createDownloadFileTask(url, tempVersionPath, kVersionId);
    } else {
        // The version file is an optional shortcut. Without a URL for it the full manifest is
        // fetched and compared instead.
        state = State::MANIFEST_TO_FETCH;
        fetchManifestFile();
    }
}

void AssetsManagerEx::checkVersionFile() {
    if (state != State::VERSION_LOADED) return;
    remoteManifest->parseVersionFile(tempVersionPath);
    // A version file that cannot be read does not end the check; it leads to the full manifest,
    // just as a newer version does.
    if (remoteManifest->isVersionLoaded() && localManifest->notOlderThan(remoteManifest, versionCompareHandle)) {
        state = State::UP_TO_DATE;
        removeTempFolder();
        dispatchUpdateEvent(EventAssetsManagerEx::ALREADY_UP_TO_DATE);
    } else {
        state = State::MANIFEST_TO_FETCH;
        fetchManifestFile();
    }
}

void AssetsManagerEx::fetchManifestFile() {
    if (state != State::MANIFEST_TO_FETCH) return;
    const std::string& url = zipMode ? zipManifestUrl : localManifest->getManifestFileUrl();
    if (!url.empty()) {
        state = State::FETCHING_MANIFEST;
        createDownloadFileTask(url, tempManifestPath, kManifestId);
    } else {
        // No URL is treated like a failed download, and the next call begins again from UNCHECKED.
        dispatchUpdateEvent(EventAssetsManagerEx::MANIFEST_DOWNLOAD_FAILED);
        state = State::UNCHECKED;
    }
}

void AssetsManagerEx::checkManifestFile() {
    if (state != State::MANIFEST_LOADED) return;
    remoteManifest->parseFile(tempManifestPath);
    // Unlike the version file, the manifest is indispensable: if it cannot be parsed, the
    // operation ends with an event.
    if (!remoteManifest->isLoaded()) {
        dispatchUpdateEvent(EventAssetsManagerEx::MANIFEST_PARSE_FAILED);
        state = State::UNCHECKED;
    } else if (localManifest->notOlderThan(remoteManifest, versionCompareHandle)) {
        state = State::UP_TO_DATE;
        removeTempFolder();
        dispatchUpdateEvent(EventAssetsManagerEx::ALREADY_UP_TO_DATE);
    } else {
        state = State::UPDATE_NEEDED;
        if (updateEntry == UpdateEntry::UPDATE) {
            beginUpdate();
        } else if (updateEntry == UpdateEntry::CHECK) {
            // A mere check also builds the download list, so the file count and byte total are
            // available by the time NEW_VERSION_FOUND reaches the callback.
            prepareUpdate();
        }
        dispatchUpdateEvent(EventAssetsManagerEx::NEW_VERSION_FOUND);
    }
}

// Turns the remote manifest into a list of downloads and ends in READY_TO_UPDATE. It either
// resumes from the temporary manifest or builds the list from a fresh diff.
void AssetsManagerEx::prepareUpdate() {
    if (state != State::UPDATE_NEEDED) return;
    failedDownloads.clear();
    downloads.clear();
    bytesById.clear();
    nextSavePoint = percentByFile = percent = 0;
    totalFiles = filesLeft = sizesCollected = 0;
    totalBytes = downloadedBytes = 0;
    resuming = sizeKnown = false;

    // Resuming needs a working manifest that was saved during an update and has the same version
    // as the remote one. For a different version its files are useless, and the branch below
    // clears them away.
    if (tempManifest && tempManifest->isLoaded() && tempManifest->isUpdating() &&
        tempManifest->sameVersionAs(remoteManifest)) {
        tempManifest->writeToFile(tempManifestPath);
        tempManifest->listUnfinishedAssets(&downloads);
        totalFiles = filesLeft = static_cast<int32_t>(downloads.size());
        resuming = true;
        for (const auto& entry : downloads) {
            if (entry.second.size > 0) totalBytes += entry.second.size;
        }
    } else {
        if (tempManifest && tempManifest != remoteManifest) {
            removeTempFolder();
            tempManifest->release();
            // The folder was removed just above and must exist again before the manifest can be
            // written into it.
            fileUtils()->createDirectory(tempStoragePath);
            remoteManifest->writeToFile(tempManifestPath);
        }
        // From here both names point to one object with one reference, so asset states set through
        // tempManifest show in remoteManifest too. Each release elsewhere has to allow for this.
        tempManifest = remoteManifest;
        const auto diff = localManifest->diffAgainst(remoteManifest);
        // The version is newer but no file differs, so there is nothing to download and the update
        // finishes at once.
        if (diff.empty()) {
            finishUpdate();
            return;
        }
        const std::string& packageUrl = remoteManifest->getPackageUrl();
        for (const auto& [key, entry] : diff) {
            // Removed files need no download; swapInNewVersion leaves them out of the new folder.
            if (entry.type == Manifest::DiffType::DELETED) continue;
            const ManifestAsset& asset = entry.asset;
            // The digest in the query gives a changed file a new URL, so a cache on the way does
            // not answer with the old content. "a.png" with digest "ab12" is requested as
            // "a.png?md5=ab12".
            downloads[key] = AssetDownload{packageUrl + asset.path + "?md5=" + percentEncoded(asset.md5),
                                           tempStoragePath + asset.path, key, asset.size};
            tempManifest->setAssetState(key, ManifestAsset::NOT_STARTED);
            totalBytes += asset.size;
        }
        // The updating mark goes to disk before the first download starts. It is what the resume
        // test above looks for after a restart.
        tempManifest->setUpdating(true);
        tempManifest->writeToFile(tempManifestPath);
        totalFiles = filesLeft = static_cast<int32_t>(downloads.size());
    }
    state = State::READY_TO_UPDATE;
}

void AssetsManagerEx::beginUpdate() {
    // Preparing may finish the whole update when the diff is empty. The state is then no longer
    // READY_TO_UPDATE, and the next line stops here.
    if (state == State::UPDATE_NEEDED) prepareUpdate();
    if (state != State::READY_TO_UPDATE) return;
    state = State::UPDATING;
    // prepareUpdate has already summed the sizes for the check. startBatch adds them again, so the
    // total starts from zero.
    totalBytes = 0;
    char message[160];
    std::snprintf(message, sizeof(message),
                  resuming ? "Resuming from previous unfinished update, %d files remains to be finished."
                           : "Start to update %d files from remote package.",
                  totalFiles);
    dispatchUpdateEvent(EventAssetsManagerEx::PROGRESS, "", message);
    startBatch();
}

void AssetsManagerEx::startBatch() {
    queue.clear();
    for (const auto& [key, entry] : downloads) {
        if (entry.size > 0) {
            ++sizesCollected;
            totalBytes += entry.size;
        }
        queue.push_back(key);
    }
    // The percentage by bytes needs the size of each file. With 10 files and 8 sizes in the
    // manifest this stays false until onProgress has learned the other two from the server.
    if (sizesCollected == totalFiles) sizeKnown = true;
    feedDownloads();
}

void AssetsManagerEx::feedDownloads() {
    // The batch is over when no file is left, or after a cancel as soon as the last running task
    // has reported back.
    if (filesLeft == 0 || (canceled && runningTasks == 0)) {
        onBatchFinished();
        return;
    }
    const int32_t limit = zipMode ? kZipModeConcurrentTasks : maxConcurrentTask;
    // Fills the free download slots. It runs at the start of a batch and again after each asset
    // that succeeds or fails, so one finished file makes room for the next.
    while (runningTasks < limit && !queue.empty() && !canceled) {
        const std::string key = queue.back();
        queue.pop_back();
        const AssetDownload entry = downloads[key];
        // The entry must name a file below the temporary folder.
        const bool safe = entry.storagePath.compare(0, tempStoragePath.size(), tempStoragePath) == 0 &&
                          isSafeAssetPath(entry.storagePath.substr(tempStoragePath.size()));
        // A refused entry counts as a failed file without a request being made. No task was
        // started, so runningTasks is left alone and the loop moves on to the next key.
        if (!safe) {
            --filesLeft;
            failedDownloads.emplace(key, entry);
            dispatchUpdateEvent(EventAssetsManagerEx::ASSET_UPDATE_FAILED, key, kInvalidAssetPath);
            tempManifest->setAssetState(key, ManifestAsset::NOT_STARTED);
            continue;
        }
        // Counted before the task is created, because a failure reported from within the call
        // lowers the counter again.
        ++runningTasks;
        fileUtils()->createDirectory(folderOf(entry.storagePath));
        createDownloadFileTask(entry.sourceUrl, entry.storagePath, entry.assetId);
        tempManifest->setAssetState(key, ManifestAsset::DOWNLOADING);
    }
    // percentByFile is a percentage and nextSavePoint a fraction. With 20 files, the first one
    // done gives 0 < 0.05, so the manifest is saved and the mark moves to 0.1; at three files 0.1
    // < 0.15 saves again. A killed process thus loses the record of a few files, not of the whole
    // batch.
    if (nextSavePoint < percentByFile / 100.0f) {
        tempManifest->writeToFile(tempManifestPath);
        nextSavePoint += kSaveStep;
    }
    // Reached when the last open entries were refused in the loop above. No download callback will
    // follow, so the batch has to be closed here.
    if (filesLeft == 0 && runningTasks == 0) onBatchFinished();
}

void AssetsManagerEx::createDownloadFileTask(const std::string& url, const std::string& path, const std::string& id) {
    auto task = downloader->createDownloadFileTask(url, path, id);
    // Version and manifest tasks are not recorded, so cancelUpdate aborts asset downloads and
    // leaves those two running.
    if (task && id != kVersionId && id != kManifestId) tasksById.emplace(id, task);
}

void AssetsManagerEx::downloadFailedAssets() { restartDownloads(failedDownloads); }

void AssetsManagerEx::restartDownloads(const std::unordered_map<std::string, AssetDownload>& entries) {
    if (!inited) {
        dispatchUpdateEvent(EventAssetsManagerEx::NO_LOCAL_MANIFEST);
        return;
    }
    // Not while a batch is running, and not without the manifests that later steps read.
    if (state == State::UPDATING || !remoteManifest->isLoaded() || (!localManifest->isLoaded() && !zipMode)) return;
    const auto batch = entries;  // entries may be failedDownloads itself
    state = State::UPDATING;
    downloads.clear();
    bytesById.clear();
    percent = percentByFile = nextSavePoint = 0;
    totalBytes = downloadedBytes = 0;
    sizesCollected = 0;
    totalFiles = filesLeft = static_cast<int32_t>(batch.size());
    sizeKnown = false;
    // An empty batch still has a use: after a swap that failed, no download is marked as failed,
    // and downloadFailedAssets comes through here to finishUpdate, which tries the swap again.
    if (batch.empty()) {
        onBatchFinished();
        return;
    }
    // Emptied so that the list afterwards holds the failures of this batch alone. The copy made
    // above keeps the entries.
    failedDownloads.clear();
    downloads = batch;
    startBatch();
}

void AssetsManagerEx::cancelUpdate() {
    if (canceled) return;
    // Set before the aborts, so that a feedDownloads call triggered by one of them starts no new
    // task. A second cancel returns early.
    canceled = true;
    for (const auto& entry : tasksById) downloader->abortTask(entry.second);
    tasksById.clear();
}

// ---- downloader callbacks ------------------------------------------------------

void AssetsManagerEx::onSuccess(const std::string& url, const std::string& path, const std::string& id) {
    if (id == kVersionId) {
        state = State::VERSION_LOADED;
        checkVersionFile();
        return;
    }
    if (id == kManifestId) {
        state = State::MANIFEST_LOADED;
        checkManifestFile();
        return;
    }
    // The transfer is over, so a later cancel must not try to abort it.
    tasksById.erase(id);
    const auto& assets = remoteManifest->getAssets();
    auto found = assets.find(id);
    if (found == assets.end()) return;
    AssetResult result;
    result.id = id;
    result.path = path;
    result.asset = found->second;
    // A verify callback takes precedence over the built-in hash. If there is none, and native
    // verification is off or the md5 field is not a digest, the file is accepted without a check.
    // A result that needs no hash is ready at once.
    result.hashed = !verifyCallback && nativeVerification && isMd5Text(result.asset.md5);
    result.ready = !result.hashed;
    queueAssetResult(std::move(result));
}

void AssetsManagerEx::queueAssetResult(AssetResult result) {
    // The number identifies this result even when the same asset is downloaded again after a
    // failure, which the asset id could not do.
    result.sequence = ++assetResultCount;
    if (result.hashed) hashInBackground(result.sequence, result.path, lowerCase(result.asset.md5));
    assetResults.push_back(std::move(result));
    handleAssetResults();
}

// Works from the front and stops at the first result whose hash is still pending. If A is being
// hashed and B is ready, B waits, so the events keep the order in which the downloads ended.
void AssetsManagerEx::handleAssetResults() {
    // Handling a result may start downloads whose failures queue more results.
    while (!assetResults.empty() && assetResults.front().ready) {
        // Taken off the queue before it is handled, because handling may append results and enter
        // this loop again.
        AssetResult result = std::move(assetResults.front());
        assetResults.pop_front();
        handleAssetResult(result);
    }
}

void AssetsManagerEx::handleAssetResult(const AssetResult& result) {
    if (!result.downloaded) {
        onAssetFailed(result.id, result.text, result.curleCode, result.curlmCode);
        return;
    }
    bool verified = true;
    if (result.hashed) {
        // A hashed result carries the verdict that hashInBackground stored in it. The callback is
        // the other way to a verdict and runs here, synchronously.
        verified = result.verified;
    } else if (verifyCallback) {
        verified = verifyCallback(result.path, result.asset);
    }
    if (!verified) {
        onAssetFailed(result.id, kVerificationFailed, 0, 0);
        return;
    }
    if (result.asset.compressed) {
        // The download slot stays occupied while the archive is unpacked; it is freed in
        // onAssetDownloaded or onAssetFailed.
        unzipInBackground(result.id, result.path);
    } else {
        onAssetDownloaded(result.id, result.path);
    }
}

// Runs work on a task queue and then hands done the manager, if it still exists. work must not
// touch the manager, which may be destroyed meanwhile. done uses its members without a lock, so
// completion has to run on the manager's own thread.
void AssetsManagerEx::inBackground(int queue, std::function<void()> work,
                                   std::function<void(AssetsManagerEx* manager)> done) {
    struct Job {
        std::weak_ptr<AssetsManagerEx*> manager;
        std::function<void()> work;
        std::function<void(AssetsManagerEx*)> done;
    };
    // The pool carries the job as a plain pointer. The completion function puts it into a
    // unique_ptr first, so it is freed even when the manager is gone and done is skipped.
    auto* job = new Job{self, std::move(work), std::move(done)};
    AsyncTaskPool::getInstance()->enqueue(
        queue,
        [](void* param) {
            std::unique_ptr<Job> finished(static_cast<Job*>(param));
            auto alive = finished->manager.lock();
            if (alive && *alive != nullptr) finished->done(*alive);
        },
        job, [job] { job->work(); });
}

void AssetsManagerEx::hashInBackground(uint64_t sequence, const std::string& path, const std::string& expected) {
    // Shared by both lambdas: the worker writes the answer and the completion step reads it
    // afterwards.
    auto matches = std::make_shared<bool>(false);
    inBackground(
        1, [path, expected, matches] { *matches = md5HexOfFile(path) == expected; },
        [sequence, matches](AssetsManagerEx* manager) {
            // Searched by number, since the entry may have moved forward in the queue while the
            // file was being hashed.
            for (AssetResult& waiting : manager->assetResults) {
                if (waiting.sequence != sequence) continue;
                waiting.verified = *matches;
                waiting.ready = true;
                break;
            }
            manager->handleAssetResults();
        });
}

void AssetsManagerEx::onError(const network::DownloadTask& task, int errorCode, int errorCodeInternal,
                              const std::string& text) {
    const std::string& id = task.identifier;
    // A missing version file is no failure; the full manifest answers the same question.
    if (id == kVersionId) {
        state = State::MANIFEST_TO_FETCH;
        fetchManifestFile();
        return;
    }
    if (id == kManifestId) {
        dispatchUpdateEvent(EventAssetsManagerEx::MANIFEST_DOWNLOAD_FAILED, kManifestId, text, errorCode,
                            errorCodeInternal);
        state = State::FAILED;
        return;
    }
    // Failed downloads go through the same queue as successful ones, so they too wait behind
    // results that are still being hashed.
    tasksById.erase(id);
    AssetResult result;
    result.id = id;
    result.downloaded = false;
    result.text = text;
    result.curleCode = errorCode;
    result.curlmCode = errorCodeInternal;
    queueAssetResult(std::move(result));
}

void AssetsManagerEx::onProgress(double total, double received, const std::string&, const std::string& id) {
    if (id == kVersionId || id == kManifestId) {
        percent = static_cast<float>(100.0 * received / total);
        dispatchUpdateEvent(EventAssetsManagerEx::PROGRESS, id);
        return;
    }
    // The first report for an asset merely registers it with 0 bytes. Later reports carry the
    // running count for the file, so the old value is replaced and the sum is built anew instead
    // of being added to.
    auto entry = bytesById.find(id);
    if (entry != bytesById.end()) {
        entry->second = received;
        downloadedBytes = 0;
        for (const auto& bytes : bytesById) downloadedBytes += bytes.second;
    } else {
        tempManifest->setAssetState(id, ManifestAsset::DOWNLOADING);
        bytesById.emplace(id, 0.0);
        auto download = downloads.find(id);
        // The manifest gave no size, so the server's figure goes into the total, once per asset.
        // The last one missing makes the percentage by bytes usable.
        if (download != downloads.end() && download->second.size == 0 && total > 0) {
            totalBytes += total;
            ++sizesCollected;
            if (sizesCollected == totalFiles) sizeKnown = true;
        }
    }
    if (sizeKnown && state == State::UPDATING && totalBytes > 0) {
        // Integer parts as floats: a manifest's sizes far below the files' take the percentage
        // past any int.
        const float current = static_cast<float>(100.0 * downloadedBytes / totalBytes);
        // Sends an event when the whole percent changes. Going from 412 to 419 of 1000 bytes (41.2
        // to 41.9) is silent, and 420 bytes (42.0) sends one.
        if (std::trunc(current) != std::trunc(percent)) {
            percent = current;
            dispatchUpdateEvent(EventAssetsManagerEx::PROGRESS, id);
        }
    }
}

void AssetsManagerEx::onAssetDownloaded(const std::string& id, const std::string&) {
    tempManifest->setAssetState(id, ManifestAsset::DOWNLOADED);
    failedDownloads.erase(id);
    // Counts the file if it belongs to the current batch. With 8 files and 5 left, percentByFile
    // becomes 37.5, which also drives the save points in feedDownloads.
    if (downloads.count(id) > 0) {
        --filesLeft;
        percentByFile = 100.0f * static_cast<float>(totalFiles - filesLeft) / static_cast<float>(totalFiles);
        dispatchUpdateEvent(EventAssetsManagerEx::PROGRESS);
    }
    dispatchUpdateEvent(EventAssetsManagerEx::ASSET_UPDATED, id);
    runningTasks = std::max(0, runningTasks - 1);
    // The slot has just been freed, so this either starts the next download or closes the batch.
    feedDownloads();
}

void AssetsManagerEx::onAssetFailed(const std::string& id, const std::string& text, int curleCode, int curlmCode) {
    auto download = downloads.find(id);
    if (download != downloads.end()) {
        --filesLeft;
        // The full entry is kept, so that downloadFailedAssets can repeat the download without a
        // new diff.
        failedDownloads.emplace(id, download->second);
    }
    dispatchUpdateEvent(EventAssetsManagerEx::ASSET_UPDATE_FAILED, id, text, curleCode, curlmCode);
    // Marked as not started in the working manifest, so it does not pass for finished when that
    // file is read again.
    tempManifest->setAssetState(id, ManifestAsset::NOT_STARTED);
    runningTasks = std::max(0, runningTasks - 1);
    feedDownloads();
}

void AssetsManagerEx::unzipInBackground(const std::string& id, const std::string& path) {
    dispatchUpdateEvent(EventAssetsManagerEx::DECOMPRESS_STARTED);
    // The worker writes this flag and the completion step reads it. The worker also deletes the
    // archive, so that the unpacked files, and not the zip, end up in the new version.
    auto succeeded = std::make_shared<bool>(false);
    inBackground(
        2,
        [path, succeeded] {
            *succeeded = unzipPackage(path);
            FileUtils::getInstance()->removeFile(path);
        },
        [id, path, succeeded](AssetsManagerEx* manager) {
            if (*succeeded) {
                manager->onAssetDownloaded(id, path);
                return;
            }
            const std::string text = "Unable to decompress file " + path;
            manager->fileUtils()->removeFile(path);
            // Two events follow a bad archive: this one, then ASSET_UPDATE_FAILED from
            // onAssetFailed, which also counts the file and frees the slot.
            manager->dispatchUpdateEvent(EventAssetsManagerEx::DECOMPRESS_FAILED, "", text);
            manager->onAssetFailed(id, text, 0, 0);
        });
}

// ---- finishing --------------------------------------------------------------------

void AssetsManagerEx::onBatchFinished() {
    // Saved first, whatever the outcome, so the final state of each asset is on disk before an
    // event or the swap.
    tempManifest->writeToFile(tempManifestPath);
    // Failures are looked at before the cancel flag, so a cancelled batch that has failed files
    // ends as FAILED.
    if (!failedDownloads.empty()) {
        state = State::FAILED;
        dispatchUpdateEvent(EventAssetsManagerEx::UPDATE_FAILED);
        return;
    }
    if (canceled) {
        // Files may still be missing: the working copy stays for a resume.
        if (state == State::UPDATING) state = State::READY_TO_UPDATE;
        // Cancelling sends no event from here, so the entry is released by hand; otherwise the
        // next update call would be turned away.
        updateEntry = UpdateEntry::NONE;
        return;
    }
    if (state == State::UPDATING) finishUpdate();
}

// Builds the complete new version in a folder beside the storage and exchanges the two by
// renaming, so the storage name does not stand for a half-updated folder. It returns false when a
// step fails, after trying to put the old version back if that had already been moved.
bool AssetsManagerEx::swapInNewVersion() {
    const std::string storage = storagePath.substr(0, storagePath.size() - 1);
    const std::string previous = siblingFolder(storagePath, "_prev");
    const std::string previousName = previous.substr(0, previous.size() - 1);
    std::string incoming;
    if (zipMode) {
        // In zip mode the temporary folder already is the whole new version and is moved as it is.
        incoming = tempStoragePath;
    } else {
        // The new version beside the old: the old files and the downloaded ones
        // as new names (hard links), the removed files left out, the manifest
        // written as finished.
        incoming = siblingFolder(storagePath, "_next");
        // An earlier attempt may have left files here that would otherwise slip into the new
        // version.
        fileUtils()->removeDirectory(incoming);
        bool ok = fileUtils()->createDirectory(incoming) && linkTree(fileUtils(), storagePath, incoming);
        auto diff = localManifest->diffAgainst(remoteManifest);
        std::vector<std::string> entries;
        if (ok && fileUtils()->isDirectoryExist(tempStoragePath)) fileUtils()->listFilesRecursively(tempStoragePath, &entries);
        for (const std::string& entry : entries) {
            if (!ok) break;
            const std::string relative = entry.substr(tempStoragePath.size());
            // The working manifest stays out; the finished one is written under its final name
            // below.
            if (relative == kTempManifestFileName) continue;
            const std::string target = incoming + relative;
            ok = !relative.empty() && relative.back() == '/' ? fileUtils()->createDirectory(target)
                                                              : linkOrCopy(entry, target);
            // A path that was just supplied must not be deleted again by the loop below, so it
            // leaves the diff.
            diff.erase(relative);
        }
        for (const auto& [key, entry] : diff) {
            if (!ok || entry.type != Manifest::DiffType::DELETED) continue;
            // The path comes from a manifest, and removing it unchecked could reach outside the
            // folder.
            if (!isSafeAssetPath(entry.asset.path)) {
                log("W/AssetsManagerEx: skipping the removal of %s: not a path inside the storage folder",
                    entry.asset.path.c_str());
                continue;
            }
            fileUtils()->removeFile(incoming + entry.asset.path);
        }
        if (ok) {
            // The copy on disk says finished, while the object in memory goes back to updating,
            // because the renames below can still fail.
            tempManifest->setUpdating(false);
            tempManifest->writeToFile(incoming + kManifestFileName);
            tempManifest->setUpdating(true);
        }
        if (!ok) {
            fileUtils()->removeDirectory(incoming);
            return false;
        }
    }
    const std::string incomingName = incoming.substr(0, incoming.size() - 1);
    // A folder cannot be renamed onto one that has content, so an old "_prev" has to go first.
    fileUtils()->removeDirectory(previous);
    if (!fileUtils()->renameFile(storage, previousName)) {
        if (!zipMode) fileUtils()->removeDirectory(incoming);
        return false;
    }
    // At this moment the old version exists only as "_prev". If this rename fails, it is moved
    // back to its place at once.
    if (!fileUtils()->renameFile(incomingName, storage)) {
        fileUtils()->renameFile(previousName, storage);
        // In zip mode the incoming folder holds the downloads themselves and is kept for a retry.
        if (!zipMode) fileUtils()->removeDirectory(incoming);
        return false;
    }
    fileUtils()->removeDirectory(previous);
    return true;
}

void AssetsManagerEx::finishUpdate() {
    if (tempManifest) tempManifest->setUpdating(false);
    if (zipMode && fileUtils()->isFileExist(tempManifestPath)) {
        // The temporary folder is about to become the storage, so its manifest must already bear
        // the name under which the next start looks for it.
        fileUtils()->renameFile(tempStoragePath, kZipTempManifestFileName, kZipManifestFileName);
    }
    if (!swapInNewVersion()) {
        // The old version stays whole and the downloads stay for a retry.
        if (zipMode && fileUtils()->isFileExist(tempStoragePath + kZipManifestFileName)) {
            fileUtils()->renameFile(tempStoragePath, kZipManifestFileName, kZipTempManifestFileName);
        }
        // Marked as updating again and saved, so that a restart finds the downloads and can
        // resume.
        if (tempManifest) {
            tempManifest->setUpdating(true);
            tempManifest->writeToFile(tempManifestPath);
        }
        log("E/AssetsManagerEx: the new version could not be moved into %s", storagePath.c_str());
        state = State::FAILED;
        dispatchUpdateEvent(EventAssetsManagerEx::UPDATE_FAILED);
        return;
    }
    if (localManifest) localManifest->release();
    // The remote manifest's reference moves to localManifest, which is why remoteManifest is set
    // to null without a release.
    localManifest = remoteManifest;
    // The files now lie in the storage folder, so the root is set before the search paths are
    // taken from the manifest.
    localManifest->setManifestRoot(storagePath);
    // A separate temporary manifest, as after a resume, keeps its own reference and is released
    // later.
    if (tempManifest == remoteManifest) tempManifest = nullptr;
    remoteManifest = nullptr;
    activateLocalManifest();
    state = State::UP_TO_DATE;
    dispatchUpdateEvent(EventAssetsManagerEx::UPDATE_FINISHED);
    // In zip mode the folder was renamed into place and is no longer there. Using members after
    // the event is possible because dispatchUpdateEvent defers its release of the manager.
    if (!zipMode) removeTempFolder();
}

// ---- unpacking ---------------------------------------------------------------------

bool AssetsManagerEx::unzipPackage(const std::string& zipPath) {
    // Entries are unpacked into the folder that holds the archive. This runs on a background
    // queue, so it works with local data and the shared FileUtils instead of manager members.
    const std::string root = folderOf(zipPath);
    if (root.empty()) return false;
    FileUtils* files = FileUtils::getInstance();
    unzFile zip = unzOpen64(files->getSuitableFOpen(zipPath).c_str());
    if (zip == nullptr) return false;
    unz_global_info64 global{};
    bool ok = unzGetGlobalInfo64(zip, &global) == UNZ_OK;

    // The whole archive may not write more than the disk has free.
    struct statvfs disk {};
    // If the free space cannot be read, the limit is effectively switched off instead of refusing
    // the archive.
    const uint64_t freeBytes = ::statvfs(root.c_str(), &disk) == 0
                                   ? static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize
                                   : UINT64_MAX;
    uint64_t declaredTotal = 0;
    std::vector<ZPOS64_T> entryOffsets;
    std::vector<char> chunk(kUnzipChunk);

    for (ZPOS64_T entry = 0; ok && entry < global.number_entry; ++entry) {
        unz_file_info64 info{};
        // Asked twice: the first call yields the length of the name, the second fills a string of
        // exactly that size. An empty name or one of 65536 bytes or more ends the unpacking.
        ok = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
             info.size_filename > 0 && info.size_filename < 65536;
        std::string name(ok ? info.size_filename : 0, '\0');
        ok = ok && unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                           nullptr, 0) == UNZ_OK;
        const bool isFolder = ok && name.back() == '/';
        // Only regular files and folders: a link (or device) made on Unix ends
        // the unpacking; archivers that leave the type bits out mean a file.
        const uint32_t type = (info.version >> 8) == 3 ? static_cast<uint32_t>(info.external_fa >> 16) & S_IFMT : 0;
        // A folder's final '/' is cut off before the path check. The lowest flag bit marks an
        // encrypted entry, which is refused.
        ok = ok && isSafeRelativePath(isFolder ? name.substr(0, name.size() - 1) : name) &&
             (type == 0 || type == S_IFREG || type == S_IFDIR) && (info.flag & 1) == 0;
        // Sums the declared sizes. With 100 MB free, entries of 60 and 50 MB stop at the second
        // one, before any of it is written.
        declaredTotal += info.uncompressed_size;
        ok = ok && declaredTotal <= freeBytes;
        const std::string fullPath = root + name;
        if (ok && isFolder) {
            ok = files->createDirectory(fullPath.substr(0, fullPath.size() - 1));
        } else if (ok) {
            const std::string folder = folderOf(fullPath);
            // Archives may leave out entries for folders, so the parent is created here when it is
            // missing.
            ok = (files->isDirectoryExist(folder) || files->createDirectory(folder)) &&
                 unzOpenCurrentFile(zip) == UNZ_OK;
            // One stream named by two entries would be written twice over.
            const ZPOS64_T stream = ok ? unzGetCurrentFileZStreamPos64(zip) : 0;
            if (ok && std::find(entryOffsets.begin(), entryOffsets.end(), stream) != entryOffsets.end()) {
                unzCloseCurrentFile(zip);
                ok = false;
            }
            entryOffsets.push_back(stream);
            if (ok) {
                FILE* out = std::fopen(files->getSuitableFOpen(fullPath).c_str(), "wb");
                ok = out != nullptr;
                uint64_t written = 0;
                int read = 0;
                while (ok && (read = unzReadCurrentFile(zip, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0) {
                    // The free-space test relied on the declared size, so an entry that yields
                    // more than it declared is stopped before the surplus chunk is written.
                    written += static_cast<uint64_t>(read);
                    ok = written <= info.uncompressed_size &&
                         std::fwrite(chunk.data(), 1, static_cast<size_t>(read), out) == static_cast<size_t>(read);
                }
                // The loop also ends on a negative result, which is a read error; only 0 means the
                // end of the entry.
                ok = ok && read == 0;
                if (out != nullptr) ok = std::fclose(out) == 0 && ok;
                // A bad checksum shows on closing the entry.
                ok = unzCloseCurrentFile(zip) == UNZ_OK && ok;
            }
        }
        // Moving on from the last entry would return an end-of-list code and turn a complete
        // unpacking into a failure.
        if (ok && entry + 1 < global.number_entry) ok = unzGoToNextFile(zip) == UNZ_OK;
    }
    unzClose(zip);
    return ok;
}

// ---- events ----------------------------------------------------------------------------

void AssetsManagerEx::dispatchUpdateEvent(int32_t code, const std::string& assetId, const std::string& message,
                                          int curleCode, int curlmCode) {
    // The entry is freed before the callback runs, so the callback can call update or checkUpdate
    // right away. NEW_VERSION_FOUND ends a check but not an update, which goes on downloading.
    // This part also runs when no callback is set.
    switch (code) {
        case EventAssetsManagerEx::NO_LOCAL_MANIFEST:
        case EventAssetsManagerEx::MANIFEST_DOWNLOAD_FAILED:
        case EventAssetsManagerEx::MANIFEST_PARSE_FAILED:
        case EventAssetsManagerEx::ALREADY_UP_TO_DATE:
        case EventAssetsManagerEx::ASSET_UPDATE_FAILED:
        case EventAssetsManagerEx::UPDATE_FINISHED:
        case EventAssetsManagerEx::UPDATE_FAILED:
        case EventAssetsManagerEx::DECOMPRESS_FAILED: updateEntry = UpdateEntry::NONE; break;
        case EventAssetsManagerEx::NEW_VERSION_FOUND:
            if (updateEntry == UpdateEntry::CHECK) updateEntry = UpdateEntry::NONE;
            break;
        default: break;
    }
    if (!eventCallback) return;
    char name[64];
    std::snprintf(name, sizeof(name), "__kr_assets_manager_%p", static_cast<void*>(this));
    // The callback may drop the last other reference to this manager: it lives
    // on to the end of the frame, past this call.
    retain();
    auto* event = new EventAssetsManagerEx(name, this, code, assetId, message, curleCode, curlmCode);
    eventCallback(event);
    event->release();
    // Balances the retain above, but later, when the pool is cleared, so callers further up the
    // stack can still use the manager.
    autorelease();
}

EventAssetsManagerEx::EventAssetsManagerEx(const std::string&, AssetsManagerEx* assetsManager, int32_t code,
                                           const std::string& id, const std::string& text, int curle, int curlm)
    : eventCode(code), manager(assetsManager), message(text), assetId(id), curleCode(curle), curlmCode(curlm) {
    // The event holds its own reference, so whoever keeps the event keeps the manager alive too.
    if (manager) manager->retain();
}

EventAssetsManagerEx::~EventAssetsManagerEx() {
    if (manager) manager->release();
}

}  // namespace korrin::extension

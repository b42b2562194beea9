// korrin::extension::AssetsManagerEx: keeps the game's downloadable content up
// to date from a remote manifest. It picks the newer of the shipped and the
// cached local manifest, fetches an optional version file and the remote
// manifest, downloads every new or changed file into a temporary folder
// (resuming an interrupted update from its working copy), verifies and unpacks
// them, then swaps the new version into the storage folder and puts its search
// paths in front of the file system's. Every step is reported through one event
// callback (EventAssetsManagerEx).
//
// Storage layout for a storage folder S: the temporary folder T (S with "_temp"
// before its last '/'), T + "version.manifest", S + "project.manifest" (the
// cached manifest), T + "project.manifest.temp" (the working copy); in zip mode
// "zip.manifest" and "zip.manifest.temp". A new version is assembled beside S
// in S + "_next" and swapped in by renames, the old one kept as S + "_prev"
// until the swap is done, so a killed process leaves one version whole (a
// leftover "_prev" is put back when the storage folder is set again).
//
// Design decisions:
// - Asset paths from a manifest never leave the storage folders: an empty or
//   absolute path, a drive prefix, a "." or ".." component, a backslash or a NUL
//   is refused ("Invalid asset path"); so are such "searchPaths" entries and
//   archive entry names. Archives write only regular files, never more bytes
//   than their directory declares, no entry twice, and no more in all than the
//   disk has free.
// - Without a script verify callback, an asset whose md5 is 32 hex digits is
//   checked by the MD5 of the downloaded file (setNativeVerification), hashed
//   on the async task pool's second queue so that frames go on meanwhile.
//   Finished downloads are still handled in the order they ended: one whose
//   hash is pending holds back the results after it, so the events come in
//   the same order as when the hash was taken at once.
// - A cancelled update never finishes: its working copy is kept for a resume.
//
// Threading: main thread only; files hash on the async task pool's second
// queue and archives unpack on its third, both reporting back through the
// scheduler.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Ref.h"
#include "extension/Manifest.h"

namespace korrin {
class FileUtils;
class Scheduler;
namespace network {
class Downloader;
class DownloadTask;
}  // namespace network
}  // namespace korrin

namespace korrin::extension {

class EventAssetsManagerEx;

class AssetsManagerEx : public Ref {
public:
    enum class State : int32_t {
        NOT_INITIALIZED = 0,
        UNCHECKED,
        VERSION_TO_FETCH,
        FETCHING_VERSION,
        VERSION_LOADED,
        MANIFEST_TO_FETCH,
        FETCHING_MANIFEST,
        MANIFEST_LOADED,
        UPDATE_NEEDED,
        READY_TO_UPDATE,
        UPDATING,
        UNPACKING,
        UP_TO_DATE,
        FAILED,
    };
    enum class UpdateEntry : uint8_t { NONE = 0, CHECK = 1, UPDATE = 2 };
    using AssetDownload = extension::AssetDownload;
    using VerifyCallback = std::function<bool(const std::string& path, ManifestAsset asset)>;
    using EventCallback = std::function<void(EventAssetsManagerEx* event)>;

    static const char* const kVersionId;   // "@version"
    static const char* const kManifestId;  // "@manifest"

    // `scheduler` drives the downloader (the application's when null).
    AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath,
                    std::shared_ptr<Scheduler> scheduler = nullptr);
    AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath,
                    const Manifest::VersionCompareHandle& handle, std::shared_ptr<Scheduler> scheduler = nullptr);
    ~AssetsManagerEx() override;
    static AssetsManagerEx* create(const std::string& manifestUrl, const std::string& storagePath);

    bool loadLocalManifest(const std::string& manifestUrl);
    bool loadLocalManifest(Manifest* localManifest, const std::string& storagePath);
    bool loadRemoteManifest(Manifest* remoteManifest);
    void checkUpdate();
    void update();
    void prepareUpdate();
    void downloadFailedAssets();
    void cancelUpdate();

    void setZipManifestUrl(const std::string& url);
    void setMaxConcurrentTask(int32_t max) { maxConcurrentTask = max; }
    int32_t getMaxConcurrentTask() const { return maxConcurrentTask; }
    void setVersionCompareHandle(const Manifest::VersionCompareHandle& handle) { versionCompareHandle = handle; }
    void setVerifyCallback(const VerifyCallback& callback) { verifyCallback = callback; }
    void setEventCallback(const EventCallback& callback) { eventCallback = callback; }
    // Checks downloaded files by MD5 when no verify callback is set (on by default).
    void setNativeVerification(bool enabled) { nativeVerification = enabled; }

    State getState() const { return state; }
    const std::string& getStoragePath() const { return storagePath; }
    const Manifest* getLocalManifest() const { return localManifest; }
    const Manifest* getRemoteManifest() const { return remoteManifest; }
    bool isResuming() const { return resuming; }
    double getTotalBytes() const { return totalBytes; }
    double getDownloadedBytes() const { return downloadedBytes; }
    int32_t getTotalFiles() const { return totalFiles; }
    int32_t getDownloadedFiles() const { return totalFiles - filesLeft; }

    // A relative path that stays inside the folder it is joined to.
    static bool isSafeAssetPath(const std::string& path);
    // Unpacks the archive into its own folder; false on any failure (see above).
    static bool unzipPackage(const std::string& zipPath);

private:
    friend class EventAssetsManagerEx;

    void init(const std::string& manifestUrl, const std::string& storagePath, std::shared_ptr<Scheduler> scheduler);
    void setStoragePath(const std::string& path);
    void adjustManifestPaths();
    void activateLocalManifest();
    void createWorkingManifests();
    // Steps 3 and 7 of loading: a cached manifest in the storage folder that is
    // newer than the given one replaces it.
    void useNewerCachedManifest(bool trimSearchPaths, const std::string& shippedUrl);

    // Steps 1 and 2 of checkUpdate and update: no entry running, manifests
    // ready (else NO_LOCAL_MANIFEST).
    bool mayStartEntry();
    void fetchVersionFile();
    void checkVersionFile();
    void fetchManifestFile();
    void checkManifestFile();
    void beginUpdate();
    void startBatch();
    void feedDownloads();
    void restartDownloads(const std::unordered_map<std::string, AssetDownload>& entries);
    void onBatchFinished();
    void finishUpdate();
    bool swapInNewVersion();

    void onError(const network::DownloadTask& task, int errorCode, int errorCodeInternal, const std::string& text);
    void onProgress(double total, double received, const std::string& url, const std::string& id);
    void onSuccess(const std::string& url, const std::string& path, const std::string& id);
    // A finished download of an asset, waiting for its turn (and for its hash).
    struct AssetResult {
        uint64_t sequence = 0;
        std::string id;
        std::string path;
        ManifestAsset asset;
        bool downloaded = true;  // false: the download failed with text and codes
        std::string text;
        int curleCode = 0;
        int curlmCode = 0;
        bool hashed = false;  // verified by a hash taken in the background
        bool ready = true;
        bool verified = false;
    };
    void queueAssetResult(AssetResult result);
    void handleAssetResults();
    void handleAssetResult(const AssetResult& result);
    void hashInBackground(uint64_t sequence, const std::string& path, const std::string& expected);
    // Runs `work` on queue `queue` of the async task pool, then `done` on the
    // main thread, unless this manager is gone by then.
    void inBackground(int queue, std::function<void()> work, std::function<void(AssetsManagerEx* manager)> done);
    void onAssetDownloaded(const std::string& id, const std::string& path);
    void onAssetFailed(const std::string& id, const std::string& text, int curleCode, int curlmCode);
    void unzipInBackground(const std::string& id, const std::string& path);
    void createDownloadFileTask(const std::string& url, const std::string& path, const std::string& id);

    void dispatchUpdateEvent(int32_t code, const std::string& assetId = "", const std::string& message = "",
                             int curleCode = 0, int curlmCode = 0);
    void removeTempFolder();

    // The singleton of the moment: a script may replace it (FileUtils::setDelegate deletes the old).
    static FileUtils* fileUtils();
    State state = State::NOT_INITIALIZED;
    std::shared_ptr<network::Downloader> downloader;
    std::string storagePath;
    std::string tempStoragePath;
    std::string tempVersionPath;
    std::string cacheManifestPath;
    std::string tempManifestPath;
    std::string manifestUrl;
    Manifest* localManifest = nullptr;
    Manifest* tempManifest = nullptr;
    Manifest* remoteManifest = nullptr;
    UpdateEntry updateEntry = UpdateEntry::NONE;
    std::unordered_map<std::string, AssetDownload> downloads;
    std::unordered_map<std::string, AssetDownload> failedDownloads;
    std::vector<std::string> queue;
    bool resuming = false;
    int32_t maxConcurrentTask = 32;
    int32_t runningTasks = 0;
    float percent = 0;
    float percentByFile = 0;
    bool sizeKnown = false;
    int32_t sizesCollected = 0;
    double totalBytes = 0;
    double downloadedBytes = 0;
    std::unordered_map<std::string, double> bytesById;
    int32_t totalFiles = 0;
    int32_t filesLeft = 0;
    float nextSavePoint = 0;
    Manifest::VersionCompareHandle versionCompareHandle;
    VerifyCallback verifyCallback;
    EventCallback eventCallback;
    bool inited = false;
    bool canceled = false;
    std::unordered_map<std::string, std::shared_ptr<const network::DownloadTask>> tasksById;
    bool zipMode = false;
    std::string zipManifestUrl;
    bool nativeVerification = true;
    std::deque<AssetResult> assetResults;
    uint64_t assetResultCount = 0;
    // Guards the hashing and unpacking completions that arrive after this object is gone.
    std::shared_ptr<AssetsManagerEx*> self;
};

class EventAssetsManagerEx : public Ref {
public:
    enum EventCode : int32_t {
        NO_LOCAL_MANIFEST = 0,
        MANIFEST_DOWNLOAD_FAILED = 1,
        MANIFEST_PARSE_FAILED = 2,
        NEW_VERSION_FOUND = 3,
        ALREADY_UP_TO_DATE = 4,
        PROGRESS = 5,
        ASSET_UPDATED = 6,
        ASSET_UPDATE_FAILED = 7,
        UPDATE_FINISHED = 8,
        UPDATE_FAILED = 9,
        DECOMPRESS_FAILED = 10,
        DECOMPRESS_STARTED = 11,
    };

    // Keeps the manager alive for as long as the event lives.
    EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, int32_t code,
                         const std::string& assetId = "", const std::string& message = "", int curleCode = 0,
                         int curlmCode = 0);
    ~EventAssetsManagerEx() override;

    int32_t getEventCode() const { return eventCode; }
    AssetsManagerEx* getAssetsManagerEx() const { return manager; }
    const std::string& getMessage() const { return message; }
    const std::string& getAssetId() const { return assetId; }
    int getCURLECode() const { return curleCode; }
    int getCURLMCode() const { return curlmCode; }
    // Read live from the manager (0 and false for an event made without one).
    double getDownloadedBytes() const { return manager ? manager->downloadedBytes : 0; }
    double getTotalBytes() const { return manager ? manager->totalBytes : 0; }
    int32_t getDownloadedFiles() const { return manager ? manager->totalFiles - manager->filesLeft : 0; }
    int32_t getTotalFiles() const { return manager ? manager->totalFiles : 0; }
    bool isResuming() const { return manager && manager->resuming; }
    float getPercent() const {
        return manager ? static_cast<float>(manager->downloadedBytes / manager->totalBytes) : 0.0f;
    }
    float getPercentByFile() const {
        return manager ? static_cast<float>(manager->totalFiles - manager->filesLeft) /
                             static_cast<float>(manager->totalFiles)
                       : 0.0f;
    }

private:
    int32_t eventCode;
    AssetsManagerEx* manager;
    std::string message;
    std::string assetId;
    int curleCode;
    int curlmCode;
};

}  // namespace korrin::extension

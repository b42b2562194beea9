// korrin::extension::Manifest: one version of the game's downloadable content
// as a JSON document: its version and group versions, where the next manifest
// and version file are fetched, the base URL of the files, every file (asset)
// with its checksum and download state, and search paths to add.
//
// The hot-update updater keeps three of them (the installed one, the remote
// one and a working copy that records each file's download state so that an
// interrupted update can resume). The document is kept as parsed and written
// back with only the download states and the "updating" flag changed.
//
// Design decisions:
// - Values of the wrong type read as absent; a document that is not a JSON
//   object leaves the manifest not loaded. Nothing is logged or thrown.
// - A key given twice in one object counts once, with its last value, at the
//   place of its first occurrence (as a script engine reads the same text);
//   the written form holds it once.
// - Sizes are held as float, download states as int32.
// - Numbers read back exactly as written: they are converted correctly
//   rounded, a double is written with a fraction or an exponent ("2.0"), and a
//   number past the largest double reads as the largest (JSON has no infinity).
//
// Threading: a manifest belongs to one thread at a time (the main thread in
// the updater).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <rapidjson/document.h>

#include "base/Ref.h"

namespace korrin {
class FileUtils;
}

namespace korrin::extension {

struct ManifestAsset {
    enum DownloadState : int32_t { NOT_STARTED = 0, DOWNLOADING = 1, DOWNLOADED = 2, NOT_TRACKED = 3 };

    std::string md5;
    std::string path;
    bool compressed = false;
    float size = 0;
    int32_t downloadState = NOT_TRACKED;
};

// A path from a manifest that stays inside the folder it is joined to: not
// empty, not absolute, no drive prefix ("C:"), no "." or ".." component, no
// backslash, no NUL.
bool isSafeRelativePath(const std::string& path);

// One file to fetch (the updater's batch entry; the manifest fills it).
struct AssetDownload {
    std::string sourceUrl;
    std::string storagePath;
    std::string assetId;
    float size = 0;
};

class AssetsManagerEx;

class Manifest : public Ref {
public:
    enum class DiffType : int32_t { ADDED = 0, DELETED = 1, MODIFIED = 2 };
    struct AssetDiff {
        ManifestAsset asset;
        DiffType type;
    };
    // (version of this, version of the other) -> its order as a sign.
    using VersionCompareHandle = std::function<int(const std::string& versionA, const std::string& versionB)>;

    explicit Manifest(const std::string& manifestUrl = "");
    Manifest(const std::string& content, const std::string& manifestRoot);
    ~Manifest() override = default;

    void parseFile(const std::string& path);
    void parseJSONString(const std::string& content, const std::string& root);
    void parseVersionFile(const std::string& path);

    bool isLoaded() const { return loaded; }
    bool isVersionLoaded() const { return versionLoaded; }
    bool isUpdating() const { return updating; }
    const std::string& getManifestRoot() const { return manifestRoot; }
    void setManifestRoot(const std::string& root) { manifestRoot = root; }
    const std::string& getPackageUrl() const { return packageUrl; }
    const std::string& getManifestFileUrl() const { return remoteManifestUrl; }
    const std::string& getVersionFileUrl() const { return remoteVersionUrl; }
    const std::string& getVersion() const { return version; }
    const std::vector<std::string>& getGroups() const { return groups; }
    const std::unordered_map<std::string, std::string>& getGroupVersions() const { return groupVersions; }
    const std::unordered_map<std::string, ManifestAsset>& getAssets() const { return assets; }
    // manifestRoot, then the "searchPaths" entries from the last to the first,
    // each under manifestRoot and ending with '/' (entries that would leave
    // manifestRoot are left out with a log line).
    std::vector<std::string> getSearchPaths() const;

    void setUpdating(bool isUpdating);
    void setAssetState(const std::string& key, int32_t state);
    // The written form: compact JSON and one newline, replacing the file whole.
    // Silently nothing when it cannot be written.
    void writeToFile(const std::string& path) const;
    void clear();

    static int compareVersions(const std::string& a, const std::string& b);
    bool newerThan(const Manifest* other, const VersionCompareHandle& handle) const;
    bool notOlderThan(const Manifest* other, const VersionCompareHandle& handle) const;
    bool sameVersionAs(const Manifest* other) const;
    // Asset key -> difference, seen from this manifest to `other`.
    std::unordered_map<std::string, AssetDiff> diffAgainst(const Manifest* other) const;
    // Every asset neither DOWNLOADED nor NOT_TRACKED, as packageUrl + path into
    // manifestRoot + path (no checksum in the URL).
    void listUnfinishedAssets(std::unordered_map<std::string, AssetDownload>* out) const;
    // Puts the manifest's search paths in front of the file system's.
    void pushSearchPaths() const;

    // The text form of the document as it would be written (tests, tools).
    std::string toJsonText() const;

private:
    friend class AssetsManagerEx;

    void readJsonFile(const std::string& path);
    void readVersionKeys();
    void readManifestKeys();
    static ManifestAsset readAsset(const std::string& key, const rapidjson::Value& value);

    bool versionLoaded = false;
    bool loaded = false;
    bool documentRead = false;  // the last readJsonFile parsed an object
    bool updating = false;
    // The singleton of the moment: a script may replace it (FileUtils::setDelegate deletes the old).
    static FileUtils* fileUtils();
    std::string manifestRoot;
    std::string packageUrl;
    std::string remoteManifestUrl;
    std::string remoteVersionUrl;
    std::string version;
    std::vector<std::string> groups;
    std::unordered_map<std::string, std::string> groupVersions;
    std::string engineVersion;
    std::unordered_map<std::string, ManifestAsset> assets;
    std::vector<std::string> searchPaths;
    rapidjson::Document document;
    // The document's asset entries by key, so that download states are set
    // without a linear search of the "assets" object (an update sets them for
    // every file several times).
    std::unordered_map<std::string, rapidjson::Value*> assetEntries;
};

}  // namespace korrin::extension

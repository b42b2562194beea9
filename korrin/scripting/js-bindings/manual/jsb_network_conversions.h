// Conversions of the downloader's and the hot-update manifest's records.
//
// Threading: script engine thread only.
#pragma once

#include "extension/Manifest.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "network/Downloader.h"

// An object with "countOfMaxProcessingTasks" and "timeoutInSeconds" (numbers)
// and "tempFileNameSuffix" (a string); anything else gives the converter's
// default hints (0, 0, "") and false, without a message.
bool seval_to_DownloaderHints(const se::Value& v, korrin::network::DownloaderHints* ret);
// {"identifier", "requestURL", "storagePath"}, a new object for every call.
bool DownloadTask_to_seval(const korrin::network::DownloadTask& v, se::Value* ret);
// {"md5", "path", "compressed", "size", "downloadState"}.
bool ManifestAsset_to_seval(const korrin::extension::ManifestAsset& v, se::Value* ret);

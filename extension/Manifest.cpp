/*
 * Turns manifest and version JSON into the version, asset and search path data of an update,
 * compares two such sets, and writes the JSON back. Parsing builds a RapidJSON tree with exact
 * numbers, folds repeated keys, swaps the tree into the member document and then copies its keys
 * into plain fields. The document stays the source for writing, so a setter changes the field and
 * the tree together. Asset entries also keep pointers into that tree, which have to be dropped
 * whenever it is replaced. Comparing, diffing and listing unfinished assets work on the plain
 * fields alone.
 */
#include "extension/Manifest.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "base/FileUtils.h"
#include "platform/Log.h"

namespace korrin::extension {

namespace {

// The key names are string literals that live as long as the program. setUpdating and
// setAssetState rely on this when they add a member whose name RapidJSON refers to without copying
// it.
const char* const kPackageUrl = "packageUrl";
const char* const kRemoteManifestUrl = "remoteManifestUrl";
const char* const kRemoteVersionUrl = "remoteVersionUrl";
const char* const kVersion = "version";
const char* const kGroupVersions = "groupVersions";
const char* const kEngineVersion = "engineVersion";
const char* const kUpdating = "updating";
const char* const kAssets = "assets";
const char* const kSearchPaths = "searchPaths";
const char* const kMd5 = "md5";
const char* const kPath = "path";
const char* const kCompressed = "compressed";
const char* const kSize = "size";
const char* const kDownloadState = "downloadState";

// Returns the fallback both for a missing key and for a value of another type, so callers pass the
// present field to leave it unchanged. The length is passed explicitly because a JSON string may
// hold a NUL, where a plain C string would end.
std::string stringOf(const rapidjson::Value& object, const char* key, const std::string& fallback) {
    auto member = object.FindMember(key);
    if (member == object.MemberEnd() || !member->value.IsString()) return fallback;
    return std::string(member->value.GetString(), member->value.GetStringLength());
}

// An empty path stays empty: adding a slash there would turn a relative join into an absolute
// path.
std::string withSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// A key given twice keeps its last value at its first place (as JSON.parse
// reads it), in every object of the tree.
void foldDuplicateKeys(rapidjson::Value& value, rapidjson::Document::AllocatorType& allocator) {
    if (value.IsArray()) {
        for (auto& element : value.GetArray()) foldDuplicateKeys(element, allocator);
        return;
    }
    if (!value.IsObject()) return;
    // The first pass only finds out whether a name repeats, after folding the children. An object
    // without repeats, the usual case, is then left in place and not rebuilt.
    std::unordered_map<std::string, rapidjson::SizeType> firstIndex;
    bool duplicates = false;
    rapidjson::SizeType index = 0;
    for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member, ++index) {
        foldDuplicateKeys(member->value, allocator);
        if (!firstIndex.emplace(std::string(member->name.GetString(), member->name.GetStringLength()), index).second) {
            duplicates = true;
        }
    }
    if (!duplicates) return;
    rapidjson::Value folded(rapidjson::kObjectType);
    std::unordered_map<std::string, rapidjson::SizeType> placed;
    for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
        // The name is copied before AddMember, which moves the member's name and value out and
        // leaves them null. For a:1, b:2, a:3 the first a is placed at index 0 and b at 1; the
        // second a then overwrites the value at index 0, giving a:3, b:2.
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        auto at = placed.find(name);
        if (at == placed.end()) {
            placed.emplace(name, folded.MemberCount());
            folded.AddMember(member->name, member->value, allocator);
        } else {
            (folded.MemberBegin() + at->second)->value = member->value;
        }
    }
    value = folded;
}

// Where a JSON number that no double holds lies: above the largest double
// (true), or so near zero that it rounds to zero.
bool beyondLargestDouble(const char* text, const char* end) {
    // Works on the decimal text alone, and only the sign of the final sum matters. For 1e400 there
    // is one integer digit, so 1 + 400 = 401 is positive: too large. For 0.001e-400 two zeros
    // follow the point, so -2 - 400 = -402: it rounds to zero.
    const char* digits = text + (*text == '-');
    const char* exponentMark = std::find_if(digits, end, [](char c) { return c == 'e' || c == 'E'; });
    const char* point = std::find(digits, exponentMark, '.');
    // The number is below 10^magnitude and at least a tenth of it: the count of
    // integer digits, or minus the zeros that follow the point.
    long magnitude = point - digits;
    if (*digits == '0') {
        const char* first = point == exponentMark
                                ? exponentMark
                                : std::find_if(point + 1, exponentMark, [](char c) { return c != '0'; });
        magnitude = -long(first - point - 1);
    }
    long exponent = 0;
    const char* at = exponentMark + 1;
    const bool negative = at < end && *at == '-';
    if (at < end && (*at == '-' || *at == '+')) ++at;
    // Stops adding digits once the exponent has reached 100000, so an absurdly long exponent
    // cannot overflow the long. By then it is far outside a double's range, and its exact value no
    // longer matters unless the mantissa is just as long.
    for (; at < end && exponent < 100000; ++at) exponent = exponent * 10 + (*at - '0');
    return magnitude + (negative ? -exponent : exponent) > 0;
}

// Reads a document with its numbers exact. RapidJSON's own conversion rounds
// long numbers inexactly (a number written back drifts on every round) and its
// full-precision mode misreads numbers past the largest double, so numbers
// arrive as text and are converted here: integers typed as RapidJSON types
// them, every other number correctly rounded, one past the largest double
// taken as the largest (JSON has no infinity, and the document is written back).
class ExactNumbers : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ExactNumbers> {
public:
    explicit ExactNumbers(rapidjson::Document& document) : document(document) {}

    bool Null() { return document.Null(); }
    bool Bool(bool value) { return document.Bool(value); }
    bool String(const char* text, rapidjson::SizeType length, bool copy) { return document.String(text, length, copy); }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) { return document.Key(text, length, copy); }
    bool StartObject() { return document.StartObject(); }
    bool EndObject(rapidjson::SizeType count) { return document.EndObject(count); }
    bool StartArray() { return document.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return document.EndArray(count); }

    // Called for each number because parseExact sets the numbers-as-strings flag. The text is
    // converted within its given length and does not need a terminating NUL.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const char* end = text + length;
        // Text without a point or exponent is tried as an integer first. One that does not fit
        // falls through to the double: 18446744073709551615 is still a Uint64, while
        // 18446744073709551616 becomes a Double.
        if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
            int64_t negative = 0;
            uint64_t positive = 0;
            if (*text == '-' && std::from_chars(text, end, negative).ec == std::errc()) return document.Int64(negative);
            if (*text != '-' && std::from_chars(text, end, positive).ec == std::errc()) return document.Uint64(positive);
        }
        double value = 0;
        // On a range error from_chars leaves value untouched and does not tell overflow from
        // underflow, so the text decides. 1e400 becomes DBL_MAX and -1e-400 becomes -0.0.
        if (std::from_chars(text, end, value).ec == std::errc::result_out_of_range) {
            value = std::copysign(beyondLargestDouble(text, end) ? DBL_MAX : 0.0, *text == '-' ? -1.0 : 1.0);
        }
        return document.Double(value);
    }

private:
    rapidjson::Document& document;
};

// Parses `content` into `document`; false on a parse error.
bool parseExact(const std::string& content, rapidjson::Document& document) {
    bool parsed = false;
    auto generate = [&](rapidjson::Document& target) {
        // The stream is bounded by the content's size, so a NUL byte in a damaged file does not
        // end the input early. The encoded wrapper around it skips a UTF-8 byte order mark, which
        // the reader would otherwise reject as an invalid value.
        rapidjson::MemoryStream bytes(content.data(), content.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
        ExactNumbers handler(target);
        rapidjson::Reader reader;
        parsed = !reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(stream, handler).IsError();
        return parsed;
    };
    // Populate takes the finished root off the document's stack only if the generator returned
    // true. It returns the document and not the outcome, hence the captured flag.
    document.Populate(generate);
    return parsed;
}

}  // namespace

// Purely textual: the disk is not consulted and links are not resolved. One trailing slash is
// allowed, so "res/" passes, while "res//a" is refused for its empty middle component and "a/../b"
// for its second one, even though it would end up inside the folder.
bool isSafeRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos ||
        path.find('\0') != std::string::npos) {
        return false;
    }
    if (path.size() >= 2 && path[1] == ':' && isalpha(static_cast<unsigned char>(path[0]))) return false;
    size_t start = 0;
    // The bound includes path.size() so that the last component is checked too. After a trailing
    // slash start equals the size, which gives one empty component that ends at the path's end and
    // is accepted.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        if (component == "." || component == ".." || (component.empty() && end != path.size())) return false;
        start = end + 1;
    }
    return true;
}

FileUtils* Manifest::fileUtils() { return FileUtils::getInstance(); }

Manifest::Manifest(const std::string& manifestUrl) {
    // The document must be an object from the start: FindMember asserts on any other type. A
    // manifest that has read nothing is written as an empty object.
    document.SetObject();
    if (!manifestUrl.empty()) parseFile(manifestUrl);
}

Manifest::Manifest(const std::string& content, const std::string& root) {
    document.SetObject();
    if (!content.empty()) parseJSONString(content, root);
}

// Drops the old fields first, then replaces the document only when the new content has parsed to
// an object. Each failure, from a missing file to a root that is an array, returns early without
// setting documentRead. The callers then skip reading keys.
void Manifest::readJsonFile(const std::string& path) {
    clear();
    if (!fileUtils()->isFileExist(path)) return;
    const std::string content = fileUtils()->getStringFromFile(path);
    if (content.empty()) return;
    rapidjson::Document parsed;
    if (!parseExact(content, parsed) || !parsed.IsObject()) return;
    // Must come before any key is read: FindMember returns the first match, so without folding a
    // repeated key would give its first value and not its last.
    foldDuplicateKeys(parsed, parsed.GetAllocator());
    // The pointers in assetEntries lead into the old tree, which leaves with the local variable
    // after the swap and is freed on return.
    assetEntries.clear();
    document.Swap(parsed);
    // The root keeps its final separator because paths are made by plain joining:
    // "cache/S/project.manifest" gives "cache/S/".
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) manifestRoot = path.substr(0, slash + 1);
    documentRead = true;
}

void Manifest::parseFile(const std::string& path) {
    // Reset first, since readJsonFile returns nothing and only sets this flag on success. A value
    // left from an earlier read would make a failed one look successful.
    documentRead = false;
    readJsonFile(path);
    if (documentRead) readManifestKeys();
}

// Reads the version keys only. As loaded is not set, setUpdating does nothing on a manifest filled
// this way.
void Manifest::parseVersionFile(const std::string& path) {
    documentRead = false;
    readJsonFile(path);
    if (documentRead) readVersionKeys();
}

// Content that does not parse to an object leaves the manifest as it was. The root is taken as
// given and joined directly with asset paths, so a non-empty one needs its own trailing slash.
void Manifest::parseJSONString(const std::string& content, const std::string& root) {
    rapidjson::Document parsed;
    if (!parseExact(content, parsed) || !parsed.IsObject()) return;
    foldDuplicateKeys(parsed, parsed.GetAllocator());
    assetEntries.clear();
    document.Swap(parsed);
    manifestRoot = root;
    readManifestKeys();
}

void Manifest::readVersionKeys() {
    remoteManifestUrl = stringOf(document, kRemoteManifestUrl, remoteManifestUrl);
    remoteVersionUrl = stringOf(document, kRemoteVersionUrl, remoteVersionUrl);
    version = stringOf(document, kVersion, version);
    engineVersion = stringOf(document, kEngineVersion, engineVersion);
    auto groupsMember = document.FindMember(kGroupVersions);
    if (groupsMember != document.MemberEnd() && groupsMember->value.IsObject()) {
        // Groups keep the order of the document, which sameVersionAs compares. A group whose
        // version is not a string counts as version "0" and is not skipped.
        for (const auto& group : groupsMember->value.GetObject()) {
            const std::string name(group.name.GetString(), group.name.GetStringLength());
            groups.push_back(name);
            groupVersions[name] = group.value.IsString()
                                      ? std::string(group.value.GetString(), group.value.GetStringLength())
                                      : std::string("0");
        }
    }
    auto updatingMember = document.FindMember(kUpdating);
    if (updatingMember != document.MemberEnd() && updatingMember->value.IsBool()) {
        updating = updatingMember->value.GetBool();
    }
    versionLoaded = true;
}

// Fields that are missing or of the wrong type keep their defaults, and the path defaults to the
// asset's key. An entry that is not an object still yields an asset with that path.
ManifestAsset Manifest::readAsset(const std::string& key, const rapidjson::Value& value) {
    ManifestAsset asset;
    asset.path = key;
    if (!value.IsObject()) return asset;
    asset.md5 = stringOf(value, kMd5, asset.md5);
    asset.path = stringOf(value, kPath, asset.path);
    auto compressed = value.FindMember(kCompressed);
    if (compressed != value.MemberEnd() && compressed->value.IsBool()) asset.compressed = compressed->value.GetBool();
    auto size = value.FindMember(kSize);
    // Only a size written as an integer is taken; 1024.0 is a double here and is ignored. The
    // float holds whole numbers exactly up to 16777216, so larger sizes may be rounded.
    if (size != value.MemberEnd() && (size->value.IsInt64() || size->value.IsUint64())) {
        asset.size = size->value.IsInt64() ? static_cast<float>(size->value.GetInt64())
                                           : static_cast<float>(size->value.GetUint64());
    }
    auto state = value.FindMember(kDownloadState);
    if (state != value.MemberEnd() && state->value.IsInt()) asset.downloadState = state->value.GetInt();
    return asset;
}

void Manifest::readManifestKeys() {
    readVersionKeys();
    auto package = document.FindMember(kPackageUrl);
    if (package != document.MemberEnd() && package->value.IsString()) {
        packageUrl = withSlash(std::string(package->value.GetString(), package->value.GetStringLength()));
    }
    assetEntries.clear();
    auto assetsMember = document.FindMember(kAssets);
    if (assetsMember != document.MemberEnd() && assetsMember->value.IsObject()) {
        for (auto& entry : assetsMember->value.GetObject()) {
            const std::string key(entry.name.GetString(), entry.name.GetStringLength());
            assets.emplace(key, readAsset(key, entry.value));
            // Points at the value inside the document so that setAssetState can change it without
            // a search. The pointer holds while no member is added to or removed from the assets
            // object itself; adding a member to the root or to a single asset does not move these
            // values.
            assetEntries[key] = &entry.value;
        }
    }
    auto paths = document.FindMember(kSearchPaths);
    if (paths != document.MemberEnd() && paths->value.IsArray()) {
        for (const auto& path : paths->value.GetArray()) {
            if (!path.IsString()) continue;
            std::string entry(path.GetString(), path.GetStringLength());
            // The check runs on a copy without its trailing slash, while the entry is kept as
            // written; withSlash evens out both forms at use. A refused entry is logged and
            // skipped, and the rest of the manifest still loads.
            std::string checked = entry;
            if (!checked.empty() && checked.back() == '/') checked.pop_back();
            if (isSafeRelativePath(checked)) {
                searchPaths.push_back(std::move(entry));
            } else {
                log("W/Manifest: search path %s leaves the manifest's folder: not used", entry.c_str());
            }
        }
    }
    loaded = true;
}

// The root comes first and the manifest's paths follow in reverse. With root R/ and the paths a, b
// the result is R/, R/b/, R/a/, the order in which pushSearchPaths puts them at the front.
std::vector<std::string> Manifest::getSearchPaths() const {
    std::vector<std::string> result{manifestRoot};
    for (auto path = searchPaths.rbegin(); path != searchPaths.rend(); ++path) {
        result.push_back(manifestRoot + withSlash(*path));
    }
    return result;
}

// Needs a fully parsed manifest. The flag goes into the document as well as the field because
// toJsonText writes only the document.
void Manifest::setUpdating(bool isUpdating) {
    if (!loaded || !document.IsObject()) return;
    auto member = document.FindMember(kUpdating);
    if (member != document.MemberEnd()) {
        member->value.SetBool(isUpdating);
    } else {
        document.AddMember(rapidjson::StringRef(kUpdating), rapidjson::Value(isUpdating), document.GetAllocator());
    }
    updating = isUpdating;
}

// An unknown key changes nothing. The field serves listUnfinishedAssets in this run, and the tree
// carries the state into the written working copy, from which a later run can resume.
void Manifest::setAssetState(const std::string& key, int32_t state) {
    auto asset = assets.find(key);
    if (asset != assets.end()) asset->second.downloadState = state;
    auto entry = assetEntries.find(key);
    if (entry == assetEntries.end() || !entry->second->IsObject()) return;
    rapidjson::Value& record = *entry->second;
    auto member = record.FindMember(kDownloadState);
    if (member != record.MemberEnd()) {
        member->value.SetInt(state);
    } else {
        record.AddMember(rapidjson::StringRef(kDownloadState), rapidjson::Value(state), document.GetAllocator());
    }
}

namespace {

// Compact JSON text of a value, written as the scripts' JSON.stringify writes
// it (lower-case \u escapes for control characters, nothing else escaped),
// except that a double keeps a fraction or an exponent ("2.0", not "2"), so
// that every number reads back with its value and its type.
void appendJson(const rapidjson::Value& value, std::string* out) {
    switch (value.GetType()) {
        case rapidjson::kNullType: *out += "null"; return;
        case rapidjson::kFalseType: *out += "false"; return;
        case rapidjson::kTrueType: *out += "true"; return;
        case rapidjson::kNumberType: {
            char digits[32];
            std::to_chars_result written{};
            // Int64 is asked first because RapidJSON also reports a small unsigned number as one.
            // Only values above the largest int64 reach the Uint64 branch.
            if (value.IsInt64()) {
                written = std::to_chars(digits, digits + sizeof(digits), value.GetInt64());
            } else if (value.IsUint64()) {
                written = std::to_chars(digits, digits + sizeof(digits), value.GetUint64());
            } else {
                double number = value.GetDouble();
                if (!std::isfinite(number)) number = std::copysign(DBL_MAX, number);  // JSON has no infinity
                // Without a format argument to_chars writes the shortest text that reads back as
                // the same double, at most 24 characters, so the buffer also has room for the
                // added ".0". 100000.0 comes out as 1e+05 and needs no suffix, since it already
                // has an exponent.
                written = std::to_chars(digits, digits + sizeof(digits), number);
                // A double written as an integer would read back as one.
                if (std::find_if(digits, written.ptr, [](char c) { return c == '.' || c == 'e'; }) == written.ptr) {
                    *written.ptr++ = '.';
                    *written.ptr++ = '0';
                }
            }
            out->append(digits, written.ptr);
            return;
        }
        case rapidjson::kStringType: {
            static const char hex[] = "0123456789abcdef";
            *out += '"';
            const char* text = value.GetString();
            for (rapidjson::SizeType i = 0; i < value.GetStringLength(); ++i) {
                const auto c = static_cast<unsigned char>(text[i]);
                switch (c) {
                    case '"': *out += "\\\""; break;
                    case '\\': *out += "\\\\"; break;
                    case '\b': *out += "\\b"; break;
                    case '\f': *out += "\\f"; break;
                    case '\n': *out += "\\n"; break;
                    case '\r': *out += "\\r"; break;
                    case '\t': *out += "\\t"; break;
                    default:
                        if (c < 0x20) {
                            *out += "\\u00";
                            *out += hex[c >> 4];
                            *out += hex[c & 15];
                        } else {
                            *out += static_cast<char>(c);
                        }
                }
            }
            *out += '"';
            return;
        }
        case rapidjson::kArrayType: {
            *out += '[';
            bool first = true;
            for (const auto& element : value.GetArray()) {
                if (!first) *out += ',';
                first = false;
                appendJson(element, out);
            }
            *out += ']';
            return;
        }
        case rapidjson::kObjectType: {
            *out += '{';
            bool first = true;
            for (const auto& member : value.GetObject()) {
                if (!first) *out += ',';
                first = false;
                appendJson(member.name, out);
                *out += ':';
                appendJson(member.value, out);
            }
            *out += '}';
            return;
        }
    }
}

}  // namespace

// Writes the whole document, including keys this class does not read, so unknown entries of a
// manifest survive a round trip.
std::string Manifest::toJsonText() const {
    std::string text;
    appendJson(document, &text);
    return text + "\n";
}

void Manifest::writeToFile(const std::string& path) const {
    // Replaced whole (a temporary file renamed over it): a process killed
    // while writing leaves the previous working copy, never half of one.
    fileUtils()->writeStringToFile(toJsonText(), path);
}

// Leaves the document alone: readJsonFile replaces it only once new content has parsed. The asset
// pointers go together with the assets they belong to.
void Manifest::clear() {
    if (versionLoaded || loaded) {
        groups.clear();
        groupVersions.clear();
        remoteManifestUrl.clear();
        remoteVersionUrl.clear();
        version.clear();
        engineVersion.clear();
        versionLoaded = false;
    }
    if (loaded) {
        assets.clear();
        assetEntries.clear();
        searchPaths.clear();
        loaded = false;
    }
}

// Compares up to four numbers, with missing ones as 0: "1.10" is newer than "1.9" since 10 > 9,
// and "1.2" equals "1.2.0". Text after the numbers is ignored, so "1.2.3-beta" equals "1.2.3". If
// either text does not start with a number, both are compared as plain strings: "beta" against
// "1.2" gives 1.
int Manifest::compareVersions(const std::string& a, const std::string& b) {
    int numbersA[4] = {0, 0, 0, 0};
    int numbersB[4] = {0, 0, 0, 0};
    auto scan = [](const std::string& text, int* numbers) {
        if (text.find_first_not_of(' ') == std::string::npos) return true;  // empty or blanks: all 0
        return std::sscanf(text.c_str(), "%d.%d.%d.%d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]) >= 1;
    };
    if (scan(a, numbersA) && scan(b, numbersB)) {
        for (int i = 0; i < 4; ++i) {
            if (numbersA[i] != numbersB[i]) return numbersA[i] > numbersB[i] ? 1 : -1;
        }
        return 0;
    }
    const int order = std::strcmp(a.c_str(), b.c_str());
    return order > 0 ? 1 : (order < 0 ? -1 : 0);
}

// A custom handle gets this version first and the other second, and only the sign of its result
// counts: positive means this one is newer. An empty handle falls back to compareVersions.
bool Manifest::newerThan(const Manifest* other, const VersionCompareHandle& handle) const {
    return (handle ? handle(version, other->version) : compareVersions(version, other->version)) > 0;
}

bool Manifest::notOlderThan(const Manifest* other, const VersionCompareHandle& handle) const {
    return (handle ? handle(version, other->version) : compareVersions(version, other->version)) >= 0;
}

// Stricter than a compareVersions result of 0: the version texts must match exactly, so "1.2" and
// "1.2.0" differ. The groups must match in order and in version.
bool Manifest::sameVersionAs(const Manifest* other) const {
    if (version != other->version || groups != other->groups) return false;
    for (const std::string& group : groups) {
        auto mine = groupVersions.find(group);
        auto theirs = other->groupVersions.find(group);
        if (mine == groupVersions.end() || theirs == other->groupVersions.end() || mine->second != theirs->second) {
            return false;
        }
    }
    return true;
}

// Describes the step from this manifest to the other. Added and modified entries carry the other's
// asset, the one to fetch, and deleted ones carry this manifest's own. Only the md5 decides what
// is modified, so a changed size or path with the same md5 gives no entry.
std::unordered_map<std::string, Manifest::AssetDiff> Manifest::diffAgainst(const Manifest* other) const {
    std::unordered_map<std::string, AssetDiff> diff;
    for (const auto& [key, asset] : assets) {
        auto theirs = other->assets.find(key);
        if (theirs == other->assets.end()) {
            diff.emplace(key, AssetDiff{asset, DiffType::DELETED});
        } else if (theirs->second.md5 != asset.md5) {
            diff.emplace(key, AssetDiff{theirs->second, DiffType::MODIFIED});
        }
    }
    for (const auto& [key, asset] : other->assets) {
        if (assets.find(key) == assets.end()) diff.emplace(key, AssetDiff{asset, DiffType::ADDED});
    }
    return diff;
}

void Manifest::listUnfinishedAssets(std::unordered_map<std::string, AssetDownload>* out) const {
    for (const auto& [key, asset] : assets) {
        if (asset.downloadState == ManifestAsset::DOWNLOADED || asset.downloadState == ManifestAsset::NOT_TRACKED) {
            continue;
        }
        // The address is packageUrl plus the asset's path and the target is manifestRoot plus the
        // same path. A key already in the output keeps its earlier entry, because emplace does not
        // overwrite.
        out->emplace(key, AssetDownload{packageUrl + asset.path, manifestRoot + asset.path, key, asset.size});
    }
}

void Manifest::pushSearchPaths() const {
    std::vector<std::string> paths = fileUtils()->getSearchPaths();
    bool changed = false;
    // The root is added only when absent. If it is already listed, it keeps its place.
    if (std::find(paths.begin(), paths.end(), manifestRoot) == paths.end()) {
        paths.insert(paths.begin(), manifestRoot);
        changed = true;
    }
    // Walking backwards while inserting at the front leaves the first listed path with the highest
    // priority. For a, b and a new root R/ the list begins R/a/, R/b/, R/.
    for (auto path = searchPaths.rbegin(); path != searchPaths.rend(); ++path) {
        paths.insert(paths.begin(), manifestRoot + withSlash(*path));
        changed = true;
    }
    if (changed) fileUtils()->setSearchPaths(paths);
}

}  // namespace korrin::extension

/*
 * Unpacks compressed data held in memory or in files: KRZ containers, gzip or zlib streams, and
 * entries of zip archives. Unpacked results come back in malloc'ed buffers that the caller frees,
 * except where a ResizableBuffer is filled instead. Scrambled KRZ containers depend on one
 * process-wide key, whose derived key stream is built on first use and rebuilt after a key change.
 * The archive class opens a zip from a path or from caller memory, indexes its entries once by
 * name, and then reads an entry by jumping to its indexed position. Its mutex guards the single
 * minizip handle, whose current entry is shared by indexing, reading and walking the names.
 */
#include "base/ZipUtils.h"

#include <zlib.h>
#include <minizip/unzip.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "base/FileUtils.h"
#include "base/xxtea.h"

namespace korrin {
namespace {

// Deflate cannot expand data by more than about 1032:1; a header or a
// directory entry claiming more than this from the bytes present is hostile.
constexpr uint64_t kMaxInflateRatio = 1032;
// The slack matters for tiny payloads, where the ratio alone would leave almost no room; with no
// payload bytes at all the limit is still 1024.
constexpr uint64_t kInflateSlack = 1024;

// Computed in 64 bits, since the product soon passes 32 bits. A payload of 100 bytes may claim at
// most 100 * 1032 + 1024 = 104224 bytes.
uint64_t maxInflatedSize(uint64_t compressedSize) { return compressedSize * kMaxInflateRatio + kInflateSlack; }

std::string suitablePath(const std::string& path) {
    FileUtils* files = FileUtils::getInstance();
    // Without a FileUtils instance the path is used unchanged.
    return files != nullptr ? files->getSuitableFOpen(path) : path;
}

// ---------------------------------------------------------------------------
// "KRZ" container

constexpr size_t kKRZHeaderSize = 16;

// Layout of the descrambled form: the key stream has kKeyStreamWords words;
// the first kLeadingWords payload words are each XORed, after them only every
// kStrideWords-th word.
constexpr uint32_t kKeyStreamWords = 1024;
constexpr uint32_t kLeadingWords = 512;
constexpr uint32_t kStrideWords = 64;

constexpr uint32_t kDefaultContainerKey[4] = {0x6b6f7272u, 0x696e4b52u, 0x5a2d7363u, 0x72616d62u};

// The stream is valid only while streamBuilt is true, so code that changes a key word after the
// stream was built must clear that flag.
struct ContainerKeyState {
    uint32_t key[4] = {kDefaultContainerKey[0], kDefaultContainerKey[1], kDefaultContainerKey[2],
                       kDefaultContainerKey[3]};
    bool settingRead = false;  // KORRIN_CONTAINER_KEY consulted (or overridden by setContainerKey)
    bool streamBuilt = false;
    uint32_t stream[kKeyStreamWords] = {};
};

ContainerKeyState& containerKey() {
    static ContainerKeyState state;
    return state;
}

// Leaves *out untouched on failure. Base 0 lets strtoull choose by prefix: "0x10" gives 16, "10"
// gives 10, and a leading zero means octal, so "010" gives 8.
bool parseKeyNumber(const std::string& text, uint32_t* out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text.c_str(), &end, 0);
    // The end pointer rejects trailing characters, as in "12z". A leading minus needs its own test
    // because strtoull accepts it and returns the negated value as a large unsigned number.
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > UINT32_MAX || text[0] == '-') {
        return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// 32 hex digits (part 1 first, each part most significant digit first), or
// four numbers separated by commas (decimal or 0x-hex).
bool parseContainerKey(const char* setting, uint32_t out[4]) {
    std::string text;
    // White space is dropped everywhere, not just at the ends, so digits written in groups still
    // count as 32.
    for (const char* p = setting; *p != '\0'; ++p) {
        if (!isspace(static_cast<unsigned char>(*p))) {
            text += *p;
        }
    }
    uint32_t parts[4];
    if (text.find(',') == std::string::npos) {
        // 34 characters are the 32 digits plus a "0x" prefix, which is removed so that the digit
        // groups start at offset 0.
        if (text.size() == 34 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            text.erase(0, 2);
        }
        if (text.size() != 32) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            const std::string digits = text.substr(static_cast<size_t>(i) * 8, 8);
            // The digits are checked first because strtoul would stop quietly at a bad character
            // and return what it had read so far.
            for (char c : digits) {
                if (!isxdigit(static_cast<unsigned char>(c))) {
                    return false;
                }
            }
            parts[i] = static_cast<uint32_t>(strtoul(digits.c_str(), nullptr, 16));
        }
    } else {
        size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            const size_t comma = text.find(',', start);
            // Fields 0 to 2 must be followed by a comma and field 3 must not be. "1,2,3" fails at
            // i = 2, where no comma is found, and "1,2,3,4,5" fails at i = 3, where one is.
            if ((i < 3) == (comma == std::string::npos)) {
                return false;
            }
            const std::string field = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!parseKeyNumber(field, &parts[i])) {
                return false;
            }
            // After the last field comma is npos and this wraps to 0, which does no harm because
            // the loop ends there.
            start = comma + 1;
        }
    }
    // Copied only once all four parts have parsed, so a rejected setting leaves the caller's key
    // as it was.
    memcpy(out, parts, sizeof(parts));
    return true;
}

// Looks at the environment once per process. The flag is set before parsing, so a missing or
// malformed setting is not tried again and the key in the state stays in force.
void readContainerKeySetting(ContainerKeyState& state) {
    if (state.settingRead) {
        return;
    }
    state.settingRead = true;
    const char* setting = getenv("KORRIN_CONTAINER_KEY");
    uint32_t parsed[4];
    if (setting != nullptr && parseContainerKey(setting, parsed)) {
        // streamBuilt needs no reset here: containerKeyStream calls this function before it builds
        // the stream, so no stream can exist yet.
        memcpy(state.key, parsed, sizeof(parsed));
    }
}

const uint32_t* containerKeyStream() {
    ContainerKeyState& state = containerKey();
    readContainerKeySetting(state);
    if (!state.streamBuilt) {
        // Built from zeros every time, so the stream depends only on the key.
        memset(state.stream, 0, sizeof(state.stream));
        xxtea::encryptWords(state.stream, kKeyStreamWords, state.key);
        state.streamBuilt = true;
    }
    return state.stream;
}

// Put together byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p.
uint32_t readLE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void writeLE32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t readBE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

uint16_t readBE16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// XORs in place, so a second pass with the same key restores the input. The stream advances once
// per word changed, not per word of the region. For 4000 bytes (1000 words), words 0 to 511 are
// changed and then 512, 576 and so on up to 960, which uses 520 stream words. One to three bytes
// after the last full word stay as they are.
void descramble(unsigned char* region, size_t length) {
    const uint32_t* stream = containerKeyStream();
    const size_t words = length / 4;
    uint32_t next = 0;
    auto xorWord = [&](size_t index) {
        unsigned char* p = region + index * 4;
        writeLE32(p, readLE32(p) ^ stream[next]);
        // The stream is reused from its start after 1024 changed words, which takes a region of
        // more than 512 + 512 * 64 = 33280 words.
        next = (next + 1) % kKeyStreamWords;
    };
    size_t i = 0;
    for (; i < words && i < kLeadingWords; ++i) {
        xorWord(i);
    }
    for (; i < words; i += kStrideWords) {
        xorWord(i);
    }
}

}  // namespace

namespace ZipUtils {

// The fourth byte tells the two forms apart: '!' is plain and 'p' is scrambled. The length test
// comes before the bytes are read, and callers rely on it for a complete header.
bool isKRZBuffer(const unsigned char* bytes, int32_t length) {
    return bytes != nullptr && length >= static_cast<int32_t>(kKRZHeaderSize) && memcmp(bytes, "KRZ", 3) == 0 &&
           (bytes[3] == '!' || bytes[3] == 'p');
}

// Returns the unpacked length, or -1 with *out null. A scrambled container is descrambled inside
// the caller's buffer while its header keeps the 'p', so passing the same buffer again would
// scramble it once more. A length of 0 is a success and still gives a buffer to free.
int32_t inflateKRZBuffer(unsigned char* bytes, int32_t length, unsigned char** out) {
    *out = nullptr;
    if (!isKRZBuffer(bytes, length)) {
        return -1;
    }
    const bool scrambled = bytes[3] == 'p';
    const uint16_t compressionType = readBE16(bytes + 4);
    const uint16_t version = readBE16(bytes + 6);
    // The plain form is accepted in versions 0 to 2, the scrambled form only in version 0.
    if (compressionType != 0 || (scrambled ? version != 0 : version > 2)) {
        return -1;
    }
    if (scrambled) {
        // The region starts at offset 12, so it covers the length field as well as the payload.
        // The declared length must therefore be read after this step.
        descramble(bytes + 12, static_cast<size_t>(length) - 12);
    }
    const uint32_t declared = readBE32(bytes + 12);
    // Cannot wrap below zero, because isKRZBuffer has already required a full header.
    const uint64_t payloadLength = static_cast<uint64_t>(length) - kKRZHeaderSize;
    if (declared > static_cast<uint32_t>(INT32_MAX) || declared > maxInflatedSize(payloadLength)) {
        return -1;
    }
    // malloc(0) may return null, which would look like a failed allocation, so an empty result
    // asks for one byte.
    auto* buffer = static_cast<unsigned char*>(malloc(declared > 0 ? declared : 1));
    if (buffer == nullptr) {
        return -1;
    }
    // Passed in as the room available and set by uncompress to the number of bytes written.
    uLongf produced = declared;
    const int result = uncompress(buffer, &produced, bytes + kKRZHeaderSize, static_cast<uLong>(payloadLength));
    // A payload that ends short of the declared length is as broken as one
    // that overflows it.
    if (result != Z_OK || produced != declared) {
        free(buffer);
        return -1;
    }
    *out = buffer;
    return static_cast<int32_t>(declared);
}

bool isGZipBuffer(const unsigned char* bytes, int32_t length) {
    return bytes != nullptr && length >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// Returns 0 both on failure and for a stream that unpacks to nothing; only *out tells them apart,
// as it is non-null on success. The final size is not known in advance, so the output buffer
// doubles whenever it fills up.
int32_t inflateMemory(const unsigned char* in, int32_t inLength, unsigned char** out) {
    *out = nullptr;
    if (in == nullptr || inLength <= 0) {
        return 0;
    }
    size_t capacity = 256 * 1024;
    auto* buffer = static_cast<unsigned char*>(malloc(capacity));
    if (buffer == nullptr) {
        return 0;
    }
    z_stream stream;
    memset(&stream, 0, sizeof(stream));
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(inLength);
    stream.next_out = buffer;
    stream.avail_out = static_cast<uInt>(capacity);
    // 15 selects the largest window, and adding 32 makes zlib detect a zlib or gzip header by
    // itself.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) {
        free(buffer);
        return 0;
    }
    bool ok = false;
    for (;;) {
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            ok = true;
            break;
        }
        // Z_BUF_ERROR with output space left means the input ran out before
        // the end marker: no further call can make progress.
        if (result != Z_OK && !(result == Z_BUF_ERROR && stream.avail_out == 0)) {
            break;
        }
        // Output space is left, so the buffer need not grow: either the input is used up before
        // the end marker, which is a failure, or inflate can simply go on.
        if (stream.avail_out != 0) {
            if (stream.avail_in == 0) {
                break;
            }
            continue;
        }
        // avail_out is 0 here, so the whole capacity has been filled.
        const size_t produced = capacity;
        if (capacity >= static_cast<size_t>(INT32_MAX)) {
            break;
        }
        // Capacity runs 256 KiB, 512 KiB and so on to 1 GiB, and the next doubling is cut to
        // INT32_MAX, the largest length the return type can report. A stream that still needs room
        // after that fails.
        size_t grown = capacity * 2;
        if (grown > static_cast<size_t>(INT32_MAX)) {
            grown = static_cast<size_t>(INT32_MAX);
        }
        auto* bigger = static_cast<unsigned char*>(realloc(buffer, grown));
        // A failed realloc leaves the old block valid; buffer still points to it and it is freed
        // after the loop.
        if (bigger == nullptr) {
            break;
        }
        buffer = bigger;
        capacity = grown;
        // realloc may have moved the block, so the output pointer is rebuilt from the new base.
        stream.next_out = buffer + produced;
        stream.avail_out = static_cast<uInt>(capacity - produced);
    }
    const size_t produced = capacity - stream.avail_out;
    inflateEnd(&stream);
    if (!ok) {
        free(buffer);
        return 0;
    }
    *out = buffer;
    return static_cast<int32_t>(produced);
}

// Returns the length, or -1 with *out null; an empty file gives 0 and a non-null buffer. gzread
// passes a file without a gzip header through unchanged, so such a file comes back as it is.
int32_t readGZipFile(const std::string& path, unsigned char** out) {
    *out = nullptr;
    gzFile file = gzopen(suitablePath(path).c_str(), "rb");
    if (file == nullptr) {
        return -1;
    }
    size_t request = 512 * 1024;
    size_t capacity = request;
    size_t total = 0;
    auto* buffer = static_cast<unsigned char*>(malloc(capacity));
    bool ok = buffer != nullptr;
    // At the top of each round exactly `request` bytes are free after `total`. Requests double, so
    // capacity grows from 512 KiB to 1.5 MiB and then 3.5 MiB.
    while (ok) {
        const int got = gzread(file, buffer + total, static_cast<unsigned>(request));
        if (got < 0) {
            ok = false;
            break;
        }
        total += static_cast<size_t>(got);
        // A short read means the end of the data or a stream error; gzerror below decides which.
        if (static_cast<size_t>(got) < request) {
            break;
        }
        size_t next = request * 2;
        // Keeps total plus the next request within INT32_MAX. The last request may be smaller than
        // a doubling, and 0 means the limit has been reached.
        if (total + next > static_cast<size_t>(INT32_MAX)) {
            next = static_cast<size_t>(INT32_MAX) - total;
        }
        if (next == 0) {
            ok = false;  // larger than a 32-bit length can report
            break;
        }
        auto* bigger = static_cast<unsigned char*>(realloc(buffer, capacity + next));
        if (bigger == nullptr) {
            ok = false;
            break;
        }
        buffer = bigger;
        capacity += next;
        request = next;
    }
    // A cut file or a bad CRC shows only in the stream's error state.
    int error = Z_OK;
    // Must be asked before gzclose, which releases the stream and its error state.
    gzerror(file, &error);
    if (error != Z_OK && error != Z_STREAM_END) {
        ok = false;
    }
    gzclose(file);
    if (!ok) {
        free(buffer);
        return -1;
    }
    *out = buffer;
    return static_cast<int32_t>(total);
}

int32_t unwrapKRZFile(const std::string& path, unsigned char** out) {
    *out = nullptr;
    FileUtils* files = FileUtils::getInstance();
    if (files == nullptr) {
        return -1;
    }
    Data data = files->getDataFromFile(path);
    if (data.isEmpty()) {
        return -1;
    }
    // The result is a separate allocation, so it stays valid after `data` is destroyed.
    return inflateKRZBuffer(data.getBytes(), data.getSize(), out);
}

namespace {

// The first `count` bytes of the file that `path` names.
size_t readFileHead(const std::string& path, unsigned char* head, size_t count) {
    FileUtils* files = FileUtils::getInstance();
    if (files == nullptr) {
        return 0;
    }
    // An empty full path means the name was not resolved, and the caller then sees 0 bytes read.
    const std::string fullPath = files->fullPathForFilename(path);
    if (fullPath.empty()) {
        return 0;
    }
    FILE* file = fopen(files->getSuitableFOpen(fullPath).c_str(), "rb");
    if (file == nullptr) {
        return 0;
    }
    const size_t got = fread(head, 1, count, file);
    fclose(file);
    return got;
}

}  // namespace

bool fileIsKRZ(const std::string& path) {
    unsigned char head[kKRZHeaderSize];
    const size_t got = readFileHead(path, head, sizeof(head));
    // A missing or short file gives a small `got`, so the length test fails before any unset byte
    // of head is looked at.
    return isKRZBuffer(head, static_cast<int32_t>(got));
}

bool fileIsGZip(const std::string& path) {
    unsigned char head[2];
    const size_t got = readFileHead(path, head, sizeof(head));
    return isGZipBuffer(head, static_cast<int32_t>(got));
}

// Replaces one of the four key words; an index outside 0 to 3 is ignored.
void setContainerKeyPart(int index, uint32_t value) {
    if (index < 0 || index > 3) {
        return;
    }
    ContainerKeyState& state = containerKey();
    // The environment setting has to be read first. Otherwise the first use of the key stream
    // would read it later and overwrite the word set here.
    readContainerKeySetting(state);
    // Setting the same value again keeps the stream, which saves building its 1024 words anew.
    if (state.key[index] != value) {
        state.key[index] = value;
        state.streamBuilt = false;
    }
}

// The stream is not rebuilt for each part but once, at the next scrambled container.
void setContainerKey(uint32_t part1, uint32_t part2, uint32_t part3, uint32_t part4) {
    setContainerKeyPart(0, part1);
    setContainerKeyPart(1, part2);
    setContainerKeyPart(2, part3);
    setContainerKeyPart(3, part4);
}

}  // namespace ZipUtils

// ---------------------------------------------------------------------------
// Zip archives

namespace {

// An archive in memory as seen through minizip's 64-bit file functions. The
// record travels as the table's opaque pointer; the buffer is only read.
struct MemoryArchive {
    const unsigned char* bytes;
    uint64_t size;
};

// One open handle on the archive. The cursor stays between 0 and the archive size, since
// memoryRead and memorySeek both keep it there.
struct MemoryStream {
    const MemoryArchive* archive;
    uint64_t cursor;
};

// Read-only: a mode that asks to write or create is refused. The nothrow form turns a failed
// allocation into a null handle, because an exception must not pass through minizip's C code.
voidpf ZCALLBACK memoryOpen(voidpf opaque, const void* /*filename*/, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0 || (mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) {
        return nullptr;
    }
    return new (std::nothrow) MemoryStream{static_cast<const MemoryArchive*>(opaque), 0};
}

uLong ZCALLBACK memoryRead(voidpf /*opaque*/, voidpf handle, void* buf, uLong size) {
    auto* stream = static_cast<MemoryStream*>(handle);
    // Cannot wrap, because the cursor is never beyond the size. At the end of the archive the
    // count is 0.
    const uint64_t available = stream->archive->size - stream->cursor;
    const uint64_t count = size < available ? size : available;
    memcpy(buf, stream->archive->bytes + stream->cursor, static_cast<size_t>(count));
    stream->cursor += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK memoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK memoryTell(voidpf /*opaque*/, voidpf handle) { return static_cast<MemoryStream*>(handle)->cursor; }

long ZCALLBACK memorySeek(voidpf /*opaque*/, voidpf handle, ZPOS64_T offset, int origin) {
    auto* stream = static_cast<MemoryStream*>(handle);
    const uint64_t size = stream->archive->size;
    uint64_t base;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = stream->cursor;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = size;
            break;
        default:
            return -1;
    }
    // Written with subtraction so that base + offset cannot overflow. With size 100 and cursor 60,
    // a relative offset of 50 fails because 60 > 50, while 40 lands exactly on the end. From the
    // end only offset 0 passes.
    if (offset > size || base > size - offset) {
        return -1;
    }
    stream->cursor = base + offset;
    return 0;
}

int ZCALLBACK memoryClose(voidpf /*opaque*/, voidpf handle) {
    delete static_cast<MemoryStream*>(handle);
    return 0;
}

int ZCALLBACK memoryError(voidpf, voidpf) { return 0; }

// What buildIndex notes for each entry, so that a later read can jump straight to it and judge its
// size without searching the directory.
struct ZipEntryInfo {
    unz64_file_pos position;
    uint64_t uncompressedSize;
    uint64_t compressedSize;
    uint16_t method;
};

// The current entry's information and its full name (no fixed-size name
// buffer, so long names are neither cut nor left unterminated).
bool currentEntry(unzFile archive, unz_file_info64* info, std::string* name) {
    // The first call passes no name buffer and serves to learn the name's length; the second fills
    // a buffer of that size plus a terminator.
    if (unzGetCurrentFileInfo64(archive, info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return false;
    }
    std::vector<char> text(static_cast<size_t>(info->size_filename) + 1, '\0');
    if (unzGetCurrentFileInfo64(archive, info, text.data(), static_cast<uLong>(text.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK) {
        return false;
    }
    name->assign(text.data(), static_cast<size_t>(info->size_filename));
    return true;
}

}  // namespace

// An archiveSize of 0 means unknown and turns off the check against it. The memory record sits on
// the heap because minizip keeps its address as the opaque pointer; it must outlive the archive
// handle.
struct ZipFilePrivate {
    unzFile archive = nullptr;
    uint64_t archiveSize = 0;
    std::unique_ptr<MemoryArchive> memory;
    std::unordered_map<std::string, ZipEntryInfo> entries;
};

ZipFile::ZipFile() : _data(new ZipFilePrivate) {}

// A failed open is not reported here: the object exists with a null archive and an empty index,
// and its reads fail.
ZipFile::ZipFile(const std::string& zipFile, const std::string& filter) : _data(new ZipFilePrivate) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const std::string path = suitablePath(zipFile);
        _data->archive = unzOpen64(path.c_str());
        if (_data->archive != nullptr) {
            struct stat info;
            if (stat(path.c_str(), &info) == 0 && info.st_size > 0) {
                _data->archiveSize = static_cast<uint64_t>(info.st_size);
            }
        }
    }
    // Called after the block has released the lock, because buildIndex locks the same
    // non-recursive mutex and would otherwise deadlock.
    buildIndex(filter);
}

// The archive is closed before _data is deleted, since its open stream refers to the memory record
// that _data owns.
ZipFile::~ZipFile() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_data->archive != nullptr) {
            unzClose(_data->archive);
            _data->archive = nullptr;
        }
    }
    delete _data;
}

// The buffer is not copied, so it must stay valid and unchanged for as long as the returned object
// lives. The caller owns that object; null is returned for empty input or when minizip cannot open
// the bytes as a zip.
ZipFile* ZipFile::createWithBuffer(const void* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) {
        return nullptr;
    }
    auto* zip = new ZipFile();
    zip->_data->memory.reset(new MemoryArchive{static_cast<const unsigned char*>(buffer), size});
    zip->_data->archiveSize = size;

    // May be a local variable because minizip copies the table when it opens the archive.
    zlib_filefunc64_def functions;
    memset(&functions, 0, sizeof(functions));
    functions.zopen64_file = memoryOpen;
    functions.zread_file = memoryRead;
    functions.zwrite_file = memoryWrite;
    functions.ztell64_file = memoryTell;
    functions.zseek64_file = memorySeek;
    functions.zclose_file = memoryClose;
    functions.zerror_file = memoryError;
    functions.opaque = zip->_data->memory.get();
    // minizip wants a non-null name; the archive itself travels as `opaque`.
    zip->_data->archive = unzOpen2_64(buffer, &functions);
    if (zip->_data->archive == nullptr) {
        delete zip;
        return nullptr;
    }
    zip->buildIndex(std::string());
    return zip;
}

// Rebuilds the index from nothing and returns false only without an open archive. It leaves
// minizip's current entry moved, so a walk over the names has to start again with firstEntryName.
// If a name occurs twice, the later entry wins.
bool ZipFile::buildIndex(const std::string& filter) {
    std::lock_guard<std::mutex> lock(_mutex);
    _data->entries.clear();
    if (_data->archive == nullptr) {
        return false;
    }
    for (int status = unzGoToFirstFile(_data->archive); status == UNZ_OK; status = unzGoToNextFile(_data->archive)) {
        unz_file_info64 info;
        std::string name;
        if (!currentEntry(_data->archive, &info, &name)) {
            // Skips just this entry; the loop header still moves on to the next one.
            continue;
        }
        ZipEntryInfo entry;
        if (unzGetFilePos64(_data->archive, &entry.position) != UNZ_OK) {
            continue;
        }
        // Keeps names that begin with the filter: "res/" keeps "res/a.png" and drops "re" and
        // "src/res/a.png".
        if (filter.empty() || name.compare(0, filter.size(), filter) == 0) {
            entry.uncompressedSize = info.uncompressed_size;
            entry.compressedSize = info.compressed_size;
            entry.method = static_cast<uint16_t>(info.compression_method);
            _data->entries[name] = entry;
        }
    }
    return true;
}

// Asks the index, so an entry dropped by the filter counts as absent even though the archive
// contains it.
bool ZipFile::hasEntry(const std::string& fileName) const { return _data->entries.count(fileName) != 0; }

// Reads the open current entry whole into `into`; true only when exactly the
// directory's size was produced and the CRC matched.
bool ZipFile::readCurrentEntry(uint32_t expectedSize, unsigned char* into) {
    // Needs openEntry to have succeeded and the mutex to be held. The entry is closed on every
    // path, so callers must not close it again.
    uint32_t done = 0;
    bool ok = true;
    while (done < expectedSize) {
        // One call may deliver less than asked for, hence the loop. A return of 0 before
        // expectedSize is reached means that the data ended early.
        const int got = unzReadCurrentFile(_data->archive, into + done, expectedSize - done);
        if (got <= 0) {
            ok = false;
            break;
        }
        done += static_cast<uint32_t>(got);
    }
    // Closing after the last byte checks the CRC.
    const int closed = unzCloseCurrentFile(_data->archive);
    return ok && closed == UNZ_OK;
}

namespace {

// Sizes from the central directory are outside input: bound them by what
// the archive can hold before anything is allocated.
bool plausibleEntrySize(const ZipEntryInfo& entry, uint64_t archiveSize) {
    // Lengths are handed out as int32_t, so larger entries cannot be reported.
    if (entry.uncompressedSize > static_cast<uint64_t>(INT32_MAX)) {
        return false;
    }
    if (archiveSize != 0 && entry.compressedSize > archiveSize) {
        return false;
    }
    // Method 0 is stored without compression, so both sizes must agree. Other methods are held to
    // the inflate limit.
    if (entry.method == 0) {
        return entry.uncompressedSize == entry.compressedSize;
    }
    return entry.uncompressedSize <= maxInflatedSize(entry.compressedSize);
}

}  // namespace

// The caller holds the mutex. After true the entry is open and must be closed, by readCurrentEntry
// or directly; after false there is nothing to close and *expectedSize is untouched.
bool ZipFile::openEntry(const std::string& fileName, uint32_t* expectedSize) {
    auto found = _data->entries.find(fileName);
    if (_data->archive == nullptr || found == _data->entries.end() ||
        !plausibleEntrySize(found->second, _data->archiveSize)) {
        return false;
    }
    if (unzGoToFilePos64(_data->archive, &found->second.position) != UNZ_OK ||
        unzOpenCurrentFile(_data->archive) != UNZ_OK) {
        return false;
    }
    *expectedSize = static_cast<uint32_t>(found->second.uncompressedSize);
    return true;
}

// The caller frees the result with free(). Null means failure, while an empty entry gives a
// non-null buffer and a size of 0.
unsigned char* ZipFile::getFileData(const std::string& fileName, int32_t* size) {
    if (size != nullptr) {
        *size = 0;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    uint32_t expected = 0;
    if (!openEntry(fileName, &expected)) {
        return nullptr;
    }
    // One spare byte so that an empty entry still gives a non-null buffer.
    auto* buffer = static_cast<unsigned char*>(malloc(static_cast<size_t>(expected) + 1));
    if (buffer == nullptr) {
        // openEntry has left the entry open and readCurrentEntry will not run, so it is closed
        // here.
        unzCloseCurrentFile(_data->archive);
        return nullptr;
    }
    if (!readCurrentEntry(expected, buffer)) {
        free(buffer);
        return nullptr;
    }
    if (size != nullptr) {
        *size = static_cast<int32_t>(expected);
    }
    return buffer;
}

// On false the buffer may already have been resized and partly overwritten, so its contents must
// not be used.
bool ZipFile::getFileData(const std::string& fileName, ResizableBuffer* buffer) {
    if (buffer == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    uint32_t expected = 0;
    if (!openEntry(fileName, &expected)) {
        return false;
    }
    if (!buffer->resize(expected)) {
        unzCloseCurrentFile(_data->archive);
        return false;
    }
    return readCurrentEntry(expected, static_cast<unsigned char*>(buffer->data()));
}

namespace {

// The name of the entry that `move` made current, or "" when it failed.
std::string nameAfterMove(unzFile archive, int (*move)(unzFile)) {
    if (archive == nullptr || move(archive) != UNZ_OK) {
        return std::string();
    }
    unz_file_info64 info;
    std::string name;
    return currentEntry(archive, &info, &name) ? name : std::string();
}

}  // namespace

// Starts a walk over all names in the archive, including those the filter kept out of the index.
// An empty string means no archive, no entry or a failed read.
std::string ZipFile::firstEntryName() {
    std::lock_guard<std::mutex> lock(_mutex);
    return nameAfterMove(_data->archive, unzGoToFirstFile);
}

// Continues from minizip's current entry, which getFileData also moves: after reading "b" the next
// name is the one that follows "b", wherever the walk stood before. Collect the names first if
// entries are to be read in between.
std::string ZipFile::nextEntryName() {
    std::lock_guard<std::mutex> lock(_mutex);
    return nameAfterMove(_data->archive, unzGoToNextFile);
}

}  // namespace korrin

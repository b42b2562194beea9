// Compressed data held in memory and zip archives.
//
// ZipUtils: the "KRZ" container (a 16-byte big-endian header in front of one
// zlib stream, in a plain '!' form and a descrambled 'p' form) and inflation
// of gzip or zlib streams. Every buffer handed back comes from malloc; the
// caller frees it with free.
//
// ZipFile: a reader of zip archives, from a file or from memory, with an
// index of its entries by stored name. Entry names are never turned into
// paths here; nothing in this unit writes files.
//
// Design decisions:
// - An operation succeeds only when the whole payload inflated intact: a
//   stream cut before its end, a short or overlong payload, or an entry whose
//   CRC or length does not match fails with no buffer.
// - Lengths read from a header are bounded before anything is allocated (no
//   more than deflate can produce from the bytes present, and under 2 GB).
// - The descrambling key of the 'p' form is a process setting: the
//   environment variable KORRIN_CONTAINER_KEY (32 hex digits, or four 32-bit
//   numbers separated by commas, each decimal or 0x-hex) read at first use,
//   else the built-in default; setContainerKey() overrides both.
//
// Threading: the container functions keep no state except the key stream,
// built on first use (set the key before using containers from several
// threads). A ZipFile serialises its archive handle with its own mutex;
// hasEntry() reads the index without it, so do not rebuild the index while
// other threads look names up.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace korrin {

class ResizableBuffer;

namespace ZipUtils {

bool isKRZBuffer(const unsigned char* bytes, int32_t length);

// Unwraps a container into a new buffer of exactly the header's length and
// returns that length; -1 with *out null on failure. The descrambled form is
// descrambled in place, so the caller's bytes change.
int32_t inflateKRZBuffer(unsigned char* bytes, int32_t length, unsigned char** out);

bool isGZipBuffer(const unsigned char* bytes, int32_t length);

// Inflates a gzip or zlib stream; returns the bytes produced, 0 with *out null
// on failure (including a stream that ends before its end marker).
int32_t inflateMemory(const unsigned char* in, int32_t inLength, unsigned char** out);

// File forms of the above (paths as given to FileUtils).
int32_t unwrapKRZFile(const std::string& path, unsigned char** out);
int32_t readGZipFile(const std::string& path, unsigned char** out);
bool fileIsKRZ(const std::string& path);
bool fileIsGZip(const std::string& path);

// The 128-bit key of the descrambled form, as four 32-bit parts.
void setContainerKey(uint32_t part1, uint32_t part2, uint32_t part3, uint32_t part4);
void setContainerKeyPart(int index, uint32_t value);

}  // namespace ZipUtils

struct ZipFilePrivate;

class ZipFile {
public:
    // Opens the archive file and indexes the entries whose names begin with
    // `filter` (all for an empty filter). A file that cannot be opened gives
    // an object without an archive: empty index, every read fails.
    explicit ZipFile(const std::string& zipFile, const std::string& filter = std::string());
    virtual ~ZipFile();

    // An archive held in memory; the buffer must outlive the object. Null when
    // the buffer is null, empty or not an archive.
    static ZipFile* createWithBuffer(const void* buffer, uint32_t size);

    bool buildIndex(const std::string& filter);
    bool hasEntry(const std::string& fileName) const;

    // A malloc'd copy of the entry (caller frees) and its size, or null with
    // *size 0. `size` may be null.
    unsigned char* getFileData(const std::string& fileName, int32_t* size);
    bool getFileData(const std::string& fileName, ResizableBuffer* buffer);

    // Moves the archive's current entry to the first / next one and returns its
    // name, or "" when there is none.
    std::string firstEntryName();
    std::string nextEntryName();

    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

private:
    ZipFile();
    // Both run under _mutex.
    bool openEntry(const std::string& fileName, uint32_t* expectedSize);
    bool readCurrentEntry(uint32_t expectedSize, unsigned char* into);

    ZipFilePrivate* _data;
    std::mutex _mutex;
};

}  // namespace korrin

/*
 * Reads the text atlas line by line in load, a small state machine that goes from page name to
 * page keys to region keys and back to a page name at a blank line. Values stay as Spans into the
 * input buffer until they are converted and stored. A page's texture is requested only once its
 * header is complete, and a region's texture coordinates are worked out only once its last key is
 * read. The atlas owns its pages and regions; regions point at their page, and the TextureLoader
 * belongs to the caller and must outlive an atlas that loaded textures through it.
 */
#include "korrin/editor-support/spine-runtime/Atlas.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace spine {

TextureLoader::TextureLoader() = default;
TextureLoader::~TextureLoader() = default;

namespace {

// A view into the atlas text. It owns nothing and is not null-terminated, so it must not outlive
// the buffer being parsed.
struct Span {
    const char* begin;
    const char* end;
    bool empty() const { return begin == end; }
    bool equals(const char* text) const {
        const size_t length = std::strlen(text);
        return static_cast<size_t>(end - begin) == length && std::memcmp(begin, text, length) == 0;
    }
    std::string str() const { return std::string(begin, end); }
};

// Stripping the carriage return as well lets files with CRLF line ends parse like the rest, and
// makes a line of only blanks count as empty.
Span trim(Span s) {
    while (s.begin < s.end && (*s.begin == ' ' || *s.begin == '\t' || *s.begin == '\r')) ++s.begin;
    while (s.end > s.begin && (s.end[-1] == ' ' || s.end[-1] == '\t' || s.end[-1] == '\r')) --s.end;
    return s;
}

// "key: a, b, c" split into the key and up to four values.
struct Entry {
    Span key{};
    Span values[4]{};
    int count = 0;
};

// Splits at the first colon, so "xy: 2, 4" gives key "xy", values "2" and "4", count 2. A key with
// nothing after the colon still has count 1, with an empty value, so values[0] can be read
// whenever this returns true. Values past the fourth are dropped.
bool splitEntry(Span line, Entry& entry) {
    const char* colon = static_cast<const char*>(std::memchr(line.begin, ':', line.end - line.begin));
    if (!colon) return false;
    entry.key = trim({line.begin, colon});
    entry.count = 0;
    const char* at = colon + 1;
    while (entry.count < 4) {
        const char* comma = static_cast<const char*>(std::memchr(at, ',', line.end - at));
        const char* stop = comma ? comma : line.end;
        entry.values[entry.count++] = trim({at, stop});
        if (!comma) break;
        at = comma + 1;
    }
    return true;
}

// The copy gives strtol the terminator a Span lacks. Text that is no number yields 0. The clamp to
// one billion either way keeps a later x + width inside an int, since two such values add up to at
// most 2,000,000,000.
int toInt(Span s) {
    const std::string text = s.str();
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > 1000000000L) return 1000000000;
    if (value < -1000000000L) return -1000000000;
    return static_cast<int>(value);
}

// Both tables must keep the order of their enums, because lookup turns the index of the match
// straight into the enum value: "RGB565" sits at index 3, which is Format_RGB565.
const char* const formatNames[] = {"Alpha", "Intensity", "LuminanceAlpha", "RGB565", "RGBA4444", "RGB888", "RGBA8888"};
const char* const filterNames[] = {"Unknown", "Nearest", "Linear", "MipMap", "MipMapNearestNearest",
                                   "MipMapLinearNearest", "MipMapNearestLinear", "MipMapLinearLinear"};

template <typename T, size_t N>
T lookup(Span value, const char* const (&names)[N], T fallback) {
    for (size_t i = 0; i < N; ++i)
        if (value.equals(names[i])) return static_cast<T>(i);
    return fallback;
}

// Turns pixel positions into fractions of the page. With no positive page size there is nothing to
// divide by, and the coordinates stay 0.
void setRegionUVs(AtlasRegion& region) {
    const AtlasPage& page = *region.page;
    if (page.width <= 0 || page.height <= 0) return;
    const float pageWidth = static_cast<float>(page.width), pageHeight = static_cast<float>(page.height);
    region.u = region.x / pageWidth;
    region.v = region.y / pageHeight;
    const bool quarterTurn = region.degrees == 90 || region.degrees == 270;
    // Width and height are the upright size, so a quarter turn swaps them on the page: a 32 x 64
    // region at (10, 20) turned by 90 on a 256 x 256 page ends at u2 = 74 / 256 and v2 = 52 / 256.
    region.u2 = (region.x + (quarterTurn ? region.height : region.width)) / pageWidth;
    region.v2 = (region.y + (quarterTurn ? region.width : region.height)) / pageHeight;
}

}  // namespace

// A file that can't be read leaves an atlas without pages or regions. The folder part of the path
// becomes the image folder: "ui/hero.atlas" gives "ui", and a path without a slash gives an empty
// folder.
Atlas::Atlas(const String& path, TextureLoader* textureLoader, bool createTexture)
    : _textureLoader(textureLoader), _createTexture(createTexture) {
    int length = 0;
    char* data = SpineExtension::readFile(path, &length);
    if (!data) return;
    std::string dir;
    if (path.buffer()) {
        const int slash = String(path).lastIndexOf('/');
        if (slash >= 0) dir.assign(path.buffer(), static_cast<size_t>(slash));
    }
    load(data, data + length, dir.c_str());
    SpineExtension::free(data, __FILE__, __LINE__);
}

// The text needs no terminator, since parsing goes by length. The buffer stays the caller's and is
// not freed here.
Atlas::Atlas(const char* data, int length, const char* dir, TextureLoader* textureLoader, bool createTexture)
    : _textureLoader(textureLoader), _createTexture(createTexture) {
    if (data && length > 0) load(data, data + length, dir ? dir : "");
}

Atlas::~Atlas() {
    for (size_t i = 0; i < _pages.size(); ++i) {
        AtlasPage* page = _pages[i];
        // Unloading comes before the delete because the page holds the only handle to the texture
        // used here. Pages whose load left no renderer object are passed over.
        if (_textureLoader && _createTexture && page->getRendererObject()) _textureLoader->unload(page->getRendererObject());
        delete page;
    }
    _pages.clear();
    deleteAll(_regions);
}

void Atlas::load(const char* begin, const char* end, const char* dir) {
    enum class State { PageName, PageKeys, RegionKeys } state = State::PageName;
    AtlasPage* page = nullptr;
    AtlasRegion* region = nullptr;
    bool pageLoaded = false;

    // Runs at the first region, at a blank line and at the end of the text, whichever comes first,
    // so the loader sees the size, filters and wraps already filled in. The flag keeps later
    // regions of the page from loading it again.
    const auto finishPageHeader = [&]() {
        if (!page || pageLoaded) return;
        pageLoaded = true;
        if (_textureLoader && _createTexture) _textureLoader->load(*page, page->texturePath);
    };
    // Keys may come in any order, so the defaults and coordinates wait until the region is closed.
    // A region without an original size was not trimmed and takes its packed size. Clearing the
    // pointer makes a second call harmless.
    const auto finishRegion = [&]() {
        if (!region) return;
        if (region->originalWidth == 0 && region->originalHeight == 0) {
            region->originalWidth = region->width;
            region->originalHeight = region->height;
        }
        setRegionUVs(*region);
        region = nullptr;
    };

    const char* at = begin;
    while (at < end) {
        const char* newline = static_cast<const char*>(std::memchr(at, '\n', end - at));
        const char* stop = newline ? newline : end;
        const Span line = trim({at, stop});
        at = newline ? newline + 1 : end;

        // A blank line ends the page, so the next line with text is read as a page name. Several
        // blank lines in a row change nothing further.
        if (line.empty()) {
            finishRegion();
            finishPageHeader();
            state = State::PageName;
            continue;
        }
        Entry entry;
        const bool isEntry = splitEntry(line, entry);
        if (state == State::PageName) {
            // This state is reached only at the start or after a blank line, so no region or page
            // header is left half finished by the return.
            if (isEntry) return;  // a key where a page name belongs: not an atlas
            page = new AtlasPage(String(line.begin, line.end - line.begin));
            std::string texturePath = dir && *dir ? std::string(dir) + "/" + line.str() : line.str();
            page->texturePath = String(texturePath.c_str());
            _pages.add(page);
            pageLoaded = false;
            state = State::PageKeys;
            continue;
        }
        // Past the page name, a line without a colon names a new region. It closes the region
        // before it or, for the first one, the page header.
        if (!isEntry) {
            finishRegion();
            finishPageHeader();
            region = new AtlasRegion();
            region->page = page;
            region->name = String(line.begin, line.end - line.begin);
            _regions.add(region);
            state = State::RegionKeys;
            continue;
        }
        if (state == State::PageKeys) {
            if (entry.key.equals("size") && entry.count >= 2) {
                page->width = toInt(entry.values[0]);
                page->height = toInt(entry.values[1]);
            } else if (entry.key.equals("format")) {
                // An unknown format name falls back to RGBA8888, the same value a page has without
                // this key.
                page->format = lookup(entry.values[0], formatNames, Format_RGBA8888);
            } else if (entry.key.equals("filter") && entry.count >= 2) {
                page->minFilter = lookup(entry.values[0], filterNames, TextureFilter_Unknown);
                page->magFilter = lookup(entry.values[1], filterNames, TextureFilter_Unknown);
            } else if (entry.key.equals("repeat")) {
                // Any other value leaves both wraps at clamp-to-edge.
                const Span value = entry.values[0];
                if (value.equals("x") || value.equals("xy")) page->uWrap = TextureWrap_Repeat;
                if (value.equals("y") || value.equals("xy")) page->vWrap = TextureWrap_Repeat;
            }
            // No region is open yet, so page keys must not reach the code below. It also keeps the
            // two meanings of "size" apart.
            continue;
        }
        // Region keys.
        const Span& first = entry.values[0];
        if (entry.key.equals("rotate")) {
            if (first.equals("true"))
                region->degrees = 90;
            else if (first.equals("false"))
                region->degrees = 0;
            else
                region->degrees = toInt(first);
            // Only 90 sets the flag; a turn of 180 or 270 is visible in degrees alone.
            region->rotate = region->degrees == 90;
        } else if (entry.key.equals("xy") && entry.count >= 2) {
            region->x = toInt(entry.values[0]);
            region->y = toInt(entry.values[1]);
        } else if (entry.key.equals("size") && entry.count >= 2) {
            region->width = toInt(entry.values[0]);
            region->height = toInt(entry.values[1]);
        } else if (entry.key.equals("bounds") && entry.count >= 4) {
            // The one-line form of "xy" and "size"; "offsets" below joins "offset" and "orig" in
            // the same way.
            region->x = toInt(entry.values[0]);
            region->y = toInt(entry.values[1]);
            region->width = toInt(entry.values[2]);
            region->height = toInt(entry.values[3]);
        } else if (entry.key.equals("orig") && entry.count >= 2) {
            region->originalWidth = toInt(entry.values[0]);
            region->originalHeight = toInt(entry.values[1]);
        } else if (entry.key.equals("offset") && entry.count >= 2) {
            region->offsetX = static_cast<float>(toInt(entry.values[0]));
            region->offsetY = static_cast<float>(toInt(entry.values[1]));
        } else if (entry.key.equals("offsets") && entry.count >= 4) {
            region->offsetX = static_cast<float>(toInt(entry.values[0]));
            region->offsetY = static_cast<float>(toInt(entry.values[1]));
            region->originalWidth = toInt(entry.values[2]);
            region->originalHeight = toInt(entry.values[3]);
        } else if (entry.key.equals("index")) {
            region->index = toInt(first);
        } else if (entry.key.equals("split") || entry.key.equals("pad")) {
            // Clearing first makes a repeated key replace the earlier list instead of extending
            // it.
            Vector<int>& target = entry.key.equals("split") ? region->splits : region->pads;
            target.clear();
            for (int i = 0; i < entry.count; ++i) target.add(toInt(entry.values[i]));
        }
    }
    // The text may end without a blank line, so the last region and page are closed here.
    finishRegion();
    finishPageHeader();
}

// A v of 0.25 becomes 0.75, and a second call undoes the first. Attachments hold their own copies
// of the coordinates, so call this before a loader makes any from this atlas.
void Atlas::flipV() {
    for (size_t i = 0; i < _regions.size(); ++i) {
        AtlasRegion& region = *_regions[i];
        region.v = 1 - region.v;
        region.v2 = 1 - region.v2;
    }
}

// Searches in file order, so the earliest of several equal names wins. The region stays owned by
// the atlas.
AtlasRegion* Atlas::findRegion(const String& name) {
    for (size_t i = 0; i < _regions.size(); ++i)
        if (_regions[i]->name == name) return _regions[i];
    return nullptr;
}

}  // namespace spine

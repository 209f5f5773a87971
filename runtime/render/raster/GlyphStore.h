#pragma once

#include <cstdint>

namespace tbgc {
class SpinLock;
}

namespace tapestry {

class TempAlloc;

// What the glyph painters read of a glyph image: width and height in pixels, and image row 0 (the
// glyph's bottom row: image row r holds glyph row top + height - 1 - r) with the signed distance
// in bytes from one image row to the next. A grey image has one coverage byte per pixel, a
// sub-pixel image one 32-bit word (bytes 0, 1, 2: blue, green and red coverage when the top byte
// is 0; a top byte n > 0 starts a run of n + 1 uncovered pixels).
struct GlyphImageView {
    uint16_t width = 0;
    uint16_t height = 0;
    const uint8_t* firstRow = nullptr;
    int32_t rowBytes = 0;
};

// A glyph's placement, supplied by the text renderer: the pixel columns [left, right) (the painter
// reads the low 16 bits of right), the rows from top to bottom, the premultiplied colour
// (alpha << 24 | red << 16 | green << 8 | blue), the painter's flags, and the renderer's own item.
struct GlyphImagePlacement {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
    uint32_t colour = 0;
    // Sub-pixel images: 0, 1 or 2, which bytes of this and the previous pixel feed blue, green, red.
    uint8_t subpixelOrder = 0;
    // Non-zero: blend in gamma space.
    uint8_t gamma = 0;
    // Grey images: the row of GlyphContrastTable used on translucent destinations (0..6).
    uint8_t contrastClass = 0;
    void* item = nullptr;
};

struct GlyphEntry {
    static constexpr uint8_t kNoImage = 1;
    GlyphImagePlacement placement;
    // The loader's handle of the image (null until loaded) and what the painters read of it.
    void* image = nullptr;
    GlyphImageView view;
    uint16_t settingsIndex = 0;
    // kNoImage: no image to load.
    uint8_t state = 0;
};

// A glyph run's rendering settings, compared field by field: font size, colour type, the inside
// and outside cutoffs and the factor of the glyph renderer, and two words of the text renderer.
struct GlyphRenderSettings {
    float fontSize = 16.0f;
    int32_t colorType = 0;
    float insideCutoff = 0.5f;
    float outsideCutoff = -0.56f;
    float factor = 1.0f;
    int32_t word5 = 0;
    int32_t word6 = 0;
    bool operator==(const GlyphRenderSettings& other) const;
};

// Where glyph images come from: the text subsystem's glyph cache. loadImage and releaseImage are
// called with spinLock held, from whichever thread paints.
class GlyphImageSource {
public:
    virtual ~GlyphImageSource() = default;
    virtual tbgc::SpinLock& spinLock() = 0;
    // Sets entry.image and entry.view; false when the glyph has no image.
    virtual bool loadImage(GlyphEntry& entry) = 0;
    virtual void releaseImage(GlyphEntry& entry) = 0;
};

// The record of a glyph-run fill (RColor types 3 and 4): the run's glyph placements, their
// settings, and for the row being painted the glyphs that cross it, ordered by column. The
// images are loaded when a row first needs them. Band rasters paint through copies that share the
// entries and keep their own row list (initCopy); the only writes to shared entries while
// painting are image loads, made under the source's spin lock.
class GlyphStore {
public:
    struct Pair {
        int32_t key;
        GlyphEntry* entry;
    };
    static constexpr int32_t kNoRow = 0x7fff;
    static constexpr int32_t kSentinelKey = 0x7fff;

    struct BandCopyTag { };
    static constexpr BandCopyTag kBandCopy {};

    explicit GlyphStore(GlyphImageSource* source = nullptr);
    // An empty band copy, filled by initCopy.
    GlyphStore(GlyphImageSource* source, BandCopyTag)
        : m_isCopy(true)
        , m_source(source)
    {
    }
    ~GlyphStore();
    GlyphStore(const GlyphStore&) = delete;
    GlyphStore& operator=(const GlyphStore&) = delete;

    // Makes this band copy share the entries of source, with its own row list in the band raster's
    // temporary memory; a copy frees nothing when destroyed.
    void initCopy(TempAlloc* bandMemory, const GlyphStore& source);

    void setSource(GlyphImageSource* source) { m_source = source; }
    GlyphImageSource* source() const { return m_source; }
    // The text renderer's record that lives as long as the store (its glyph items and image
    // source): released after the glyphs' images are given back, when the store goes.
    using OwnerRelease = void (*)(void* owner);
    void setOwner(void* owner, OwnerRelease release)
    {
        m_owner = owner;
        m_ownerRelease = release;
    }
    void* owner() const { return m_owner; }
    OwnerRelease ownerRelease() const { return m_ownerRelease; }

    // Adds a glyph, sharing an equal settings record when there is one.
    void addGlyph(const GlyphImagePlacement& placement, const GlyphRenderSettings& settings);
    // Adds a glyph with a settings index; the first glyph after a paint empties the store.
    void appendEntry(const GlyphImagePlacement& placement, uint16_t settingsIndex);
    void reserve(int32_t extra);
    // Sorts the glyphs by top row for a paint (once; the next added glyph starts a new list).
    void prepareForPaint();
    // Makes the list of glyphs crossing a row, loading their images.
    void prepareRow(int32_t row);
    // Gives every loaded image back to the source and empties the store.
    void releaseGlyphs();

    int32_t count() const { return m_count; }
    GlyphEntry& entry(int32_t i) { return m_entries[i]; }
    bool prepared() const { return m_prepared; }
    int32_t settingsCount() const { return m_settingsCount; }
    const GlyphRenderSettings& settings(int32_t i) const { return m_settings[i]; }
    int32_t activeRow() const { return m_activeRow; }
    // The row list, ended by {kSentinelKey, null}.
    const Pair* active() const { return m_active; }
    int32_t activeLength() const { return m_activeLength; }

    // The painters' place in the row list: the index to resume from and the x it belongs to.
    int32_t resumeIndex = 0;
    int32_t lastX = 0;

private:
    void grow(int32_t capacity);
    void growActive();
    void rebuildSortIndex();
    void freeAll();

    TempAlloc* m_bandMemory = nullptr;
    void* m_owner = nullptr;
    OwnerRelease m_ownerRelease = nullptr;
    bool m_isCopy = false;
    GlyphImageSource* m_source = nullptr;
    int32_t m_scanStart = 0;
    bool m_prepared = false;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    GlyphEntry* m_entries = nullptr;
    Pair* m_sortIndex = nullptr;
    int32_t m_activeRow = kNoRow;
    int32_t m_lowerBound = -kNoRow;
    int32_t m_nextChange = -kNoRow;
    int32_t m_activeLength = 0;
    int32_t m_activeCapacity = 0;
    Pair* m_active = nullptr;
    GlyphRenderSettings* m_settings = nullptr;
    int32_t m_settingsCount = 0;
    int32_t m_settingsCapacity = 0;
};

} // namespace tapestry

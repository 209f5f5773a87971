#pragma once

#include "runtime/fonts/cff/Type2Interpreter.h"
#include "runtime/fonts/raster/DynArray.h"

#include <cstdint>

namespace tapestry::fonts {

struct CffPrivate;

// An edge of a hint map: a character-space y (16.16 font units) and where it lands in device space
// (16.16 pixels); scale is the map's slope from this edge up to the next.
struct HintEdge {
    enum Flags : uint32_t {
        kGhostBottom = 0x01,
        kGhostTop = 0x02,
        kPairBottom = 0x04,
        kPairTop = 0x08,
        kLocked = 0x10,
        kSynthetic = 0x20,
    };
    uint32_t flags = 0;
    int32_t stemIndex = 0;
    int32_t cs = 0;
    int32_t ds = 0;
    int32_t scale = 0;

    bool isValid() const { return flags != 0; }
    bool isTop() const { return (flags & (kGhostTop | kPairTop)) != 0; }
    bool isBottom() const { return (flags & (kGhostBottom | kPairBottom)) != 0; }
    bool isLocked() const { return (flags & kLocked) != 0; }
    void lock() { flags |= kLocked; }
};

// Which stems a hint mask switches on: horizontal stems first, then vertical, most significant bit of
// byte 0 first; at most 96.
struct HintMask {
    bool valid = false;
    bool isNew = false;
    uint32_t bitCount = 0;
    uint32_t byteCount = 0;
    uint8_t bytes[kMaxHintStems / 8] = {};

    // More than 96 stems fails with module 44 class 15.
    bool setCount(int32_t& errorWord, uint32_t n);
    void setAll(int32_t& errorWord, uint32_t n);
    bool isSet(uint32_t bit) const { return (bytes[bit / 8] & (0x80 >> (bit % 8))) != 0; }
    void clear(uint32_t bit) { bytes[bit / 8] &= static_cast<uint8_t>(~(0x80 >> (bit % 8))); }
};

// The alignment zones of the current Private DICT at one vertical scale.
struct BlueZones {
    struct Zone {
        int32_t bottom;
        int32_t top;
        int32_t flat;
        int32_t deviceFlat;
        bool isBottom;
    };
    int32_t scale = 0;
    int32_t count = 0;
    bool suppressOvershoot = false;
    int32_t boost = 0;
    int32_t blueScale = 0;
    int32_t blueFuzz = 0;
    int32_t blueShift = 0;
    bool emBoxEdges = false;
    HintEdge emBoxBottom;
    HintEdge emBoxTop;
    Zone zones[12] = {};
};

// The face's values the zones are built from: its ascender and descender (font units) and units per em.
struct ZoneSetup {
    int32_t scale; // the vertical scale, pixels per font unit (16.16)
    int32_t darkenY; // the vertical darkening offset (font units, 16.16)
    bool darkened;
    int32_t ascender;
    int32_t descender;
    uint32_t unitsPerEm;
};

void buildBlueZones(BlueZones& zones, const CffPrivate& values, const ZoneSetup& setup);
// Moves and locks the edges when a zone takes one of them; 1 when it did.
int32_t captureByZones(const BlueZones& zones, HintEdge& bottom, HintEdge& top);

// What the hint maps of one glyph share: the stems, the zones and the flags of the request.
struct HintContext {
    TypedDynArray<StemRecord>* hStems = nullptr;
    TypedDynArray<StemRecord>* vStems = nullptr;
    const BlueZones* zones = nullptr;
    bool hinted = false;
    int32_t darkenY = 0;
};

// A monotone piecewise-linear map from character-space y to device y in which the edges of the active
// horizontal stems land on whole pixels. Without hinting (or without edges) it is y times the scale.
class HintMap {
public:
    static constexpr int32_t kMaxEdges = 192;

    void init(const HintContext* context, HintMap* initial, int32_t scale);
    // Builds the map for the stems the mask switches on (all of them for an invalid mask).
    void build(int32_t& errorWord, HintMask& mask, int32_t hintOrigin, bool isInitial);
    int32_t map(int32_t y);
    bool isValid() const { return m_valid; }
    int32_t count() const { return m_count; }
    const HintEdge& edge(int32_t i) const { return m_edges[i]; }
    // Inserts one edge (the valid one) or a pair; refused without change when it would enclose or
    // split existing edges, reverse their order in device space or exceed 192 edges.
    void insertHint(HintEdge bottom, HintEdge top);

private:
    HintEdge makeEdge(int32_t stem, int32_t hintOrigin, bool bottom) const;
    void adjustHints();

    const HintContext* m_context = nullptr;
    HintMap* m_initial = nullptr;
    bool m_valid = false;
    int32_t m_scale = 0;
    int32_t m_count = 0;
    int32_t m_lastIndex = 0;
    HintEdge m_edges[kMaxEdges];
};

} // namespace tapestry::fonts

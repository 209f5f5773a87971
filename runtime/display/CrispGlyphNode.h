#pragma once

#include "runtime/display/CrispGlyphImages.h"

#include <cstdint>
#include <deque>

namespace tapestry {

class Crisp;
class RasterHost;
class RColor;
class SObject;

// A text object's glyph render node: a grey glyph-run fill (RColor type 4) whose glyph store owns
// the node's data, its glyph items (placed on the main thread, given their images while painting)
// and the image source they are painted through. The data goes with the fill.
class CrispGlyphNode {
public:
    CrispGlyphNode(const CrispGlyphNode&) = delete;
    CrispGlyphNode& operator=(const CrispGlyphNode&) = delete;

    // A new glyph-run fill with its node data (null when memory runs out).
    static RColor* create(Crisp& crisp, RasterHost& host);
    // The node data of a fill made by create; null for any other fill.
    static CrispGlyphNode* of(const RColor* fill);
    // The first glyph node in a fill list, or null.
    static RColor* find(RColor* fills);

    // Keeps a placed item and adds it to the fill's glyphs.
    void addItem(RColor& fill, const CrispGlyphItem& item);
    int32_t itemCount() const { return static_cast<int32_t>(m_items.size()); }
    const CrispGlyphItem& item(int32_t i) const { return m_items[static_cast<size_t>(i)]; }
    // The GPU path gives items their images while drawing them.
    CrispGlyphItem& item(int32_t i) { return m_items[static_cast<size_t>(i)]; }
    Crisp& crisp() const { return m_crisp; }

private:
    CrispGlyphNode(Crisp& crisp, RasterHost& host);
    ~CrispGlyphNode();
    static void release(void* node);

    Crisp& m_crisp;
    CrispGlyphSource m_source;
    // Stable addresses: the store's entries point at the items.
    std::deque<CrispGlyphItem> m_items;
};

// Finds the object's glyph node (reuse) or makes one at the head of its fill list with the given
// drawing order; created tells which. The caller adds the edges the node covers and prepares the
// fill for painting (RColor::buildCache) once its glyphs are placed.
RColor* prepareGlyphNode(SObject& object, Crisp& crisp, RasterHost& host, bool reuse, int32_t order, bool& created);

} // namespace tapestry

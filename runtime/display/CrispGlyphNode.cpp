/*
 * Ties a text object's glyph items to the raster fill that paints them. The fill and the node are
 * made together, and the node is handed to the fill's glyph store with a release function. The
 * address of that function doubles as the mark by which such fills are recognised later. A caller
 * first finds or links the fill in an object's list, then adds its items one by one.
 */
#include "runtime/display/CrispGlyphNode.h"

#include "runtime/movie/SObject.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/text/antialias/Crisp.h"

#include <new>

namespace tapestry {

CrispGlyphNode::CrispGlyphNode(Crisp& crisp, RasterHost& host)
    : m_crisp(crisp)
    , m_source(crisp, host)
{
}

CrispGlyphNode::~CrispGlyphNode()
{
    for (CrispGlyphItem& item : m_items)
        releaseGlyphItem(m_crisp, item);
}

void CrispGlyphNode::release(void* node) { delete static_cast<CrispGlyphNode*>(node); }

RColor* CrispGlyphNode::create(Crisp& crisp, RasterHost& host)
{
    auto* fill = new (std::nothrow) RColor();
    if (!fill)
        return nullptr;
    fill->setType(RColor::kGlyphGrey);
    auto* node = new (std::nothrow) CrispGlyphNode(crisp, host);
    // Until setOwner runs, nothing ties the two together, so both are deleted by hand; deleting a
    // null node does nothing.
    if (!node || !fill->glyphStore()) {
        delete node;
        delete fill;
        return nullptr;
    }
    fill->glyphStore()->setSource(&node->m_source);
    fill->glyphStore()->setOwner(node, &CrispGlyphNode::release);
    return fill;
}

CrispGlyphNode* CrispGlyphNode::of(const RColor* fill)
{
    if (!fill || fill->type != RColor::kGlyphGrey || !fill->glyphStore())
        return nullptr;
    const GlyphStore& store = *fill->glyphStore();
    // The owner is an untyped pointer, so the cast is valid only after the release function has
    // matched.
    return store.ownerRelease() == &CrispGlyphNode::release ? static_cast<CrispGlyphNode*>(store.owner()) : nullptr;
}

RColor* CrispGlyphNode::find(RColor* fills)
{
    for (RColor* fill = fills; fill; fill = fill->next) {
        if (of(fill))
            return fill;
    }
    return nullptr;
}

void CrispGlyphNode::addItem(RColor& fill, const CrispGlyphItem& item)
{
    // The placement is made from the kept copy, not from the caller's item, which may be a local.
    // Appending to a deque leaves earlier items where they are.
    CrispGlyphItem& kept = m_items.emplace_back(item);
    fill.glyphStore()->addGlyph(CrispGlyphSource::placementOf(kept), {});
}

RColor* prepareGlyphNode(SObject& object, Crisp& crisp, RasterHost& host, bool reuse, int32_t order, bool& created)
{
    created = false;
    if (reuse) {
        // A reused node keeps its items and its drawing order; the order argument is not applied
        // to it.
        if (RColor* existing = CrispGlyphNode::find(object.fills))
            return existing;
    }
    RColor* fill = CrispGlyphNode::create(crisp, host);
    if (!fill)
        return nullptr;
    // Only the low 16 bits are kept, so an order of -1 becomes 65535.
    fill->order = static_cast<uint32_t>(order) & 0xffff;
    fill->next = object.fills;
    object.fills = fill;
    created = true;
    return fill;
}

} // namespace tapestry

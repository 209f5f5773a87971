/*
 * Packs glyph images into shared texture pages and draws them as coloured quads, one indexed draw
 * per page. drawGlyph queues a quad on the page that already holds the glyph, or else keeps a
 * request; flush places the requests, largest first, then draws the pages, which upload their new
 * glyphs on the way. A page that has drawn takes no new glyphs until beginFrame, which also merges
 * small pages when one was added. Flush before beginFrame: merging discards queued quads and can
 * delete placements that requests still point to.
 */
#include "runtime/render/gpu/GlyphAtlas.h"

#include <algorithm>

namespace tapestry {

// ---- The packer ----

void AtlasPacker::reset()
{
    m_free.clear();
    m_free.push_back({ 0, 0, kPageSize, kPageSize });
    m_used = { 0, 0, 0, 0 };
}

// Keeps the free list sorted by area, largest first, with a new rectangle after others of equal
// area. The early stop in allocate depends on this order.
void AtlasPacker::insert(const Rect& rect)
{
    int64_t area = int64_t(rect.width) * rect.height;
    auto at = std::find_if(
        m_free.begin(), m_free.end(), [area](const Rect& r) { return int64_t(r.width) * r.height < area; });
    m_free.insert(at, rect);
}

// Best fit by area: since areas fall along the list, the last rectangle that fits is the smallest
// one. On failure the free list and out are left unchanged.
bool AtlasPacker::allocate(int32_t width, int32_t height, Rect& out)
{
    int64_t wanted = int64_t(width) * height;
    auto best = m_free.end();
    for (auto it = m_free.begin(); it != m_free.end(); ++it) {
        if (int64_t(it->width) * it->height < wanted)
            break;
        if (it->width >= width && it->height >= height)
            best = it;
    }
    if (best == m_free.end())
        return false;
    Rect r = *best;
    m_free.erase(best);
    // Two cuts: the spare strip along one side, then along the other.
    for (int cut = 0; cut < 2; ++cut) {
        int32_t dh = r.height - height, dw = r.width - width;
        if (dh == 0 && dw == 0)
            break;
        // The strip with the larger area is cut first, so the bigger leftover stays in one piece;
        // full-width space is cut below first when 8 rows or more remain. For 40 x 20 out of 100 x
        // 50 both strips measure 3000, so the first cut frees 100 x 30 at y 20 and the second
        // frees 60 x 20 at x 40.
        bool bottom = int64_t(dw) * r.height <= int64_t(dh) * r.width || (dh >= 8 && r.width == kPageSize);
        if (bottom && dh > 0) {
            // A strip thinner than 8 pixels is not listed, so its space stays unusable until the
            // packer is reset.
            if (dh >= 8)
                insert({ r.x, r.y + height, r.width, dh });
            r.height = height;
        } else if (dw > 0) {
            if (dw >= 8)
                insert({ r.x + width, r.y, dw, r.height });
            r.width = width;
        } else {
            if (dh >= 8)
                insert({ r.x, r.y + height, r.width, dh });
            r.height = height;
        }
    }
    out = { r.x, r.y, width, height };
    m_used.xmin = std::min(m_used.xmin, r.x);
    m_used.ymin = std::min(m_used.ymin, r.y);
    m_used.xmax = std::max(m_used.xmax, r.x + width);
    m_used.ymax = std::max(m_used.ymax, r.y + height);
    return true;
}

// Drops free rectangles that reach the used right or bottom edge, so later placements cannot
// enlarge the used bounds. The page texture is sized from those bounds, and glyphs added
// afterwards must still fall inside it. With 60 x 40 used, a free rectangle 20 wide at x 40 goes,
// because it ends at 60.
void AtlasPacker::prune()
{
    m_free.remove_if([this](const Rect& r) { return r.x + r.width >= m_used.xmax || r.y + r.height >= m_used.ymax; });
}

// ---- Pages ----

void GlyphAtlasPage::queueQuad(const GlyphPlacement& p, const SRECT& d, uint32_t argb)
{
    const float x = float(p.rect.x), y = float(p.rect.y), w = float(p.rect.width), h = float(p.rect.height);
    const float quad[8] = { float(d.xmin), float(d.ymin), float(d.xmax), float(d.ymin), float(d.xmin), float(d.ymax),
        float(d.xmax), float(d.ymax) };
    // Page textures keep a glyph's first row at its packer y, and destinations measure y from the
    // top: the quad's top edge samples the glyph's first row.
    const float uv[8] = { x, y, x + w, y, x, y + h, x + w, y + h };
    // With three quads queued, the next one starts at vertex 12 and its triangles are 12, 13, 14
    // and 13, 14, 15. They share the diagonal but wind in opposite directions, so face culling
    // would lose one of them.
    uint16_t m = uint16_t(4 * quadCount());
    positions.insert(positions.end(), quad, quad + 8);
    texCoords.insert(texCoords.end(), uv, uv + 8);
    colours.insert(colours.end(), 4, argb);
    const uint16_t six[6] = { m, uint16_t(m + 1), uint16_t(m + 2), uint16_t(m + 1), uint16_t(m + 2), uint16_t(m + 3) };
    indices.insert(indices.end(), six, six + 6);
}

void GlyphAtlasPage::draw(GlyphAtlasBackend& backend)
{
    if (colours.empty())
        return;
    // Must run before the used size is read for the texture below.
    packer.prune();
    bool uploadAll = false;
    if (!texture) {
        texture = backend.createTexture();
        uploadAll = true;
    }
    if (texture && !texture->isValid()) {
        textureWidth = usedWidth();
        textureHeight = usedHeight();
        // When allocation fails the texture is dropped and this batch is discarded undrawn; the
        // next draw with quads creates a texture again.
        if (!texture->allocate(textureWidth, textureHeight)) {
            texture->release();
            texture.reset();
        }
        uploadAll = true;
    }
    if (texture) {
        for (GlyphPlacement* p : placements) {
            // Fresh storage holds none of the page's glyphs, so the whole page is uploaded;
            // otherwise only glyphs placed since the last upload are.
            if (uploadAll || p->dirty) {
                texture->upload(p->rect.x, p->rect.y, p->rect.width, p->rect.height, p->glyph->pixels());
                p->dirty = false;
            }
        }
        if (backend.setGlyphProgram(*texture)) {
            backend.drawIndexedTexturedColored(
                positions.data(), texCoords.data(), colours.data(), indices.data(), int32_t(indices.size()));
        }
    }
    positions.clear();
    texCoords.clear();
    colours.clear();
    indices.clear();
    // Stops place from using this page until beginFrame; glyphs already on it can still queue
    // quads.
    closed = true;
}

// ---- The atlas ----

bool GlyphAtlas::ordersBefore(const AtlasGlyph& a, const AtlasGlyph& b)
{
    // Strict comparison, as the sort in absorb requires: two glyphs of equal size order neither
    // way.
    return a.height() > b.height() || (a.height() == b.height() && a.width() > b.width());
}

void GlyphAtlas::drawGlyph(AtlasGlyph* glyph, const SRECT& destination, uint32_t argb)
{
    if (!glyph || glyph->width() <= 0 || glyph->height() <= 0 || glyph->width() > AtlasPacker::kPageSize
        || glyph->height() > AtlasPacker::kPageSize)
        return;
    // Needed for glyphs that already have a page too, because flush returns early without it and
    // their quads would wait.
    m_hasPending = true;
    // The map owns placements by pointer, so their addresses hold while it grows; requests and
    // pages keep raw pointers to them.
    std::unique_ptr<GlyphPlacement>& slot = m_placements[glyph];
    if (!slot) {
        slot = std::make_unique<GlyphPlacement>();
        slot->glyph = glyph;
        glyph->retain();
    }
    GlyphPlacement* placement = slot.get();
    if (placement->page) {
        placement->page->queueQuad(*placement, destination, argb);
        return;
    }
    // Requests stay ordered by height, then width, largest first.
    auto at = std::find_if(m_pending.begin(), m_pending.end(), [glyph](const Request& r) {
        const AtlasGlyph& other = *r.placement->glyph;
        return other.height() < glyph->height()
            || (other.height() == glyph->height() && other.width() <= glyph->width());
    });
    // A request goes ahead of earlier ones of the same size, so these quads reach their page by
    // glyph size and not in call order.
    m_pending.insert(at, { placement, destination, argb });
}

// Tries the open pages from the front, then starts a new one. If even that has no room, the
// placement keeps a null page and flush skips its request.
void GlyphAtlas::place(GlyphPlacement& placement)
{
    int32_t w = placement.glyph->width(), h = placement.glyph->height();
    for (auto& page : m_pages) {
        if (!page->closed && page->packer.allocate(w, h, placement.rect)) {
            placement.page = page.get();
            placement.dirty = true;
            page->placements.push_back(&placement);
            return;
        }
    }
    auto page = std::make_unique<GlyphAtlasPage>();
    if (!page->packer.allocate(w, h, placement.rect))
        return;
    placement.page = page.get();
    placement.dirty = true;
    page->placements.push_back(&placement);
    m_pages.push_front(std::move(page));
    m_pageAdded = true;
}

void GlyphAtlas::flush(GlyphAtlasBackend& backend)
{
    if (!m_hasPending)
        return;
    for (const Request& r : m_pending) {
        // A glyph requested twice before a flush has two requests but one placement, so only the
        // first of them places it.
        if (!r.placement->page)
            place(*r.placement);
        if (r.placement->page)
            r.placement->page->queueQuad(*r.placement, r.destination, r.argb);
    }
    m_pending.clear();
    for (auto& page : m_pages) {
        page->draw(backend);
        // A page with no quads returns from draw without closing, so it can still take new glyphs
        // in this frame.
        if (page->closed)
            m_pagesClosed = true;
    }
    m_hasPending = false;
}

void GlyphAtlas::beginFrame()
{
    if (m_pagesClosed) {
        for (auto& page : m_pages)
            page->closed = false;
        m_pagesClosed = false;
    }
    if (m_pageAdded) {
        mergePages();
        m_pageAdded = false;
    }
}

void GlyphAtlas::forget(GlyphPlacement* placement)
{
    // The glyph is read first because erasing the map entry destroys the placement. The release
    // gives back the reference taken in drawGlyph.
    AtlasGlyph* glyph = placement->glyph;
    m_placements.erase(glyph);
    glyph->release();
}

// Repacks the glyphs of both pages into the first, largest first, from an empty packer. Its
// texture goes because the positions change, so the next draw builds one for the new bounds.
void GlyphAtlas::absorb(GlyphAtlasPage& into, GlyphAtlasPage& from)
{
    std::vector<GlyphPlacement*> all = into.placements;
    all.insert(all.end(), from.placements.begin(), from.placements.end());
    std::stable_sort(all.begin(), all.end(),
        [](const GlyphPlacement* a, const GlyphPlacement* b) { return ordersBefore(*a->glyph, *b->glyph); });
    if (into.texture)
        into.texture->release();
    into.texture.reset();
    into.positions.clear();
    into.texCoords.clear();
    into.colours.clear();
    into.indices.clear();
    into.packer.reset();
    into.placements.clear();
    from.placements.clear();
    for (GlyphPlacement* p : all) {
        if (into.packer.allocate(p->glyph->width(), p->glyph->height(), p->rect)) {
            p->page = &into;
            p->dirty = true;
            into.placements.push_back(p);
        } else {
            // A glyph that no longer fits loses its placement; drawing it again makes a new one.
            forget(p);
        }
    }
}

void GlyphAtlas::insertPage(std::unique_ptr<GlyphAtlasPage> page)
{
    // Before the first page that is higher, or as high and not narrower.
    auto at = std::find_if(m_pages.begin(), m_pages.end(), [&](const std::unique_ptr<GlyphAtlasPage>& p) {
        return p->usedHeight() > page->usedHeight()
            || (p->usedHeight() == page->usedHeight() && p->usedWidth() >= page->usedWidth());
    });
    m_pages.insert(at, std::move(page));
}

void GlyphAtlas::mergePages()
{
    // Smallest first by used height, then width: a page that does not order after the one before it
    // is taken out and inserted again.
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (it == m_pages.begin()) {
            ++it;
            continue;
        }
        const GlyphAtlasPage& before = **std::prev(it);
        const GlyphAtlasPage& page = **it;
        if (page.usedHeight() > before.usedHeight()
            || (page.usedHeight() == before.usedHeight() && page.usedWidth() > before.usedWidth())) {
            ++it;
            continue;
        }
        std::unique_ptr<GlyphAtlasPage> taken = std::move(*it);
        it = m_pages.erase(it);
        // The page is not larger than its predecessor, so it lands in the sorted part before the
        // iterator and the scan carries on from there.
        insertPage(std::move(taken));
    }
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
            GlyphAtlasPage& page = **it;
            // The previous page passed this same test one step earlier, so both pages of a merge
            // are within the limit.
            if (int64_t(page.usedWidth()) * page.usedHeight() > kMergeLimit)
                break;
            if (it == m_pages.begin())
                continue;
            auto before = std::prev(it);
            GlyphAtlasPage& previous = **before;
            // Both sums must stay below the page size: pages using 100 x 60 and 120 x 80 merge
            // only if it exceeds 220.
            if (previous.usedWidth() + page.usedWidth() >= AtlasPacker::kPageSize
                || previous.usedHeight() + page.usedHeight() >= AtlasPacker::kPageSize)
                continue;
            // Both pages are taken out of the list before it changes. By the time the second is
            // destroyed, absorb has moved its placements to the first or forgotten them.
            std::unique_ptr<GlyphAtlasPage> into = std::move(*before);
            std::unique_ptr<GlyphAtlasPage> from = std::move(*it);
            m_pages.erase(before);
            m_pages.erase(it);
            absorb(*into, *from);
            if (from->texture)
                from->texture->release();
            insertPage(std::move(into));
            merged = true;
            // The list has changed, so the search starts over; each merge leaves one page fewer,
            // which ends the loop.
            break;
        }
    }
}

void GlyphAtlas::releaseAll()
{
    m_pending.clear();
    for (auto& page : m_pages) {
        if (page->texture)
            page->texture->release();
    }
    m_pages.clear();
    // Each placement holds one glyph reference, returned here before the map is cleared.
    for (auto& [glyph, placement] : m_placements)
        placement->glyph->release();
    m_placements.clear();
    m_hasPending = m_pagesClosed = m_pageAdded = false;
}

} // namespace tapestry

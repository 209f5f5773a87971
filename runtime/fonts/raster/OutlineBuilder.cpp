/*
 * Writes path elements as words, a type followed by x, y pairs, into the buffer of the outline
 * that begin attaches. Curves are first converted to the curve mode: the shared helpers send their
 * pieces back through this same object, so they reach record like plain lines and quadratics do.
 * init must come before begin, since failures go to the error word it stores, and finish must come
 * last because only it joins the spilled words and sets the word count.
 */
#include "runtime/fonts/raster/OutlineBuilder.h"

#include "runtime/fonts/sfnt/FontError.h"

#include <cstring>

namespace tapestry::fonts {

namespace {

// The largest record: a type word and three points.
constexpr int32_t kLargestRecordBytes = 28;

} // namespace

void OutlineBuilder::init(FontAllocator& memory, int32_t& errorWord)
{
    m_memory = &memory;
    m_errorWord = &errorWord;
    m_spill.init(memory, errorWord);
}

void OutlineBuilder::finalize() { m_spill.finalize(); }

void OutlineBuilder::begin(GlyphOutline& outline, int32_t curveMode)
{
    m_outline = &outline;
    m_curveMode = curveMode;
    m_start = outline.buffer;
    // Only whole words of the buffer are written.
    int32_t capacity = outline.buffer && outline.capacity > 0 ? outline.capacity : 0;
    m_end = m_start + capacity / 4;
    m_write = m_start;
    m_spilled = false;
    m_spill.clear();
    box.reset();
    outline.moveCount = outline.lineCount = outline.quadCount = outline.cubicCount = 0;
}

// The room test asks for the largest record whatever the element is, and strictly less than the
// end. With 100 bytes of capacity, a record goes in place only while at most 17 words are written
// (17 * 4 + 28 = 96).
void OutlineBuilder::record(const PathElement& element)
{
    const int32_t pointCount = element.op == PathElement::kCubic ? 3 : element.op == PathElement::kQuadratic ? 2 : 1;
    const FontPoint* points[3] = { &element.pt1, &element.pt2, &element.pt3 };
    if (!m_spilled && m_start
        && reinterpret_cast<uint8_t*>(m_write) + kLargestRecordBytes < reinterpret_cast<uint8_t*>(m_end)) {
        *m_write++ = element.op;
        for (int32_t i = 0; i < pointCount; ++i) {
            *m_write++ = points[i]->x;
            *m_write++ = points[i]->y;
        }
    } else {
        // Once one record spills, all later ones do too, even a short one that would still fit, so
        // the spill is a pure continuation of the buffer.
        m_spilled = true;
        m_spill.push(element.op);
        for (int32_t i = 0; i < pointCount; ++i) {
            m_spill.push(points[i]->x);
            m_spill.push(points[i]->y);
        }
    }
    switch (element.op) {
    case PathElement::kMove:
        ++m_outline->moveCount;
        // A move leaves the box alone, so a path of moves only stays empty for sawPoints.
        return;
    case PathElement::kLine:
        ++m_outline->lineCount;
        break;
    case PathElement::kQuadratic:
        ++m_outline->quadCount;
        break;
    default:
        ++m_outline->cubicCount;
        break;
    }
    for (int32_t i = 0; i < pointCount; ++i)
        box.add(*points[i]);
}

void OutlineBuilder::quadTo(const PathElement& element)
{
    if (m_curveMode == 1) {
        record(element);
        return;
    }
    PathElement cubic = elevateQuad(element.pt0, element.pt1, element.pt2);
    if (m_curveMode == 2) {
        record(cubic);
        return;
    }
    if (!flattenCubic(*this, cubic, 0))
        setFontError(*m_errorWord, 1, kModuleCffRequests, kErrorEngineLimit);
}

void OutlineBuilder::cubeTo(const PathElement& element)
{
    if (m_curveMode == 2) {
        record(element);
    } else if (m_curveMode == 1) {
        cubicAsQuads(*this, element);
    } else if (!flattenCubic(*this, element, 0)) {
        setFontError(*m_errorWord, 2, kModuleCffRequests, kErrorEngineLimit);
    }
}

void OutlineBuilder::finish(FontAllocator& outputMemory, GlyphOutline& outline, int32_t errorModule)
{
    int64_t inPlace = m_write - m_start;
    int64_t total = inPlace + m_spill.count();
    if (m_spilled) {
        int64_t bytes = total * 4;
        void* grown
            = bytes > 0x7FFFFFFF ? nullptr : outputMemory.reallocate(outline.buffer, static_cast<size_t>(bytes));
        if (!grown) {
            setFontError(*m_errorWord, 3, errorModule, kErrorOutputGrowth);
            return;
        }
        // The buffer and capacity are replaced only after the growth succeeded; on failure the
        // word count is not set here either.
        outline.buffer = static_cast<int32_t*>(grown);
        outline.capacity = static_cast<int32_t>(bytes);
        std::memcpy(outline.buffer + inPlace, m_spill.data(), static_cast<size_t>(m_spill.count()) * 4);
    }
    outline.wordCount = static_cast<int32_t>(total);
}

} // namespace tapestry::fonts

/*
 * Builds, frees and draws the records of the distance-field renderer on raw sysAlloc blocks. An
 * outline first goes through computeGlyphNormalization, which fills a header with size, scale and
 * offsets, and is then copied command by command behind that header. A failed allocation is passed
 * on to the caller as null.
 */
#include "runtime/text/distancefield/CrispContext.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/text/distancefield/CrispSampling.h"

#include <new>

namespace tapestry {

CrispContext* CrispContext::create(void* clientData)
{
    void* block = tbgc::sysAlloc(sizeof(CrispContext), tbgc::kSysAllocCanFail);
    return block ? new (block) CrispContext(clientData) : nullptr;
}

void CrispContext::destroy(CrispContext* context)
{
    if (!context)
        return;
    // Placement new built the object, so its destructor has to run by hand before the block is
    // freed.
    context->~CrispContext();
    tbgc::sysFree(context);
}

CrispGlyph* CrispContext::buildGlyph(const CrispOutline* outline, uint32_t)
{
    if (!outline)
        return nullptr;
    // Keeps the header plus all commands within 32 bits, so it has to come before the total size
    // is computed.
    if (outline->commandCount > (UINT32_MAX - kCrispGlyphHeaderSize) / sizeof(CrispCommand))
        return nullptr;
    if (outline->commandCount && !outline->commands)
        return nullptr;
    CrispGlyph header;
    computeGlyphNormalization(*outline, header);
    auto* glyph = static_cast<CrispGlyph*>(tbgc::sysAlloc(header.totalSize, tbgc::kSysAllocCanFail));
    if (!glyph)
        return nullptr;
    *glyph = header;
    CrispCommand* to = glyph->commands();
    float scale = header.scale;
    for (uint32_t i = 0; i < outline->commandCount; ++i) {
        const CrispCommand& from = outline->commands[i];
        to[i].kind = from.kind;
        // With scale 0.5 and offsetX 10, x = 8 becomes 14.
        to[i].x = header.offsetX + scale * from.x;
        to[i].y = header.offsetY + scale * from.y;
        to[i].cx = header.offsetX + scale * from.cx;
        to[i].cy = header.offsetY + scale * from.cy;
    }
    return glyph;
}

void CrispContext::freeRecord(void* record) { tbgc::sysFreeIfSet(record); }

void CrispContext::freeFontAlignment(CrispFontAlignment* alignment) { tbgc::sysFreeIfSet(alignment); }

CrispImage* CrispContext::createImage(bool colour, uint16_t width, uint16_t height, uint16_t wordCount)
{
    // One block holds the header, the words and then the pixels, so one free releases everything.
    // A colour image of 10 by 5 with 3 words takes 12 + 200 bytes after the header.
    size_t wordBytes = size_t(wordCount) * 4;
    size_t pixelBytes = size_t(colour ? 4 : 1) * width * height;
    auto* image
        = static_cast<CrispImage*>(tbgc::sysAlloc(sizeof(CrispImage) + wordBytes + pixelBytes, tbgc::kSysAllocCanFail));
    if (!image)
        return nullptr;
    auto* data = reinterpret_cast<uint8_t*>(image + 1);
    image->colour = colour ? 1 : 0;
    image->width = width;
    image->height = height;
    image->wordCount = wordCount;
    image->words = wordCount ? reinterpret_cast<uint32_t*>(data) : nullptr;
    image->pixels = data + wordBytes;
    image->refCount = 0;
    return image;
}

void CrispContext::freeImage(CrispImage* image) { tbgc::sysFreeIfSet(image); }

void CrispContext::renderGlyph(const CrispGlyph* glyph, const CrispRenderParams& render, CrispImage* image)
{
    renderCrispGlyph(glyph, render, image);
}

} // namespace tapestry

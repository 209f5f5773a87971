/*
 * Picks the outline branch for a face, CFF when the face has it and TrueType otherwise, and builds
 * a glyph renderer around the opened branch.
 */
#include "runtime/fonts/GlyphRenderers.h"

#include "runtime/fonts/cff/CffBranch.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/FontError.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/truetype/TrueTypeBranch.h"

namespace tapestry::fonts {

GlyphRenderer* createGlyphRenderer(FontAllocator& memory, int32_t& errorWord, FontFace* face,
    FontAllocator& outputMemory, int32_t renderMode, int32_t renderFlags)
{
    if (!face) {
        setFontError(errorWord, 1, kModuleRenderer, kErrorInvalidArgument);
        return nullptr;
    }
    GlyphBranch* branch
        = face->hasCff() ? openCffBranch(memory, errorWord, face) : openTrueTypeBranch(memory, errorWord, face);
    // The opener was given the error word, so its failure is passed on as null without a second
    // error.
    if (!branch)
        return nullptr;
    return GlyphRenderer::createWithBranch(memory, errorWord, face, outputMemory, renderMode, renderFlags, branch);
}

} // namespace tapestry::fonts

#include "runtime/fonts/GlyphRenderers.h"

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
    if (face->hasCff()) {
        setFontError(errorWord, 2, kModuleRenderer, kErrorUnsupported);
        return nullptr;
    }
    GlyphBranch* branch = openTrueTypeBranch(memory, errorWord, face);
    if (!branch)
        return nullptr;
    return GlyphRenderer::createWithBranch(memory, errorWord, face, outputMemory, renderMode, renderFlags, branch);
}

} // namespace tapestry::fonts

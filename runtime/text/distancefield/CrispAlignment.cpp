#include "runtime/text/distancefield/CrispContext.h"
#include "runtime/text/distancefield/CrispSampling.h"

#include "runtime/foundation/memory/SysAlloc.h"

#include <cstring>

namespace tapestry {

CrispFontAlignment* CrispContext::analyzeFont(void*, GlyphCallback, ReleaseCallback)
{
    auto* alignment
        = static_cast<CrispFontAlignment*>(tbgc::sysAlloc(sizeof(CrispFontAlignment), tbgc::kSysAllocCanFail));
    if (alignment)
        std::memset(alignment, 0, sizeof(*alignment));
    return alignment;
}

void CrispContext::alignGlyph(const CrispFontAlignment*, CrispOutline* outline)
{
    if (outline)
        writeCrispAlignment(outline->alignment, 0, 0, 0, 0, 0);
}

void findEdgePositions(const CrispGlyph*, int32_t, int32_t, int32_t, float*, int32_t& count, float*) { count = 0; }

} // namespace tapestry

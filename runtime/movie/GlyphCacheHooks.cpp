/*
 * Forwards the runtime's glyph cache tick and teardown to the process-wide Crisp context, and
 * builds each player's text renderer on its first request.
 */
#include "runtime/movie/GlyphCacheHooks.h"

#include "runtime/movie/ScriptPlayer.h"
#include "runtime/text/antialias/CSMTables.h"
#include "runtime/text/antialias/Crisp.h"

namespace tapestry {

void glyphCacheFrameTick(uint32_t nowMs) { Crisp::frameTick(nowMs); }

void releaseGlyphCache(CTGlobals&) { Crisp::release(); }

MovieTextRenderer& ScriptPlayer::textRenderer()
{
    if (!m_textRenderer)
        m_textRenderer = std::make_unique<MovieTextRenderer>();
    return *m_textRenderer;
}

} // namespace tapestry

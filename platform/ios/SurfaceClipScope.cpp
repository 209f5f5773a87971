/*
 * Keeps a per-thread stack of clip scopes, linked through m_previous with t_current at its top.
 */
#include "platform/ios/SurfaceClipScope.h"

namespace tapestry {

namespace {

thread_local const SurfaceClipScope* t_current = nullptr;

} // namespace

SurfaceClipScope::SurfaceClipScope(RasterTarget* surface, const SRECT* clip)
    : m_surface(surface)
    , m_clip(clip ? *clip : SRECT::empty())
    , m_previous(t_current)
{
    t_current = this;
}

// Scopes must close in reverse order of opening, on the thread that opened them, or t_current
// could point to a destroyed scope.
SurfaceClipScope::~SurfaceClipScope() { t_current = m_previous; }

const SurfaceClipScope* SurfaceClipScope::current() { return t_current; }

std::unique_ptr<SurfaceClipScope> newRegionObject(RasterTarget* surface, const SRECT* clip)
{
    return std::make_unique<SurfaceClipScope>(surface, clip);
}

} // namespace tapestry

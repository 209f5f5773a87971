/*
 * Ties a surface's count to the life of a reference and gathers the changed area for the node that
 * owns it.
 */
#include "runtime/render/bitmaps/BitmapDataRef.h"

#include "runtime/render/bitmaps/BitmapDataSurface.h"

namespace tapestry {

BitmapDataRef::BitmapDataRef(BitmapDataSurface* surface, SObject* owner, void* character)
    : m_surface(surface)
    , m_character(character)
{
    if (owner)
        setOwner(owner);
}

BitmapDataRef::~BitmapDataRef()
{
    // This can delete the surface, as release does when the last count goes.
    if (m_surface)
        m_surface->release(m_owner);
}

void BitmapDataRef::setOwner(SObject* owner)
{
    m_owner = owner;
    if (m_surface)
        m_surface->retain(owner);
}

void BitmapDataRef::addChangedRect(const SRECT& rect)
{
    if (rect.isEmpty())
        return;
    SRECT grown { rect.xmin - 1, rect.xmax + 1, rect.ymin - 1, rect.ymax + 1 };
    SRECT::unionOf(m_changedRect, m_changedRect, grown);
}

} // namespace tapestry

/*
 * Passes the player's display requests on: painting, text focus ticks, stage videos and the
 * current key belong to the view, while resizing and the bitmap cache belong to the stage.
 * Requests that need the stage do nothing when it is null, and those that need a display list
 * check for one first.
 */
#include "runtime/stage/ViewDisplay.h"

#include "runtime/movie/DisplayList.h"
#include "runtime/stage/Stage.h"
#include "runtime/stage/View.h"

namespace tapestry {

void ViewDisplay::repaint() { m_view.paint(); }

DisplayList* ViewDisplay::displayList() const { return m_view.displayList(); }

bool ViewDisplay::rendersOnGpu() const
{
    DisplayList* list = m_view.displayList();
    return list && list->getGPUInterface();
}

void ViewDisplay::frameTick() { m_view.textFocusFrameTick(); }

void ViewDisplay::resizeToView(int32_t kind)
{
    if (m_stage)
        m_stage->resizeToView(kind);
}

void ViewDisplay::releaseCaches() { trimBitmapCache(); }

void ViewDisplay::resetForNewMovies() { m_view.resetStageVideos(); }

void ViewDisplay::trimBitmapCache()
{
    if (m_stage)
        m_stage->bitmapCache().purgeAll();
}

void ViewDisplay::ageBitmapCache()
{
    if (m_stage)
        m_stage->bitmapCache().tick();
}

void ViewDisplay::setRedrawRegionColor(uint32_t argb, bool erase)
{
    DisplayList* list = m_view.displayList();
    if (!list)
        return;
    list->setRedrawRegionColor(argb);
    // Erasing invalidates the whole list, so areas drawn with the old colour are painted again.
    if (erase)
        list->invalidateAll();
}

const LumenKey* ViewDisplay::currentKey() const { return &m_view.currentKey(); }

} // namespace tapestry

#include "runtime/movie/DisplayNodeLinks.h"

#include "runtime/movie/DisplayList.h"
#include "runtime/render/bitmaps/DisplaySurface.h"

namespace tapestry {

void markSurfaceDirty(DisplaySurface* surface)
{
    if (!surface)
        return;
    surface->setDirty(true);
    if (DisplayList* list = surface->displayList())
        list->markBoundsDirty();
}

DisplayList* surfaceDisplayList(const DisplaySurface* surface) { return surface ? surface->displayList() : nullptr; }

// Cache-as-bitmap and filter modes of surfaces are not built yet: no surface is in an active mode.
bool surfaceNextModeActive(const DisplaySurface*) { return false; }

void releaseSurface(DisplaySurface* surface)
{
    if (surface)
        surface->release();
}

SObject* displayListRoot(const DisplayList* list) { return list ? list->getRoot() : nullptr; }

void displayListForgetNode(DisplayList* list, SObject* node, bool keepFirstLink)
{
    if (list)
        list->forgetNode(node, keepFirstLink);
}

void displayListRegisterCachedObject(DisplayList*, tbgc::RCObject*) { }

void displayListUnregisterCachedObject(DisplayList*, tbgc::RCObject*) { }

} // namespace tapestry

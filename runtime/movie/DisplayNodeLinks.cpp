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

bool surfaceNextModeActive(const DisplaySurface* surface) { return surface && surface->requestedMode().active(); }

bool surfaceModeActive(const DisplaySurface* surface) { return surface && surface->currentMode().active(); }

bool surfaceDetached(const DisplaySurface* surface) { return surface && !surface->displayList() && !surface->host(); }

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

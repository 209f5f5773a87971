#include "runtime/movie/DisplayNodeLinks.h"

namespace tapestry {

// Drawing surfaces and display lists are not built yet, so no node holds a surface: these are only
// reached with null and answer for a node without one.

void markSurfaceDirty(DisplaySurface*) { }

DisplayList* surfaceDisplayList(const DisplaySurface*) { return nullptr; }

bool surfaceNextModeActive(const DisplaySurface*) { return false; }

void releaseSurface(DisplaySurface*) { }

SObject* displayListRoot(const DisplayList*) { return nullptr; }

void displayListForgetNode(DisplayList*, SObject*, bool) { }

} // namespace tapestry

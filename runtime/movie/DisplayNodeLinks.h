#pragma once

#include <cstdint>

namespace tbgc {
class RCObject;
}

namespace tapestry {

class DisplayList;
class DisplaySurface;
class SObject;

// The calls a display node makes on the drawing surface it paints into and on the display list that
// owns that surface. A node reaches its surface and its list only through these, so that the node
// compiles without the surface's and the list's headers. Every call receives a non-null surface or
// list.

// The surface needs repainting: its dirty byte becomes 1 and, when it belongs to a display list, the
// list is marked for redraw.
void markSurfaceDirty(DisplaySurface* surface);
// The display list that owns the surface, or null.
DisplayList* surfaceDisplayList(const DisplaySurface* surface);
// Whether the surface's requested (next) mode, or the mode its pixels were made under, has any of
// the surface modes.
bool surfaceNextModeActive(const DisplaySurface* surface);
bool surfaceModeActive(const DisplaySurface* surface);
// Whether the surface belongs to no display list and no surface host: letting go of it reaches no
// other object than the surfaces it holds.
bool surfaceDetached(const DisplaySurface* surface);
// Drops the node's counted reference on the surface.
void releaseSurface(DisplaySurface* surface);
// The root node of the display list, or null.
SObject* displayListRoot(const DisplayList* list);
// The node is being destroyed: the list clears the links it remembers to it (the first remembered
// link only when keepFirstLink is false) and repaints and clears its focus rectangle when the node
// owns it.
void displayListForgetNode(DisplayList* list, SObject* node, bool keepFirstLink);
// The script object of a node with a cache-as-bitmap matrix joins, or leaves, the list's objects whose
// cached bitmaps the list rebuilds.
void displayListRegisterCachedObject(DisplayList* list, tbgc::RCObject* scriptObject);
void displayListUnregisterCachedObject(DisplayList* list, tbgc::RCObject* scriptObject);

} // namespace tapestry

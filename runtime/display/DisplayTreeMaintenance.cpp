/*
 * Takes children out of the display tree and keeps the surfaces of the remaining nodes tied to the
 * right display list. Both removal walks go depth first and read a child's next sibling before
 * unlinking it. They repaint its drawn area and drop it from the display list's registries while
 * it still has its parent, and destroy it last. The other two functions move existing cache
 * surfaces to a display list and make a node's surface on first request.
 */
#include "runtime/display/DisplayTreeMaintenance.h"

#include "runtime/display/DirtyPass.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"

namespace tapestry {

namespace {

void forgetInDisplayList(SObject* child)
{
    if (DisplayList* list = child->getDisplayList())
        list->forgetNode(child, false);
}

int32_t indexInKeepList(DisplayTreeMaintenance::KeepList* keep, SObject* node)
{
    return keep ? keep->indexOf(node) : -1;
}

} // namespace

void DisplayTreeMaintenance::removeAllChildren(SObject* node, KeepList* keep, bool recycle)
{
    SObject* child = node->firstChild();
    // The head is cleared before the walk, so the node no longer reaches children that are being
    // destroyed; the loop runs on its own saved pointers.
    node->setFirstChild(nullptr);
    while (child) {
        SObject* next = child->nextSibling();
        child->setNextSibling(nullptr);
        if (indexInKeepList(keep, child) >= 0) {
            child->setParent(nullptr);
        } else {
            removeAllChildren(child, keep, recycle);
            SObject::invalidateDrawnArea(child);
            forgetInDisplayList(child);
            child->setParent(nullptr);
            child->destroy();
        }
        child = next;
    }
    node->invalidateChildArray();
}

bool DisplayTreeMaintenance::purgeChildren(SObject* node)
{
    // True once something was kept, and it influences later siblings. With an already unloaded
    // sprite, a shape and a still loaded sprite in that order, the first stays, the shape goes,
    // and the last is marked unloaded but stays because result is already true.
    bool result = false;
    SObject* previousKept = nullptr;
    SObject* child = node->firstChild();
    while (child) {
        SObject* next = child->nextSibling();
        bool keptBelow = purgeChildren(child);
        SObject::invalidateDrawnArea(child);
        forgetInDisplayList(child);

        bool keepChild = false;
        int32_t kind = child->kind();
        if (kind == SCharacter::kSprite || kind == SCharacter::kMovieCopy) {
            ScriptPlayer* movie = child->movie();
            if (movie && movie->isUnloaded()) {
                keepChild = true;
                result = true;
            } else {
                // The movie's unload step: nothing here makes a movie stay once it unloads.
                bool mustStay = false;
                if (movie)
                    movie->markUnloaded();
                keepChild = keptBelow || mustStay || result;
                result = keepChild;
            }
        } else {
            result = keptBelow || result;
            keepChild = kind == SCharacter::kEditText && keptBelow;
        }

        if (keepChild) {
            // The last child that stayed is the one whose sibling link must skip over those
            // removed after it.
            previousKept = child;
        } else {
            if (previousKept)
                previousKept->setNextSibling(next);
            else
                node->setFirstChild(next);
            child->setNextSibling(nullptr);
            // The cached head follows the real one before the child is destroyed, so it cannot be
            // left pointing at that child.
            node->setCachedFirstChild(node->firstChild());
            child->setParent(nullptr);
            child->destroy();
        }
        child = next;
    }
    node->invalidateChildArray();
    return result;
}

void DisplayTreeMaintenance::setDisplayListRecursive(SObject* node, DisplayList* displayList)
{
    SObject* child = node->firstChild();
    while (child) {
        SObject* next = child->nextSibling();
        setDisplayListRecursive(child, displayList);
        child = next;
    }
    DisplaySurface* own = node->filterSurface();
    // A surface already on this list is left alone, which spares its node a rebuild of the render
    // objects.
    if (own && own->displayList() != displayList) {
        own->setDisplayList(displayList);
        node->freeRenderObjects();
    }
}

DisplaySurface* DisplayTreeMaintenance::getSurface(SObject* node)
{
    if (DisplaySurface* own = node->filterSurface())
        return own;
    DisplayList* list = node->getDisplayList();
    // A node outside every display list, or on one without a raster, gets a surface with a null
    // host.
    RasterHost* host = list && list->raster() ? list->raster()->host : nullptr;
    auto* surface = new DisplaySurface(list, node->player(), host, list ? list->surfaceHost() : nullptr, nullptr);
    surface->addRef();
    node->setFilterSurface(surface);
    return surface;
}

} // namespace tapestry

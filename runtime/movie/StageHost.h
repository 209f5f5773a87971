#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class NativeTextInput;
class SObject;

// What a stage root needs of the player core, its platform view and the display natives: the view's
// rectangles and display queries, and the notices the stage sends them when its matrix changes. Each
// operation does nothing (or answers "none") until its owner supplies it.
class StageHost {
public:
    virtual ~StageHost() = default;

    // The view's visible rectangle in window pixels; empty when the whole window shows.
    virtual SRECT visibleRect() { return SRECT::empty(); }
    // The view's display answers its GPU query with 1.
    virtual bool displayIsGpu() { return false; }
    // The player has a fixed stage rectangle.
    virtual bool hasFixedStageRect() { return false; }
    // The player's GPU-off flag.
    virtual bool gpuOff() { return false; }
    // The display context has a GPU interface.
    virtual bool hasGpuInterface() { return false; }
    // The view client's backing rectangle in pixels (empty when it has none).
    virtual SRECT backingRect() { return SRECT::empty(); }
    // The size of the host view in pixels; false (and nothing written) without a view.
    virtual bool viewSize(int32_t& /*width*/, int32_t& /*height*/) { return false; }
    // The screen's pixels per point.
    virtual double screenScale() { return 1; }

    // The raster's supersample factor changed.
    virtual void factorChanged(int32_t /*factor*/) { }
    // The stage matrix changed: the view is marked dirty with immediate redraw and told that its
    // surface changed.
    virtual void stageChanged() { }
    // Recomputes the focus rectangle of the focused object.
    virtual void refreshFocusRect() { }
    // The text field with the editing focus changed (null: none, also when the field's node went
    // away).
    virtual void textFocusChanged(SObject* /*field*/) { }
    // Whether the view's platform has a soft keyboard, and the request to raise it for the focused
    // object (true when it was shown).
    virtual bool supportsSoftKeyboard() { return false; }
    virtual bool requestSoftKeyboard() { return false; }
    // The view's text-entry state (input or not); false, with nothing written, without a view. The
    // switch tells the view's platform.
    virtual bool textEntryState(bool& /*input*/) { return false; }
    virtual void setTextEntryState(bool /*input*/) { }
    // The view's native text-input controller, or null when its platform has none.
    virtual NativeTextInput* nativeTextInput() { return nullptr; }
    // A child of the stage root after a stage change: when its script object has the resize-hook
    // flag, that object's stage-resize operation runs.
    virtual void notifyStageResize(SObject&) { }

    // The window host works out the pointer's cursor again (script chose another one).
    virtual void updateCursor() { }

    // ---- Buttons ----
    // The view exists and has a client: only then do buttons change state.
    virtual bool hasViewClient() { return false; }
    // The security context of the node's root movie carries the hosted mark.
    virtual bool isHosted(SObject&) { return false; }

    // ---- Drag ----
    // Starts the player's pointer drag of the node from the pointer's last position; with bounds,
    // left, top, right and bottom are whole pixels of the node's parent. A touch drag (touchPoint
    // >= 0) is the same drag, bound to that touch point.
    virtual void startDrag(SObject& /*node*/, int32_t /*touchPoint*/, bool /*lockCenter*/, bool /*hasBounds*/,
        int32_t /*left*/, int32_t /*top*/, int32_t /*right*/, int32_t /*bottom*/)
    {
    }
    // Ends the drag when one is active (a touch point >= 0: only the drag bound to it); the dragged
    // node's drop target is the object under the pointer.
    virtual void stopDrag(int32_t /*touchPoint*/) { }
};

} // namespace tapestry

#pragma once

#include "runtime/text/KeyPress.h"

#include <cstdint>

namespace tapestry {

class BlendLayerStack;
class RColor;
class RichEdit;
class SObject;
class TextCanvas;
struct ColorTransform;
struct EEdgeList;
struct MATRIX;
struct RenderContext;
struct SRECT;

// What a display node asks of the text field engine it holds (the field of an edit-text node): the
// field engine implements it.
class NodeTextField {
public:
    virtual ~NodeTextField() = default;

    // The node was invalidated with these bits; the field redraws and may set the out-flag (null
    // when the caller does not ask).
    virtual void redraw(uint32_t bits, int32_t* outFlag) = 0;
    // Refreshes the field's layout state after a redraw request.
    virtual void refreshLayout() = 0;
    // Frees the field's cached bitmap, fills, edges and line caches.
    virtual void releaseRenderCaches() = 0;
    // Moves the field's native overlay to where the field is now shown.
    virtual void repositionNativeOverlay() = 0;
    // The node is going away: the field forgets its owner.
    virtual void clearOwner() = 0;
    // Re-reads the variable the field is bound to (at placement and after a timeline rebuild).
    virtual void syncVariable() { }
    // The dirty pass repainted the field's node: the redraw the field asked for is done.
    virtual void clearPendingRedraw() { }
    // Brings the engine's device matrix in step with where the node now shows on its stage, before
    // script reads measures of the field; true when its translation or scale changed.
    virtual bool syncDeviceMatrix() { return false; }
    // Sets the width (or the height) of the field's box, in twips from its left (or top) edge; when
    // that changed, the field is marked for relayout and the answer is true.
    virtual bool resizeBox(bool height, int32_t twips)
    {
        (void)height;
        (void)twips;
        return false;
    }

    // ---- Drawing ----
    // Flag word bit: the field's fonts are embedded (its glyphs are drawn as outlines).
    static constexpr uint32_t kEmbeddedFonts = 0x100;
    virtual uint32_t fieldFlags() const { return 0; }
    // The content version whose rules the field follows.
    virtual int32_t contentVersion() const { return 0; }
    // The colour transform the field draws with (a copy of the node's context's).
    virtual void setColorTransform(const ColorTransform&) { }
    // The matrix from the field's coordinates to the device that edges built for the node use.
    virtual void setDrawMatrix(const MATRIX&) { }
    // The background and border, and the clip layer (a clip fill with edges over the visible area);
    // null when the field has none.
    virtual EEdgeList* backgroundLayer() { return nullptr; }
    virtual EEdgeList* clipLayer() { return nullptr; }
    // Draws onto the canvas (clipped to the rectangle in pixels when given) or, without a canvas,
    // into the field's edge lists for its node.
    virtual void drawToCanvas(TextCanvas*, const BlendLayerStack*, const SRECT*) { }
    // Draws the field through edges added to the raster of its node under the layer.
    virtual void drawEdges(RenderContext&, SObject*, RColor*) { }
    // The pointer at (x, y) in field coordinates (twips from the node's origin) with the click count:
    // type 0 press, 1 move, 2 release, 3 cancel. 1 when the field used it (a selection drag, a caret
    // placed, a link opened).
    virtual int32_t handlePointer(int32_t, int32_t, int32_t, int32_t) { return 0; }
    virtual bool trackingPointer() const { return false; }

    // ---- The editing focus and keys ----
    // The field gained or lost the editing focus.
    virtual void setFocused(bool) { }
    // Whether the field's formats come from a style sheet.
    virtual bool usesStyleSheet() const { return false; }
    // A key press for the field with the editing focus: 1 when the field used it. A change of the
    // text writes the field's bound variable and sends its change event.
    virtual int32_t handleKey(const KeyPress&) { return 0; }
    // Once a frame: the drag selection's scrolling while the pointer is outside the field.
    virtual void frameTick() { }

    // The field engine behind the node's field (null when it has none): the native editor edits it.
    virtual RichEdit* editEngine() { return nullptr; }
    // An image file the field's text shows (its holder node, a child of the field's node) finished
    // loading at its natural size in pixels.
    virtual void imageLoaded(void* /*holder*/, int32_t /*width*/, int32_t /*height*/) { }

    // The field's own bounds in field coordinates (grown or moved by autosize); false when the field
    // keeps none and its character's bounds stand.
    virtual bool fieldBounds(SRECT&) { return false; }

    // ---- Pointer tests ----
    // Flag word bits: the field was converted from static text; the field is not selectable.
    static constexpr uint32_t kFromStaticText = 0x400;
    static constexpr uint32_t kNotSelectable = 0x1000;
    // Whether a link of the field lies under the point (field coordinates, twips).
    virtual bool linkAtPoint(int32_t, int32_t) const { return false; }
    // Whether the field holds embedded images, shown as display nodes below it.
    virtual bool hasEmbeddedImages() const { return false; }
};

} // namespace tapestry

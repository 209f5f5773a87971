#pragma once

#include <cstdint>

namespace tapestry {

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
    // Sets the width (or the height) of the field's box, in twips from its left (or top) edge; when
    // that changed, the field is marked for relayout and the answer is true.
    virtual bool resizeBox(bool height, int32_t twips)
    {
        (void)height;
        (void)twips;
        return false;
    }
};

} // namespace tapestry

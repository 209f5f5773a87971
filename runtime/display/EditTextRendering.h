#pragma once

#include "runtime/display/RenderObjectBuilder.h"

#include <cstdint>

namespace tapestry {

class RColor;
class RRaster;
class SObject;
class TextCanvas;
struct RenderContext;
struct SPOINT;
struct Scale9Mapping;

// Edit-text nodes (kind 9): text in device fonts is drawn straight onto a text canvas over the target
// bitmap; text in embedded fonts, and every field that cannot be drawn directly, becomes three layers
// of edge lists: the field's background and border, its clip rectangle, and the glyphs, which the clip
// layer clips. Main thread only.
class EditTextRendering {
public:
    // The builder's kind 9: the field's glyphs as edge lists for the node, only for embedded fonts.
    static int32_t buildRenderObjects(const RenderObjectBuilder::BuildRequest& request);
    // Whether the field already holds a built background or clip layer.
    static bool layersBuilt(const SObject* node);
    // Draws the node: directly onto the canvas when renderTextField handles it, else through the three
    // layers added to the raster.
    static void renderEditText(SObject* node, RRaster& raster, RenderContext& context, RColor* layer,
        TextCanvas* canvas, const Scale9Mapping* scale9);
    // 1 when the text was handled (drawn onto the canvas, or through the field's edge drawing), 0 when
    // the caller must draw the field's layers.
    static int32_t renderTextField(SObject* node, RenderContext& context, TextCanvas* canvas, RColor* layer);
    // The pointer at the point (field coordinates): kind 1 passes the pressed state as the event,
    // otherwise a release while pressed and a cancel while not. Old fields, and fields tracking the
    // pointer, redraw. Answers the field's result.
    static int32_t textFieldPointer(SObject* node, const SPOINT& point, int32_t kind, int32_t value);
};

} // namespace tapestry

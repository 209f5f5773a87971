#pragma once

#include "runtime/render/display/RenderObjectBuilder.h"

#include <cstdint>

namespace tapestry {

// The render objects of static text (DefineText and DefineText2): every glyph of its text records is
// built from its embedded font's glyph shape into the node's edges, filled with its record's colour
// (a clip layer's glyphs with one clip fill), and selected glyphs of a text snapshot get a highlight
// rectangle under them. Fonts served by the font engine (DefineFont4) are not drawn here: their
// glyphs only move the pen.
class StaticTextRenderer {
public:
    // The render-object builder's hook for kind 4: builds the software form (the GPU form is not built
    // yet and draws nothing). Answers 0.
    static int32_t build(const RenderObjectBuilder::BuildRequest& request);
    // Installs build as the builder's static-text hook.
    static void install();
};

} // namespace tapestry

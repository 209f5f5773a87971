#pragma once

#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/text/NodeTextField.h"

#include <memory>

namespace tapestry {

class RichEdit;
class SObject;

// The text field of an edit-text node placed from a movie: a `RichEdit` set up from the node's
// DefineEditText, measured and drawn with the glyph shapes of the DefineFont, DefineFont2 or
// DefineFont3 font the definition names (embedded fonts; device-font fields draw nothing here). The
// node holds it; it deletes itself when the node lets go (clearOwner). Main thread only.
class MovieTextField final : public NodeTextField {
public:
    // The node's field, made from its character when it has none yet (null for other kinds).
    static MovieTextField* attach(SObject* node);
    ~MovieTextField() override;

    RichEdit& field() { return *m_field; }

    void redraw(uint32_t bits, int32_t* outFlag) override;
    void refreshLayout() override { }
    void releaseRenderCaches() override { }
    void repositionNativeOverlay() override { }
    void clearOwner() override;
    uint32_t fieldFlags() const override;
    int32_t contentVersion() const override;
    void setColorTransform(const ColorTransform& transform) override { m_colorTransform = transform; }
    void setDrawMatrix(const MATRIX& matrix) override { m_drawMatrix = matrix; }
    // Without a canvas: the field's background, border, glyphs, underlines and bullets become edges
    // of its node, mapped by the draw matrix.
    void drawToCanvas(TextCanvas* canvas, const BlendLayerStack* levels, const SRECT* clip) override;

private:
    class GlyphDevice;
    explicit MovieTextField(SObject* node);

    SObject* m_node;
    std::unique_ptr<GlyphDevice> m_device;
    std::unique_ptr<RichEdit> m_field;
    ColorTransform m_colorTransform;
    MATRIX m_drawMatrix;
};

} // namespace tapestry

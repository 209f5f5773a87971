#pragma once

#include "runtime/display/DeviceTextBitmap.h"
#include "runtime/display/MovieTextFieldHost.h"
#include "runtime/player/BoundTextFields.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/richedit/RichEdit.h"

#include <memory>

namespace tapestry {

class GPURenderer;
class RasterTarget;
class SObject;

// The text field of an edit-text node placed from a movie: a `RichEdit` set up from the node's
// DefineEditText, measured and drawn with the glyph shapes of the DefineFont, DefineFont2 or
// DefineFont3 font the definition names (embedded fonts), or for device fonts through the platform's
// device (when one is installed) onto the text canvas, or, where the canvas cannot take it, into a
// device-text bitmap shown in the raster. The node holds it; it deletes itself when the node lets go
// (clearOwner). A field whose definition names a variable is bound to it through the player's table of bound fields.
// Main thread only.
class MovieTextField final : public NodeTextField,
                             private BoundTextField,
                             private TextVariableHost,
                             private DeviceTextBitmapHost {
public:
    // The node's field, made from its character when it has none yet (null for other kinds); a field
    // made here reads its variable at once.
    static MovieTextField* attach(SObject* node);
    // The field of a node being placed (the placement reads the variable); the factory the display
    // list operations call.
    static NodeTextField* create(SObject* node);
    ~MovieTextField() override;

    RichEdit& field() { return *m_field; }
    RichEdit* editEngine() override { return m_field.get(); }
    // The text lays out around the loaded image at its size.
    void imageLoaded(void* holder, int32_t width, int32_t height) override
    {
        m_field->onImageLoaded(holder, width, height);
    }

    void redraw(uint32_t bits, int32_t* outFlag) override;
    void refreshLayout() override { }
    void releaseRenderCaches() override { }
    void repositionNativeOverlay() override { }
    void clearOwner() override;
    void syncVariable() override { m_field->syncVariable(); }
    // The node's matrices up to its display list's root, then the stage matrix (for embedded fonts
    // its coefficients only), to pixels times 20; a node on no stage: its matrices alone, twips being
    // pixels times 20 at scale 1. Device fonts without the platform's device keep theirs.
    bool syncDeviceMatrix() override;
    bool fieldBounds(SRECT& out) override
    {
        out = m_field->getBounds();
        return true;
    }
    // A script's width or height moves the box's right or bottom edge; the field lays out again.
    bool resizeBox(bool height, int32_t twips) override
    {
        SRECT box = m_field->bounds();
        int32_t& edge = height ? box.ymax : box.xmax;
        int32_t wanted = (height ? box.ymin : box.xmin) + twips;
        if (edge == wanted)
            return false;
        edge = wanted;
        m_field->setBounds(box);
        return true;
    }
    uint32_t fieldFlags() const override;
    int32_t contentVersion() const override;
    // The pointer in field twips: the field's selection, links and typed input. A move or release
    // of a press the field did not take answers 0.
    int32_t handlePointer(int32_t x, int32_t y, int32_t type, int32_t clickCount) override;
    bool trackingPointer() const override { return m_pointerHeld; }
    bool linkAtPoint(int32_t x, int32_t y) const override;
    void setFocused(bool focused) override;
    bool usesStyleSheet() const override { return m_field->styleSheet() != nullptr; }
    // A key edits the field; a change of the text writes its bound variable and, for a field bound to
    // an older-model variable, runs the variable's change handler.
    int32_t handleKey(const KeyPress& key) override;
    void frameTick() override;
    void setColorTransform(const ColorTransform& transform) override { m_colorTransform = transform; }
    void setDrawMatrix(const MATRIX& matrix) override { m_drawMatrix = matrix; }
    // Without a canvas: the field's background, border, glyphs, underlines and bullets become edges
    // of its node, mapped by the draw matrix.
    void drawToCanvas(TextCanvas* canvas, const BlendLayerStack* levels, const SRECT* clip) override;
    // A field in device fonts drawn into its device-text bitmap over the part of its bounds in the
    // raster's clip, shown under the layer: translucent text, text inside a clip that is not a
    // rectangle, blend levels, a target the canvas cannot draw on.
    void drawEdges(RenderContext& context, SObject* node, RColor* layer) override;

private:
    class GlyphDevice;
    explicit MovieTextField(SObject* node);

    // The older model's handler of the bound variable's change: the actions of the frame labelled
    // "<variable>_changed" in the field's timeline, else the timeline's function of that name (the
    // queued actions run after it, and the model's call depth, when above 0, goes down by one).
    void runVariableChangedHandler();

    // BoundTextField
    void variableChanged(const char* text) override;
    void forgetPlayer() override { m_boundFields = nullptr; }
    void* displayObject() const override { return m_node; }
    // TextVariableHost
    std::string resolveVariablePath(const std::string& name) override;
    void addBoundField(const std::string& path) override;
    void removeBoundField(const std::string& path) override;
    bool variableText(const std::string& path, std::string& out) override;
    void setVariableText(const std::string& path, const std::string& text) override;
    void redrawOwner() override;
    bool ownerNamed() override;
    // DeviceTextBitmapHost: surfaces of the display list's surface host, its bitmap cache.
    PixelBuffer* createSurface(int32_t width, int32_t height, int32_t format, uint32_t flags) override;
    BitmapCache* bitmapCache() override;
    bool purgingForbidden() const override { return false; }

    // The field's device matrix from the draw matrix (field twips to units of a raster of the
    // supersample factor): to pixels times 20, less the origin (pixels).
    void syncDeviceMatrix(int32_t factor, int32_t originX, int32_t originY);
    // A field in device fonts on a GPU stage: its runs through the device's run cache, rasterised in
    // the device-text bitmap (the field's pixels on the stage).
    void drawOnGpu(GPURenderer& gpu, RasterTarget& stage);
    // Whether the field's glyphs may go through the distance-field engine (when its settings ask for
    // it): content of version 8 and later, a draw matrix of scale and rotation only, and no line
    // from the scroll position on taller than 5120 device twips.
    bool distanceFieldsAllowed();

    SObject* m_node;
    // The player's table of bound fields, while the field may reach it.
    BoundTextFields* m_boundFields = nullptr;
    std::unique_ptr<GlyphDevice> m_device;
    // The platform's device of a field in device fonts (null for embedded fonts).
    std::unique_ptr<EDevice> m_textDevice;
    // Declared before the field, which may still reach it while it goes.
    MovieTextFieldHost m_fieldHost;
    std::unique_ptr<RichEdit> m_field;
    // The field took the pointer's press and follows it until the release.
    bool m_pointerHeld = false;
    ColorTransform m_colorTransform;
    MATRIX m_drawMatrix;
    DeviceTextBitmap m_bitmap { this };
};

} // namespace tapestry

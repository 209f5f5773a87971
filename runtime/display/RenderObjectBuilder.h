#pragma once

#include <cstdint>

namespace tapestry {

class BitmapBits;
class CorePlayer;
class DisplayList;
class GPURenderer;
class RColor;
class ShapeCacheEntry;
class ShapeParser;
class SObject;
class StrokeOutliner;
struct MATRIX;
struct REdge;
struct RenderContext;
struct SCharacter;
struct SRECT;
struct Scale9Mapping;

// Turns a display node's character into what the renderer draws. In software the node's edges and
// fills are built in device coordinates and kept on the node (SObject::edges, fills) until they are
// freed; with a GPU renderer the character is drawn at once, its decoded shapes cached on the
// character and shared by every node that shows it.
class RenderObjectBuilder {
public:
    // What a kind drawn by another part of the renderer builds. Each answers 0; a hook left unset
    // builds nothing.
    struct BuildRequest {
        SObject* node;
        RenderContext* context;
        const Scale9Mapping* scale9;
        // Null for the software form.
        GPURenderer* renderer;
        bool geometryOnly;
        bool forMask;
    };
    using BuildHook = int32_t (*)(const BuildRequest& request);
    struct Hooks {
        BuildHook staticText = nullptr;
        BuildHook editText = nullptr;
        BuildHook video = nullptr;
        // The mask edges of a text line (kind 14) while a mask is built (none: a text line builds no
        // mask edges).
        BuildHook textLineMask = nullptr;
    };
    // The parts that build those kinds: StaticTextRenderer, EditTextRendering and VideoRendering (a
    // test may put its own in a slot and restore it).
    static Hooks& hooks();

    // The GPU forms of shapes and morph shapes: a decoded group for the renderer from the records the
    // parser reads (null when the decode fails): ShapeRecordDecoder's (a test may put its own in
    // place). Unset: nothing is drawn on the GPU path.
    using ShapeDecoder = ShapeCacheEntry* (*)(GPURenderer* renderer, ShapeParser& parser, bool lineStyle2, bool wide);
    // Glyph shapes of static text are decoded by glyph (one fill, narrow coordinates); a glyph
    // that decodes to nothing answers null.
    struct GpuShapeDecoders {
        ShapeDecoder shapes = nullptr;
        ShapeDecoder morph = nullptr;
        ShapeDecoder glyph = nullptr;
    };
    static GpuShapeDecoders& gpuShapeDecoders();

    // Builds the node's render objects under the context (node twips to device raster units). The
    // software form is reused while it exists; geometryOnly builds no fill caches (point tests);
    // forMask leaves shape fills without colour for a caller that builds a mask; a clip layer's shapes
    // and morph shapes build one clip fill in place of their fill styles. The context's
    // translation may be snapped in place for a bitmap. Answers 0.
    static int32_t buildRenderObjects(
        SObject* node, RenderContext& context, const Scale9Mapping* scale9, bool geometryOnly, bool forMask);

    // Adds the four sides of the rectangle (twips) under the matrix as straight edges with the fill.
    // With a display list whose raster supersamples, an axis-aligned bitmap fill whose bitmap's
    // border is transparent, or which is smoothed, magnified and has alpha, is grown to whole device
    // pixels first. An exporting display list keeps horizontal sides and gets even-odd edges. With a
    // stroke outliner the sides are stroked instead, one raster unit wide (the outliner raises that
    // to its narrowest), with the fill.
    static void addTransformedRectEdges(const SRECT& rect, const MATRIX& matrix, RColor* fill, DisplayList* displayList,
        REdge** head, StrokeOutliner* outliner, CorePlayer* player, BitmapBits* bitmap);

    // Moves the two vertical edges of a bitmap's rectangle inward to whole device pixels (factor s),
    // and its top and bottom when it is more than 4 pixels tall. Any other edge list is left alone.
    static void snapBitmapEdges(REdge* edges, int32_t factor);

    // The shape cache's eviction callbacks: clear whichever of the character's slots holds the entry.
    static void forgetShapeGpuShape(void* character, ShapeCacheEntry* entry);
    static void forgetMorphGpuShape(void* character, ShapeCacheEntry* entry);
};

} // namespace tapestry

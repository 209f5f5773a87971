#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"
#include "runtime/text/TextRenderSettings.h"

#include <cstdint>

namespace tapestry {

class BitmapBits;
class DisplaySurface;
class NodeDrawing;
struct FilterList;
class NodeTextField;
struct PerspectiveRecord;
class SObject;
struct StaticTextSelection;
class VideoStream;

// The cache-as-bitmap matrix of a node, and whether its script object is registered with the
// display list for it.
struct CacheAsBitmapMatrix {
    MATRIX matrix;
    int32_t registered;
};

// What most display nodes do not need, kept apart so that a node shares one default record (all
// fields at their initial values) until it first writes a field; then it gets a record of its own.
// A node's own record is traced exactly (allocate it with create).
class SObjectAuxiliaryData : public tbgc::GCVirtualObject {
public:
    static SObjectAuxiliaryData* create(tbgc::GC* gc);
    SObjectAuxiliaryData();
    ~SObjectAuxiliaryData() override;
    // Marks the mask partner, the drop target, the place reference and the remembered first child;
    // every other field is plain data or memory the record owns outside the collector.
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;
    SObjectAuxiliaryData(const SObjectAuxiliaryData&) = delete;
    SObjectAuxiliaryData& operator=(const SObjectAuxiliaryData&) = delete;

    // The record every node reads until it writes: never written, shared by every player.
    static const SObjectAuxiliaryData& sharedDefault();

    int32_t reserved = 0;
    // For a masked node: its mask; for a mask: the node it masks.
    tbgc::GCPointer<SObject> maskPartner;
    // Owned pixel store (the frame store of a video node), let go of with the node or the record
    // (BitmapBits::discard: a fill still painting from it keeps it until the fill lets go).
    BitmapBits* bitmap = nullptr;
    // Older-model drop-target path (sysAlloc'd, owned).
    char* dropTargetPath = nullptr;
    // Script object under a dragged node (counted).
    tbgc::GCMember<tbgc::RCObject> dropTarget;
    NodeTextField* richEdit = nullptr;
    // The node owns its field: when the record goes without the node letting go of the field first
    // (a collector sweep), the field is told to forget its owner, which ends it.
    bool ownsRichEdit = false;
    // The node's text rendering settings, made on first use (owned).
    TextRenderSettings* textRenderSettings = nullptr;
    // Cache-as-bitmap or filter surface (counted by the surface).
    DisplaySurface* filterSurface = nullptr;
    CacheAsBitmapMatrix* cacheAsBitmapMatrix = nullptr;
    // The filters its placement gave the node (owned), until its cached surface draws them.
    FilterList* filters = nullptr;
    int32_t tabIndex = -1;
    // The node's drawing-API content (owned).
    NodeDrawing* drawing = nullptr;
    // What the place operation gave the node to keep.
    tbgc::GCPointer<tbgc::GCObject> placeReference;
    ColorTransform colorTransform = ColorTransform::identity();
    SRECT scale9Grid = SRECT::empty();
    // Non-zero for a clip layer: the depth up to which it clips.
    uint16_t clipDepth = 0;
    uint16_t morphRatio = 0;
    // Bits 0-1 a tri-state (2 unset, else 0 or 1), bit 3 a further flag, bit 4 forces advanced
    // anti-aliasing of the node's text; other bits are the renderer's.
    int32_t flags = 2;
    // The decoder state of a video node's stream, owned when ownsVideoStream is set (the decoder the
    // display list made for a placed video stream).
    VideoStream* videoStream = nullptr;
    bool ownsVideoStream = false;
    // The frame a video node showed last (0xffff: none).
    uint16_t lastVideoFrame = 0xffff;
    // 1 normal; 2 and above blend the node as a layer.
    uint8_t blendMode = 1;
    // The shader object of blend mode 15 (not owned).
    void* blendShader = nullptr;
    // The first child as the node last remembered it for rendering.
    tbgc::GCPointer<SObject> cachedFirstChild;
    // The selection of a static text (owned).
    StaticTextSelection* textSelection = nullptr;
    // The perspective the node's 3-D descendants are projected with (owned).
    PerspectiveRecord* perspectiveProjection = nullptr;
};

} // namespace tapestry

#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <string>

namespace tapestry {

class BitmapDataSurface;
class DisplayList;
class RasterHost;
class SObject;
class SecurityContext;
struct DrawTransform;

// Why a draw of a display subtree was refused: the refusal kind, the drawing code's context and the
// URL of the content it may not read.
struct DrawAccessFailure {
    int32_t kind = 0;
    const SecurityContext* drawingContext = nullptr;
    std::string url;
};

// What the sandbox check of a draw needs of the security side.
class DrawAccessPolicy {
public:
    virtual ~DrawAccessPolicy() = default;
    // The security context of the content a node shows, or null when nothing is to be checked. A
    // node whose content cannot be checked (a loader whose movie has not arrived) answers false with
    // the refusal kind and URL.
    virtual bool contextOf(SObject& node, const SecurityContext*& context, int32_t& kind, std::string& url) = 0;
    // 1 when code of drawing may read content of target; any other value is the refusal kind.
    virtual int32_t classifyAccess(const SecurityContext* drawing, const SecurityContext* target) = 0;
    virtual std::string urlOf(const SecurityContext* context) = 0;
};

// The operation the sandbox error of a refused draw names.
inline const char* drawOperationName(bool withQuality)
{
    return withQuality ? "BitmapData.drawWithQuality" : "BitmapData.draw";
}

// Walks the subtree in pre-order: the number of its nodes, or -1 at the first node the drawing code
// may not read (failure filled).
int32_t checkDrawAccess(
    const SecurityContext* drawing, SObject& node, DrawAccessFailure& failure, DrawAccessPolicy& policy);

// The result of a refused draw.
constexpr int32_t kDrawAccessRefused = -5;

// Renders the subtree of node into the target surface's pixels in place: the node is detached from
// its parent and given an identity matrix, colour transform and normal blend, rendered through a
// raster at the supersample factor (rasterScale, or the display list's for -1 or a factor the raster
// does not know) under the draw transform (twips), and restored exactly; best and linear choose the
// raster's quality as drawWithQuality's settings do. clip is in target pixels. Answers 0, or
// kDrawAccessRefused (failure filled, target unchanged) when the sandbox check refuses.
int32_t drawDisplayObject(BitmapDataSurface& target, const SecurityContext* drawing, SObject& node,
    const DrawTransform& transform, const SRECT& clip, DrawAccessFailure& failure, int32_t rasterScale, bool best,
    bool linear, DisplayList* displayList, RasterHost& host, DrawAccessPolicy& policy);

} // namespace tapestry

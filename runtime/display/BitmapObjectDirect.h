#pragma once

namespace tapestry {

class RColor;
class RRaster;
class SObject;
struct RenderContext;

// The software blit of a placed bitmap (kind 12) whose render objects were just built: an opaque
// bitmap drawn unscaled at whole pixels, without a colour transform, blend, clip or mask, is copied
// straight into the raster's target, and its fill is marked as held by the target
// (RColor::kHeldByTarget), so that the paint leaves the pixels it alone covers and paints the rest
// (its edges, what lies over it) as the general path does. What was added to the raster before it
// is dropped when the bitmap hides the whole painted area. A translucent bitmap is copied only
// where the raster allows direct copies. Nothing is copied unless allowed (a scale-9 mapping in
// force, a target drawn through its drawing interface). Answers whether the pixels were copied; the
// fill's mark is set or cleared to match.
bool copyBitmapObjectDirect(
    SObject* node, RRaster& raster, const RenderContext& context, RColor* clipLayer, bool allowed = true);

} // namespace tapestry

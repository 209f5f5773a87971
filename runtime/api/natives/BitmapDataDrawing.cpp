// The BitmapData natives that draw into a bitmap or look at its pixels as a whole: the filters
// applied through each filter object's record (the common path of every filter class), the colour
// transform of a rectangle, draw and drawWithQuality through the display renderer (a bitmap source
// through the bitmap-drawing kernel at the shown display list's factor, a display object's subtree
// rendered in place after the sandbox check of every node and of what Loaders show, a Bitmap's
// included), the colour bounds, the pixel vectors and the pixel hit tests (the second object a
// BitmapData or the bitmap data a Bitmap shows).

#include "generated/api/ApiLibrary/BitmapData.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataArguments.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/BitmapObject.h"
#include "runtime/api/natives/ColorTransformClass.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/FilterObjects.h"
#include "runtime/api/natives/LoaderObject.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/TransformConversions.h"
#include "runtime/display/DisplayObjectDraw.h"
#include "runtime/movie/BitmapDraw.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/PlayerBitmapDataHost.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/ClassManifest.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace mvmplus::api::native {

using tapestry::BitmapDataObject;
using tapestry::BitmapDataSurface;
using tapestry::BitmapFilter;
using tapestry::BitmapFilterObject;
using tapestry::PixelBuffer;
using tapestry::PlayerToplevel;
using tapestry::PointObject;
using tapestry::RectangleObject;
using tapestry::SPOINT;
using tapestry::SRECT;
using namespace tapestry::BitmapDataArguments;

namespace {

[[noreturn]] void throwWrongType(BitmapDataObject* self, const char* expected)
{
    toplevelOf(self)->throwPlayerError(kClassArgumentError, tapestry::kErrorParameterWrongType, { "0", expected });
}

// The object's surface host is the player's bitmap host, which draws through the player's raster
// host; null without a player.
tapestry::PlayerBitmapDataHost* playerHost(BitmapDataObject* self)
{
    return static_cast<tapestry::PlayerBitmapDataHost*>(self->host());
}

// A rectangle with 64-bit edges held at the 32-bit limits.
SRECT saturated(const tapestry::WideRect& rect)
{
    return { tapestry::saturate32(rect.xmin), tapestry::saturate32(rect.xmax), tapestry::saturate32(rect.ymin),
        tapestry::saturate32(rect.ymax) };
}

// The record of a filter object after its preparation (applyFilter) or as it stands; IllegalOperationError
// 2077 for a filter class that keeps none.
BitmapFilter* filterRecord(BitmapDataObject* self, BitmapFilterObject* filter, bool prepare)
{
    BitmapFilterObject* object = prepare ? filter->prepare() : filter;
    BitmapFilter* record = object ? object->record() : nullptr;
    if (!record)
        toplevelOf(self)->throwPlayerError(kClassIllegalOperationError, tapestry::kErrorFilterInputInvalid, {});
    return record;
}

// The sandbox side of a draw of a display subtree: a node's context is that of its script object,
// except that a Loader shows content of the URL it loaded (a loaded file's bytes stand for the code
// that handed them over: that code's URL); the drawing code's sandbox delegate, then the access class
// between the contexts decides whether it may be read.
class PlayerDrawAccessPolicy final : public tapestry::DrawAccessPolicy {
public:
    explicit PlayerDrawAccessPolicy(tapestry::CorePlayer* player)
        : m_player(player)
    {
    }
    bool contextOf(tapestry::SObject& node, const tapestry::SecurityContext*& context, int32_t&, std::string&) override
    {
        tapestry::DisplayObject* object = tapestry::DisplayObject::fromNode(&node);
        context = object ? object->securityContext() : nullptr;
        if (auto* loader = dynamic_cast<tapestry::LoaderObject*>(object)) {
            if (const tapestry::SecurityContext* content = contentContextOf(*loader))
                context = content;
        }
        return true;
    }
    int32_t classifyAccess(const tapestry::SecurityContext* drawing, const tapestry::SecurityContext* target) override
    {
        if (!drawing || !target)
            return 2;
        if (const tapestry::SandboxDelegate* delegate = drawing->getAccessDelegate()) {
            int32_t verdict = delegate->checkBitmapDraw();
            if (verdict != 0)
                return verdict;
        }
        return drawing->classifyAccess(target);
    }
    std::string urlOf(const tapestry::SecurityContext* context) override
    {
        const char* url = context ? context->getFinalUrl() : nullptr;
        return url ? url : "";
    }

private:
    // The context of the URL of the movie the Loader shows or loads (null before a load, or without a
    // player).
    const tapestry::SecurityContext* contentContextOf(tapestry::LoaderObject& loader)
    {
        tapestry::ScriptPlayer* movie = loader.shownMovie();
        const char* url = movie ? movie->url().url() : nullptr;
        if (!m_player || !url || !*url)
            return nullptr;
        return m_player->securityContexts().getContextForUrl(url, m_player->getContentVersion());
    }

    tapestry::CorePlayer* m_player;
};

// The display list of the player's stage display, or null.
tapestry::DisplayList* shownDisplayList(tapestry::CorePlayer* player)
{
    tapestry::PlayerDisplay* display = player ? player->stageDisplay() : nullptr;
    return display ? display->displayList() : nullptr;
}

// The quality names of drawWithQuality; ArgumentError 2004 for any other name.
tapestry::DrawQuality drawQuality(BitmapDataObject* self, String* name)
{
    tapestry::DrawQuality quality;
    Utf8StringBuffer text(name);
    if (!tapestry::drawQualityFor(text.data(), quality))
        self->toplevel()->throwArgumentError(kErrorInvalidParameter);
    return quality;
}

// draw and drawWithQuality (quality given only by the second).
void drawInto(BitmapDataObject* self, BaseObject* source, tapestry::MatrixObject* matrix,
    tapestry::ColorTransformObject* colorTransform, String* blendMode, RectangleObject* clipRect, bool smoothing,
    String* quality, bool withQuality)
{
    self->checkValid(true);
    auto* bitmapSource = dynamic_cast<BitmapDataObject*>(source);
    auto* objectSource = bitmapSource ? nullptr : dynamic_cast<tapestry::DisplayObject*>(source);
    if (!bitmapSource && !objectSource)
        throwWrongType(self, "IBitmapDrawable");
    if (bitmapSource && !(bitmapSource->surface() && bitmapSource->surface()->hasImage()))
        throwWrongType(self, "BitmapData");
    tapestry::PlayerBitmapDataHost* host = playerHost(self);
    if (!host)
        return;
    tapestry::RasterHost& rasterHost = host->rasterHost();
    PlayerToplevel* top = toplevelOf(self);

    tapestry::DrawTransform transform = tapestry::DrawTransform::identity(&rasterHost);
    if (matrix)
        transform.matrix = tapestry::TransformConversions::toMATRIX(matrix->m_slots, transform.matrix.isFloatForm());
    if (colorTransform)
        transform.colorTransform = tapestry::TransformConversions::toColorTransform(colorTransform->m_slots);
    if (blendMode) {
        int32_t index = top->blendModeIndex(blendMode);
        if (index != 1) {
            transform.hasBlendMode = true;
            transform.blendMode = index;
        }
    }
    SRECT clip = intersectRect(clipRect ? toRect(clipRect) : self->bounds(), self->bounds());
    tapestry::SObject* node = objectSource ? objectSource->node() : nullptr;
    tapestry::CorePlayer* player = host->player();
    // Unless a quality is named, a bitmap draws at the present factor of the display list the
    // player shows, a subtree at its own display list's.
    tapestry::DrawQuality chosen { objectSource ? -1 : tapestry::DisplayList::getRasterScale(shownDisplayList(player)),
        false, false };
    if (withQuality && quality)
        chosen = drawQuality(self, quality);
    if (!hasArea(clip) || (objectSource && !node))
        return;

    BitmapDataObject::RegionSpan span(self, ".rend.bitmapdata.draw", clip);
    BitmapDataSurface& target = *self->surface();
    if (bitmapSource) {
        int32_t smoothingFlags = (smoothing ? 1 : 0) | (chosen.best ? 4 : 0);
        tapestry::drawBitmapSurface(
            target, *bitmapSource->surface(), transform, clip, smoothingFlags, chosen.rasterScale, rasterHost);
        return;
    }
    const tapestry::SecurityContext* drawing = player ? player->securityContexts().current() : nullptr;
    PlayerDrawAccessPolicy policy(player);
    tapestry::DrawAccessFailure failure;
    int32_t verdict = tapestry::drawDisplayObject(target, drawing, *node, transform, clip, failure, chosen.rasterScale,
        chosen.best, chosen.linear, nullptr, rasterHost, policy);
    if (verdict == tapestry::kDrawAccessRefused) {
        top->throwSecurityError(
            failure.kind, tapestry::drawOperationName(withQuality), policy.urlOf(failure.drawingContext), failure.url);
    }
}

// hitTest's check that a bitmap placed at a point stays inside 32-bit coordinates.
void requirePlacementFits(BitmapDataObject* self, SPOINT point, const BitmapDataSurface& surface, const char* name)
{
    if (int64_t { point.x } + surface.getWidth() > INT32_MAX || int64_t { point.y } + surface.getHeight() > INT32_MAX)
        self->toplevel()->throwArgumentErrorNamed(kErrorInvalidArgumentValue, name);
}

} // namespace

void BitmapData_applyFilter(BitmapDataObject* self, BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
    PointObject* destPoint, BitmapFilterObject* filter)
{
    self->checkValid(true);
    requireArgument(self, sourceBitmapData, "sourceBitmapData");
    requireArgument(self, sourceRect, "sourceRect");
    requireArgument(self, destPoint, "destPoint");
    requireArgument(self, filter, "filterObject");
    sourceBitmapData->checkValid(true);
    BitmapFilter* record = filterRecord(self, filter, true);

    const SRECT from = toRect(sourceRect);
    const SPOINT to = toPoint(destPoint);
    const SRECT sourceBounds = sourceBitmapData->bounds();
    const tapestry::FilterScale scale;
    SRECT output = SRECT::empty();
    record->outputBounds(sourceBounds, from, output, 1, scale);
    int64_t width = tapestry::hasNoPixels(output) ? 0 : int64_t { output.xmax } - output.xmin;
    int64_t height = tapestry::hasNoPixels(output) ? 0 : int64_t { output.ymax } - output.ymin;
    tapestry::BitmapDataHost* host = self->host();
    if (!host || width > INT32_MAX || height > INT32_MAX
        || !host->isValidBitmapSize(static_cast<int32_t>(width), static_cast<int32_t>(height)))
        toplevelOf(self)->throwPlayerError(kClassArgumentError, tapestry::kErrorInvalidBitmapData, {});

    // The output placed so that the source rectangle's corner lands at the destination point, and
    // moved once more by the filter's left and top margins: each filter moves it back by its own.
    tapestry::WideRect placed
        = tapestry::WideRect::of(output).moved(int64_t { to.x } - from.xmin, int64_t { to.y } - from.ymin);
    tapestry::WideRect destination = output.isEmpty()
        ? placed
        : placed.moved(int64_t { output.xmin } - from.xmin, int64_t { output.ymin } - from.ymin);
    PixelBuffer* sourcePixels = sourceBitmapData->surface()->pixels();
    PixelBuffer* targetPixels = self->surface()->pixels();
    // The filter follows the rules of the content of the source's player (a player without content
    // keeps the filter's own).
    tapestry::PlayerBitmapDataHost* sourceHost = playerHost(sourceBitmapData);
    if (int32_t version = sourceHost && sourceHost->player() ? sourceHost->player()->getContentVersion() : 0)
        record->setContentVersion(version);
    if (!record->apply(sourcePixels, from, targetPixels, saturated(destination), sourceBounds, scale, nullptr))
        toplevelOf(self)->throwPlayerError(kClassIllegalOperationError, tapestry::kErrorFilterInputInvalid, {});
    if (!output.isEmpty())
        self->surface()->markChanged(saturated(placed), true);
}

RectangleObject* BitmapData_generateFilterRect(
    BitmapDataObject* self, RectangleObject* sourceRect, BitmapFilterObject* filter)
{
    self->checkValid(false);
    requireArgument(self, sourceRect, "sourceRect");
    requireArgument(self, filter, "filterObject");
    BitmapFilter* record = filterRecord(self, filter, false);
    SRECT bounds = self->bounds();
    SRECT from = intersectRect(toRect(sourceRect), bounds);
    SRECT output { 0, 0, 0, 0 };
    if (!from.isEmpty())
        record->outputBounds(bounds, from, output, 1, tapestry::FilterScale {});
    if (output.isEmpty())
        output = { 0, 0, 0, 0 };
    Atom made = toplevelOf(self)->newRectangle(
        output.xmin, output.ymin, output.xmax - output.xmin, output.ymax - output.ymin);
    return static_cast<RectangleObject*>(atomObject(made));
}

void BitmapData_colorTransform(
    BitmapDataObject* self, RectangleObject* rect, tapestry::ColorTransformObject* colorTransform)
{
    self->checkValid(true);
    requireArgument(self, rect, "rect");
    requireArgument(self, colorTransform, "colorTransform");
    SRECT area = toRect(rect);
    SRECT inside = intersectRect(area, self->bounds());
    tapestry::ColorTransform transform = tapestry::TransformConversions::toColorTransform(colorTransform->m_slots);
    if (hasArea(inside))
        tapestry::colorTransformRect(*self->surface()->pixels(), inside, transform, nullptr);
    self->surface()->markChanged(area, true);
}

void BitmapData_draw(BitmapDataObject* self, BaseObject* source, tapestry::MatrixObject* matrix,
    tapestry::ColorTransformObject* colorTransform, String* blendMode, RectangleObject* clipRect, bool smoothing)
{
    drawInto(self, source, matrix, colorTransform, blendMode, clipRect, smoothing, nullptr, false);
}

void BitmapData_drawWithQuality(BitmapDataObject* self, BaseObject* source, tapestry::MatrixObject* matrix,
    tapestry::ColorTransformObject* colorTransform, String* blendMode, RectangleObject* clipRect, bool smoothing,
    String* quality)
{
    drawInto(self, source, matrix, colorTransform, blendMode, clipRect, smoothing, quality, true);
}

RectangleObject* BitmapData_getColorBoundsRect(BitmapDataObject* self, uint32_t mask, uint32_t color, bool findColor)
{
    self->checkValid(true);
    BitmapDataSurface* surface = self->surface();
    // Pixels are compared as stored.
    uint32_t stored = surface->isTransparent() ? storedColour(color, true) : color;
    SRECT found;
    if (!BitmapDataSurface::getColorBounds(surface->pixels(), self->bounds(), mask, stored, findColor, found))
        return nullptr;
    Atom made
        = toplevelOf(self)->newRectangle(found.xmin, found.ymin, found.xmax - found.xmin, found.ymax - found.ymin);
    return static_cast<RectangleObject*>(atomObject(made));
}

BaseObject* BitmapData_getVector(BitmapDataObject* self, RectangleObject* rect)
{
    self->checkValid(true);
    requireArgument(self, rect, "rect");
    SRECT area = intersectRect(toRect(rect), self->bounds());
    auto* vectors = static_cast<TypedVectorClass*>(self->toplevel()->builtinClass(kClassVectorUint));
    auto* pixels = static_cast<UIntVectorObject*>(vectors->newVector(static_cast<uint32_t>(areaOf(area))));
    if (!hasArea(area))
        return pixels;
    // Straight ARGB (an opaque bitmap's words as stored), row by row.
    const BitmapDataSurface* surface = self->surface();
    uint32_t index = 0;
    for (int32_t y = area.ymin; y < area.ymax; ++y) {
        for (int32_t x = area.xmin; x < area.xmax; ++x)
            pixels->setItem(index++, surface->getPixel32(x, y));
    }
    return pixels;
}

void BitmapData_setVector(BitmapDataObject* self, RectangleObject* rect, BaseObject* inputVector)
{
    self->checkValid(true);
    requireArgument(self, rect, "rect");
    requireArgument(self, inputVector, "imputVector");
    SRECT area = intersectRect(toRect(rect), self->bounds());
    auto* words = static_cast<UIntVectorObject*>(inputVector);
    if (words->length() < static_cast<uint64_t>(areaOf(area)))
        self->toplevel()->throwRangeError(kErrorIndexOutOfBounds);
    if (!hasArea(area))
        return;
    BitmapDataSurface* surface = self->surface();
    int32_t stride = 0;
    uint8_t* first = surface->pixels()->pixelAddress(area, stride);
    if (!first)
        toplevelOf(self)->throwPlayerError(kClassArgumentError, tapestry::kErrorInvalidBitmapData, {});
    bool transparent = surface->isTransparent();
    uint32_t index = 0;
    for (int32_t y = area.ymin; y < area.ymax; ++y) {
        uint8_t* row = first + int64_t { y - area.ymin } * stride;
        for (int32_t x = 0; x < area.xmax - area.xmin; ++x) {
            uint32_t word = storedColour(words->item(index++), transparent);
            std::memcpy(row + int64_t { x } * 4, &word, 4);
        }
    }
    surface->markChanged(area, true);
}

bool BitmapData_hitTest(BitmapDataObject* self, PointObject* firstPoint, uint32_t firstAlphaThreshold,
    Atom secondObject, PointObject* secondBitmapDataPoint, uint32_t secondAlphaThreshold)
{
    self->checkValid(true);
    requireArgument(self, firstPoint, "firstPoint");
    uint32_t threshold1 = std::min<uint32_t>(firstAlphaThreshold, 255);
    uint32_t threshold2 = std::min<uint32_t>(secondAlphaThreshold, 255);
    SPOINT origin = toPoint(firstPoint);
    const BitmapDataSurface& surface = *self->surface();
    BaseObject* second = atomIsObject(secondObject) && !atomIsNull(secondObject) ? atomObject(secondObject) : nullptr;
    if (auto* rect = dynamic_cast<RectangleObject*>(second)) {
        requirePlacementFits(self, origin, surface, "firstPoint");
        return BitmapDataSurface::hitTestRect(surface, threshold1, origin, toRect(rect));
    }
    if (auto* point = dynamic_cast<PointObject*>(second)) {
        requirePlacementFits(self, origin, surface, "firstPoint");
        return BitmapDataSurface::hitTestPoint(surface, threshold1, origin, toPoint(point));
    }
    auto* other = dynamic_cast<BitmapDataObject*>(second);
    if (auto* shown = other ? nullptr : dynamic_cast<tapestry::BitmapObject*>(second))
        other = shown->bitmapData();
    if (!other)
        throwWrongType(self, "BitmapData");
    requirePlacementFits(self, origin, surface, "firstPoint");
    requireArgument(self, secondBitmapDataPoint, "secondBitmapDataPoint");
    other->checkValid(true);
    SPOINT otherOrigin = toPoint(secondBitmapDataPoint);
    requirePlacementFits(self, otherOrigin, *other->surface(), "secondBitmapDataPoint");
    return BitmapDataSurface::hitTestBitmap(surface, threshold1, origin, *other->surface(), threshold2, otherOrigin);
}

} // namespace mvmplus::api::native

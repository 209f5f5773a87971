// The BitmapData natives that read one bitmap's channels into another or count them: compare,
// copyChannel, merge, paletteMap, pixelDissolve and threshold (a source area placed at a point of
// this bitmap), perlinNoise over the whole bitmap, and histogram. They check the arguments in their
// order, hand the stored pixels to the surface kernels and report the area the kernels may have
// changed.

#include "generated/api/ApiLibrary/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/BitmapDataArguments.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace mvmplus::api::native {

using tapestry::BitmapDataObject;
using tapestry::BitmapDataSurface;
using tapestry::PixelBuffer;
using tapestry::PlayerToplevel;
using tapestry::PointObject;
using tapestry::RectangleObject;
using tapestry::SPOINT;
using tapestry::SRECT;
using namespace tapestry::BitmapDataArguments;

namespace {

// A source rectangle of another bitmap and the point of this one it is placed at.
struct Placement {
    SRECT from;
    SPOINT to;
};

// The checks every source-area method starts with: this bitmap valid, then the source bitmap, its
// rectangle and the destination point non-null, in that order.
Placement placementOf(
    BitmapDataObject* self, BitmapDataObject* source, RectangleObject* sourceRect, PointObject* destPoint)
{
    self->checkValid(true);
    requireArgument(self, source, "sourceBitmapData");
    requireArgument(self, sourceRect, "sourceRect");
    requireArgument(self, destPoint, "destPoint");
    return { toRect(sourceRect), toPoint(destPoint) };
}

void markPlacedArea(BitmapDataObject* self, const Placement& placement)
{
    self->surface()->markChanged(placedRect(placement.from, placement.to), true);
}

// The pixels of a bitmap as they are now: null once a script call made during the native's
// argument conversions disposed it (the kernels then do nothing).
PixelBuffer* pixelsOf(BitmapDataObject* bitmap) { return bitmap->surface() ? bitmap->surface()->pixels() : nullptr; }

// The operation codes of threshold; -1 for any other text.
int32_t thresholdOperation(const String* operation)
{
    static constexpr const char* kNames[] = { "<", ">", "==", "!=", "<=", ">=" };
    for (int32_t code = 0; code < 6; ++code) {
        if (operation->equalsLatin1(kNames[code]))
            return code;
    }
    return -1;
}

// The counted reference a kernel hands back, let go once the script object holds its own.
struct KernelResult {
    BitmapDataSurface* surface;
    ~KernelResult()
    {
        if (surface)
            surface->release(nullptr);
    }
};

} // namespace

Atom BitmapData_compare(BitmapDataObject* self, BitmapDataObject* otherBitmapData)
{
    self->checkValid(true);
    requireArgument(self, otherBitmapData, "otherBitmapData");
    otherBitmapData->checkValid(true);
    BitmapDataSurface* surface = self->surface();
    BitmapDataSurface* other = otherBitmapData->surface();
    if (surface->getWidth() != other->getWidth())
        return integerAtom(-3);
    if (surface->getHeight() != other->getHeight())
        return integerAtom(-4);
    KernelResult difference { BitmapDataSurface::compare(*surface, other) };
    if (!difference.surface)
        return integerAtom(0);
    return BitmapDataObject::wrapSurface(toplevelOf(self), difference.surface)->toAtom();
}

void BitmapData_copyChannel(BitmapDataObject* self, BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
    PointObject* destPoint, uint32_t sourceChannel, uint32_t destChannel)
{
    Placement placement = placementOf(self, sourceBitmapData, sourceRect, destPoint);
    sourceBitmapData->checkValid(true);
    BitmapDataSurface::copyChannel(
        pixelsOf(self), pixelsOf(sourceBitmapData), placement.from, placement.to, sourceChannel, destChannel);
    markPlacedArea(self, placement);
}

void BitmapData_merge(BitmapDataObject* self, BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
    PointObject* destPoint, uint32_t redMultiplier, uint32_t greenMultiplier, uint32_t blueMultiplier,
    uint32_t alphaMultiplier)
{
    Placement placement = placementOf(self, sourceBitmapData, sourceRect, destPoint);
    sourceBitmapData->checkValid(true);
    BitmapDataSurface::merge(pixelsOf(self), pixelsOf(sourceBitmapData), placement.from, placement.to, redMultiplier,
        greenMultiplier, blueMultiplier, alphaMultiplier);
    markPlacedArea(self, placement);
}

// Four tables of 256 words, zero-filled; entry i of a given array's table is ToInt32 of its element
// i (i below its length and 256). The conversions may run script, so the pixels are looked up after.
void BitmapData_paletteMap(BitmapDataObject* self, BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
    PointObject* destPoint, ArrayObject* redArray, ArrayObject* greenArray, ArrayObject* blueArray,
    ArrayObject* alphaArray)
{
    Placement placement = placementOf(self, sourceBitmapData, sourceRect, destPoint);
    sourceBitmapData->checkValid(true);
    std::array<uint32_t, 4 * 256> words {};
    std::array<const uint32_t*, 4> tables {};
    ArrayObject* arrays[4] = { redArray, greenArray, blueArray, alphaArray };
    for (size_t channel = 0; channel < 4; ++channel) {
        if (!arrays[channel])
            continue;
        uint32_t* table = &words[channel * 256];
        uint32_t count = std::min<uint32_t>(arrays[channel]->getLength(), 256);
        for (uint32_t i = 0; i < count; ++i)
            table[i] = static_cast<uint32_t>(atomToInt32(arrays[channel]->getUintProperty(i)));
        tables[channel] = table;
    }
    BitmapDataSurface::paletteMap(pixelsOf(sourceBitmapData), pixelsOf(self), placement.from, placement.to, tables[0],
        tables[1], tables[2], tables[3]);
    markPlacedArea(self, placement);
}

// At most 255 octaves; the offsets are the points among the first octave-count elements (any other
// element, and every octave past the array, is offset 0).
void BitmapData_perlinNoise(BitmapDataObject* self, double baseX, double baseY, uint32_t numOctaves, int32_t randomSeed,
    bool stitch, bool fractalNoise, uint32_t channelOptions, bool grayScale, ArrayObject* offsets)
{
    self->checkValid(true);
    int32_t octaves = static_cast<int32_t>(std::min<uint32_t>(numOctaves, 255));
    std::vector<double> offsetsX(static_cast<size_t>(octaves) + 1);
    std::vector<double> offsetsY(static_cast<size_t>(octaves) + 1);
    if (offsets) {
        ClassClosure* points = toplevelOf(self)->apiClass(ClassNumber::Point);
        uint32_t count = std::min<uint32_t>(offsets->getLength(), static_cast<uint32_t>(octaves));
        for (uint32_t i = 0; i < count; ++i) {
            Atom element = offsets->getUintProperty(i);
            if (!points->isInstance(element))
                continue;
            const auto* point = static_cast<const PointObject*>(atomObject(element));
            offsetsX[i] = point->m_slots.x;
            offsetsY[i] = point->m_slots.y;
        }
    }
    SRECT bounds = self->bounds();
    if (BitmapDataSurface::perlinNoise(pixelsOf(self), bounds, baseX, baseY, octaves, randomSeed, stitch, fractalNoise,
            channelOptions, grayScale, offsetsX.data(), offsetsY.data()))
        self->surface()->markChanged(bounds, true);
}

// The next seed. From content version 10 the fill colour is stored premultiplied by its own alpha;
// older content stores it as given.
int32_t BitmapData_pixelDissolve(BitmapDataObject* self, BitmapDataObject* sourceBitmapData,
    RectangleObject* sourceRect, PointObject* destPoint, int32_t randomSeed, int32_t numPixels, uint32_t fillColor)
{
    Placement placement = placementOf(self, sourceBitmapData, sourceRect, destPoint);
    toplevelOf(self)->checkNonNegative(numPixels, "numPixels");
    sourceBitmapData->checkValid(true);
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    if (!player || player->getContentVersion() > 9)
        fillColor = tapestry::multiplyPixelByAlpha(fillColor | 0xff000000, fillColor >> 24);
    int32_t next = BitmapDataSurface::pixelDissolve(
        pixelsOf(sourceBitmapData), placement.from, pixelsOf(self), placement.to, randomSeed, numPixels, fillColor);
    markPlacedArea(self, placement);
    return next;
}

// The number of pixels the comparison selected. The colour goes in premultiplied by its own alpha
// whatever the formats: the kernel compares and stores words as stored.
uint32_t BitmapData_threshold(BitmapDataObject* self, BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect,
    PointObject* destPoint, String* operation, uint32_t threshold, uint32_t color, uint32_t mask, bool copySource)
{
    Placement placement = placementOf(self, sourceBitmapData, sourceRect, destPoint);
    requireArgument(self, operation, "operationStr");
    sourceBitmapData->checkValid(true);
    int32_t code = thresholdOperation(operation);
    if (code < 0)
        toplevelOf(self)->throwPlayerError(
            kClassArgumentError, tapestry::kErrorParameterWrongType, { "0", "Operation" });
    uint32_t stored = tapestry::multiplyPixelByAlpha(color | 0xff000000, color >> 24);
    uint32_t count = BitmapDataSurface::threshold(pixelsOf(sourceBitmapData), pixelsOf(self), placement.from,
        placement.to, threshold, stored, mask, code, copySource);
    markPlacedArea(self, placement);
    return count;
}

// Four Vector.<Number> of 256 counts (red, green, blue, alpha) over the rectangle clipped to the
// bitmap, or the whole bitmap without one; transparent pixels are counted unpremultiplied.
BaseObject* BitmapData_histogram(BitmapDataObject* self, RectangleObject* hRect)
{
    self->checkValid(true);
    SRECT area = hRect ? intersectRect(toRect(hRect), self->bounds()) : self->bounds();
    std::array<std::array<double, 256>, 4> counts {};
    PixelBuffer* pixels = self->surface()->pixels();
    int32_t stride = 0;
    const uint8_t* first = hasArea(area) ? pixels->pixelAddress(area, stride) : nullptr;
    if (first) {
        bool transparent = self->surface()->isTransparent();
        for (int32_t row = 0; row < area.ymax - area.ymin; ++row) {
            const uint8_t* words = first + int64_t { row } * stride;
            for (int32_t column = 0; column < area.xmax - area.xmin; ++column) {
                uint32_t word;
                std::memcpy(&word, words + int64_t { column } * 4, 4);
                if (transparent)
                    word = tapestry::unpremultiplyPixel(word);
                counts[0][(word >> 16) & 0xff] += 1;
                counts[1][(word >> 8) & 0xff] += 1;
                counts[2][word & 0xff] += 1;
                counts[3][word >> 24] += 1;
            }
        }
    }
    Toplevel* toplevel = self->toplevel();
    auto* numbers = static_cast<TypedVectorClass*>(toplevel->builtinClass(kClassVectorDouble));
    TypedVectorObject* channels = newVectorOfLength(toplevel, numbers, 4);
    for (uint32_t channel = 0; channel < 4; ++channel) {
        auto* values = static_cast<DoubleVectorObject*>(numbers->newVector(256));
        for (uint32_t i = 0; i < 256; ++i)
            values->setItem(i, counts[channel][i]);
        channels->storeElement(channel, values->toAtom());
    }
    return channels;
}

} // namespace mvmplus::api::native

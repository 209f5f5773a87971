// The members of lumen.display::DisplayObject that act on the node's cached surface, effects and
// composition: cacheAsBitmap, opaqueBackground, scrollRect, scale9Grid, filters, blendMode,
// blendShader, mask, accessibilityProperties and metaData. The requests are stored on the node (its
// surface's requested mode, its auxiliary record); the renderer reads them at the next repaint.
// Without a node the getters give their default and the setters do nothing.

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/BitmapFilter.h"
#include "generated/api/ApiLibrary/Objects/AccessibilityProperties.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/FilterObjects.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/ShaderObjects.h"
#include "runtime/api/natives/TransformConversions.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/player/PlayerConstantStrings.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/FilterList.h"
#include "runtime/render/raster/BlendModes.h"
#include "runtime/render/raster/LayerShader.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/shaders/ShaderInterpreter.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

using TransformConversions::rectangleToIntRect;
using TransformConversions::roundCoordinate;

// A plain surface for the node's requests, made on first use for the display list the node is in.
DisplaySurface* ensureNodeSurface(SObject* node) { return node->ensureFilterSurface(); }

// The node redraws at the next repaint.
void invalidateNode(SObject* node)
{
    // The redraw flag goes on the node itself, so it is set even while the node is in no display
    // list. Only a node in a list has bounds to mark dirty there.
    node->invalidate(SObject::kNeedsRedraw);
    if (DisplayList* list = node->getDisplayList())
        list->markBoundsDirty();
}

// The surface modes requested for the node (none without a surface).
uint32_t requestedBits(const SObject* node)
{
    // Asks for the existing surface and never makes one, so a getter that tests these bits leaves
    // a plain node without a surface. A result with any bit set also tells the caller that
    // filterSurface() is not null.
    const DisplaySurface* surface = node->filterSurface();
    return surface ? surface->requestedMode().bits : 0;
}

} // namespace

} // namespace tapestry

namespace tapestry {

// A blend shader as the node's layer runs it: the kernel's instances, one for each render thread.
struct DisplayBlendShader {
    // The layer is filled from the instances, so the two live in one object and are deleted
    // together. Every one of the kInstances slots gets its entry here, before the layer is handed
    // to a node.
    explicit DisplayBlendShader(const ShaderKernel& kernel)
        : instances(kernel)
    {
        for (int32_t i = 0; i < LayerShader::kInstances; ++i)
            layer.instances[i] = instances.instance(i);
    }
    BlendShaderInstances instances;
    LayerShader layer {};
};

// Takes the compiled shader off the node and frees it. The script's shader object and the node's
// blend mode are left as they are. With nothing compiled it only resets the kernel, so calling it
// twice does no harm.
void DisplayObject::discardBlendShaders(SObject* node)
{
    if (m_blendShaders) {
        // The node must let go of the layer before the delete, or it would keep a pointer to freed
        // memory. The comparison leaves alone a layer that the node got from somewhere else.
        if (node && node->blendShader() == &m_blendShaders->layer)
            node->setBlendShader(nullptr);
        delete m_blendShaders;
        m_blendShaders = nullptr;
    }
    // Reset last, because the instances were built from a reference to this kernel.
    m_blendKernel.reset();
}

// Puts a compiled kernel to work on the node. The previous shader is discarded first in every
// case, so a null kernel or an object without a node ends with no compiled shader at all.
void DisplayObject::useBlendKernel(std::shared_ptr<const ShaderKernel> kernel)
{
    discardBlendShaders();
    SObject* bound = node();
    if (!kernel || !bound)
        return;
    // The kernel is stored before the instances are built, since they are constructed from the
    // member's object. Storing it keeps the kernel alive for as long as they run.
    m_blendKernel = std::move(kernel);
    m_blendShaders = new DisplayBlendShader(*m_blendKernel);
    // The node only borrows the layer; this object owns it and takes it back in
    // discardBlendShaders. The layer is set before the mode that calls for it.
    bound->setBlendShader(&m_blendShaders->layer);
    bound->setBlendMode(kBlendShader);
    invalidateNode(bound);
    bound->setFlags(SObject::kNeedsRedraw);
}

// Forgets both the script's shader object and what was compiled from it. The blend mode on the
// node is not changed here.
void DisplayObject::clearBlendShader()
{
    m_blendShader = nullptr;
    discardBlendShaders();
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::DisplayObject;
using tapestry::DisplaySurface;
using tapestry::SObject;
using tapestry::SurfaceMode;

namespace {

// Integer twips to whole pixels, truncated toward zero.
int32_t twipsToPixels(int32_t twips) { return twips / 20; }

} // namespace

// Filters count as caching: a node with filters reads true even when the script never asked for a
// cache. The setter below compares with the cache bit alone, so for such a node, setting true
// still counts as a change.
bool DisplayObject_cacheAsBitmap_get(DisplayObject* self)
{
    SObject* node = self->node();
    return node && (tapestry::requestedBits(node) & (SurfaceMode::kCacheAsBitmap | SurfaceMode::kFilters));
}

void DisplayObject_cacheAsBitmap_set(DisplayObject* self, bool value)
{
    SObject* node = self->node();
    if (!node)
        return;
    // Read before the surface is changed, because the test below needs the old request. Assigning
    // the value that already holds then causes no redraw.
    bool was = tapestry::requestedBits(node) & SurfaceMode::kCacheAsBitmap;
    // Only turning the cache on may create a surface. Turning it off uses the one that exists, and
    // without one there is nothing to turn off.
    DisplaySurface* surface = value ? tapestry::ensureNodeSurface(node) : node->filterSurface();
    if (surface)
        surface->setCacheAsBitmap(value);
    if (was != value) {
        if (surface)
            surface->setDirty(true);
        tapestry::invalidateNode(node);
    }
}

// The cache matrix shows while caching as a bitmap is requested.
tapestry::MatrixObject* DisplayObject_cacheAsBitmapMatrix_get(DisplayObject* self)
{
    SObject* node = self->node();
    const tapestry::CacheAsBitmapMatrix* record = node ? node->cacheAsBitmapMatrix() : nullptr;
    // A null node gives a null record, so the second test is reached only with a node. A matrix
    // stored before caching is requested stays on the node and shows up once the cache bit is set.
    if (!record || !(tapestry::requestedBits(node) & SurfaceMode::kCacheAsBitmap))
        return nullptr;
    return static_cast<tapestry::MatrixObject*>(
        atomObject(tapestry::TransformConversions::newMatrix(tapestry::PlayerToplevel::of(self), record->matrix)));
}

void DisplayObject_cacheAsBitmapMatrix_set(DisplayObject* self, tapestry::MatrixObject* value)
{
    SObject* node = self->node();
    if (!node)
        return;
    // Null removes the cache matrix and is no error.
    if (!value) {
        node->setCacheAsBitmapMatrix(nullptr);
        return;
    }
    tapestry::MATRIX matrix = tapestry::TransformConversions::toMATRIX(value->m_slots, true);
    tapestry::MATRIX inverse;
    tapestry::DisplayList* list = node->getDisplayList();
    // The inverse itself is not used afterwards; the inversion serves as the test of the matrix. A
    // matrix with both scales 0, for example, has no inverse. The raster's host is passed along
    // only when the node is in a list that has a raster.
    if (!tapestry::MATRIX::invert(matrix, inverse, list && list->raster() ? list->raster()->host : nullptr)) {
        // A matrix that cannot be inverted leaves no cache matrix.
        node->setCacheAsBitmapMatrix(nullptr);
        // The throw does not return, so the store below is reached only with an invertible matrix.
        // The old matrix is already gone by then, and a script that catches the error reads null.
        self->toplevel()->throwArgumentError(kErrorInvalidParameter);
    }
    node->setCacheAsBitmapMatrix(&matrix);
}

Atom DisplayObject_opaqueBackground_get(DisplayObject* self)
{
    SObject* node = self->node();
    // Null stands for no background, which keeps it apart from black, whose value is the number 0.
    // Past this test a surface must exist, since the bit was read from it.
    if (!node || !(tapestry::requestedBits(node) & SurfaceMode::kOpaqueBackground))
        return nullObjectAtom;
    const SurfaceMode& mode = node->filterSurface()->requestedMode();
    // Packs the three channels as 0xRRGGBB: red 0x12, green 0x34 and blue 0x56 give 0x123456.
    uint32_t rgb = static_cast<uint32_t>(mode.red) << 16 | static_cast<uint32_t>(mode.green) << 8 | mode.blue;
    return uintAtom(self->core(), rgb);
}

void DisplayObject_opaqueBackground_set(DisplayObject* self, Atom value)
{
    SObject* node = self->node();
    if (!node)
        return;
    DisplaySurface* surface;
    // Only null and undefined turn the background off; 0 is black and turns it on. Turning it off
    // does not create a surface.
    if (atomIsNullOrUndefined(value)) {
        surface = node->filterSurface();
        if (surface)
            surface->setOpaqueBackground(false, 0);
    } else {
        // The top byte is dropped, so 0xFF336699 is stored as 0x336699 and the getter never
        // returns an alpha.
        uint32_t rgb = atomToUint32(value) & 0xffffff;
        surface = tapestry::ensureNodeSurface(node);
        surface->setOpaqueBackground(true, rgb);
    }
    if (surface)
        surface->setDirty(true);
    // Runs even when the colour is the same as before, or when there was no surface to change.
    tapestry::invalidateNode(node);
}

tapestry::RectangleObject* DisplayObject_scrollRect_get(DisplayObject* self)
{
    SObject* node = self->node();
    // An absent rectangle reads as null, while one of zero width or height is still a rectangle,
    // because the bit decides and not the size.
    if (!node || !(tapestry::requestedBits(node) & SurfaceMode::kScrollRect))
        return nullptr;
    // The requested mode holds twips, 20 to the pixel, while the setter hands over whole pixels. A
    // width set as 100 is kept as 2000 and read back as 100.
    const SurfaceMode& mode = node->filterSurface()->requestedMode();
    return static_cast<tapestry::RectangleObject*>(
        atomObject(tapestry::PlayerToplevel::of(self)->newRectangle(twipsToPixels(mode.scrollX),
            twipsToPixels(mode.scrollY), twipsToPixels(mode.scrollWidth), twipsToPixels(mode.scrollHeight))));
}

void DisplayObject_scrollRect_set(DisplayObject* self, tapestry::RectangleObject* value)
{
    SObject* node = self->node();
    if (!node)
        return;
    // Null removes the rectangle. The surface is marked dirty only if a rectangle was in force,
    // and none is created for the removal.
    if (!value) {
        if (DisplaySurface* surface = node->filterSurface()) {
            bool was = surface->requestedMode().bits & SurfaceMode::kScrollRect;
            surface->setScrollRect(false, 0, 0, 0, 0);
            if (was)
                surface->setDirty(true);
        }
    } else {
        tapestry::SRECT rect = tapestry::rectangleToIntRect(
            value->m_slots.x, value->m_slots.y, value->m_slots.width, value->m_slots.height);
        DisplaySurface* surface = tapestry::ensureNodeSurface(node);
        // This is a reference to the live mode, so the comparison below has to come before
        // setScrollRect, which would otherwise be compared with itself.
        const SurfaceMode& before = surface->requestedMode();
        // A rectangle with a negative size is kept as an empty one: edges 10 and 4 give a width of
        // 0, not -6.
        int32_t width = std::max(rect.xmax - rect.xmin, 0);
        int32_t height = std::max(rect.ymax - rect.ymin, 0);
        // Moving the rectangle without resizing it does not mark the surface dirty, so plain
        // scrolling keeps the cached content. The stored size is in twips, hence the factor: a
        // width of 100 pixels matches a stored 2000.
        bool resized = !(before.bits & SurfaceMode::kScrollRect) || before.scrollWidth != width * 20
            || before.scrollHeight != height * 20;
        surface->setScrollRect(true, rect.xmin, rect.ymin, width, height);
        if (resized)
            surface->setDirty(true);
    }
    // Needed in both branches, because a change of position alone still has to be shown.
    tapestry::invalidateNode(node);
}

tapestry::RectangleObject* DisplayObject_scale9Grid_get(DisplayObject* self)
{
    SObject* node = self->node();
    if (!node)
        return nullptr;
    const tapestry::SRECT& grid = node->scale9Grid();
    // The grid is kept on the node and not on the surface, and an empty one means that none is
    // set.
    if (grid.isEmpty())
        return nullptr;
    // The size is subtracted in twips before it is cut to pixels. Edges at 30 and 80 twips give x
    // 1 and width 2, where cutting each edge first would give 4 - 1 = 3.
    return static_cast<tapestry::RectangleObject*>(
        atomObject(tapestry::PlayerToplevel::of(self)->newRectangle(twipsToPixels(grid.xmin), twipsToPixels(grid.ymin),
            twipsToPixels(grid.xmax - grid.xmin), twipsToPixels(grid.ymax - grid.ymin))));
}

void DisplayObject_scale9Grid_set(DisplayObject* self, tapestry::RectangleObject* innerRectangle)
{
    SObject* node = self->node();
    if (!node)
        return;
    // Null stores the empty grid, which the getter reports as null.
    tapestry::SRECT grid = tapestry::SRECT::empty();
    if (innerRectangle) {
        const auto& r = innerRectangle->m_slots;
        // Each far edge is rounded from the full sum, so it does not add up the rounding of the
        // origin and of the size. With x 10.5 and width 20 the edges are 210 and 610 twips; the
        // getter then reads x 10 and width 20.
        grid.xmin = tapestry::roundCoordinate(r.x * 20);
        grid.xmax = tapestry::roundCoordinate((r.x + r.width) * 20);
        grid.ymin = tapestry::roundCoordinate(r.y * 20);
        grid.ymax = tapestry::roundCoordinate((r.y + r.height) * 20);
    }
    node->setScale9Grid(grid);
    tapestry::invalidateNode(node);
}

// A new filter object per filter of the node's surface, each over a copy of the filter's record (a
// filter of a class that keeps no record yet is left out).
ArrayObject* DisplayObject_filters_get(DisplayObject* self)
{
    // No node or no surface gives an empty array, never null.
    ArrayObject* out = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
    SObject* node = self->node();
    DisplaySurface* surface = node ? node->filterSurface() : nullptr;
    if (!surface)
        return out;
    for (const tapestry::BitmapFilter* filter = surface->filters().first; filter; filter = filter->next) {
        Atom made = tapestry::filterObjectFromRecord(self, *filter);
        // Appending at the current length leaves no gap where a filter was skipped.
        if (!atomIsNull(made))
            out->setUintProperty(out->getLength(), made);
    }
    return out;
}

namespace {

// The node's trace marks the script objects its filter records hold: a node that a collection under
// way has marked already is traced again.
void storeFilters(DisplayObject* self, DisplaySurface* surface, tapestry::FilterList list)
{
    surface->setFilters(std::move(list));
    self->core()->gc()->writeBarrier(self->node());
}

} // namespace

// A copy of each filter's record, in order; an element that is not a filter raises ArgumentError
// 2005 and leaves the node with the filters before it.
void DisplayObject_filters_set(DisplayObject* self, ArrayObject* value)
{
    SObject* node = self->node();
    if (!node)
        return;
    // A null value clears the filters by storing the empty list below. It needs no new surface for
    // that, and without a surface there is nothing to clear.
    DisplaySurface* surface = value ? tapestry::ensureNodeSurface(node) : node->filterSurface();
    tapestry::FilterList list;
    if (value) {
        auto* toplevel = tapestry::PlayerToplevel::of(self);
        Traits* filterTraits = toplevel->apiClass(ClassNumber::BitmapFilter)->ivtable()->traits();
        // The length is read once, before the first element is fetched.
        uint32_t length = value->getLength();
        for (uint32_t i = 0; i < length; ++i) {
            Atom element = value->getUintProperty(i);
            bool isFilter = atomIsObject(element) && atomObject(element)->traits()->isSubtypeOf(filterTraits);
            if (!isFilter) {
                // The filters gathered so far must be stored before the throw, which leaves the
                // function. For a blur, a number and a glow, the node ends with the blur alone and
                // the glow is never looked at.
                if (surface)
                    storeFilters(self, surface, std::move(list));
                tapestry::invalidateNode(node);
                toplevel->throwPlayerError(kClassArgumentError, tapestry::kErrorParameterWrongType, { "0", "Filter" });
            }
            // A filter whose class keeps no record passes the type test but adds nothing, and
            // raises no error.
            auto* filter = tapestry::BitmapFilterObject::fromAtom(element);
            tapestry::BitmapFilter* record = filter ? filter->record() : nullptr;
            // The clone's ownership passes to the list. Copies are needed because records are
            // chained through their next pointer: the same filter given twice must become two
            // links. It also means later changes to the script's filter reach the node only when
            // the array is assigned again.
            if (record)
                list.append(record->clone().release());
        }
    }
    if (surface) {
        storeFilters(self, surface, std::move(list));
        tapestry::invalidateNode(node);
    }
}

String* DisplayObject_blendMode_get(DisplayObject* self)
{
    SObject* node = self->node();
    int32_t code = node ? node->blendMode() : 1;
    // Without a node the code is 1. A code outside the named range, such as 0, reads as null.
    if (code < 1 || code >= tapestry::kBlendModeCount)
        return nullptr;
    auto* vm = static_cast<tapestry::PlayerMvmCore*>(self->core());
    // The names lie in the constant strings in the order of the blend mode codes, so the two
    // sequences must be kept in step.
    return vm->getConstantString(tapestry::kStrBlendModeFirst + code);
}

void DisplayObject_blendMode_set(DisplayObject* self, String* value)
{
    // The name is checked and looked up before the node, so a null raises its error even on an
    // object without a node.
    if (!value)
        self->toplevel()->throwNullArgument("blendMode");
    int32_t code = tapestry::PlayerToplevel::of(self)->blendModeIndex(value);
    SObject* node = self->node();
    if (!node)
        return;
    if (code != node->blendMode()) {
        node->setBlendMode(static_cast<uint8_t>(code));
        tapestry::invalidateNode(node);
    }
    // Set even when the mode did not change, unlike the invalidation above.
    node->setFlags(SObject::kNeedsRedraw);
}

void DisplayObject_blendShader_set(DisplayObject* self, tapestry::ShaderObject* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("blendShader");
    // A shader without byte code is refused under the name of its own property, so the error tells
    // the two cases apart. Both checks come before anything is changed.
    if (!value->m_data)
        self->toplevel()->throwNullArgument("data");
    self->setBlendShader(value);
    // The earlier shader stops running even if the new one yields no kernel. clearBlendShader
    // would not do here, since it would also drop the object stored on the line above.
    self->discardBlendShaders();
    // Byte code is not decoded here: unless a compiler is installed no kernel results, and the shader
    // is kept with the blend mode as it is.
    if (std::shared_ptr<const tapestry::ShaderKernel> kernel
        = tapestry::compileShaderKernel(value->m_data.get(), 1, value->m_precision))
        self->useBlendKernel(std::move(kernel));
}

DisplayObject* DisplayObject_mask_get(DisplayObject* self)
{
    SObject* node = self->node();
    // The partner link is also present on the node that acts as the mask, and the flag tells the
    // ends apart. Without this test, a mask would report the node it masks as its own mask.
    SObject* partner = node && !(node->flags() & SObject::kIsMask) ? node->maskPartner() : nullptr;
    return DisplayObject::fromNode(partner);
}

void DisplayObject_mask_set(DisplayObject* self, DisplayObject* value)
{
    SObject* node = self->node();
    if (!node)
        return;
    // A mask object that has no node counts as null, so it removes the current mask.
    node->setMask(value ? value->node() : nullptr);
}

generated::AccessibilityPropertiesObject* DisplayObject_accessibilityProperties_get(DisplayObject* self)
{
    // The unchecked cast relies on the slot holding this type, which the setter's typed parameter
    // provides.
    return static_cast<generated::AccessibilityPropertiesObject*>(self->accessibilityProperties());
}

void DisplayObject_accessibilityProperties_set(DisplayObject* self, generated::AccessibilityPropertiesObject* value)
{
    self->setAccessibilityProperties(value);
}

Atom DisplayObject_metaData_get(DisplayObject* self)
{
    // Read from the object itself, with no node needed.
    BaseObject* data = self->metaData();
    return data ? data->toAtom() : nullObjectAtom;
}

void DisplayObject_metaData_set(DisplayObject* self, Atom data)
{
    // Null, undefined and plain values such as numbers all raise TypeError, so this setter stores
    // only objects and cannot empty the slot.
    if (atomIsNullOrUndefined(data) || !atomIsObject(data))
        self->toplevel()->throwTypeError(kErrorInvalidParameter);
    self->setMetaData(atomObject(data));
}

} // namespace mvmplus::api::native

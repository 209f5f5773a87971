#include "runtime/display/SurfaceBounds.h"

#include "runtime/display/NodeMatrices.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"

namespace tapestry {

namespace {

// The surface a node renders through: its own with a requested mode (the layout that follows the
// walk makes it the current one), and never for a clip layer.
DisplaySurface* activeOwnSurface(const SObject* node)
{
    return node->surfaceNextModeActive() ? node->filterSurface() : nullptr;
}

// A cached sprite whose surface, subtree and linear matrix are as they were at the last walk keeps its
// bounds: they only move with the matrix's translation.
bool keepsItsBounds(const SObject* node, const DisplaySurface& surface, const MATRIX& device)
{
    const int32_t kind = node->kind();
    if ((kind != SCharacter::kSprite && kind != SCharacter::kMovieCopy) || !surface.enabled()
        || surface.contentChanged()
        || (surface.flags() & (DisplaySurface::kFiltersMustRun | DisplaySurface::kForceRedraw))
        || (node->flags() & (SObject::kIsMask | SObject::kNeedsRedraw | SObject::kChildNeedsRedraw))
        || node->maskPartner())
        return false;
    const MATRIX& content = surface.contentMatrix;
    return content.getA() == device.getA() && content.getB() == device.getB() && content.getC() == device.getC()
        && content.getD() == device.getD();
}

void addTo(SRECT* out, const SRECT& rect)
{
    if (out)
        SRECT::unionOf(*out, *out, rect);
}

} // namespace

void SurfaceBounds::calcSurfaceBounds(
    SObject* node, const MATRIX& parentMatrix, SRECT* out, const MATRIX* filterMatrix, SRECT* filterOut)
{
    MATRIX own = node->matrix();
    MATRIX parent = parentMatrix;
    MATRIX device;
    MATRIX::concat(own, parent, device);

    DisplaySurface* surface = activeOwnSurface(node);
    // A surface made before its node joined the list takes the list's stage scale from now on, and
    // the supersample factor of the target it draws into.
    if (surface) {
        if (surface->displayList() != node->getDisplayList())
            surface->setDisplayList(node->getDisplayList());
        surface->raster().factor = NodeMatrices::supersampleFactor(node);
    }
    const bool usedAsMask = node->flags() & SObject::kIsMask;
    const CacheAsBitmapMatrix* cacheRecord = node->cacheAsBitmapMatrix();
    const bool cacheMatrix = surface && cacheRecord && !surface->record3D() && !usedAsMask
        && (surface->requestedMode().bits & SurfaceMode::kCacheAsBitmap);
    // The correction from the cache matrix's space back to the device.
    MATRIX correction;
    bool corrected = false;
    if (cacheMatrix) {
        MATRIX scaled;
        surface->deviceScaleMatrix(cacheRecord->matrix, NodeMatrices::stageScale(surface), scaled);
        MATRIX inverse;
        MATRIX::invert(scaled, inverse, surface->raster().host);
        MATRIX::concat(inverse, device, correction);
        device = scaled;
        corrected = true;
    }

    if (!out && !filterOut && !surface && node->kind() != SCharacter::kEditText) {
        // Only the surfaces deeper down need their layout.
        for (SObject* child = node->firstChild(); child; child = child->nextSibling())
            calcSurfaceBounds(child, device, nullptr, nullptr, nullptr);
        return;
    }
    if (!surface && usedAsMask)
        return;
    if (surface && !filterMatrix && keepsItsBounds(node, *surface, device)) {
        SRECT bounds = surface->filterBounds;
        if (!bounds.isEmpty()) {
            bounds.xmin += device.tx;
            bounds.xmax += device.tx;
            bounds.ymin += device.ty;
            bounds.ymax += device.ty;
        }
        if (corrected) {
            SRECT moved;
            correction.transformRect(bounds, moved);
            bounds = moved;
        }
        addTo(out, bounds);
        return;
    }

    MATRIX filter;
    if (filterMatrix) {
        MATRIX second = *filterMatrix;
        MATRIX::concat(own, second, filter);
    }

    // A rotated or skewed node over an opaque background lays out in its own space.
    const bool ownSpace = surface && (surface->requestedMode().bits & SurfaceMode::kOpaqueBackground)
        && !(surface->requestedMode().bits & SurfaceMode::kScrollRect) && DisplaySurface::rotatesOrSkews(device);
    MATRIX walk = device;
    if (ownSpace)
        walk.setIdentity(surface->raster().host);

    SRECT ownBounds;
    node->getBounds(1, ownBounds);
    SRECT bounds;
    walk.transformRect(ownBounds, bounds);
    SRECT filterBounds = SRECT::empty();
    if (filterMatrix)
        filter.transformRect(ownBounds, filterBounds);
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        SRECT childBounds = SRECT::empty();
        SRECT childFilterBounds = SRECT::empty();
        calcSurfaceBounds(
            child, walk, &childBounds, filterMatrix ? &filter : nullptr, filterMatrix ? &childFilterBounds : nullptr);
        SRECT::unionOf(bounds, bounds, childBounds);
        SRECT::unionOf(filterBounds, filterBounds, childFilterBounds);
    }

    if (surface) {
        const FilterScale stageScale = NodeMatrices::stageScale(surface);
        if (filterMatrix)
            surface->setBounds(filter, filterBounds, cacheMatrix, stageScale);
        surface->setBounds(device, bounds, cacheMatrix, stageScale);
    }
    if (corrected) {
        SRECT moved;
        correction.transformRect(bounds, moved);
        bounds = moved;
    }
    addTo(out, bounds);
    addTo(filterOut, filterBounds);
}

} // namespace tapestry

/*
 * Sets up, deep-copies and extends drawing contexts, leaving the matrix and colour work to
 * PlacedTransform and handling the blend stack separately.
 */
#include "runtime/render/raster/RenderContext.h"

namespace tapestry {

RenderContext::RenderContext()
{
    matrix.setFixedIdentity();
    colorTransform = ColorTransform::identity();
    extra = 0;
}

RenderContext::RenderContext(const RenderContext& other)
    : RenderContext(other, nullptr)
{
}

RenderContext::RenderContext(const RenderContext& other, TempAlloc* allocator)
    : PlacedTransform(other)
{
    blendStack.copyFrom(other.blendStack, allocator);
}

RenderContext& RenderContext::operator=(const RenderContext& other)
{
    // Keeps the blend stack from being copied onto itself.
    if (&other == this)
        return *this;
    PlacedTransform::operator=(other);
    blendStack.copyFrom(other.blendStack, nullptr);
    return *this;
}

void RenderContext::concat(MATRIX& nodeMatrix, const ColorTransform* nodeColorTransform)
{
    // This context is passed twice, so combine must cope with its arguments being one object; the
    // blend stack is not passed.
    PlacedTransform::combine(*this, *this, nodeMatrix, nodeColorTransform);
}

} // namespace tapestry

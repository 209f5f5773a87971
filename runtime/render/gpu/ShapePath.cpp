/*
 * Forwards each draw of a group to its shapes in the order they were added, then touches the group
 * so that the cache evicts it later; the shapes are deleted with the group.
 */
#include "runtime/render/gpu/ShapePath.h"

namespace tapestry {

ShapeGroup::~ShapeGroup()
{
    for (ShapePath* shape : m_shapes)
        delete shape;
}

void ShapeGroup::render(GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, float)
{
    for (ShapePath* shape : m_shapes)
        shape->render(renderer, context, scale9);
    touch();
}

void ShapeGroup::renderFilled(
    GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, uint32_t argb)
{
    for (ShapePath* shape : m_shapes)
        shape->renderFilled(renderer, context, scale9, argb);
    touch();
}

} // namespace tapestry

#pragma once

// Draws a texture's level 0 over a whole back buffer through a GL back end and reads it back: the
// texels as the driver samples them (nearest, no mip levels), for tests that compare a texture's
// contents with what they put into it.

#include "runtime/gpu3d/GLContext3D.h"
#include "runtime/gpu3d/VgalProgram.h"
#include "tests/runtime/gpu3d/PixelsStore.h"
#include "tests/runtime/gpu3d/VgalAssembler.h"

#include <cstdint>
#include <vector>

namespace tapestry::testing {

// A width x height back buffer drawn with the texture by one triangle over the viewport (u, v from 0
// at the top left to 1 at the bottom right), presented and read back: 0xAARRGGBB words, rows from
// the top. Empty when a step failed. The device's program, buffers and sampler 0 are unset after.
inline std::vector<uint32_t> drawTextureOverBackBuffer(
    GLContext3D& device, TextureResource* texture, int32_t width, int32_t height, Context3DErrorContext& errors)
{
    using namespace vgal;
    std::vector<uint32_t> pixels;
    if (!device.configureBackBuffer(width, height, 0, false))
        return pixels;
    VertexBufferBase* vertices = device.createVertexBuffer(3, 4, false, 0);
    const double numbers[12] = { -1, -1, 0, 1, 3, -1, 2, 1, -1, 3, 0, -1 };
    IndexBufferBase* indices = device.createIndexBuffer(3, false);
    const uint16_t order[3] = { 0, 1, 2 };
    ProgramResource* program = device.createProgram();
    VgalAsm vertex(0);
    vertex.op(kMov, dop(), va(0)).op(kMov, dv(0), va(1));
    VgalAsm fragment(1);
    SamplerBits nearest;
    nearest.filter = 0;
    fragment.op(kTex, dt(0), vv(0), sampler(nearest)).op(kMov, dop(), vt(0));
    bool first = false;
    if (vertices && indices && program && vertices->uploadNumbers(numbers, 0, 3) && indices->uploadIndices(order, 0, 3)
        && program->upload(vertex.data(), vertex.size(), fragment.data(), fragment.size(), &errors)
        && device.setProgram(program) && device.setVertexBufferAt(0, vertices, 0, 0x20, &errors)
        && device.setVertexBufferAt(1, vertices, 2, 0x20, &errors) && device.setTextureAt(0, texture, &errors)
        && device.clear(0, 0, 0, 1, 1, 0, 7, true) && device.drawTriangles(indices, 1, 0, true)) {
        device.present(true, &errors, first);
        PixelsStore store(width, height);
        if (device.drawToBitmapData(&store))
            pixels = store.pixels;
    }
    device.setTextureAt(0, nullptr, &errors);
    device.setVertexBufferAt(0, nullptr, 0, 0, &errors);
    device.setVertexBufferAt(1, nullptr, 0, 0, &errors);
    device.setProgram(nullptr);
    if (program)
        program->release();
    if (indices)
        indices->release();
    if (vertices)
        vertices->release();
    return pixels;
}

} // namespace tapestry::testing

/*
 * Stands in for a GPU back end by handing out buffers, textures and programs tied to a context
 * that has no device. The buffers remember only their capacity, so an upload is judged by its
 * source pointer and its range, and the contents are not stored here. Drawing into a bitmap is the
 * one operation with a visible result, and only for a context constructed as invalid.
 */
#include "runtime/gpu3d/NullContext3D.h"

#include "runtime/render/bitmaps/PixelStore.h"

#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

// Buffers of the placeholder: sizes and ranges are kept, the data goes nowhere.
class NullIndexBuffer final : public IndexBufferBase {
public:
    NullIndexBuffer(Context3DState* context, int32_t numIndices, bool dynamic)
        : IndexBufferBase(context, numIndices, dynamic)
    {
        // During construction the call resolves to this class's own override. A count of 0 or less
        // is refused there, and the size stays as the base constructor left it.
        allocate(numIndices);
    }
    bool uploadIndices(const uint16_t* source, int32_t start, int32_t count) override
    {
        // The sum is formed in 64 bits so that a large start and count cannot wrap round and pass.
        // With 6 indices, start 3 and count 3 fit exactly, while start 4 and count 3 are refused.
        if (!source || static_cast<int64_t>(start) + count > m_numIndices)
            return false;
        return track16(source, nullptr, count);
    }
    bool uploadIndicesFromInts(const uint32_t* source, int32_t start, int32_t count) override
    {
        if (!source || static_cast<int64_t>(start) + count > m_numIndices)
            return false;
        return track32(source, nullptr, count);
    }
    bool allocate(int32_t numIndices) override
    {
        if (numIndices <= 0)
            return false;
        m_numIndices = numIndices;
        return true;
    }
};

class NullVertexBuffer final : public VertexBufferBase {
public:
    NullVertexBuffer(Context3DState* context, int32_t numVertices, int32_t data32PerVertex, bool dynamic,
        int32_t instancesPerElement)
        : VertexBufferBase(context, numVertices, data32PerVertex, dynamic, instancesPerElement)
    {
        allocate(numVertices, data32PerVertex);
    }
    bool uploadBytes(const uint8_t* source, int32_t, int32_t start, int32_t count) override
    {
        return source && static_cast<int64_t>(start) + count <= m_numVertices;
    }
    bool uploadNumbers(const double* source, int32_t start, int32_t count) override
    {
        return source && static_cast<int64_t>(start) + count <= m_numVertices;
    }
    bool allocate(int32_t numVertices, int32_t data32PerVertex) override
    {
        if (numVertices == 0 || data32PerVertex == 0)
            return false;
        m_numVertices = numVertices;
        m_data32PerVertex = data32PerVertex;
        return true;
    }
};

} // namespace

Texture2D* NullContext3D::createTexture(
    int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture, int32_t streamingLevels)
{
    return new Texture2D(this, width, height, format, optimizeForRenderToTexture, streamingLevels);
}

CubeTexture* NullContext3D::createCubeTexture(
    int32_t size, int32_t format, bool optimizeForRenderToTexture, int32_t streamingLevels)
{
    return new CubeTexture(this, size, format, optimizeForRenderToTexture, streamingLevels);
}

ProgramResource* NullContext3D::createProgram() { return new ProgramResource(this); }

IndexBufferBase* NullContext3D::createIndexBuffer(int32_t numIndices, bool dynamic)
{
    return new NullIndexBuffer(this, numIndices, dynamic);
}

VertexBufferBase* NullContext3D::createVertexBuffer(
    int32_t numVertices, int32_t data32PerVertex, bool dynamic, int32_t instancesPerElement)
{
    return new NullVertexBuffer(this, numVertices, data32PerVertex, dynamic, instancesPerElement);
}

bool NullContext3D::drawToBitmapData(PixelStore* bitmap)
{
    if (!m_invalid || !bitmap)
        return true;
    bitmap->lockBits(1);
    uint8_t* pixels = bitmap->getPixels();
    if (pixels && bitmap->format() == 5) {
        // The constant seed makes repeated calls paint the same rows; it also restarts the rand
        // sequence that the whole process shares.
        std::srand(0);
        for (int32_t row = 0; row < bitmap->getHeight(); ++row) {
            // The low 8 bits of the random number move to bits 8 to 15 and the rest stay 0: 0x1234
            // gives 0x00003400.
            const uint32_t value = (static_cast<uint32_t>(std::rand()) & 0xFF) << 8;
            auto* words = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(row) * bitmap->rowBytes());
            for (int32_t x = 0; x < bitmap->getWidth(); ++x)
                words[x] = value;
        }
    }
    // Pairs with the lock above even when nothing was painted.
    bitmap->unlockBits();
    return true;
}

} // namespace tapestry

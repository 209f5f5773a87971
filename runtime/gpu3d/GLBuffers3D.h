#pragma once

#include "runtime/gpu3d/GpuResources.h"
#include "runtime/render/gpu/GLApi.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class GLContext3D;

// A vertex buffer in a GL buffer object (with a CPU copy for small buffers on GPUs that want one,
// sent at the next draw) or, when the device uses no buffer objects, in client memory.
class GLVertexBuffer final : public VertexBufferBase {
public:
    GLVertexBuffer(
        GLContext3D* device, int32_t numVertices, int32_t data32PerVertex, bool dynamic, int32_t instancesPerElement);
    ~GLVertexBuffer() override;
    bool isValid() const override { return m_usesGLBuffer ? m_bufferName != 0 : m_cpuData != nullptr; }
    bool uploadBytes(const uint8_t* source, int32_t stride, int32_t start, int32_t count) override;
    bool uploadNumbers(const double* source, int32_t start, int32_t count) override;
    bool allocate(int32_t numVertices, int32_t data32PerVertex) override;
    // Sends the CPU copy's pending bytes (the draw path, before a draw).
    void sendPending();
    void releaseGL();
    // Binds to GL_ARRAY_BUFFER through the device's cache.
    void bind();

    bool usesGLBuffer() const { return m_usesGLBuffer; }
    GLuint bufferName() const { return m_bufferName; }
    int32_t pendingBytes() const { return m_pendingBytes; }
    const uint8_t* cpuData() const { return m_cpuData.get(); }

private:
    GLenum hint() const { return m_dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW; }
    // Sends contiguous bytes at once (false on a GL error), or into the CPU copy.
    bool store(const uint8_t* bytes, int64_t offset, int64_t length, bool whole);

    GLContext3D* m_device;
    bool m_usesGLBuffer = false;
    int32_t m_pendingBytes = 0;
    GLuint m_bufferName = 0;
    std::unique_ptr<uint8_t[]> m_cpuData;
};

// An index buffer of 16-bit indices, kept as vertex buffers are.
class GLIndexBuffer final : public IndexBufferBase {
public:
    GLIndexBuffer(GLContext3D* device, int32_t numIndices, bool dynamic);
    ~GLIndexBuffer() override;
    bool isValid() const override { return m_usesGLBuffer ? m_bufferName != 0 : m_cpuData != nullptr; }
    bool uploadIndices(const uint16_t* source, int32_t start, int32_t count) override;
    bool uploadIndicesFromInts(const uint32_t* source, int32_t start, int32_t count) override;
    bool allocate(int32_t numIndices) override;
    void sendPending();
    void releaseGL();
    void bind();

    bool usesGLBuffer() const { return m_usesGLBuffer; }
    GLuint bufferName() const { return m_bufferName; }
    int32_t pendingBytes() const { return m_pendingBytes; }
    const uint8_t* cpuData() const { return m_cpuData.get(); }

private:
    GLenum hint() const { return m_dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW; }
    bool store(const uint8_t* bytes, int64_t offset, int64_t length, bool whole);

    GLContext3D* m_device;
    bool m_usesGLBuffer = false;
    int32_t m_pendingBytes = 0;
    GLuint m_bufferName = 0;
    std::unique_ptr<uint8_t[]> m_cpuData;
};

} // namespace tapestry

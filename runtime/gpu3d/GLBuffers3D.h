#pragma once

#include "runtime/gpu3d/GpuResources.h"
#include "runtime/render/gpu/GLApi.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class GLContext3D;

// The storage of a GL buffer: a GL buffer object (with a CPU copy for small buffers on GPUs that
// want one, sent at the next draw) or, when the device uses no buffer objects, client memory.
class GLBufferStore {
public:
    GLBufferStore(GLContext3D* device, GLenum target, bool dynamic)
        : m_device(device)
        , m_target(target)
        , m_dynamic(dynamic)
    {
    }
    ~GLBufferStore() { release(); }
    GLBufferStore(const GLBufferStore&) = delete;
    GLBufferStore& operator=(const GLBufferStore&) = delete;

    // Client memory of length bytes when the device uses no buffer objects, else a GL buffer (and a
    // zero-filled CPU copy when shadow is set); false when neither could be made.
    bool allocate(int64_t length, bool shadow);
    // Binds the buffer to its target through the device's cache entry of it (always when forced).
    void bind(int32_t id, bool force = false);
    // Copies bytes into the CPU copy (raising the pending bytes) or sends them to GL at once: the
    // whole buffer with glBufferData, else glBufferSubData. False on a GL error.
    bool store(const uint8_t* bytes, int64_t offset, int64_t length, bool whole);
    // Sends the CPU copy's pending bytes.
    void sendPending(int32_t id);
    // Deletes the GL buffer under a guard and frees the memory.
    void release(int32_t id = 0);

    bool usesGLBuffer() const { return m_usesGLBuffer; }
    GLuint bufferName() const { return m_bufferName; }
    int32_t pendingBytes() const { return m_pendingBytes; }
    uint8_t* cpuData() const { return m_cpuData.get(); }
    bool isValid() const { return m_usesGLBuffer ? m_bufferName != 0 : m_cpuData != nullptr; }
    GLContext3D* device() const { return m_device; }

private:
    GLenum hint() const { return m_dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW; }
    int32_t& boundCache() const;

    GLContext3D* m_device;
    GLenum m_target;
    bool m_dynamic;
    bool m_usesGLBuffer = false;
    int32_t m_pendingBytes = 0;
    int64_t m_length = 0;
    GLuint m_bufferName = 0;
    std::unique_ptr<uint8_t[]> m_cpuData;
};

// A vertex buffer of the GL back end.
class GLVertexBuffer final : public VertexBufferBase {
public:
    GLVertexBuffer(
        GLContext3D* device, int32_t numVertices, int32_t data32PerVertex, bool dynamic, int32_t instancesPerElement);
    ~GLVertexBuffer() override;
    bool isValid() const override { return m_store.isValid(); }
    bool uploadBytes(const uint8_t* source, int32_t stride, int32_t start, int32_t count) override;
    bool uploadNumbers(const double* source, int32_t start, int32_t count) override;
    bool allocate(int32_t numVertices, int32_t data32PerVertex) override;
    // Sends the CPU copy's pending bytes (the draw path, before a draw).
    void sendPending() { m_store.sendPending(id()); }
    void releaseGL();
    // The context goes before the script object holding the buffer: its GL buffer goes now, while
    // the device can still delete it; the sizes stay.
    void detach() override;
    // Binds to GL_ARRAY_BUFFER: always after a program change where buffers are rebound on every
    // use, else when the device's cache names another buffer.
    void bind();

    bool usesGLBuffer() const { return m_store.usesGLBuffer(); }
    GLuint bufferName() const { return m_store.bufferName(); }
    int32_t pendingBytes() const { return m_store.pendingBytes(); }
    const uint8_t* cpuData() const { return m_store.cpuData(); }

private:
    GLBufferStore m_store;
};

// An index buffer of 16-bit indices, kept as vertex buffers are.
class GLIndexBuffer final : public IndexBufferBase {
public:
    GLIndexBuffer(GLContext3D* device, int32_t numIndices, bool dynamic);
    ~GLIndexBuffer() override;
    bool isValid() const override { return m_store.isValid(); }
    bool uploadIndices(const uint16_t* source, int32_t start, int32_t count) override;
    bool uploadIndicesFromInts(const uint32_t* source, int32_t start, int32_t count) override;
    bool allocate(int32_t numIndices) override;
    void sendPending() { m_store.sendPending(id()); }
    void releaseGL();
    // The context goes before the script object holding the buffer: its GL buffer goes now, while
    // the device can still delete it; the sizes stay.
    void detach() override;
    void bind() { m_store.bind(id()); }

    bool usesGLBuffer() const { return m_store.usesGLBuffer(); }
    GLuint bufferName() const { return m_store.bufferName(); }
    int32_t pendingBytes() const { return m_store.pendingBytes(); }
    const uint8_t* cpuData() const { return m_store.cpuData(); }

private:
    // Stores count indices at start: the index copy's tracking, then the bytes.
    bool storeIndices(const uint16_t* indices, int32_t start, int32_t count);

    GLBufferStore m_store;
};

} // namespace tapestry

#include "runtime/gpu3d/GLBuffers3D.h"

#include "runtime/gpu3d/GLContext3D.h"
#include "runtime/platform/VmPlatform.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace tapestry {

namespace {

constexpr int32_t kSmallVertexBuffer = 32768;
constexpr int32_t kSmallIndexCount = 16384;

std::unique_ptr<uint8_t[]> tryAllocate(int64_t bytes)
{
    if (bytes <= 0)
        return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]());
}

void limitCheck(int64_t count)
{
    if (count < 0 || count > 0x3FFFFFFF)
        mvmplus::fatalStop("Implementation limit exceeded: attempting to allocate too-large object");
}

GLPlatformContext* platformOf(GLContext3D* device) { return device ? device->platform() : nullptr; }

} // namespace

// ---- Vertex buffers.

GLVertexBuffer::GLVertexBuffer(
    GLContext3D* device, int32_t numVertices, int32_t data32PerVertex, bool dynamic, int32_t instancesPerElement)
    : VertexBufferBase(device, numVertices, data32PerVertex, dynamic, instancesPerElement)
    , m_device(device)
{
}

GLVertexBuffer::~GLVertexBuffer() { releaseGL(); }

bool GLVertexBuffer::allocate(int32_t numVertices, int32_t data32PerVertex)
{
    if (numVertices == m_numVertices && data32PerVertex == m_data32PerVertex && isValid())
        return true;
    if (numVertices <= 0 || data32PerVertex <= 0)
        return false;
    releaseGL();
    const int64_t length = static_cast<int64_t>(numVertices) * data32PerVertex * 4;
    if (!m_device || !m_device->capabilities().useBufferObjects) {
        m_usesGLBuffer = false;
        m_cpuData = tryAllocate(length);
        if (!m_cpuData)
            return false;
        m_data32PerVertex = data32PerVertex;
        m_numVertices = numVertices;
        m_unwritten.reset(numVertices);
        return true;
    }
    m_usesGLBuffer = true;
    GLContextGuard guard(
        platformOf(m_device), GLContextGuard::kStage3DResource, m_device, GLContextGuard::kStage3DDraw, m_device);
    if (guard.failed())
        return false;
    if (m_device->capabilities().shadowSmallBuffers && length < kSmallVertexBuffer)
        m_cpuData.reset(new uint8_t[static_cast<size_t>(length)]());
    const GLApi& api = gl();
    api.GenBuffers(1, &m_bufferName);
    if (m_bufferName) {
        m_device->boundVertexBuffer = 0;
        api.BindBuffer(GL_ARRAY_BUFFER, m_bufferName);
        api.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(length), nullptr, hint());
        api.BindBuffer(GL_ARRAY_BUFFER, 0);
        if (api.GetError() == GL_NO_ERROR) {
            m_data32PerVertex = data32PerVertex;
            m_numVertices = numVertices;
            m_unwritten.reset(numVertices);
            return true;
        }
        api.DeleteBuffers(1, &m_bufferName);
        m_bufferName = 0;
    }
    m_cpuData.reset();
    return false;
}

void GLVertexBuffer::bind()
{
    const GLCapabilities& caps = m_device->capabilities();
    if (caps.rebindBuffersAlways && caps.programChanged) {
        m_device->boundVertexBuffer = id();
        gl().BindBuffer(GL_ARRAY_BUFFER, m_bufferName);
        return;
    }
    if (m_device->boundVertexBuffer != id()) {
        gl().BindBuffer(GL_ARRAY_BUFFER, m_bufferName);
        m_device->boundVertexBuffer = id();
    }
}

bool GLVertexBuffer::store(const uint8_t* bytes, int64_t offset, int64_t length, bool whole)
{
    if (m_cpuData) {
        std::memcpy(m_cpuData.get() + offset, bytes, static_cast<size_t>(length));
        m_pendingBytes = std::max<int32_t>(m_pendingBytes, static_cast<int32_t>(offset + length));
        return true;
    }
    if (whole)
        gl().BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(length), bytes, hint());
    else
        gl().BufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(length), bytes);
    return gl().GetError() == GL_NO_ERROR;
}

bool GLVertexBuffer::uploadBytes(const uint8_t* source, int32_t stride, int32_t start, int32_t count)
{
    if (!source || count <= 0 || stride <= 0 || start < 0 || static_cast<int64_t>(start) + count > m_numVertices
        || stride / 4 < m_data32PerVertex)
        return false;
    const int64_t vertexSize = static_cast<int64_t>(m_data32PerVertex) * 4;
    const int64_t offset = vertexSize * start;
    if (!m_usesGLBuffer) {
        if (!m_cpuData)
            return false;
        if (stride == vertexSize) {
            std::memcpy(m_cpuData.get() + offset, source, static_cast<size_t>(vertexSize * count));
        } else {
            for (int32_t i = 0; i < count; ++i)
                std::memcpy(m_cpuData.get() + offset + i * vertexSize, source + static_cast<int64_t>(i) * stride,
                    static_cast<size_t>(vertexSize));
        }
        m_unwritten.write(start, count);
        return true;
    }
    if (!m_bufferName || !m_device)
        return false;
    GLContextGuard guard(
        platformOf(m_device), GLContextGuard::kStage3DResource, m_device, GLContextGuard::kStage3DDraw, m_device);
    if (guard.failed())
        return false;
    bind();
    const bool whole = start == 0 && count == m_numVertices;
    std::vector<uint8_t> packed;
    const uint8_t* bytes = source;
    if (stride != vertexSize) {
        packed.resize(static_cast<size_t>(vertexSize * count));
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(packed.data() + i * vertexSize, source + static_cast<int64_t>(i) * stride,
                static_cast<size_t>(vertexSize));
        bytes = packed.data();
    }
    if (!store(bytes, offset, vertexSize * count, whole))
        return false;
    m_unwritten.write(start, count);
    return true;
}

bool GLVertexBuffer::uploadNumbers(const double* source, int32_t start, int32_t count)
{
    if (!source || count <= 0 || start < 0 || static_cast<int64_t>(start) + count > m_numVertices)
        return false;
    const int64_t values = static_cast<int64_t>(count) * m_data32PerVertex;
    if (!m_usesGLBuffer) {
        if (!m_cpuData)
            return false;
        auto* floats = reinterpret_cast<float*>(m_cpuData.get()) + static_cast<int64_t>(start) * m_data32PerVertex;
        for (int64_t i = 0; i < values; ++i)
            floats[i] = static_cast<float>(source[i]);
        m_unwritten.write(start, count);
        return true;
    }
    if (!m_bufferName || !m_device)
        return false;
    GLContextGuard guard(
        platformOf(m_device), GLContextGuard::kStage3DResource, m_device, GLContextGuard::kStage3DDraw, m_device);
    if (guard.failed())
        return false;
    bind();
    const bool whole = start == 0 && count == m_numVertices;
    limitCheck(values);
    std::vector<float> floats(static_cast<size_t>(values));
    int64_t i = 0;
    for (; i + 4 <= values; i += 4) {
        floats[i] = static_cast<float>(source[i]);
        floats[i + 1] = static_cast<float>(source[i + 1]);
        floats[i + 2] = static_cast<float>(source[i + 2]);
        floats[i + 3] = static_cast<float>(source[i + 3]);
    }
    for (; i < values; ++i)
        floats[i] = static_cast<float>(source[i]);
    if (!store(reinterpret_cast<const uint8_t*>(floats.data()), static_cast<int64_t>(start) * m_data32PerVertex * 4,
            values * 4, whole))
        return false;
    m_unwritten.write(start, count);
    return true;
}

void GLVertexBuffer::sendPending()
{
    if (!m_usesGLBuffer || !m_pendingBytes || !m_cpuData || !m_bufferName)
        return;
    bind();
    const int64_t whole = static_cast<int64_t>(m_numVertices) * m_data32PerVertex * 4;
    if (m_pendingBytes == whole)
        gl().BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(whole), m_cpuData.get(), hint());
    else
        gl().BufferSubData(GL_ARRAY_BUFFER, 0, m_pendingBytes, m_cpuData.get());
    m_pendingBytes = 0;
}

void GLVertexBuffer::releaseGL()
{
    if (m_usesGLBuffer && m_bufferName && m_device) {
        GLContextGuard guard(
            platformOf(m_device), GLContextGuard::kStage3DResource, m_device, GLContextGuard::kStage3DDraw, m_device);
        if (!guard.failed()) {
            m_device->platform()->flush();
            gl().DeleteBuffers(1, &m_bufferName);
            if (m_device->boundVertexBuffer == id())
                m_device->boundVertexBuffer = 0;
        }
    }
    m_bufferName = 0;
    m_usesGLBuffer = false;
    m_cpuData.reset();
    m_pendingBytes = 0;
    m_numVertices = 0;
    m_data32PerVertex = 0;
}

// ---- Index buffers.

GLIndexBuffer::GLIndexBuffer(GLContext3D* device, int32_t numIndices, bool dynamic)
    : IndexBufferBase(device, numIndices, dynamic)
    , m_device(device)
{
}

GLIndexBuffer::~GLIndexBuffer() { releaseGL(); }

bool GLIndexBuffer::allocate(int32_t numIndices)
{
    if (numIndices == m_numIndices && isValid())
        return true;
    releaseGL();
    if (numIndices == 0)
        return false;
    const int64_t length = 2 * static_cast<int64_t>(numIndices);
    if (m_device && m_device->capabilities().useBufferObjects) {
        m_usesGLBuffer = true;
        GLContextGuard guard(
            platformOf(m_device), GLContextGuard::kStage3DResource, m_device, GLContextGuard::kStage3DDraw, m_device);
        if (guard.failed())
            return false;
        if (numIndices < kSmallIndexCount && m_device->capabilities().shadowSmallBuffers)
            m_cpuData.reset(new uint8_t[static_cast<size_t>(length)]());
        m_device->boundIndexBuffer = 0;
        const GLApi& api = gl();
        api.GenBuffers(1, &m_bufferName);
        if (!m_bufferName) {
            m_cpuData.reset();
            return false;
        }
        api.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_bufferName);
        api.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(length), nullptr, hint());
        api.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        if (api.GetError() != GL_NO_ERROR) {
            api.DeleteBuffers(1, &m_bufferName);
            m_bufferName = 0;
            m_cpuData.reset();
            return false;
        }
    } else {
        m_usesGLBuffer = false;
        if (numIndices < 0)
            return false;
        m_cpuData = tryAllocate(length);
        if (!m_cpuData)
            return false;
    }
    m_minIndex = 0;
    m_maxIndex = 0;
    m_numIndices = numIndices;
    m_unwritten.reset(numIndices);
    return true;
}

void GLIndexBuffer::bind()
{
    if (m_device->boundIndexBuffer != id()) {
        gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_bufferName);
        m_device->boundIndexBuffer = id();
    }
}

bool GLIndexBuffer::store(const uint8_t* bytes, int64_t offset, int64_t length, bool whole)
{
    if (m_cpuData) {
        std::memcpy(m_cpuData.get() + offset, bytes, static_cast<size_t>(length));
        m_pendingBytes = std::max<int32_t>(m_pendingBytes, static_cast<int32_t>(offset + length));
        return true;
    }
    if (whole)
        gl().BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(length), bytes, hint());
    else
        gl().BufferSubData(
            GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(length), bytes);
    return gl().GetError() == GL_NO_ERROR;
}

bool GLIndexBuffer::uploadIndices(const uint16_t* source, int32_t start, int32_t count)
{
    if (!source || start < 0 || count < 0 || static_cast<int64_t>(start) + count > m_numIndices)
        return false;
    if (!m_usesGLBuffer) {
        if (!m_cpuData || !track16(source, reinterpret_cast<uint16_t*>(m_cpuData.get()) + start, count))
            return false;
        m_unwritten.write(start, count);
        return true;
    }
    if (!m_bufferName || !m_device)
        return false;
    GLContextGuard guard(
        platformOf(m_device), GLContextGuard::kStage3DResource, m_device, GLContextGuard::kStage3DDraw, m_device);
    if (guard.failed())
        return false;
    bind();
    if (!track16(source, nullptr, count))
        return false;
    if (!store(reinterpret_cast<const uint8_t*>(source), 2 * static_cast<int64_t>(start),
            2 * static_cast<int64_t>(count), start == 0 && count == m_numIndices))
        return false;
    m_unwritten.write(start, count);
    return true;
}

bool GLIndexBuffer::uploadIndicesFromInts(const uint32_t* source, int32_t start, int32_t count)
{
    if (!source || start < 0 || static_cast<int64_t>(start) + count > m_numIndices)
        return false;
    if (!m_usesGLBuffer) {
        if (!m_cpuData || !track32(source, reinterpret_cast<uint16_t*>(m_cpuData.get()) + start, count))
            return false;
        m_unwritten.write(start, count);
        return true;
    }
    if (!m_bufferName || !m_device)
        return false;
    GLContextGuard guard(
        platformOf(m_device), GLContextGuard::kStage3DResource, m_device, GLContextGuard::kStage3DDraw, m_device);
    if (guard.failed())
        return false;
    bind();
    limitCheck(count);
    std::vector<uint16_t> narrow(static_cast<size_t>(count));
    if (!track32(source, narrow.data(), count))
        return false;
    if (!store(reinterpret_cast<const uint8_t*>(narrow.data()), 2 * static_cast<int64_t>(start),
            2 * static_cast<int64_t>(count), start == 0 && count == m_numIndices))
        return false;
    m_unwritten.write(start, count);
    return true;
}

void GLIndexBuffer::sendPending()
{
    if (!m_usesGLBuffer || !m_pendingBytes || !m_cpuData || !m_bufferName)
        return;
    bind();
    const int64_t whole = 2 * static_cast<int64_t>(m_numIndices);
    if (m_pendingBytes == whole)
        gl().BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(whole), m_cpuData.get(), hint());
    else
        gl().BufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, m_pendingBytes, m_cpuData.get());
    m_pendingBytes = 0;
}

void GLIndexBuffer::releaseGL()
{
    if (m_usesGLBuffer && m_bufferName && m_device) {
        GLContextGuard guard(
            platformOf(m_device), GLContextGuard::kStage3DResource, m_device, GLContextGuard::kStage3DDraw, m_device);
        if (!guard.failed()) {
            m_device->platform()->flush();
            gl().DeleteBuffers(1, &m_bufferName);
            if (m_device->boundIndexBuffer == id())
                m_device->boundIndexBuffer = 0;
        }
    }
    m_bufferName = 0;
    m_cpuData.reset();
    m_pendingBytes = 0;
    m_numIndices = 0;
}

} // namespace tapestry

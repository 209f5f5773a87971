/*
 * Keeps vertex and index data in a GL buffer, in CPU memory, or in both. The upload methods check
 * the range, pack or convert the data, take a guard and bind if GL is used, pass the bytes to the
 * store, and only then mark them as written. When a GL buffer has a CPU copy beside it, store()
 * fills just the copy, and sendPending() has to run before GL sees the data. The ids of the bound
 * buffers live on the device and are shared by its stores, so code that binds directly must
 * correct them.
 */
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

void limitCheck(int64_t count)
{
    // The largest count allowed, 0x3FFFFFFF, still fits in 32 unsigned bits when multiplied by 4
    // bytes.
    if (count < 0 || count > 0x3FFFFFFF)
        mvmplus::fatalStop("Implementation limit exceeded: attempting to allocate too-large object");
}

// A guard for a resource operation of the buffer's device.
struct BufferGuard {
    // Uploads pass a null device when the data lives only in CPU memory, and then do not ask
    // whether the guard failed.
    explicit BufferGuard(GLContext3D* device)
        : guard(device ? device->platform() : nullptr, GLContextGuard::kStage3DResource, device,
            GLContextGuard::kStage3DDraw, device)
    {
    }
    GLContextGuard guard;
};

} // namespace

// ---- The storage.

int32_t& GLBufferStore::boundCache() const
{
    return m_target == GL_ARRAY_BUFFER ? m_device->boundVertexBuffer : m_device->boundIndexBuffer;
}

bool GLBufferStore::allocate(int64_t length, bool shadow)
{
    // The old storage goes first, so a failed allocation does not leave the previous contents in
    // place.
    release();
    if (length <= 0)
        return false;
    // Without buffer objects the CPU memory is the only storage. It starts zeroed, and running out
    // of memory is reported as false instead of thrown.
    if (!m_device || !m_device->capabilities().useBufferObjects) {
        m_usesGLBuffer = false;
        m_cpuData.reset(new (std::nothrow) uint8_t[static_cast<size_t>(length)]());
        m_length = m_cpuData ? length : 0;
        return m_cpuData != nullptr;
    }
    m_usesGLBuffer = true;
    BufferGuard guard(m_device);
    if (guard.guard.failed())
        return false;
    if (shadow)
        m_cpuData.reset(new uint8_t[static_cast<size_t>(length)]());
    // The calls below bind past the cache and leave 0 bound. An old id kept here would make a
    // later bind() skip a call it needs.
    boundCache() = 0;
    const GLApi& api = gl();
    api.GenBuffers(1, &m_bufferName);
    if (m_bufferName) {
        api.BindBuffer(m_target, m_bufferName);
        api.BufferData(m_target, static_cast<GLsizeiptr>(length), nullptr, hint());
        api.BindBuffer(m_target, 0);
        // GL reports a failed BufferData only through its error state, so the name is kept only if
        // no error is pending.
        if (api.GetError() == GL_NO_ERROR) {
            m_length = length;
            return true;
        }
        api.DeleteBuffers(1, &m_bufferName);
        m_bufferName = 0;
    }
    m_cpuData.reset();
    return false;
}

// Skips the GL call when the cache already shows this buffer. The id is the caller's resource id,
// not the GL name, and force rebinds whatever the cache says.
void GLBufferStore::bind(int32_t id, bool force)
{
    int32_t& bound = boundCache();
    if (force || bound != id) {
        gl().BindBuffer(m_target, m_bufferName);
        bound = id;
    }
}

// Does no checks of its own: the caller must have validated the range and, when there is no CPU
// copy, bound the buffer.
bool GLBufferStore::store(const uint8_t* bytes, int64_t offset, int64_t length, bool whole)
{
    if (m_cpuData) {
        std::memcpy(m_cpuData.get() + offset, bytes, static_cast<size_t>(length));
        // Tracks only the end of the furthest write, not its start. Storing 20 bytes at offset 40
        // gives 60, and sendPending() then sends bytes 0 to 59, which the copy holds in full.
        if (m_usesGLBuffer)
            m_pendingBytes = std::max<int32_t>(m_pendingBytes, static_cast<int32_t>(offset + length));
        return true;
    }
    // A write of the whole buffer specifies the storage anew, while a partial one must keep the
    // bytes around it.
    if (whole)
        gl().BufferData(m_target, static_cast<GLsizeiptr>(length), bytes, hint());
    else
        gl().BufferSubData(m_target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(length), bytes);
    return gl().GetError() == GL_NO_ERROR;
}

void GLBufferStore::sendPending(int32_t id)
{
    if (!m_usesGLBuffer || !m_pendingBytes || !m_cpuData || !m_bufferName)
        return;
    bind(id);
    if (m_pendingBytes == m_length)
        gl().BufferData(m_target, static_cast<GLsizeiptr>(m_length), m_cpuData.get(), hint());
    else
        gl().BufferSubData(m_target, 0, m_pendingBytes, m_cpuData.get());
    m_pendingBytes = 0;
}

void GLBufferStore::release(int32_t id)
{
    if (m_usesGLBuffer && m_bufferName && m_device) {
        BufferGuard guard(m_device);
        // If the guard fails, the GL calls are skipped but the fields below are reset all the
        // same, so calling release again does nothing more.
        if (!guard.guard.failed()) {
            m_device->platform()->flush();
            gl().DeleteBuffers(1, &m_bufferName);
            // Clears the cache so that it does not name a deleted buffer. The default call from
            // allocate() carries no id; there the cache is reset separately.
            if (id && boundCache() == id)
                boundCache() = 0;
        }
    }
    m_bufferName = 0;
    m_usesGLBuffer = false;
    m_cpuData.reset();
    m_pendingBytes = 0;
    m_length = 0;
}

// ---- Vertex buffers.

GLVertexBuffer::GLVertexBuffer(
    GLContext3D* device, int32_t numVertices, int32_t data32PerVertex, bool dynamic, int32_t instancesPerElement)
    : VertexBufferBase(device, numVertices, data32PerVertex, dynamic, instancesPerElement)
    , m_store(device, GL_ARRAY_BUFFER, dynamic)
{
}

GLVertexBuffer::~GLVertexBuffer() { releaseGL(); }

void GLVertexBuffer::detach()
{
    m_store.release(id());
    VertexBufferBase::detach();
}

void GLVertexBuffer::releaseGL()
{
    m_store.release(id());
    m_numVertices = 0;
    m_data32PerVertex = 0;
}

bool GLVertexBuffer::allocate(int32_t numVertices, int32_t data32PerVertex)
{
    // Asking for the size it already has keeps the contents and the record of what was written.
    if (numVertices == m_numVertices && data32PerVertex == m_data32PerVertex && isValid())
        return true;
    if (numVertices <= 0 || data32PerVertex <= 0)
        return false;
    releaseGL();
    const int64_t length = static_cast<int64_t>(numVertices) * data32PerVertex * 4;
    GLContext3D* device = m_store.device();
    // The limit is in bytes: 1000 vertices of 8 words take 32000 and get a CPU copy if the device
    // wants one, while 1024 take 32768 and do not.
    const bool shadow = device && device->capabilities().shadowSmallBuffers && length < kSmallVertexBuffer;
    if (!m_store.allocate(length, shadow))
        return false;
    m_data32PerVertex = data32PerVertex;
    m_numVertices = numVertices;
    // Every vertex counts as unwritten again, and draw validation refuses the buffer until all
    // have been uploaded.
    m_unwritten.reset(numVertices);
    return true;
}

void GLVertexBuffer::bind()
{
    const GLCapabilities& caps = m_store.device()->capabilities();
    m_store.bind(id(), caps.rebindBuffersAlways && caps.programChanged);
}

bool GLVertexBuffer::uploadBytes(const uint8_t* source, int32_t stride, int32_t start, int32_t count)
{
    // The stride is in bytes and must cover at least one vertex, or the copy below would read into
    // the next one.
    if (!source || count <= 0 || stride <= 0 || start < 0 || static_cast<int64_t>(start) + count > m_numVertices
        || stride / 4 < m_data32PerVertex || !isValid())
        return false;
    const int64_t vertexSize = static_cast<int64_t>(m_data32PerVertex) * 4;
    std::vector<uint8_t> packed;
    const uint8_t* bytes = source;
    if (stride != vertexSize) {
        packed.resize(static_cast<size_t>(vertexSize * count));
        // Closes the gaps between vertices: with 5 words per vertex and a stride of 32, vertex 2
        // moves from byte 64 to byte 40.
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(packed.data() + i * vertexSize, source + static_cast<int64_t>(i) * stride,
                static_cast<size_t>(vertexSize));
        bytes = packed.data();
    }
    BufferGuard guard(m_store.usesGLBuffer() ? m_store.device() : nullptr);
    if (m_store.usesGLBuffer()) {
        if (guard.guard.failed())
            return false;
        bind();
    }
    if (!m_store.store(bytes, vertexSize * start, vertexSize * count, start == 0 && count == m_numVertices))
        return false;
    // Marked only after the store has succeeded, so a failed upload leaves the vertices unwritten.
    m_unwritten.write(start, count);
    return true;
}

bool GLVertexBuffer::uploadNumbers(const double* source, int32_t start, int32_t count)
{
    if (!source || count <= 0 || start < 0 || static_cast<int64_t>(start) + count > m_numVertices || !isValid())
        return false;
    const int64_t values = static_cast<int64_t>(count) * m_data32PerVertex;
    limitCheck(values);
    std::vector<float> floats(static_cast<size_t>(values));
    int64_t i = 0;
    // Converts four values per round and leaves the rest to the loop below: of 10 values, two
    // rounds take 8 and the tail takes 2.
    for (; i + 4 <= values; i += 4) {
        floats[i] = static_cast<float>(source[i]);
        floats[i + 1] = static_cast<float>(source[i + 1]);
        floats[i + 2] = static_cast<float>(source[i + 2]);
        floats[i + 3] = static_cast<float>(source[i + 3]);
    }
    for (; i < values; ++i)
        floats[i] = static_cast<float>(source[i]);
    BufferGuard guard(m_store.usesGLBuffer() ? m_store.device() : nullptr);
    if (m_store.usesGLBuffer()) {
        if (guard.guard.failed())
            return false;
        bind();
    }
    if (!m_store.store(reinterpret_cast<const uint8_t*>(floats.data()),
            static_cast<int64_t>(start) * m_data32PerVertex * 4, values * 4, start == 0 && count == m_numVertices))
        return false;
    m_unwritten.write(start, count);
    return true;
}

// ---- Index buffers.

GLIndexBuffer::GLIndexBuffer(GLContext3D* device, int32_t numIndices, bool dynamic)
    : IndexBufferBase(device, numIndices, dynamic)
    , m_store(device, GL_ELEMENT_ARRAY_BUFFER, dynamic)
{
}

GLIndexBuffer::~GLIndexBuffer() { releaseGL(); }

void GLIndexBuffer::detach()
{
    m_store.release(id());
    IndexBufferBase::detach();
}

void GLIndexBuffer::releaseGL()
{
    m_store.release(id());
    m_numIndices = 0;
}

bool GLIndexBuffer::allocate(int32_t numIndices)
{
    if (numIndices == m_numIndices && isValid())
        return true;
    releaseGL();
    if (numIndices <= 0)
        return false;
    GLContext3D* device = m_store.device();
    // The limit counts indices of 2 bytes each, so 16384 of them equal the 32768 bytes used for
    // vertex buffers.
    const bool shadow = device && numIndices < kSmallIndexCount && device->capabilities().shadowSmallBuffers;
    if (!m_store.allocate(2 * static_cast<int64_t>(numIndices), shadow))
        return false;
    // The index range starts over with the new storage; draw validation compares the maximum with
    // the vertex count of each per-vertex stream.
    m_minIndex = 0;
    m_maxIndex = 0;
    m_numIndices = numIndices;
    m_unwritten.reset(numIndices);
    return true;
}

bool GLIndexBuffer::storeIndices(const uint16_t* indices, int32_t start, int32_t count)
{
    BufferGuard guard(m_store.usesGLBuffer() ? m_store.device() : nullptr);
    if (m_store.usesGLBuffer()) {
        if (guard.guard.failed())
            return false;
        bind();
    }
    if (!m_store.store(reinterpret_cast<const uint8_t*>(indices), 2 * static_cast<int64_t>(start),
            2 * static_cast<int64_t>(count), start == 0 && count == m_numIndices))
        return false;
    m_unwritten.write(start, count);
    return true;
}

bool GLIndexBuffer::uploadIndices(const uint16_t* source, int32_t start, int32_t count)
{
    if (!source || start < 0 || count < 0 || static_cast<int64_t>(start) + count > m_numIndices || !isValid())
        return false;
    // The index copy checks the count and tracks the index range before anything is stored.
    if (!track16(source, nullptr, count))
        return false;
    return storeIndices(source, start, count);
}

bool GLIndexBuffer::uploadIndicesFromInts(const uint32_t* source, int32_t start, int32_t count)
{
    if (!source || start < 0 || static_cast<int64_t>(start) + count > m_numIndices || !isValid())
        return false;
    // The range test above lets a negative count through, so it has to be stopped here before it
    // sizes the vector.
    limitCheck(count);
    std::vector<uint16_t> narrow(static_cast<size_t>(count));
    // Fills narrow with the 16-bit indices while checking them; on failure nothing has been stored
    // yet.
    if (!track32(source, narrow.data(), count))
        return false;
    return storeIndices(narrow.data(), start, count);
}

} // namespace tapestry

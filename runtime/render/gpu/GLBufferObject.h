/*
 * Declares the renderer's vertex or index buffer, which pairs a GL name with its element layout,
 * and a small growable array template. The buffer keeps a plain pointer to its renderer, so the
 * renderer has to outlive it.
 */
#pragma once

#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/GPURenderer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tapestry {

class GLRenderer;

// A vertex or index buffer of the renderer; its GL name goes back to the renderer's free list.
class GLBufferObject final : public GPUBuffer {
public:
    explicit GLBufferObject(GLRenderer& renderer, GLuint name)
        : m_renderer(&renderer)
        , m_name(name)
    {
    }
    ~GLBufferObject() override;
    GLBufferObject(const GLBufferObject&) = delete;
    GLBufferObject& operator=(const GLBufferObject&) = delete;

    bool hasName() const override { return m_name != 0; }
    void setVertexData(int32_t componentBytes, int32_t components, int32_t count, const void* data) override;
    void setIndexData(int32_t count, const uint16_t* data) override;
    void bind();
    void unbind();
    int32_t elementCount() const { return m_count; }
    int32_t components() const { return m_components; }
    void releaseName();
    GLuint name() const { return m_name; }

private:
    // The kind decides the GL binding point: zero is a vertex buffer, anything else an index
    // buffer.
    GLenum target() const { return m_kind ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER; }
    GLRenderer* m_renderer;
    GLuint m_name;
    int32_t m_count = 0;
    int32_t m_components = 0;
    int32_t m_elementSize = 0;
    int32_t m_kind = 0;
};

// A growable array {items, capacity, count}: reserve grows to max(16, count + n), at least doubling.
template <typename T> class RendererArray {
public:
    ~RendererArray() { delete[] m_items; }
    // Stops the process when more than 0x3fffffff items are asked for (the allocation limit).
    void reserve(int32_t n)
    {
        // The sum is formed in 64 bits so that a large n can't wrap around and slip under the
        // limit.
        if (n < 0 || static_cast<int64_t>(m_count) + n > 0x3fffffff)
            std::abort();
        // The comparison is strict, so one slot stays spare: going from 15 to 16 items at capacity
        // 16 already grows the array to 32.
        if (m_count + n < m_capacity)
            return;
        int32_t wanted = std::max(16, m_count + n);
        wanted = std::max(wanted, m_capacity * 2);
        T* items = new T[static_cast<size_t>(wanted)]();
        for (int32_t i = 0; i < m_count; ++i)
            items[i] = m_items[i];
        delete[] m_items;
        m_items = items;
        m_capacity = wanted;
    }
    void push(const T& item)
    {
        reserve(1);
        m_items[m_count++] = item;
    }
    // The array must not be empty; neither this nor back() checks it.
    T pop() { return m_items[--m_count]; }
    void removeAt(int32_t index)
    {
        // Moves the later items down one place, so their order is kept but their indices change.
        // The index must be below the count.
        for (int32_t i = index; i + 1 < m_count; ++i)
            m_items[i] = m_items[i + 1];
        --m_count;
    }
    int32_t indexOf(const T& item) const
    {
        for (int32_t i = 0; i < m_count; ++i)
            if (m_items[i] == item)
                return i;
        return -1;
    }
    // Keeps the storage and the old items; only the count is reset, so refilling needs no new
    // allocation.
    void clear() { m_count = 0; }
    T& operator[](int32_t i) { return m_items[i]; }
    const T& operator[](int32_t i) const { return m_items[i]; }
    int32_t count() const { return m_count; }
    int32_t capacity() const { return m_capacity; }
    T& back() { return m_items[m_count - 1]; }

private:
    T* m_items = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
};

} // namespace tapestry

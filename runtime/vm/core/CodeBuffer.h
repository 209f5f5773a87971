#pragma once

#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>

namespace mvmplus {

// The bytes of one ABC block. A buffer over a compiled-in block points at the program's static
// bytes; any other owns a copy, which it frees when it dies or when released.
class CodeBuffer : public tbgc::GCVirtualObject {
public:
    static CodeBuffer* newStatic(tbgc::GC* gc, const uint8_t* bytes, uint32_t length);
    static CodeBuffer* newCopy(tbgc::GC* gc, const uint8_t* bytes, uint32_t length);
    ~CodeBuffer() override;

    const uint8_t* bytes() const { return m_bytes; }
    uint32_t length() const { return m_length; }
    // The bytes live as long as the program.
    bool isStatic() const { return m_static; }
    // Overwrites and frees an owned copy now (a static buffer is left as it is).
    void release();

private:
    CodeBuffer(const uint8_t* bytes, uint32_t length, bool isStatic)
        : m_bytes(bytes)
        , m_length(length)
        , m_static(isStatic)
    {
    }

    const uint8_t* m_bytes;
    uint32_t m_length;
    bool m_static;
};

} // namespace mvmplus

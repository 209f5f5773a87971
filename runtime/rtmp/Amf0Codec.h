#pragma once

#include "runtime/foundation/memory/GCRoot.h"

#include <cstdint>
#include <vector>

namespace tapestry {
class ScriptAtom;
}

namespace mvmplus {

// The growable big-endian byte buffer the AMF0 codec writes into.
class ByteBuffer {
public:
    void append(const void* bytes, uint32_t count);
    void writeU8(uint8_t value) { m_bytes.push_back(value); }
    void writeU32BE(uint32_t value);
    // Overwrites four bytes at an offset already written with a big-endian value.
    void patchU32BE(uint32_t offset, uint32_t value);
    uint32_t length() const { return static_cast<uint32_t>(m_bytes.size()); }
    const uint8_t* data() const { return m_bytes.data(); }

private:
    std::vector<uint8_t> m_bytes;
};

// The older model's AMF0 codec, as far as the net codec builds on it: the byte buffer it writes,
// the input it reads (with its position), the owning player and the strict-array flag, and the
// operations it calls for values it hands to the script VM. This codec handles no value itself
// (the older model's values are not built yet); the script-VM codecs override the operations. It is
// a collector root: the readers and writers it holds keep their tables alive through it.
class Amf0Codec : public tbgc::GCRoot {
public:
    // An encoder (no input) or a decoder over the bytes (not copied; they outlive the codec).
    Amf0Codec(tbgc::GC* gc, void* player, bool strictArrays, const uint8_t* input = nullptr, uint32_t length = 0);
    ~Amf0Codec() override;

    virtual void encodeValue(tapestry::ScriptAtom* holder);
    // Answers whether a record was written.
    virtual bool encodeChangedProperties(tapestry::ScriptAtom* owner);
    virtual void decodeValue(tapestry::ScriptAtom* holder);
    virtual void decodeTypedObject(tapestry::ScriptAtom* holder);
    virtual void decodeXmlDocument(tapestry::ScriptAtom* holder);

    ByteBuffer& buffer() { return m_buffer; }
    void* player() const { return m_player; }
    bool strictArrays() const { return m_strictArrays; }
    const uint8_t* input() const { return m_input; }
    uint32_t inputLength() const { return m_inputLength; }
    uint32_t position() const { return m_position; }
    void setPosition(uint32_t position) { m_position = position; }

private:
    ByteBuffer m_buffer;
    void* m_player;
    bool m_strictArrays;
    const uint8_t* m_input;
    uint32_t m_inputLength;
    uint32_t m_position = 0;
};

} // namespace mvmplus

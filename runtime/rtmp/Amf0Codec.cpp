#include "runtime/rtmp/Amf0Codec.h"

#include <cstring>

namespace mvmplus {

void ByteBuffer::append(const void* bytes, uint32_t count)
{
    const auto* first = static_cast<const uint8_t*>(bytes);
    m_bytes.insert(m_bytes.end(), first, first + count);
}

void ByteBuffer::writeU32BE(uint32_t value)
{
    uint8_t bytes[4] = { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
    append(bytes, 4);
}

void ByteBuffer::patchU32BE(uint32_t offset, uint32_t value)
{
    uint8_t bytes[4] = { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
    std::memcpy(m_bytes.data() + offset, bytes, 4);
}

Amf0Codec::Amf0Codec(tbgc::GC* gc, void* player, bool strictArrays, const uint8_t* input, uint32_t length)
    : GCRoot(gc)
    , m_player(player)
    , m_strictArrays(strictArrays)
    , m_input(input)
    , m_inputLength(length)
{
}

Amf0Codec::~Amf0Codec() = default;

void Amf0Codec::encodeValue(tapestry::ScriptAtom*) { }
bool Amf0Codec::encodeChangedProperties(tapestry::ScriptAtom*) { return false; }
void Amf0Codec::decodeValue(tapestry::ScriptAtom*) { }
void Amf0Codec::decodeTypedObject(tapestry::ScriptAtom*) { }
void Amf0Codec::decodeXmlDocument(tapestry::ScriptAtom*) { }

} // namespace mvmplus

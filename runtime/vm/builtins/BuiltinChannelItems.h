#pragma once

#include "runtime/vm/base/Atom.h"
#include "runtime/vm/workers/ChannelItem.h"

#include <cstdint>
#include <vector>

namespace mvmplus {

class Toplevel;

// The channel item of a value of the builtin classes (BuiltinServices::makeChannelItem): null for
// undefined; booleans, integers and numbers by value; a ByteArray's item (ByteArrayChannelItem.h);
// a Mutex's or a Condition's shared state; any other value serialized.
tapestry::ChannelItem* makeBuiltinChannelItem(Toplevel* toplevel, Atom value);

// A value written in a byte array's object encoding: the bytes belong to no collector, and each
// toAtom reads a fresh copy of the value in the receiving toplevel (its reader's errors reach the
// caller).
class SerializedChannelItem final : public tapestry::ChannelItem {
public:
    SerializedChannelItem(uint32_t objectEncoding, const uint8_t* bytes, uint32_t length);
    // The value as the toplevel writes it in the ByteArray class's default object encoding.
    static SerializedChannelItem* fromValue(Toplevel* toplevel, Atom value);

    Atom toAtom(Toplevel* toplevel) override;

    uint32_t objectEncoding() const { return m_objectEncoding; }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    uint32_t m_objectEncoding;
    std::vector<uint8_t> m_bytes;
};

} // namespace mvmplus

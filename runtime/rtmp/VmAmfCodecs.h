#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/rtmp/Amf0Codec.h"
#include "runtime/vm/builtins/PlayerAmf.h"

namespace mvmplus {

class NetCodecHost;

// The AMF codec's byte buffer as a stream the AMF writers write through.
class CodecOutput final : public DataOutput {
public:
    CodecOutput(Toplevel* toplevel, ByteBuffer* buffer)
        : m_toplevel(toplevel)
        , m_buffer(buffer)
    {
    }
    Toplevel* toplevel() const override { return m_toplevel; }
    void write(const void* source, uint32_t count) override { m_buffer->append(source, count); }

private:
    Toplevel* m_toplevel;
    ByteBuffer* m_buffer;
};

// The AMF codec's input as a stream the AMF readers read from, sharing the codec's position.
class CodecInput final : public DataInput {
public:
    CodecInput(Toplevel* toplevel, Amf0Codec* codec)
        : m_toplevel(toplevel)
        , m_codec(codec)
    {
    }
    Toplevel* toplevel() const override { return m_toplevel; }
    uint32_t bytesAvailable() const override;
    void read(void* destination, uint32_t count) override;

private:
    Toplevel* m_toplevel;
    Amf0Codec* m_codec;
};

// The net encoder: the older model's AMF0 codec extended with an AMF3 writer (the player's hook)
// and an AMF0 writer (strict arrays as the codec allows), both appending to the codec's buffer and
// keeping their reference tables for the codec's life, and its owner (the native object of a
// NetConnection, NetStream or SharedObject, whose toplevel the writers use).
class VmAmfEncoder final : public Amf0Codec {
public:
    VmAmfEncoder(tbgc::GC* gc, BaseObject* owner, void* player, NetCodecHost* host, bool strictArrays);
    ~VmAmfEncoder() override;

    // A holder carrying an older-model object: the script-VM value it wraps (undefined for any other
    // object), in AMF0 when the owner's encoding is below 3, else as 0x11 and AMF3. A script
    // exception goes to the player's handling and the holder is released.
    void encodeValue(tapestry::ScriptAtom* holder) override;
    // One record per changed property of the owner (a remote shared object): type 3 and the value
    // for a defined value, type 10 without value for null and undefined; function values are left
    // alone. Answers whether a record was written.
    bool encodeChangedProperties(tapestry::ScriptAtom* owner) override;

    AmfSerializer& amf3Writer() { return m_amf3; }
    AmfSerializer& amf0Writer() { return m_amf0; }

private:
    void writeValue(Atom value, int32_t encoding);

    tbgc::GCMember<BaseObject> m_owner;
    NetCodecHost* m_host;
    CodecOutput m_output;
    PlayerAmfSerializer m_amf3;
    PlayerAmfSerializer m_amf0;
};

// The net decoder: the older model's AMF0 decoder extended with an AMF3 reader (the player's hook)
// and an AMF0 reader over the same input, and its owner. Each value read is stored into the holder
// as a new older-model object that wraps it; a script exception goes to the player's handling and
// the holder is released.
class VmAmfDecoder final : public Amf0Codec {
public:
    VmAmfDecoder(tbgc::GC* gc, BaseObject* owner, const uint8_t* input, uint32_t length, void* player,
        NetCodecHost* host, bool strictArrays);
    // Over an older-model player: its AMF0 values are read as the player's own objects.
    VmAmfDecoder(tbgc::GC* gc, BaseObject* owner, const uint8_t* input, uint32_t length,
        tapestry::ClassicPlayer& player, NetCodecHost* host, bool strictArrays);
    ~VmAmfDecoder() override;

    // AMF0 when the owner's encoding is below 3, else AMF3 (the 0x11 before it already read).
    void decodeValue(tapestry::ScriptAtom* holder) override;
    // The body of an AMF0 marker 16 (alias, properties, end).
    void decodeTypedObject(tapestry::ScriptAtom* holder) override;
    // The body of an AMF0 marker 15.
    void decodeXmlDocument(tapestry::ScriptAtom* holder) override;

private:
    template <class Read> void decodeInto(tapestry::ScriptAtom* holder, Read read);

    tbgc::GCMember<BaseObject> m_owner;
    NetCodecHost* m_host;
    CodecInput m_inputStream;
    PlayerAmfDeserializer m_amf3;
    PlayerAmfDeserializer m_amf0;
};

// An owning reference to one net encoder or decoder: the codec is dropped with the reference.
class AmfCodecRef {
public:
    AmfCodecRef() = default;
    ~AmfCodecRef();
    AmfCodecRef(const AmfCodecRef&) = delete;
    AmfCodecRef& operator=(const AmfCodecRef&) = delete;

    // A VmAmfEncoder when an owner is given (its host must be given too), else a plain older-model
    // codec.
    static void makeEncoder(
        AmfCodecRef& reference, tbgc::GC* gc, BaseObject* owner, void* player, NetCodecHost* host, bool strictArrays);
    static void makeDecoder(AmfCodecRef& reference, tbgc::GC* gc, BaseObject* owner, const uint8_t* input,
        uint32_t length, void* player, NetCodecHost* host, bool strictArrays);
    // The same over an older-model player, whose objects the AMF0 values become.
    static void makeDecoder(AmfCodecRef& reference, tbgc::GC* gc, BaseObject* owner, const uint8_t* input,
        uint32_t length, tapestry::ClassicPlayer& player, NetCodecHost* host, bool strictArrays);

    Amf0Codec* codec() const { return m_codec; }

private:
    void reset(Amf0Codec* codec);

    Amf0Codec* m_codec = nullptr;
};

} // namespace mvmplus

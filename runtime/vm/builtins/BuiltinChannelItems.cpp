/*
 * Turns a value into an item that can leave its toplevel, and turns the item back into an atom in
 * another. makeBuiltinChannelItem tests the kind of the value and picks the item class; the
 * receiving side then calls toAtom with its own toplevel, where new objects are made. Simple
 * values and shared states are held directly, while the fallback writes the value to bytes through
 * one ByteArrayBuffer and reads them back through another.
 */
#include "runtime/vm/builtins/BuiltinChannelItems.h"

#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayChannelItem.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/ConditionClass.h"
#include "runtime/vm/builtins/MutexClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/workers/ConditionState.h"
#include "runtime/vm/workers/MutexState.h"

#include <cstring>

namespace mvmplus {

namespace {

class BooleanItem final : public tapestry::ChannelItem {
public:
    explicit BooleanItem(bool value)
        : m_value(value)
    {
    }
    Atom toAtom(Toplevel*) override { return m_value ? trueAtom : falseAtom; }

private:
    bool m_value;
};

class IntegerItem final : public tapestry::ChannelItem {
public:
    explicit IntegerItem(int32_t value)
        : m_value(value)
    {
    }
    Atom toAtom(Toplevel* toplevel) override { return intAtom(toplevel->core(), m_value); }

private:
    int32_t m_value;
};

class NumberItem final : public tapestry::ChannelItem {
public:
    explicit NumberItem(double value)
        : m_value(value)
    {
    }
    Atom toAtom(Toplevel* toplevel) override { return allocDoubleAtom(toplevel->core(), m_value); }

private:
    double m_value;
};

// Holds the state rather than the sender's MutexObject, so the object that forState answers in the
// receiving toplevel stands for the same state as the sender's.
class MutexItem final : public tapestry::ChannelItem {
public:
    explicit MutexItem(tapestry::MutexState* state)
        : m_state(state)
    {
    }
    Atom toAtom(Toplevel* toplevel) override { return MutexObject::forState(toplevel, m_state.get())->toAtom(); }

private:
    tapestry::FixedHeapRef<tapestry::MutexState> m_state;
};

class ConditionItem final : public tapestry::ChannelItem {
public:
    explicit ConditionItem(tapestry::ConditionState* state)
        : m_state(state)
    {
    }
    Atom toAtom(Toplevel* toplevel) override { return ConditionObject::forState(toplevel, m_state.get())->toAtom(); }

private:
    tapestry::FixedHeapRef<tapestry::ConditionState> m_state;
};

} // namespace

SerializedChannelItem::SerializedChannelItem(uint32_t objectEncoding, const uint8_t* bytes, uint32_t length)
    : m_objectEncoding(objectEncoding)
    , m_bytes(bytes, bytes + length)
{
}

SerializedChannelItem* SerializedChannelItem::fromValue(Toplevel* toplevel, Atom value)
{
    auto* byteArrays = static_cast<ByteArrayClass*>(toplevel->builtinClass(builtin::ClassNumber::ByteArray));
    uint32_t encoding = byteArrays->m_slots._defaultObjectEncoding;
    // Lives only for this call; the item's constructor copies the bytes into its own vector before
    // the buffer and its block go away.
    ByteArrayBuffer written(toplevel);
    toplevel->writeObject(encoding, static_cast<DataOutput*>(&written), value);
    return new SerializedChannelItem(encoding, written.data(), written.length());
}

Atom SerializedChannelItem::toAtom(Toplevel* toplevel)
{
    ByteArrayBuffer input(toplevel);
    if (!m_bytes.empty())
        input.write(m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
    // The write left the position at the end, where bytesAvailable is 0; the reader has to start
    // at the first byte.
    input.setPosition(0);
    // The encoding that travelled with the bytes is used, not the default of the receiving
    // ByteArray class, which may differ from the sender's.
    input.setObjectEncoding(m_objectEncoding);
    return toplevel->readObject(m_objectEncoding, static_cast<DataInput*>(&input));
}

tapestry::ChannelItem* makeBuiltinChannelItem(Toplevel* toplevel, Atom value)
{
    if (atomIsUndefined(value))
        return nullptr;
    if (atomIsBoolean(value))
        return new BooleanItem(value == trueAtom);
    if (atomIsInteger(value))
        return new IntegerItem(atomIntegerValue(value));
    if (atomIsDouble(value))
        return new NumberItem(atomDoubleValue(value));
    if (atomIsObject(value)) {
        BaseObject* object = atomObject(value);
        // Comes first, so an object that makes its own item is never caught by the class tests
        // below.
        if (auto* source = dynamic_cast<tapestry::ChannelItemSource*>(object))
            return source->makeChannelItem();
        if (auto* bytes = dynamic_cast<ByteArrayObject*>(object))
            return bytes->toChannelItem();
        if (auto* mutex = dynamic_cast<MutexObject*>(object))
            return new MutexItem(mutex->state());
        if (auto* condition = dynamic_cast<ConditionObject*>(object))
            return new ConditionItem(condition->state());
    }
    // Reached by objects that match none of the tests above as well as by atoms of the remaining
    // kinds.
    return SerializedChannelItem::fromValue(toplevel, value);
}

} // namespace mvmplus

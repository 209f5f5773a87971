#pragma once

#include "generated/api/ApiLibrary/Objects/Sample.h"
#include "generated/api/ApiLibrary/Slots/NewObjectSample.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/DynamicPropertyTable.h"
#include "runtime/vm/core/MultinameTable.h"

namespace mvmplus {
class Sampler;
class Toplevel;
class Traits;
} // namespace mvmplus

namespace tapestry {

// What lumen.sampler::getMemberNames answers: a for-each over the names (QName objects) of a type's
// members, its own first, then each base's.
class MemberNameIterator final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    ~MemberNameIterator() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static MemberNameIterator* create(mvmplus::Toplevel* toplevel, mvmplus::Traits* traits);

    int32_t nextNameIndex(int32_t index) override;
    mvmplus::Atom nextName(int32_t index) override;
    mvmplus::Atom nextValue(int32_t index) override;

private:
    const mvmplus::BindingTable* tableAt(uint32_t level) const;
    bool advance();

    // Where Object's traits, which the iterator is made with, keep the inline dynamic table: the
    // base object makes the table there, so the iterator's own members come after it.
    [[maybe_unused]] alignas(
        mvmplus::DynamicPropertyTable) unsigned char m_objectTable[sizeof(mvmplus::DynamicPropertyTable)];
    tbgc::GCMember<mvmplus::Traits> m_traits;
    uint32_t m_level = 0;
    uint32_t m_entry = 0;
    int32_t m_lastIndex = 0;
};

class NewObjectSampleClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// What lumen.sampler::_getSamples answers: a for-each over the VM sampler's samples as they stand
// when it is made (their count and the buffer's generation), each read from the buffer and made
// into a Sample, NewObjectSample or DeleteObjectSample when it is reached. A clear, a stop or a
// restart of the sampler ends it at the next step; a for-in finds no names.
class SampleIterator final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    static SampleIterator* create(mvmplus::Toplevel* toplevel, const mvmplus::Sampler& sampler);

    int32_t nextNameIndex(int32_t index) override;
    mvmplus::Atom nextName(int32_t index) override;
    mvmplus::Atom nextValue(int32_t index) override;

private:
    // The core's sampler while its buffer is the one this iterator started on, else null.
    mvmplus::Sampler* sameSampler();

    // As MemberNameIterator: the base object's inline dynamic table comes first.
    [[maybe_unused]] alignas(
        mvmplus::DynamicPropertyTable) unsigned char m_objectTable[sizeof(mvmplus::DynamicPropertyTable)];
    uint64_t m_generation = 0;
    const uint8_t* m_position = nullptr;
    uint32_t m_remaining = 0;
};

// A lumen.sampler::NewObjectSample: the Sample fields, the sampled object (weakly held), its size as
// recorded and the record's id and type.
class NewObjectSampleObject final : public mvmplus::api::generated::SampleObject {
public:
    NewObjectSampleObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~NewObjectSampleObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The object while it lives, else undefined.
    mvmplus::Atom object() const;
    void setObject(mvmplus::Atom object);
    uint64_t rawSize() const { return m_rawSize; }
    void setRawSize(uint64_t size) { m_rawSize = size; }

    mvmplus::api::NewObjectSampleInstanceSlots m_slots;

private:
    tbgc::GCMember<tbgc::GCWeakRef> m_object;
    mvmplus::Atom m_objectKind = 0;
    uint64_t m_rawSize = 0;
};

// What the sampler counts for a value: 8 for a double, an object's, string's or namespace's own
// size, 4 for anything else.
double sampledSize(mvmplus::Atom value);

} // namespace tapestry

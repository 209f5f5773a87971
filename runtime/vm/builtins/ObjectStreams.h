#pragma once

#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

class AmfDeserializer;
class AmfSerializer;

// The class objects of ObjectOutput, ObjectInput and DynamicPropertyOutput: scripts cannot make
// their instances (ArgumentError 2012); the AMF writer and reader make them natively.
class ObjectOutputClass : public ClassClosure {
public:
    explicit ObjectOutputClass(VTable* classVTable);
};

class ObjectInputClass : public ClassClosure {
public:
    explicit ObjectInputClass(VTable* classVTable);
};

class DynamicPropertyOutputClass : public ClassClosure {
public:
    explicit DynamicPropertyOutputClass(VTable* classVTable);
};

// The stream an AMF3 writer hands to writeExternal: its writes join the writer's output and
// reference tables. The writer detaches it when the call ends, so one kept by a script no longer
// reaches a writer that is gone (every call then raises EOFError 2030: the stream has ended).
class ObjectOutputObject : public BaseObject {
public:
    using BaseObject::BaseObject;
    static ObjectOutputObject* create(Toplevel* toplevel, AmfSerializer* writer);

    // The writer; EOFError 2030 once detached.
    AmfSerializer& writer();
    void detach() { m_writer = nullptr; }

private:
    AmfSerializer* m_writer = nullptr;
};

// The stream an AMF3 reader hands to readExternal; detached like ObjectOutputObject (its reads then
// raise EOFError 2030).
class ObjectInputObject : public BaseObject {
public:
    using BaseObject::BaseObject;
    static ObjectInputObject* create(Toplevel* toplevel, AmfDeserializer* reader);

    AmfDeserializer& reader();
    void detach() { m_reader = nullptr; }

private:
    AmfDeserializer* m_reader = nullptr;
};

// What the writers hand to an installed dynamic property writer: writeDynamicProperty forwards to
// the writer's operation while it is attached, and does nothing after.
class DynamicPropertyOutputObject : public BaseObject {
public:
    using BaseObject::BaseObject;
    static DynamicPropertyOutputObject* create(Toplevel* toplevel, AmfSerializer* writer);

    AmfSerializer* writer() const { return m_writer; }
    void detach() { m_writer = nullptr; }

private:
    AmfSerializer* m_writer = nullptr;
};

} // namespace mvmplus

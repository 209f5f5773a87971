#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/Walker.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of JSON's internal Walker, which visits parsed values for a reviver.
class WalkerClass : public ClassClosure {
public:
    explicit WalkerClass(VTable* classVTable);
};

// A walker: a script object whose one slot is the reviver function (a counted reference).
class WalkerObject : public BaseObject {
public:
    WalkerObject(VTable* vtable, BaseObject* delegate);
    // Releases the reviver.
    ~WalkerObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // Stores the reviver slot (a counted reference; a method closure may stand for the function).
    void setReviver(FunctionObject* reviver);

    builtin::WalkerInstanceSlots m_slots;
};

} // namespace mvmplus

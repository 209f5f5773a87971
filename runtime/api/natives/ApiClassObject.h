#pragma once

#include "runtime/vm/core/ClassClosure.h"

namespace tapestry {

// The class object of a native API class, made by the class's factory when the VM first needs the
// class in a toplevel: the class-closure part, then the prototype, a new plain Object (its delegate
// is Object's prototype; it is never an instance of the class). A class with class-level state
// derives from it: its members start null and its values that need the finished class object are
// stored in its own constructor, after the prototype; its destructor gives them up before this one
// drops the prototype; its tracer marks them after the class closure's. State lives on the class
// object, so each toplevel has its own and it is freed once, with the class object.
class ApiClassObject : public mvmplus::ClassClosure {
public:
    explicit ApiClassObject(mvmplus::VTable* classVTable);
    ~ApiClassObject() override;
};

// The class object of a class declared `[DeclaredStatics]`: it holds the class's static slots as
// `m_slots`, which start, are released and are marked by the functions libgen writes for their
// struct; the generated class initialiser stores their declared values.
template <typename Slots> class ApiSlotsClassObject : public ApiClassObject {
public:
    explicit ApiSlotsClassObject(mvmplus::VTable* classVTable)
        : ApiClassObject(classVTable)
    {
        startClassSlots(m_slots);
    }
    ~ApiSlotsClassObject() override { releaseClassSlots(m_slots); }
    bool gcTrace(tbgc::GC* gc, size_t cursor) override
    {
        traceClassSlots(gc, m_slots);
        return ApiClassObject::gcTrace(gc, cursor);
    }

    Slots m_slots {};
};

} // namespace tapestry

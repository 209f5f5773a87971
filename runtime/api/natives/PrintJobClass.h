#pragma once

#include "generated/api/ApiLibrary/Slots/PrintJob.h"
#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

// The class object of lumen.printing::PrintJob: a plain prototype. Its instances are made only in
// the application's main player (its construction check, MainPlayerChecks.cpp).
class PrintJobClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A PrintJob: a script object with one counted value slot of its own (null at first) and its script
// slots (the stub-property store).
class PrintJobObject final : public mvmplus::BaseObject {
public:
    PrintJobObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~PrintJobObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::Atom pending() const { return m_pending; }

    mvmplus::api::PrintJobInstanceSlots m_slots {};

private:
    mvmplus::Atom m_pending;
};

} // namespace tapestry

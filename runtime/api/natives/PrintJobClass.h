#pragma once

#include "runtime/vm/core/ClassClosure.h"

namespace tapestry {

// The class object of lumen.printing::PrintJob: a plain prototype, and instances only in the
// application's main player.
class PrintJobClass final : public mvmplus::ClassClosure {
public:
    explicit PrintJobClass(mvmplus::VTable* classVTable);
    ~PrintJobClass() override;

    // In any other player than the main one (a worker's): IllegalOperationError 3731, raised before
    // anything is allocated.
    static mvmplus::BaseObject* createInstance(mvmplus::ClassClosure* cls);
};

// A PrintJob: a script object with one counted value slot of its own (null at first).
class PrintJobObject final : public mvmplus::BaseObject {
public:
    PrintJobObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~PrintJobObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::Atom pending() const { return m_pending; }

private:
    mvmplus::Atom m_pending;
};

} // namespace tapestry

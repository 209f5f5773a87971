#pragma once

#include "generated/api/ApiLibrary/Slots/Vector3D.h"
#include "runtime/vm/core/ClassClosure.h"

namespace tapestry {

// The class object of lumen.geom::Vector3D: its prototype is a new plain object; it holds the three
// axis constants its class initialiser makes (shared, mutable vectors).
class Vector3DClass final : public mvmplus::ClassClosure {
public:
    explicit Vector3DClass(mvmplus::VTable* classVTable);
    ~Vector3DClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::api::Vector3DClassSlots m_slots {};
};

// A Vector3D: a script object delegating to its class's prototype, its components held natively.
class Vector3DObject final : public mvmplus::BaseObject {
public:
    Vector3DObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);

    mvmplus::api::Vector3DInstanceSlots m_slots {};
};

} // namespace tapestry

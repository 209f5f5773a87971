#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/services/Window.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class WindowInitOptionsClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.display::NativeWindowInitOptions: its options record (made with the object; the platform
// window made from the options shares it) and the owner window.
class WindowObject;

class WindowInitOptionsObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    ~WindowInitOptionsObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    WindowObject* owner() const;
    void setOwner(WindowObject* owner);

    std::shared_ptr<WindowOptionsRecord> m_options = std::make_shared<WindowOptionsRecord>();
    tbgc::GCMember<mvmplus::BaseObject> m_owner;
};

} // namespace tapestry

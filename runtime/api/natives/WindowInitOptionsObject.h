#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>

namespace tapestry {

class WindowInitOptionsClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The options a native window is made with, as codes: type 0 "normal", 1 "lightweight", 2
// "utility", 3 "modal"; system chrome 0 "standard", 1 "alternate", 2 "utility", 3 "none"; render
// mode 0 "auto", 1 "cpu", 2 "gpu", 3 "direct"; and four flags.
struct WindowOptionsRecord {
    int32_t type = 0;
    int32_t systemChrome = 0;
    int32_t renderMode = 0;
    bool transparent = false;
    bool minimizable = true;
    bool maximizable = true;
    bool resizable = true;
};

// A lumen.display::NativeWindowInitOptions: its options record and the owner window (a plain
// reference; the window's own native type is not written yet, so it is held as a script object).
class WindowInitOptionsObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    ~WindowInitOptionsObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    WindowOptionsRecord m_options;
    tbgc::GCMember<mvmplus::BaseObject> m_owner;
};

} // namespace tapestry

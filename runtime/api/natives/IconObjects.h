#pragma once

#include "generated/api/ApiLibrary/Objects/Icon.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"

namespace tapestry {

// The icons of lumen.desktop. This platform has no platform icons (the application object's icon
// is null, no window shows an icon), so each answers as an icon without one.

// A lumen.desktop::NativeWindowIcon: the bitmaps Array as last set; width and height 0.
class WindowIconObject final : public mvmplus::api::generated::IconObject {
public:
    using IconObject::IconObject;
    ~WindowIconObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    tbgc::GCMember<mvmplus::ArrayObject> m_bitmaps;
};

// A lumen.desktop::SystemTrayIcon: its tooltip as last set; its bitmaps, size and menu are the
// platform icon's, so setting them does nothing and they read an empty Array, 0 and null.
class SystemTrayIconObject final : public mvmplus::api::generated::IconObject {
public:
    using IconObject::IconObject;
    ~SystemTrayIconObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    tbgc::GCMember<mvmplus::String> m_tooltip;
};

// A lumen.desktop::DockIcon: as the tray icon without a tooltip; a bounce does nothing.
class DockIconObject final : public mvmplus::api::generated::IconObject {
public:
    using IconObject::IconObject;
};

} // namespace tapestry

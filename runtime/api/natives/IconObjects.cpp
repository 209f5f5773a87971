// The natives of the icons of lumen.desktop as icons without a platform icon.

#include "runtime/api/natives/IconObjects.h"

#include "generated/api/ApiLibrary/DockIcon.h"
#include "generated/api/ApiLibrary/NativeWindowIcon.h"
#include "generated/api/ApiLibrary/SystemTrayIcon.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/core/Toplevel.h"

namespace tapestry {

WindowIconObject::~WindowIconObject() { m_bitmaps = nullptr; }

bool WindowIconObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The array is marked in the step with cursor 0 alone; each step, that one included, then
    // passes to the base class with the same cursor.
    if (cursor == 0)
        gc->markObject(m_bitmaps.get());
    return IconObject::gcTrace(gc, cursor);
}

SystemTrayIconObject::~SystemTrayIconObject() { m_tooltip = nullptr; }

bool SystemTrayIconObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // Same scheme as the window icon: the tooltip is marked once, at cursor 0.
    if (cursor == 0)
        gc->markObject(m_tooltip.get());
    return IconObject::gcTrace(gc, cursor);
}

} // namespace tapestry

namespace mvmplus::api::native {

namespace {

// Makes a new array at each call, from the Array class of the object's own toplevel. A script that
// pushes into the array it was given therefore changes only that array; the next read is empty
// again.
ArrayObject* newEmptyIconArray(BaseObject* self) { return ArrayClass::of(self->toplevel())->newArrayWithCapacity(0); }

} // namespace

// ---- NativeWindowIcon ----

ArrayObject* NativeWindowIcon_bitmaps_get(tapestry::WindowIconObject* self) { return self->m_bitmaps.get(); }
// Keeps the reference itself, so the getter hands back the very array that was set, and null after
// null was set.
void NativeWindowIcon_bitmaps_set(tapestry::WindowIconObject* self, ArrayObject* value) { self->m_bitmaps = value; }
// Does not depend on m_bitmaps: the size stays 0 after bitmaps were set.
int32_t NativeWindowIcon_width_get(tapestry::WindowIconObject*) { return 0; }
int32_t NativeWindowIcon_height_get(tapestry::WindowIconObject*) { return 0; }

// ---- SystemTrayIcon ----

ArrayObject* SystemTrayIcon_bitmaps_get(tapestry::SystemTrayIconObject* self) { return newEmptyIconArray(self); }
// The argument is dropped without a look at it, so null raises no error here.
void SystemTrayIcon_bitmaps_set(tapestry::SystemTrayIconObject*, ArrayObject*) { }
int32_t SystemTrayIcon_width_get(tapestry::SystemTrayIconObject*) { return 0; }
int32_t SystemTrayIcon_height_get(tapestry::SystemTrayIconObject*) { return 0; }
String* SystemTrayIcon_tooltip_get(tapestry::SystemTrayIconObject* self) { return self->m_tooltip.get(); }
// The one property of the tray icon that holds state: the getter reads this member back, null
// included.
void SystemTrayIcon_tooltip_set(tapestry::SystemTrayIconObject* self, String* value) { self->m_tooltip = value; }
tapestry::MenuObject* SystemTrayIcon_menu_get(tapestry::SystemTrayIconObject*) { return nullptr; }
void SystemTrayIcon_menu_set(tapestry::SystemTrayIconObject*, tapestry::MenuObject*) { }

// ---- DockIcon ----

ArrayObject* DockIcon_bitmaps_get(tapestry::DockIconObject* self) { return newEmptyIconArray(self); }
// Nothing is stored, since DockIconObject has no members of its own to keep or trace.
void DockIcon_bitmaps_set(tapestry::DockIconObject*, ArrayObject*) { }
int32_t DockIcon_width_get(tapestry::DockIconObject*) { return 0; }
int32_t DockIcon_height_get(tapestry::DockIconObject*) { return 0; }
tapestry::MenuObject* DockIcon_menu_get(tapestry::DockIconObject*) { return nullptr; }
void DockIcon_menu_set(tapestry::DockIconObject*, tapestry::MenuObject*) { }
// The String argument is not checked, so no value of it raises an error.
void DockIcon_bounce(tapestry::DockIconObject*, String*) { }

} // namespace mvmplus::api::native

// The natives of lumen.display::NativeWindowInitOptions: the type, system chrome and render mode
// names (any other text raises ArgumentError 2004), the four flags and the owner.

#include "runtime/api/natives/WindowInitOptionsObject.h"

#include "runtime/api/natives/WindowObject.h"

#include "generated/api/ApiLibrary/NativeWindowInitOptions.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace tapestry {

// The record is shared, so the reset gives up this object's reference only; a platform window that
// holds the record keeps it.
WindowInitOptionsObject::~WindowInitOptionsObject()
{
    m_owner = nullptr;
    m_options.reset();
}

WindowObject* WindowInitOptionsObject::owner() const { return static_cast<WindowObject*>(m_owner.get()); }

void WindowInitOptionsObject::setOwner(WindowObject* owner) { m_owner = owner; }

bool WindowInitOptionsObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The owner is a collected object held by this one, so it has to be marked here, on the first
    // tracing step.
    if (cursor == 0)
        gc->markObject(m_owner.get());
    return BaseObject::gcTrace(gc, cursor);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::WindowInitOptionsObject;

namespace {

using Record = tapestry::WindowOptionsRecord;

// Getters turn the stored code into its name through the same table that setOption searches, so a
// name and its code cannot drift apart.
String* optionName(WindowInitOptionsObject* self, Record::Names& names, int32_t code)
{
    return self->core()->internConstantString(Record::nameOf(names, code));
}

void setOption(WindowInitOptionsObject* self, Record::Names& names, String* value, int32_t& code)
{
    // The index of the matching name is the code that is stored: text equal to names[2] stores 2.
    // Each table passed in must have four entries. A null value skips the loop and ends in the
    // same error as unknown text, and a refused value leaves the old code untouched.
    for (int32_t i = 0; value && i < 4; ++i) {
        if (value->equalsLatin1(names[i])) {
            code = i;
            return;
        }
    }
    self->toplevel()->throwArgumentError(kErrorInvalidParameter);
}

} // namespace

String* NativeWindowInitOptions_systemChrome_get(WindowInitOptionsObject* self)
{
    return optionName(self, Record::systemChromeNames(), self->m_options->systemChrome);
}
void NativeWindowInitOptions_systemChrome_set(WindowInitOptionsObject* self, String* value)
{
    setOption(self, Record::systemChromeNames(), value, self->m_options->systemChrome);
}
String* NativeWindowInitOptions_type_get(WindowInitOptionsObject* self)
{
    return optionName(self, Record::typeNames(), self->m_options->type);
}
void NativeWindowInitOptions_type_set(WindowInitOptionsObject* self, String* value)
{
    setOption(self, Record::typeNames(), value, self->m_options->type);
}
String* NativeWindowInitOptions_renderMode_get(WindowInitOptionsObject* self)
{
    return optionName(self, Record::renderModeNames(), self->m_options->renderMode);
}
void NativeWindowInitOptions_renderMode_set(WindowInitOptionsObject* self, String* value)
{
    // Only the spelling is checked here. Whether the mode suits the player is decided in
    // WindowObject::initialise, for windows after the first.
    setOption(self, Record::renderModeNames(), value, self->m_options->renderMode);
}

// The name serves both as part of the native's name and as the field of the record, so each use
// below must match a field of WindowOptionsRecord exactly.
#define TAPESTRY_OPTION_FLAG(name)                                                                                     \
    bool NativeWindowInitOptions_##name##_get(WindowInitOptionsObject* self) { return self->m_options->name; }         \
    void NativeWindowInitOptions_##name##_set(WindowInitOptionsObject* self, bool value)                               \
    {                                                                                                                  \
        self->m_options->name = value;                                                                                 \
    }
TAPESTRY_OPTION_FLAG(transparent)
TAPESTRY_OPTION_FLAG(minimizable)
TAPESTRY_OPTION_FLAG(maximizable)
TAPESTRY_OPTION_FLAG(resizable)
#undef TAPESTRY_OPTION_FLAG

tapestry::WindowObject* NativeWindowInitOptions_owner_get(WindowInitOptionsObject* self) { return self->owner(); }
// The owner is kept on this script object and is not written into the shared record.
void NativeWindowInitOptions_owner_set(WindowInitOptionsObject* self, tapestry::WindowObject* value)
{
    self->setOwner(value);
}

} // namespace mvmplus::api::native

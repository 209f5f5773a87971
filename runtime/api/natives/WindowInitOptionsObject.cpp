// The natives of lumen.display::NativeWindowInitOptions: the type, system chrome and render mode
// names (any other text raises ArgumentError 2004), the four flags and the owner.

#include "runtime/api/natives/WindowInitOptionsObject.h"

#include "generated/api/ApiLibrary/NativeWindowInitOptions.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace tapestry {

WindowInitOptionsObject::~WindowInitOptionsObject() { m_owner = nullptr; }

bool WindowInitOptionsObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_owner.get());
    return BaseObject::gcTrace(gc, cursor);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::WindowInitOptionsObject;

namespace {

constexpr const char* kTypes[] = { "normal", "lightweight", "utility", "modal" };
constexpr const char* kSystemChromes[] = { "standard", "alternate", "utility", "none" };
constexpr const char* kRenderModes[] = { "auto", "cpu", "gpu", "direct" };

// The name of a stored code; the first name for a code outside the table.
String* optionName(WindowInitOptionsObject* self, const char* const (&names)[4], int32_t code)
{
    return self->core()->internConstantString(names[code >= 0 && code < 4 ? code : 0]);
}

void setOption(WindowInitOptionsObject* self, const char* const (&names)[4], String* value, int32_t& code)
{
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
    return optionName(self, kSystemChromes, self->m_options.systemChrome);
}
void NativeWindowInitOptions_systemChrome_set(WindowInitOptionsObject* self, String* value)
{
    setOption(self, kSystemChromes, value, self->m_options.systemChrome);
}
String* NativeWindowInitOptions_type_get(WindowInitOptionsObject* self)
{
    return optionName(self, kTypes, self->m_options.type);
}
void NativeWindowInitOptions_type_set(WindowInitOptionsObject* self, String* value)
{
    setOption(self, kTypes, value, self->m_options.type);
}
String* NativeWindowInitOptions_renderMode_get(WindowInitOptionsObject* self)
{
    return optionName(self, kRenderModes, self->m_options.renderMode);
}
void NativeWindowInitOptions_renderMode_set(WindowInitOptionsObject* self, String* value)
{
    setOption(self, kRenderModes, value, self->m_options.renderMode);
}

#define TAPESTRY_OPTION_FLAG(name)                                                                                     \
    bool NativeWindowInitOptions_##name##_get(WindowInitOptionsObject* self) { return self->m_options.name; }          \
    void NativeWindowInitOptions_##name##_set(WindowInitOptionsObject* self, bool value)                               \
    {                                                                                                                  \
        self->m_options.name = value;                                                                                  \
    }
TAPESTRY_OPTION_FLAG(transparent)
TAPESTRY_OPTION_FLAG(minimizable)
TAPESTRY_OPTION_FLAG(maximizable)
TAPESTRY_OPTION_FLAG(resizable)
#undef TAPESTRY_OPTION_FLAG

// The window's native type is not written yet: the binding hands over the script object as it is.
WindowObject* NativeWindowInitOptions_owner_get(WindowInitOptionsObject* self)
{
    return reinterpret_cast<WindowObject*>(self->m_owner.get());
}
void NativeWindowInitOptions_owner_set(WindowInitOptionsObject* self, WindowObject* value)
{
    self->m_owner = reinterpret_cast<BaseObject*>(value);
}

} // namespace mvmplus::api::native

// The option and shell classes in script: the context-menu item sets (every getter false, every
// setter ignored), the accessibility defaults, PrintJobOptions' checked print method, the shader
// shells, NativeWindowInitOptions' defaults and NativeWindow's constructor.

#include "generated/api/ApiLibrary/AccessibilityImplementation.h"
#include "generated/api/ApiLibrary/AccessibilityProperties.h"
#include "generated/api/ApiLibrary/ContextMenuBuiltInItems.h"
#include "generated/api/ApiLibrary/ContextMenuClipboardItems.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuBuiltInItems.h"
#include "generated/api/ApiLibrary/Ids/Shader.h"
#include "generated/api/ApiLibrary/Ids/ShaderData.h"
#include "generated/api/ApiLibrary/Ids/ShaderJob.h"
#include "generated/api/ApiLibrary/NativeWindow.h"
#include "generated/api/ApiLibrary/NativeWindowInitOptions.h"
#include "generated/api/ApiLibrary/Objects/AccessibilityImplementation.h"
#include "generated/api/ApiLibrary/Objects/AccessibilityProperties.h"
#include "generated/api/ApiLibrary/Objects/ContextMenuBuiltInItems.h"
#include "generated/api/ApiLibrary/Objects/ContextMenuClipboardItems.h"
#include "generated/api/ApiLibrary/Objects/PrintJobOptions.h"
#include "generated/api/ApiLibrary/PrintJobOptions.h"
#include "generated/api/ApiLibrary/Shader.h"
#include "generated/api/ApiLibrary/ShaderData.h"
#include "generated/api/ApiLibrary/ShaderInput.h"
#include "generated/api/ApiLibrary/ShaderJob.h"
#include "generated/api/ApiLibrary/ShaderParameter.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/library/ReceiverCalls.h"
#include "runtime/api/natives/ShaderJobObject.h"
#include "runtime/api/natives/ShaderObjects.h"
#include "runtime/api/natives/WindowInitOptionsObject.h"
#include "runtime/api/natives/WindowObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>

namespace mvmplus::api::compiled {

using generated::AccessibilityImplementationObject;
using generated::AccessibilityPropertiesObject;
using generated::ContextMenuBuiltInItemsObject;
using generated::ContextMenuClipboardItemsObject;
using generated::PrintJobOptionsObject;

// ---- ContextMenuBuiltInItems, ContextMenuClipboardItems ----

void ContextMenuBuiltInItems_constructor(ContextMenuBuiltInItemsObject*, MethodEnv*) { }
// The names are pasted together, so (ContextMenuBuiltInItems, save) yields
// ContextMenuBuiltInItems_save_get and ContextMenuBuiltInItems_save_set. The object type is pasted
// too, so each class used here needs its Object name brought in by a using declaration above.
// Neither half touches the object: a script that sets save to true still reads back false.
#define TAPESTRY_INERT_FLAG(Class, name)                                                                               \
    bool Class##_##name##_get(Class##Object*, MethodEnv*) { return false; }                                            \
    void Class##_##name##_set(Class##Object*, bool, MethodEnv*) { }
TAPESTRY_INERT_FLAG(ContextMenuBuiltInItems, save)
TAPESTRY_INERT_FLAG(ContextMenuBuiltInItems, zoom)
TAPESTRY_INERT_FLAG(ContextMenuBuiltInItems, quality)
TAPESTRY_INERT_FLAG(ContextMenuBuiltInItems, play)
TAPESTRY_INERT_FLAG(ContextMenuBuiltInItems, loop)
TAPESTRY_INERT_FLAG(ContextMenuBuiltInItems, rewind)
TAPESTRY_INERT_FLAG(ContextMenuBuiltInItems, forwardAndBack)
TAPESTRY_INERT_FLAG(ContextMenuBuiltInItems, print)
TAPESTRY_INERT_FLAG(ContextMenuClipboardItems, cut)
TAPESTRY_INERT_FLAG(ContextMenuClipboardItems, copy)
TAPESTRY_INERT_FLAG(ContextMenuClipboardItems, paste)
TAPESTRY_INERT_FLAG(ContextMenuClipboardItems, clear)
TAPESTRY_INERT_FLAG(ContextMenuClipboardItems, selectAll)
#undef TAPESTRY_INERT_FLAG

// A set has no state: a copy is a new set.
ContextMenuBuiltInItemsObject* ContextMenuBuiltInItems_clone(ContextMenuBuiltInItemsObject* self, MethodEnv*)
{
    // The cast is unchecked and holds only because the class number asked for and the type cast to
    // name the same class. Nothing is read from self here, so the flags need no copying.
    return static_cast<ContextMenuBuiltInItemsObject*>(
        atomObject(events::constructApi(self, ClassNumber::ContextMenuBuiltInItems)));
}

void ContextMenuClipboardItems_constructor(ContextMenuClipboardItemsObject*, MethodEnv*) { }
// Unlike the clone of the built-in items, this one makes no object and gives script null, so a
// caller has to be ready for null.
ContextMenuClipboardItemsObject* ContextMenuClipboardItems_clone(ContextMenuClipboardItemsObject*, MethodEnv*)
{
    return nullptr;
}

// ---- AccessibilityProperties, AccessibilityImplementation ----

void AccessibilityProperties_constructor(AccessibilityPropertiesObject* self, MethodEnv*)
{
    // One interned empty string serves all three text slots, so name, description and shortcut
    // read as "" and not as null until something is assigned to them.
    String* empty = self->core()->internConstantString("");
    events::storeRef(self->m_slots.name, empty);
    events::storeRef(self->m_slots.description, empty);
    events::storeRef(self->m_slots.shortcut, empty);
    // The flags are plain values and are assigned directly; only the string slots above, which
    // hold references, go through storeRef.
    self->m_slots.silent = false;
    self->m_slots.forceSimple = false;
    self->m_slots.noAutoLabeling = false;
}

void AccessibilityImplementation_constructor(AccessibilityImplementationObject* self, MethodEnv*)
{
    // The defaults are set for each instance. The trailing underscore in errno_ keeps the slot's
    // name apart from errno, which the C library defines as a macro.
    self->m_slots.stub = false;
    self->m_slots.errno_ = 0;
}

namespace {

// The noreturn mark lets accRole and accState end in this call without a return statement,
// although both are declared to give a uint32_t. It holds only as long as throwPlayerError does
// not come back. The empty list means that the message gets no arguments.
[[noreturn]] void throwNotOverridden(BaseObject* self, int32_t id)
{
    tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassError, id, {});
}

// The receiver's property of the name, looked up at run time (ReferenceError 1069 on a class
// without it).
Atom selectionProperty(BaseObject* self, const char* name)
{
    // The name is interned and paired with the public namespace, so only a public property can
    // match. The Multiname lives on the stack and is lent to the lookup for the length of this
    // call.
    MvmCore* core = self->core();
    Multiname property(core->findPublicNamespace(), core->internStringLatin1(name));
    return self->toplevel()->lookupGetProperty(self->toAtom(), &property, self->vtable());
}

} // namespace

// There is no default role to fall back on: the base version raises an error for whatever child ID
// it gets, so a class that is asked for its role has to override it. accState below follows the
// same rule, with its own error number.
uint32_t AccessibilityImplementation_get_accRole(AccessibilityImplementationObject* self, uint32_t, MethodEnv*)
{
    throwNotOverridden(self, tapestry::kErrorAccRoleNotOverridden);
}
// Null stands for "no name" here. The value and default action getters answer in the same way, so
// these three can be left alone by a subclass, while role and state can not.
String* AccessibilityImplementation_get_accName(AccessibilityImplementationObject*, uint32_t, MethodEnv*)
{
    return nullptr;
}
String* AccessibilityImplementation_get_accValue(AccessibilityImplementationObject*, uint32_t, MethodEnv*)
{
    return nullptr;
}
uint32_t AccessibilityImplementation_get_accState(AccessibilityImplementationObject* self, uint32_t, MethodEnv*)
{
    throwNotOverridden(self, tapestry::kErrorAccStateNotOverridden);
}
String* AccessibilityImplementation_get_accDefaultAction(AccessibilityImplementationObject*, uint32_t, MethodEnv*)
{
    return nullptr;
}
// Doing nothing is the default: the child ID is ignored and no error is raised.
void AccessibilityImplementation_accDoDefaultAction(AccessibilityImplementationObject*, uint32_t, MethodEnv*) { }
bool AccessibilityImplementation_isLabeledBy(AccessibilityImplementationObject*, tapestry::RectangleObject*, MethodEnv*)
{
    return false;
}
// The answer is null and not an empty array, so a caller has to test it before reading a length.
// accSelection below does the same.
ArrayObject* AccessibilityImplementation_getChildIDArray(AccessibilityImplementationObject*, MethodEnv*)
{
    return nullptr;
}
// The result is an atom and not a typed object, so the null has to be spelled as nullObjectAtom;
// script sees null, not undefined.
Atom AccessibilityImplementation_accLocation(AccessibilityImplementationObject*, uint32_t, MethodEnv*)
{
    return nullObjectAtom;
}
ArrayObject* AccessibilityImplementation_get_accSelection(AccessibilityImplementationObject*, MethodEnv*)
{
    return nullptr;
}
uint32_t AccessibilityImplementation_get_accFocus(AccessibilityImplementationObject*, MethodEnv*) { return 0; }
void AccessibilityImplementation_accSelect(AccessibilityImplementationObject*, uint32_t, uint32_t, MethodEnv*) { }
// The property looked up has no "get_" in its name, so the lookup asks for something other than
// this method. A subclass supplies the index by having a public selectionAnchorIndex; the active
// index works in the same way.
Atom AccessibilityImplementation_get_selectionAnchorIndex(AccessibilityImplementationObject* self, MethodEnv*)
{
    return selectionProperty(self, "selectionAnchorIndex");
}
Atom AccessibilityImplementation_get_selectionActiveIndex(AccessibilityImplementationObject* self, MethodEnv*)
{
    return selectionProperty(self, "selectionActiveIndex");
}

// ---- PrintJobOptions ----

void PrintJobOptions_constructor(PrintJobOptionsObject* self, bool printAsBitmap, MethodEnv*)
{
    // Only these two slots are set. _printMethod is left as the object was created, so no check
    // runs on it during construction.
    self->m_slots.printAsBitmap = printAsBitmap;
    // NaN marks the resolution as not set. It compares unequal even to itself, so code that looks
    // for it needs an isnan test and not ==.
    self->m_slots.pixelsPerInch = std::nan("");
}

String* PrintJobOptions_printMethod_get(PrintJobOptionsObject* self, MethodEnv*) { return self->m_slots._printMethod; }

// The value is stored first; one that is not "auto", "bitmap" or "vector" (null included) then
// raises ArgumentError 2008 and stays stored.
void PrintJobOptions_printMethod_set(PrintJobOptionsObject* self, String* value, MethodEnv*)
{
    events::storeRef(self->m_slots._printMethod, value);
    // The null test has to stand first, because equalsLatin1 is called on the value itself.
    if (value && (value->equalsLatin1("auto") || value->equalsLatin1("bitmap") || value->equalsLatin1("vector")))
        return;
    self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, "printMethod");
}

// ---- Shader, ShaderData, ShaderInput, ShaderParameter ----

using tapestry::ShaderDataObject;
using tapestry::ShaderInputObject;
using tapestry::ShaderObject;
using tapestry::ShaderParameterObject;

// Byte code that is given goes through the byteCode setter.
void Shader_constructor(ShaderObject* self, ByteArrayObject* code, MethodEnv*)
{
    // Without byte code the setter is skipped and no ShaderData is made. Passing null to the
    // setter is a different case: it still constructs a ShaderData, whose native then raises the
    // error.
    if (code)
        callOwn(self, Dispatch::Shader_byteCode_set, { code->toAtom() });
}
void Shader_classInit(tapestry::ShaderClass*, MethodEnv*) { }
// A new ShaderData of the byte code replaces the shader's data, through the data setter.
void Shader_byteCode_set(ShaderObject* self, ByteArrayObject* code, MethodEnv*)
{
    // The ShaderData is built before the data setter is called. If its constructor throws, the
    // setter is not reached and the shader keeps the data it had.
    Atom data = events::constructApi(self, ClassNumber::ShaderData, { code ? code->toAtom() : nullObjectAtom });
    callOwn(self, Dispatch::Shader_data_set, { data });
}

// No null check here: the native raises it.
void ShaderData_constructor(ShaderDataObject* self, ByteArrayObject* byteCode, MethodEnv*)
{
    native::ShaderData__setByteCode(self, byteCode);
}
void ShaderData_classInit(tapestry::ShaderDataClass*, MethodEnv*) { }
void ShaderInput_constructor(ShaderInputObject*, MethodEnv*) { }
void ShaderInput_classInit(tapestry::ShaderInputClass*, MethodEnv*) { }
void ShaderParameter_constructor(ShaderParameterObject*, MethodEnv*) { }
void ShaderParameter_classInit(tapestry::ShaderParameterClass*, MethodEnv*) { }

// The four arguments go through the job's setters.
void ShaderJob_constructor(
    tapestry::ShaderJobObject* self, ShaderObject* shader, Atom target, int32_t width, int32_t height, MethodEnv* env)
{
    // The dispatcher part is set up before any setter runs. An exception from one setter skips
    // those after it, so a bad shader means that target, width and height are not set.
    EventDispatcher_constructor(self, nullptr, env);
    // A null shader is still handed to the setter, as a null atom, unlike the byte code in
    // Shader's constructor, which is skipped when null.
    callOwn(self, Dispatch::ShaderJob_shader_set, { shader ? shader->toAtom() : nullObjectAtom });
    callOwn(self, Dispatch::ShaderJob_target_set, { target });
    callOwn(self, Dispatch::ShaderJob_width_set, { intAtom(self->core(), width) });
    callOwn(self, Dispatch::ShaderJob_height_set, { intAtom(self->core(), height) });
}
void ShaderJob_classInit(tapestry::ShaderJobClass*, MethodEnv*) { }

// ---- NativeWindowInitOptions ----

// The system chrome, transparency and the three window controls through the natives, in this order;
// type, owner and render mode keep the record's first values.
void NativeWindowInitOptions_constructor(tapestry::WindowInitOptionsObject* self, MethodEnv*)
{
    native::NativeWindowInitOptions_systemChrome_set(self, self->core()->internConstantString("standard"));
    native::NativeWindowInitOptions_transparent_set(self, false);
    native::NativeWindowInitOptions_resizable_set(self, true);
    native::NativeWindowInitOptions_maximizable_set(self, true);
    native::NativeWindowInitOptions_minimizable_set(self, true);
}
void NativeWindowInitOptions_classInit(tapestry::WindowInitOptionsClass*, MethodEnv*) { }

// ---- NativeWindow ----

// A dispatcher of its own events, then the window's initialisation as a window made by a constructor.
void NativeWindow_constructor(
    tapestry::WindowObject* self, tapestry::WindowInitOptionsObject* initOptions, MethodEnv* env)
{
    // The dispatcher part is set up before the window's own initialisation, so a failure there
    // comes after the event side is in place.
    EventDispatcher_constructor(self, nullptr, env);
    // initOptions goes on as it came, null included; no check is made at this level.
    native::NativeWindow__init(self, initOptions, true);
}
void NativeWindow_classInit(tapestry::WindowClass*, MethodEnv*) { }
// The state is asked of the window object at each read; no copy is held in a slot that would have
// to be kept in step with close.
bool NativeWindow_closed_get(tapestry::WindowObject* self, MethodEnv*) { return self->isClosed(); }
void NativeWindow_close(tapestry::WindowObject* self, MethodEnv*) { self->close(); }

} // namespace mvmplus::api::compiled

// The compiled bodies of the system package's small classes: the constant classes, the System and
// IME facades (IME is not supported here: it is never enabled and keeps no conversion mode),
// JPEGLoaderContext, and the sampler's record classes and the trace facade.

#include "generated/api/ApiLibrary/Accessibility.h"
#include "generated/api/ApiLibrary/ClassFactory.h"
#include "generated/api/ApiLibrary/CustomActions.h"
#include "generated/api/ApiLibrary/DeleteObjectSample.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/FSCommand.h"
#include "generated/api/ApiLibrary/IME.h"
#include "generated/api/ApiLibrary/IMEConversionMode.h"
#include "generated/api/ApiLibrary/ImageDecodingPolicy.h"
#include "generated/api/ApiLibrary/JPEGLoaderContext.h"
#include "generated/api/ApiLibrary/LoaderContext.h"
#include "generated/api/ApiLibrary/MessageChannelState.h"
#include "generated/api/ApiLibrary/NewObjectSample.h"
#include "generated/api/ApiLibrary/Objects/DeleteObjectSample.h"
#include "generated/api/ApiLibrary/Objects/JPEGLoaderContext.h"
#include "generated/api/ApiLibrary/Objects/Sample.h"
#include "generated/api/ApiLibrary/Objects/StackFrame.h"
#include "generated/api/ApiLibrary/Sample.h"
#include "generated/api/ApiLibrary/Security.h"
#include "generated/api/ApiLibrary/SecurityPanel.h"
#include "generated/api/ApiLibrary/SecurityPrivilege.h"
#include "generated/api/ApiLibrary/StackFrame.h"
#include "generated/api/ApiLibrary/System.h"
#include "generated/api/ApiLibrary/Telemetry.h"
#include "generated/api/ApiLibrary/TouchscreenType.h"
#include "generated/api/ApiLibrary/Trace.h"
#include "generated/api/ApiLibrary/WorkerState.h"
#include "generated/api/ApiLibrary/XMLUI.h"
#include "runtime/api/natives/SamplerObjects.h"
#include "runtime/api/natives/SecurityClass.h"
#include "runtime/api/natives/SecurityDomainObject.h"
#include "runtime/api/natives/SystemClass.h"
#include "runtime/api/natives/TelemetryClass.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MvmCore.h"

#include <cmath>
#include <limits>
#include <string>

namespace mvmplus::api::compiled {

// Makes the empty constructor of one class by pasting the class name in front of _constructor.
// These classes keep nothing per instance, so one shared shape is enough. A class that needs
// instance set-up should be taken out of the list and given a written-out function.
#define TAPESTRY_CONSTANTS(Name)                                                                                       \
    void Name##_constructor(BaseObject*, MethodEnv*) { }
// Each use defines a complete function and therefore takes no semicolon. The macro is undefined
// after the list, which keeps its name from reaching later code.
TAPESTRY_CONSTANTS(MessageChannelState)
TAPESTRY_CONSTANTS(SecurityPanel)
TAPESTRY_CONSTANTS(SecurityPrivilege)
TAPESTRY_CONSTANTS(IMEConversionMode)
TAPESTRY_CONSTANTS(ImageDecodingPolicy)
TAPESTRY_CONSTANTS(TouchscreenType)
TAPESTRY_CONSTANTS(WorkerState)
#undef TAPESTRY_CONSTANTS

// Security and System are never constructed: all they have are statics.
void Security_constructor(BaseObject*, MethodEnv*) { }

void System_constructor(BaseObject*, MethodEnv*) { }

// The heap's pages in use, in bytes, as an unsigned integer (wrapping past 4 GB).
uint32_t System_static_totalMemory_get(tapestry::SystemClass* self, MethodEnv*)
{
    // The native reports the size as a double, which holds byte counts beyond 32 bits exactly for
    // any realistic heap.
    double bytes = native::System_static_totalMemoryNumber_get(self);
    // Converting a double outside the range of uint32_t is undefined in C++, so the value is
    // reduced below 2^32 first. For example, 5368709120 bytes (5 GB) leave a remainder of
    // 1073741824, which is what the script sees.
    return static_cast<uint32_t>(std::fmod(bytes, 4294967296.0));
}

void IME_constructor(tapestry::IMEObject*, MethodEnv*) { }

void IME_classInit(tapestry::IMEClass*, MethodEnv*) { }

// Matches the other members, which accept calls and do nothing: a script that tests this first can
// skip the input method code altogether.
bool IME_static_isSupported_get(tapestry::IMEClass*, MethodEnv*) { return false; }

bool IME_static_enabled_get(tapestry::IMEClass*, MethodEnv*) { return false; }

// The value is ignored without an error, so setting true and reading the property back still gives
// false.
void IME_static_enabled_set(tapestry::IMEClass*, bool, MethodEnv*) { }

// Null stands for no mode at all. A value given to the setter below is not kept, so it never comes
// back from here.
String* IME_static_conversionMode_get(tapestry::IMEClass*, MethodEnv*) { return nullptr; }

void IME_static_conversionMode_set(tapestry::IMEClass*, String*, MethodEnv*) { }

// The text is dropped. A caller gets a normal return and no sign that no composition took place.
void IME_static_setCompositionString(tapestry::IMEClass*, String*, MethodEnv*) { }

void IME_static_doConversion(tapestry::IMEClass*, MethodEnv*) { }

void IME_static_compositionSelectionChanged(tapestry::IMEClass*, int32_t, int32_t, MethodEnv*) { }

void IME_static_compositionAbandoned(tapestry::IMEClass*, MethodEnv*) { }

// Runs the base constructor on the same object and then fills the one field this class adds. The
// filter strength is stored exactly as passed, with no clamping, so whoever reads the slot has to
// cope with values out of range, NaN included.
void JPEGLoaderContext_constructor(generated::JPEGLoaderContextObject* self, double deblockingFilter,
    bool checkPolicyFile, tapestry::ApplicationDomainObject* applicationDomain,
    tapestry::SecurityDomainObject* securityDomain, MethodEnv* env)
{
    // The base part comes first, as in a script's super call, so the policy flag and the two
    // domains are in place before the derived field is written.
    LoaderContext_constructor(self, checkPolicyFile, applicationDomain, securityDomain, env);
    self->m_slots.deblockingFilter = deblockingFilter;
}

} // namespace mvmplus::api::compiled

// ---- the sampler's records and the trace facade ----

namespace mvmplus::api::compiled {

namespace {

// The value a script's Number field has until something is assigned to it. The constructors below
// write it explicitly, so that an unfilled record reads as NaN and cannot be taken for a genuine
// 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives a string's text as UTF-8, with a null pointer becoming the word "null", as it does when a
// script joins null to a string. StackFrame_toString relies on this for frames without a name.
std::string samplerText(String* text)
{
    if (!text)
        return "null";
    // The buffer owns the converted bytes and ends with this function, so the text is copied into
    // a std::string before returning.
    Utf8StringBuffer buffer(text);
    // The length is passed explicitly, so a text with a zero character inside it is kept whole
    // instead of being cut there.
    return std::string(buffer.data(), static_cast<size_t>(buffer.length()));
}

} // namespace

// Also called by the constructors of the two derived records below, so a change to the time
// default reaches them as well.
void Sample_constructor(generated::SampleObject* self, MethodEnv*) { self->m_slots.time = kNaN; }

void DeleteObjectSample_constructor(generated::DeleteObjectSampleObject* self, MethodEnv* env)
{
    // The base record's time is set first, and then the fields this record adds. Without this call
    // the time would keep whatever the new object started with.
    Sample_constructor(self, env);
    self->m_slots.id = kNaN;
    self->m_slots.size = kNaN;
}

// Among the fields of a frame only scriptID is given a value here. The name, file and line that
// StackFrame_toString reads are not touched.
void StackFrame_constructor(generated::StackFrameObject* self, MethodEnv*) { self->m_slots.scriptID = kNaN; }

// Sets the inherited time and this record's id to NaN. Unlike the record of a deleted object, it
// has no size written here.
void NewObjectSample_constructor(tapestry::NewObjectSampleObject* self, MethodEnv* env)
{
    Sample_constructor(self, env);
    self->m_slots.id = kNaN;
}

void NewObjectSample_classInit(tapestry::NewObjectSampleClass*, MethodEnv*) { }

// Telemetry sends events, so its dispatcher part is prepared on construction. The null argument
// means that no other object stands in as the event target.
void Telemetry_constructor(tapestry::TelemetryObject* self, MethodEnv*) { native::EventDispatcher_ctor(self, nullptr); }

void Telemetry_classInit(tapestry::TelemetryClass*, MethodEnv*) { }

// name "()", then "[file:line]" when the frame has a file.
String* StackFrame_toString(generated::StackFrameObject* self, MethodEnv*)
{
    // The parentheses are added in every case. A name "Foo/bar" gives "Foo/bar()", and a frame
    // with a null name gives "null()".
    std::string text = samplerText(self->m_slots.name) + "()";
    String* file = self->m_slots.file;
    if (file && !file->isEmpty())
        text += "[" + samplerText(file) + ":" + std::to_string(self->m_slots.line) + "]";
    // The count is in UTF-8 bytes, not in characters, which is what size() gives. Passing it keeps
    // the whole text even if a zero byte occurs in it.
    return self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

void ClassFactory_constructor(BaseObject*, MethodEnv*) { }

void Trace_constructor(BaseObject*, MethodEnv*) { }

} // namespace mvmplus::api::compiled

namespace mvmplus::api::compiled {

// Classes of statics only: nothing to construct or to store.
void Accessibility_constructor(BaseObject*, MethodEnv*) { }
void Accessibility_classInit(tapestry::AccessibilityClass*, MethodEnv*) { }
void CustomActions_constructor(BaseObject*, MethodEnv*) { }
void CustomActions_classInit(tapestry::CustomActionsClass*, MethodEnv*) { }
void XMLUI_constructor(BaseObject*, MethodEnv*) { }
void XMLUI_classInit(tapestry::XMLUIClass*, MethodEnv*) { }
void FSCommand_constructor(BaseObject*, MethodEnv*) { }
void FSCommand_classInit(tapestry::FSCommandClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled

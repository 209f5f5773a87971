// The natives of the application object as this platform answers them: no menus, dock or tray
// icons, no default applications, no native windows, no record of user input; the closure the
// scripted half registers hears the player's network changes.

#include "runtime/api/natives/ApplicationObject.h"

#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/api/natives/PlayerIsolate.h"
#include "runtime/api/natives/TimerObject.h"

#include "generated/api/ApiLibrary/NativeApplication.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/services/NativeApplicationObject.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <string>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;

// Gives the services object that the rest of the natives forward to. It is the one the shell gave
// this object's player, or a built-in fallback when the object has no player or the player was
// given none. The result is a reference, so callers chain straight onto it without a null check.
NativeApplicationObject& applicationServices(mvmplus::BaseObject* object)
{
    // Built on the first call and kept until the process ends. Every object without services of
    // its own shares this one instance.
    static NativeApplicationObject fallback { std::string(), std::string() };
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(object);
    NativeApplicationObject* given = player ? player->platformServices().application : nullptr;
    return given ? *given : fallback;
}

ApplicationClass::ApplicationClass(mvmplus::VTable* classVTable)
    : ApiClassObject(classVTable)
{
}

ApplicationClass::~ApplicationClass()
{
    // The slots hold counted references that are stored by hand, so they are given back by hand. A
    // new counted slot needs a release here and a mark in gcTrace.
    tbgc::gcReleaseSlot(&m_slots._instance);
    tbgc::gcReleaseSlot(&m_slots._thisApplicationPath);
}

bool ApplicationClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The slots are marked only on the first step, cursor 0. The base class sees every cursor, and
    // its result goes back to the collector unchanged.
    if (cursor == 0) {
        gc->markObject(m_slots._instance);
        gc->markObject(m_slots._thisApplicationPath);
    }
    return ApiClassObject::gcTrace(gc, cursor);
}

ApplicationObject::ApplicationObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    // This slot holds an atom rather than a pointer, so it is set to the script null explicitly.
    // The other slots keep the value initialisation from the class.
    m_slots.timers = mvmplus::nullObjectAtom;
}

ApplicationObject::~ApplicationObject()
{
    m_networkClosure = nullptr;
    tbgc::gcReleaseSlot(&m_slots.queuedEvents);
    mvmplus::atomReleaseSlot(&m_slots.timers);
    tbgc::gcReleaseSlot(&m_slots.networkChangeTimer);
    tbgc::gcReleaseSlot(&m_slots.presenceChangeTimer);
}

bool ApplicationObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The closure and the parsed descriptor are marked along with the slots, since this object may
    // hold the only reference to them. The timers slot is an atom and needs markAtom instead of
    // markObject.
    if (cursor == 0) {
        gc->markObject(m_networkClosure.get());
        gc->markObject(m_descriptor.get());
        gc->markObject(m_slots.queuedEvents);
        gc->markAtom(m_slots.timers);
        gc->markObject(m_slots.networkChangeTimer);
        gc->markObject(m_slots.presenceChangeTimer);
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

ApplicationObject* ApplicationObject::fromAtom(Atom atom)
{
    // The tag is tested before the atom is read as an object. A number, a string or an object of
    // another class gives null.
    return mvmplus::atomIsObject(atom) ? dynamic_cast<ApplicationObject*>(mvmplus::atomObject(atom)) : nullptr;
}

void ApplicationObject::registerNetworkClosure(BaseObject* closure)
{
    // Null only clears the member and does not unregister this object. A later notice still
    // arrives, finds no closure in onNetworkChanged and ends there.
    m_networkClosure = closure;
    auto* vm = dynamic_cast<PlayerMvmCore*>(core());
    if (ApiEventDispatch* dispatch = closure ? ApiEventDispatch::of(vm) : nullptr)
        dispatch->registerForNetworkChanges(this);
}

void ApplicationObject::noteNetworkChangeInterest()
{
    // Does nothing when no listener is left, so removing the last one does not stop a monitor that
    // is already running.
    if (hasOwnListener(core()->internConstantString("networkChange")))
        applicationServices(this).noteNetworkChangeInterest();
}

mvmplus::BaseObject* ApplicationObject::applicationDescriptor()
{
    // Every caller gets the same XML object, so a change that script makes to it is seen by later
    // readers.
    if (m_descriptor)
        return m_descriptor.get();
    const std::string& text = applicationServices(this).descriptorText();
    // The absence of a descriptor is not remembered; the next call asks the services again.
    if (text.empty())
        return nullptr;
    mvmplus::ClassClosure* xml = toplevel()->builtinClass(mvmplus::kClassXML);
    // Entry 0 is the receiver and is not counted, which is why construct is told of one argument
    // although the array has two entries.
    Atom argv[2]
        = { xml->toAtom(), mvmplus::stringAtom(core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()))) };
    // The member is set only after construct returns. If parsing throws, it stays empty and the
    // next call parses again.
    m_descriptor = mvmplus::atomObject(xml->construct(1, argv));
    return m_descriptor.get();
}

void ApplicationObject::onNetworkChanged()
{
    BaseObject* closure = m_networkClosure.get();
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    if (!closure || !player)
        return;
    mvmplus::MvmCore* vm = core();
    // The notice comes from the platform, outside any script: the closure runs as the code that made
    // the application object.
    SecurityContextTable& contexts = player->securityContexts();
    // Null means that no script is running, and this object's own context then stands in for the
    // length of the call. Otherwise the context already current stays in force.
    SecurityContext* saved = contexts.current();
    if (!saved)
        contexts.setCurrent(securityContext());
    // While it runs, the closure may register a replacement or drop the last other reference to
    // this object. The extra counts keep both alive until the call and any error report are
    // finished.
    incrementRef();
    closure->incrementRef();
    // Each path closes this frame once: endTryFrame after a normal return, beginCatchFrame after a
    // throw.
    mvmplus::ExceptionFrame frame(vm);
    try {
        // The receiver is the script null, and the count of 0 means that no arguments follow it.
        Atom argv[1] = { mvmplus::nullObjectAtom };
        closure->call(0, argv);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        // A script exception is reported here and goes no further, so the counts and the context
        // below are restored after a throw as well.
        frame.beginCatchFrame();
        if (auto* playerCore = dynamic_cast<PlayerMvmCore*>(vm))
            playerCore->handleUncaughtExceptionForObject(vm->currentException(), this);
    }
    // This object's count goes last because it may be the final one. The line after it uses only
    // locals and the player's table, no member.
    closure->decrementRef();
    decrementRef();
    // Puts back null when nothing was running, so the borrowed context does not stay current for
    // whatever runs next.
    contexts.setCurrent(saved);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::ApplicationClass;
using tapestry::ApplicationObject;

// Constructs the application object (its scripted constructor runs) and keeps it as the singleton.
ApplicationObject* NativeApplication_static__createSingleton(ApplicationClass* self)
{
    // The class is the receiver in entry 0, with no arguments after it. The creator passed to
    // constructWith supplies the native instance.
    Atom argv[1] = { self->toAtom() };
    Atom made = self->constructWith(&ClassClosure::createNativeInstance<ApplicationObject>, 0, argv);
    ApplicationObject* application = ApplicationObject::fromAtom(made);
    // A counted store, balanced by the release in the class destructor. A second call replaces the
    // instance held here.
    tbgc::gcStoreCountedRefAt(&self->m_slots._instance, reinterpret_cast<uintptr_t>(application));
    if (auto* player = dynamic_cast<tapestry::PlayerMvmCore*>(self->core()))
        player->setRuntime(application);
    return application;
}

bool NativeApplication_static_initSupportsMenu(ApplicationClass*) { return false; }
bool NativeApplication_static_initSupportsDockIcon(ApplicationClass*) { return false; }
bool NativeApplication_static_initSupportsSystemTrayIcon(ApplicationClass*) { return false; }
bool NativeApplication_static_supportsDefaultApplication_get(ApplicationClass*) { return false; }
bool NativeApplication_static__hasBundleIdentifier(ApplicationClass*) { return false; }

// The application's bundle folder.
String* NativeApplication_static_initThisApplicationPath(ApplicationClass* self)
{
    std::string path = tapestry::bundleRoot();
    return self->core()->newStringUTF8(path.c_str(), static_cast<int32_t>(path.size()));
}

tapestry::MenuObject* NativeApplication_menu_get(ApplicationObject*) { return nullptr; }
void NativeApplication__activate(ApplicationObject*, tapestry::WindowObject*) { }
tapestry::WindowObject* NativeApplication_activeWindow_get(ApplicationObject*) { return nullptr; }

ArrayObject* NativeApplication_openedWindows_get(ApplicationObject* self)
{
    // A new empty array on each call, never null, so script can read its length and may change it
    // without affecting later calls.
    return ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
}

int32_t NativeApplication_timeSinceLastUserInput_get(ApplicationObject* self)
{
    return tapestry::applicationServices(self).timeSinceLastUserInput();
}

// Offered to the application menu, which on this platform takes nothing.
bool NativeApplication_performKeyEquivalent(ApplicationObject* self, tapestry::KeyboardEventObject*)
{
    return tapestry::applicationServices(self).performKeyEquivalent();
}

void NativeApplication_registerClosures(ApplicationObject* self, FunctionObject* closure)
{
    self->registerNetworkClosure(reinterpret_cast<BaseObject*>(closure));
}

bool NativeApplication__isRootPlayer(ApplicationObject* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    // An object without a player is not in the root player, so the answer is false.
    return player && player->isPrimary();
}

// ---- the application's identity and the platform's answers ----

namespace {

String* applicationText(BaseObject* self, const std::string& text)
{
    return self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

// The sandbox type of the code running now, not of the code that made the object. It is 0 when
// there is no player or no running context, and the idle mode natives pass that on to the
// services.
int32_t callerSandbox(BaseObject* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    tapestry::SecurityContext* context = player ? player->securityContexts().current() : nullptr;
    return context ? context->getSandboxType() : 0;
}

} // namespace

bool NativeApplication_static_supportsStartAtLogin_get(ApplicationClass*) { return false; }
void NativeApplication_exit(ApplicationObject* self, int32_t errorCode)
{
    // Called in a worker, the exit ends that worker.
    tapestry::terminateCallingWorker(self->toplevel());
    tapestry::applicationServices(self).exit(errorCode);
}
String* NativeApplication_runtimeVersion_get(ApplicationObject* self)
{
    return self->core()->internConstantString(tapestry::applicationServices(self).runtimeVersion());
}
uint32_t NativeApplication_runtimePatchLevel_get(ApplicationObject* self)
{
    return static_cast<uint32_t>(tapestry::applicationServices(self).runtimePatchLevel());
}
String* NativeApplication_applicationID_get(ApplicationObject* self)
{
    return applicationText(self, tapestry::applicationServices(self).applicationId());
}
String* NativeApplication_publisherID_get(ApplicationObject* self)
{
    return applicationText(self, tapestry::applicationServices(self).publisherId());
}

XMLObject* NativeApplication_applicationDescriptor_get(ApplicationObject* self)
{
    return reinterpret_cast<XMLObject*>(self->applicationDescriptor());
}

bool NativeApplication_autoExit_get(ApplicationObject* self) { return tapestry::applicationServices(self).autoExit(); }
void NativeApplication_autoExit_set(ApplicationObject* self, bool value)
{
    tapestry::applicationServices(self).setAutoExit(value);
}
// No application icon on this platform.
generated::IconObject* NativeApplication_icon_get(ApplicationObject*) { return nullptr; }

String* NativeApplication_systemIdleMode_get(ApplicationObject* self)
{
    tapestry::FileResult<const char*> mode = tapestry::applicationServices(self).systemIdleMode(callerSandbox(self));
    // Any failure to read the mode raises SecurityError 3205. The throw leaves the function, so
    // the result is dereferenced only on success.
    if (!mode)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassSecurityError, 3205, {});
    return self->core()->internConstantString(*mode);
}

void NativeApplication_systemIdleMode_set(ApplicationObject* self, String* value)
{
    // The text is kept in a local so that the pointer handed to the services stays valid during
    // the call. A null value travels as a null pointer, which keeps it distinct from an empty
    // string.
    std::string mode = value ? utf8Text(value) : std::string();
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    tapestry::FileStatus set = tapestry::applicationServices(self).setSystemIdleMode(
        value ? mode.c_str() : nullptr, callerSandbox(self), player && player->isPrimary());
    // Only a security refusal becomes error 3205 here, unlike in the getter. Success and the other
    // kinds of failure both go on to takeFileResult.
    if (!set && set.error().kind() == tapestry::FileError::Security)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassSecurityError, 3205, {});
    tapestry::takeFileResult(self, set);
}

bool NativeApplication_startAtLogin_get(ApplicationObject* self)
{
    return tapestry::applicationServices(self).startAtLogin();
}
void NativeApplication_startAtLogin_set(ApplicationObject* self, bool value)
{
    tapestry::applicationServices(self).setStartAtLogin(value);
}
bool NativeApplication_executeInBackground_get(ApplicationObject* self)
{
    return tapestry::applicationServices(self).executeInBackground();
}
void NativeApplication_executeInBackground_set(ApplicationObject* self, bool value)
{
    tapestry::applicationServices(self).setExecuteInBackground(value);
}

} // namespace mvmplus::api::native

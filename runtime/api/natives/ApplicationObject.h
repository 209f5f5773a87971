#pragma once

#include "generated/api/ApiLibrary/Slots/NativeApplication.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"

namespace tapestry {

class NativeApplicationObject;

// The application's native side that the shell gave the object's player (its identity, descriptor,
// idle mode; PlayerPlatformServices::application); without one, an application without an id answers.
NativeApplicationObject& applicationServices(mvmplus::BaseObject* object);

// The class object of lumen.desktop::NativeApplication: its static slots (the singleton and the
// platform's fixed answers, stored by the class initialiser).
class ApplicationClass final : public ApiClassObject {
public:
    explicit ApplicationClass(mvmplus::VTable* classVTable);
    ~ApplicationClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::api::NativeApplicationClassSlots m_slots {};
};

// The application object, made once per toplevel by `_createSingleton`. It keeps the closure that
// `registerClosures` gives it and hears the player's network-change notices (through the event
// dispatch of its core, ApiEventDispatch): each calls the closure with no arguments (what the
// closure throws is the object's uncaught error).
class ApplicationObject final : public EventDispatcherObject {
public:
    ApplicationObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~ApplicationObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static ApplicationObject* fromAtom(mvmplus::Atom atom);

    // Keeps the closure (null lets the previous one go) and registers for network changes.
    void registerNetworkClosure(mvmplus::BaseObject* closure);
    mvmplus::BaseObject* networkClosure() const { return m_networkClosure.get(); }
    // A network-change notice: the closure runs, as the code that made this object when no code runs.
    void onNetworkChanged();
    // A "networkChange" listener was added or removed: while one is there, the player's
    // network-change monitor is started (once).
    void noteNetworkChangeInterest();
    // The application descriptor's XML, parsed on first use and kept (null without a descriptor).
    mvmplus::BaseObject* applicationDescriptor();

private:
    tbgc::GCMember<mvmplus::BaseObject> m_networkClosure;
    tbgc::GCMember<mvmplus::BaseObject> m_descriptor;

public:
    mvmplus::api::NativeApplicationInstanceSlots m_slots {};
};

} // namespace tapestry

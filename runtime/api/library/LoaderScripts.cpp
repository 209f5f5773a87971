// The scripted half of LoaderInfo: its constructor, the fresh copy of the parameters on every read,
// the uncaught-error dispatcher made on first use, and the refusal of dispatchEvent (the runtime
// sends a LoaderInfo's load events natively).

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/UncaughtErrorEvents.h"
#include "generated/api/ApiLibrary/LoaderInfo.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/LoaderInfoObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api::compiled {

using tapestry::LoaderInfoObject;

void LoaderInfo_classInit(tapestry::LoaderInfoClass*, MethodEnv*) { }

void LoaderInfo_constructor(LoaderInfoObject* self, MethodEnv*)
{
    native::EventDispatcher_ctor(self, nullptr);
    self->makeSharedEvents();
}

// A new plain object on every read, holding the enumerable properties of the native arguments
// under their names as strings (an empty one when there are none).
Atom LoaderInfo_parameters_get(LoaderInfoObject* self, MethodEnv*)
{
    Toplevel* toplevel = self->toplevel();
    ClassClosure* objectClass = toplevel->builtinClass(kClassObject);
    Atom argv[1] = { objectClass->toAtom() };
    Atom copy = objectClass->construct(0, argv);
    Atom args = native::LoaderInfo__getArgs(self);
    if (!atomIsObject(args))
        return copy;
    BaseObject* source = atomObject(args);
    BaseObject* target = atomObject(copy);
    for (int32_t index = source->nextNameIndex(0); index > 0; index = source->nextNameIndex(index)) {
        Atom name = stringAtom(atomToString(self->core(), source->nextName(index)));
        target->setAtomProperty(name, source->getAtomProperty(name));
    }
    return copy;
}

Atom LoaderInfo_uncaughtErrorEvents_get(LoaderInfoObject* self, MethodEnv*)
{
    if (tapestry::EventDispatcherObject* present = native::LoaderInfo__getUncaughtErrorEvents(self))
        return present->toAtom();
    Atom events = events::constructApi(self, ClassNumber::UncaughtErrorEvents);
    native::LoaderInfo__setUncaughtErrorEvents(self, events);
    return events;
}

bool LoaderInfo_dispatchEvent(LoaderInfoObject* self, tapestry::EventObject*, MethodEnv*)
{
    static_cast<tapestry::PlayerToplevel*>(self->toplevel())
        ->throwPlayerError(kClassIllegalOperationError, tapestry::kErrorLoaderInfoMethodUnimplemented, {});
}

} // namespace mvmplus::api::compiled

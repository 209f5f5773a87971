#pragma once

#include "generated/api/ApiLibrary/Slots/Worker.h"
#include "generated/api/ApiLibrary/Slots/WorkerDomain.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/vm/core/ClassClosure.h"

namespace tapestry {

// A class object that makes one instance of its class when it is constructed, as native code makes
// instances of a class that refuses the new operator (its own creator, no arguments), and holds it
// in its static slot `_current` for its whole life.
template <class Slots> class CurrentInstanceClass : public mvmplus::ClassClosure {
public:
    explicit CurrentInstanceClass(mvmplus::VTable* classVTable);
    ~CurrentInstanceClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    Slots m_slots;
};

// The class object of lumen.system::WorkerDomain: its instance is the domain of its own VM, so
// `WorkerDomain.current` is the same object on every read in one VM and another one in each
// worker's VM.
class WorkerDomainClass final : public CurrentInstanceClass<mvmplus::api::WorkerDomainClassSlots> {
public:
    using CurrentInstanceClass::CurrentInstanceClass;
};

// The class object of lumen.system::Worker: its instance is the worker of its own VM.
class WorkerClass final : public CurrentInstanceClass<mvmplus::api::WorkerClassSlots> {
public:
    using CurrentInstanceClass::CurrentInstanceClass;
};

// The class object of lumen.system::MessageChannel: channels are made only by the runtime
// (Worker.createMessageChannel).
class MessageChannelClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A message channel between two workers: an event dispatcher whose listeners are kept by the
// channel's own natives.
class MessageChannelObject final : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
};

} // namespace tapestry

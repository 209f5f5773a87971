// lumen.external::ExtensionContext over the runtime's extension interface: contexts of the
// extensions linked into the application, their calls by name and their status events.

#include "runtime/api/natives/ExtensionContextObject.h"

#include "runtime/api/natives/EventObject.h"

#include "generated/api/ApiLibrary/ExtensionContext.h"
#include "generated/api/ApiLibrary/Ids/StatusEvent.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/services/ExtensionInterface.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"

#include <atomic>

namespace tapestry {

// The target of the messages that deliver a context's status events on the player's thread. The
// context object lets go of it when it goes; the registry then reaps it.
class ExtensionStatusRelay final : public NetworkASync {
public:
    ExtensionStatusRelay(ASyncPlayer* player, ASyncManager* registry, std::shared_ptr<ExtensionContextObject*> owner)
        : NetworkASync(player, registry)
        , m_owner(std::move(owner))
    {
    }
    // It does no background work (it stays idle): finished once its owner went or it was cancelled.
    bool isFinished() override { return *m_owner == nullptr || NetworkASync::isFinished(); }
    ExtensionContextObject* owner() const { return *m_owner; }

private:
    // Shared with the owner, which clears it when it goes (the registry may delete the relay first).
    std::shared_ptr<ExtensionContextObject*> m_owner;
};

namespace {

class DeliverStatus final : public NetworkASyncMessageImpl {
public:
    void run(NetworkASync* target) override
    {
        if (ExtensionContextObject* owner = static_cast<ExtensionStatusRelay*>(target)->owner())
            owner->deliverStatusEvents();
    }
};

} // namespace

ExtensionContextObject::ExtensionContextObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

ExtensionContextObject::~ExtensionContextObject()
{
    if (core) {
        core->setStatusNotifier(nullptr);
        core->dispose();
    }
    if (m_relayOwner)
        *m_relayOwner = nullptr;
}

bool ExtensionContextObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(data.get());
    return EventDispatcherObject::gcTrace(gc, cursor);
}

bool ExtensionContextObject::open(const std::string& extensionId, const std::string& contextType)
{
    const ExtensionEntryPoint* table = linkedExtension(extensionId);
    if (!table)
        return false;
    // A missing initializer is no error: the extension's contexts have no functions.
    std::string entry = extensionEntryPointName(extensionId, "ExtInitializer");
    auto initializer = reinterpret_cast<ExtInitializer>(findExtensionEntryPoint(table, entry.c_str()));
    void* extensionData = nullptr;
    ExtContextInitializer contextInitializer = nullptr;
    ExtContextFinalizer contextFinalizer = nullptr;
    if (initializer)
        initializer(&extensionData, &contextInitializer, &contextFinalizer);
    CorePlayer* player = static_cast<PlayerMvmCore*>(PlayerToplevel::of(this)->core())->player();
    m_relayOwner = std::make_shared<ExtensionContextObject*>(this);
    auto* made = new ExtensionStatusRelay(player, &player->registry(), m_relayOwner);
    core = std::make_unique<ExtensionContextCore>(contextInitializer, contextFinalizer, extensionData, contextType);
    int32_t relay = made->id();
    ASyncManager* registry = &player->registry();
    core->setStatusNotifier([registry, relay] {
        auto* message = new DeliverStatus();
        if (!NetworkASync::postMessageIfRegistered(*registry, message, relay))
            message->dispose();
    });
    return true;
}

void ExtensionContextObject::deliverStatusEvents()
{
    if (!core)
        return;
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    mvmplus::MvmCore* vm = toplevel->core();
    mvmplus::ClassClosure* events = toplevel->apiClass(mvmplus::api::ClassNumber::StatusEvent);
    for (const ExtensionStatusEvent& status : core->takeStatusEvents()) {
        mvmplus::Atom argv[6] = { events->toAtom(), mvmplus::stringAtom(vm->internConstantString("status")),
            mvmplus::falseAtom, mvmplus::falseAtom,
            mvmplus::stringAtom(vm->newStringUTF8(status.code.data(), static_cast<int32_t>(status.code.size()))),
            mvmplus::stringAtom(vm->newStringUTF8(status.level.data(), static_cast<int32_t>(status.level.size()))) };
        mvmplus::Atom event = events->construct(5, argv);
        dispatchEventFunction(static_cast<EventObject*>(mvmplus::atomObject(event)));
    }
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::ExtensionContextObject;
using tapestry::PlayerToplevel;

tapestry::ExtensionContextObject* ExtensionContext_static__createExtensionContext(
    tapestry::ExtensionContextClass* self, String* extensionID, String* contextType)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(self);
    if (!extensionID)
        toplevel->throwPlayerError(kClassArgumentError, mvmplus::kErrorInvalidParameter, { "extensionID" });
    Atom argv[1] = { self->toAtom() };
    auto* made = static_cast<ExtensionContextObject*>(atomObject(self->construct(0, argv)));
    if (!made->open(mvmplus::utf8Text(extensionID), mvmplus::utf8Text(contextType)))
        return nullptr;
    return made;
}

String* ExtensionContext_static__getExtensionDirectory(tapestry::ExtensionContextClass* self, String* extensionID)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(self);
    if (!extensionID)
        toplevel->throwPlayerError(kClassArgumentError, mvmplus::kErrorNullParameter, { "extensionID" });
    // A linked extension has no folder of its own.
    toplevel->throwPlayerError(kClassArgumentError, mvmplus::kErrorInvalidArgumentValue, { "extensionID" });
}

Atom ExtensionContext__call(ExtensionContextObject* self, String* functionName, ArrayObject* args)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(self);
    if (!self->core || self->core->disposed())
        toplevel->throwPlayerError(kClassIllegalOperationError, tapestry::kErrorExtensionDisposed, {});
    std::string name = mvmplus::utf8Text(functionName);
    if (!self->core->hasFunction(name))
        toplevel->throwPlayerError(kClassArgumentError, tapestry::kErrorExtensionMethodNotFound, { name.c_str() });
    std::vector<tapestry::ExtensionValue> arguments;
    uint32_t count = args ? args->getLength() : 0;
    MvmCore* vm = toplevel->core();
    for (uint32_t i = 0; i < count; ++i) {
        Atom value = args->getUintProperty(i);
        if (atomIsNullOrUndefined(value))
            arguments.push_back({});
        else if (atomIsString(value))
            arguments.push_back(tapestry::ExtensionValue::ofString(mvmplus::utf8Text(atomString(value))));
        else if (atomIsInteger(value) || atomIsDouble(value))
            arguments.push_back(tapestry::ExtensionValue::ofInt(atomToInt32(value)));
        else
            arguments.push_back(tapestry::ExtensionValue::ofString(mvmplus::utf8Text(atomToString(vm, value))));
    }
    tapestry::ExtensionContextCore::CallResult result = self->core->call(name, arguments);
    switch (result.value.kind) {
    case tapestry::ExtensionValue::Kind::Int:
        return intAtom(vm, result.value.number);
    case tapestry::ExtensionValue::Kind::String:
        return stringAtom(vm->newStringUTF8(result.value.text.data(), static_cast<int32_t>(result.value.text.size())));
    default:
        return nullObjectAtom;
    }
}

void ExtensionContext_dispose(ExtensionContextObject* self)
{
    if (self->core)
        self->core->dispose();
}

bool ExtensionContext__disposed(ExtensionContextObject* self) { return !self->core || self->core->disposed(); }

Atom ExtensionContext_getMarloweData(ExtensionContextObject* self)
{
    BaseObject* data = self->data.get();
    return data ? data->toAtom() : nullObjectAtom;
}

void ExtensionContext_setMarloweData(ExtensionContextObject* self, Atom data)
{
    self->data = atomIsObject(data) ? atomObject(data) : nullptr;
}

} // namespace mvmplus::api::native

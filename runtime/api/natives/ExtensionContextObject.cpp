// lumen.external::ExtensionContext over the runtime's extension interface: contexts of the
// extensions linked into the application, their calls by name and their status events.

#include "runtime/api/natives/ExtensionContextObject.h"

#include "runtime/api/natives/EventObject.h"

#include "generated/api/ApiLibrary/ExtensionContext.h"
#include "generated/api/ApiLibrary/Ids/StatusEvent.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/HeapStatus.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/services/ExtensionInterface.h"
#include "runtime/services/ExtensionManager.h"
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

// Script values as the extension interface sees them: a handle is the atom word, every null is 0.
class AtomExtensionValues final : public ExtensionValueModel {
public:
    explicit AtomExtensionValues(mvmplus::MvmCore* vm)
        : m_vm(vm)
    {
    }
    static mvmplus::Atom atomOf(ExtObject object)
    {
        return object ? reinterpret_cast<mvmplus::Atom>(object) : mvmplus::nullObjectAtom;
    }
    static ExtObject handleOf(mvmplus::Atom atom)
    {
        return mvmplus::atomIsNull(atom) ? nullptr : reinterpret_cast<ExtObject>(atom);
    }
    Kind kind(ExtObject object) const override
    {
        mvmplus::Atom atom = atomOf(object);
        if (mvmplus::atomIsNull(atom))
            return Kind::Null;
        if (mvmplus::atomIsUndefined(atom))
            return Kind::Undefined;
        if (mvmplus::atomIsBoolean(atom))
            return Kind::Boolean;
        if (mvmplus::atomIsInteger(atom))
            return Kind::Integer;
        if (mvmplus::atomIsDouble(atom))
            return Kind::Double;
        if (mvmplus::atomIsString(atom))
            return Kind::String;
        return Kind::Other;
    }
    bool isImmediate(ExtObject object) const override
    {
        mvmplus::Atom atom = atomOf(object);
        return mvmplus::atomIsNullOrUndefined(atom) || mvmplus::atomIsBoolean(atom) || mvmplus::atomIsInteger(atom);
    }
    double number(ExtObject object) const override { return mvmplus::atomNumberValue(atomOf(object)); }
    std::string utf8(ExtObject object) const override { return mvmplus::utf8Text(mvmplus::atomString(atomOf(object))); }
    ExtObject fromInt32(int32_t value) override { return handleOf(mvmplus::intAtom(m_vm, value)); }

private:
    mvmplus::MvmCore* m_vm;
};

ExtensionContextObject::ExtensionContextObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

ExtensionContextObject::~ExtensionContextObject()
{
    if (core) {
        core->setStatusNotifier(nullptr);
        // Freed undisposed: the context finalizer runs now (the extension's record may be gone already,
        // so only the context's own copy of the finalizer is used).
        core.reset();
    }
    if (m_relayOwner)
        *m_relayOwner = nullptr;
    mvmplus::atomReleaseSlot(&data);
}

bool ExtensionContextObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markAtom(data);
        if (core)
            core->visitHandles([gc](ExtObject object) { gc->markAtom(AtomExtensionValues::atomOf(object)); });
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

void ExtensionContextObject::open(NativeExtension* extension, const std::string& contextType)
{
    extension->ensureInitialized();
    m_player = static_cast<PlayerMvmCore*>(PlayerToplevel::of(this)->core())->player();
    values = std::make_unique<AtomExtensionValues>(PlayerToplevel::of(this)->core());
    core = std::make_unique<ExtensionContextCore>(*values);
    m_relayOwner = std::make_shared<ExtensionContextObject*>(this);
    auto* made = new ExtensionStatusRelay(m_player, &m_player->registry(), m_relayOwner);
    int32_t relay = made->id();
    ASyncManager* registry = &m_player->registry();
    // Set before the context initializer runs: an event it posts arrives once the player next drains
    // its messages.
    core->setStatusNotifier([registry, relay] {
        auto* message = new DeliverStatus();
        if (!NetworkASync::postMessageIfRegistered(*registry, message, relay))
            message->dispose();
    });
    // The core keeps its own copy of the context finalizer: the context may outlive the record.
    core->initialize(
        [extension, &contextType](ExtContext context, uint32_t* count, const ExtNamedFunction** functions) {
            extension->createContext(contextType, context, count, functions);
        },
        extension->contextFinalizer());
}

void ExtensionContextObject::dispose()
{
    if (core)
        core->dispose(m_player && m_player->isClosing());
}

bool ExtensionContextObject::disposed() const { return !core || core->disposed(); }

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

namespace {

tapestry::CorePlayer* extensionPlayer(PlayerToplevel* toplevel)
{
    return static_cast<tapestry::PlayerMvmCore*>(toplevel->core())->player();
}

// The extension of the id in the calling player's table (a player without one, which no shell loaded
// extensions for, finds those linked in without a package), after the primary-player check.
tapestry::NativeExtension* findExtensionFor(PlayerToplevel* toplevel, String* extensionID)
{
    tapestry::CorePlayer* player = extensionPlayer(toplevel);
    if (!player->isPrimary())
        toplevel->throwPlayerError(kClassIllegalOperationError, tapestry::kErrorContextFeatureUnavailable, {});
    if (!extensionID)
        return nullptr;
    std::string id = mvmplus::utf8Text(extensionID);
    tapestry::ExtensionManager* table = tapestry::ExtensionManager::of(player);
    return table ? table->findExtension(id) : tapestry::ExtensionManager::findLinked(id);
}

} // namespace

tapestry::ExtensionContextObject* ExtensionContext_static__createExtensionContext(
    tapestry::ExtensionContextClass* self, String* extensionID, String* contextType)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(self);
    tapestry::NativeExtension* extension = findExtensionFor(toplevel, extensionID);
    if (!extension)
        return nullptr;
    Atom argv[1] = { self->toAtom() };
    auto* made = static_cast<ExtensionContextObject*>(atomObject(self->construct(0, argv)));
    made->open(extension, contextType ? mvmplus::utf8Text(contextType) : std::string());
    return made;
}

String* ExtensionContext_static__getExtensionDirectory(tapestry::ExtensionContextClass* self, String* extensionID)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(self);
    if (!extensionPlayer(toplevel)->isPrimary())
        toplevel->throwPlayerError(kClassIllegalOperationError, tapestry::kErrorContextFeatureUnavailable, {});
    if (!extensionID)
        toplevel->throwPlayerError(kClassArgumentError, mvmplus::kErrorNullParameter, { "extensionID" });
    tapestry::NativeExtension* extension = findExtensionFor(toplevel, extensionID);
    if (!extension)
        toplevel->throwPlayerError(kClassArgumentError, mvmplus::kErrorInvalidArgumentValue, { "extensionID" });
    const std::string& directory = extension->directory();
    return toplevel->core()->newStringUTF8(directory.data(), static_cast<int32_t>(directory.size()));
}

Atom ExtensionContext__call(ExtensionContextObject* self, String* functionName, ArrayObject* args)
{
    using tapestry::AtomExtensionValues;
    using tapestry::ExtensionContextCore;
    PlayerToplevel* toplevel = PlayerToplevel::of(self);
    if (self->disposed())
        toplevel->throwPlayerError(kClassIllegalOperationError, tapestry::kErrorExtensionDisposed, {});
    std::string name = functionName ? mvmplus::utf8Text(functionName) : std::string("null");
    if (!self->core->hasFunction(name))
        toplevel->throwPlayerError(kClassArgumentError, tapestry::kErrorExtensionMethodNotFound, { name.c_str() });
    std::vector<ExtObject> arguments;
    uint32_t count = args ? args->getLength() : 0;
    // The handle array is one allocation of the system heap: past this length it is too large.
    if (count > 1073741823u)
        tbgc::abortTooLarge();
    arguments.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        arguments.push_back(AtomExtensionValues::handleOf(args->getUintProperty(i)));
    tapestry::Result<ExtObject, ExtensionContextCore::CallFailure> result
        = self->core->call(name, count, arguments.empty() ? nullptr : arguments.data());
    if (!result && result.error() == ExtensionContextCore::CallFailure::InvalidResult)
        toplevel->throwPlayerError(kClassIllegalOperationError, tapestry::kErrorExtensionInvalidValue, {});
    return AtomExtensionValues::atomOf(result.valueOr(nullptr));
}

void ExtensionContext_dispose(ExtensionContextObject* self) { self->dispose(); }

bool ExtensionContext__disposed(ExtensionContextObject* self) { return self->disposed(); }

Atom ExtensionContext_getMarloweData(ExtensionContextObject* self) { return self->data; }

void ExtensionContext_setMarloweData(ExtensionContextObject* self, Atom data)
{
    // An unchanged value is not stored again.
    if (self->data == data)
        return;
    mvmplus::atomStoreBarrier(PlayerToplevel::of(self)->core()->gc(), self, &self->data, data);
}

} // namespace mvmplus::api::native

// The natives of lumen.external::ExternalInterface over a host without a container: availability,
// the container calls (access-checked, answering null), the callback registry, property names and
// the quoting of strings.

#include "runtime/api/natives/ExternalInterfaceClass.h"

#include "generated/api/ApiLibrary/ExternalInterface.h"
#include "generated/api/ApiLibrary/Ids/ExternalInterface.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <cstdio>
#include <vector>

namespace tapestry {

ExternalInterfaceClass::ExternalInterfaceClass(mvmplus::VTable* classVTable)
    : ApiSlotsClassObject(classVTable)
{
}

ExternalInterfaceClass::~ExternalInterfaceClass()
{
    // At the collector's final teardown the closures may have been destroyed before this class
    // object: their references are dropped, not released.
    if (tbgc::GCObject::gcOf(this)->isDestroyingAllObjects()) {
        for (std::vector<Callback>* list : { &callbacks, &replaced })
            for (Callback& callback : *list)
                callback.closure.forget();
    }
    callbacks.clear();
    replaced.clear();
}

bool ExternalInterfaceClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        for (const std::vector<Callback>* list : { &callbacks, &replaced }) {
            for (const Callback& callback : *list)
                gc->markObject(callback.closure.get());
        }
    }
    return ApiSlotsClassObject::gcTrace(gc, cursor);
}

namespace {

void appendUnitUtf8(std::string& out, uint32_t unit)
{
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        // Each surrogate of a pair is written by itself.
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

} // namespace

namespace {

// The registry is the player's movies': a reset of the movies clears it.
void forgetAfterReset(ExternalInterfaceClass* registry, CorePlayer* player)
{
    if (!player || registry->resetCount == player->moviesResetCount())
        return;
    registry->resetCount = player->moviesResetCount();
    registry->callbacks.clear();
    registry->replaced.clear();
    registry->initialised = false;
}

} // namespace

std::vector<ExternalInterfaceClass*> playerExternalInterfaces(ExternalInterfaceClass* self)
{
    std::vector<ExternalInterfaceClass*> interfaces { self };
    auto* core = dynamic_cast<PlayerMvmCore*>(self->core());
    forgetAfterReset(self, core ? core->player() : nullptr);
    if (!core)
        return interfaces;
    for (PlayerToplevel* toplevel : core->toplevels()) {
        mvmplus::ClassManifest* manifest = toplevel->apiClasses();
        auto* other = manifest
            ? static_cast<ExternalInterfaceClass*>(manifest->entry(mvmplus::api::ClassNumber::ExternalInterface))
            : nullptr;
        if (other && other != self) {
            forgetAfterReset(other, core->player());
            interfaces.push_back(other);
        }
    }
    return interfaces;
}

std::string quoteExternalString(mvmplus::String* text, int32_t contentVersion, bool errorText)
{
    std::string out = "\"";
    int32_t length = text ? text->length() : 0;
    bool strict = contentVersion >= 25;
    for (int32_t i = 0; i < length; ++i) {
        char16_t unit = text->charCodeAtUnchecked(i);
        const char* escape = nullptr;
        if (strict) {
            switch (unit) {
            case 8:
                escape = "\\b";
                break;
            case 9:
                escape = "\\t";
                break;
            case 10:
                escape = "\\n";
                break;
            case 12:
                escape = "\\f";
                break;
            case 13:
                escape = "\\r";
                break;
            case '"':
                escape = "\\\"";
                break;
            case '/':
                escape = "\\/";
                break;
            case '\\':
                escape = "\\\\";
                break;
            default:
                break;
            }
            if (!escape && unit < 32) {
                char hex[8];
                std::snprintf(hex, sizeof(hex), "\\u%04X", static_cast<unsigned>(unit));
                out += hex;
                continue;
            }
        } else if (!errorText) {
            escape = unit == 10 ? "\\n" : unit == 13 ? "\\r" : unit == '"' ? "\\\"" : nullptr;
        }
        if (escape)
            out += escape;
        else
            appendUnitUtf8(out, unit);
    }
    out += '"';
    return out;
}

namespace {

PlayerToplevel* interfaceToplevel(mvmplus::BaseObject* self) { return static_cast<PlayerToplevel*>(self->toplevel()); }

CorePlayer* interfacePlayer(mvmplus::BaseObject* self)
{
    auto* core = dynamic_cast<PlayerMvmCore*>(self->core());
    return core ? core->player() : nullptr;
}

std::string interfaceUrl(const SecurityContext* context)
{
    return context && context->url().url() ? context->url().url() : "";
}

// The call context's access check: may the calling code script the hosting page? SecurityError
// 2060 when it may not and `raise`; false then without.
bool checkContainerAccess(ExternalInterfaceClass* self, bool raise)
{
    CorePlayer* player = interfacePlayer(self);
    SecurityContext* context = player ? player->securityContexts().current() : nullptr;
    if (player && player->checkCrossSandboxAccess(context, true))
        return true;
    if (raise) {
        std::string page;
        if (!player || player->getSandboxOverride(page) != 0 || page.empty())
            page = "<unknown>";
        std::string caller = interfaceUrl(context);
        interfaceToplevel(self)->throwPlayerError(
            mvmplus::kClassSecurityError, kErrorSandboxExternalInterfaceCaller, { caller.c_str(), page.c_str() });
    }
    return false;
}

// The container's answer to an evaluation or a call out; a text that passes the access check gets
// none without a container.
mvmplus::String* askContainer(ExternalInterfaceClass* self, mvmplus::String* text, bool evaluation)
{
    if (text->isEmpty())
        return nullptr;
    if (!checkContainerAccess(self, evaluation) || !externalContainer())
        return nullptr;
    std::optional<std::string> answer;
    if (evaluation) {
        // The player is inside an external evaluation while the container evaluates.
        CorePlayer* player = interfacePlayer(self);
        bool outer = player && player->inExternalEvaluation();
        if (player)
            player->setInExternalEvaluation(true);
        answer = externalContainer()->evaluate(::mvmplus::utf8Text(text));
        if (player)
            player->setInExternalEvaluation(outer);
    } else {
        answer = externalContainer()->callOut(::mvmplus::utf8Text(text));
    }
    if (!answer)
        return nullptr;
    return self->core()->newStringUTF8(answer->data(), static_cast<int32_t>(answer->size()));
}

int32_t contentVersionOf(mvmplus::BaseObject* self)
{
    CorePlayer* player = interfacePlayer(self);
    SecurityContext* context = player ? player->securityContexts().current() : nullptr;
    if (context)
        return context->contentVersion();
    return player ? player->getContentVersion() : 0;
}

mvmplus::String* interfaceString(mvmplus::BaseObject* self, const std::string& text)
{
    return self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

} // namespace

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::ExternalInterfaceClass;

// A worker's player reaches no container.
bool ExternalInterface_static_available_get(ExternalInterfaceClass* self)
{
    tapestry::CorePlayer* player = tapestry::interfacePlayer(self);
    return tapestry::externalContainer() != nullptr && (!player || player->isPrimary());
}

bool ExternalInterface_static_activeX_get(ExternalInterfaceClass*)
{
    return tapestry::externalContainer() && tapestry::externalContainer()->activeX();
}

String* ExternalInterface_static_objectID_get(ExternalInterfaceClass* self)
{
    tapestry::CorePlayer* player = tapestry::interfacePlayer(self);
    bool reached = tapestry::externalContainer() && (!player || player->isPrimary());
    std::string id = reached ? tapestry::externalContainer()->objectId() : std::string();
    return id.empty() ? nullptr : tapestry::interfaceString(self, id);
}

// Sends the marshalling script through the evaluation path once per player; a caller refused by the
// access check throws before it counts as sent, so a later call tries again.
void ExternalInterface_static__initJS(ExternalInterfaceClass* self)
{
    for (ExternalInterfaceClass* any : tapestry::playerExternalInterfaces(self)) {
        if (any->initialised)
            return;
    }
    String* script = self->core()->newStringUTF8(tapestry::externalMarshallingScript(), -1);
    tapestry::askContainer(self, script, true);
    self->initialised = true;
}

// The public variables and getters of the object's traits (its class and bases), then, for a
// dynamic object, its own properties whose values are not functions.
ArrayObject* ExternalInterface_static__getPropNames(ExternalInterfaceClass* self, Atom object)
{
    Toplevel* toplevel = self->toplevel();
    ArrayObject* names = ArrayClass::of(toplevel)->newArrayWithCapacity(0);
    if (!atomIsObject(object))
        return names;
    BaseObject* target = atomObject(object);
    for (TraitsBindings* bindings = target->traits()->getTraitsBindings(); bindings; bindings = bindings->base()) {
        BindingTable* map = bindings->map();
        if (!map)
            continue;
        for (uint32_t i = map->nextOccupiedIndex(0); i; i = map->nextOccupiedIndex(i)) {
            uint32_t kind = bindingKind(map->valueAt(i));
            if (kind != kBindVar && kind != kBindGet && kind != kBindGetSet)
                continue;
            if (!map->namespaceAt(i)->isPublic())
                continue;
            names->push(stringAtom(map->nameAt(i)));
        }
    }
    if (target->traits()->isDynamic()) {
        for (int32_t index = target->nextNameIndex(0); index > 0; index = target->nextNameIndex(index)) {
            Atom value = target->nextValue(index);
            if (atomIsObject(value) && toplevel->isFunctionObject(atomObject(value)))
                continue;
            names->push(target->nextName(index));
        }
    }
    return names;
}

// Registers the closure under the name, replacing a registration of code whose context the caller
// may reach (SecurityError 2059 otherwise).
void ExternalInterface_static__addCallback(
    ExternalInterfaceClass* self, String* name, FunctionObject* closure, bool hasNullCallback)
{
    tapestry::PlayerToplevel* toplevel = tapestry::interfaceToplevel(self);
    toplevel->checkNullArgument(name ? stringAtom(name) : nullObjectAtom, "name");
    tapestry::CorePlayer* player = tapestry::interfacePlayer(self);
    ExternalInterfaceClass::Callback record;
    Utf8StringBuffer text(name);
    record.name.assign(text.data(), static_cast<size_t>(text.length()));
    record.context = player ? player->securityContexts().current() : nullptr;
    record.closure = reinterpret_cast<BaseObject*>(closure);
    record.hasNullCallback = hasNullCallback;
    // The name's callback anywhere in the player, added through this toplevel's class or another's.
    for (ExternalInterfaceClass* holder : tapestry::playerExternalInterfaces(self)) {
        for (auto existing = holder->callbacks.begin(); existing != holder->callbacks.end(); ++existing) {
            if (existing->name != record.name)
                continue;
            if (record.context && existing->context && !record.context->canAccess(existing->context, false)) {
                std::string caller = tapestry::interfaceUrl(record.context);
                std::string owner = tapestry::interfaceUrl(existing->context);
                toplevel->throwPlayerError(
                    kClassSecurityError, tapestry::kErrorSandboxCallbackOverwrite, { caller.c_str(), owner.c_str() });
            }
            holder->replaced.push_back(std::move(*existing));
            if (holder == self) {
                *existing = std::move(record);
            } else {
                holder->callbacks.erase(existing);
                self->callbacks.insert(self->callbacks.begin(), std::move(record));
            }
            // The records live outside the collected heap, where the stores' barrier cannot find
            // the class object: a class object already marked in a collection under way is queued
            // again, so that the new closure is marked before the sweep.
            tbgc::GCObject::gcOf(self)->writeBarrier(self);
            if (tapestry::ExternalContainer* container = tapestry::externalContainer())
                container->announceCallback(std::string(text.data(), static_cast<size_t>(text.length())));
            return;
        }
    }
    self->callbacks.insert(self->callbacks.begin(), std::move(record));
    tbgc::GCObject::gcOf(self)->writeBarrier(self);
    if (tapestry::ExternalContainer* container = tapestry::externalContainer())
        container->announceCallback(std::string(text.data(), static_cast<size_t>(text.length())));
}

String* ExternalInterface_static__evalJS(ExternalInterfaceClass* self, String* expression)
{
    tapestry::CorePlayer* player = tapestry::interfacePlayer(self);
    if (player && player->abortRequested())
        return nullptr;
    tapestry::interfaceToplevel(self)->checkNullArgument(
        expression ? stringAtom(expression) : nullObjectAtom, "expression");
    return tapestry::askContainer(self, expression, true);
}

String* ExternalInterface_static__callOut(ExternalInterfaceClass* self, String* request)
{
    tapestry::interfaceToplevel(self)->checkNullArgument(request ? stringAtom(request) : nullObjectAtom, "request");
    return tapestry::askContainer(self, request, false);
}

String* ExternalInterface_static__quotedStringFromError(ExternalInterfaceClass* self, ErrorObject* error)
{
    tapestry::interfaceToplevel(self)->checkNullArgument(
        error ? reinterpret_cast<BaseObject*>(error)->toAtom() : nullObjectAtom, "error");
    // ToPrimitive with the string hint: toString first, then valueOf.
    String* text = atomToString(self->core(), reinterpret_cast<BaseObject*>(error)->defaultValueString());
    return tapestry::interfaceString(self, tapestry::quoteExternalString(text, tapestry::contentVersionOf(self), true));
}

String* ExternalInterface_static__quotedStringFromString(ExternalInterfaceClass* self, String* value)
{
    tapestry::interfaceToplevel(self)->checkNullArgument(value ? stringAtom(value) : nullObjectAtom, "string");
    return tapestry::interfaceString(
        self, tapestry::quoteExternalString(value, tapestry::contentVersionOf(self), false));
}

} // namespace mvmplus::api::native

// The remote notification natives: the supported styles, the options' style filter, the player's
// notifier registry with its listener tracking, and the player's registration of the device.

#include "runtime/api/natives/RemoteNotifierObjects.h"

#include "generated/api/ApiLibrary/RemoteNotifier.h"
#include "generated/api/ApiLibrary/RemoteNotifierSubscribeOptions.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

using mvmplus::String;
using mvmplus::TypedVectorObject;

namespace {

// supportedStyles copies this table in order and uses a literal 3 for both the vector's length and
// its loop, so a change in the number of styles must be made there too.
constexpr const char* kStyles[] = { "alert", "sound", "badge" };

// Whether the value is one of the three styles.
bool isStyle(mvmplus::Atom atom)
{
    // The type test comes first because atomString may only be applied to a string atom; numbers,
    // null and other values are simply not styles.
    if (!mvmplus::atomIsString(atom))
        return false;
    String* text = mvmplus::atomString(atom);
    return std::any_of(
        std::begin(kStyles), std::end(kStyles), [text](const char* style) { return text->equalsLatin1(style); });
}

// The listener types a notifier counts: "status", "notification", "token"; -1 for others.
int32_t countedType(String* type)
{
    // The position in this table is also the index into m_counts, so the two must keep the same
    // size and order. A null type matches nothing and gives -1.
    static constexpr const char* kTypes[] = { "status", "notification", "token" };
    for (int32_t i = 0; i < 3; ++i) {
        if (type && type->equalsLatin1(kTypes[i]))
            return i;
    }
    return -1;
}

TypedVectorObject* newStringVector(mvmplus::Toplevel* toplevel, uint32_t length)
{
    return mvmplus::newVectorOfLength(toplevel, toplevel->builtinClass(mvmplus::kClassString), length);
}

} // namespace

RemoteNotifierClass::~RemoteNotifierClass() { m_supported = nullptr; }

bool RemoteNotifierClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_supported.get());
    return ApiClassObject::gcTrace(gc, cursor);
}

// The vector is built once and then kept, so later calls return the same object; gcTrace marks it
// to keep it alive between calls.
TypedVectorObject* RemoteNotifierClass::supportedStyles()
{
    if (!m_supported) {
        TypedVectorObject* styles = newStringVector(toplevel(), 3);
        for (uint32_t i = 0; i < 3; ++i)
            styles->setAt(i, mvmplus::stringAtom(core()->internConstantString(kStyles[i])));
        m_supported = styles;
    }
    return m_supported.get();
}

RemoteNotifierObject::RemoteNotifierObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    m_codeContext = core()->currentCodeContext();
}

bool RemoteNotifierObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_codeContext.get());
    return EventDispatcherObject::gcTrace(gc, cursor);
}

RemoteNotifierObject::~RemoteNotifierObject()
{
    // The member is cleared before the registry is called. When the registry has gone first,
    // registryGone has already set it to null and nothing is called here.
    if (RemoteNotifierRegistry* registry = std::exchange(m_registry, nullptr))
        registry->remove(this);
}

mvmplus::CodeContext* RemoteNotifierObject::codeContext() const { return m_codeContext.get(); }

RemoteNotifierRegistry* RemoteNotifierObject::playerRegistry()
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    return player ? player->remoteNotifierRegistry() : nullptr;
}

void RemoteNotifierObject::listenerAdded(String* type)
{
    if (!m_registry)
        m_registry = playerRegistry();
    // Listeners of other types are not counted, so the counts may all be 0 while the notifier is
    // already in the registry: it is entered once, never twice.
    if (m_registry && m_counts[0] == 0 && m_counts[1] == 0 && m_counts[2] == 0 && !m_registry->contains(this))
        m_registry->add(this);
    // The count goes up only after the registry check above, which must see the counts as they
    // were before this listener; counting first would hide the first "status" listener from it.
    // Two "status" listeners give counts of 2, 0, 0 and a single registry entry.
    int32_t counted = countedType(type);
    if (counted >= 0)
        ++m_counts[counted];
}

void RemoteNotifierObject::listenerRemoved(String* type)
{
    int32_t counted = countedType(type);
    if (counted >= 0)
        --m_counts[counted];
    // The notifier leaves only when all three counts are 0: from 1, 0, 1, removing "token" keeps
    // it registered and removing "status" then takes it out. Clearing m_registry makes the next
    // listenerAdded ask the player for the registry again.
    if (m_counts[0] == 0 && m_counts[1] == 0 && m_counts[2] == 0) {
        if (RemoteNotifierRegistry* registry = std::exchange(m_registry, nullptr))
            registry->remove(this);
    }
}

void RemoteNotifierObject::subscribe(TypedVectorObject* styles)
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    if (!player)
        return;
    // Null and empty differ here: no vector is passed on as a null pointer, while an empty vector
    // becomes a pointer to an empty list.
    if (!styles) {
        player->platform().subscribePushNotifications(nullptr);
        return;
    }
    std::vector<std::string> names;
    for (uint32_t i = 0; i < styles->getLength(); ++i) {
        mvmplus::Atom style = styles->getAt(i);
        // An element that is not a string becomes an empty name instead of being skipped, so the
        // list keeps the vector's length and positions.
        names.push_back(mvmplus::atomIsString(style) ? mvmplus::utf8Text(mvmplus::atomString(style)) : "");
    }
    // The list is a local, so the pointer is good only until this call returns.
    player->platform().subscribePushNotifications(&names);
}

void RemoteNotifierObject::unsubscribe()
{
    if (CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this))
        player->platform().unsubscribePushNotifications();
}

RemoteNotifierSubscribeOptionsObject::~RemoteNotifierSubscribeOptionsObject() { m_styles = nullptr; }

} // namespace tapestry

namespace mvmplus::api::native {

BaseObject* RemoteNotifier_static_supportedNotificationStyles_get(tapestry::RemoteNotifierClass* self)
{
    return self->supportedStyles();
}

void RemoteNotifier_subscribe(
    tapestry::RemoteNotifierObject* self, tapestry::RemoteNotifierSubscribeOptionsObject* options)
{
    // Missing options and options whose styles were never set both arrive as null, which subscribe
    // treats as no list at all.
    self->subscribe(options ? options->styles() : nullptr);
}

void RemoteNotifier_unsubscribe(tapestry::RemoteNotifierObject* self) { self->unsubscribe(); }

BaseObject* RemoteNotifierSubscribeOptions_notificationStyles_get(tapestry::RemoteNotifierSubscribeOptionsObject* self)
{
    return self->styles();
}

void RemoteNotifierSubscribeOptions_notificationStyles_set(
    tapestry::RemoteNotifierSubscribeOptionsObject* self, BaseObject* value)
{
    // The given vector is filtered into a new one and is not itself stored, so later changes to it
    // do not reach the options. Order and duplicates survive: "badge", "x", "badge" is kept as
    // "badge", "badge". Null or a value that is not a vector gives an empty vector, not null, and
    // subscribe then passes on an empty list.
    auto* given = dynamic_cast<TypedVectorObject*>(value);
    uint32_t count = given ? given->getLength() : 0;
    TypedVectorObject* kept = tapestry::newStringVector(self->toplevel(), 0);
    for (uint32_t i = 0; i < count; ++i) {
        Atom style = given->getAt(i);
        if (tapestry::isStyle(style))
            kept->push(&style, 1);
    }
    self->setStyles(kept);
}

} // namespace mvmplus::api::native

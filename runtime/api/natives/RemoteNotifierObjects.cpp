// The remote notification natives: the supported styles, the options' style filter, the notifier
// registry's listener tracking and the registration, which no push service answers here.

#include "runtime/api/natives/RemoteNotifierObjects.h"

#include "generated/api/ApiLibrary/RemoteNotifier.h"
#include "generated/api/ApiLibrary/RemoteNotifierSubscribeOptions.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/VirtualGlobals.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <utility>

namespace tapestry {

using mvmplus::String;
using mvmplus::TypedVectorObject;

namespace {

struct Style {
    const char* name;
    uint32_t bit;
};
constexpr Style kStyles[] = {
    { "alert", NotificationRegistry::kAlert },
    { "sound", NotificationRegistry::kSound },
    { "badge", NotificationRegistry::kBadge },
};
constexpr uint32_t kAllTypes
    = NotificationRegistry::kAlert | NotificationRegistry::kSound | NotificationRegistry::kBadge;

// The bit of a style, 0 for anything else.
uint32_t styleBit(mvmplus::Atom atom)
{
    if (!mvmplus::atomIsString(atom))
        return 0;
    String* text = mvmplus::atomString(atom);
    for (const Style& style : kStyles) {
        if (text->equalsLatin1(style.name))
            return style.bit;
    }
    return 0;
}

// The listener types a notifier counts: "status", "notification", "token"; -1 for others.
int32_t countedType(String* type)
{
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

TypedVectorObject* RemoteNotifierClass::supportedStyles()
{
    if (!m_supported) {
        TypedVectorObject* styles = newStringVector(toplevel(), 3);
        for (uint32_t i = 0; i < 3; ++i)
            styles->setAt(i, mvmplus::stringAtom(core()->internConstantString(kStyles[i].name)));
        m_supported = styles;
    }
    return m_supported.get();
}

RemoteNotifierObject::~RemoteNotifierObject()
{
    if (NotificationRegistry* registry = std::exchange(m_registry, nullptr))
        registry->remove(this);
}

NotificationRegistry* RemoteNotifierObject::playerRegistry()
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    CTGlobals* globals = player ? player->globals() : nullptr;
    VirtualGlobals* hook = globals ? globals->virtualGlobals() : nullptr;
    return hook ? hook->getNotificationRegistry() : nullptr;
}

void RemoteNotifierObject::listenerAdded(String* type)
{
    if (!m_registry)
        m_registry = playerRegistry();
    if (m_registry && m_counts[0] == 0 && m_counts[1] == 0 && m_counts[2] == 0)
        m_registry->add(this);
    int32_t counted = countedType(type);
    if (counted >= 0)
        ++m_counts[counted];
}

void RemoteNotifierObject::listenerRemoved(String* type)
{
    int32_t counted = countedType(type);
    if (counted >= 0)
        --m_counts[counted];
    if (m_counts[0] == 0 && m_counts[1] == 0 && m_counts[2] == 0) {
        if (NotificationRegistry* registry = std::exchange(m_registry, nullptr))
            registry->remove(this);
    }
}

void RemoteNotifierObject::subscribe(TypedVectorObject* styles)
{
    uint32_t types = 0;
    uint32_t count = styles ? styles->getLength() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bit = styleBit(styles->getAt(i));
        if (!bit)
            return;
        types |= bit;
    }
    if (types == 0)
        types = kAllTypes;
    if (NotificationRegistry* registry = playerRegistry())
        registry->registerForRemoteNotifications(types);
}

void RemoteNotifierObject::unsubscribe()
{
    if (NotificationRegistry* registry = playerRegistry())
        registry->registerForRemoteNotifications(0);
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
    auto* given = dynamic_cast<TypedVectorObject*>(value);
    uint32_t count = given ? given->getLength() : 0;
    TypedVectorObject* kept = tapestry::newStringVector(self->toplevel(), 0);
    for (uint32_t i = 0; i < count; ++i) {
        Atom style = given->getAt(i);
        if (tapestry::styleBit(style))
            kept->push(&style, 1);
    }
    self->setStyles(kept);
}

} // namespace mvmplus::api::native

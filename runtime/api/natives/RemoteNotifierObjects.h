#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/player/RemoteNotifierRegistry.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"

#include <cstdint>

namespace mvmplus {
class CodeContext;
}

namespace tapestry {

// The class object of lumen.notifications::RemoteNotifier: the Vector of the supported styles,
// made on first use.
class RemoteNotifierClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
    ~RemoteNotifierClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::TypedVectorObject* supportedStyles();

private:
    tbgc::GCMember<mvmplus::TypedVectorObject> m_supported;
};

class RemoteNotifierSubscribeOptionsClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.notifications::RemoteNotifier: in its player's registry of notifiers while it has
// listeners for "status", "notification" or "token" (counted per type).
class RemoteNotifierObject final : public EventDispatcherObject, public RemoteNotifierRegistry::Member {
public:
    // Keeps the code context that was running.
    RemoteNotifierObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~RemoteNotifierObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    void listenerAdded(mvmplus::String* type) override;
    void listenerRemoved(mvmplus::String* type) override;

    // The player registers the device for the styles (null: all of them).
    void subscribe(mvmplus::TypedVectorObject* styles);
    void unsubscribe();

    RemoteNotifierRegistry* registry() const { return m_registry; }
    void registryGone() override { m_registry = nullptr; }
    mvmplus::CodeContext* codeContext() const;

private:
    RemoteNotifierRegistry* playerRegistry();

    RemoteNotifierRegistry* m_registry = nullptr;
    tbgc::GCMember<mvmplus::CodeContext> m_codeContext;
    int32_t m_counts[3] = {};
};

// A lumen.notifications::RemoteNotifierSubscribeOptions: the styles it keeps.
class RemoteNotifierSubscribeOptionsObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    ~RemoteNotifierSubscribeOptionsObject() override;

    mvmplus::TypedVectorObject* styles() const { return m_styles.get(); }
    void setStyles(mvmplus::TypedVectorObject* styles) { m_styles = styles; }

private:
    tbgc::GCMember<mvmplus::TypedVectorObject> m_styles;
};

} // namespace tapestry

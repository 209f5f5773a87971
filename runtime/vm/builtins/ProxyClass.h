#pragma once

#include "runtime/vm/core/ClassClosure.h"

#include <cstdint>

namespace mvmplus {

class Namespace;

// The methods of the proxy namespace that a Proxy subclass overrides, in the order of their
// cached bindings.
enum class ProxyHook : uint8_t {
    GetProperty,
    SetProperty,
    HasProperty,
    DeleteProperty,
    CallProperty,
    GetDescendants,
    NextNameIndex,
    NextName,
    NextValue,
};
constexpr uint32_t kProxyHookCount = 9;

// The class object of Proxy: a plain prototype, the proxy namespace and the dispatch ids of the
// nine overridable methods in Proxy's instance type, resolved once when the class object is made.
// A ProxyObject calls the entry of that id in its own VTable, so the most derived override runs.
class ProxyClass : public ClassClosure {
public:
    explicit ProxyClass(VTable* classVTable);

    uint32_t dispatchId(ProxyHook hook) const { return m_dispatchIds[static_cast<uint32_t>(hook)]; }
    Namespace* proxyNamespace() const { return m_proxyNamespace; }

private:
    uint32_t m_dispatchIds[kProxyHookCount] = {};
    // Interned by the core, which keeps it alive.
    Namespace* m_proxyNamespace = nullptr;
};

} // namespace mvmplus

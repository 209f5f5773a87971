/*
 * Resolves the nine proxy hooks of the instance type to dispatch ids once, at construction, so
 * that later hook calls need only an array lookup instead of a search by name.
 */
#include "runtime/vm/builtins/ProxyClass.h"

#include "generated/builtin/BuiltinLibrary/Proxy.h"
#include "runtime/vm/builtins/ProxyObject.h"
#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

namespace mvmplus {

namespace {

// The URI of the proxy namespace, as the library declares lumen_proxy.
constexpr const char* kProxyNamespaceUri = "tapestry:proxy";

// The order must match ProxyHook, whose values index the dispatch ids filled from this table; a
// swapped pair would dispatch to the wrong method.
constexpr const char* kHookNames[kProxyHookCount] = {
    "getProperty",
    "setProperty",
    "hasProperty",
    "deleteProperty",
    "callProperty",
    "getDescendants",
    "nextNameIndex",
    "nextName",
    "nextValue",
};

} // namespace

ProxyClass::ProxyClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
    MvmCore* core = this->core();
    m_proxyNamespace
        = core->internNamespace(core->newNamespace(core->internConstantString(kProxyNamespaceUri), Namespace::kPublic));
    Traits* instanceTraits = ivtable()->traits();
    for (uint32_t i = 0; i < kProxyHookCount; ++i) {
        Multiname name(m_proxyNamespace, core->internConstantString(kHookNames[i]));
        m_dispatchIds[i] = bindingIndex(raisingToplevel(toplevel()).getBinding(instanceTraits, &name));
    }
}

namespace builtin::native {

bool Proxy_isAttribute(ProxyObject*, Atom name)
{
    // Keeps asQName to object atoms. A name that is not a QName, such as a plain string, does not
    // count as an attribute.
    if (!atomIsObject(name))
        return false;
    BaseObject* qname = asQName(name);
    return qname && static_cast<QNameObject*>(qname)->isAttribute();
}

} // namespace builtin::native

} // namespace mvmplus

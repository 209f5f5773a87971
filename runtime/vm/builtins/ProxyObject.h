#pragma once

#include "runtime/vm/builtins/ProxyClass.h"
#include "runtime/vm/core/BaseObject.h"

namespace mvmplus {

// An instance of a Proxy subclass: every property read, write, delete and test, method call,
// descendants query and for-in step is handed to the method of the proxy namespace that the
// subclass overrides (its default raises IllegalOperationError). Names by multiname reach the
// methods as new QName objects, index names as their decimal strings, atom names unchanged.
class ProxyObject : public BaseObject {
public:
    using BaseObject::BaseObject;

    Atom getDescendants(const Multiname* name) override;
    Atom callProperty(const Multiname* name, int32_t argc, Atom* argv) override;
    Atom getAtomProperty(Atom name) override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) override;
    Atom getMultinameProperty(const Multiname* name) override;
    void setMultinameProperty(const Multiname* name, Atom value) override;
    bool deleteMultinameProperty(const Multiname* name) override;
    bool hasMultinameProperty(const Multiname* name) override;
    Atom getUintProperty(uint32_t index) override;
    void setUintProperty(uint32_t index, Atom value) override;
    bool delUintProperty(uint32_t index) override;
    bool hasUintProperty(uint32_t index) override;
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

private:
    // Calls the hook with argv[1 .. argc] as its arguments (argv[0] is set to this object).
    Atom callHook(ProxyHook hook, int32_t argc, Atom* argv);
    Atom callHook(ProxyHook hook, Atom argument);
    Atom callHook(ProxyHook hook, Atom first, Atom second);
    // A new QName of the multiname.
    Atom qnameOf(const Multiname* name);
    // The interned decimal name of an index.
    Atom indexName(uint32_t index);
};

} // namespace mvmplus

#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/DynamicPropertyTable.h"

#include <cstdint>

namespace mvmplus {
class Toplevel;
}

namespace tapestry {

// What code of one sandbox sees of a bridge object of another (a LoaderInfo's parent or child
// sandbox bridge): reads and calls go to the bridged object in its own toplevel, and every value that
// comes back is a copy made in the reader's toplevel (functions become proxy functions); writes do
// nothing and deletes answer false, so the reader never holds or changes the other side's objects.
class SandboxBridgeProxy final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    ~SandboxBridgeProxy() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // A proxy of the bridged object made for the reading toplevel.
    static SandboxBridgeProxy* create(mvmplus::Toplevel* reader, mvmplus::BaseObject* bridged);
    mvmplus::BaseObject* bridged() const { return m_bridged.get(); }

    mvmplus::Atom getAtomProperty(mvmplus::Atom name) override;
    mvmplus::Atom getMultinameProperty(const mvmplus::Multiname* name) override;
    mvmplus::Atom callProperty(const mvmplus::Multiname* name, int32_t argc, mvmplus::Atom* argv) override;
    bool hasAtomProperty(mvmplus::Atom name) override;
    bool hasMultinameProperty(const mvmplus::Multiname* name) override;
    void setAtomProperty(mvmplus::Atom name, mvmplus::Atom value) override;
    void setMultinameProperty(const mvmplus::Multiname* name, mvmplus::Atom value) override;
    bool deleteAtomProperty(mvmplus::Atom name) override;
    bool deleteMultinameProperty(const mvmplus::Multiname* name) override;
    int32_t nextNameIndex(int32_t index) override;
    mvmplus::Atom nextName(int32_t index) override;
    mvmplus::Atom nextValue(int32_t index) override;

private:
    // The toplevel of the running code, else the one the proxy was made for.
    mvmplus::Toplevel* reader() const;
    // A value read from the bridged side, as the reader receives it.
    mvmplus::Atom passBack(mvmplus::Atom value);
    // Runs a read or call of the bridged side: a script error thrown there is copied into the
    // reader's toplevel and thrown again.
    template <class Operation> mvmplus::Atom onBridgedSide(Operation operation);

    // Where Object's traits, which the proxy is made with, keep the inline dynamic table: the base
    // object makes the table there, so the proxy's own member comes after it.
    [[maybe_unused]] alignas(
        mvmplus::DynamicPropertyTable) unsigned char m_objectTable[sizeof(mvmplus::DynamicPropertyTable)];
    tbgc::GCMember<mvmplus::BaseObject> m_bridged;
};

// Copies count values from one toplevel into another: every value but a Function through one AMF3
// stream (so shared references stay shared); Functions become proxy functions of Security's
// createSandboxBridgeProxyFunction (receiver: the bridged object, when given), null when that
// fails; an Error or RegExp becomes a new one of the receiving toplevel with the copy's enumerable
// properties.
void duplicateSandboxValues(int32_t count, const mvmplus::Atom* values, mvmplus::Toplevel* from, mvmplus::Toplevel* to,
    mvmplus::Atom* out, mvmplus::Atom receiver = mvmplus::nullObjectAtom);

} // namespace tapestry

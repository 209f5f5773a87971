#pragma once

#include "runtime/foundation/memory/GCMember.h"

#include <cstdint>

namespace mvmplus {

class BaseObject;
class ClassClosure;
class MethodEnv;
class MethodInfo;
class ScopeChain;
class String;
class Toplevel;
class Traits;
class VTable;

// Makes a bare instance for a class object: the instance VTable's creation procedure.
using CreateInstanceProc = BaseObject* (*)(ClassClosure* cls);
// Makes the class object of a class from its class VTable.
using ClassFactory = ClassClosure* (*)(VTable* classVTable);

// A Traits bound to one Toplevel: the MethodEnv of every dispatch id, the initialiser's MethodEnv,
// the procedure that creates instances and, for a class, the VTable of its instances. Made unlinked;
// linking (once) makes the method environments, sharing the base VTable's for the methods this type
// inherits without overriding.
class VTable final : public tbgc::GCVirtualObject {
public:
    static constexpr uint32_t kInterfaceBucketCount = 7;

    // An unlinked VTable with room for the traits' dispatch ids (at least `minimumMethods`). The
    // creation procedure is the base's, or the one that raises "cannot be instantiated".
    static VTable* create(Traits* traits, VTable* base, Toplevel* toplevel, uint32_t minimumMethods = 0);

    Toplevel* toplevel() const { return m_toplevel; }
    Traits* traits() const { return m_traits; }
    VTable* base() const { return m_base; }
    // The instance VTable of a class VTable.
    VTable* ivtable() const { return m_ivtable; }
    void setIvtable(VTable* ivtable) { m_ivtable = ivtable; }
    MethodEnv* init() const { return m_init; }
    void setInit(MethodEnv* init) { m_init = init; }
    bool isLinked() const { return m_linked; }

    CreateInstanceProc createInstanceProc() const { return m_createInstance; }
    void setCreateInstanceProc(CreateInstanceProc procedure) { m_createInstance = procedure; }
    // The class-object creation procedure, copied from the traits.
    ClassFactory createClassClosureProc() const { return m_createClassClosure; }

    uint32_t methodCount() const { return m_methodCount; }
    MethodEnv* methodEnv(uint32_t dispatchId) const { return m_methods[dispatchId]; }
    // The environment at a dispatch id the native code was built against (a generated builtin id):
    // an id past the table or an empty entry means the library and the VM disagree on the method
    // table's layout, a broken build stopped here with the id and the type rather than a call
    // through a null entry.
    MethodEnv* requireMethodEnv(uint32_t dispatchId) const
    {
        MethodEnv* env = dispatchId < m_methodCount ? m_methods[dispatchId] : nullptr;
        if (!env) [[unlikely]]
            missingMethod(dispatchId);
        return env;
    }
    void setMethodEnv(uint32_t dispatchId, MethodEnv* env);

    // The interface dispatch buckets: a method of an interface goes to bucket (address of its
    // MethodInfo) mod 7 (0 when the core aborts on verify failures). Filled and searched by the
    // execution machinery; reserved here.
    static uint32_t interfaceBucketOf(const MethodInfo* method, bool abortOnVerifyFailure);
    void* interfaceBucket(uint32_t i) const { return m_interfaceBuckets[i]; }
    void setInterfaceBucket(uint32_t i, void* entry);

    // Makes the method environments (once): resolves the traits first when needed, recording the
    // chain's shape as their declaring scope.
    void link(ScopeChain* scope);
    // A new MethodEnv, registered as its method's pool-wide environment when that slot is free.
    MethodEnv* makeMethodEnv(MethodInfo* method, ScopeChain* scope);
    // This VTable's fixed part and method words, the instance VTable's figure, and the methods
    // this type adds or overrides.
    uint64_t bytesUsed() const;

    // The class and instance VTables of a specialised Vector type: `vectorClass` is the generic
    // Vector class's VTable, `objectVectorClass` Vector$object's class VTable (whose instance
    // VTable, initialisers and scopes the new ones copy). The class traits of `typeName` + "$" is
    // made once per domain and found again.
    static void newParameterizedVTables(VTable* vectorClass, VTable* objectVectorClass, Traits* elementTraits,
        String* typeName, VTable*& classVTable, VTable*& instanceVTable);

private:
    VTable(Traits* traits, VTable* base, Toplevel* toplevel, uint32_t methodCount);
    [[noreturn]] void missingMethod(uint32_t dispatchId) const;

    Toplevel* m_toplevel;
    tbgc::GCPointer<MethodEnv> m_init;
    tbgc::GCPointer<VTable> m_base;
    tbgc::GCPointer<VTable> m_ivtable;
    tbgc::GCPointer<Traits> m_traits;
    CreateInstanceProc m_createInstance;
    bool m_linked = false;
    void* m_interfaceBuckets[kInterfaceBucketCount] = {};
    ClassFactory m_createClassClosure;
    uint32_t m_methodCount;
    MethodEnv* m_methods[1];
};

} // namespace mvmplus

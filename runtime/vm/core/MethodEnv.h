#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class BaseObject;
class CodeContext;
class DomainEnv;
class HeapHashtable;
class MethodInfo;
class MvmCore;
class PoolEnv;
class ScopeChain;
class Toplevel;
class VTable;

// A method bound to the scope it runs in (a class's VTable, a function closure or a script): the
// first thing every call receives. Holds the cached implementation entry (a forwarder that fetches
// the method's entry on the first call), the method, its scope chain and, made at most once each,
// the activation VTable and the method-closure table.
class MethodEnv : public tbgc::GCVirtualObject {
public:
    // Raises VerifyError 1107 (after an "ERROR" console line) when the method's declaring traits is
    // not the traits of the scope's VTable.
    static MethodEnv* create(MethodInfo* method, ScopeChain* scope);

    MethodInfo* method() const { return m_method; }
    ScopeChain* scope() const { return m_scope; }
    VTable* vtable() const;
    Toplevel* toplevel() const;
    MvmCore* core() const;
    PoolEnv* abcEnv() const;
    CodeContext* codeContext() const;
    DomainEnv* domainEnv() const;

    // Calls the method through its invoker: argv[0] is the receiver, argv[1 .. argc] the arguments.
    Atom coerceEnter(int32_t argc, Atom* argv);
    // Calls the method's implementation with its arguments in their native representation.
    uint64_t enter(int32_t argc, uint64_t* args) { return m_implementation(this, argc, args); }

    // The VTable of the method's activation objects (null for a method without an activation),
    // made on first use: the activation traits with no base, linked in this scope retargeted to it,
    // Object's methods copied in. VerifyError 1107 for an activation with methods or none at all.
    VTable* activationVTable();
    // Receiver -> weak reference to the method closure made for it, made on first use. The receivers
    // are held weakly too: a closure holds its receiver, and a table that held either would keep every
    // object whose method was ever read as a value for as long as the method's class lives.
    HeapHashtable* methodClosureTable();
    // A new activation object; with `runInitializer` its VTable's initialiser runs on it.
    BaseObject* newActivation(bool runInitializer = true);

    virtual bool isScriptEnv() const { return false; }
    virtual bool isFunctionEnv() const { return false; }

    // Exact tracing: the method, the scope chain and the activation-or-closure word.
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

protected:
    static constexpr uint32_t kAllocationFlags = tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced;
    MethodEnv(MethodInfo* method, ScopeChain* scope);
    // The declaring-scope check of construction.
    void checkDeclaringScope();

private:
    class ActivationAndClosures;
    // The activation-or-closure word: 0 nothing; a VTable pointer (tag 0); the closure table (tag 1);
    // an ActivationAndClosures pair (tag 2).
    static constexpr uintptr_t kClosureTag = 1;
    static constexpr uintptr_t kPairTag = 2;
    static constexpr uintptr_t kTagMask = 3;
    void setActivationOrClosures(uintptr_t word);
    static uint64_t lazyEntry(MethodEnv* env, int32_t argc, uint64_t* args);

    using ImplementationEntry = uint64_t (*)(MethodEnv* env, int32_t argc, uint64_t* args);
    ImplementationEntry m_implementation;
    tbgc::GCPointer<MethodInfo> m_method;
    tbgc::GCPointer<ScopeChain> m_scope;
    uintptr_t m_activationOrClosures = 0;
};

// The environment of a script's initialiser: it also holds the script's global object once the
// script has run (a counted reference).
class ScriptEnv final : public MethodEnv {
public:
    static ScriptEnv* create(MethodInfo* method, ScopeChain* scope);
    ~ScriptEnv() override;

    BaseObject* global() const { return m_global; }
    void setGlobal(BaseObject* global);
    // The global object, made and the initialiser run on it first when the script has not run
    // yet. When the initialiser throws, the global object is dropped again (the next use runs the
    // script again) and the exception goes on.
    BaseObject* ensureGlobal();
    bool isScriptEnv() const override { return true; }
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

private:
    using MethodEnv::MethodEnv;
    BaseObject* m_global = nullptr;
};

// The environment of a function closure: it also holds the function object (the callee of the
// arguments objects of plain functions; a counted reference, 0 until set).
class FunctionEnv final : public MethodEnv {
public:
    static FunctionEnv* create(MethodInfo* method, ScopeChain* scope);
    ~FunctionEnv() override;

    BaseObject* function() const { return m_function; }
    void setFunction(BaseObject* function);
    bool isFunctionEnv() const override { return true; }
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

private:
    using MethodEnv::MethodEnv;
    BaseObject* m_function = nullptr;
};

} // namespace mvmplus

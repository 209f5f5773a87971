/*
 * Ties a method to the scope chain it runs in and makes what that pair needs on first use: the
 * implementation pointer, the activation VTable, the table of method closures and a script's
 * global object. The activation VTable and the closure table share one word whose low bits tell
 * what it holds; it starts empty, then holds one of them, then a pair of both. Environments come
 * from the create functions, which check the method against its scope before handing one out.
 * Tracing is exact, so each class marks its own pointers.
 */
#include "runtime/vm/core/MethodEnv.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/HeapHashtable.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <algorithm>
#include <string>

namespace mvmplus {

// Both words of the activation-or-closure field once both exist.
class MethodEnv::ActivationAndClosures : public tbgc::GCObject {
public:
    tbgc::GCPointer<VTable> activation;
    tbgc::GCPointer<HeapHashtable> closures;
};

// The implementation starts as lazyEntry, so the method's real code is looked up at the first call
// and not when the environment is made.
MethodEnv::MethodEnv(MethodInfo* method, ScopeChain* scope)
    : m_implementation(lazyEntry)
    , m_method(method)
    , m_scope(scope)
{
}

MethodEnv* MethodEnv::create(MethodInfo* method, ScopeChain* scope)
{
    // The collector is taken from the scope, which must therefore be a collected object and not
    // null.
    auto* env = new (tbgc::GCObject::gcOf(scope), kAllocationFlags) MethodEnv(method, scope);
    // Runs after construction because it reads the method and scope fields. On a mismatch it
    // throws, and the caller gets no environment.
    env->checkDeclaringScope();
    return env;
}

ScriptEnv* ScriptEnv::create(MethodInfo* method, ScopeChain* scope)
{
    auto* env = new (tbgc::GCObject::gcOf(scope), kAllocationFlags) ScriptEnv(method, scope);
    env->checkDeclaringScope();
    return env;
}

FunctionEnv* FunctionEnv::create(MethodInfo* method, ScopeChain* scope)
{
    auto* env = new (tbgc::GCObject::gcOf(scope), kAllocationFlags) FunctionEnv(method, scope);
    env->checkDeclaringScope();
    return env;
}

// Exactly traced: a new field is seen here.
static_assert(
    sizeof(MethodEnv) == 40, "a field added to MethodEnv must be marked by its gcTrace (the size here then follows)");
static_assert(sizeof(ScriptEnv) == 48 && sizeof(FunctionEnv) == 48,
    "a field added to a method environment must be marked by its gcTrace (the size here then follows)");

bool MethodEnv::gcTrace(tbgc::GC* gc, size_t)
{
    gc->markObject(m_method.get());
    gc->markObject(m_scope.get());
    // A VTable, the closure table or the pair of both, told apart by the low bits.
    gc->markIfPointer(m_activationOrClosures & ~kTagMask, false);
    return false;
}

bool ScriptEnv::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The override replaces the base version, so the method, scope and shared word are marked only
    // through this call.
    MethodEnv::gcTrace(gc, cursor);
    gc->markObject(m_global);
    return false;
}

bool FunctionEnv::gcTrace(tbgc::GC* gc, size_t cursor)
{
    MethodEnv::gcTrace(gc, cursor);
    gc->markObject(m_function);
    return false;
}

// Requires the traits that declare the method to be the very traits of the scope's VTable,
// compared by pointer. A mismatch prints the method and both traits, either of which may be null,
// and then raises a verify error.
void MethodEnv::checkDeclaringScope()
{
    Traits* declaring = m_method->declaringTraits();
    Traits* scopeTraits = vtable()->traits();
    if (declaring == scopeTraits)
        return;
    std::string line = "ERROR ";
    appendStringText(line, m_method->getMethodName());
    line += " " + (declaring ? declaring->printName() : std::string("null")) + " "
        + (scopeTraits ? scopeTraits->printName() : std::string("null")) + "\n";
    platformPrint(line.c_str());
    raisingToplevel(toplevel()).throwVerifyError(kErrorCorruptAbcData);
}

VTable* MethodEnv::vtable() const { return m_scope->vtable(); }

Toplevel* MethodEnv::toplevel() const { return m_scope->vtable()->toplevel(); }

MvmCore* MethodEnv::core() const { return m_method->pool()->core(); }

PoolEnv* MethodEnv::abcEnv() const { return m_scope->abcEnv(); }

CodeContext* MethodEnv::codeContext() const
{
    // A scope may have no pool environment; the code context is then null, and so is the domain
    // environment in the next method.
    PoolEnv* env = abcEnv();
    return env ? env->codeContext() : nullptr;
}

DomainEnv* MethodEnv::domainEnv() const
{
    PoolEnv* env = abcEnv();
    return env ? env->domainEnv() : nullptr;
}

// Slot 0 of argv is the receiver and argc does not count it: callers in this file pass 0 with an
// array of one atom.
Atom MethodEnv::coerceEnter(int32_t argc, Atom* argv) { return m_method->invoker()(this, argc, argv); }

uint64_t MethodEnv::lazyEntry(MethodEnv* env, int32_t argc, uint64_t* args)
{
    // Stored before the call, so later calls through the field, recursive ones included, go
    // straight to the method's code.
    env->m_implementation = env->m_method->implementation();
    return env->m_implementation(env, argc, args);
}

// ---- activations and method closures ----

void MethodEnv::setActivationOrClosures(uintptr_t word)
{
    // The field is a plain integer to the compiler, so storing a pointer in it raises no barrier
    // by itself; changes to the word must come through here.
    tbgc::GCObject::gcOf(this)->writeBarrier(this);
    m_activationOrClosures = word;
}

VTable* MethodEnv::activationVTable()
{
    if (!m_method->needsActivation())
        return nullptr;
    uintptr_t word = m_activationOrClosures;
    uintptr_t tag = word & kTagMask;
    // A nonzero word without a tag is the activation VTable itself. An empty word or a lone
    // closure table goes on to build one.
    if (word && tag == 0)
        return reinterpret_cast<VTable*>(word);
    if (tag == kPairTag) {
        if (VTable* made = reinterpret_cast<ActivationAndClosures*>(word & ~kTagMask)->activation)
            return made;
    }

    // The shared word is not written until the VTable is complete, so an error thrown on the way
    // leaves it as it was and a later call tries again.
    Toplevel& raising = raisingToplevel(toplevel());
    Traits* traits = m_method->activationTraits();
    if (!traits)
        raising.throwVerifyError(kErrorCorruptAbcData);
    traits->resolveSignatures(toplevel());
    // Activation traits with methods of their own are refused; the method slots filled below are
    // those of Object.
    if (traits->getTraitsBindings()->methodCount())
        raising.throwVerifyError(kErrorCorruptAbcData);
    // Object's methods are copied in, so that activation objects answer them.
    ClassClosure* objectClass = toplevel()->objectClass();
    VTable* objectVTable = objectClass ? objectClass->ivtable() : nullptr;
    // Extra room is reserved for Object's methods, or none when there is no Object class yet.
    VTable* activation = VTable::create(traits, nullptr, toplevel(), objectVTable ? objectVTable->methodCount() : 0);
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    // The new scope chain refers to the activation VTable, so the VTable is made first and linked
    // to the scope afterwards.
    ScopeChain* scope = m_scope->retarget(gc, activation, abcEnv(), m_method->activationScope());
    activation->link(scope);
    if (objectVTable) {
        for (uint32_t i = 0; i < objectVTable->methodCount(); ++i)
            activation->setMethodEnv(i, objectVTable->methodEnv(i));
    }

    // A lone closure table moves into a new pair, so closures already cached are kept; an existing
    // pair gets its missing half; an empty word takes the untagged VTable pointer.
    if (tag == kClosureTag) {
        auto* pair = new (gc) ActivationAndClosures();
        pair->activation = activation;
        pair->closures = reinterpret_cast<HeapHashtable*>(word & ~kTagMask);
        setActivationOrClosures(reinterpret_cast<uintptr_t>(pair) | kPairTag);
    } else if (tag == kPairTag) {
        reinterpret_cast<ActivationAndClosures*>(word & ~kTagMask)->activation = activation;
    } else {
        setActivationOrClosures(reinterpret_cast<uintptr_t>(activation));
    }
    return activation;
}

HeapHashtable* MethodEnv::methodClosureTable()
{
    uintptr_t word = m_activationOrClosures;
    uintptr_t tag = word & kTagMask;
    if (tag == kClosureTag)
        return reinterpret_cast<HeapHashtable*>(word & ~kTagMask);
    if (tag == kPairTag) {
        auto* pair = reinterpret_cast<ActivationAndClosures*>(word & ~kTagMask);
        if (!pair->closures)
            pair->closures = WeakKeyValueHeapHashtable::create(tbgc::GCObject::gcOf(this), 2);
        return pair->closures;
    }
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    HeapHashtable* table = WeakKeyValueHeapHashtable::create(gc, 2);
    // Both tagged forms have returned above, so a nonzero word here is a plain VTable pointer. It
    // moves into a pair next to the new table.
    if (word) {
        auto* pair = new (gc) ActivationAndClosures();
        pair->activation = reinterpret_cast<VTable*>(word);
        pair->closures = table;
        setActivationOrClosures(reinterpret_cast<uintptr_t>(pair) | kPairTag);
    } else {
        setActivationOrClosures(reinterpret_cast<uintptr_t>(table) | kClosureTag);
    }
    return table;
}

BaseObject* MethodEnv::newActivation(bool runInitializer)
{
    // Null when the method needs no activation, and the caller then gets no object.
    VTable* activation = activationVTable();
    if (!activation)
        return nullptr;
    BaseObject* object = BaseObject::create(activation, nullptr);
    if (runInitializer) {
        // The initializer is optional; it runs with the new object as receiver and no arguments.
        if (MethodEnv* init = activation->init()) {
            Atom argv[1] = { object->toAtom() };
            init->coerceEnter(0, argv);
        }
    }
    return object;
}

// ---- script and function environments ----

ScriptEnv::~ScriptEnv() { tbgc::gcReleaseSlot(&m_global); }

void ScriptEnv::setGlobal(BaseObject* global)
{
    // Goes through the collector's counted store, which pairs with the release in the destructor.
    // A plain assignment would leave the reference count wrong.
    tbgc::gcStoreCountedRef(
        tbgc::GCObject::gcOf(this), this, &m_global, reinterpret_cast<uintptr_t>(static_cast<tbgc::RCObject*>(global)));
}

BaseObject* ScriptEnv::ensureGlobal()
{
    // Also true while the script is still running, so a nested request gets the same, possibly
    // half-initialized, global.
    if (m_global)
        return m_global;
    ClassClosure* objectClass = toplevel()->objectClass();
    BaseObject* global = BaseObject::create(vtable(), objectClass ? objectClass->prototype() : nullptr);
    // Stored before the script runs; otherwise code in the script that asks for the global would
    // create another one and start the script again.
    setGlobal(global);
    try {
        Atom argv[1] = { global->toAtom() };
        coerceEnter(0, argv);
    } catch (...) {
        // A script that throws leaves no global behind: the next request makes a fresh object and
        // runs the script from its start. The exception still reaches the caller.
        setGlobal(nullptr);
        throw;
    }
    return global;
}

FunctionEnv::~FunctionEnv() { tbgc::gcReleaseSlot(&m_function); }

void FunctionEnv::setFunction(BaseObject* function)
{
    // Takes the same counted store as the script's global, so replacing the function releases the
    // previous one.
    tbgc::gcStoreCountedRef(tbgc::GCObject::gcOf(this), this, &m_function,
        reinterpret_cast<uintptr_t>(static_cast<tbgc::RCObject*>(function)));
}

} // namespace mvmplus

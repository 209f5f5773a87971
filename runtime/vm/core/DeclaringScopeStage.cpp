/*
 * Builds the scope shape that a new class or function closure captures and either records it or
 * compares it with the one recorded before. The shape starts from the verified method's own
 * declaring scope and adds the current scope stack, so the same class or function reached again
 * must be created under matching scopes. Disagreement ends in a VerifyError. The checks rely on
 * throwVerifyError not returning, since the code after them uses what they tested.
 */
#include "runtime/vm/core/DeclaringScopeStage.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <string>

namespace mvmplus {

namespace {

std::string traitsText(const Traits* traits) { return traits ? traits->printName() : std::string("*"); }

} // namespace

void DeclaringScopeStage::newClass(const ScopeValueType* scopeStack, uint32_t depth, Traits* classTraits)
{
    MvmCore* core = m_method->pool()->core();
    tbgc::GC* gc = core->gc();
    Traits* instanceTraits = classTraits->instanceTraits();
    // Must come before the read of the topmost entry: with a depth of 0, the unsigned depth - 1
    // would wrap round.
    if (!depth)
        m_toplevel->throwVerifyError(kErrorCorruptAbcData);
    Traits* top = scopeStack[depth - 1].traits;
    // Instance traits without a base accept any topmost value, even an untyped one.
    if (Traits* base = instanceTraits->base(); base && (!top || top->instanceTraits() != base))
        m_toplevel->throwVerifyError(kErrorCorruptAbcData);

    const ScopeTypeChain* classScope
        = ScopeTypeChain::build(gc, classTraits, m_method->declaringScope(), scopeStack, depth, nullptr, classTraits);
    // Nests in the class scope just built and adds no stack values of its own, so instance methods
    // see the captured scopes through the class.
    const ScopeTypeChain* instanceScope
        = ScopeTypeChain::build(gc, instanceTraits, classScope, nullptr, 0, classTraits, instanceTraits);
    classTraits->resolveSignatures(m_toplevel);
    instanceTraits->resolveSignatures(m_toplevel);
    // The class and instance scopes are recorded together, so the class scope alone tells whether
    // this is the first time.
    if (classTraits->declaringScope()) {
        if (!ScopeTypeChain::sameShape(classTraits->declaringScope(), classScope)
            || !ScopeTypeChain::sameShape(instanceTraits->declaringScope(), instanceScope))
            m_toplevel->throwVerifyError(kErrorCorruptAbcData);
    } else {
        classTraits->setDeclaringScope(classScope);
        instanceTraits->setDeclaringScope(instanceScope);
    }
    if (core->isVerbose(kVerboseVerify, m_method)) {
        std::string line = "                        class-scope " + classScope->format() + "\n";
        platformPrint(line.c_str());
    }
}

void DeclaringScopeStage::newFunction(const ScopeValueType* scopeStack, uint32_t depth, MethodInfo* function)
{
    MvmCore* core = m_method->pool()->core();
    const ScopeTypeChain* scope = ScopeTypeChain::build(core->gc(), core->builtinTraits().functionTraits,
        m_method->declaringScope(), scopeStack, depth, nullptr, nullptr);
    // A function that is not yet a closure and belongs to no traits takes this shape as its own;
    // no earlier shape exists to compare.
    if (!function->isFunctionClosure() && !function->declaringTraits()) {
        function->makeIntoPrototypeFunction(m_toplevel, scope);
    } else if (!ScopeTypeChain::sameShape(function->declaringScope(), scope)) {
        // Only the method being verified may differ in shape, when it creates a closure of itself.
        // Its owner must still match, and its recorded scope is left as it was.
        if (function != m_method)
            m_toplevel->throwVerifyError(kErrorCorruptAbcData);
        const ScopeTypeChain* existing = function->declaringScope();
        Traits* owner = existing ? existing->declaringTraits() : function->declaringTraits();
        if (owner != scope->declaringTraits()) {
            std::string line = "ERROR in ScopeChain::create, mismatched traits " + traitsText(owner) + " "
                + traitsText(scope->declaringTraits()) + "\n";
            platformPrint(line.c_str());
            m_toplevel->throwVerifyError(kErrorCorruptAbcData);
        }
    }
    if (core->isVerbose(kVerboseVerify, m_method)) {
        std::string line = "                        function-scope " + scope->format() + "\n";
        platformPrint(line.c_str());
    }
}

} // namespace mvmplus

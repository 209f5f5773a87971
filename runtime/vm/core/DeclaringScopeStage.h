#pragma once

#include <cstdint>

namespace mvmplus {

class MethodInfo;
class Toplevel;
class Traits;
struct ScopeValueType;

// The stage of the verifier that gives new classes and function closures their declaring scopes,
// fed the instructions of one method as they are verified: at OP_newclass the class and instance
// scope shapes (the method's declaring scope, the current scope stack, then the class and instance
// traits), at OP_newfunction the function's shape (the declaring scope and the scope stack, owned
// by the Function type). The first shapes are recorded; later ones must agree (VerifyError 1107).
class DeclaringScopeStage {
public:
    DeclaringScopeStage(Toplevel* toplevel, MethodInfo* method)
        : m_toplevel(toplevel)
        , m_method(method)
    {
    }

    // OP_newclass of the class traits, with the scope stack (outermost first) as verified: it must
    // hold a value, the topmost being the base class (its instance traits are the base of the new
    // class's instance traits).
    void newClass(const ScopeValueType* scopeStack, uint32_t depth, Traits* classTraits);
    // OP_newfunction of the method: it becomes a function closure of the shape, or must already be
    // one of the same shape (unless it is the method being verified, with the same owner).
    void newFunction(const ScopeValueType* scopeStack, uint32_t depth, MethodInfo* function);

private:
    Toplevel* m_toplevel;
    MethodInfo* m_method;
};

} // namespace mvmplus

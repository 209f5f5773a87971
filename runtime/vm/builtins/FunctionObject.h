#pragma once

#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

class MethodEnv;

// A function value: a class-like object (it has a prototype for the objects it constructs) whose
// call runs its method environment. So far the part the VM core asks for: making one over a
// MethodEnv and calling it; the Function class adds its construction and receiver rules.
class FunctionObject : public ClassClosure {
public:
    // A function object of the Function class's instance VTable.
    static FunctionObject* create(VTable* functionVTable, MethodEnv* env);
    FunctionObject(VTable* functionVTable, MethodEnv* env);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    MethodEnv* env() const { return m_env; }

    // Runs the environment with (argc, argv); argv[0] is the receiver.
    Atom call(int32_t argc, Atom* argv) override;
    CodeContext* functionCodeContext() const override;
    MethodEnv* functionMethodEnv() const override { return m_env; }

private:
    tbgc::GCPointer<MethodEnv> m_env;
};

} // namespace mvmplus

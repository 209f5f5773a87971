#pragma once

#include "runtime/vm/core/BaseObject.h"

namespace mvmplus {

class MethodEnv;

// A method bound to its receiver: what reading a method through a late-bound get gives. Calling
// it calls the method with the bound receiver, whatever receiver the call passes.
class MethodClosure final : public BaseObject {
public:
    MethodClosure(VTable* vtable, BaseObject* delegate, MethodEnv* env, Atom receiver);
    ~MethodClosure() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The closure of the method for the receiver, of the MethodClosure class of the toplevel: the
    // one made earlier for the same receiver while it is alive, else a new one.
    static MethodClosure* newMethodClosure(Toplevel* toplevel, MethodEnv* env, Atom receiver);
    // A new closure that the method's table of closures does not keep: that table holds its
    // receivers strongly, so a closure the receiver itself keeps (a timer's tick) would keep the
    // receiver alive for the life of the method.
    static MethodClosure* newUnsharedMethodClosure(Toplevel* toplevel, MethodEnv* env, Atom receiver);

    MethodEnv* env() const { return m_env; }
    Atom receiver() const { return m_receiver; }

    // Two closures are equal when they call the same environment with the same receiver (the
    // listener lists of the event API compare and hash them so).
    static bool equals(const MethodClosure* a, const MethodClosure* b);
    static uintptr_t hash(const MethodClosure* closure);

    Atom call(int32_t argc, Atom* argv) override;
    // A method is no constructor: TypeError 1064 naming it.
    Atom construct(int32_t argc, Atom* argv) override;
    // As for every function value: "[object Function-" + the method id + "]".
    String* toString() override;
    // "MC{" receiver " " method name "}@" and the address.
    void format(std::string& out) const override;
    BaseObject* asMethodClosure() override { return this; }
    CodeContext* functionCodeContext() const override;
    MethodEnv* functionMethodEnv() const override { return m_env; }

private:
    tbgc::GCPointer<MethodEnv> m_env;
    Atom m_receiver = 0;
};

} // namespace mvmplus

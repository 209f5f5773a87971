#pragma once

#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

class MethodEnv;
class MvmCore;

// A function value: a class-like object (it has a prototype for the objects it constructs) whose
// call runs its method environment. A call goes through the call handler, which first coerces the
// receiver: null and undefined become the global object of the function's script, and a method
// with a declared receiver type gets its receiver converted to that type.
class FunctionObject : public ClassClosure {
public:
    using CallHandler = Atom (*)(FunctionObject* function, int32_t argc, Atom* argv);

    // A function object of the Function class's instance VTable.
    static FunctionObject* create(VTable* functionVTable, MethodEnv* env);
    FunctionObject(VTable* functionVTable, MethodEnv* env);
    ~FunctionObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    MethodEnv* env() const { return m_env; }

    // The receiver a call with this this-argument runs with (TypeError 1034 when it cannot be
    // converted to the method's receiver type).
    Atom getCoercedReceiver(Atom thisArg) const;
    // The call handler of plain functions: argv[0] replaced by the coerced receiver, then the body.
    static Atom callWithCoercedReceiver(FunctionObject* function, int32_t argc, Atom* argv);

    // ---- Function's members, for every function value ----
    // Function's natives receive method closures too, which are function values of their own type:
    // these take either and reach a closure through its virtual operations (its call runs with its
    // bound receiver whatever this-argument it is given).
    // f.call(thisArg, args...): the body with the coerced receiver and the arguments.
    static Atom callWith(BaseObject* function, Atom thisArg, uint32_t argc, const Atom* args);
    // f.apply(thisArg, argArray): null or undefined passes no arguments; anything but an Array
    // raises TypeError 1116 (after the receiver is coerced).
    static Atom applyWith(BaseObject* function, Atom thisArg, Atom argArray);
    // The declared parameter count of the body (optional ones included, the rest parameter not).
    static int32_t parameterCount(const BaseObject* function);

    // Runs the call handler with (argc, argv); argv[0] is the receiver.
    Atom call(int32_t argc, Atom* argv) override;
    // new f(...): a plain object whose delegate is the prototype runs the body as its receiver; the
    // result replaces it when it is an object or null.
    Atom construct(int32_t argc, Atom* argv) override;
    // "[object Function-" + the body's method id + "]".
    String* toString() override;
    // That text for any function value running `env`.
    static String* describe(MvmCore* core, MethodEnv* env);
    CodeContext* functionCodeContext() const override;
    MethodEnv* functionMethodEnv() const override { return m_env; }

private:
    CallHandler m_callHandler;
    tbgc::GCPointer<MethodEnv> m_env;
};

// A value that the adapters of natives and compiled bodies hand over as the declared Function type
// (a receiver or a callback): a FunctionObject or a method closure, a function value of its own type
// that is no FunctionObject. Read as the object it is and reached through its virtual operations.
inline BaseObject* functionValue(FunctionObject* declared) { return reinterpret_cast<BaseObject*>(declared); }

} // namespace mvmplus

#pragma once

// Small functions written twice: as assembled bytecode the interpreter runs, and as the compiled
// bodies of the same declarations, written the way the libraries' compiled bodies are (typed
// locals, the support layer for everything late-bound). The differential test requires equal
// results; the interpreter benchmark compares their speed.
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotObjects.h"
#include "tools/abc/AbcWriter.h"
#include "tools/abc/BytecodeAssembler.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace mvmplus::interp::test {

namespace abc = tapestry::abc;

// The header of a test body.
struct Body {
    uint32_t maxStack = 8;
    uint32_t localCount = 8;
    uint32_t maxScope = 4;
    std::vector<abc::ExceptionDecl> exceptions {};
};

// for (var i:int = 0; i < n; i++) body, with i in register 3 and n in register 1.
template <class LoopBody> void countingLoop(abc::BytecodeAssembler& c, LoopBody&& body)
{
    abc::Label top = c.newLabel(), condition = c.newLabel();
    c.pushbyte(0);
    c.op(abc::OP_setlocal3);
    c.branch(abc::OP_jump, condition);
    c.bind(top);
    c.op(abc::OP_label);
    body();
    c.op(abc::OP_inclocal_i, 3);
    c.bind(condition);
    c.op(abc::OP_getlocal3);
    c.op(abc::OP_getlocal1);
    c.branch(abc::OP_iflt, top);
}

// The functions, for a definer with name(text), pool(), define(name, decl, code, body) (a global
// function) and inner(decl, code, body) (a method that only newfunction makes).
template <class Definer> void defineDifferentialFunctions(Definer& d)
{
    abc::ConstantPool& pool = d.pool();
    // loop(n:int): var s = 0; for (var i:int = 0; i < n; i++) s += i; return s
    {
        abc::BytecodeAssembler c;
        c.pushbyte(0);
        c.op(abc::OP_setlocal2);
        countingLoop(c, [&] {
            c.op(abc::OP_getlocal2);
            c.op(abc::OP_getlocal3);
            c.op(abc::OP_add);
            c.op(abc::OP_setlocal2);
        });
        c.op(abc::OP_getlocal2);
        c.op(abc::OP_returnvalue);
        d.define("loop", { .paramTypes = { d.name("int") } }, c.finish(), Body { .localCount = 4 });
    }
    // arith(a:uint, b:Number, c:int) = (a * b - (c >>> 1)) / 3 + c % 7 - (a ^ c)
    {
        abc::BytecodeAssembler c;
        c.op(abc::OP_getlocal1);
        c.op(abc::OP_getlocal2);
        c.op(abc::OP_multiply);
        c.op(abc::OP_getlocal3);
        c.pushbyte(1);
        c.op(abc::OP_urshift);
        c.op(abc::OP_subtract);
        c.pushbyte(3);
        c.op(abc::OP_divide);
        c.op(abc::OP_getlocal3);
        c.pushbyte(7);
        c.op(abc::OP_modulo);
        c.op(abc::OP_add);
        c.op(abc::OP_getlocal1);
        c.op(abc::OP_getlocal3);
        c.op(abc::OP_bitxor);
        c.op(abc::OP_subtract);
        c.op(abc::OP_returnvalue);
        d.define("arith", { .paramTypes = { d.name("uint"), d.name("Number"), d.name("int") } }, c.finish(),
            Body { .localCount = 4 });
    }
    // build(n:int):String: var s = "["; for (var i:int = 0; i < n; i++) s = s + i + ","; return s
    {
        abc::BytecodeAssembler c;
        c.op(abc::OP_pushstring, pool.internString("["));
        c.op(abc::OP_setlocal2);
        countingLoop(c, [&] {
            c.op(abc::OP_getlocal2);
            c.op(abc::OP_getlocal3);
            c.op(abc::OP_add);
            c.op(abc::OP_pushstring, pool.internString(","));
            c.op(abc::OP_add);
            c.op(abc::OP_coerce_s);
            c.op(abc::OP_setlocal2);
        });
        c.op(abc::OP_getlocal2);
        c.op(abc::OP_returnvalue);
        d.define("build", { .paramTypes = { d.name("int") }, .returnType = d.name("String") }, c.finish(),
            Body { .localCount = 4 });
    }
    // guarded(x): var r; try { if (x) throw x; r = "none" } catch (e) { r = "caught " + e }
    // (finally) r = r + "!"; return r
    {
        abc::BytecodeAssembler c;
        abc::Label none = c.newLabel(), after = c.newLabel();
        uint32_t from = c.offset();
        c.op(abc::OP_getlocal1);
        c.branch(abc::OP_iffalse, none);
        c.op(abc::OP_getlocal1);
        c.op(abc::OP_throw);
        c.bind(none);
        c.op(abc::OP_pushstring, pool.internString("none"));
        c.op(abc::OP_setlocal2);
        c.branch(abc::OP_jump, after);
        uint32_t to = c.offset();
        c.op(abc::OP_setlocal3);
        c.op(abc::OP_pushstring, pool.internString("caught "));
        c.op(abc::OP_getlocal3);
        c.op(abc::OP_add);
        c.op(abc::OP_setlocal2);
        c.bind(after);
        c.op(abc::OP_getlocal2);
        c.op(abc::OP_pushstring, pool.internString("!"));
        c.op(abc::OP_add);
        c.op(abc::OP_returnvalue);
        d.define("guarded", { .paramTypes = { {} } }, c.finish(),
            Body { .localCount = 4, .exceptions = { { from, to, to } } });
    }
    // closure(n): var f = function (x) { return x * 2 + 1 }; return f(n) + f(f(1))
    {
        abc::BytecodeAssembler inner;
        inner.op(abc::OP_getlocal1);
        inner.pushbyte(2);
        inner.op(abc::OP_multiply);
        inner.pushbyte(1);
        inner.op(abc::OP_add);
        inner.op(abc::OP_returnvalue);
        abc::MethodId function = d.inner({ .paramTypes = { {} } }, inner.finish(), Body { .localCount = 2 });
        abc::BytecodeAssembler c;
        c.op(abc::OP_newfunction, function);
        c.op(abc::OP_setlocal2);
        c.op(abc::OP_getlocal2);
        c.op(abc::OP_pushnull);
        c.op(abc::OP_getlocal1);
        c.op(abc::OP_call, 1);
        c.op(abc::OP_getlocal2);
        c.op(abc::OP_pushnull);
        c.op(abc::OP_getlocal2);
        c.op(abc::OP_pushnull);
        c.pushbyte(1);
        c.op(abc::OP_call, 1);
        c.op(abc::OP_call, 1);
        c.op(abc::OP_add);
        c.op(abc::OP_returnvalue);
        d.define("closure", { .paramTypes = { {} } }, c.finish(), Body { .localCount = 3 });
    }
    // forIn(): var o = {a: 1, b: 2, c: 3}, sum = 0, count:int = 0; for each (var v in o)
    // { sum += v; count++ } return sum * 10 + count
    {
        abc::BytecodeAssembler c;
        abc::Label top = c.newLabel(), condition = c.newLabel();
        const char* keys[] = { "a", "b", "c" };
        for (int i = 0; i < 3; ++i) {
            c.op(abc::OP_pushstring, pool.internString(keys[i]));
            c.pushbyte(static_cast<int8_t>(i + 1));
        }
        c.op(abc::OP_newobject, 3);
        c.op(abc::OP_setlocal1);
        c.pushbyte(0);
        c.op(abc::OP_setlocal3);
        c.pushbyte(0);
        c.op(abc::OP_setlocal, 4);
        c.op(abc::OP_getlocal1);
        c.op(abc::OP_setlocal, 5);
        c.pushbyte(0);
        c.op(abc::OP_setlocal2);
        c.branch(abc::OP_jump, condition);
        c.bind(top);
        c.op(abc::OP_label);
        c.op(abc::OP_getlocal3);
        c.op(abc::OP_getlocal, 5);
        c.op(abc::OP_getlocal2);
        c.op(abc::OP_nextvalue);
        c.op(abc::OP_add);
        c.op(abc::OP_setlocal3);
        c.op(abc::OP_inclocal_i, 4);
        c.bind(condition);
        c.op(abc::OP_hasnext2, 5, 2);
        c.branch(abc::OP_iftrue, top);
        c.op(abc::OP_getlocal3);
        c.pushbyte(10);
        c.op(abc::OP_multiply);
        c.op(abc::OP_getlocal, 4);
        c.op(abc::OP_add);
        c.op(abc::OP_returnvalue);
        d.define("forIn", {}, c.finish(), Body { .maxStack = 8, .localCount = 6 });
    }
}

// ---- the compiled bodies ----

inline Atom compiledLoop(MethodFrame* frame, int32_t n)
{
    double sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += i;
    return numberAtom(frame->env()->core(), sum);
}

inline Atom compiledArith(MethodFrame* frame, uint32_t a, double b, int32_t c)
{
    double result = (a * b - static_cast<double>(static_cast<uint32_t>(c) >> 1)) / 3 + aotModulo(c, 7)
        - static_cast<double>(static_cast<int32_t>(a) ^ c);
    return numberAtom(frame->env()->core(), result);
}

inline Atom compiledBuild(MethodFrame* frame, int32_t n)
{
    MvmCore* core = frame->env()->core();
    String* text = core->internConstantString("[");
    String* comma = core->internConstantString(",");
    for (int32_t i = 0; i < n; ++i)
        text = aotConcatStrings(frame, aotConcatStrings(frame, text, aotToString(frame, intAtom(core, i))), comma);
    return stringAtom(text);
}

inline Atom compiledGuarded(MethodFrame* frame, Atom x)
{
    MvmCore* core = frame->env()->core();
    Atom result;
    ExceptionFrame catchPoint(core);
    try {
        if (aotToBoolean(frame, x))
            aotThrow(frame, x);
        result = stringAtom(core->internConstantString("none"));
        catchPoint.endTryFrame();
    } catch (Exception*) {
        catchPoint.beginCatchFrame();
        Atom caught = core->currentException()->atom();
        result = addAtoms(core, stringAtom(core->internConstantString("caught ")), caught);
    }
    return addAtoms(core, result, stringAtom(core->internConstantString("!")));
}

inline Atom compiledClosure(MethodFrame* frame, Atom n)
{
    MvmCore* core = frame->env()->core();
    auto f = [core](Atom x) { return addAtoms(core, numberAtom(core, atomToNumber(x) * 2), integerAtom(1)); };
    return addAtoms(core, f(n), f(f(integerAtom(1))));
}

inline Atom compiledForIn(MethodFrame* frame)
{
    MvmCore* core = frame->env()->core();
    Atom pairs[6]
        = { stringAtom(core->internConstantString("a")), integerAtom(1), stringAtom(core->internConstantString("b")),
              integerAtom(2), stringAtom(core->internConstantString("c")), integerAtom(3) };
    Atom object = aotNewObject(frame, 6, pairs)->toAtom();
    Atom sum = integerAtom(0);
    int32_t count = 0;
    int32_t index = 0;
    while (hasNext2(frame->env(), object, index)) {
        sum = addAtoms(core, sum, aotNextValue(frame, object, index));
        ++count;
    }
    return numberAtom(core, atomToNumber(sum) * 10 + count);
}

} // namespace mvmplus::interp::test

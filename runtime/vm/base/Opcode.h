#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mvmplus {

// What follows an opcode in the code.
enum class OperandShape : uint8_t {
    Illegal, // not an instruction: the verifier refuses the code
    None,
    U30, // one u30
    U30U30, // two u30s
    U8, // pushbyte: one signed byte
    S24, // the branches: a signed 24-bit offset from the end of the instruction
    LookupSwitch, // s24 default, u30 case count, then count + 1 s24 offsets from the instruction's start
    Debug, // debug: u8, u30, u8, u30
};

// The instruction set: code, name, operand shape and whether the instruction can throw (a handler
// whose range covers it must be reachable from it). The named codes of shape Illegal are internal:
// the verifier reports the signed loads and the global finds under them, but refuses them in code.
// Every code not listed is illegal and unnamed.
#define MVMPLUS_FOR_EACH_OPCODE(V)                                                                                     \
    V(0x01, bkpt, None, false)                                                                                         \
    V(0x02, nop, None, false)                                                                                          \
    V(0x03, throw, None, true)                                                                                         \
    V(0x04, getsuper, U30, true)                                                                                       \
    V(0x05, setsuper, U30, true)                                                                                       \
    V(0x06, dxns, U30, true)                                                                                           \
    V(0x07, dxnslate, None, true)                                                                                      \
    V(0x08, kill, U30, false)                                                                                          \
    V(0x09, label, None, false)                                                                                        \
    V(0x0c, ifnlt, S24, true)                                                                                          \
    V(0x0d, ifnle, S24, true)                                                                                          \
    V(0x0e, ifngt, S24, true)                                                                                          \
    V(0x0f, ifnge, S24, true)                                                                                          \
    V(0x10, jump, S24, true)                                                                                           \
    V(0x11, iftrue, S24, true)                                                                                         \
    V(0x12, iffalse, S24, true)                                                                                        \
    V(0x13, ifeq, S24, true)                                                                                           \
    V(0x14, ifne, S24, true)                                                                                           \
    V(0x15, iflt, S24, true)                                                                                           \
    V(0x16, ifle, S24, true)                                                                                           \
    V(0x17, ifgt, S24, true)                                                                                           \
    V(0x18, ifge, S24, true)                                                                                           \
    V(0x19, ifstricteq, S24, true)                                                                                     \
    V(0x1a, ifstrictne, S24, true)                                                                                     \
    V(0x1b, lookupswitch, LookupSwitch, true)                                                                          \
    V(0x1c, pushwith, None, true)                                                                                      \
    V(0x1d, popscope, None, false)                                                                                     \
    V(0x1e, nextname, None, true)                                                                                      \
    V(0x1f, hasnext, None, true)                                                                                       \
    V(0x20, pushnull, None, false)                                                                                     \
    V(0x21, pushundefined, None, false)                                                                                \
    V(0x23, nextvalue, None, true)                                                                                     \
    V(0x24, pushbyte, U8, false)                                                                                       \
    V(0x25, pushshort, U30, false)                                                                                     \
    V(0x26, pushtrue, None, false)                                                                                     \
    V(0x27, pushfalse, None, false)                                                                                    \
    V(0x28, pushnan, None, false)                                                                                      \
    V(0x29, pop, None, false)                                                                                          \
    V(0x2a, dup, None, false)                                                                                          \
    V(0x2b, swap, None, false)                                                                                         \
    V(0x2c, pushstring, U30, false)                                                                                    \
    V(0x2d, pushint, U30, false)                                                                                       \
    V(0x2e, pushuint, U30, false)                                                                                      \
    V(0x2f, pushdouble, U30, false)                                                                                    \
    V(0x30, pushscope, None, true)                                                                                     \
    V(0x31, pushnamespace, U30, false)                                                                                 \
    V(0x32, hasnext2, U30U30, true)                                                                                    \
    V(0x33, lix8, Illegal, true)                                                                                       \
    V(0x34, lix16, Illegal, true)                                                                                      \
    V(0x35, li8, None, true)                                                                                           \
    V(0x36, li16, None, true)                                                                                          \
    V(0x37, li32, None, true)                                                                                          \
    V(0x38, lf32, None, true)                                                                                          \
    V(0x39, lf64, None, true)                                                                                          \
    V(0x3a, si8, None, true)                                                                                           \
    V(0x3b, si16, None, true)                                                                                          \
    V(0x3c, si32, None, true)                                                                                          \
    V(0x3d, sf32, None, true)                                                                                          \
    V(0x3e, sf64, None, true)                                                                                          \
    V(0x40, newfunction, U30, true)                                                                                    \
    V(0x41, call, U30, true)                                                                                           \
    V(0x42, construct, U30, true)                                                                                      \
    V(0x43, callmethod, U30U30, true)                                                                                  \
    V(0x44, callstatic, U30U30, true)                                                                                  \
    V(0x45, callsuper, U30U30, true)                                                                                   \
    V(0x46, callproperty, U30U30, true)                                                                                \
    V(0x47, returnvoid, None, false)                                                                                   \
    V(0x48, returnvalue, None, true)                                                                                   \
    V(0x49, constructsuper, U30, true)                                                                                 \
    V(0x4a, constructprop, U30U30, true)                                                                               \
    V(0x4b, callsuperid, Illegal, true)                                                                                \
    V(0x4c, callproplex, U30U30, true)                                                                                 \
    V(0x4d, callinterface, Illegal, true)                                                                              \
    V(0x4e, callsupervoid, U30U30, true)                                                                               \
    V(0x4f, callpropvoid, U30U30, true)                                                                                \
    V(0x50, sxi1, None, true)                                                                                          \
    V(0x51, sxi8, None, true)                                                                                          \
    V(0x52, sxi16, None, true)                                                                                         \
    V(0x53, applytype, U30, true)                                                                                      \
    V(0x55, newobject, U30, true)                                                                                      \
    V(0x56, newarray, U30, true)                                                                                       \
    V(0x57, newactivation, None, false)                                                                                \
    V(0x58, newclass, U30, true)                                                                                       \
    V(0x59, getdescendants, U30, true)                                                                                 \
    V(0x5a, newcatch, U30, false)                                                                                      \
    V(0x5b, findpropglobalstrict, Illegal, true)                                                                       \
    V(0x5c, findpropglobal, Illegal, true)                                                                             \
    V(0x5d, findpropstrict, U30, true)                                                                                 \
    V(0x5e, findproperty, U30, true)                                                                                   \
    V(0x5f, finddef, U30, true)                                                                                        \
    V(0x60, getlex, U30, true)                                                                                         \
    V(0x61, setproperty, U30, true)                                                                                    \
    V(0x62, getlocal, U30, false)                                                                                      \
    V(0x63, setlocal, U30, false)                                                                                      \
    V(0x64, getglobalscope, None, false)                                                                               \
    V(0x65, getscopeobject, U30, false)                                                                                \
    V(0x66, getproperty, U30, true)                                                                                    \
    V(0x67, getouterscope, U30, false)                                                                                 \
    V(0x68, initproperty, U30, true)                                                                                   \
    V(0x6a, deleteproperty, U30, true)                                                                                 \
    V(0x6c, getslot, U30, true)                                                                                        \
    V(0x6d, setslot, U30, true)                                                                                        \
    V(0x6e, getglobalslot, U30, true)                                                                                  \
    V(0x6f, setglobalslot, U30, true)                                                                                  \
    V(0x70, convert_s, None, true)                                                                                     \
    V(0x71, esc_xelem, None, true)                                                                                     \
    V(0x72, esc_xattr, None, true)                                                                                     \
    V(0x73, convert_i, None, true)                                                                                     \
    V(0x74, convert_u, None, true)                                                                                     \
    V(0x75, convert_d, None, true)                                                                                     \
    V(0x76, convert_b, None, false)                                                                                    \
    V(0x77, convert_o, None, true)                                                                                     \
    V(0x78, checkfilter, None, true)                                                                                   \
    V(0x80, coerce, U30, true)                                                                                         \
    V(0x81, coerce_b, None, false)                                                                                     \
    V(0x82, coerce_a, None, false)                                                                                     \
    V(0x83, coerce_i, None, true)                                                                                      \
    V(0x84, coerce_d, None, true)                                                                                      \
    V(0x85, coerce_s, None, true)                                                                                      \
    V(0x86, astype, U30, true)                                                                                         \
    V(0x87, astypelate, None, true)                                                                                    \
    V(0x88, coerce_u, None, true)                                                                                      \
    V(0x89, coerce_o, None, true)                                                                                      \
    V(0x90, negate, None, true)                                                                                        \
    V(0x91, increment, None, true)                                                                                     \
    V(0x92, inclocal, U30, true)                                                                                       \
    V(0x93, decrement, None, true)                                                                                     \
    V(0x94, declocal, U30, true)                                                                                       \
    V(0x95, typeof, None, false)                                                                                       \
    V(0x96, not, None, false)                                                                                          \
    V(0x97, bitnot, None, true)                                                                                        \
    V(0xa0, add, None, true)                                                                                           \
    V(0xa1, subtract, None, true)                                                                                      \
    V(0xa2, multiply, None, true)                                                                                      \
    V(0xa3, divide, None, true)                                                                                        \
    V(0xa4, modulo, None, true)                                                                                        \
    V(0xa5, lshift, None, true)                                                                                        \
    V(0xa6, rshift, None, true)                                                                                        \
    V(0xa7, urshift, None, true)                                                                                       \
    V(0xa8, bitand, None, true)                                                                                        \
    V(0xa9, bitor, None, true)                                                                                         \
    V(0xaa, bitxor, None, true)                                                                                        \
    V(0xab, equals, None, true)                                                                                        \
    V(0xac, strictequals, None, false)                                                                                 \
    V(0xad, lessthan, None, true)                                                                                      \
    V(0xae, lessequals, None, true)                                                                                    \
    V(0xaf, greaterthan, None, true)                                                                                   \
    V(0xb0, greaterequals, None, true)                                                                                 \
    V(0xb1, instanceof, None, true)                                                                                    \
    V(0xb2, istype, U30, true)                                                                                         \
    V(0xb3, istypelate, None, true)                                                                                    \
    V(0xb4, in, None, true)                                                                                            \
    V(0xc0, increment_i, None, true)                                                                                   \
    V(0xc1, decrement_i, None, true)                                                                                   \
    V(0xc2, inclocal_i, U30, true)                                                                                     \
    V(0xc3, declocal_i, U30, true)                                                                                     \
    V(0xc4, negate_i, None, true)                                                                                      \
    V(0xc5, add_i, None, true)                                                                                         \
    V(0xc6, subtract_i, None, true)                                                                                    \
    V(0xc7, multiply_i, None, true)                                                                                    \
    V(0xd0, getlocal0, None, false)                                                                                    \
    V(0xd1, getlocal1, None, false)                                                                                    \
    V(0xd2, getlocal2, None, false)                                                                                    \
    V(0xd3, getlocal3, None, false)                                                                                    \
    V(0xd4, setlocal0, None, false)                                                                                    \
    V(0xd5, setlocal1, None, false)                                                                                    \
    V(0xd6, setlocal2, None, false)                                                                                    \
    V(0xd7, setlocal3, None, false)                                                                                    \
    V(0xef, debug, Debug, false)                                                                                       \
    V(0xf0, debugline, U30, false)                                                                                     \
    V(0xf1, debugfile, U30, false)                                                                                     \
    V(0xf2, bkptline, U30, false)                                                                                      \
    V(0xf3, timestamp, None, false)                                                                                    \
    V(0xf4, restargc, Illegal, true)                                                                                   \
    V(0xf5, restarg, Illegal, true)

enum Opcode : uint8_t {
#define MVMPLUS_OPCODE_ENUMERATOR(code, name, shape, canThrow) OP_##name = code,
    MVMPLUS_FOR_EACH_OPCODE(MVMPLUS_OPCODE_ENUMERATOR)
#undef MVMPLUS_OPCODE_ENUMERATOR
};

// One row of the opcode table, shared by the verifier, the interpreter and the instruction texts.
struct OpcodeInfo {
    const char* name; // "illegal" for a code without a name
    OperandShape shape;
    // Operands that readInstruction decodes: -1 for a code that is not an instruction; lookupswitch
    // counts its default offset and case count.
    int8_t operandCount;
    bool canThrow;
};

const OpcodeInfo& opcodeInfo(uint8_t opcode);

// One instruction decoded from a method body.
struct DecodedInstruction {
    enum class Status : uint8_t {
        Ok,
        Illegal, // the opcode is not an instruction
        PastEnd, // the instruction runs past the end of the code
    };

    Status status = Status::PastEnd;
    uint8_t opcode = 0;
    uint8_t operandCount = 0;
    // u30 operands as read (the verifier refuses values above 0x3fffffff); s24 offsets and
    // pushbyte's byte sign-extended to 32 bits.
    uint32_t operands[4] = {};
    // Bytes from the opcode to the next instruction (lookupswitch: its case table included).
    size_t length = 0;

    int32_t signedOperand(int index) const { return static_cast<int32_t>(operands[index]); }
};

// Decodes the instruction at a position of the code; every byte read is checked against the end. An
// illegal opcode has length 1 and no operands; the operands of an instruction cut off by the end of
// the code are not to be used.
DecodedInstruction readInstruction(std::span<const uint8_t> code, size_t position);

} // namespace mvmplus

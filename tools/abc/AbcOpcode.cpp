#include "tools/abc/AbcOpcode.h"

#include <array>

namespace tapestry::abc {

namespace {

constexpr std::array<OperandShape, 256> makeShapes()
{
    std::array<OperandShape, 256> shapes {};
    shapes.fill(OperandShape::Illegal);
    auto set = [&](uint8_t first, uint8_t last, OperandShape shape) {
        for (unsigned code = first; code <= last; ++code)
            shapes[code] = shape;
    };
    using enum OperandShape;
    set(0x01, 0x03, None); // bkpt nop throw
    set(0x04, 0x06, U30); // getsuper setsuper dxns
    set(0x07, 0x07, None); // dxnslate
    set(0x08, 0x08, U30); // kill
    set(0x09, 0x09, None); // label
    set(0x0c, 0x1a, S24); // ifnlt .. ifstrictne, jump
    set(0x1b, 0x1b, LookupSwitch);
    set(0x1c, 0x21, None); // pushwith popscope nextname hasnext pushnull pushundefined
    set(0x23, 0x23, None); // nextvalue
    set(0x24, 0x24, U8); // pushbyte
    set(0x25, 0x25, U30); // pushshort
    set(0x26, 0x2b, None); // pushtrue pushfalse pushnan pop dup swap
    set(0x2c, 0x2f, U30); // pushstring pushint pushuint pushdouble
    set(0x30, 0x30, None); // pushscope
    set(0x31, 0x31, U30); // pushnamespace
    set(0x32, 0x32, U30U30); // hasnext2
    set(0x35, 0x3e, None); // li8 .. sf64
    set(0x40, 0x42, U30); // newfunction call construct
    set(0x43, 0x46, U30U30); // callmethod callstatic callsuper callproperty
    set(0x47, 0x48, None); // returnvoid returnvalue
    set(0x49, 0x49, U30); // constructsuper
    set(0x4a, 0x4a, U30U30); // constructprop
    set(0x4c, 0x4c, U30U30); // callproplex
    set(0x4e, 0x4f, U30U30); // callsupervoid callpropvoid
    set(0x50, 0x52, None); // sxi1 sxi8 sxi16
    set(0x53, 0x53, U30); // applytype
    set(0x55, 0x56, U30); // newobject newarray
    set(0x57, 0x57, None); // newactivation
    set(0x58, 0x5a, U30); // newclass getdescendants newcatch
    set(0x5d, 0x63, U30); // findpropstrict findproperty finddef getlex setproperty getlocal setlocal
    set(0x64, 0x64, None); // getglobalscope
    set(0x65, 0x68, U30); // getscopeobject getproperty getouterscope initproperty
    set(0x6a, 0x6a, U30); // deleteproperty
    set(0x6c, 0x6f, U30); // getslot setslot getglobalslot setglobalslot
    set(0x70, 0x78, None); // convert_s .. checkfilter
    set(0x80, 0x80, U30); // coerce
    set(0x81, 0x85, None); // coerce_b coerce_a coerce_i coerce_d coerce_s
    set(0x86, 0x86, U30); // astype
    set(0x87, 0x89, None); // astypelate coerce_u coerce_o
    set(0x90, 0x91, None); // negate increment
    set(0x92, 0x92, U30); // inclocal
    set(0x93, 0x93, None); // decrement
    set(0x94, 0x94, U30); // declocal
    set(0x95, 0x97, None); // typeof not bitnot
    set(0xa0, 0xb1, None); // add .. instanceof
    set(0xb2, 0xb2, U30); // istype
    set(0xb3, 0xb4, None); // istypelate in
    set(0xc0, 0xc1, None); // increment_i decrement_i
    set(0xc2, 0xc3, U30); // inclocal_i declocal_i
    set(0xc4, 0xc7, None); // negate_i add_i subtract_i multiply_i
    set(0xd0, 0xd7, None); // getlocal0-3 setlocal0-3
    set(0xef, 0xef, Debug);
    set(0xf0, 0xf2, U30); // debugline debugfile bkptline
    set(0xf3, 0xf3, None); // timestamp
    return shapes;
}

constexpr std::array<OperandShape, 256> kShapes = makeShapes();

} // namespace

OperandShape operandShape(uint8_t opcode) { return kShapes[opcode]; }

} // namespace tapestry::abc

#include "tools/abc/BytecodeAssembler.h"

#include "tests/tools/abc/HexBytes.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace tapestry::abc {
namespace {

TEST(BytecodeAssembler, ResolvesForwardAndBackwardBranchesFromTheInstructionEnd)
{
    // loop: getlocal1; iffalse done; inclocal_i 1; jump loop; done: returnvoid
    BytecodeAssembler a;
    Label loop = a.newLabel();
    Label done = a.newLabel();
    a.bind(loop);
    a.op(OP_getlocal1);
    a.branch(OP_iffalse, done);
    a.op(OP_inclocal_i, 1);
    a.branch(OP_jump, loop);
    a.bind(done);
    a.op(OP_returnvoid);
    EXPECT_EQ(hex(a.finish()),
        hex({
            0xD1, // 0 getlocal1
            0x12, 0x06, 0x00, 0x00, // 1 iffalse +6 -> 11
            0xC2, 0x01, // 5 inclocal_i 1
            0x10, 0xF5, 0xFF, 0xFF, // 7 jump -11 -> 0
            0x47, // 11 returnvoid
        }));
}

TEST(BytecodeAssembler, LookupswitchOffsetsCountFromTheInstructionStart)
{
    BytecodeAssembler a;
    Label first = a.newLabel();
    Label second = a.newLabel();
    Label fallback = a.newLabel();
    a.op(OP_getlocal1);
    a.lookupswitch(fallback, { first, second });
    a.bind(first);
    a.op(OP_returnvoid);
    a.bind(second);
    a.op(OP_returnvoid);
    a.bind(fallback);
    a.op(OP_returnvoid);
    EXPECT_EQ(hex(a.finish()),
        hex({
            0xD1,
            0x1B,
            0x0D,
            0x00,
            0x00,
            0x01,
            0x0B,
            0x00,
            0x00,
            0x0C,
            0x00,
            0x00, // at 1: default +13, 1 (2 cases), +11, +12
            0x47,
            0x47,
            0x47,
        }));
}

TEST(BytecodeAssembler, EncodesOperandsByShape)
{
    BytecodeAssembler a;
    a.op(OP_callproperty, MultinameIndex(300), 2);
    a.pushbyte(-128);
    a.op(OP_pushbyte, 0x7F);
    a.op(OP_pushshort, 0xFFFF);
    a.op(OP_pushstring, StringIndex(1));
    a.op(OP_getlocal, kMaxU30);
    a.debug(1, StringIndex(4), 2, 0);
    a.raw({ 0xFF, 0x00 });
    EXPECT_EQ(hex(a.finish()),
        hex({
            0x46, 0xAC, 0x02, 0x02, // callproperty 300, 2
            0x24, 0x80, // pushbyte -128
            0x24, 0x7F, // pushbyte 127
            0x25, 0xFF, 0xFF, 0x03, // pushshort 0xFFFF
            0x2C, 0x01, // pushstring 1
            0x62, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, // getlocal 2^30 - 1
            0xEF, 0x01, 0x04, 0x02, 0x00, // debug
            0xFF, 0x00, // raw
        }));
}

TEST(BytecodeAssembler, RefusesOperandsThatDoNotFitTheOpcode)
{
    struct Case {
        const char* what;
        std::function<void(BytecodeAssembler&)> emit;
    };
    const Case cases[] = {
        { "missing operand", [](BytecodeAssembler& a) { a.op(OP_getlocal); } },
        { "extra operand", [](BytecodeAssembler& a) { a.op(OP_returnvoid, 1); } },
        { "one operand of two", [](BytecodeAssembler& a) { a.op(OP_callproperty, 1); } },
        { "u30 of 2^30", [](BytecodeAssembler& a) { a.op(OP_getlocal, kMaxU30 + 1); } },
        { "negative operand", [](BytecodeAssembler& a) { a.op(OP_setlocal, -1); } },
        { "pushbyte of 256", [](BytecodeAssembler& a) { a.op(OP_pushbyte, 256); } },
        { "branch through op", [](BytecodeAssembler& a) { a.op(OP_jump, 0); } },
        { "op for a branch label", [](BytecodeAssembler& a) { a.branch(OP_add, a.newLabel()); } },
        { "illegal opcode", [](BytecodeAssembler& a) { a.op(static_cast<Opcode>(0x4B), 0, 0); } },
        { "lookupswitch without cases", [](BytecodeAssembler& a) { a.lookupswitch(a.newLabel(), {}); } },
        { "label bound twice",
            [](BytecodeAssembler& a) {
                Label label = a.newLabel();
                a.bind(label);
                a.bind(label);
            } },
        { "foreign label", [](BytecodeAssembler& a) { a.branch(OP_jump, Label { 5 }); } },
    };
    for (const Case& c : cases) {
        BytecodeAssembler a;
        EXPECT_THROW(c.emit(a), AbcWriteError) << c.what;
    }
}

TEST(BytecodeAssembler, FinishRefusesUnboundLabelsAndOffsetsBeyondTwentyFourBits)
{
    BytecodeAssembler unbound;
    unbound.branch(OP_jump, unbound.newLabel());
    EXPECT_THROW(unbound.finish(), AbcWriteError);

    // A jump over 2^23 bytes lands 2^23 past its end: one too far. One byte less still fits.
    for (uint32_t gap : { 1u << 23, (1u << 23) - 1 }) {
        BytecodeAssembler a;
        Label target = a.newLabel();
        a.branch(OP_jump, target);
        a.raw(Bytes(gap, OP_nop));
        a.bind(target);
        a.op(OP_returnvoid);
        if (gap == 1u << 23) {
            EXPECT_THROW(a.finish(), AbcWriteError);
        } else {
            Bytes code = a.finish();
            EXPECT_EQ(hex(Bytes(code.begin(), code.begin() + 4)), hex({ 0x10, 0xFF, 0xFF, 0x7F }));
        }
    }
}

TEST(BytecodeAssembler, OpcodeShapesMarkTheIllegalCodes)
{
    std::set<unsigned> illegal = { 0x00, 0x0a, 0x0b, 0x22, 0x33, 0x34, 0x3f, 0x4b, 0x4d, 0x54, 0x5b, 0x5c, 0x69, 0x6b };
    auto addRange = [&](unsigned first, unsigned last) {
        for (unsigned code = first; code <= last; ++code)
            illegal.insert(code);
    };
    addRange(0x79, 0x7f);
    addRange(0x8a, 0x8f);
    addRange(0x98, 0x9f);
    addRange(0xb5, 0xbf);
    addRange(0xc8, 0xcf);
    addRange(0xd8, 0xee);
    addRange(0xf4, 0xff);
    for (unsigned code = 0; code < 256; ++code)
        EXPECT_EQ(operandShape(static_cast<uint8_t>(code)) == OperandShape::Illegal, illegal.count(code) == 1) << code;
}

} // namespace
} // namespace tapestry::abc

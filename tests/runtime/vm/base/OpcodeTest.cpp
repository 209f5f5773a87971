/*
 * Checks the VM's opcode table and instruction reader against hand-written expectations and
 * against the separate opcode list of the ABC writer. The table is pinned down first, then both
 * lists are compared by name, number and operand shape, and then the writer assembles code that
 * readInstruction decodes one instruction after another. The last tests feed the reader raw bytes
 * that are cut short or hold extreme values. A decoded instruction carries a status, its operands
 * and a length, and that length is what moves a reading loop forward.
 */
#include "runtime/vm/base/Opcode.h"

#include "tools/abc/AbcOpcode.h"
#include "tools/abc/BytecodeAssembler.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace mvmplus::test {

namespace {

namespace abc = tapestry::abc;

TEST(Opcode, TheIllegalCodesAreTheOnesTheVerifierRefuses)
{
    std::set<int> illegal = { 0x00, 0x0a, 0x0b, 0x22, 0x33, 0x34, 0x3f, 0x4b, 0x4d, 0x54, 0x5b, 0x5c, 0x69, 0x6b };
    // Both ends of a pair belong to the range, so the loop has to use <=; { 0xf4, 0xff } adds
    // twelve codes.
    for (auto [first, last] : { std::pair { 0x79, 0x7f }, { 0x8a, 0x8f }, { 0x98, 0x9f }, { 0xb5, 0xbf },
             { 0xc8, 0xcf }, { 0xd8, 0xee }, { 0xf4, 0xff } }) {
        for (int code = first; code <= last; ++code)
            illegal.insert(code);
    }
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code < 256; ++code) {
        const OpcodeInfo& info = opcodeInfo(static_cast<uint8_t>(code));
        bool isIllegal = illegal.contains(code);
        EXPECT_EQ(info.shape == OperandShape::Illegal, isIllegal) << code;
        // An operand count of -1 and the Illegal shape must go together, so a caller may test
        // either one. A legal code without operands has 0 instead.
        EXPECT_EQ(info.operandCount == -1, isIllegal) << code;
        EXPECT_TRUE(info.name && *info.name) << code;
    }
    // Internal codes keep their names for the verifier's reports.
    EXPECT_STREQ(opcodeInfo(0x33).name, "lix8");
    EXPECT_STREQ(opcodeInfo(0x5c).name, "findpropglobal");
    EXPECT_STREQ(opcodeInfo(0xf5).name, "restarg");
    EXPECT_STREQ(opcodeInfo(0x00).name, "illegal");
    EXPECT_STREQ(opcodeInfo(OP_callpropvoid).name, "callpropvoid");
    EXPECT_EQ(opcodeInfo(OP_callpropvoid).operandCount, 2);
    EXPECT_EQ(opcodeInfo(OP_debug).operandCount, 4);
    EXPECT_FALSE(opcodeInfo(OP_getlocal0).canThrow);
    EXPECT_TRUE(opcodeInfo(OP_jump).canThrow); // a backward jump delivers the script time-out
}

OperandShape shapeOf(abc::OperandShape shape)
{
    switch (shape) {
    case abc::OperandShape::Illegal:
        return OperandShape::Illegal;
    case abc::OperandShape::None:
        return OperandShape::None;
    case abc::OperandShape::U30:
        return OperandShape::U30;
    case abc::OperandShape::U30U30:
        return OperandShape::U30U30;
    case abc::OperandShape::U8:
        return OperandShape::U8;
    case abc::OperandShape::S24:
        return OperandShape::S24;
    case abc::OperandShape::LookupSwitch:
        return OperandShape::LookupSwitch;
    case abc::OperandShape::Debug:
        return OperandShape::Debug;
    }
    return OperandShape::Illegal;
}

// The ABC writer keeps its own opcode list: both must name every code alike and agree on its operands.
TEST(Opcode, TheWriterAgreesOnEveryNameCodeAndOperandShape)
{
    struct Row {
        int code;
        const char* name;
        int writerCode; // the writer's enumerator of the same name, -1 when it has none
    };
    // The writer's enumerator is looked up by name inside a template, so a name it lacks gives -1
    // rather than a compile error.
    // clang-format off
#define MVMPLUS_WRITER_ROW(code, name, shape, canThrow)                                                                \
    Row { code, #name, []<class E = abc::Opcode>() {                                                                   \
        if constexpr (requires { E::OP_##name; })                                                                      \
            return static_cast<int>(E::OP_##name);                                                                     \
        else                                                                                                           \
            return -1;                                                                                                 \
    }() },
    // clang-format on
    const Row rows[] = { MVMPLUS_FOR_EACH_OPCODE(MVMPLUS_WRITER_ROW) };
#undef MVMPLUS_WRITER_ROW

    for (const Row& row : rows) {
        // A code that is illegal in the table may still have a name there, such as lix8; the
        // writer must then lack that name, which gives -1. For the other codes the name must lead
        // to the same number.
        if (opcodeInfo(static_cast<uint8_t>(row.code)).shape == OperandShape::Illegal)
            EXPECT_EQ(row.writerCode, -1) << row.name << ": the writer must not write an internal code";
        else
            EXPECT_EQ(row.writerCode, row.code) << row.name;
    }
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(static_cast<int>(shapeOf(abc::operandShape(static_cast<uint8_t>(code)))),
            static_cast<int>(opcodeInfo(static_cast<uint8_t>(code)).shape))
            << opcodeInfo(static_cast<uint8_t>(code)).name << " " << code;
    }
}

TEST(Opcode, ReadsBackWhatTheWriterAssembles)
{
    abc::BytecodeAssembler a;
    // Once assembled, loop is at offset 0, other directly after the lookupswitch and done at the
    // final returnvoid, so the code holds both backward and forward references.
    abc::Label loop = a.newLabel();
    abc::Label done = a.newLabel();
    abc::Label other = a.newLabel();
    a.bind(loop);
    a.op(abc::OP_getlocal0);
    a.pushbyte(-128);
    a.op(abc::OP_pushshort, 0x3fffffff);
    a.op(abc::OP_callproperty, 300, 2);
    a.debug(1, 70000, 2, 0);
    a.branch(abc::OP_iffalse, done);
    a.lookupswitch(done, { other, loop });
    a.bind(other);
    a.branch(abc::OP_jump, loop);
    a.bind(done);
    a.op(abc::OP_returnvoid);
    std::vector<uint8_t> code = a.finish();

    // One entry for each emitted instruction, in the same order. For lookupswitch the count of 2
    // means the default offset and the case count; the case offsets themselves are not counted.
    const std::pair<Opcode, int> expected[] = {
        { OP_getlocal0, 0 },
        { OP_pushbyte, 1 },
        { OP_pushshort, 1 },
        { OP_callproperty, 2 },
        { OP_debug, 4 },
        { OP_iffalse, 1 },
        { OP_lookupswitch, 2 },
        { OP_jump, 1 },
        { OP_returnvoid, 0 },
    };
    std::vector<size_t> starts;
    size_t position = 0;
    for (auto [opcode, operandCount] : expected) {
        DecodedInstruction instruction = readInstruction(code, position);
        // Fatal, because after a failed read the length is no sound step to the next instruction.
        ASSERT_EQ(instruction.status, DecodedInstruction::Status::Ok) << position;
        EXPECT_EQ(instruction.opcode, opcode) << position;
        EXPECT_EQ(instruction.operandCount, operandCount) << position;
        starts.push_back(position);
        position += instruction.length;
    }
    EXPECT_EQ(position, code.size());
    const size_t doneAt = starts.back();
    const size_t otherAt = starts[7];

    auto at = [&](size_t index) { return readInstruction(code, starts[index]); };
    EXPECT_EQ(at(1).signedOperand(0), -128);
    EXPECT_EQ(at(2).operands[0], 0x3fffffffu);
    EXPECT_EQ(at(3).operands[0], 300u);
    EXPECT_EQ(at(3).operands[1], 2u);
    EXPECT_EQ(at(4).operands[1], 70000u);
    EXPECT_EQ(at(4).operands[2], 2u);
    // Branch offsets count from the instruction's end, lookupswitch offsets from its start.
    EXPECT_EQ(starts[5] + at(5).length + at(5).signedOperand(0), doneAt);
    // The jump goes back, so its offset is negative; in size_t arithmetic the sum wraps around to
    // exactly 0, the place of loop.
    EXPECT_EQ(starts[7] + at(7).length + at(7).signedOperand(0), 0u);
    DecodedInstruction lookupswitch = at(6);
    EXPECT_EQ(starts[6] + lookupswitch.signedOperand(0), doneAt);
    EXPECT_EQ(lookupswitch.operands[1], 1u); // two case offsets follow the default one
    // One opcode byte, three for the default offset, one for the case count and two case offsets
    // of three bytes make 11.
    EXPECT_EQ(lookupswitch.length, 1 + 3 + 1 + 2 * 3u);
    EXPECT_EQ(otherAt, starts[6] + lookupswitch.length);
}

TEST(Opcode, ReadingStopsAtTheEndOfTheCode)
{
    using Status = DecodedInstruction::Status;
    struct Case {
        std::vector<uint8_t> code;
        Status status;
        // The length is checked for failures too. A cut-off instruction here reports the bytes
        // there were, except that a lookupswitch with a readable case count reports the size it
        // would need: 10 bytes given, 11 expected.
        size_t length;
    };
    // In the last row the case count 0xffffffff stands for 2^32 offsets of three bytes each, after
    // 9 bytes of opcode, default offset and five-byte count.
    const Case cases[] = {
        { {}, Status::PastEnd, 0 },
        { { 0x00, 0x47 }, Status::Illegal, 1 },
        { { 0xf4 }, Status::Illegal, 1 },
        { { OP_pushstring }, Status::PastEnd, 1 },
        { { OP_pushstring, 0x80, 0x80 }, Status::PastEnd, 3 },
        { { OP_callproperty, 0x01 }, Status::PastEnd, 2 },
        { { OP_jump, 0x00, 0x00 }, Status::PastEnd, 3 },
        { { OP_debug, 0x01, 0x02, 0x03 }, Status::PastEnd, 4 },
        // Two cases need three offsets after the default one.
        { { OP_lookupswitch, 0, 0, 0, 0x01, 0, 0, 0, 0, 0 }, Status::PastEnd, 11 },
        { { OP_lookupswitch, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0 }, Status::Ok, 11 },
        // A case count near 2^32 does not wrap the length.
        { { OP_lookupswitch, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x0f }, Status::PastEnd, 9 + (0x100000000ull) * 3 },
    };
    for (const Case& c : cases) {
        DecodedInstruction instruction = readInstruction(c.code, 0);
        EXPECT_EQ(instruction.status, c.status) << c.code.size();
        EXPECT_EQ(instruction.length, c.length) << c.code.size();
    }
    // A position equal to the code's size is already past the end and must be answered without
    // reading a byte.
    EXPECT_EQ(readInstruction(std::vector<uint8_t> { OP_getlocal0 }, 1).status, Status::PastEnd);
}

TEST(Opcode, U30OperandsKeepTheirFullValueForTheVerifierToRefuse)
{
    // Four bytes give 28 set bits and 0x0f adds the upper four, which makes 0xffffffff. With the
    // opcode that is six bytes.
    const std::vector<uint8_t> code = { OP_getlocal, 0xff, 0xff, 0xff, 0xff, 0x0f, OP_returnvoid };
    DecodedInstruction instruction = readInstruction(code, 0);
    EXPECT_EQ(instruction.status, DecodedInstruction::Status::Ok);
    EXPECT_EQ(instruction.operands[0], 0xffffffffu);
    EXPECT_EQ(instruction.length, 6u);
}

} // namespace

} // namespace mvmplus::test

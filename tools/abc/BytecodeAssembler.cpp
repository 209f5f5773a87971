#include "tools/abc/BytecodeAssembler.h"

#include <cstdio>
#include <string>

namespace tapestry::abc {

namespace {

std::string opcodeText(Opcode opcode)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(opcode));
    return std::string("opcode ") + text;
}

const char* shapeText(OperandShape shape)
{
    switch (shape) {
    case OperandShape::Illegal:
        return "is not an instruction";
    case OperandShape::None:
        return "takes no operand";
    case OperandShape::U30:
        return "takes one u30 operand";
    case OperandShape::U30U30:
        return "takes two u30 operands";
    case OperandShape::U8:
        return "takes one byte (pushbyte)";
    case OperandShape::S24:
        return "is a branch (branch)";
    case OperandShape::LookupSwitch:
        return "is lookupswitch (lookupswitch)";
    case OperandShape::Debug:
        return "is debug (debug)";
    }
    return "";
}

} // namespace

Label BytecodeAssembler::newLabel()
{
    m_labels.emplace_back();
    return Label { static_cast<uint32_t>(m_labels.size() - 1) };
}

void BytecodeAssembler::bind(Label label)
{
    std::optional<uint32_t>& position = m_labels.at(label.id);
    if (position)
        throw AbcWriteError("label " + std::to_string(label.id) + " is bound twice");
    position = offset();
}

void BytecodeAssembler::start(Opcode opcode, OperandShape expected)
{
    OperandShape shape = operandShape(opcode);
    if (shape != expected)
        throw AbcWriteError(opcodeText(opcode) + " " + shapeText(shape));
    m_code.u8(opcode);
}

void BytecodeAssembler::op(Opcode opcode) { start(opcode, OperandShape::None); }

void BytecodeAssembler::op(Opcode opcode, Operand operand)
{
    if (operandShape(opcode) == OperandShape::U8) {
        if (operand.value > 0xFF)
            throw AbcWriteError(opcodeText(opcode) + " operand " + std::to_string(operand.value) + " is not a byte");
        start(opcode, OperandShape::U8);
        m_code.u8(static_cast<uint8_t>(operand.value));
        return;
    }
    start(opcode, OperandShape::U30);
    m_code.u30(operand.value, opcodeText(opcode) + " operand");
}

void BytecodeAssembler::op(Opcode opcode, Operand first, Operand second)
{
    start(opcode, OperandShape::U30U30);
    m_code.u30(first.value, opcodeText(opcode) + " operand");
    m_code.u30(second.value, opcodeText(opcode) + " operand");
}

void BytecodeAssembler::reference(Label label, size_t base)
{
    if (label.id >= m_labels.size())
        throw AbcWriteError("label " + std::to_string(label.id) + " was not made by this assembler");
    m_fixups.push_back({ m_code.size(), base, label.id });
    m_code.s24(0, "branch offset");
}

void BytecodeAssembler::branch(Opcode opcode, Label target)
{
    size_t instructionEnd = m_code.size() + 4;
    start(opcode, OperandShape::S24);
    reference(target, instructionEnd);
}

void BytecodeAssembler::lookupswitch(Label defaultTarget, std::span<const Label> cases)
{
    if (cases.empty())
        throw AbcWriteError("lookupswitch needs at least one case");
    size_t instructionStart = m_code.size();
    start(OP_lookupswitch, OperandShape::LookupSwitch);
    reference(defaultTarget, instructionStart);
    m_code.u30(cases.size() - 1, "lookupswitch case count");
    for (Label target : cases)
        reference(target, instructionStart);
}

void BytecodeAssembler::debug(uint8_t kind, Operand name, uint8_t reg, Operand extra)
{
    start(OP_debug, OperandShape::Debug);
    m_code.u8(kind);
    m_code.u30(name.value, "debug name");
    m_code.u8(reg);
    m_code.u30(extra.value, "debug extra");
}

std::vector<uint8_t> BytecodeAssembler::finish()
{
    for (const Fixup& fixup : m_fixups) {
        const std::optional<uint32_t>& target = m_labels[fixup.label];
        if (!target)
            throw AbcWriteError("label " + std::to_string(fixup.label) + " is used but never bound");
        m_code.patchS24(fixup.position, int64_t(*target) - int64_t(fixup.base), "branch offset");
    }
    m_fixups.clear();
    m_labels.clear();
    return m_code.take();
}

} // namespace tapestry::abc

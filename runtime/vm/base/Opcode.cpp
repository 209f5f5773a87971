#include "runtime/vm/base/Opcode.h"

#include <array>

namespace mvmplus {

namespace {

constexpr int8_t operandCountOf(OperandShape shape)
{
    switch (shape) {
    case OperandShape::Illegal:
        return -1;
    case OperandShape::None:
        return 0;
    case OperandShape::U30:
    case OperandShape::U8:
    case OperandShape::S24:
        return 1;
    case OperandShape::U30U30:
    case OperandShape::LookupSwitch:
        return 2;
    case OperandShape::Debug:
        return 4;
    }
    return -1;
}

constexpr std::array<OpcodeInfo, 256> makeOpcodeTable()
{
    std::array<OpcodeInfo, 256> table {};
    table.fill({ "illegal", OperandShape::Illegal, -1, true });
#define MVMPLUS_OPCODE_ROW(code, name, shape, canThrow)                                                                \
    table[code] = { #name, OperandShape::shape, operandCountOf(OperandShape::shape), canThrow };
    MVMPLUS_FOR_EACH_OPCODE(MVMPLUS_OPCODE_ROW)
#undef MVMPLUS_OPCODE_ROW
    return table;
}

constexpr std::array<OpcodeInfo, 256> kOpcodeTable = makeOpcodeTable();

// Reads the code with a bounds check on every byte; `ok` turns false at the first byte past the end.
class CodeReader {
public:
    CodeReader(std::span<const uint8_t> code, size_t position)
        : m_code(code)
        , m_position(position)
    {
    }

    size_t position() const { return m_position; }
    bool ok() const { return m_ok; }

    uint32_t u8()
    {
        if (m_position >= m_code.size()) {
            m_ok = false;
            return 0;
        }
        return m_code[m_position++];
    }

    // Up to five bytes of seven bits each, low bits first; bits beyond 32 are dropped.
    uint32_t u30()
    {
        uint32_t value = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            uint32_t byte = u8();
            value |= (byte & 0x7f) << shift;
            if (!(byte & 0x80))
                break;
        }
        return value;
    }

    uint32_t s24()
    {
        uint32_t value = u8();
        value |= u8() << 8;
        value |= u8() << 16;
        if (value & 0x800000)
            value |= 0xff000000;
        return value;
    }

private:
    std::span<const uint8_t> m_code;
    size_t m_position;
    bool m_ok = true;
};

} // namespace

const OpcodeInfo& opcodeInfo(uint8_t opcode) { return kOpcodeTable[opcode]; }

DecodedInstruction readInstruction(std::span<const uint8_t> code, size_t position)
{
    DecodedInstruction instruction;
    if (position >= code.size())
        return instruction;
    CodeReader reader(code, position);
    instruction.opcode = static_cast<uint8_t>(reader.u8());
    const OpcodeInfo& info = opcodeInfo(instruction.opcode);
    uint32_t* operands = instruction.operands;
    int count = 0;
    size_t caseTableBytes = 0;
    switch (info.shape) {
    case OperandShape::Illegal:
        instruction.status = DecodedInstruction::Status::Illegal;
        instruction.length = 1;
        return instruction;
    case OperandShape::None:
        break;
    case OperandShape::U30:
        operands[count++] = reader.u30();
        break;
    case OperandShape::U30U30:
        operands[count++] = reader.u30();
        operands[count++] = reader.u30();
        break;
    case OperandShape::U8:
        operands[count++] = static_cast<uint32_t>(static_cast<int8_t>(reader.u8()));
        break;
    case OperandShape::S24:
        operands[count++] = reader.s24();
        break;
    case OperandShape::LookupSwitch:
        operands[count++] = reader.s24();
        operands[count++] = reader.u30();
        caseTableBytes = (static_cast<size_t>(operands[1]) + 1) * 3;
        break;
    case OperandShape::Debug:
        operands[count++] = reader.u8();
        operands[count++] = reader.u30();
        operands[count++] = reader.u8();
        operands[count++] = reader.u30();
        break;
    }
    instruction.operandCount = static_cast<uint8_t>(count);
    instruction.length = reader.position() - position + caseTableBytes;
    bool fits = reader.ok() && caseTableBytes <= code.size() - reader.position();
    instruction.status = fits ? DecodedInstruction::Status::Ok : DecodedInstruction::Status::PastEnd;
    return instruction;
}

} // namespace mvmplus

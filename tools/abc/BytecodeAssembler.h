#pragma once

#include "tools/abc/AbcFormat.h"
#include "tools/abc/AbcOpcode.h"
#include "tools/abc/ByteWriter.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace tapestry::abc {

// A position in the code, bound once; branches may name it before it is bound.
struct Label {
    uint32_t id = 0;
};

// An instruction operand: a plain number or any table index.
struct Operand {
    uint32_t value;

    Operand(uint32_t v)
        : value(v)
    {
    }
    template <typename Tag>
    Operand(Index<Tag> index)
        : value(index.value)
    {
    }
};

// Hand-assembles the code of a method body, for the tests of the VM's verifier and interpreter.
// Each emitter checks its operands against the opcode's shape (u30 operands below 2^30, a byte
// for pushbyte); `finish` resolves the branches (forward ones included) and hands back the code.
// `raw` writes bytes unchecked, for code the verifier must refuse.
class BytecodeAssembler {
public:
    Label newLabel();
    // Binds a label to the current offset.
    void bind(Label label);
    uint32_t offset() const { return static_cast<uint32_t>(m_code.size()); }

    void op(Opcode opcode);
    void op(Opcode opcode, Operand operand);
    void op(Opcode opcode, Operand first, Operand second);
    void pushbyte(int8_t value) { op(OP_pushbyte, static_cast<uint8_t>(value)); }
    // A branch (OP_ifnlt .. OP_ifstrictne, OP_jump); its offset counts from the end of the instruction.
    void branch(Opcode opcode, Label target);
    // Offsets count from the start of the instruction; at least one case.
    void lookupswitch(Label defaultTarget, std::span<const Label> cases);
    void lookupswitch(Label defaultTarget, std::initializer_list<Label> cases)
    {
        lookupswitch(defaultTarget, std::span<const Label>(cases.begin(), cases.size()));
    }
    void debug(uint8_t kind, Operand name, uint8_t reg, Operand extra);

    void raw(std::span<const uint8_t> bytes) { m_code.bytes(bytes); }
    void raw(std::initializer_list<uint8_t> bytes)
    {
        m_code.bytes(std::span<const uint8_t>(bytes.begin(), bytes.size()));
    }

    // The code with every branch resolved; raises AbcWriteError for a label never bound or an
    // offset beyond 24 bits.
    std::vector<uint8_t> finish();

private:
    struct Fixup {
        size_t position; // of the s24 field
        size_t base; // the offset counts from here
        uint32_t label;
    };

    void start(Opcode opcode, OperandShape expected);
    void reference(Label label, size_t base);

    ByteWriter m_code;
    std::vector<std::optional<uint32_t>> m_labels;
    std::vector<Fixup> m_fixups;
};

} // namespace tapestry::abc

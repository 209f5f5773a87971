/*
 * Appends one bytecode instruction to the caller's string as readable text. The entry point
 * decodes at a position and writes the opcode name, then chooses by decode status, operand shape
 * and opcode how the operands are printed, handing switch tables, methods and multinames to
 * helpers. Each index is compared with the pool's count before the pool is read, so a damaged
 * operand gives a short text instead of an out-of-range read.
 */
#include "runtime/vm/core/InstructionText.h"

#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/base/Opcode.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"

namespace mvmplus {

namespace {

// The 64-bit parameter lets signed and unsigned 32-bit values share this helper: -1 and 4294967295
// both print unchanged.
void appendNumber(std::string& out, int64_t value)
{
    out += ' ';
    out += std::to_string(value);
}

// Bytes of the u30 at a position (at most 5), without reading past the end.
size_t u30Length(std::span<const uint8_t> code, size_t position)
{
    size_t length = 0;
    // Counts up to and including the first byte whose high bit is clear, so 0x85 0x01 gives 2.
    // Where the code ends first, the count is the bytes that are left, possibly 0.
    while (position + length < code.size() && length < 5) {
        if (!(code[position + length++] & 0x80))
            break;
    }
    return length;
}

void appendLookupSwitch(std::string& out, std::span<const uint8_t> code, size_t position, const DecodedInstruction& op)
{
    out += " default:" + std::to_string(static_cast<int64_t>(position) + op.signedOperand(0));
    uint32_t caseCount = op.operands[1];
    out += " maxcase:" + std::to_string(caseCount);
    // The opcode byte and the three-byte default offset come before the u30, hence position + 4;
    // the targets start right after the u30's own bytes.
    size_t offset = position + 4 + u30Length(code, position + 4);
    // The operand is the highest case number, so the table has one entry more: a value of 2 prints
    // three targets. The 64-bit counter still ends the loop when the value is 0xFFFFFFFF, where a
    // 32-bit one would wrap.
    for (uint64_t i = 0; i <= caseCount; ++i, offset += 3) {
        // Tested for each entry, so a huge case count over short code stops at the first target
        // that does not fit.
        if (offset + 3 > code.size()) {
            out += " invalid";
            return;
        }
        // Little-endian, with only the top byte sign-extended: FE FF FF gives 65534 | -65536,
        // which is -2. The result is added to the start of the switch, not to its end.
        int32_t target = code[offset] | (code[offset + 1] << 8) | (static_cast<int8_t>(code[offset + 2]) << 16);
        appendNumber(out, static_cast<int64_t>(position) + target);
    }
}

void appendMethod(std::string& out, const DecodedInstruction& op, PoolObject* pool)
{
    uint32_t methodId = op.operands[0];
    if (methodId >= pool->methodCount())
        out += " invalid";
    out += " method_id=" + std::to_string(methodId);
    if (op.opcode == OP_callstatic)
        out += " argc=" + std::to_string(op.operands[1]);
    // An id out of range is still printed, so the range is tested again before the name is
    // fetched. For newfunction such an id reads " invalid method_id=N null".
    String* name = methodId < pool->methodCount() ? pool->getMethodName(methodId) : nullptr;
    if (!name) {
        out += " null";
        return;
    }
    out += ' ';
    appendStringText(out, name);
}

} // namespace

void formatMultinameIndex(std::string& out, uint32_t index, PoolObject* pool)
{
    // Index 0 is refused along with those past the end, so it is never parsed.
    if (index == 0 || index >= pool->multinameCount()) {
        out += "invalid multiname index " + std::to_string(index);
        return;
    }
    Multiname name;
    pool->parseMultiname(index, name);
    out += name.format();
}

void formatOpcode(std::string& out, std::span<const uint8_t> code, size_t position, PoolObject* pool)
{
    DecodedInstruction op = readInstruction(code, position);
    const OpcodeInfo& info = opcodeInfo(op.opcode);
    out += info.name;
    if (op.status == DecodedInstruction::Status::Illegal)
        return;
    // Comes before the test for Ok, so a switch that did not decode as Ok still gets its table
    // printed. That is why the helper checks the bounds itself.
    if (op.opcode == OP_lookupswitch) {
        appendLookupSwitch(out, code, position, op);
        return;
    }
    // The cases below rely on decoded operands; without them the text ends after the opcode name.
    if (op.status != DecodedInstruction::Status::Ok)
        return;
    uint32_t index = op.operands[0];
    if (info.shape == OperandShape::S24) {
        // A branch counts from the next instruction: at position 10, with length 4 and offset -6,
        // the target is 8.
        appendNumber(out, static_cast<int64_t>(position + op.length) + op.signedOperand(0));
        return;
    }
    switch (op.opcode) {
    case OP_pushbyte:
        appendNumber(out, op.signedOperand(0));
        return;
    case OP_pushstring:
    case OP_debugfile:
        if (index >= pool->stringCount()) {
            out += " invalid string index=" + std::to_string(index);
            return;
        }
        out += " \"";
        appendStringText(out, pool->getString(index));
        out += '"';
        return;
    case OP_pushint:
        if (index >= pool->intCount())
            out += " invalid index=" + std::to_string(index);
        else
            appendNumber(out, pool->intAt(index));
        return;
    case OP_pushuint:
        if (index >= pool->uintCount())
            out += " invalid index=" + std::to_string(index);
        else
            appendNumber(out, pool->uintAt(index));
        return;
    case OP_pushdouble:
        if (index >= pool->doubleCount()) {
            out += " invalid_index=" + std::to_string(index);
            return;
        }
        out += ' ';
        out += doubleToString(pool->doubleAt(index), NumberFormatMode::Shortest, 15).view();
        return;
    case OP_pushnamespace:
        // A namespace entry can be null inside the range; it gets the same text as an index past
        // the end.
        if (index >= pool->namespaceCount() || !pool->namespaceAt(index)) {
            out += " invalid index=" + std::to_string(index);
            return;
        }
        out += ' ';
        appendStringText(out, pool->namespaceAt(index)->uri());
        return;
    case OP_newfunction:
    case OP_callstatic:
        appendMethod(out, op, pool);
        return;
    case OP_callsuper:
    case OP_callproperty:
    case OP_callproplex:
    case OP_callsupervoid:
    case OP_callpropvoid:
        // The second operand of these calls is printed after the name as a plain number.
        out += ' ';
        formatMultinameIndex(out, index, pool);
        appendNumber(out, op.operands[1]);
        return;
    case OP_getsuper:
    case OP_setsuper:
    case OP_istype:
    case OP_coerce:
    case OP_astype:
    case OP_findpropstrict:
    case OP_findproperty:
    case OP_finddef:
    case OP_setproperty:
    case OP_getproperty:
    case OP_initproperty:
    case OP_deleteproperty:
        out += ' ';
        formatMultinameIndex(out, index, pool);
        return;
    case OP_newclass:
        // An index out of range adds nothing, so the text is then just the opcode name.
        if (index < pool->classCount()) {
            out += ' ';
            appendTraitsText(out, pool->getClassTraits(index));
        }
        return;
    default:
        // Goes by the decoded operand count, so an opcode without operands prints only its name.
        for (int32_t i = 0; i < op.operandCount; ++i)
            appendNumber(out, op.operands[i]);
        return;
    }
}

} // namespace mvmplus

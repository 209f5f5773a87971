#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mvmplus {

class PoolObject;

// The pool's multiname at an index in its full form, or "invalid multiname index " and the index.
void formatMultinameIndex(std::string& out, uint32_t index, PoolObject* pool);

// One instruction of a method body as text: the opcode's name, then its operands as the opcode
// reads them: branch targets (from the end of the instruction), the lookupswitch table (targets from
// the instruction's start; " invalid" where the table runs past the end of the code), pushbyte's
// signed byte, pool constants and strings (with "invalid ... index" texts for indexes out of
// range), method ids with their names, multinames, class names, and plain u30 operands otherwise.
void formatOpcode(std::string& out, std::span<const uint8_t> code, size_t position, PoolObject* pool);

} // namespace mvmplus

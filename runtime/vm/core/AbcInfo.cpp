/*
 * Builds the debugger's view of a pool by walking method bytecode. scanMethod decodes a body one
 * instruction at a time and passes register names and line records to the method, and files to
 * sourceNamed. The file list and the name table grow together there: the table maps an interned
 * name to the file's position in the list.
 */
#include "runtime/vm/core/AbcInfo.h"

#include "runtime/vm/base/AbcBytes.h"
#include "runtime/vm/base/Opcode.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/HeapHashtable.h"
#include "runtime/vm/core/MethodDebugInfo.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"

namespace mvmplus {

namespace {

// The type of a debug instruction that names a register.
constexpr uint32_t kDebugRegisterName = 1;
// Register and scope counts beyond this are taken as a malformed header: the record would reserve a
// name slot per register.
constexpr uint32_t kMaxDebugRegisters = 65536;

} // namespace

AbcInfo::AbcInfo(MvmCore* core, PoolObject* pool, uint32_t size)
    : m_core(core)
    , m_pool(pool)
    , m_fileIndex(HeapHashtable::create(core->gc(), 2))
    , m_sources(core->gc(), 128)
    , m_size(size)
{
}

AbcInfo* AbcInfo::create(MvmCore* core, PoolObject* pool, uint32_t size)
{
    return new (core->gc()) AbcInfo(core, pool, size);
}

SourceFile* AbcInfo::sourceAt(int32_t index) const
{
    if (index < 0 || index >= sourceCount())
        return nullptr;
    return m_sources.get(static_cast<uint32_t>(index));
}

SourceFile* AbcInfo::findSource(String* name) const
{
    if (!name)
        return nullptr;
    // Keys are interned names, so the lookup name is interned as well. A result that is not an
    // integer means the name is unknown.
    Atom index = m_fileIndex->get(stringAtom(m_core->internString(name)));
    return atomIsInteger(index) ? sourceAt(atomIntegerValue(index)) : nullptr;
}

SourceFile* AbcInfo::sourceNamed(String* name)
{
    name = m_core->internString(name);
    if (SourceFile* found = findSource(name))
        return found;
    SourceFile* file = SourceFile::create(m_core, name);
    // The index is taken before the file is appended: with two files listed, the new one is stored
    // as 2 and then lands at position 2. Appending first would leave the index one too high.
    m_fileIndex->put(stringAtom(name), intAtom(m_core, sourceCount()));
    m_sources.add(file);
    return file;
}

void AbcInfo::scanMethod(MethodInfo* method)
{
    const uint8_t* position = method->bodyPosition();
    if (!position)
        return;
    // The body header: max_stack, local_count, init_scope_depth, max_scope_depth, code_length.
    const uint8_t* header = position;
    // Each read moves header forward, so the order must follow the format. The first value,
    // max_stack, is skipped, and after the fifth read header points at the first code byte.
    readU30(header);
    uint32_t registerCount = readU30(header);
    uint32_t initScope = readU30(header);
    uint32_t maxScope = readU30(header);
    uint32_t codeLength = readU30(header);
    if (registerCount > kMaxDebugRegisters || maxScope > kMaxDebugRegisters)
        return;
    // An existing record is kept. A new one reserves scope slots for the difference, so an initial
    // depth of 1 and a maximum of 4 give 3.
    if (!method->debugInfo())
        method->setDebugInfo(MethodDebugInfo::create(m_core, static_cast<int32_t>(registerCount),
            static_cast<int32_t>(maxScope) - static_cast<int32_t>(initScope)));
    if (!codeLength)
        return;

    // Recorded offsets count from the start of the pool's bytes, or from the method's first
    // instruction when the pool has no code buffer.
    const uint8_t* abcStart = m_pool->code() ? m_pool->code()->bytes() : header;
    std::span<const uint8_t> code(header, codeLength);
    uint32_t stringCount = m_pool->stringCount();
    SourceFile* file = nullptr;
    for (size_t at = 0; at < code.size();) {
        DecodedInstruction instruction = readInstruction(code, at);
        // Names and lines recorded up to this point stay in place.
        if (instruction.status != DecodedInstruction::Status::Ok)
            return;
        switch (instruction.opcode) {
        case OP_debug:
            // The operands used are the kind, the name's string index and the register. An index
            // beyond the string table is skipped.
            if (instruction.operands[0] == kDebugRegisterName && instruction.operands[1] < stringCount)
                method->setRegisterName(
                    static_cast<int32_t>(instruction.operands[2]), m_pool->getString(instruction.operands[1]));
            break;
        case OP_debugfile:
            if (instruction.operands[0] < stringCount) {
                file = sourceNamed(m_pool->getString(instruction.operands[0]));
                method->setSourceFile(file->name());
            }
            break;
        case OP_debugline:
            // Lines ahead of the first usable debugfile have no file to belong to and are dropped.
            if (file) {
                int32_t line = static_cast<int32_t>(instruction.operands[0]);
                file->addFunction(method);
                method->recordLine(line, static_cast<int32_t>(header + at - abcStart));
                file->addLine(line);
            }
            break;
        default:
            break;
        }
        at += instruction.length;
    }
}

} // namespace mvmplus

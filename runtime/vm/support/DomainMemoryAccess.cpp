/*
 * Reads and writes integers and floats in the running code's domain memory. Each access gets its
 * pointer from accessAt, which checks the whole range first, so a failing store changes no byte.
 * Values are moved byte by byte, which makes them independent of the machine's byte order and of
 * alignment.
 */
#include "runtime/vm/support/DomainMemoryAccess.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Toplevel.h"

#include <bit>

namespace mvmplus {

namespace {

// The first byte of the access, after the range check.
uint8_t* accessAt(MethodEnv* env, uint32_t address, uint32_t size)
{
    DomainEnv* domainEnv = env->domainEnv();
    uint32_t length = domainEnv->domainMemorySize();
    // Written without address + size, which could wrap: 0xFFFFFFFE + 4 gives 2. Testing size first
    // keeps length - size from wrapping too. For length 1024 and size 4 the last valid address is
    // 1020.
    if (size > length || address > length - size)
        env->toplevel()->throwRangeError(kErrorInvalidRange);
    return domainEnv->domainMemoryCurrent() + address;
}

template <typename Word> Word loadLittleEndian(const uint8_t* bytes)
{
    Word word = 0;
    for (size_t i = 0; i < sizeof(Word); ++i)
        word |= static_cast<Word>(bytes[i]) << (8 * i);
    return word;
}

template <typename Word> void storeLittleEndian(uint8_t* bytes, Word word)
{
    for (size_t i = 0; i < sizeof(Word); ++i)
        bytes[i] = static_cast<uint8_t>(word >> (8 * i));
}

} // namespace

uint32_t loadDomainInt(MethodEnv* env, uint32_t address, uint32_t size)
{
    const uint8_t* bytes = accessAt(env, address, size);
    uint32_t value = 0;
    // Bytes 34 12 with size 2 give 0x1234. The size must not exceed 4, or the shift would reach
    // the width of the type.
    for (uint32_t i = 0; i < size; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

void storeDomainInt(MethodEnv* env, uint32_t address, uint32_t value, uint32_t size)
{
    uint8_t* bytes = accessAt(env, address, size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

double loadDomainFloat32(MethodEnv* env, uint32_t address)
{
    return std::bit_cast<float>(loadLittleEndian<uint32_t>(accessAt(env, address, 4)));
}

double loadDomainFloat64(MethodEnv* env, uint32_t address)
{
    return std::bit_cast<double>(loadLittleEndian<uint64_t>(accessAt(env, address, 8)));
}

void storeDomainFloat32(MethodEnv* env, uint32_t address, double value)
{
    // Narrowing comes before the bit cast, since the four bytes hold the float's own pattern.
    // Precision is lost here, so 0.1 does not read back as the same double.
    storeLittleEndian(accessAt(env, address, 4), std::bit_cast<uint32_t>(static_cast<float>(value)));
}

void storeDomainFloat64(MethodEnv* env, uint32_t address, double value)
{
    storeLittleEndian(accessAt(env, address, 8), std::bit_cast<uint64_t>(value));
}

} // namespace mvmplus

#pragma once

#include <cstdint>

namespace mvmplus {

class MethodEnv;

// The accesses of domain memory that the interpreter performs, in little-endian byte
// order whatever the machine's: a 32-bit float widened on load and narrowed on store, and 8-byte
// doubles. An access that does not lie wholly inside the running code's domain memory is RangeError
// 1506.
// The integer accesses: `size` bytes (1, 2 or 4), loaded zero-extended and stored truncated.
uint32_t loadDomainInt(MethodEnv* env, uint32_t address, uint32_t size);
void storeDomainInt(MethodEnv* env, uint32_t address, uint32_t value, uint32_t size);
double loadDomainFloat32(MethodEnv* env, uint32_t address);
double loadDomainFloat64(MethodEnv* env, uint32_t address);
void storeDomainFloat32(MethodEnv* env, uint32_t address, double value);
void storeDomainFloat64(MethodEnv* env, uint32_t address, double value);

} // namespace mvmplus

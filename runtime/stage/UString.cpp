/*
 * Copies a counted run of 16-bit characters into an owned buffer and frees it on destruction.
 */
#include "runtime/stage/UString.h"

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cstring>

namespace tapestry {

UString::UString(const uint16_t* characters, int32_t length)
    : m_length(length)
    , m_characters(nullptr)
{
    // Computed in 64 bits with the terminator included: 1073741822 characters pass, one more stops
    // the process.
    if (length < 0 || (static_cast<uint64_t>(length) + 1) * sizeof(uint16_t) > INT32_MAX)
        tbgc::abortTooLarge();
    // The pointer stays null.
    if (!length)
        return;
    m_characters = static_cast<uint16_t*>(tbgc::sysAlloc((static_cast<size_t>(length) + 1) * sizeof(uint16_t)));
    std::memcpy(m_characters, characters, static_cast<size_t>(length) * sizeof(uint16_t));
    m_characters[length] = 0;
}

UString::~UString() { tbgc::sysFreeIfSet(m_characters); }

} // namespace tapestry

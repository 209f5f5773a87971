#pragma once

#include <cstdint>
#include <pthread.h>

namespace tapestry {

// The calling thread's identity as a word that is never 0 (owners, requesters: 0 means none).
inline uintptr_t currentNativeThreadId() { return reinterpret_cast<uintptr_t>(pthread_self()); }

} // namespace tapestry

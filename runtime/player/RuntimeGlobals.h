#pragma once

#include <cstddef>

namespace tapestry {

// Where the runtime globals take their random bytes from.
using RandomByteSource = bool (*)(void* buffer, size_t length);

// Start-up of the runtime globals: builds the heap configuration (defaults and the heap-limit
// environment variables), fills its guard cookie from the random source (a failing source is a
// fatal stop), creates the page heap, then the globals (CTGlobals), and installs the player core's
// services for the foundation (the category log, the text of numbers).
void startRuntimeGlobals(RandomByteSource source = nullptr);
// Shutdown: destroys the globals, then the page heap. Returns the bytes the fixed allocator still held.
size_t shutDownRuntimeGlobals();

} // namespace tapestry

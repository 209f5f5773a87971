#pragma once

#include <cstddef>

namespace tapestry {

struct GlobalsServices;

// Where the runtime globals take their random bytes from.
using RandomByteSource = bool (*)(void* buffer, size_t length);

// Start-up of the runtime for a process: installs the player core's services for the foundation (the
// category log, the text of numbers), then creates the runtime globals (CTGlobals) as owners of the
// page heap and prepares them, which starts the heap with its guard cookie from the random source (a
// failing source is a fatal stop). The globals initialise themselves when the first player takes a
// reference. The globals are wired to the services given.
void startRuntimeGlobals(RandomByteSource source = nullptr);
void startRuntimeGlobals(RandomByteSource source, const GlobalsServices& services);
// Shutdown: the final destruction of the globals, which also destroys the page heap (writing the leak
// report when EnableLeakFile asked for it). Returns the bytes the fixed allocator still held.
size_t shutDownRuntimeGlobals();

} // namespace tapestry

#pragma once

#include <cstdint>

namespace tapestry {

class ScriptThread;

// The tags that configure the player for a movie: FileAttributes (the platform's stop decision),
// ScriptLimits, EnableDebugger2, DebugID and EnableTelemetry. False when the code is not one of them.
bool handleAttributeTag(ScriptThread& thread, int32_t code);

} // namespace tapestry

#pragma once

#include <functional>
#include <string>

namespace tapestry::course {

// Where the engine's debug lines go (qxUtils.debug_trace): one call per line. Without a sink set,
// lines go nowhere (debug output is off). The host and the course tests set one.
using TraceSink = std::function<void(const std::string& line)>;

// Replaces the sink (an empty function turns debug output off) and answers the one it replaced.
TraceSink setTraceSink(TraceSink sink);
void writeTraceLine(const std::string& line);
// Whether a sink is set, so that a line nobody reads need not be made.
bool traceSinkSet();

} // namespace tapestry::course

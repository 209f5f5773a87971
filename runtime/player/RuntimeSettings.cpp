/*
 * Turns stored settings into the forms their users take: a collector configuration built on
 * GCConfig's own defaults, and a trace file name with a fallback.
 */
#include "runtime/player/RuntimeSettings.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/player/TraceLog.h"

namespace tapestry {

namespace {
constexpr int32_t kIncrementalMode = 3;
constexpr int32_t kStopTheWorldMode = 4;
} // namespace

tbgc::GCConfig GCInitialSettings::gcConfig() const
{
    tbgc::GCConfig config;
    config.initialPages = initialSize;
    config.drc = deferredReferenceCounting;
    config.mode = incremental ? kIncrementalMode : kStopTheWorldMode;
    return config;
}

const char* RuntimeSettings::traceFileName() const
{
    // The c_str() pointer lasts only until traceOutputFileName changes.
    return traceOutputFileName.empty() ? kDefaultTraceFileName : traceOutputFileName.c_str();
}

} // namespace tapestry

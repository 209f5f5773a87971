/*
 * Brings up the process-wide globals and tears them down again: start-up installs the two
 * foundation services before it creates the globals, and shutdown finds the object through
 * CTGlobals::instance(), since no pointer is kept here.
 */
#include "runtime/player/RuntimeGlobals.h"

#include "runtime/classic/NumberToString.h"
#include "runtime/foundation/containers/RuntimeServices.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/LogMessage.h"

namespace tapestry {

void startRuntimeGlobals(RandomByteSource source) { startRuntimeGlobals(source, GlobalsServices {}); }

void startRuntimeGlobals(RandomByteSource source, const GlobalsServices& services)
{
    setLogMessageService(logMessageArgs);
    setNumberToStringService(numberToString);
    auto* globals = new CTGlobals(services);
    globals->ownsHeap = true;
    globals->prepare(source);
}

size_t shutDownRuntimeGlobals() { return CTGlobals::destroy(CTGlobals::instance()); }

} // namespace tapestry

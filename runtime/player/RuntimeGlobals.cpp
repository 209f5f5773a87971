#include "runtime/player/RuntimeGlobals.h"

#include "runtime/classic/NumberToString.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/foundation/platform/RandomBytes.h"
#include "runtime/foundation/containers/RuntimeServices.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/LogMessage.h"
#include "runtime/vm/platform/VmPlatform.h"

namespace tapestry {

void startRuntimeGlobals(RandomByteSource source)
{
    tbgc::GCHeapConfig config;
    if (!(source ? source : fillPseudoRandomBytes)(&config.guardCookie, sizeof(config.guardCookie)))
        mvmplus::fatalStop("no random bytes for the guard cookie");
    tbgc::GCHeap::init(config);
    setLogMessageService(logMessageArgs);
    setNumberToStringService(numberToString);
    new CTGlobals;
}

size_t shutDownRuntimeGlobals()
{
    delete CTGlobals::instance();
    return tbgc::GCHeap::destroy();
}

} // namespace tapestry

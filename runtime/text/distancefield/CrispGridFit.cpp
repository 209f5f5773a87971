#include "runtime/text/distancefield/CrispSampling.h"

namespace tapestry {

bool gridFitFilledOutline(CrispCommand* commands, uint32_t commandCount, float) { return commands && commandCount; }

bool gridFitStrokedOutline(CrispCommand* commands, uint32_t commandCount, float&, float, float, float, float)
{
    return commands && commandCount;
}

} // namespace tapestry

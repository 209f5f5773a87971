// libFuzzer target: arbitrary bytes read as an older-model movie's debug-information file. Every
// input must end in a rejected header or in records up to the end, an unknown tag or a cut record;
// never a crash, a hang or an allocation the input's length does not pay for.
#include "runtime/telemetry/DebugInfoFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tapestry::DebugInfoFile info;
    tapestry::readDebugInfoFile(data, size, info);
    return 0;
}

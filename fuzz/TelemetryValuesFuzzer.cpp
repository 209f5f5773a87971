// libFuzzer target: the peer's values made into script values and back. The input is read as AMF3
// values by the telemetry stream's reader (as a command's parameters arrive); each value becomes a
// script value of the player's toplevel and that value the stream's value again, which is written
// out. One player and VM core serve every input. Script errors (a constructor of a class an alias
// names, the depth guard) may end a value; nothing may crash, touch freed memory or hang.
#include "fuzz/PlayerFuzzSupport.h"
#include "runtime/api/natives/TelemetryValues.h"
#include "runtime/telemetry/Amf3.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

using namespace tapestry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::StartedPlayer* started = new fuzz::StartedPlayer();
    size = std::min<size_t>(size, 16384);
    // The first byte chooses the content version: 9 and below send dictionaries as plain objects.
    int32_t version = size && (data[0] & 1) ? 9 : 10;
    AmfByteStream input(std::make_shared<AmfContext>(), size);
    if (size > 1)
        input.write(data + 1, size - 1);
    AmfByteStream output(std::make_shared<AmfContext>());
    for (int values = 0; values < 16 && input.available(); ++values) {
        AmfValue value;
        if (!input.readValue(value))
            break;
        fuzz::scriptErrorsOnly(*started, [&] {
            mvmplus::Atom made = fromAmfValue(started->toplevel, value, version);
            output.writeValue(toAmfValue(started->toplevel, made, version));
        });
    }
    started->gc->collect(false, true);
    return 0;
}

// libFuzzer target: a debugger that sends anything. The input's first byte sets the size of the
// chunks the rest arrives in; the frame reader cuts the chunks into command records, and each record
// is read by its command's layout (in narrow and wide mode) with its typed values parsed. Every input
// must end in records and overruns, never a crash, a hang or an allocation that the input's length
// does not pay for (a frame's length word is the peer's: oversized frames are skipped unbuffered).
#include "runtime/telemetry/DebuggerSocket.h"
#include "runtime/telemetry/DebuggerWire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

double numberText(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

void readRecord(const unsigned char* record, int32_t size)
{
    for (bool wide : { false, true }) {
        tapestry::DebuggerCommandArgs args = tapestry::readDebuggerCommand(record, size_t(size), wide);
        tapestry::parseDebuggerValue(args.typeName, args.valueText, true, numberText);
        tapestry::parseDebuggerValue(args.rightTypeName, args.rightValueText, false, numberText);
        for (const auto& argument : args.callArguments)
            tapestry::parseDebuggerValue(argument.first, argument.second, true, numberText);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t chunk = size_t(data[0]) + 1;
    tapestry::DebuggerFrameReader reader;
    for (size_t at = 1; at < size; at += chunk) {
        const size_t count = size - at < chunk ? size - at : chunk;
        reader.append(data + at, int32_t(count), readRecord);
    }
    return 0;
}

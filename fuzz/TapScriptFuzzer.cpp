// libFuzzer target: the tap script of a headless run (`tapestry --script`). The first byte sets the
// run's frame count (1 to 256), the rest is the script; every input ends in script lines or a
// line's error, never a crash or a read outside the text. Lines that are taken keep to what the
// reader promises: frames in increasing order below the frame count, each line's last frame within
// the run and before the next line's frame, points not negative.
#include "platform/ios/app/TapScript.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const tapestry::TapScriptBounds bounds { int32_t(data[0]) + 1 };
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    tapestry::Result<std::vector<tapestry::ScriptedInput>> taps = tapestry::parseTapScript(text, bounds);
    if (!taps) {
        if (taps.error().message.rfind("line ", 0) != 0)
            __builtin_trap();
        return 0;
    }
    int32_t last = 0;
    int32_t lastActs = 0;
    for (const tapestry::ScriptedInput& input : *taps) {
        if (input.frame <= last || input.frame < lastActs || input.frame >= bounds.frames
            || input.lastFrame() > bounds.frames || !(input.x >= 0 && input.y >= 0)
            || !(input.toX >= 0 && input.toY >= 0))
            __builtin_trap();
        last = input.frame;
        lastActs = input.lastFrame();
    }
    return 0;
}

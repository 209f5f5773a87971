// libFuzzer target: the tap script of a headless run (`tapestry --script`). The first byte sets the
// run's frame count (1 to 256), the rest is the script, parsed for a pad's window; every input ends
// in taps or a line's error, never a crash or a read outside the text. Taps that are taken keep to
// what the reader promises: frames in increasing order below the frame count, points inside the
// window.
#include "platform/ios/app/TapScript.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const tapestry::TapScriptBounds bounds { int32_t(data[0]) + 1, 768, 1024 };
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    tapestry::Result<std::vector<tapestry::ScriptedTap>> taps = tapestry::parseTapScript(text, bounds);
    if (!taps) {
        if (taps.error().message.rfind("line ", 0) != 0)
            __builtin_trap();
        return 0;
    }
    int32_t last = 0;
    for (const tapestry::ScriptedTap& tap : *taps) {
        if (tap.frame <= last || tap.frame >= bounds.frames || !(tap.x >= 0 && tap.x <= bounds.width)
            || !(tap.y >= 0 && tap.y <= bounds.height))
            __builtin_trap();
        last = tap.frame;
    }
    return 0;
}

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mvmplus {

// The bits of the verbose flags (the first word of the core's execution configuration); each turns
// on the traces of one part of the VM.
enum VerboseFlag : uint32_t {
    kVerboseBuiltins = 0x80000000,
    kVerboseParse = 0x40000000,
    kVerboseVerify = 0x20000000,
    kVerboseInterp = 0x10000000,
    kVerboseTraits = 0x04000000,
    kVerboseExecPolicy = 0x02000000,
};

// What a verbose switch text asks for.
struct VerboseSwitches {
    uint32_t flags = 0;
    // The verbose-only rules: the text from the last item that names no switch to the end of the
    // text. Empty when every item names a switch.
    std::optional<std::string_view> ruleText;
    // The collector's statistics options ("memstats", "sweep", "occupancy"): they set no bit.
    bool memStats = false;
    bool sweepStats = false;
    bool occupancyStats = false;
};

// Parses a comma-separated switch text such as "parse,verify,traits". An item that begins with a
// switch word counts as that word ("parsex" is "parse"); any other item starts the rule text. An item
// also ends at a control character, and parsing stops after it. Empty items are skipped.
VerboseSwitches parseVerboseSwitches(std::string_view text);

} // namespace mvmplus

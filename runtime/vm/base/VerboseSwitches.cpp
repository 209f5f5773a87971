/*
 * Turns a comma-separated text into verbose flag bits, statistics options and an optional rule
 * text. parseVerboseSwitches cuts the text into items, looks each one up in the word table, and
 * hands a hit to apply, which sets one flag bit or one option. The rule text is a view into the
 * caller's text, so that text must outlive the result.
 */
#include "runtime/vm/base/VerboseSwitches.h"

namespace mvmplus {

namespace {

enum class Switch { Flag, MemStats, Sweep, Occupancy };

struct SwitchWord {
    std::string_view word;
    Switch kind;
    uint32_t flag;
};

// In the order the items are compared with them: the first word an item begins with applies.
constexpr SwitchWord kSwitchWords[] = {
    { "parse", Switch::Flag, kVerboseParse },
    { "verify", Switch::Flag, kVerboseVerify },
    { "interp", Switch::Flag, kVerboseInterp },
    { "traits", Switch::Flag, kVerboseTraits },
    { "builtins", Switch::Flag, kVerboseBuiltins },
    { "execpolicy", Switch::Flag, kVerboseExecPolicy },
    { "memstats", Switch::MemStats, 0 },
    { "sweep", Switch::Sweep, 0 },
    { "occupancy", Switch::Occupancy, 0 },
};

// The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and so as control
// characters where char is signed.
bool isControl(char c) { return static_cast<unsigned char>(c) < 32; }

void apply(VerboseSwitches& switches, const SwitchWord& word)
{
    switch (word.kind) {
    case Switch::Flag:
        switches.flags |= word.flag;
        break;
    case Switch::MemStats:
        switches.memStats = true;
        break;
    case Switch::Sweep:
        switches.sweepStats = true;
        break;
    case Switch::Occupancy:
        switches.occupancyStats = true;
        break;
    }
}

} // namespace

VerboseSwitches parseVerboseSwitches(std::string_view text)
{
    VerboseSwitches switches;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != ',' && !isControl(text[end]))
            ++end;
        std::string_view item = text.substr(start, end - start);
        if (!item.empty()) {
            const SwitchWord* match = nullptr;
            for (const SwitchWord& word : kSwitchWords) {
                if (item.starts_with(word.word)) {
                    match = &word;
                    break;
                }
            }
            // An unmatched item replaces any earlier rule text: "foo,parse,bar" first yields
            // "foo,parse,bar", then "bar", and still sets the parse bit.
            if (match)
                apply(switches, *match);
            else
                switches.ruleText = text.substr(start);
        }
        if (end == text.size() || isControl(text[end]))
            break;
        start = end + 1;
    }
    return switches;
}

} // namespace mvmplus

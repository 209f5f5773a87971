// The meanings of keyboard usages: special keys, the US layout's characters plain and shifted, the
// keypad, and the edit commands with Control or Command.
#include "platform/ios/view/HostKeys.h"
#include "platform/host/window/HostInput.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(HostKeysTest, UsagesBecomeSpecialKeysOrCharacters)
{
    struct Case {
        int32_t usage;
        uint32_t modifiers;
        int32_t special;
        int32_t character;
        bool numpad;
    };
    const Case cases[] = {
        { 43, 0, 18, 0, false }, // tab
        { 40, 0, 13, 0, false }, // return
        { 88, 0, 13, 0, true }, // keypad enter
        { 41, 0, 19, 0, false }, // escape
        { 44, 0, 32, 0, false }, // space
        { 82, 0, 14, 0, false }, // up
        { 80, 0, 1, 0, false }, // left
        { 58, 0, 41, 0, false }, // F1
        { 106, 0, 55, 0, false }, // F15
        { 107, 0, 0, 0, false }, // F16 has no code
        { 225, 0, 101, 0, false }, // left shift
        { 4, 0, 0, 'a', false },
        { 4, HostKey::Shift, 0, 'A', false },
        { 30, HostKey::Shift, 0, '!', false },
        { 39, 0, 0, '0', false },
        { 52, HostKey::Shift, 0, '"', false },
        { 56, 0, 0, '/', false },
        { 93, 0, 0, '5', true },
        { 85, 0, 0, '*', true },
        { 27, HostKey::Control, 9, 0, false }, // cut
        { 6, HostKey::Command, 10, 0, false }, // copy
        { 25, HostKey::Control, 11, 0, false }, // paste
        { 4, HostKey::Command, 12, 0, false }, // select all
        { 5, HostKey::Control, 0, 'b', false },
    };
    for (const Case& c : cases) {
        HostKeyMeaning meaning = hostKeyMeaning(c.usage, c.modifiers);
        EXPECT_EQ(meaning.special, c.special) << c.usage;
        EXPECT_EQ(meaning.character, c.character) << c.usage;
        EXPECT_EQ(meaning.numpad, c.numpad) << c.usage;
    }
}

} // namespace
} // namespace tapestry

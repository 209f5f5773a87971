// The player's key record: API key codes of special keys, of characters on the US layout and on the
// keypad, and the character codes keyboard events carry.
#include "runtime/player/LumenKey.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(LumenKeyTest, KeyCodesOfCharactersFollowTheUsLayoutAndTheKeypad)
{
    struct Case {
        int32_t code;
        bool numpad;
        int32_t keyCode;
    };
    const Case cases[] = {
        { '!', false, 49 },
        { '"', false, 222 },
        { ')', false, 48 },
        { 'a', false, 65 },
        { 'Z', false, 90 },
        { '7', false, 55 },
        { '~', false, 192 },
        { '\\', false, 220 },
        { 19, false, 19 },
        // Outside 33 to 126 the code is its own key code.
        { 0xe9, false, 0xe9 },
        { '5', true, 101 },
        { '/', true, 111 },
        { '*', true, 106 },
        { 'a', true, 0 },
    };
    for (const Case& c : cases) {
        LumenKey key = LumenKey::character(c.code, c.numpad);
        EXPECT_EQ(key.keyCode(), c.keyCode) << c.code << (c.numpad ? " on the keypad" : "");
        EXPECT_EQ(key.keyCodeCache, c.keyCode);
    }
}

TEST(LumenKeyTest, SpecialKeysMapByTheirTableAndAnUnmappedOneIsNotCached)
{
    struct Case {
        int32_t code;
        int32_t keyCode;
    };
    const Case cases[] = { { LumenKey::F1, 112 }, { LumenKey::F15, 126 }, { LumenKey::Left, 37 }, { LumenKey::Tab, 9 },
        { LumenKey::Escape, 27 }, { LumenKey::NumLock, 144 }, { 56, 91 }, { 59, 0x1000000 }, { 90, 0x100001f },
        { LumenKey::CommandKey, 15 }, { LumenKey::AltKey, 18 } };
    for (const Case& c : cases)
        EXPECT_EQ(LumenKey::special(c.code).keyCode(), c.keyCode) << c.code;
    LumenKey unmapped = LumenKey::special(20);
    EXPECT_EQ(unmapped.keyCode(), -1);
    EXPECT_EQ(unmapped.keyCodeCache, -1);
    // The copy is computed again: a record whose code changed answers for its new code.
    unmapped.code = LumenKey::Enter;
    EXPECT_EQ(unmapped.keyCode(), 13);
}

TEST(LumenKeyTest, CharacterCodesOfSpecialKeysAreTheirControlCharacters)
{
    EXPECT_EQ(LumenKey::character('q').charCode(), 'q');
    EXPECT_EQ(LumenKey::special(LumenKey::Delete).charCode(), 127);
    EXPECT_EQ(LumenKey::special(LumenKey::Tab).charCode(), 9);
    EXPECT_EQ(LumenKey::special(LumenKey::Escape).charCode(), 27);
    EXPECT_EQ(LumenKey::special(LumenKey::Space).charCode(), 32);
    EXPECT_EQ(LumenKey::special(LumenKey::Left).charCode(), 0);
}

} // namespace
} // namespace tapestry

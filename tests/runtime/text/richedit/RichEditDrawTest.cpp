#include "runtime/text/richedit/RichEdit.h"

#include "tests/runtime/text/richedit/FakeTextDevice.h"

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

TEST(RichEditDraw, OrderOfBackgroundBorderLinesUnderlinesAndBullets)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    field.flags |= RichEdit::kHtml | RichEdit::kMultiline | RichEdit::kBorder | RichEdit::kBackground;
    field.setBounds({ -40, 2040, -40, 1040 });
    field.charFormat.size = -240;
    field.setHtmlText("<li><u>ab</u></li><p>c</p>", true);
    // Drops anything recorded during the import, so that the list holds the output of draw alone.
    device.drawn.clear();
    field.draw(nullptr, nullptr);
    // The fake writes non-ASCII units as '?', which is how the bullet appears. The colour is
    // 0xFF000000, opaque black, and the second baseline is 20 + 16 = 36.
    std::vector<std::string> expected = {
        "background 1 border 1",
        "clip",
        // The bullet indent (720 twips) moves the text; the bullet sits 360 twips left of it.
        "chars ab at 720,16 colour 4278190080",
        "line 720,18 to 740,18",
        "chars ? at 360,16 colour 4278190080",
        "chars c at 0,36 colour 4278190080",
        "unclip",
    };
    EXPECT_EQ(device.drawn, expected);
}

TEST(RichEditDraw, BulletOnlyOnTheFirstLineOfItsParagraph)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    field.flags |= RichEdit::kWordWrap | RichEdit::kMultiline;
    // The bullet indent (720) leaves room for "aaaa " in the 780-unit box.
    field.setBounds({ -40, 820, -40, 1040 });
    field.paraFormat.bullet = true;
    std::vector<uint16_t> u = units("aaaa bbbb");
    field.insertText(u.data(), static_cast<int32_t>(u.size()), false, false);
    // Of the 780 units 60 remain after the indent: "aaaa " takes 50 and the whole text 90, so the
    // second word wraps.
    ASSERT_EQ(field.lineCount(), 2);
    field.draw(nullptr, nullptr);
    int bullets = 0;
    // Searching backwards from position 0 can match only at the start, so this counts the entries
    // that begin with the bullet.
    for (const std::string& s : device.drawn)
        bullets += s.rfind("chars ?", 0) == 0;
    EXPECT_EQ(bullets, 1);
}

TEST(RichEditDraw, UnderlineStopsAtTheLineBox)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    field.setBounds({ -40, 70, -40, 1040 });
    field.charFormat.styleFlags |= ECharFormat::kUnderline;
    std::vector<uint16_t> u = units("abcdefghij");
    field.insertText(u.data(), 10, false, false);
    field.draw(nullptr, nullptr);
    ASSERT_GE(device.drawn.size(), 3u);
    // The box is 110 - 80 = 30 units wide while the text takes 100, so the underline ends at 30.
    // Its entry follows those of the clip and the characters.
    EXPECT_EQ(device.drawn[2], "line 0,18 to 30,18");
}

TEST(RichEditDraw, RotatedDeviceFontFieldDrawsNothing)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    // With a border asked for, an empty record shows that the frame is left out along with the
    // text.
    field.flags |= RichEdit::kBorder;
    field.setBounds({ 0, 2000, 0, 400 });
    std::vector<uint16_t> u = units("abc");
    field.insertText(u.data(), 3, false, false);
    MATRIX rotated;
    rotated.setRotationFloat(30);
    field.setDeviceMatrix(rotated);
    field.draw(nullptr, nullptr);
    EXPECT_TRUE(device.drawn.empty());
}

TEST(RichEditDraw, PasswordFieldsDrawStars)
{
    FakeTextDevice device;
    RichEdit field(&device, 10);
    field.flags |= RichEdit::kPassword;
    field.setBounds({ -40, 2040, -40, 1040 });
    std::vector<uint16_t> u = units("pw");
    field.insertText(u.data(), 2, false, false);
    field.draw(nullptr, nullptr);
    // One star stands for each unit, and without a background or border the text directly follows
    // the clip entry.
    EXPECT_EQ(device.drawn[1], "chars ** at 0,16 colour 4278190080");
}

} // namespace
} // namespace tapestry::test

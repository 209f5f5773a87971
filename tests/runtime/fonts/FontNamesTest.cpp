#include "runtime/fonts/sfnt/FontNames.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "tests/runtime/fonts/TestFonts.h"

#include <gtest/gtest.h>

#include <string>

namespace tapestry::fonts {
namespace {

using testing::OpenedTestFont;
using testing::TestFontRecipe;

struct NameRecord {
    uint32_t platform, encoding, language, nameId;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> utf16(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
        bytes.push_back(static_cast<uint8_t>(unit));
    }
    return bytes;
}

std::vector<uint8_t> latin(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> nameTable(const std::vector<NameRecord>& records)
{
    FontBytes b;
    b.u16(0).u16(static_cast<uint32_t>(records.size())).u16(6 + 12 * static_cast<uint32_t>(records.size()));
    uint32_t offset = 0;
    for (const NameRecord& r : records) {
        b.u16(r.platform).u16(r.encoding).u16(r.language).u16(r.nameId);
        b.u16(static_cast<uint32_t>(r.bytes.size())).u16(offset);
        offset += static_cast<uint32_t>(r.bytes.size());
    }
    for (const NameRecord& r : records)
        b.bytes(r.bytes);
    return b.data();
}

TestFontRecipe withNames(const std::vector<NameRecord>& records, uint32_t macStyle = 0)
{
    TestFontRecipe recipe;
    recipe.macStyle = macStyle;
    recipe.extraTables.push_back({ "name", nameTable(records) });
    return recipe;
}

struct Delivered : FamilyNameCallback {
    std::vector<std::u16string> names;
    std::vector<std::pair<int32_t, int32_t>> styles;
    int32_t answer = 1;

    Delivered()
    {
        deliver = [](FamilyNameCallback* self, const uint16_t* units, int32_t count, int32_t bold, int32_t italic) {
            auto* d = static_cast<Delivered*>(self);
            d->names.emplace_back(units, units + count);
            d->styles.emplace_back(bold, italic);
            return d->answer;
        };
    }
};

TEST(FamilyNames, DeliveredOncePreferredFirstWithTheStyleBits)
{
    OpenedTestFont font(withNames({ { 3, 1, 1036, 1, utf16(u"Corps") }, { 3, 1, 1033, 1, utf16(u"Body") },
                                      { 1, 0, 0, 1, latin("Mac Body") }, { 3, 1, 1033, 2, utf16(u"Bold") } },
        3));
    ASSERT_NE(nullptr, font.face) << std::hex << font.error;
    Delivered delivered;
    EXPECT_EQ(1, font.face->familyNames(font.error, &delivered));
    EXPECT_EQ((std::vector<std::u16string> { u"Body", u"Corps" }), delivered.names);
    EXPECT_EQ(std::make_pair(1, 1), delivered.styles[0]);

    // A client that stops after the first name gets no more.
    Delivered stopping;
    stopping.answer = 0;
    EXPECT_EQ(0, font.face->familyNames(font.error, &stopping));
    EXPECT_EQ(1u, stopping.names.size());
    EXPECT_EQ(0, font.error);
}

TEST(FamilyNames, TheMacintoshNameStandsInAndLongNamesAreSkipped)
{
    OpenedTestFont mac(withNames({ { 1, 0, 0, 1, latin("Ohm\xBD \x8A\xF0") } }));
    ASSERT_NE(nullptr, mac.face);
    Delivered delivered;
    mac.face->familyNames(mac.error, &delivered);
    ASSERT_EQ(1u, delivered.names.size());
    EXPECT_EQ(u"Ohm\u2126 \u00E4\uE0F0", delivered.names[0]);

    OpenedTestFont longName(withNames({ { 3, 1, 1033, 1, utf16(std::u16string(550, u'x')) } }));
    ASSERT_NE(nullptr, longName.face);
    Delivered none;
    EXPECT_EQ(1, longName.face->familyNames(longName.error, &none));
    EXPECT_TRUE(none.names.empty());

    // A string outside the table is a class 7 error.
    std::vector<uint8_t> broken = nameTable({ { 3, 1, 1033, 1, utf16(u"Body") } });
    broken[6 + 10 + 1] = 0x40;
    TestFontRecipe recipe;
    recipe.extraTables.push_back({ "name", broken });
    OpenedTestFont outside(recipe);
    ASSERT_NE(nullptr, outside.face);
    Delivered nothing;
    outside.face->familyNames(outside.error, &nothing);
    EXPECT_EQ(kErrorMalformed, fontErrorClass(outside.error));
}

TEST(FontToolTest, JudgedFromTheMacintoshVersionStringOnce)
{
    struct Case {
        const char* version;
        int32_t built;
    } cases[] = {
        { "OTF 1.018;PS 001.018;Core 1.0.31;makeotf.lib1.4", 1 },
        { "OTF 2.000;PS 2.000;Core 1.0.19;x", 0 },
        { "OTF 2.000;PS 2.000;Core 1.0.29;x", 1 },
        { "Version 1.0;Core 1.0.38;typeloom.lib2.0", 1 },
        { "Version 1.00 Core 1.0;typeloom.lib", 0 },
        { "OTF 1.0;PS 1;Cor", 0 },
        { "Version 2.37 of the font", 0 },
    };
    for (const Case& c : cases) {
        OpenedTestFont font(withNames({ { 1, 0, 0, 5, latin(c.version) } }));
        ASSERT_NE(nullptr, font.face);
        EXPECT_EQ(c.built, font.face->isTypeloomBuilt()) << c.version;
        // The answer is kept: the table is not read again.
        font.face->nameTable()->purge();
        EXPECT_EQ(c.built, font.face->isTypeloomBuilt()) << c.version;
    }
    TestFontRecipe noNames;
    OpenedTestFont none(noNames);
    EXPECT_EQ(0, none.face->isTypeloomBuilt());
}

} // namespace
} // namespace tapestry::fonts

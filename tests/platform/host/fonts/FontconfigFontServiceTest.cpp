// The platform font service over fontconfig, with the fonts scripts/setup installs.

#include "platform/host/fonts/FontconfigFontService.h"
#include "runtime/fonts/sfnt/FontError.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/system/SystemFonts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tapestry::host {
namespace {

using namespace tapestry::fonts;

// The tag parameter takes exactly four letters and the terminator, so a literal such as "head"
// compiles and one of another length does not.
std::vector<uint8_t> tableBytes(PlatformFont& font, const char (&tag)[5])
{
    PlatformTable table = font.copyTable(fontTag(tag));
    // Copies the bytes out, so the result stays valid after the table and the font are gone; a
    // table of length 0 gives an empty vector.
    return std::vector<uint8_t>(table.bytes, table.bytes + table.length);
}

TEST(FontconfigFontService, PhoneNamesAreServedByInstalledFaces)
{
    FontconfigFontService service;
    // The phone's Arial bold italic is Liberation Sans Bold Italic.
    std::unique_ptr<PlatformFont> phone = service.createFont("Arial-BoldItalicMT");
    std::unique_ptr<PlatformFont> installed = service.createFont("LiberationSans-BoldItalic");
    ASSERT_NE(phone, nullptr);
    ASSERT_NE(installed, nullptr);
    // The head table carries a checksum adjustment for the whole font, so equal bytes point to the
    // same face and not just a similar one.
    EXPECT_EQ(tableBytes(*phone, "head"), tableBytes(*installed, "head"));
    EXPECT_FALSE(tableBytes(*phone, "glyf").empty());
    // A family name gives its regular face.
    std::unique_ptr<PlatformFont> family = service.createFont("Liberation Sans");
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(tableBytes(*family, "head"), tableBytes(*service.createFont("LiberationSans"), "head"));
    // fontconfig's closest match is no answer.
    EXPECT_EQ(service.createFont("No Such Font Anywhere"), nullptr);
    // The family found above, in lower case: names must match in case too.
    EXPECT_EQ(service.createFont("liberation sans"), nullptr);
    EXPECT_EQ(FontconfigFontService::mappedName("Thonburi"), "Loma");
}

TEST(FontconfigFontService, SystemFacesThroughTheManager)
{
    FontconfigFontService installed;
    int32_t error = 0;
    SystemFontManager* manager = SystemFontManager::create(heapFontAllocator(), error, &installed);
    auto find = [&](const std::u16string& name, int32_t bold, int32_t italic) {
        // Cleared for each lookup, so that a code left by an earlier one is not taken for this
        // one's.
        error = 0;
        // The request points into the name's UTF-16 units and counts them without a terminator:
        // u"Arial" gives 5.
        StyleRequest request { reinterpret_cast<const uint16_t*>(name.data()), static_cast<int32_t>(name.size()), bold,
            italic };
        return manager->findFace(error, request);
    };
    FontFace* arial = find(u"Arial", 1, 1);
    ASSERT_NE(arial, nullptr) << std::hex << error;
    EXPECT_TRUE(arial->glyphLocations() != nullptr);
    // A collection face with CFF outlines.
    FontFace* heiti = find(u"Heiti SC", 0, 0);
    ASSERT_NE(heiti, nullptr) << std::hex << error;
    EXPECT_TRUE(heiti->hasCff());
    // Glyph 0 is the missing glyph, so any other index means that the face maps this Chinese
    // character.
    EXPECT_NE(heiti->glyphIndex(error, 0x4E2D), 0u);
    // Compares addresses: a repeated request gives the same face object.
    EXPECT_EQ(find(u"Heiti SC", 0, 0), heiti);
    EXPECT_EQ(find(u"Nowhere Sans", 0, 0), nullptr);
    // The code set by the failed lookup just above, through the captured reference.
    EXPECT_EQ(fontErrorClass(error), kErrorPlatform);
    manager->purgeTables();
    manager->destroy();
}

} // namespace
} // namespace tapestry::host

/*
 * Builds a tiny CFF-flavoured OpenType font in memory, table by table, and hands out one shared
 * copy of it. Small encoders turn integers, operator lists and byte strings into CFF form,
 * cffTable joins them into the outline table, and buildImage adds the metric, naming and mapping
 * tables around it. The metric values repeat the glyph's 500 by 700 box, so a change to the
 * outline has to be carried into the tables that describe it.
 */
#include "runtime/fonts/sfnt/BuiltinFont.h"

#include "runtime/fonts/sfnt/SfntWriter.h"

#include <initializer_list>
#include <string_view>

namespace tapestry::fonts {

namespace {

// A CFF operand: one byte for -107..107, two for -1131..1131, else the 16-bit form.
void cffNumber(FontBytes& out, int32_t value)
{
    // The first byte tells a reader which form follows: 32 to 246 is a whole number by itself, 247
    // to 250 starts a positive pair, 251 to 254 a negative one.
    if (value >= -107 && value <= 107) {
        out.u8(static_cast<uint32_t>(value + 139));
    } else if (value >= 108 && value <= 1131) {
        // 500 gives 392 after the bias of 108, so the bytes are 248 and 136.
        out.u8(static_cast<uint32_t>((value - 108) / 256 + 247)).u8(static_cast<uint32_t>((value - 108) % 256));
    } else if (value <= -108 && value >= -1131) {
        // The sign is in the lead byte and the magnitude is stored: -555 gives 447 after the bias,
        // so the bytes are 252 and 191.
        out.u8(static_cast<uint32_t>((-value - 108) / 256 + 251)).u8(static_cast<uint32_t>((-value - 108) % 256));
    } else {
        // A value here must fit in 16 signed bits, as the form has no room for more.
        out.u8(28).u16(static_cast<uint32_t>(value));
    }
}

// CFF is postfix: the operands come first and the operator byte ends the group.
void cffOperands(FontBytes& out, std::initializer_list<int32_t> values, uint32_t op)
{
    for (int32_t value : values)
        cffNumber(out, value);
    out.u8(op);
}

// A CFF INDEX of one-byte offsets.
void cffIndex(FontBytes& out, std::initializer_list<std::vector<uint8_t>> items)
{
    out.u16(static_cast<uint32_t>(items.size()));
    // An empty INDEX is the two count bytes alone, with no offset size and no offsets.
    if (items.size() == 0)
        return;
    out.u8(1);
    // Offsets count from the byte before the data, so the first is 1. There is one more offset
    // than items, the last marking the end; in one-byte form the items may total at most 254
    // bytes.
    uint32_t offset = 1;
    out.u8(offset);
    for (const auto& item : items) {
        offset += static_cast<uint32_t>(item.size());
        out.u8(offset);
    }
    for (const auto& item : items)
        out.bytes(item);
}

std::vector<uint8_t> textBytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The notdef glyph: the box drawn counter-clockwise, the four triangles clockwise inside it.
std::vector<uint8_t> notdefCharString()
{
    constexpr uint32_t rlineto = 5;
    constexpr uint32_t rmoveto = 21;
    constexpr uint32_t endchar = 14;
    FontBytes out;
    // No width operand precedes this first move, so the glyph takes defaultWidthX, 500, from the
    // Private DICT.
    cffOperands(out, { 0, 0 }, rmoveto);
    cffOperands(out, { 500, 0, 0, 700, -500, 0 }, rlineto);
    // Moves are relative to the last point drawn, not to the contour's start: the box ends at (0,
    // 700), so this lands on (420, 650). Changing one contour shifts those after it.
    cffOperands(out, { 420, -50 }, rmoveto);
    cffOperands(out, { -170, -255, -170, 255 }, rlineto);
    cffOperands(out, { 370, -555 }, rmoveto);
    cffOperands(out, { -170, 255, 170, 255 }, rlineto);
    cffOperands(out, { -370, -555 }, rmoveto);
    cffOperands(out, { 170, 255, 170, -255 }, rlineto);
    cffOperands(out, { -370, 555 }, rmoveto);
    cffOperands(out, { 170, -255, -170, -255 }, rlineto);
    out.u8(endchar);
    return out.data();
}

std::vector<uint8_t> cffTable()
{
    // Strings past the 391 standard ones.
    constexpr int32_t kVersionString = 391;
    // These ids follow the order of the String INDEX written in assemble, so the two must change
    // together.
    constexpr int32_t kNameString = 392;
    constexpr int32_t kWeightString = 393;
    FontBytes privateDict;
    cffOperands(privateDict, { 500 }, 20); // defaultWidthX
    cffOperands(privateDict, { 0 }, 21); // nominalWidthX
    FontBytes charStrings;
    cffIndex(charStrings, { notdefCharString() });

    // The top DICT's offsets use the fixed 16-bit operand form, so its size is known before them.
    auto topDict = [&](int32_t charStringsOffset, int32_t privateOffset) {
        FontBytes dict;
        cffOperands(dict, { kVersionString }, 0);
        cffOperands(dict, { kNameString }, 2); // FullName
        cffOperands(dict, { kNameString }, 3); // FamilyName
        cffOperands(dict, { kWeightString }, 4);
        cffOperands(dict, { 0, 0, 500, 700 }, 5); // FontBBox
        dict.u8(28).u16(static_cast<uint32_t>(charStringsOffset)).u8(17);
        dict.u8(28)
            .u16(static_cast<uint32_t>(privateDict.size()))
            .u8(28)
            .u16(static_cast<uint32_t>(privateOffset))
            .u8(18);
        return dict.data();
    };
    auto assemble = [&](int32_t charStringsOffset, int32_t privateOffset) {
        FontBytes out;
        out.u8(1).u8(0).u8(4).u8(1);
        cffIndex(out, { textBytes("NotDef") });
        cffIndex(out, { topDict(charStringsOffset, privateOffset) });
        cffIndex(out, { textBytes("1.000"), textBytes("NotDef"), textBytes("Normal") });
        cffIndex(out, {}); // global subroutines
        return out;
    };
    // The first pass uses zero offsets just to measure. The head is 76 bytes long, so the second
    // pass writes 76 for the charstrings and, after their 74 bytes, 150 for the Private DICT.
    FontBytes head = assemble(0, 0);
    int32_t charStringsOffset = static_cast<int32_t>(head.size());
    int32_t privateOffset = charStringsOffset + static_cast<int32_t>(charStrings.size());
    FontBytes out = assemble(charStringsOffset, privateOffset);
    out.bytes(charStrings.data()).bytes(privateDict.data());
    return out.data();
}

std::vector<uint8_t> buildImage()
{
    SfntWriter font(SfntWriter::kCffVersion);
    font.addTable("CFF ", cffTable());

    FontBytes os2;
    os2.u16(3).s16(500).u16(400).u16(5).u16(8); // version, xAvgCharWidth, weight, width, fsType
    os2.s16(650).s16(600).s16(0).s16(75).s16(650).s16(600).s16(0).s16(350); // subscript, superscript
    os2.s16(50).s16(237).s16(0); // strikeout size and position, family class
    for (int i = 0; i < 10; ++i)
        os2.u8(0); // PANOSE
    // First and last character are both 0xFFFF, in line with the cmap's single closing segment.
    os2.u32(0).u32(0).u32(0).u32(0).tag("NONE").u16(0x40).u16(0xFFFF).u16(0xFFFF);
    os2.s16(678).s16(-322).s16(200).u16(678).u16(322).u32(0).u32(0); // typo, win metrics, code pages
    os2.s16(395).s16(615).u16(0).u16(32).u16(0); // x-height, cap height, default and break characters
    font.addTable("OS/2", os2.data());

    FontBytes vorg;
    // The default vertical origin, 700, is the top of the box, which agrees with the top bearing
    // of 0 and the advance of 700 in vmtx.
    vorg.u16(1).u16(0).s16(700).u16(0);
    font.addTable("VORG", vorg.data());

    FontBytes cmap;
    cmap.u16(0).u16(1).u16(3).u16(1).u32(12);
    // Format 4 with the closing segment alone: 0xFFFF maps to glyph (0xFFFF + 1) & 0xFFFF = 0.
    cmap.u16(4).u16(24).u16(0).u16(2).u16(2).u16(0).u16(0).u16(0xFFFF).u16(0).u16(0xFFFF).u16(1).u16(0);
    font.addTable("cmap", cmap.data());

    FontBytes head;
    head.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(3).u16(1000);
    head.u32(0).u32(0).u32(0).u32(0); // created, modified
    head.s16(0).s16(0).s16(500).s16(700).u16(0).u16(3).s16(2).s16(0).s16(0);
    font.addTable("head", head.data());

    FontBytes hhea;
    hhea.u32(0x00010000).s16(678).s16(-322).s16(200).u16(500).s16(0).s16(0).s16(500);
    hhea.s16(1).s16(0).s16(0).u32(0).u32(0).s16(0).u16(1);
    font.addTable("hhea", hhea.data());
    FontBytes hmtx;
    hmtx.u16(500).s16(0);
    font.addTable("hmtx", hmtx.data());

    FontBytes maxp;
    // Version 0.5 holds the glyph count alone, the form used with CFF outlines.
    maxp.u32(0x00005000).u16(1);
    font.addTable("maxp", maxp.data());

    FontBytes post;
    post.u32(0x00030000).u32(0).s16(-75).s16(50).u32(0).u32(0).u32(0).u32(0).u32(0);
    font.addTable("post", post.data());

    FontBytes vhea;
    vhea.u32(0x00010000).s16(500).s16(-500).s16(1000).u16(700).s16(0).s16(0).s16(700);
    vhea.s16(0).s16(1).s16(0).u32(0).u32(0).s16(0).u16(1);
    font.addTable("vhea", vhea.data());
    FontBytes vmtx;
    vmtx.u16(700).s16(0);
    font.addTable("vmtx", vmtx.data());
    return font.image();
}

} // namespace

const std::vector<uint8_t>& builtinFontImage()
{
    // The local static is built on the first call, and the language makes concurrent first callers
    // wait for it.
    static const std::vector<uint8_t> image = buildImage();
    return image;
}

} // namespace tapestry::fonts

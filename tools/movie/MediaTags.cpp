/*
 * Turns descriptions of bitmaps, text, fonts and sounds into the byte bodies of their tags,
 * without the tag headers. The functions share no state: each fills a TagBody field by field and
 * hands over its bytes. The order of the writes is the file format itself, so a field moved or
 * left out shifts everything read after it.
 */
#include "tools/movie/MediaTags.h"

#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/TagBody.h"

namespace tapestry::moviefile {

std::vector<uint8_t> defineBitsLosslessBody(
    uint16_t id, uint16_t width, uint16_t height, std::span<const uint32_t> argb, bool withAlpha)
{
    // Widening to size_t first matters: 65535 * 65535 would overflow the int that two uint16_t
    // values promote to.
    if (argb.size() != size_t { width } * height)
        throw MovieWriteError("bitmap pixel count differs from width * height");
    std::vector<uint8_t> rows;
    rows.reserve(argb.size() * 4);
    for (uint32_t pixel : argb) {
        // Without alpha the factor is 255, and c * 255 / 255 leaves the colour as it was. With it,
        // 0x80FF0000 gives alpha 128 and red 255 * 128 / 255 = 128, stored as 80 80 00 00.
        uint32_t alpha = withAlpha ? pixel >> 24 : 0xff;
        auto premultiplied = [&](int shift) { return static_cast<uint8_t>(((pixel >> shift) & 0xff) * alpha / 255); };
        rows.insert(rows.end(), { static_cast<uint8_t>(alpha), premultiplied(16), premultiplied(8), premultiplied(0) });
    }
    std::vector<uint8_t> packed = zlibCompress(rows);
    return TagBody().u16(id).u8(5).u16(width).u16(height).bytes(packed).take();
}

std::vector<uint8_t> defineEditTextBody(const EditTextDefinition& field)
{
    // These bits are decided by the fields present, whatever the caller passed: flags 0x0C with no
    // optional field set become 0x08, so a reader does not look for a colour that was not written.
    // fontId wins over fontClass when both are set.
    constexpr uint16_t kAnnounced = 0x80 | 0x2000 | 0x8000 | 0x4 | 0x2 | 0x1;
    uint16_t flags = static_cast<uint16_t>((field.flags & ~kAnnounced) | (field.initialText ? 0x80 : 0)
        | (field.layout ? 0x2000 : 0) | (field.color ? 0x4 : 0) | (field.maxLength ? 0x2 : 0) | (field.fontId ? 0x1 : 0)
        | (!field.fontId && field.fontClass ? 0x8000 : 0));
    TagBody body;
    body.u16(field.id).rect(field.bounds).u16(flags);
    if (field.fontId)
        body.u16(*field.fontId).u16(field.fontHeight);
    else if (field.fontClass)
        body.string(*field.fontClass).u16(field.fontHeight);
    if (field.color)
        body.rgba(*field.color);
    if (field.maxLength)
        body.u16(*field.maxLength);
    if (field.layout) {
        const EditTextDefinition::Layout& layout = *field.layout;
        body.u8(layout.align).u16(layout.leftMargin).u16(layout.rightMargin).s16(layout.indent).s16(layout.leading);
    }
    // The variable name has no flag and is written even when empty. An initialText that is set but
    // empty still raises 0x80.
    body.string(field.variableName);
    if (field.initialText)
        body.string(*field.initialText);
    return body.take();
}

std::vector<uint8_t> defineTextBody(
    uint16_t id, const SRECT& bounds, const MATRIX& matrix, const std::vector<TextRecord>& records, bool withAlpha)
{
    // Both bit widths stand once, ahead of the records, so all glyphs are scanned first. An index
    // of 5 needs 3 bits (5 >> 3 is 0); the stop at 32 avoids a shift by the full width of the
    // index, which is undefined.
    int32_t glyphBits = 1;
    std::vector<int32_t> advances;
    for (const TextRecord& record : records) {
        for (const auto& [index, advance] : record.glyphs) {
            while (glyphBits < 32 && (index >> glyphBits) != 0)
                ++glyphBits;
            advances.push_back(advance);
        }
    }
    int32_t advanceBits = signedBitsFor(advances);
    TagBody body;
    body.u16(id).rect(bounds).matrix(matrix).u8(static_cast<uint8_t>(glyphBits)).u8(static_cast<uint8_t>(advanceBits));
    for (const TextRecord& record : records) {
        // Bit 0x80 keeps a record's first byte from being zero, which is the end mark. The height
        // depends on the font id's flag but is written after the offsets, and without a font id it
        // is dropped.
        uint8_t flags = 0x80 | (record.fontId ? 0x08 : 0) | (record.color ? 0x04 : 0) | (record.y ? 0x02 : 0)
            | (record.x ? 0x01 : 0);
        body.u8(flags);
        if (record.fontId)
            body.u16(*record.fontId);
        if (record.color) {
            if (withAlpha)
                body.rgba(*record.color);
            else
                body.rgb(*record.color & 0xffffff);
        }
        if (record.x)
            body.s16(*record.x);
        if (record.y)
            body.s16(*record.y);
        if (record.fontId)
            body.u16(record.height);
        body.u8(static_cast<uint8_t>(record.glyphs.size()));
        for (const auto& [index, advance] : record.glyphs)
            body.bits(index, glyphBits).signedBits(advance, advanceBits);
        body.flush();
    }
    body.u8(0);
    return body.take();
}

std::vector<uint8_t> defineFont2Body(const FontDefinition& font)
{
    bool wideOffsets = font.flags & 0x08;
    bool wideCodes = font.flags & 0x04;
    size_t count = font.glyphShapes.size();
    uint32_t entrySize = wideOffsets ? 4 : 2;
    // The offsets are measured from the table's start; the entry after the glyphs' is the code table's.
    std::vector<uint32_t> offsets;
    // With 2-byte entries and two shapes of 10 and 12 bytes, the table takes 3 * 2 = 6 bytes and
    // the offsets are 6, 16 and 28, the last being where the codes start.
    uint32_t at = static_cast<uint32_t>((count + 1) * entrySize);
    for (const auto& shape : font.glyphShapes) {
        offsets.push_back(at);
        at += static_cast<uint32_t>(shape.size());
    }
    offsets.push_back(at);

    TagBody body;
    body.u16(font.id).u8(font.flags).u8(font.language).u8(static_cast<uint8_t>(font.name.size())).bytes(font.name);
    body.u16(static_cast<uint16_t>(count));
    for (uint32_t offset : offsets) {
        if (wideOffsets)
            body.u32(offset);
        else
            body.u16(static_cast<uint16_t>(offset));
    }
    for (const auto& shape : font.glyphShapes)
        body.bytes(shape);
    // One code per glyph is written however many were given: missing ones become 0 and surplus
    // ones are ignored, since the glyph count above also fixes the length of this table.
    for (size_t i = 0; i < count; ++i) {
        uint16_t code = i < font.codes.size() ? font.codes[i] : 0;
        if (wideCodes)
            body.u16(code);
        else
            body.u8(static_cast<uint8_t>(code));
    }
    if (font.flags & 0x80) {
        body.s16(font.ascent).s16(font.descent).s16(font.leading);
        for (size_t i = 0; i < count; ++i)
            body.s16(i < font.advances.size() ? font.advances[i] : 0);
        for (size_t i = 0; i < count; ++i)
            body.rect(i < font.bounds.size() ? font.bounds[i] : SRECT { 0, 0, 0, 0 });
        body.u16(static_cast<uint16_t>(font.kerning.size()));
        for (const auto& pair : font.kerning) {
            if (wideCodes)
                body.u16(pair.code1).u16(pair.code2);
            else
                body.u8(static_cast<uint8_t>(pair.code1)).u8(static_cast<uint8_t>(pair.code2));
            body.s16(pair.adjustment);
        }
    }
    return body.take();
}

std::vector<uint8_t> defineFontBody(const FontDefinition& font)
{
    TagBody body;
    body.u16(font.id);
    // Unlike DefineFont2 there is no glyph count and no entry for the codes. The first offset
    // equals the table's size, so it gives the count: with 3 glyphs it is 6.
    uint32_t at = static_cast<uint32_t>(font.glyphShapes.size() * 2);
    for (const auto& shape : font.glyphShapes) {
        body.u16(static_cast<uint16_t>(at));
        at += static_cast<uint32_t>(shape.size());
    }
    for (const auto& shape : font.glyphShapes)
        body.bytes(shape);
    return body.take();
}

std::vector<uint8_t> defineFontInfoBody(
    uint16_t fontId, const std::string& name, uint8_t flags, std::span<const uint16_t> codes, int32_t language)
{
    TagBody body;
    body.u16(fontId).u8(static_cast<uint8_t>(name.size())).bytes(name).u8(flags);
    // A negative language leaves the byte out; 0 is a value and is written.
    if (language >= 0)
        body.u8(static_cast<uint8_t>(language));
    for (uint16_t code : codes) {
        if (flags & 0x01)
            body.u16(code);
        else
            body.u8(static_cast<uint8_t>(code));
    }
    return body.take();
}

std::vector<uint8_t> defineFont4Body(
    uint16_t id, uint8_t flags, const std::string& name, std::span<const uint8_t> fontFile)
{
    return TagBody().u16(id).u8(flags).string(name).bytes(fontFile).take();
}

std::vector<uint8_t> defineFontAlignZonesBody(
    uint16_t fontId, uint8_t tableHint, const std::vector<AlignZoneEntry>& glyphs)
{
    TagBody body;
    body.u16(fontId).u8(tableHint);
    for (const auto& glyph : glyphs) {
        // count is written as given while the loop follows zoneWords, so the caller has to keep
        // the two in step.
        body.u8(glyph.count);
        for (uint32_t word : glyph.zoneWords)
            body.u32(word);
        body.u8(glyph.mask);
    }
    return body.take();
}

std::vector<uint8_t> defineSoundBody(
    uint16_t id, uint8_t format, uint32_t sampleCount, std::span<const uint8_t> data, int16_t seekSamples)
{
    TagBody body;
    body.u16(id).u8(format).u32(sampleCount);
    // The high nibble is the codec: 0x2F >> 4 is 2 and gets the field, 0x3F gives 3 and does not.
    if ((format >> 4) == 2)
        body.s16(seekSamples);
    return body.bytes(data).take();
}

std::vector<uint8_t> soundStreamHeadBody(
    uint8_t playbackFormat, uint8_t streamFormat, uint16_t samplesPerBlock, int16_t seekSamples)
{
    TagBody body;
    body.u8(playbackFormat).u8(streamFormat).u16(samplesPerBlock);
    // The stream's own format decides here; the playback format has no say.
    if ((streamFormat >> 4) == 2)
        body.s16(seekSamples);
    return body.take();
}

std::vector<uint8_t> mp3StreamBlockBody(uint16_t sampleCount, int16_t seekSamples, std::span<const uint8_t> frames)
{
    return TagBody().u16(sampleCount).s16(seekSamples).bytes(frames).take();
}

} // namespace tapestry::moviefile

/*
 * Builds small sfnt images in memory and checks how tables, sources and the face opened from the
 * built-in font answer good and bad input. Control runs from raw table reads, through the
 * directory lookup of a source, up to a complete face. An error word is threaded through the calls
 * and keeps its first error, so a check that needs a fresh verdict resets the word or uses another
 * one. Damaged inputs are made by patching a good image or by writing a false collection header.
 */
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/FontTable.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "runtime/fonts/sfnt/SfntWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tapestry::fonts {
namespace {

// A face image with two tables, "abcd" (8 bytes) and "wxyz" (4 bytes).
std::vector<uint8_t> twoTableImage()
{
    // The header takes 12 bytes and each directory record 16, so the two records stand at 12 and
    // 28 and table data cannot start before byte 44.
    SfntWriter writer(SfntWriter::kTrueTypeVersion);
    writer.addTable("abcd", { 1, 2, 3, 4, 5, 6, 7, 8 });
    writer.addTable("wxyz", { 9, 10, 11, 12 });
    return writer.image();
}

// The position of the tag's directory record in a single-face image.
size_t recordOf(const std::vector<uint8_t>& image, const char* tag)
{
    // The table count is a big-endian 16-bit value at byte 4 of the header.
    uint32_t count = (image[4] << 8) | image[5];
    for (uint32_t i = 0; i < count; ++i)
        if (std::memcmp(&image[12 + 16 * i], tag, 4) == 0)
            return 12 + 16 * i;
    // A missing tag gives 0, which is also where the header starts. Callers must ask for a tag the
    // image has, or a patch would land in the header.
    return 0;
}

// Overwrites four bytes in big-endian order, as sfnt fields are stored. There is no bounds check,
// so at + 3 must lie inside the image.
void putU32(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        image[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

TEST(FontTableReads, ReadsAreBoundedByTheTableAndMapsAreClipped)
{
    const uint8_t bytes[] = { 0x12, 0x34, 0x56, 0x78, 0x9A };
    int32_t error = 0;
    FontTable* table = FontTable::createMemory(heapFontAllocator(), error, bytes, 5);
    ASSERT_NE(nullptr, table);
    // The last two bytes, 0x78 and 0x9A, are the highest place a 16-bit read fits in five bytes.
    // As a signed byte 0x9A is 154 - 256 = -102, or -0x66.
    EXPECT_EQ(0x789Au, table->readU16(error, 3));
    EXPECT_EQ(-0x66, table->readS8(error, 4));
    EXPECT_EQ(0x3456789Au, table->readU32(error, 1));
    EXPECT_EQ(0, error);

    // A 2-byte read at length - 1 fails with class 6 and gives 0.
    EXPECT_EQ(0u, table->readU16(error, 4));
    EXPECT_EQ(kErrorOutOfRange, fontErrorClass(error));
    EXPECT_EQ(kModuleTable, fontErrorModule(error));
    // An offset computed below zero wraps and fails the same test.
    int32_t wrapped = 0;
    // The offset becomes 0xFFFFFFFE. Adding the read size of 4 in 32 bits would give 2, which
    // looks in range, so this tells a wrapping bounds check from a correct one. The separate error
    // word is needed because the first already holds this class.
    EXPECT_EQ(0u, table->readU32(wrapped, static_cast<uint32_t>(-2)));
    EXPECT_EQ(kErrorOutOfRange, fontErrorClass(wrapped));

    // Offset = length grants 0 bytes without error; the length is clipped to the rest of the table.
    int32_t mapError = 0;
    FontBlock atEnd;
    atEnd.offset = 5;
    atEnd.length = 4;
    table->mapBlock(mapError, atEnd);
    EXPECT_EQ(0, mapError);
    EXPECT_EQ(0, atEnd.length);
    FontBlock tail;
    tail.offset = 2;
    // A length of -1 asks for all that remains: 5 - 2 = 3 bytes, beginning with 0x56.
    tail.length = -1;
    table->mapBlock(mapError, tail);
    EXPECT_EQ(0, mapError);
    ASSERT_EQ(3, tail.length);
    EXPECT_EQ(0x56, tail.bytes[0]);
    table->unmapBlock(tail);
    FontBlock past;
    past.offset = 6;
    // Offset 6 is one past the end position that was still granted above. mapError was 0 until
    // here, so the class comes from this call.
    table->mapBlock(mapError, past);
    EXPECT_EQ(kErrorOutOfRange, fontErrorClass(mapError));
    table->release();
}

TEST(FontErrorWord, TheFirstErrorStays)
{
    int32_t error = 0;
    // The second call differs in code, module and class, so a partial overwrite of the word would
    // show as well.
    setFontError(error, 7, kModuleCmap, kErrorMalformed);
    setFontError(error, 1, kModuleTable, kErrorOutOfRange);
    EXPECT_EQ(fontErrorCode(7, kModuleCmap, kErrorMalformed), error);

    // The same through the readers: a second failing read leaves the first error.
    const uint8_t bytes[] = { 1, 2 };
    int32_t chain = 0;
    FontTable* table = FontTable::createMemory(heapFontAllocator(), chain, bytes, 2);
    table->readU32(chain, 0);
    int32_t first = chain;
    ASSERT_NE(0, first);
    std::vector<uint8_t> empty;
    // Creation is handed a word that already holds an error; it must return null and leave that
    // word as it was.
    EXPECT_EQ(nullptr, createMemoryFontSource(heapFontAllocator(), chain, nullptr, 0, FontSource::kMemory));
    table->readU8(chain, 9);
    EXPECT_EQ(first, chain);
    table->release();
}

TEST(MemoryFontSources, TablesComeFromTheDirectoryAndBadRecordsFail)
{
    std::vector<uint8_t> image = twoTableImage();
    int32_t error = 0;
    int32_t faces = 0;
    MemoryFontSource* source = createMemoryFontSource(
        heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory, &faces);
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(1, faces);
    uint32_t length = 0;
    const uint8_t* data = source->tableData(error, 0, fontTag("wxyz"), length);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(4u, length);
    EXPECT_EQ(9, data[0]);
    // An absent tag and a face index beyond the only face are ordinary answers: null or false,
    // with the error word still 0. Callers can therefore probe for optional tables.
    EXPECT_EQ(nullptr, source->tableData(error, 0, fontTag("none"), length));
    EXPECT_FALSE(source->hasTable(error, 0, fontTag("none")));
    EXPECT_EQ(nullptr, source->tableData(error, 1, fontTag("wxyz"), length));
    EXPECT_EQ(0, error);

    // A source-backed table fetches its bytes on first use and again after a purge.
    FontTable* table = source->openTable(heapFontAllocator(), error, 0, fontTag("abcd"));
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(8u, table->length());
    EXPECT_EQ(0x05060708u, table->readU32(error, 4));
    table->purge();
    EXPECT_EQ(0x0102u, table->readU16(error, 0));
    EXPECT_EQ(0, error);
    // The table goes before the source, since the source is where it fetches its bytes.
    table->release();
    source->release();

    // A record whose table lies past the image end: the table exists but its data fails with class 7.
    putU32(image, recordOf(image, "abcd") + 8, static_cast<uint32_t>(image.size()) + 16);
    source = createMemoryFontSource(
        heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory);
    ASSERT_NE(nullptr, source);
    EXPECT_TRUE(source->hasTable(error, 0, fontTag("abcd")));
    EXPECT_EQ(0, error);
    EXPECT_EQ(nullptr, source->tableData(error, 0, fontTag("abcd"), length));
    EXPECT_EQ(kErrorMalformed, fontErrorClass(error));
    source->release();

    // A length running past the end fails the same way.
    image = twoTableImage();
    // Byte 12 of a record is the length. With an offset of 52, for example, a 32-bit sum of offset
    // and length would wrap to 36 and seem to fit.
    putU32(image, recordOf(image, "wxyz") + 12, 0xFFFFFFF0u);
    // Without this reset the word would still hold class 7 from the previous case, and the check
    // below would prove nothing.
    error = 0;
    source = createMemoryFontSource(
        heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory);
    EXPECT_EQ(nullptr, source->tableData(error, 0, fontTag("wxyz"), length));
    EXPECT_EQ(kErrorMalformed, fontErrorClass(error));
    source->release();
}

TEST(MemoryFontSources, CollectionsListTheirFaces)
{
    std::vector<uint8_t> face = twoTableImage();
    // A collection of two faces sharing one table directory.
    FontBytes collection;
    // Tag, version, count and two offsets make 20 bytes, so both faces point at the directory that
    // is appended right behind the header.
    collection.tag("ttcf").u32(0x10000).u32(2).u32(20).u32(20);
    std::vector<uint8_t> image = collection.data();
    size_t base = image.size();
    image.insert(image.end(), face.begin(), face.end());
    // Table offsets in the directory count from the image start.
    for (const char* tag : { "abcd", "wxyz" }) {
        // recordOf expects a single-face header at byte 0, so it searches the face alone and the
        // 20 bytes of the collection header are added afterwards.
        size_t record = base + recordOf(face, tag);
        uint32_t offset
            = (image[record + 8] << 24) | (image[record + 9] << 16) | (image[record + 10] << 8) | image[record + 11];
        putU32(image, record + 8, offset + static_cast<uint32_t>(base));
    }
    int32_t error = 0;
    int32_t faces = 0;
    MemoryFontSource* source = createMemoryFontSource(
        heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory, &faces);
    ASSERT_NE(nullptr, source);
    EXPECT_TRUE(source->isCollection());
    EXPECT_EQ(2, faces);
    uint32_t length = 0;
    const uint8_t* data = source->tableData(error, 1, fontTag("abcd"), length);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(8u, length);
    EXPECT_EQ(1, data[0]);
    EXPECT_EQ(0, error);
    source->release();

    struct Case {
        uint32_t count;
        const char* why;
    } cases[] = { { 0, "no faces" }, { 1000, "more faces than the image can list" } };
    for (const Case& c : cases) {
        FontBytes bad;
        // This header is 16 bytes long and has room for one offset. A count of 1000 would need 12
        // + 4 * 1000 = 4012 bytes.
        bad.tag("ttcf").u32(0x10000).u32(c.count).u32(16);
        error = 0;
        EXPECT_EQ(nullptr,
            createMemoryFontSource(
                heapFontAllocator(), error, bad.data().data(), static_cast<uint32_t>(bad.size()), FontSource::kMemory))
            << c.why;
        EXPECT_EQ(kErrorMalformed, fontErrorClass(error)) << c.why;
    }
}

TEST(BuiltinFont, OpensAsAFaceWithOneGlyphAndNoCharacters)
{
    int32_t error = 0;
    MemoryFontSource* source = createBuiltinFontSource(heapFontAllocator(), error);
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(FontSource::kMemory, source->kind());
    // Tags are four characters plus the terminator; the trailing space in "CFF " belongs to the
    // tag.
    const char tags[][5] = { "CFF ", "OS/2", "VORG", "cmap", "head", "hhea", "hmtx", "maxp", "post", "vhea", "vmtx" };
    for (const auto& tag : tags)
        EXPECT_TRUE(source->hasTable(error, 0, fontTag(tag))) << tag;
    FontFace* face = FontFace::open(heapFontAllocator(), error, source, 0);
    ASSERT_NE(nullptr, face) << std::hex << error;
    EXPECT_TRUE(face->hasCff());
    EXPECT_EQ(1000u, face->unitsPerEm());
    // The codes include one above 0xFFFF, so lookup beyond 16 bits is tried too. Unmapped
    // characters give glyph 0 and, as the check near the end shows, set no error.
    for (uint32_t code : { 0x20u, 0x41u, 0x4E00u, 0x1F600u })
        EXPECT_EQ(0u, face->glyphIndex(error, code)) << code;
    int32_t bounds[4];
    face->boundingBox(bounds);
    EXPECT_EQ((std::vector<int32_t> { 0, 0, 500, 700 }), std::vector<int32_t>(bounds, bounds + 4));
    // The descender is negative below the baseline; 678 + 322 equals the 1000 units of the em.
    EXPECT_EQ(678, face->lineMetrics().ascender);
    EXPECT_EQ(-322, face->lineMetrics().descender);
    EXPECT_EQ(200, face->lineMetrics().lineGap);
    EXPECT_EQ(395, face->xHeight());
    EXPECT_EQ(615, face->capHeight());
    EXPECT_EQ(400, face->weightClass());
    EXPECT_EQ(8, face->fsType());
    int32_t position = 0;
    int32_t thickness = 0;
    face->underlineMetrics(position, thickness);
    EXPECT_EQ(-75, position);
    EXPECT_EQ(50, thickness);
    EXPECT_EQ(500u, face->advanceWidth(error, 0));
    EXPECT_EQ(700u, face->advanceHeight(error, 0));
    EXPECT_EQ(700, face->verticalOrigin(error, 0));
    EXPECT_EQ(0, error);
    FontFace::close(face);
    source->release();

    // Nothing is made while the error word holds an error.
    error = fontErrorCode(1, kModuleFace, kErrorMalformed);
    EXPECT_EQ(nullptr, createBuiltinFontSource(heapFontAllocator(), error));
    EXPECT_EQ(fontErrorCode(1, kModuleFace, kErrorMalformed), error);
}

} // namespace
} // namespace tapestry::fonts

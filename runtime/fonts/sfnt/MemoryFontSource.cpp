/*
 * Serves tables straight out of a font image in memory, without copying it. The create function
 * tells a collection from a single face by the first four bytes and settles the face count. Table
 * requests then go through findRecord, which scans the face's directory, and read the table's
 * offset and length from the record found. Image reads in read16 and read32 are bounds-checked,
 * returning 0 with an error set when they fall outside.
 */
#include "runtime/fonts/sfnt/MemoryFontSource.h"

#include "runtime/fonts/sfnt/BuiltinFont.h"

namespace tapestry::fonts {

namespace {

constexpr uint32_t kCollectionTag = fontTag("ttcf");

} // namespace

uint32_t MemoryFontSource::read16(int32_t& errorWord, uint32_t offset) const
{
    // The first test keeps the subtraction from wrapping. In an image of 10 bytes, offset 8 can be
    // read and offset 9 can't.
    if (offset > m_length || m_length - offset < 2) {
        setFontError(errorWord, 1, kModuleMemorySource, kErrorOutOfRange);
        return 0;
    }
    return (static_cast<uint32_t>(m_image[offset]) << 8) | m_image[offset + 1];
}

uint32_t MemoryFontSource::read32(int32_t& errorWord, uint32_t offset) const
{
    if (offset > m_length || m_length - offset < 4) {
        setFontError(errorWord, 2, kModuleMemorySource, kErrorOutOfRange);
        return 0;
    }
    const uint8_t* p = m_image + offset;
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16)
        | (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint32_t MemoryFontSource::findRecord(int32_t& errorWord, int32_t faceIndex, uint32_t tag) const
{
    if (faceIndex < 0 || faceIndex >= m_faceCount)
        return 0;
    uint32_t directory = 0;
    // A single face has its directory at the start of the image. In a collection the offset is
    // looked up: face 2 reads it at 12 + 4 * 2 = 20.
    if (m_collection)
        directory = read32(errorWord, 12 + 4 * static_cast<uint32_t>(faceIndex));
    uint32_t count = read16(errorWord, directory + 4);
    for (uint32_t i = 0; i < count; ++i) {
        // Records of 16 bytes follow a 12-byte directory header, so with the directory at 0,
        // record 3 is at 60. No record sits at position 0, which leaves 0 free to mean absent.
        uint32_t record = directory + 12 + 16 * i;
        // A separate error word shows whether this very read failed, even if errorWord was set
        // before. The scan then ends at the image's end instead of running through the whole
        // claimed count.
        int32_t recordError = 0;
        uint32_t recordTag = read32(recordError, record);
        if (recordError) {
            setFontError(errorWord, recordError);
            return 0;
        }
        if (recordTag == tag)
            return record;
    }
    return 0;
}

const uint8_t* MemoryFontSource::tableData(int32_t& errorWord, int32_t faceIndex, uint32_t tag, uint32_t& outLength)
{
    outLength = 0;
    uint32_t record = findRecord(errorWord, faceIndex, tag);
    if (!record)
        return nullptr;
    uint32_t offset = read32(errorWord, record + 8);
    uint32_t length = read32(errorWord, record + 12);
    // Offsets count from the start of the image, in a collection too. With 1000 bytes, offset 900
    // allows a length of 100 but not 101.
    if (offset >= m_length || length > m_length - offset) {
        setFontError(errorWord, 3, kModuleMemorySource, kErrorMalformed);
        return nullptr;
    }
    outLength = length;
    return m_image + offset;
}

bool MemoryFontSource::hasTable(int32_t& errorWord, int32_t faceIndex, uint32_t tag)
{
    return findRecord(errorWord, faceIndex, tag) != 0;
}

uint32_t MemoryFontSource::tableLength(int32_t& errorWord, int32_t faceIndex, uint32_t tag)
{
    uint32_t record = findRecord(errorWord, faceIndex, tag);
    // This is the length as the record states it; only tableData compares it with the image.
    return record ? read32(errorWord, record + 12) : 0;
}

void MemoryFontSource::release() { fontDelete(allocator(), this); }

MemoryFontSource* createMemoryFontSource(FontAllocator& memory, int32_t& errorWord, const uint8_t* bytes,
    uint32_t length, int32_t kind, int32_t* outFaceCount)
{
    if (errorWord)
        return nullptr;
    // With length 0 the first read fails its bounds check, so a null image ends in an error and is
    // not dereferenced.
    if (!bytes)
        length = 0;
    MemoryFontSource* source = fontNew<MemoryFontSource>(memory, kind, memory, bytes, length);
    if (!source) {
        setFontError(errorWord, 4, kModuleMemorySource, kErrorAllocation);
        return nullptr;
    }
    uint32_t first = source->read32(errorWord, 0);
    if (first == kCollectionTag) {
        source->m_collection = true;
        uint32_t count = source->read32(errorWord, 8);
        // Each face needs its 4-byte directory offset inside the image.
        uint32_t room = length > 12 ? (length - 12) / 4 : 0;
        // An image of 32 bytes has room for (32 - 12) / 4 = 5 faces. The bound also keeps the
        // count within an int32 for the cast below.
        if (count == 0 || count > room) {
            setFontError(errorWord, 5, kModuleMemorySource, kErrorMalformed);
            source->release();
            return nullptr;
        }
        source->m_faceCount = static_cast<int32_t>(count);
    } else {
        source->m_faceCount = 1;
    }
    // Reached with an error when the image is too short for its first four bytes; the half-built
    // source is released, not returned.
    if (errorWord) {
        source->release();
        return nullptr;
    }
    if (outFaceCount)
        *outFaceCount = source->m_faceCount;
    return source;
}

MemoryFontSource* createBuiltinFontSource(FontAllocator& memory, int32_t& errorWord)
{
    // The source keeps a pointer into this vector, so the vector must outlive it unchanged.
    const std::vector<uint8_t>& image = builtinFontImage();
    return createMemoryFontSource(
        memory, errorWord, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory, nullptr);
}

} // namespace tapestry::fonts

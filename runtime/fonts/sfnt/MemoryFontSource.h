#pragma once

#include "runtime/fonts/sfnt/FontSource.h"

#include <cstdint>

namespace tapestry::fonts {

// A font image held in memory by the client: one sfnt face or a TrueType collection. The client
// keeps the image alive and unchanged until the source is released; releasing does not free it.
class MemoryFontSource final : public FontSource {
public:
    const uint8_t* tableData(int32_t& errorWord, int32_t faceIndex, uint32_t tag, uint32_t& outLength) override;
    bool hasTable(int32_t& errorWord, int32_t faceIndex, uint32_t tag) override;
    uint32_t tableLength(int32_t& errorWord, int32_t faceIndex, uint32_t tag) override;
    void flush() override { }
    void release() override;

    bool isCollection() const { return m_collection; }
    int32_t faceCount() const { return m_faceCount; }

private:
    friend MemoryFontSource* createMemoryFontSource(
        FontAllocator&, int32_t&, const uint8_t*, uint32_t, int32_t, int32_t*);
    template <typename T, typename... Args> friend T* fontNew(FontAllocator&, Args&&...);
    template <typename T> friend void fontDelete(FontAllocator&, T*);

    MemoryFontSource(int32_t kind, FontAllocator& memory, const uint8_t* image, uint32_t length)
        : FontSource(kind, memory)
        , m_image(image)
        , m_length(length)
    {
    }
    ~MemoryFontSource() override = default;

    uint32_t read16(int32_t& errorWord, uint32_t offset) const;
    uint32_t read32(int32_t& errorWord, uint32_t offset) const;
    // The directory record of the tag (its position in the image), or 0 when the face lacks it.
    uint32_t findRecord(int32_t& errorWord, int32_t faceIndex, uint32_t tag) const;

    const uint8_t* m_image;
    uint32_t m_length;
    bool m_collection = false;
    int32_t m_faceCount = 0;
};

// A source over the client's image (kind: FontSource::kMemory or kPlatform), or null. The face count
// goes to outFaceCount when given. A collection without faces, or with more faces than the image can
// list, fails with class 7.
MemoryFontSource* createMemoryFontSource(FontAllocator& memory, int32_t& errorWord, const uint8_t* bytes,
    uint32_t length, int32_t kind, int32_t* outFaceCount = nullptr);

// A source over the built-in fallback font: one notdef glyph, no character mapped.
MemoryFontSource* createBuiltinFontSource(FontAllocator& memory, int32_t& errorWord);

} // namespace tapestry::fonts

#pragma once

#include "runtime/render/gpu/GLSLProgram.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

// What changes the GLSL text of a display-list program, compared and hashed as four words: the
// kind and variant, the flags with the blend mode, gradient type and stroke kind, the renderer that
// owns the program, and an optional list of extra words.
struct ProgramKey {
    enum Kind : uint32_t {
        kSolidFill = 0x10000,
        kBitmapFill = 0x20000,
        kGradientFill = 0x30000,
        kTextureQuad = 0x1000000,
        kTextureMesh = 0x1000001,
        kGlyphs = 0x2000000,
    };
    enum Flag : uint32_t {
        kColorTransform = 0x0001,
        kScale9 = 0x0002,
        kProjective = 0x0004,
        kRepeat = 0x0008,
        kSwapRedBlue = 0x0010,
        kYUVOpaque = 0x0040,
        kYUVAlpha = 0x0080,
        kYUVFullRange = 0x0100,
        kScale9Mapping = 0x0020,
        kUVT = 0x1000,
        kAlphaOnly = 0x2000,
    };

    uint32_t kind = 0;
    uint32_t flags = 0;
    uintptr_t owner = 0;
    const std::vector<uint32_t>* extra = nullptr;

    uint32_t keyFlags() const { return flags & 0xffff; }
    int32_t blendMode() const { return static_cast<int32_t>((flags >> 16) & 0xff); }
    int32_t gradientType() const { return static_cast<int32_t>((flags >> 24) & 0xf); }
    int32_t strokeKind() const { return static_cast<int32_t>(flags >> 28); }
    void setBlendMode(int32_t mode) { flags = (flags & ~0xff0000u) | (static_cast<uint32_t>(mode & 0xff) << 16); }
    void setGradientType(int32_t type) { flags = (flags & ~0xf000000u) | (static_cast<uint32_t>(type & 0xf) << 24); }
    void setStrokeKind(int32_t kind) { flags = (flags & 0x0fffffffu) | (static_cast<uint32_t>(kind & 0xf) << 28); }

    uint32_t hash() const;
};

// The program cache: a power-of-two table of chained entries keyed by ProgramKey, grown before an
// insert would make it more than half full; entries live until clear.
class ProgramCache {
public:
    struct Entry {
        std::unique_ptr<GLSLProgram> program;
        ProgramKey key;
        std::vector<uint32_t> extraWords;
        bool hasExtra = false;
        Entry* next = nullptr;
    };

    ProgramCache() { clear(); }
    ~ProgramCache();
    ProgramCache(const ProgramCache&) = delete;
    ProgramCache& operator=(const ProgramCache&) = delete;

    Entry* find(const ProgramKey& key) const;
    // Takes the program; always 1.
    int32_t insert(std::unique_ptr<GLSLProgram> program, const ProgramKey& key, int32_t loadShift = 1);
    // Deletes every program and entry and leaves an empty table of 16 buckets.
    void clear();
    // Forgets the GL names of every program (the context that held them is gone), then clears.
    void forgetAndClear();

    size_t bucketCount() const { return m_buckets.size(); }
    size_t entryCount() const { return m_count; }

private:
    static bool matches(const Entry& entry, const ProgramKey& key);
    size_t indexOf(uint32_t hash) const;

    std::vector<Entry*> m_buckets;
    size_t m_count = 0;
};

// What of the device changes the generated text.
struct ProgramCapabilities {
    bool framebufferFetch = false;
    bool projectiveLookup = true;
};

// The colour-transform piece of a fragment stage.
void appendColorTransformPiece(GLSLProgramBuilder& builder, bool present, bool alphaOnly, bool premultiplied);
// The blend piece of a fragment stage for the mode.
void appendBlendPiece(GLSLProgramBuilder& builder, int32_t mode, const ProgramCapabilities& caps);
// Assembles the stages of a display-list program for the key; false for a kind it does not know.
bool generateProgram(const ProgramKey& key, const ProgramCapabilities& caps, GLSLProgramBuilder& builder);

} // namespace tapestry

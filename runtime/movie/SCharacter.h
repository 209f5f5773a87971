#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class ScriptPlayer;

// A character definition in a movie's dictionary, keyed by its 16-bit id. Placeholders (type
// kImportPlaceholder) stand for a character imported from another movie and link to it through
// nextVersion.
struct SCharacter {
    enum Type : int32_t {
        kShape = 0,
        kBitmap = 1,
        kButton = 2,
        kFont = 3,
        kStaticText = 4,
        kSound = 5,
        kSprite = 6,
        kMorphShape = 7,
        kEditText = 9,
        kVideo = 10,
        kGeneratedBitmap = 12,
        kDataBlob = 13,
        kTextLine = 14,
        kImportPlaceholder = 96,
        kMovieCopy = 97,
        kMovieRoot = 98,
    };
    // The id of the generated root character.
    static constexpr int32_t kRootId = 0xfffe;

    // The per-kind data, filled by the definition tags.
    void* payload;
    SRECT bounds;
    SRECT edgeBounds;
    SCharacter* nextInBucket;
    ScriptPlayer* owner;
    // Owned copy (sysAlloc) of the name it is exported or imported under, or null.
    char* exportName;
    // For a placeholder: the exported character it stands for.
    SCharacter* nextVersion;
    int32_t type;
    int32_t id;
    uint8_t tagCode;

    bool isPlaceholder() const { return type == kImportPlaceholder; }
    // Releases the per-kind data (of fonts and sounds so far) and the export name.
    void release();
};

} // namespace tapestry

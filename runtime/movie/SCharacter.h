#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class BitmapBits;
class BitmapDataRef;
class CorePlayer;
class EngineFontHold;
class ScriptPlayer;
struct EdgeSegment;
struct EngineFont;
struct EngineFontContext;
struct MATRIX;
struct OutlineScaler;
struct REdgeBuilder;
class GpuObjectCache;
class ShapeCache;
class ShapeCacheEntry;

// The per-kind fields of a character that its definition tag writes (all zero at creation).
struct ShapeData {
    // The DefineShape4 flags byte.
    uint8_t flags;
};
// Positions below are offsets in the movie's data buffer (which may move as it grows); 0 means none,
// as no tag body starts at the file's first byte.
struct ButtonData {
    // The DefineButtonSound and DefineButtonCxform bodies of the button.
    int32_t soundPosition;
    int32_t soundLength;
    int32_t colorTransformPosition;
    int32_t colorTransformLength;
    // The DefineButton2 flags byte.
    uint8_t flags;
};
struct TextData {
    // The text-rendering settings of the text (its CSMTextSettings body).
    int32_t settingsPosition;
    int32_t settingsLength;
};
struct SpriteData {
    int32_t frameCount;
    // The length of the sprite's own tag stream.
    int32_t bodyLength;
    // Bit 0: the sprite's init actions were queued.
    uint8_t initActionsRun;
};
struct MorphShapeData {
    SRECT endBounds;
    SRECT endEdgeBounds;
    // The DefineMorphShape2 flags byte.
    uint8_t flags;
};
struct VideoData {
    int32_t frameCount;
    int32_t lastDecodedFrame;
    uint8_t codec;
    uint8_t flags;
    // Per frame slot (frame number modulo the frame count): the VideoFrame body's position and length.
    int32_t* framePositions;
    int32_t* frameLengths;
    // The frame always shown, or 0xffff to follow the node's ratio.
    int32_t fixedFrame;
};
union CharacterKindData {
    ShapeData shape;
    ButtonData button;
    TextData text;
    SpriteData sprite;
    MorphShapeData morph;
    VideoData video;
};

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
    // The id of a display list's own stage character (kind 98), which its root node shows.
    static constexpr int32_t kStageId = 0xfff5;
    // The id of a character removed by FreeCharacter while display objects may still use it.
    static constexpr int32_t kRetiredId = 0xfff3;

    // The per-kind data that the definition tags own: a bitmap's pixel store (BitmapBits).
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
    uint16_t tagCode;
    // Bit 0 (kStageFlag): the display list's own stage character. Cleared on construction.
    static constexpr uint8_t kStageFlag = 0x01;
    uint8_t flags = 0;
    // Set for the characters of the bitmap tags, whose image data stays in the movie data: a script
    // Shape bound to a node of such a character is refused (and the mark cleared).
    bool rawBitmapMark = false;
    // The renderer's decoded GPU shapes of a shape (kinds 0) or morph shape (kind 7), for normal
    // drawing and for masks. A slot owns nothing: the renderer's shape cache owns the shape and clears
    // the slot when it evicts it.
    enum GpuSlot : int32_t { kGpuNormal = 0, kGpuMask = 1 };
    ShapeCacheEntry* gpuShapes[2];
    // GPU path objects the renderer keeps for the character by a key of its choosing (a glyph or
    // record index), or null; made on first use. The entries also live in the renderer's shape
    // cache, whose eviction removes them here.
    GpuObjectCache* gpuObjects = nullptr;
    // The unparsed rest of the defining tag: its position in the movie data, its length to the tag's
    // end and its offset in the file.
    int32_t dataPosition;
    int32_t dataLength;
    int32_t dataFileOffset;
    // The DefineScalingGrid RECT of the character (read when used), or position 0.
    int32_t scalingGridPosition;
    int32_t scalingGridLength;
    CharacterKindData kind;

    // The data length of a character whose tag data is not known yet.
    static constexpr int32_t kUnknownLength = 0x7fffffff;
    // The glyph index that stands for none.
    static constexpr uint16_t kNoGlyph = 0xFFFF;

    // All zero (a record of the dictionary's allocator is cleared the same way).
    SCharacter() = default;
    // A record of the owner with cleared per-kind data, empty bounds and the data length not known yet.
    SCharacter(ScriptPlayer* owner, int32_t id, int32_t kind, uint16_t tagCode);

    // The id of a placed bitmap (kind 12) that script made or that a script Bitmap shows: its
    // payload is a BitmapDataRef to a bitmap surface it owns, not a movie's pixel store.
    static constexpr int32_t kScriptBitmapId = -1;

    bool isPlaceholder() const { return type == kImportPlaceholder; }
    BitmapBits* bitmap() const { return type == kBitmap ? static_cast<BitmapBits*>(payload) : nullptr; }
    // The pixel store a bitmap (kind 1) holds or a placed bitmap (kind 12) of a timeline shows.
    BitmapBits* shownBitmap() const
    {
        return type == kBitmap || (type == kGeneratedBitmap && id != kScriptBitmapId)
            ? static_cast<BitmapBits*>(payload)
            : nullptr;
    }
    // The surface reference of a placed bitmap that a script Bitmap shows, or null.
    BitmapDataRef* bitmapDataRef() const
    {
        return type == kGeneratedBitmap && id == kScriptBitmapId ? static_cast<BitmapDataRef*>(payload) : nullptr;
    }
    // The address of a position in the owner's movie data now (null without an owner or data).
    const uint8_t* address(int32_t position) const;
    // Releases the per-kind data (a font's glyph tables and font-engine objects, a sound's format, a
    // bitmap's pixel store, a video's frame tables) and the export name.
    void releaseData();
    // Caches the object (owned from then on) under the key, in place of one cached there before, and
    // adds it to the cache as its newest entry: false (the object deleted) when no table can be made.
    static bool cacheGpuObject(SCharacter* character, ShapeCache* cache, int32_t key, ShapeCacheEntry* object);
    // The object cached under the key (made the cache's newest), or null.
    static ShapeCacheEntry* findGpuObject(SCharacter* character, int32_t key);
    // Deletes every cached object and the table (the cache forgets them).
    static void releaseGpuCache(SCharacter* character);
    // The scaling grid (empty when the character has none or its RECT cannot be read).
    void getScale9Grid(SRECT& out) const;

    // ---- Font characters served by the font engine ----
    // Makes the record a DefineFont4 font character that wraps an engine font it does not own.
    void makeEngineFont(EngineFontContext* context, EngineFont* font);
    // The engine font: the cached one, else for a DefineFont4 character with a font file the file
    // parsed once and a font made from it. Null without an engine, a file or on any engine error;
    // the second form reports the engine's status of the failure (the kept one of a file that could
    // not be parsed), 0 when there was none or the font simply has no file.
    EngineFont* getFontEngineFont();
    EngineFont* getFontEngineFont(int32_t& status);
    // A count of the hold on the engine font's objects (EngineFontHold.h) for the caller, who
    // releases it; null without an engine font.
    EngineFontHold* holdEngineFont();
    // The font's outline scaler, made once; null while its setup reports an error (the scaler stays
    // cached and later calls answer it).
    OutlineScaler* getOutlineScaler();
    // The glyph of a character code, or kNoGlyph (no font, an engine error, or glyph 0).
    uint16_t glyphIndex(uint32_t code);
    // The same, reporting the engine's status of a failed lookup or font (0 for none).
    uint16_t glyphIndex(uint32_t code, int32_t& status);
    // Loads a glyph's outline into the record's outline buffer under the engine's lock: the matrix
    // (converted to 16.16) with b and d negated (the engine's y axis points up) and no translation.
    // False when the engine reports an error.
    bool loadGlyphOutline(uint16_t glyph, const MATRIX& matrix);
    // The next segment of the loaded outline in twips (through the matrix when given): 1 for a move,
    // 0 for a line or curve (into out), 128 at the end or on an unknown command.
    int32_t nextOutlineSegment(const MATRIX* matrix, EdgeSegment& out);
    // Adds the glyph's outline, loaded at a scale of 1024 and mapped through the matrix, as edges
    // through the builder (whose fills the caller has set). False when the outline cannot be had.
    bool drawGlyph(CorePlayer* player, REdgeBuilder& builder, uint16_t glyph, const MATRIX& matrix);
    // Renders the glyph into the record's glyph bitmap under the engine's lock with the two rendering
    // options (optionB: 2 instead of 1 for the first, optionA: 3 instead of 2 for the second).
    bool renderGlyphBitmap(uint16_t glyph, const MATRIX& matrix, bool optionA, bool optionB);
};

} // namespace tapestry

#pragma once

#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"

#include <cstdint>

namespace tbgc {
class RCObject;
}

namespace tapestry {

class ClipActionHolder;
struct FilterList;
class ScriptThread;
struct SCharacter;

// A request to place or modify the object at a depth, filled from a PlaceObject tag, a script copy or
// a button state change.
struct PlaceRecord {
    // Flag bits: byte 0 the PlaceObject flags, byte 1 the PlaceObject3 flags, byte 2 script copies'.
    static constexpr uint32_t kMove = 0x01;
    static constexpr uint32_t kHasCharacter = 0x02;
    static constexpr uint32_t kHasMatrix = 0x04;
    static constexpr uint32_t kHasColorTransform = 0x08;
    static constexpr uint32_t kHasRatio = 0x10;
    static constexpr uint32_t kHasName = 0x20;
    static constexpr uint32_t kHasClipDepth = 0x40;
    static constexpr uint32_t kHasClipActions = 0x80;
    static constexpr uint32_t kHasFilterList = 0x100;
    static constexpr uint32_t kHasBlendMode = 0x200;
    static constexpr uint32_t kHasCacheAsBitmap = 0x400;
    static constexpr uint32_t kHasClassName = 0x800;
    static constexpr uint32_t kHasImage = 0x1000;
    static constexpr uint32_t kHasVisible = 0x2000;
    static constexpr uint32_t kHasBackground = 0x4000;
    static constexpr uint32_t kDataFromSource = 0x10000;
    static constexpr uint32_t kPlacedByScript = 0x20000;

    MATRIX matrix;
    ColorTransform colorTransform = ColorTransform::identity();
    uint32_t flags = 0;
    SCharacter* character = nullptr;
    // The timeline that read the tag, or null.
    ScriptThread* thread = nullptr;
    int32_t depth = 0;
    uint16_t ratio = 0;
    uint16_t clipDepth = 0;
    // Nonzero: the object is script-controlled (the timeline leaves its depth alone).
    uintptr_t scriptPlaced = 0;
    // The instance name, or null when the record has none.
    const char* name = nullptr;
    // The clip actions of the placement (the rest of a PlaceObject2/3 tag), or null.
    ClipActionHolder* clipActions = nullptr;
    // Where the clip-action data lie in the placing timeline's movie data: a position, not an
    // address, since the movie's copy of its data moves as it grows (0 length: none).
    int32_t clipActionPosition = 0;
    int32_t clipActionLength = 0;
    int32_t clipActionFileOffset = 0;
    int32_t contentVersion = 0;
    uint8_t flag80 = 0;
    uint8_t blendMode = 1;
    uint8_t cacheAsBitmap = 0;
    uint8_t visible = 1;
    // ARGB; an alpha byte of 0 means none.
    uint32_t opaqueBackground = 0;
    const char* className = nullptr;
    // The filter list read with the placement (kHasFilterList), owned by the reader of the record.
    const FilterList* filters = nullptr;
    // The script object read from the trailing bytes of a PlaceObject4 tag, or null (held by the
    // stack of the tag's reader).
    tbgc::RCObject* metadata = nullptr;

    PlaceRecord() { matrix.setFixedIdentity(); }
};

} // namespace tapestry

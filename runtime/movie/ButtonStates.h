#pragma once

#include "runtime/render/bitmaps/FilterList.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"

#include <cstdint>
#include <functional>

namespace tapestry {

class CorePlayer;
class SObject;
struct SCharacter;

// One record of an older-model button character: which states show it (flags 0x01 up, 0x02 over,
// 0x04 down, 0x08 hit), the character placed, its depth above the button's and its transforms.
struct ButtonRecord {
    uint8_t flags = 0;
    uint16_t characterId = 0;
    uint16_t depth = 0;
    MATRIX matrix;
    ColorTransform colorTransform;
    bool hasFilterList = false;
    FilterList filters;
    uint8_t blendMode = 1;
};

// Visits the records of a button character (DefineButton or DefineButton2) in order; false when they
// are cut short or a filter list is.
bool readButtonRecords(
    const SCharacter* character, int32_t version, const std::function<void(const ButtonRecord&)>& visit);

// The placement of a record's character among the button's children (character, matrix and colour
// transform), and the removal of the child at a depth.
void placeButtonRecord(CorePlayer* player, SObject* button, SCharacter* character, const ButtonRecord& record);
// A node of a script-side button's state: the record's character with its transforms, filters, blend
// mode and the record's own depth, in no display list (detached), of the button's movie; null when
// none could be made.
SObject* makeButtonStateNode(CorePlayer* player, SObject* button, SCharacter* character, const ButtonRecord& record);
void removeButtonRecord(CorePlayer* player, SObject* button, int32_t depth);

} // namespace tapestry

/*
 * Shows a button character's state by placing and removing the children its records list.
 * readButtonRecords parses the tag data afresh on each call and hands over one record at a time;
 * setButtonState runs it twice, first to remove what the new state lacks and then to place what it
 * adds. The state bits on the node say which records are taken to be on display, so they are
 * stored after the children change. Buttons with a script-side simple button object bypass the
 * records, and makeButtonStateNode builds detached nodes from single records. updateButtonState
 * only drops cached drawing and hit-test data.
 */
#include "runtime/movie/ButtonStates.h"

#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/FilterRecords.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TagReader.h"
#include "runtime/player/CorePlayer.h"

namespace tapestry {

namespace {

// The record flag of the records a state shows (state 0 shows none).
uint8_t stateMask(int32_t state)
{
    // States 2 and 4 share a mask, so going between them changes no children. The hit flag 0x08
    // belongs to no state here, so a record with that flag alone is not shown.
    switch (state) {
    case 1:
        return 0x01;
    case 2:
    case 4:
        return 0x02;
    case 3:
        return 0x04;
    default:
        return 0;
    }
}

} // namespace

bool readButtonRecords(
    const SCharacter* character, int32_t version, const std::function<void(const ButtonRecord&)>& visit)
{
    const uint8_t* data = character->owner ? character->owner->movieData() : nullptr;
    // A character without data counts as an empty, complete list, not as a cut-short one.
    if (!data || character->dataLength <= 0)
        return true;
    const int32_t start = character->dataPosition;
    TagReader reader;
    reader.attach(data, start, start + character->dataLength);
    bool withAlpha = character->tagCode == kDefineButton2;
    if (withAlpha)
        reader.readU16();
    // Records without colour transforms of their own take them, in order, from the button's
    // DefineButtonCxform data.
    TagReader cxforms;
    const ButtonData& buttonData = character->kind.button;
    bool separate = !withAlpha && buttonData.colorTransformPosition > 0 && buttonData.colorTransformLength > 0;
    if (separate)
        cxforms.attach(data, buttonData.colorTransformPosition,
            buttonData.colorTransformPosition + buttonData.colorTransformLength);
    while (true) {
        ButtonRecord record;
        record.flags = reader.readU8();
        // Tested before the zero check, so that running out of data is not mistaken for the zero
        // byte that ends the list.
        if (reader.overrun())
            return false;
        if (!record.flags)
            return true;
        record.characterId = reader.readU16();
        record.depth = reader.readU16();
        reader.readMatrix(record.matrix);
        record.colorTransform = ColorTransform::identity();
        if (withAlpha)
            reader.readColorTransform(record.colorTransform, true);
        else if (separate && cxforms.position() < cxforms.end())
            cxforms.readColorTransform(record.colorTransform, false);
        // The filter list precedes the blend mode byte, so the two reads must keep this order.
        // Below version 8 both flag bits are ignored and nothing is read for them.
        if (withAlpha && (record.flags & 0x10) && version > 7) {
            record.hasFilterList = true;
            if (!ReadFilterList(record.filters, reader) || reader.overrun())
                return false;
        }
        if (withAlpha && (record.flags & 0x20) && version >= 8)
            record.blendMode = reader.readU8();
        // A record whose own data is cut short is not visited, but those before it already have
        // been, so a caller that gets false may have acted on part of the list.
        if (reader.overrun())
            return false;
        visit(record);
    }
}

namespace {

// The placement of a record's character at the depth: character, matrix, colour transform, filters
// and blend mode.
PlaceRecord recordPlacement(const SObject* button, SCharacter* character, const ButtonRecord& record, int32_t depth)
{
    PlaceRecord place;
    place.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform;
    if (record.hasFilterList) {
        place.flags |= PlaceRecord::kHasFilterList;
        // The placement only points at the record's filters, so it must be used while the record
        // is alive; in readButtonRecords that is until visit returns.
        place.filters = &record.filters;
    }
    place.character = character;
    place.depth = depth;
    place.matrix = record.matrix;
    place.colorTransform = record.colorTransform;
    place.blendMode = record.blendMode;
    place.contentVersion = button->getVersion();
    return place;
}

} // namespace

void placeButtonRecord(CorePlayer* player, SObject* button, SCharacter* character, const ButtonRecord& record)
{
    // Records count depth from the button: one of depth 3 in a button at depth 10 goes to depth
    // 13. Removal in setButtonState has to use the same sum to find the child again.
    PlaceRecord place = recordPlacement(button, character, record, button->depth() + record.depth);
    place.thread = button->thread();
    DisplayListOperations::placeObject(player, button, place);
}

SObject* makeButtonStateNode(CorePlayer* player, SObject* button, SCharacter* character, const ButtonRecord& record)
{
    // With no parent passed and no thread set in the placement, the movie is handed to the new
    // node explicitly below.
    SObject* made
        = DisplayListOperations::placeObject(player, nullptr, recordPlacement(button, character, record, record.depth));
    if (made) {
        made->setMovie(button->movie());
        made->setBlendMode(record.blendMode);
    }
    return made;
}

// The depth is the final one, with the button's own already added, not the depth stored in the
// record.
void removeButtonRecord(CorePlayer* player, SObject* button, int32_t depth)
{
    DisplayListOperations::removeObjectAtDepth(player, button, depth, nullptr);
}

int32_t SObject::setButtonState(CorePlayer* player, SObject* node, int32_t state, int32_t force)
{
    // Answers 1 when the state was applied and 0 when nothing was done. Nodes that take button
    // events without being button characters have no records to switch.
    if (!node || node->wantsButtonEvents() || node->kind() != SCharacter::kButton)
        return 0;
    int32_t oldState = node->buttonState();
    // Force 1 lets an unchanged state through. A simple button then shows it again, while for
    // record-based buttons the masks are equal and the children stay.
    if (state == oldState && force != 1)
        return 0;
    NodeScriptObject* object = node->scriptLink();
    if (object && object->isSimpleButton()) {
        object->showButtonState(state);
        node->setButtonStateBits(state);
        return 1;
    }
    SCharacter* character = node->character();
    ScriptPlayer* movie = node->movie();
    if (!character || !movie)
        return 0;
    int32_t version = node->getVersion();
    uint8_t oldMask = stateMask(oldState);
    uint8_t newMask = stateMask(state);
    // Removal finishes before any placing because an outgoing and an incoming record may share a
    // depth; mixed together, a removal could take the child just placed. From state 1 to 2, a
    // record with flags 0x01 goes, one with 0x02 comes, and one with 0x03 is in both masks and
    // keeps its existing node.
    bool complete = readButtonRecords(character, version, [&](const ButtonRecord& record) {
        if ((record.flags & oldMask) && !(record.flags & newMask))
            removeButtonRecord(player, node, node->depth() + record.depth);
    });
    bool aborted = false;
    if (complete) {
        complete = readButtonRecords(character, version, [&](const ButtonRecord& record) {
            // The visitor cannot stop the reader, so after an abort the remaining records are read
            // but skipped.
            if (aborted || !(record.flags & newMask) || (record.flags & oldMask))
                return;
            SCharacter* placed = movie->findCharacter(record.characterId);
            // Unknown ids are skipped, and so is the button's own character, which would otherwise
            // be placed inside itself.
            if (!placed || placed == character)
                return;
            placeButtonRecord(player, node, placed, record);
            aborted = player && player->abortRequested();
        });
    }
    // Cut-short records are a content error.
    if (!complete && player)
        player->requestAbort();
    // Stored even after an abort or cut-short records, so the next change works out its old mask
    // from this state.
    node->setButtonStateBits(state);
    return 1;
}

void SObject::updateButtonState()
{
    freeRenderObjects();
    bool pointerReset = false;
    // The walk goes on to the root because every enclosing button has a render cache to drop, but
    // the hit cache is cleared only on the first display list found.
    for (SObject* node = this; node; node = node->parent()) {
        const bool button = node->kind() == SCharacter::kButton;
        if (!button && node->kind() != SCharacter::kEditText && !node->wantsButtonEvents())
            continue;
        if (button)
            node->freeRenderCache();
        DisplayList* list = node->getDisplayList();
        if (list && !pointerReset) {
            list->clearHitCache();
            pointerReset = true;
        }
    }
}

} // namespace tapestry

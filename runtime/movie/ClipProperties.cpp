/*
 * Writes the older scripting model's display properties by index and copies, removes and renames
 * clips for script. An assignment enters at setPropertyByIndex, which turns away destroyed and
 * sandboxed clips, handles the properties that take text, and passes the rest as numbers to
 * setDisplayProperty. That method changes the node, its display list or the player, and asks for a
 * redraw where the picture changes. Reading and writing a position share textFieldCornerOffset, so
 * the two must stay inverse to one another. duplicateClip describes the source in a PlaceRecord,
 * places it, and then adds what script had given the source.
 */
#include "runtime/movie/ClipProperties.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include "runtime/movie/ClipActions.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/NodeDrawing.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TargetPath.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace tapestry {

namespace {

// value x factor truncated toward zero; NaN gives 0 and values past the range stop at its ends.
int32_t truncateScaled(double value, double factor)
{
    double scaled = value * factor;
    // NaN is taken out first because it would fail both range tests below and reach the cast. The
    // limits are compared as doubles, since casting a double outside the int32_t range is
    // undefined.
    if (std::isnan(scaled))
        return 0;
    if (scaled >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (scaled <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

bool containsFocus(SObject* object)
{
    // A true result implies that the object has a display list, which followFocus and the _visible
    // case rely on when they use it without a test.
    DisplayList* display = object->getDisplayList();
    return display && display->focusedObject && SObject::isAncestorOf(object, display->focusedObject);
}

// A clip of local-trusted content, while code of another security context runs.
bool isSandboxed(CorePlayer* player, const SObject* clip)
{
    SecurityContext* current = player ? player->securityContexts().current() : nullptr;
    SecurityContext* own = current ? ClipProperties::securityContextOf(player, clip) : nullptr;
    // Without a current context, or when the clip's movie has none, the clip does not count as
    // sandboxed.
    return own && own != current && own->getSandboxType() == kSandboxLocalTrusted;
}

bool maySetSoundBufferTime(CorePlayer* player)
{
    // Content of another sandbox may not change the player's shared state; without security contexts
    // of loaded content only the player's own code and application content may.
    SecurityContext* current = player->securityContexts().current();
    return !current || current->isApplicationContent();
}

} // namespace

SecurityContext* ClipProperties::securityContextOf(CorePlayer* player, const SObject* clip)
{
    if (!player || !clip || !clip->movie())
        return nullptr;
    for (SecurityContext* context : player->securityContexts().contexts()) {
        if (context->getScriptPlayer() == clip->movie())
            return context;
    }
    return nullptr;
}

bool ClipProperties::textFieldCornerOffset(const SObject* node, int32_t& dx, int32_t& dy)
{
    // Cleared before the early returns, so that callers can add the offsets without looking at the
    // result.
    dx = dy = 0;
    if (!node || node->kind() != SCharacter::kEditText)
        return false;
    SRECT bounds;
    node->getBounds(0, bounds);
    if (bounds.isEmpty())
        return false;
    SPOINT corner { bounds.xmin, bounds.ymin };
    // With a scale of 2 and a bounds corner at (-40, -40), the offset is (-80, -80); a translation
    // of 1000 then reads as position 920.
    node->matrix().transformPointDelta(corner, corner);
    dx = corner.x;
    dy = corner.y;
    return true;
}

double ClipProperties::scriptPosition(const SObject* node, bool vertical)
{
    int32_t dx = 0;
    int32_t dy = 0;
    textFieldCornerOffset(node, dx, dy);
    const MATRIX& m = node->matrix();
    // The sum is made in double, so a translation near the int32_t limits does not overflow. The
    // node must not be null here.
    return vertical ? double(m.ty) + dy : double(m.tx) + dx;
}

double ClipProperties::normalizedRotation(double degrees)
{
    // fmod keeps the sign of its first operand and stays within 360, so a single correction is
    // enough: 270 becomes -90, -270 becomes 90 and 540 becomes 180. Both 180 and -180 stay as they
    // are.
    double r = std::fmod(degrees, 360.0);
    if (r > 180)
        r -= 360;
    else if (r < -180)
        r += 360;
    return r;
}

void ClipProperties::followFocus(SObject* object)
{
    if (object && containsFocus(object))
        object->getDisplayList()->refreshFocusRect();
}

int32_t ClipProperties::setDisplayProperty(CorePlayer* player, SObject* object, int32_t index, double value)
{
    if (!object || index < 0 || index > kSoundBufTime)
        return 0;
    switch (index) {
    case kX:
    case kY: {
        // A text field is placed by its bounds' corner.
        int32_t dx = 0;
        int32_t dy = 0;
        textFieldCornerOffset(object, dx, dy);
        int32_t offset = index == kX ? dx : dy;
        // Pixels become twips, 20 to the pixel, and the corner offset is taken off again: setting
        // 46 with an offset of -80 gives 920 + 80 = 1000, the inverse of scriptPosition. The
        // subtraction runs in 64 bits and is clamped, because the scaled value may already be at a
        // limit.
        int32_t twips = static_cast<int32_t>(
            std::clamp<int64_t>(int64_t { truncateScaled(value, 20) } - offset, INT32_MIN, INT32_MAX));
        int32_t& translation = index == kX ? object->matrix().tx : object->matrix().ty;
        // Assigning the position the node already has causes no redraw.
        if (translation != twips) {
            translation = twips;
            object->invalidate(SObject::kNeedsRedraw);
        }
        break;
    }
    case kXScale:
    case kYScale:
    case kRotation:
        object->setTransformProperty(index, value);
        object->invalidate(SObject::kNeedsRedraw);
        followFocus(object);
        break;
    case kWidth:
    case kHeight:
        // NaN fails this comparison too, so it is ignored like a negative size.
        if (value >= 0) {
            object->setTransformProperty(index, value);
            followFocus(object);
        }
        break;
    case kAlpha: {
        // Percent to 256ths, truncated: 33 gives 84.48 and is stored as 84.
        auto alpha = static_cast<int16_t>(truncateScaled(value, 2.56));
        ColorTransform cxform = object->colorTransform();
        if (cxform.alphaMultiplier != alpha) {
            cxform.alphaMultiplier = alpha;
            // The change is made on a local copy, which is classified again after its multiplier
            // changed and before the node receives it.
            cxform.classify();
            object->setColorTransform(cxform);
            object->invalidate(SObject::kNeedsRedraw);
        }
        return 0;
    }
    case kVisible: {
        bool visible = value != 0;
        // An unchanged state returns before the focus is touched.
        if (visible == object->isVisible())
            return 0;
        // Hiding a clip takes the keyboard focus away from it and its contents. The focus
        // rectangle is checked separately below, because it has an object of its own.
        if (!visible && containsFocus(object))
            object->getDisplayList()->focusedObject = nullptr;
        if (DisplayList* display = object->getDisplayList();
            !visible && display && SObject::isAncestorOf(object, display->focusRectObject()))
            display->clearFocusRect();
        object->setVisible(visible);
        object->invalidate(SObject::kNeedsRedraw);
        return 0;
    }
    case kHighQuality: {
        // 0 sets neither flag, 1 sets high, and 2 sets both high and best.
        bool high = value != 0;
        bool best = value > 1.5;
        if (!player)
            return 0;
        // Compared before the flags are stored, since afterwards the old quality is gone; the
        // stage is resized just when one of them differs.
        bool changed = high != player->highQuality() || best != player->bestQuality();
        player->setQualityFlags(high, best);
        if (changed && player->stageDisplay())
            player->stageDisplay()->resizeToView(2);
        return 0;
    }
    case kFocusRect:
        // This switch belongs to the display list, so it affects more than this clip.
        // setPropertyByIndex handles the setting of a single clip before it gets here.
        if (DisplayList* display = object->getDisplayList()) {
            display->setShowFocusRect(value != 0);
            display->invalidateFocusRect(display->focusRectObject());
        }
        return 0;
    case kSoundBufTime: {
        if (!player)
            return 0;
        bool allowed = maySetSoundBufferTime(player);
        if (allowed)
            player->setSoundBufferTime(truncateScaled(value, 1));
        return allowed;
    }
    default:
        // The read-only properties.
        return 0;
    }
    return 0;
}

std::string ClipProperties::propertyValueToString(ClassicPlayer& classic, ScriptAtom value)
{
    ScriptObject* object = objectOf(value);
    // Null atoms and other non-object values go on to the conversion below; an object that is not
    // a String ends here as empty text.
    if (object && object->kind() != ScriptObject::kString) {
        classic.classic().writeConsole(
            "Parameters of type Object are no longer coerced into the required type - String.\n");
        return {};
    }
    char* text = scriptAtomToCString(classic, value);
    std::string result = text;
    // The converted text belongs to this method, so it is released once the string has copied it.
    tbgc::sysFree(text);
    return result;
}

int32_t ClipProperties::setPropertyByIndex(
    CorePlayer* player, SObject* clip, int32_t index, ScriptAtom value, ClassicPlayer* classic)
{
    if (!clip || (clip->flags() & SObject::kDestroyed))
        return 0;
    // Tested ahead of the switch, so a sandboxed clip refuses even the properties that would
    // otherwise just answer the version.
    if (isSandboxed(player, clip))
        return kRefusedBySandbox;
    int32_t version = clip->getVersion();
    switch (index) {
    case kTarget:
    case kDropTarget:
    case kUrl:
        return version;
    case kName: {
        if (!classic || value.isUndefined())
            return 0;
        char* text = scriptAtomToCString(*classic, value);
        renameClip(clip, text);
        tbgc::sysFree(text);
        return 0;
    }
    case kQuality:
        if (classic && player)
            player->setQualityByName(propertyValueToString(*classic, value).c_str());
        return 0;
    case kFocusRect:
        // The clip stores -1 for undefined or null, 0 for zero or NaN, and 1 for other numbers. A
        // movie root, or content up to version 5, leaves the switch instead and sets the display
        // list's flag from the number.
        if (version > 5 && clip->kind() != SCharacter::kMovieRoot) {
            if (value.isUndefined() || value.bits() == ScriptAtom::kNull)
                clip->setFocusRect(-1);
            else
                clip->setFocusRect(value.toNumber() != 0 && !std::isnan(value.toNumber()) ? 1 : 0);
            if (DisplayList* display = clip->getDisplayList())
                display->invalidateFocusRect(display->focusRectObject());
            return 0;
        }
        break;
    default:
        break;
    }
    double number = value.toNumber();
    // NaN stops here, so the NaN handling in setDisplayProperty matters to callers that reach it
    // directly.
    if (std::isnan(number))
        return 1;
    return setDisplayProperty(player, clip, index, number);
}

namespace {

// The clip actions of the source's placement, read again from the placing timeline's data.
void copyClipActions(SObject* clip, PlaceRecord& record)
{
    ScriptThread* timeline = clip->thread();
    auto* actions = timeline ? dynamic_cast<ClipActions*>(timeline->clipActionHolder()) : nullptr;
    // The timeline that placed the clip: its parent's, the movie's main one for the movie's root.
    SObject* parent = clip->parent();
    // The parent is used without a test: duplicateClip has already refused clips that have none.
    ScriptThread* placing = parent->thread();
    if (!placing && parent->movie() && parent->movie()->rootObject() == parent)
        placing = parent->movie();
    // placementField fills the record in place, and its flag is set below after that succeeded, so
    // a failed lookup leaves a record without clip actions.
    if (!actions || !placing
        || !actions->placementField(
            record.clipActionPosition, record.clipActionLength, record.clipActionFileOffset, record.contentVersion))
        return;
    record.flags |= PlaceRecord::kHasClipActions;
    record.thread = placing;
}

// What script gave the source: its drawing and scale-9 grid and, from version 9, its blend mode and
// filters.
void copyScriptContent(SObject* clip, SObject* copy)
{
    if (NodeDrawing* drawing = clip->drawing())
        copy->setDrawingCommands(drawing->copyFor(copy));
    if (!clip->scale9Grid().isEmpty())
        copy->setScale9Grid(clip->scale9Grid());
    // The version is the source's; below 9, the copy keeps the blend mode and filters it was
    // placed with.
    if (clip->getVersion() < 9)
        return;
    copy->setBlendMode(clip->blendMode());
    if (const FilterList* filters = clip->filters())
        copy->setFilters(filters);
}

} // namespace

SObject* ClipProperties::duplicateClip(CorePlayer* player, SObject* clip, const char* name, int32_t depth)
{
    // The unsigned comparison covers both ends of the range: a depth of -1 becomes 0xffffffff,
    // which is above kMaxDepth.
    if (!clip || static_cast<uint32_t>(depth) > static_cast<uint32_t>(kMaxDepth) || !clip->parent()
        || !clip->character())
        return nullptr;
    // A movie's root clip (a level's among them) is not copied.
    if (clip->kind() == SCharacter::kMovieRoot || (clip->movie() && clip->movie()->rootObject() == clip))
        return nullptr;
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform
        | PlaceRecord::kPlacedByScript | (name ? PlaceRecord::kHasName : 0);
    record.character = clip->character();
    record.matrix = clip->matrix();
    record.colorTransform = clip->colorTransform();
    record.clipDepth = clip->clipDepth();
    // A clip depth of 0 means there is none, so the record does not claim one.
    if (record.clipDepth)
        record.flags |= PlaceRecord::kHasClipDepth;
    record.depth = depth;
    record.name = name;
    record.scriptPlaced = 1;
    copyClipActions(clip, record);
    // Whatever occupies the depth under the parent goes first, so the copy can take its place.
    DisplayListOperations::removeObjectAtDepth(player, clip->parent(), depth, nullptr);
    SObject* copy = DisplayListOperations::placeObject(player, clip->parent(), record);
    if (copy)
        copyScriptContent(clip, copy);
    return copy;
}

bool ClipProperties::removeClip(CorePlayer* player, SObject* clip)
{
    if (!clip || !clip->parent())
        return false;
    DisplayList* display = clip->getDisplayList();
    // A child of the display root is a level, and its depth serves as the level number to unload.
    if (display && clip->parent() == display->getRoot()) {
        if (player)
            player->unloadLevel(clip->depth());
        return true;
    }
    return DisplayListOperations::removeObjectAtDepth(player, clip->parent(), clip->depth(), nullptr) != nullptr;
}

void ClipProperties::renameClip(SObject* clip, const char* name)
{
    if (!clip || !name)
        return;
    const char* old = clip->instanceName();
    // The same name returns early, which spares the path cache and the bound text fields.
    if (old && std::strcmp(old, name) == 0)
        return;
    clip->setInstanceName(name);
    // Both steps follow the name change, so that paths and variables looked up afterwards are
    // resolved with the new name.
    TargetPath::forgetCached(clip);
    SObject::syncTextFieldVariables(clip);
}

} // namespace tapestry

/*
 * Serves the script calls on text snapshot objects by handing them to a native search record over
 * one clip's static text. Construction builds the record from a clip reference and gives it to the
 * script object, whose release callback later deletes it. Every other call has its argument count
 * checked first, then its arguments converted, and only then is the record fetched, because
 * conversion may run script. Ranges from script exclude their end and are turned into inclusive
 * ones before they reach the record. A call that fails a check returns without setting a result.
 */
#include "runtime/api/natives/ClassicTextSnapshot.h"

#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/display/TextSnapshot.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/StaticText.h"

#include <string>

namespace tapestry {

namespace {

constexpr uint8_t kTextSnapshotKind = 26;

// The values are the method indices that calls arrive with, so they cannot be renumbered.
enum Method : int32_t {
    kConstruct = 0,
    kCharCount = 1,
    kSetSelected = 2,
    kGetSelected = 3,
    kGetText = 4,
    kGetSelectedText = 5,
    kHitTest = 6,
    kFindText = 7,
    kSetSelectColor = 8,
    kGetTextRunInfo = 9,
};

// Whether the method takes argc arguments.
bool acceptsCount(int32_t method, int32_t argc)
{
    switch (method) {
    case kCharCount:
        return argc == 0;
    case kSetSelected:
    case kFindText:
        return argc == 3;
    case kGetSelected:
    case kGetTextRunInfo:
        return argc == 2;
    case kGetText:
    case kHitTest:
        return argc == 2 || argc == 3;
    case kGetSelectedText:
        return argc == 0 || argc == 1;
    case kSetSelectColor:
        return argc == 1;
    // Unknown indices end here and are refused. The constructor would be refused too, so it has to
    // be dispatched before this check.
    default:
        return false;
    }
}

// The arguments each method reads as numbers are converted first (which may run script), and the
// text findText looks for.
void convertArguments(NativeCallInfo* info)
{
    // Arguments are indexed here without looking at argc, except for hitTest, so acceptsCount must
    // have passed first. The flags of setSelected, getText and findText are left alone and read as
    // booleans later.
    ClassicPlayer& player = *info->player;
    ScriptAtom* args = info->args;
    switch (info->methodIndex) {
    case kSetSelected:
    case kGetSelected:
    case kGetText:
    case kGetTextRunInfo:
        toNumberInPlace(player, &args[0]);
        toNumberInPlace(player, &args[1]);
        break;
    case kHitTest:
        // The third argument is optional, so the loop stops at argc.
        for (int32_t i = 0; i < info->argc; ++i)
            toNumberInPlace(player, &args[i]);
        break;
    case kFindText:
        toNumberInPlace(player, &args[0]);
        toStringInPlace(player, &args[1]);
        break;
    case kSetSelectColor:
        toNumberInPlace(player, &args[0]);
        break;
    default:
        break;
    }
}

// Runs as the object goes, which may be after the display list it was made on: the nodes are left
// alone.
void releaseSnapshot(ScriptObject*, void* nativeData)
{
    auto* snapshot = static_cast<TextSnapshot*>(nativeData);
    // The object owns its record, and this is where that ownership ends.
    if (!snapshot)
        return;
    snapshot->destroy(true);
    delete snapshot;
}

TextSnapshot* snapshotOf(ScriptAtom self)
{
    ScriptObject* object = objectOf(self);
    // The cast below relies on the kind: construct sets it only together with a TextSnapshot as
    // native data.
    if (!object || object->kind() != kTextSnapshotKind)
        return nullptr;
    return static_cast<TextSnapshot*>(object->auxData().nativeData);
}

void construct(NativeCallInfo* info)
{
    ScriptObject* self = objectOf(info->thisAtom);
    // An object that already has a release callback is refused, since new native data would
    // displace what that callback is meant to free.
    if (!info->isConstruct || info->argc != 1 || !info->movie || !isPlainObject(self)
        || self->auxData().releaseCallback)
        return;
    ScriptAtom clip = info->args[0].unboxed();
    if (clip.kind() != ScriptAtom::kMovieClip)
        return;
    auto* node = static_cast<SObject*>(clip.toScriptThread());
    if (!node || !node->thread())
        return;
    // The path runs from the stage root of the clip's display list, by instance name.
    DisplayList* list = node->getDisplayList();
    SObject* root = list ? list->getRoot() : nullptr;
    std::unique_ptr<TextSnapshot> snapshot = root ? TextSnapshot::create(node, true, root) : nullptr;
    if (!snapshot)
        return;
    // The kind is set only once a record exists, so a failed construction leaves a plain object
    // that snapshotOf turns away. Ownership passes from the unique_ptr to the object, and
    // releaseSnapshot deletes the record.
    self->setKind(kTextSnapshotKind);
    self->setNativeData(snapshot.release());
    self->setNativeDataRelease(&releaseSnapshot);
}

void setString(NativeCallInfo* info, const std::u16string& text)
{
    info->result.setStringRep(StringRep16::create(info->player->collector(), text.data(),
        static_cast<int32_t>(text.size()), info->player->contentVersion() <= 5));
}

void setNumber(ScriptObject* object, const char* name, double value) { setMemberNumber(object, name, value); }

} // namespace

void appendRunInfoObjects(ClassicPlayer& player, ScriptObject* array, const std::vector<StaticGlyphRunInfo>& infos)
{
    // The names follow the layout of the corners array: x and y alternate, so corners[5] becomes
    // "corner2y".
    static constexpr const char* kCorners[8]
        = { "corner0x", "corner0y", "corner1x", "corner1y", "corner2x", "corner2y", "corner3x", "corner3y" };
    if (!array)
        return;
    for (const StaticGlyphRunInfo& glyph : infos) {
        ScriptAtom element;
        element.setNewObject(player);
        ScriptObject* object = objectOf(element);
        // When no object can be made the loop stops, and the elements already appended stay in the
        // array.
        if (!object)
            return;
        if (glyph.font) {
            ScriptAtom font;
            font.setStringFromChars(player, glyph.font->c_str(), player.contentVersion());
            SetMemberByName(object, "font", font, 0);
        }
        setNumber(object, "color", glyph.color);
        setNumber(object, "indexInRun", glyph.indexInRun);
        setNumber(object, "height", glyph.height);
        setNumber(object, "matrix_a", glyph.a);
        setNumber(object, "matrix_b", glyph.b);
        setNumber(object, "matrix_c", glyph.c);
        setNumber(object, "matrix_d", glyph.d);
        setNumber(object, "matrix_tx", glyph.tx);
        setNumber(object, "matrix_ty", glyph.ty);
        ScriptAtom selected;
        selected.setBoolean(glyph.selected);
        SetMemberByName(object, "selected", selected, 0);
        if (glyph.hasBox) {
            for (int32_t i = 0; i < 8; ++i)
                setNumber(object, kCorners[i], glyph.corners[i]);
        }
        array->appendElement(element, 0);
    }
}

void textSnapshotClassRoutine(NativeCallInfo* info)
{
    const int32_t method = info->methodIndex;
    if (method == kConstruct) {
        construct(info);
        return;
    }
    // A wrong count returns before any conversion, so no script runs on account of such a call.
    if (!acceptsCount(method, info->argc))
        return;
    convertArguments(info);
    // Fetched after the conversions, so the pointer reflects whatever state the script they ran
    // has left.
    TextSnapshot* snapshot = snapshotOf(info->thisAtom);
    if (!snapshot)
        return;
    ClassicPlayer& player = *info->player;
    ScriptAtom* args = info->args;
    auto integer = [&](int32_t i) { return toInt32(player, args[i]); };
    // An optional flag that was not passed reads as false.
    auto flag = [&](int32_t i) { return i < info->argc && scriptAtomToBoolean(player, args[i]); };
    // The characters start to end - 1 of a range; none when end does not pass start.
    int32_t start = 0, end = 0;
    if (method == kSetSelected || method == kGetSelected || method == kGetText || method == kGetTextRunInfo) {
        start = integer(0);
        end = integer(1);
    }
    // With start 2 and end 5 the record gets 2 to 4. With start 3 and end 3 the range is empty,
    // and each case below answers without asking the record.
    const bool empty = end <= start;
    const int32_t last = empty ? start : end - 1;
    switch (method) {
    case kCharCount:
        info->result.assignNumber(player, snapshot->charCount());
        return;
    case kSetSelected:
        // An empty range changes no selection.
        if (!empty)
            snapshot->setSelected(start, last, flag(2));
        return;
    case kGetSelected:
        info->result.assignBoolean(!empty && snapshot->getSelected(start, last));
        return;
    case kGetText:
        setString(info, empty ? std::u16string() : snapshot->getText(start, last, flag(2)));
        return;
    case kGetSelectedText:
        setString(info, snapshot->getSelectedText(flag(0)));
        return;
    case kHitTest: {
        // Without a third argument the distance allowed is 0.
        double maxDistance = info->argc > 2 ? scriptAtomToNumber(player, args[2]) : 0;
        info->result.assignNumber(player,
            snapshot->hitTestTextNearPos(
                scriptAtomToNumber(player, args[0]), scriptAtomToNumber(player, args[1]), maxDistance));
        return;
    }
    case kFindText: {
        StringRep16* text = scriptAtomToStringObject(player, args[1]);
        // The pattern is a copy built with an explicit length. When no string object comes back,
        // the search runs with an empty pattern.
        std::u16string pattern = text ? std::u16string(text->chars(), static_cast<size_t>(text->length())) : u"";
        info->result.assignNumber(player, snapshot->findText(integer(0), pattern, flag(2)));
        return;
    }
    case kSetSelectColor:
        // Only the low 24 bits of the number count, and the top byte is forced to 0xFF: 0x12345678
        // is passed on as 0xFF345678.
        snapshot->setSelectColor(0xFF000000u | (static_cast<uint32_t>(integer(0)) & 0xFFFFFFu));
        return;
    case kGetTextRunInfo: {
        std::vector<StaticGlyphRunInfo> infos;
        // An empty range yields an empty array, whereas a range the record cannot report on yields
        // null.
        if (!empty && !snapshot->getTextRunInfo(start, last, infos)) {
            info->result.assignNull();
            return;
        }
        ScriptAtom array;
        array.setNewArray(player);
        appendRunInfoObjects(player, objectOf(array), infos);
        info->result.assign(array);
        return;
    }
    default:
        return;
    }
}

} // namespace tapestry

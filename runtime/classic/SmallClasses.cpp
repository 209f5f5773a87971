// The small native classes: member attributes (1), the construct-call query (2), type conversions
// (3), the native method installer (4), the mouse pointer (5), the update-after-event request (9),
// the URL check for an object (15), string case (102) and the keyboard state (800).
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/NumberToString.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace tapestry {

namespace {

// The attribute bit that marks a slot's getter/setter record: it describes the slot, so scripts
// neither set nor clear it.
constexpr uint16_t kSettableAttributes = static_cast<uint16_t>(~kHasPropertyRecord);

// A primitive other than undefined and null becomes its wrapper object, in place.
void toObjectInPlace(ClassicPlayer& player, ScriptAtom* slot)
{
    // Objects, undefined and null stay untouched. If wrapPrimitive fails the slot keeps its
    // primitive, so callers must test objectOf again afterwards.
    if (objectOf(slot->unboxed()) || isUndefinedOrNull(*slot))
        return;
    ScriptAtom wrapper;
    if (wrapPrimitive(player, *slot, &wrapper))
        slot->assign(wrapper);
}

// The conversion hands over a buffer that must go back through sysFree. Copying it into a
// std::string first leaves callers nothing to free.
std::string textOf(ClassicPlayer& player, ScriptAtom value)
{
    char* chars = scriptAtomToCString(player, value);
    std::string text = chars;
    tbgc::sysFree(chars);
    return text;
}

void setResultText(NativeCallInfo* info, const char* text)
{
    info->result.setStringFromChars(*info->player, text, info->player->contentVersion());
}

// ---- Class 1 ----

void changeAttributes(ScriptObject* object, MemberSlot& slot, uint16_t set, uint16_t clear)
{
    // Clearing comes before setting, so a bit given in both masks ends up set.
    removeSlotAttributes(slot, clear);
    addSlotAttributes(object->gc(), object->slots(), slot, set);
}

// The pieces of a comma-separated list, empty ones included.
template <typename Visit> void forEachPiece(const std::string& text, Visit visit)
{
    size_t start = 0;
    // A piece is visited before the end test, so empty text gives one empty piece, "a,,b" gives
    // "a", "" and "b", and a trailing comma gives a last empty piece.
    while (true) {
        size_t comma = text.find(',', start);
        visit(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return;
        start = comma + 1;
    }
}

} // namespace

void memberAttributesClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    if (info->argc < 3)
        return;
    // The conversions are written back into the argument slots, in argument order, and happen even
    // when the first argument turns out not to give an object.
    toObjectInPlace(player, &info->args[0]);
    coerceScriptAtomToString(player, info->args[1]);
    coerceScriptAtomToNumber(player, info->args[2]);
    if (info->argc >= 4)
        coerceScriptAtomToNumber(player, info->args[3]);
    ScriptObject* object = objectOf(info->args[0].unboxed());
    if (!object)
        return;
    const int32_t set = toInt32(player, info->args[2]);
    int32_t clear = info->argc >= 4 ? toInt32(player, info->args[3]) : 0;
    // For any kind but a plain object the clear mask is dropped, so this call can add attributes
    // there but not take them away.
    if (object->kind() != ScriptObject::kPlainObject)
        clear = 0;
    // Only the low 16 bits count, so a set mask of 0x10000 is the same as 0. With nothing to set
    // or clear, the name list is ignored and the call goes to setLength instead.
    if ((set & 0xffff) == 0 && (clear & 0xffff) == 0) {
        object->setLength(0, true);
        return;
    }
    const auto setBits = static_cast<uint16_t>(set & kSettableAttributes);
    const auto clearBits = static_cast<uint16_t>(clear & kSettableAttributes);
    // Null in place of a name list means all named members. The test runs after the string
    // coercion, so it depends on that coercion leaving null as null.
    if (info->args[1].unboxed().bits() == ScriptAtom::kNull) {
        for (uint32_t i = 0; i < object->usedSlots(); ++i) {
            MemberSlot& slot = *object->slotAt(i);
            // A slot in the used range may have no name; those are passed over.
            if (slotName(slot))
                changeAttributes(object, slot, setBits, clearBits);
        }
        return;
    }
    // Pieces are looked up exactly as written, without trimming: "a, b" looks for "a" and " b". A
    // name with no member is skipped, and nothing is created for it.
    forEachPiece(textOf(player, info->args[1]), [&](const std::string& piece) {
        if (MemberSlot* slot = object->findMember(player.classic().intern(piece.c_str())))
            changeAttributes(object, *slot, setBits, clearBits);
    });
}

void constructCallClassRoutine(NativeCallInfo* info)
{
    info->result.setBoolean(info->player->contextEnteredByConstruct());
}

void typeConversionClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    // The first argument is coerced in place even when the argument count is one that the later
    // check turns down. Method 2 needs no coercion here, because the boolean is read straight from
    // the value.
    if (info->argc >= 1) {
        if (method == 0)
            coerceScriptAtomToString(player, info->args[0]);
        else if (method == 1 || method == 4)
            coerceScriptAtomToNumber(player, info->args[0]);
        else if (method == 3)
            toObjectInPlace(player, &info->args[0]);
    }
    // Method 4 converts the this value rather than an argument, and its radix is optional, so it
    // is handled before the check for exactly one argument.
    if (method == 4) {
        const double x = scriptAtomToNumber(player, info->thisAtom);
        const int32_t radix = info->argc >= 1 ? toInt32(player, info->args[0]) : 10;
        // A missing radix, 10, or one outside 2 to 36 takes the decimal path, which keeps
        // fractions. Any other radix works on a 32-bit integer: 5.5 in radix 2 becomes 5 and then
        // "101".
        const bool decimal = info->argc < 1 || radix == 10 || radix < 2 || radix > 36;
        char* text = decimal ? numberToString(x) : intToStringRadix(numberToInt32(x), radix);
        setResultText(info, text);
        // Both number routines return a buffer owned here, so it is freed once the result has been
        // made from it.
        tbgc::sysFree(text);
        return;
    }
    if (info->argc != 1 || method < 0 || method > 3)
        return;
    ScriptAtom value = info->args[0];
    switch (method) {
    case 0:
        setResultText(info, textOf(player, value).c_str());
        break;
    case 1:
        info->result.setNumber(player, scriptAtomToNumber(player, value));
        break;
    case 2:
        info->result.setBoolean(scriptAtomToBoolean(player, value));
        break;
    default: {
        // Method 3 already tried to wrap the argument above, so an object is normally found here.
        // What remains, such as undefined and null, goes to wrapPrimitive, and if that fails the
        // result is left untouched.
        if (objectOf(value.unboxed())) {
            info->result.assign(value.unboxed());
            break;
        }
        ScriptAtom wrapper;
        if (wrapPrimitive(player, value, &wrapper))
            info->result.assign(wrapper);
        break;
    }
    }
}

namespace {

// The hiding attribute a name's version prefix gives, and the name without the prefix.
uint16_t splitVersionPrefix(std::string_view& name)
{
    if (name.empty())
        return 0;
    switch (name[0]) {
    case '1':
        // "10" has to be tried before a lone "1": "10abc" gives "abc" hidden up to 9, while "1abc"
        // gives "abc" with no hiding attribute.
        if (name.size() >= 2 && name[1] == '0') {
            name.remove_prefix(2);
            return kHiddenUpTo9;
        }
        name.remove_prefix(1);
        return 0;
    // For 6 to 9 the digit is the first version that sees the member, so the attribute hides it up
    // to one version less. Only one prefix is removed: "67x" becomes "7x".
    case '6':
        name.remove_prefix(1);
        return kHiddenUpTo5;
    case '7':
        name.remove_prefix(1);
        return kHiddenUpTo6;
    case '8':
        name.remove_prefix(1);
        return kHiddenUpTo7;
    case '9':
        name.remove_prefix(1);
        return kHiddenUpTo8;
    default:
        return 0;
    }
}

} // namespace

void nativeMethodInstallerClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    // Method 0 installs plain functions and method 1 installs getter/setter pairs. Both need the
    // target, the class number and the name list; the starting index is optional and defaults to
    // 0.
    if (info->argc < 3 || (info->methodIndex != 0 && info->methodIndex != 1))
        return;
    toObjectInPlace(player, &info->args[0]);
    coerceScriptAtomToNumber(player, info->args[1]);
    coerceScriptAtomToString(player, info->args[2]);
    if (info->argc >= 4)
        coerceScriptAtomToNumber(player, info->args[3]);
    ScriptObject* target = objectOf(info->args[0].unboxed());
    if (!target)
        return;
    const auto classNumber = static_cast<uint32_t>(toInt32(player, info->args[1]));
    int32_t index = info->argc >= 4 ? toInt32(player, info->args[3]) : 0;
    const bool pairs = info->methodIndex == 1;
    // The loop allocates functions and strings, so the target is held by a weak reference and
    // fetched again after those allocations, just before each member is added.
    tbgc::GCWeakRef* alive = tbgc::gcGetWeakRef(target);
    bool gone = false;
    forEachPiece(textOf(player, info->args[2]), [&](const std::string& piece) {
        // forEachPiece has no way to stop early, so once the target is gone this flag turns the
        // remaining visits into no-ops.
        if (gone)
            return;
        std::string_view name = piece;
        const uint16_t attributes = splitVersionPrefix(name);
        StringRep16* interned = player.classic().intern(std::string(name).c_str());
        ScriptAtom getter;
        makeNativeFunction(player, classNumber, index, false, &getter);
        ScriptAtom setter;
        if (pairs)
            makeNativeFunction(player, classNumber, index + 1, false, &setter);
        auto* object = static_cast<ScriptObject*>(alive->get());
        if (!object) {
            gone = true;
            return;
        }
        // Numbers follow list position. Starting at 5, "a,b" gives a 5 and b 6 as functions, but a
        // 5/6 and b 7/8 as pairs. An empty piece uses up its numbers too, so later names keep
        // their places.
        if (pairs) {
            object->addProperty(interned, getter, setter, attributes);
            index += 2;
        } else {
            SetMember(object, interned, getter, attributes);
            index += 1;
        }
    });
}

void mousePointerClassRoutine(NativeCallInfo* info)
{
    if (info->methodIndex != 0 && info->methodIndex != 1)
        return;
    // Method 0 passes true to show the pointer and method 1 passes false to hide it; the script
    // gets back the number showPointer returns.
    info->result.setNumber(*info->player, info->player->showPointer(info->methodIndex == 0));
}

void updateAfterEventClassRoutine(NativeCallInfo* info) { info->player->requestUpdateAfterEvent(); }

void urlCheckClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    ScriptObject* object = objectOf(info->thisAtom.unboxed());
    // The argument must already be a string, since nothing is converted here, and the object must
    // have a security context. Otherwise the call does nothing.
    if (info->methodIndex != 0 || info->argc < 1 || !isStringValue(info->args[0]) || !object
        || !object->getSecurityContext())
        return;
    player.checkUrlForObject(object, textOf(player, info->args[0]).c_str());
}

void stringCaseClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    if ((method != 0 && method != 1) || info->thisAtom.unboxed().isUndefined())
        return;
    std::string text = textOf(player, info->thisAtom);
    const int32_t version = player.contentVersion();
    // Method 0 maps a-z to A-Z and method 1 maps the other way. Only these 26 letters change.
    const char from = method == 0 ? 'a' : 'A';
    const char to = method == 0 ? 'A' : 'a';
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<uint8_t>(text[i]);
        // A character of several bytes is stepped over whole. Before version 6 this matters
        // because the second byte of a pair can have the value of an ASCII letter and must not be
        // changed. A sequence cut short at the end moves i past the size, which simply ends the
        // loop.
        if (byte >= 0x80) {
            if (version >= 6)
                i += static_cast<size_t>(utf8SequenceLength(byte));
            else
                i += player.isSystemLeadByte(byte) ? 2 : 1;
            continue;
        }
        if (text[i] >= from && text[i] <= from + 25)
            text[i] = static_cast<char>(text[i] - from + to);
        ++i;
    }
    // The text is UTF-8 whatever the content version: it is decoded as such.
    info->result.setStringFromChars(player, text.c_str(), std::max(version, 6));
}

namespace {

// The character code a special key reports.
int32_t specialKeyCharacter(int32_t code)
{
    switch (code) {
    case 6:
        return 127;
    case 8:
    case 13:
    case 32:
        return code;
    case 18:
        return 9;
    case 19:
        return 27;
    // Special keys without a character code report 0.
    default:
        return 0;
    }
}

} // namespace

void keyboardClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    if (info->argc >= 1)
        coerceScriptAtomToNumber(player, info->args[0]);
    // With the keyboard unreadable each method still answers with its usual type, 0 or false.
    // Method 4 is how a script tells the cases apart: false here, true below.
    if (!player.keyboardReadable()) {
        if (method == 0 || method == 1)
            info->result.setNumber(player, 0);
        else if (method >= 2 && method <= 4)
            info->result.setBoolean(false);
        return;
    }
    switch (method) {
    case 0: {
        ClassicPlayer::KeyRecord key = player.lastKey();
        // An ordinary key's code is already its character, while a special key's code has to be
        // translated first.
        info->result.setNumber(player, key.special ? specialKeyCharacter(key.code) : key.code);
        break;
    }
    case 1:
        // This is the key code from the same record, passed on without the translation method 0
        // applies.
        info->result.setNumber(player, player.lastKey().keyCode);
        break;
    case 2:
    case 3:
        // The platform's key-state provider answers no key down and none toggled.
        info->result.setBoolean(false);
        break;
    case 4:
        info->result.setBoolean(true);
        break;
    default:
        break;
    }
}

} // namespace tapestry

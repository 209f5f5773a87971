/*
 * Converts values both ways between the VM's atoms and the older model's ScriptAtoms. Scalars are
 * settled first; objects are then looked up in a table of those already converted, and a new copy
 * enters that table before its members are filled, so cycles close and shared objects stay shared.
 * Towards the VM the table is made for each call and doubles as a collector root. Towards the
 * older model the caller decides: with a table, objects are copied recursively; without one, they
 * become their peer or a wrapper that later unwraps to the same atom. The peer lookup is one
 * global that affects every such conversion.
 */
#include "runtime/api/natives/ScriptValueBridge.h"

#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/LegacyDate.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/DateClass.h"
#include "runtime/vm/builtins/DateObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <cmath>
#include <vector>

namespace mvmplus {

using tapestry::ScriptAtom;
using tapestry::ScriptObject;
using tapestry::StringRep16;

namespace {

constexpr uint8_t kWrapperKind = ScriptObject::kWrappedObject;

// A wrapper holds a counted reference to its VM object until it dies.
void releaseWrapped(ScriptObject*, void* data)
{
    Atom atom = reinterpret_cast<Atom>(data);
    if (atomIsCounted(atom))
        static_cast<tbgc::RCObject*>(atomPointer(atom))->decrementRef();
}

// Ties the wrapper to the atom. The reference taken here is the one releaseWrapped gives back, so
// the increment and the release hook must stay paired; atoms that are not counted skip both.
void bindNativeAtom(ScriptObject* wrapper, Atom atom)
{
    if (atomIsCounted(atom))
        static_cast<tbgc::RCObject*>(atomPointer(atom))->incrementRef();
    wrapper->setKind(kWrapperKind);
    tapestry::AuxiliaryData* aux = wrapper->ensureAuxData();
    // The whole atom, tag bits included, is stored as the pointer. Readers must cast nativeData
    // back to Atom and not use it as an address.
    tbgc::gcStorePointer(wrapper->gc(), aux, &aux->nativeData, reinterpret_cast<void*>(atom));
    wrapper->setNativeDataRelease(&releaseWrapped);
}

// Copies the VM string unit by unit into one contiguous UTF-16 buffer, from which the older-model
// string is created. The last argument of create is true for content of version 5 or lower.
ScriptAtom legacyString(tapestry::ClassicPlayer& player, String* string)
{
    std::vector<char16_t> units(static_cast<size_t>(string->length()));
    for (int32_t i = 0; i < string->length(); ++i)
        units[static_cast<size_t>(i)] = string->charCodeAtUnchecked(i);
    StringRep16* made
        = StringRep16::create(player.collector(), units.data(), string->length(), player.contentVersion() <= 5);
    return ScriptAtom::fromPointer(made, ScriptAtom::kString);
}

// Reads through the pointer without a check, so a null result of stringOf must not reach it.
String* vmString(MvmCore* core, const StringRep16* string)
{
    return core->newStringUTF16(string->chars(), string->length());
}

// Gives the string behind a value after unboxing, or null for a value of another kind. Both
// accepted tags point to the same representation.
const StringRep16* stringOf(ScriptAtom value)
{
    ScriptAtom plain = value.unboxed();
    if (plain.tag() == ScriptAtom::kString || plain.tag() == ScriptAtom::kKind5)
        return static_cast<const StringRep16*>(plain.getPointer());
    return nullptr;
}

// The VM objects made during one conversion, kept for the collector while only the table holds them.
class VisitedRoot final : public tbgc::GCRoot {
public:
    explicit VisitedRoot(tbgc::GC* gc)
        : GCRoot(gc, Exact {})
    {
        table.reserve(16);
    }
    // Marks the converted atoms that are collected pointers. The keys are not marked, so the
    // source objects have to stay alive through the value being converted.
    bool gcTrace(tbgc::GC* gc) override
    {
        for (const auto& [source, atom] : table) {
            if (atomIsCollectedPointer(atom))
                gc->markObject(atomPointer(atom));
        }
        return false;
    }
    std::unordered_map<const ScriptObject*, Atom> table;
};

// The time a VM Date takes from a legacy time: NaN beyond the range, else truncated, -0 as 0.
double clippedTime(double time)
{
    // The limit is ECMAScript's time range, 100 million days either side of 1970, in milliseconds;
    // exactly 8.64e15 still passes.
    if (!std::isfinite(time) || std::fabs(time) > 8.64e15)
        return NAN;
    // 1.9 becomes 1. -0.5 truncates to -0, which equals 0 and so is returned as plain 0.
    double integral = std::trunc(time);
    return integral == 0 ? 0 : integral;
}

// Converts depth first; a value that is no object goes to scriptScalarToVmAtom. One table serves
// the whole recursion, so two members that refer to the same object receive the same VM object.
Atom convertToVm(
    tapestry::ClassicPlayer& player, Toplevel* toplevel, ScriptAtom value, VisitedRoot& visited, int32_t depth)
{
    MvmCore* core = toplevel->core();
    ScriptAtom plain = value.unboxed();
    ScriptObject* object = tapestry::objectOf(plain);
    if (!object)
        return scriptScalarToVmAtom(core, plain);
    if (auto found = visited.table.find(object); found != visited.table.end())
        return found->second;
    Atom target = undefinedAtom;
    switch (object->kind()) {
    case ScriptObject::kArray:
        // The array starts empty; its elements are set by name in the member loop below, as for
        // plain objects.
        target = ArrayClass::of(toplevel)->newArrayWithCapacity(0)->toAtom();
        break;
    case ScriptObject::kDate: {
        double time = 0;
        // A date object that yields no time takes that of a default-constructed DateTime. Dates
        // return from this case, so their own members are not copied.
        if (!tapestry::dateObjectTime(object, &time))
            time = DateTime().getTime();
        auto* dates = static_cast<DateClass*>(toplevel->builtinClass(builtin::ClassNumber::Date));
        Atom date = dates->newDate(clippedTime(time))->toAtom();
        visited.table.emplace(object, date);
        return date;
    }
    case kWrapperKind: {
        Atom wrapped = reinterpret_cast<Atom>(object->auxData().nativeData);
        visited.table.emplace(object, wrapped);
        return wrapped;
    }
    default:
        target = toplevel->objectClass()->newInstance();
        break;
    }
    // Must precede the member loop: with a.self = a, the recursive call finds this entry and
    // returns the unfinished copy instead of recursing without end.
    visited.table.emplace(object, target);
    // Deeper structures than the older model's own limits are cut off rather than overflowing.
    if (depth > 256)
        return target;
    BaseObject* targetObject = atomObject(target);
    for (uint32_t i = 0; i < object->usedSlots(); ++i) {
        tapestry::MemberSlot* slot = object->slotAt(i);
        StringRep16* name = tapestry::slotName(*slot);
        if (!name || (tapestry::slotAttributes(*slot) & tapestry::kDontEnum) || tapestry::isCallable(slot->value))
            continue;
        ScriptAtom member = slot->value;
        Atom converted = convertToVm(player, toplevel, member, visited, depth + 1);
        String* key = core->internString(vmString(core, name));
        targetObject->setAtomProperty(stringAtom(key), converted);
    }
    return target;
}

// Null until setScriptPeerLookup is called, which convertToScript tests before use.
ScriptPeerLookup g_peerLookup = nullptr;

void convertToScript(ScriptAtom* out, tapestry::ClassicPlayer& player, Toplevel* toplevel, Atom atom,
    VmToScriptVisited* visited, int32_t depth)
{
    // Null atoms are bare tags without a pointer, so they are 3 or less. They have to be caught
    // before the switch, where a null string would reach legacyString and be dereferenced.
    if (atom <= 3) {
        out->copyRaw(ScriptAtom::fromBits(ScriptAtom::kNull));
        return;
    }
    switch (atomKind(atom)) {
    case kAtomUndefined:
        // Undefined shares its kind with other atoms; those are numbers and are converted as such.
        if (atom == undefinedAtom)
            out->copyRaw(ScriptAtom());
        else
            out->setNumber(player, atomToNumber(atom));
        return;
    case kAtomBoolean:
        out->setBoolean(atom == trueAtom);
        return;
    case kAtomInteger:
        out->setNumber(player, atomIntegerValue(atom));
        return;
    case kAtomDouble:
        out->setNumber(player, atomDoubleValue(atom));
        return;
    case kAtomString:
        *out = legacyString(player, atomString(atom));
        return;
    case kAtomNamespace:
        out->copyRaw(ScriptAtom());
        return;
    default:
        break;
    }
    BaseObject* source = atomObject(atom);
    // A Sprite stands for its display node: a clip reference to the node's peer.
    if (auto* node = dynamic_cast<tapestry::NodeScriptObject*>(source); node && node->isSprite()) {
        // Returns before the table is consulted, so a sprite nested in a copied object is also a
        // clip reference and never enters the table.
        out->setMovieClip(node->displayNode(), player);
        return;
    }
    if (!visited) {
        // Peer-carrying objects stand for their older-model face.
        if (ScriptObject* peer = g_peerLookup ? g_peerLookup(player, source) : nullptr) {
            *out = tapestry::objectAtom(peer);
            return;
        }
        // Each call makes a new wrapper: converting one object twice gives two wrappers that
        // unwrap to the same atom.
        ScriptObject* wrapper = ScriptObject::newScriptObject(player, 0);
        bindNativeAtom(wrapper, atom);
        *out = tapestry::objectAtom(wrapper);
        return;
    }
    if (auto found = visited->find(source); found != visited->end()) {
        *out = tapestry::objectAtom(found->second);
        return;
    }
    ScriptObject* target = ScriptObject::newScriptObject(player, 0);
    *out = tapestry::objectAtom(target);
    // Entered before the depth test and the loop, so that members pointing back here find the
    // copy. Beyond the depth limit the copy stays empty.
    visited->emplace(source, target);
    if (depth > 256)
        return;
    MvmCore* core = toplevel->core();
    for (int32_t index = source->nextNameIndex(0); index > 0; index = source->nextNameIndex(index)) {
        Atom name = source->nextName(index);
        Atom value = source->nextValue(index);
        String* text = atomToString(core, name);
        std::string utf8;
        // Encodes the name as UTF-8, one UTF-16 unit at a time, so each half of a surrogate pair
        // takes three bytes of its own.
        for (int32_t i = 0; i < text->length(); ++i) {
            char16_t unit = text->charCodeAtUnchecked(i);
            if (unit < 0x80) {
                utf8 += static_cast<char>(unit);
            } else if (unit < 0x800) {
                // Two bytes: 0xE9 gives C3 A9.
                utf8 += static_cast<char>(0xc0 | (unit >> 6));
                utf8 += static_cast<char>(0x80 | (unit & 0x3f));
            } else {
                // Three bytes: 0x20AC gives E2 82 AC.
                utf8 += static_cast<char>(0xe0 | (unit >> 12));
                utf8 += static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
                utf8 += static_cast<char>(0x80 | (unit & 0x3f));
            }
        }
        ScriptAtom member;
        // The table passed down is not null, so nested objects are copied, not wrapped, and the
        // peer lookup is not asked for them.
        convertToScript(&member, player, toplevel, value, visited, depth + 1);
        tapestry::SetMemberByName(target, utf8.c_str(), member, 0);
    }
}

} // namespace

void vmAtomToScriptAtom(
    ScriptAtom* out, tapestry::ClassicPlayer& player, Toplevel* toplevel, Atom atom, VmToScriptVisited* visited)
{
    convertToScript(out, player, toplevel, atom, visited, 0);
}

Atom scriptAtomToVmAtom(tapestry::ClassicPlayer& player, Toplevel* toplevel, ScriptAtom value)
{
    // The table lives for this call only, so converting the same plain object in two calls gives
    // two separate VM copies.
    std::unique_ptr<VisitedRoot> visited(new VisitedRoot(toplevel->core()->gc()));
    return convertToVm(player, toplevel, value, *visited, 0);
}

void setScriptPeerLookup(ScriptPeerLookup lookup) { g_peerLookup = lookup; }

Atom wrappedVmAtom(const ScriptObject* object)
{
    if (!object || object->kind() != kWrapperKind)
        return undefinedAtom;
    return reinterpret_cast<Atom>(object->auxData().nativeData);
}

Atom scriptScalarToVmAtom(MvmCore* core, ScriptAtom value)
{
    ScriptAtom plain = value.unboxed();
    // Also the last stop for values in which convertToVm found no object, hence the undefined
    // default.
    switch (plain.kind()) {
    case 18:
        return booleanAtom(plain.bits() == ScriptAtom::kTrue);
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber:
        return numberAtom(core, plain.toNumber());
    case ScriptAtom::kString:
    case ScriptAtom::kKind5:
        return stringAtom(vmString(core, stringOf(plain)));
    case 10:
        return nullObjectAtom;
    default:
        return undefinedAtom;
    }
}

} // namespace mvmplus

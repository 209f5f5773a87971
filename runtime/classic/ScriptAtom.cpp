/*
 * Packs a script value into one tagged word and makes, reads, converts and replaces such words.
 * The conversions first step through a holder to the value inside, then branch on its tag. Making
 * operations only overwrite the word, while the assigning ones also settle reference counts, and
 * storeWithBarrier informs the collector as well. Attaching a kind-5 value wraps the current value
 * in a holder; attaching anything else unwraps it again.
 */
#include "runtime/classic/ScriptAtom.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ScriptAtomHolder.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/memory/GC.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace tapestry {

namespace {

// Clears the three tag bits, which is only possible because the objects pointed to are aligned to
// 8 bytes.
template <class T> T* payload(uintptr_t bits) { return reinterpret_cast<T*>(bits & ~uintptr_t(7)); }

// The barrier matters only while the collector is marking, when a container it has already visited
// may gain a pointer it has not seen.
void barrierIfMarking(tbgc::GC* gc, const void* container)
{
    if (gc && container && gc->isMarking())
        gc->writeBarrier(container);
}

} // namespace

ScriptAtomHolder::~ScriptAtomHolder()
{
    attachment.reset();
    held.reset();
    attachment = ScriptAtom::fromBits(0);
    held = ScriptAtom::fromBits(0);
}

// One step is enough, since storeHeld unwraps a value before a holder takes it.
ScriptAtom ScriptAtom::looked() const
{
    if (tag() == kHolder) {
        if (auto* holder = payload<ScriptAtomHolder>(m_bits))
            return holder->held;
    }
    return *this;
}

int32_t ScriptAtom::kind() const
{
    ScriptAtom value = looked();
    // The low five bits of undefined, null and false are 2, 10 and 18. True is 50, and 50 & 31 is
    // 18, so both booleans share one kind.
    if (value.tag() == kSpecial)
        return static_cast<int32_t>(value.m_bits & 31);
    return static_cast<int32_t>(value.tag());
}

void ScriptAtom::retain() const
{
    if (isCounted()) {
        if (auto* object = payload<tbgc::RCObject>(m_bits))
            object->incrementRef();
    }
}

void ScriptAtom::setNumber(ClassicPlayer& player, double value)
{
    // NaN fails the comparisons and goes to a box, as do fractions and values outside -268435456
    // to 268435455. The integer 5 is stored as 5 << 3, which is 40.
    if (value >= kIntegerMin && value <= kIntegerMax && value == std::trunc(value)) {
        m_bits = static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(value)) << 3) | kInteger;
        return;
    }
    auto* box = static_cast<double*>(player.collector()->alloc(sizeof(double), 0));
    *box = value;
    m_bits = reinterpret_cast<uintptr_t>(box) | kNumber;
}

void ScriptAtom::setInt(int32_t value, ClassicPlayer& player) { setNumber(player, value); }

void ScriptAtom::setStringFromChars(ClassicPlayer& player, const char* chars, int32_t contentVersion)
{
    if (!chars)
        return;
    bool old = contentVersion <= 5;
    std::vector<char16_t> units = decodeText(chars, std::strlen(chars), old);
    setStringRep(StringRep16::create(player.collector(), units.data(), static_cast<int32_t>(units.size()), old));
}

void ScriptAtom::setObject(ScriptObject* object, ClassicPlayer& player)
{
    // Tested first, so that a clip is stored by its handle under tag 3, which is not counted, and
    // is resolved again when read.
    if (object && object->getDisplayObject()) {
        m_bits = reinterpret_cast<uintptr_t>(object->getHandle()) | kMovieClip;
        return;
    }
    if (!object || !player.canScriptAccess(object)) {
        m_bits = kUndefined;
        return;
    }
    m_bits = reinterpret_cast<uintptr_t>(object) | kObject;
}

void ScriptAtom::setMovieClip(void* displayObject, ClassicPlayer& player)
{
    ClipScriptObject* peer = clipPeerOf(player, displayObject, true);
    m_bits = peer ? reinterpret_cast<uintptr_t>(peer->getHandle()) | kMovieClip : kUndefined;
}

void* ScriptAtom::toScriptThread() const
{
    ScriptAtom value = looked();
    if (value.tag() == kMovieClip) {
        auto* handle = payload<ScriptObjectHandle>(value.m_bits);
        ScriptObject* object = handle ? handle->resolve(false) : nullptr;
        return object ? object->getDisplayObject() : nullptr;
    }
    if (value.tag() == kObject) {
        auto* object = payload<ScriptObject>(value.m_bits);
        return object ? object->getDisplayObject() : nullptr;
    }
    return nullptr;
}

// The new object gets no reference here and the old value is not released; setNewObjectFromPlayer
// does both.
void ScriptAtom::setNewObject(ClassicPlayer& player) { setObject(ScriptObject::newScriptObject(player, 0), player); }

void ScriptAtom::setNewArray(ClassicPlayer& player) { setObject(ScriptObject::newScriptArray(player, 0), player); }

// Strips the tag without testing it, so the result is a pointer only if the caller knows that the
// value's tag carries one.
void* ScriptAtom::getPointer() const { return payload<void>(looked().m_bits); }

bool ScriptAtom::isLiveKind5() const
{
    ScriptAtom value = looked();
    return value.tag() == kKind5 && payload<void>(value.m_bits);
}

ScriptAtom ScriptAtom::getAttachment() const
{
    if (tag() == kHolder) {
        if (auto* holder = payload<ScriptAtomHolder>(m_bits))
            return holder->attachment;
    }
    return ScriptAtom();
}

double ScriptAtom::toNumber() const
{
    ScriptAtom value = looked();
    switch (value.tag()) {
    case kInteger:
        return value.integerValue();
    case kNumber:
        return value.numberValue();
    case kSpecial:
        // The whole word is compared, so true gives 1, while undefined, null and false give 0.
        return value.m_bits == kTrue ? 1 : 0;
    default:
        return NAN;
    }
}

int32_t ScriptAtom::toInt(ClassicPlayer&) const
{
    ScriptAtom value = looked();
    if (value.tag() == kInteger)
        return value.integerValue();
    return numberToInt32(value.toNumber());
}

int32_t numberToInt32(double number)
{
    if (!std::isfinite(number))
        return 0;
    // Modulo 2^32, as the model's integer conversion wraps.
    double wrapped = std::fmod(std::trunc(number), 4294967296.0);
    // fmod keeps the sign of its dividend, and converting a negative double to an unsigned integer
    // is undefined. Thus -1 is raised to 4294967295, whose bits read as -1 again.
    if (wrapped < 0)
        wrapped += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

// A holder finalized in the same sweep as the object it holds releases an object whose destructor
// has already run (its count word is then 0 and the count operations do nothing), hence no vptr check.
__attribute__((no_sanitize("vptr"))) void ScriptAtom::release()
{
    if (isCounted()) {
        if (auto* object = payload<tbgc::RCObject>(m_bits))
            object->decrementRef();
    }
    m_bits = kUndefined;
}

void ScriptAtom::assign(const ScriptAtom& atom)
{
    if (this == &atom)
        return;
    // The copy is taken first because the source may lie inside an object that the release
    // destroys. Retaining before releasing keeps an object alive when both slots refer to it and
    // this one has the last reference.
    ScriptAtom value = atom;
    value.retain();
    release();
    m_bits = value.m_bits;
}

void ScriptAtom::assignNumber(ClassicPlayer& player, double value)
{
    release();
    setNumber(player, value);
}

void ScriptAtom::assignInt(int32_t value, ClassicPlayer& player)
{
    release();
    setInt(value, player);
}

void ScriptAtom::assignBoolean(bool value)
{
    release();
    setBoolean(value);
}

void ScriptAtom::assignNull()
{
    release();
    m_bits = kNull;
}

void ScriptAtom::setObjectRetained(ScriptObject* object, ClassicPlayer& player)
{
    release();
    // setObject takes no reference, so the one that a tag 6 atom gives back in release is taken
    // here.
    if (object)
        object->incrementRef();
    setObject(object, player);
    // A refused object is not kept: the reference taken for it goes again.
    if (object && m_bits == kUndefined)
        object->decrementRef();
}

void ScriptAtom::setNewObjectFromPlayer(ClassicPlayer& player)
{
    setObjectRetained(ScriptObject::newScriptObject(player, 0), player);
}

void ScriptAtom::assignNewArray(ClassicPlayer& player)
{
    setObjectRetained(ScriptObject::newScriptArray(player, 0), player);
}

void ScriptAtom::reset() { release(); }

// Unwrapping the value first keeps a holder from ever being stored within another through this
// path.
void ScriptAtom::storeHeld(ScriptAtomHolder* holder, ScriptAtom value) { holder->held.assign(value.looked()); }

void ScriptAtom::storeWithBarrier(tbgc::GC* gc, const void* container, ScriptAtom value)
{
    if (this == &value)
        return;
    // The old word is released from this copy at the end, when the slot already has its new value
    // and the new reference is counted. Storing the same object again therefore never drops its
    // count to zero in between.
    ScriptAtom old = *this;
    switch (value.tag()) {
    case kNumber:
    case kString:
    case kKind5:
        barrierIfMarking(gc, container);
        break;
    case kObject:
    case kHolder:
        value.retain();
        barrierIfMarking(gc, container);
        break;
    default:
        break;
    }
    m_bits = value.m_bits;
    old.release();
}

void ScriptAtom::attachWith(tbgc::GC* gc, const void* container, ClassicPlayer& player, ScriptAtom value)
{
    ScriptAtom attached = value.looked();
    ScriptAtom replacement;
    if (attached.tag() == kKind5) {
        auto* holder = new (player.collector(), tbgc::kGCContainsPointers) ScriptAtomHolder();
        // The holder takes its own reference to the current value, so that value survives when the
        // slot later releases it. If the slot already has a holder, only its inner value moves
        // over and the earlier attachment is dropped.
        storeHeld(holder, *this);
        holder->attachment = attached;
        replacement = fromPointer(holder, kHolder);
    } else if (tag() == kHolder) {
        // A value of another kind removes the attachment: the slot returns to the plain held
        // value, which is retained before the holder is released. A slot without a holder stays as
        // it is.
        replacement = looked();
    } else {
        return;
    }
    if (container)
        storeWithBarrier(gc, container, replacement);
    else
        assign(replacement);
}

// Without a container the replacement goes through assign, which counts references but runs no
// write barrier.
void ScriptAtom::attach(ClassicPlayer& player, ScriptAtom value) { attachWith(nullptr, nullptr, player, value); }

void ScriptAtom::attachInObject(tbgc::GC* gc, const void* container, ClassicPlayer& player, ScriptAtom value)
{
    attachWith(gc, container, player, value);
}

} // namespace tapestry

#pragma once

#include <cstdint>

namespace tbgc {
class GC;
}

namespace tapestry {

class ClassicPlayer;
class ScriptAtomHolder;
class ScriptObject;
class StringRep16;

// A value of the older scripting model: one word whose low three bits are the tag and the rest the
// payload. Integers keep 29 significant bits (value << 3); numbers beyond them are collected
// doubles; specials are undefined 2, null 10, false 18 and true 50; objects (tag 6) and holders
// (tag 7) are reference counted. A holder keeps a kind-5 value attached to an ordinary value, and
// an atom of tag 7 has the kind of the value it holds.
//
// The making operations write the slot without releasing what it held; the assigning operations
// release it first. Player thread only.
class ScriptAtom {
public:
    enum Tag : uintptr_t {
        kInteger = 0,
        kNumber = 1,
        kSpecial = 2,
        kMovieClip = 3,
        kString = 4,
        kKind5 = 5,
        kObject = 6,
        kHolder = 7,
    };
    static constexpr uintptr_t kUndefined = 2;
    static constexpr uintptr_t kNull = 10;
    static constexpr uintptr_t kFalse = 18;
    static constexpr uintptr_t kTrue = 50;
    static constexpr int32_t kIntegerMin = -(1 << 28);
    static constexpr int32_t kIntegerMax = (1 << 28) - 1;

    constexpr ScriptAtom() = default;
    static constexpr ScriptAtom fromBits(uintptr_t bits)
    {
        ScriptAtom atom;
        atom.m_bits = bits;
        return atom;
    }
    static ScriptAtom fromPointer(const void* pointer, Tag tag)
    {
        return fromBits(reinterpret_cast<uintptr_t>(pointer) | tag);
    }

    uintptr_t bits() const { return m_bits; }
    uintptr_t tag() const { return m_bits & 7; }
    // The tag, except that specials give their low five bits and holders the kind of what they hold.
    int32_t kind() const;
    bool isCounted() const { return tag() == kObject || tag() == kHolder; }
    bool isUndefined() const { return m_bits == kUndefined; }
    int32_t integerValue() const { return static_cast<int32_t>(static_cast<intptr_t>(m_bits) >> 3); }
    double numberValue() const { return *reinterpret_cast<const double*>(m_bits & ~uintptr_t(7)); }

    // Making.
    void copyRaw(ScriptAtom atom) { m_bits = atom.m_bits; }
    // An integer atom when the value is integral and fits 29 bits, else a collected double.
    void setNumber(ClassicPlayer& player, double value);
    void setNumberAtom(double value, ClassicPlayer& player) { setNumber(player, value); }
    void setInt(int32_t value, ClassicPlayer& player);
    void setBoolean(bool value) { m_bits = value ? kTrue : kFalse; }
    // A new string (tag 4) of the text, decoded as Latin-1 for content of version 5 or lower and as
    // UTF-8 for later content; nothing is stored for a null text.
    void setStringFromChars(ClassicPlayer& player, const char* chars, int32_t contentVersion);
    // Tag 4 for an existing string.
    void setStringRep(StringRep16* string) { m_bits = reinterpret_cast<uintptr_t>(string) | kString; }
    // Undefined for null and for objects the running script may not reach; else tag 6 (no
    // reference taken).
    void setObject(ScriptObject* object, ClassicPlayer& player);
    void setNewObject(ClassicPlayer& player);
    // A movie-clip reference (tag 3) to the handle of the display object's peer, made on first use;
    // undefined without a display object.
    void setMovieClip(void* displayObject, ClassicPlayer& player);
    // The display object of a clip reference (its handle resolved) or of an object atom whose
    // object is a clip peer; null otherwise.
    void* toScriptThread() const;
    void setNewArray(ClassicPlayer& player);

    // Reading (through a holder).
    // The value itself, or the value a holder holds.
    ScriptAtom unboxed() const { return looked(); }
    void* getPointer() const;
    bool isLiveKind5() const;
    ScriptAtom getAttachment() const;
    // The integer payload, or the number conversion of any other kind truncated to 32 bits.
    int32_t toInt(ClassicPlayer& player) const;
    double toNumber() const;

    // Assigning.
    void release();
    void assign(const ScriptAtom& atom);
    void assignNumber(ClassicPlayer& player, double value);
    void assignInt(int32_t value, ClassicPlayer& player);
    void assignBoolean(bool value);
    void assignNull();
    void setObjectRetained(ScriptObject* object, ClassicPlayer& player);
    void setNewObjectFromPlayer(ClassicPlayer& player);
    void assignNewArray(ClassicPlayer& player);
    // Undefined, with the old value released.
    void reset();

    // Holders.
    void attach(ClassicPlayer& player, ScriptAtom value);
    void attachInObject(tbgc::GC* gc, const void* container, ClassicPlayer& player, ScriptAtom value);
    static void storeHeld(ScriptAtomHolder* holder, ScriptAtom value);
    // Releases the old counted value, then stores: tags 1, 4 and 5 with the write barrier, tags 6 and
    // 7 with a reference and the barrier, the others plainly.
    void storeWithBarrier(tbgc::GC* gc, const void* container, ScriptAtom value);

    friend bool operator==(ScriptAtom a, ScriptAtom b) { return a.m_bits == b.m_bits; }

private:
    ScriptAtom looked() const;
    void retain() const;
    void attachWith(tbgc::GC* gc, const void* container, ClassicPlayer& player, ScriptAtom value);

    uintptr_t m_bits = kUndefined;
};

// The model's integer conversion of a number: truncated and wrapped modulo 2^32; NaN and the
// infinities give 0.
int32_t numberToInt32(double number);

} // namespace tapestry

#pragma once

#include "runtime/vm/base/Atom.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mvmplus {

class ArrayObject;
class BaseObject;
class DynamicPropertyTable;
class HeapHashtable;
class MvmCore;
class Namespace;
class String;
class Toplevel;
class Traits;
class VTable;

// The writer of JSON text behind JSON.stringify: toJSON (the builtin namespace's first, then the
// public one) and the replacer function are applied to every value, a property list chooses the
// members of objects, a gap lays the text out on lines. Class instances write their readable
// variables and getters that are not [Transient], then their enumerable dynamic properties.
// Output is code units in chunks, copied once into the result (8-bit when every unit fits, as the
// string made from the text's UTF-8 form would be; a surrogate that is not half of a pair is
// written as U+FFFD); a cycle raises TypeError 1129 and
// nesting deeper than the native stack allows ends in the VM's stack-overflow error. Made for one
// call; whatever it raises or what a called function throws propagates with the chunks freed.
class JsonSerializer {
public:
    // `propertyList` (an Array of names) and `replacer` (a function) may be null; `gap` may be null
    // for none.
    JsonSerializer(Toplevel* toplevel, Namespace* as3ns, ArrayObject* propertyList, BaseObject* replacer, String* gap);
    ~JsonSerializer();
    JsonSerializer(const JsonSerializer&) = delete;
    JsonSerializer& operator=(const JsonSerializer&) = delete;

    // The text, or null when the value itself is left out (undefined, a function, a namespace).
    String* stringify(Atom value);

private:
    struct Chunk;
    // The separators of one array or object's members and the indent to restore after it: ","
    // without a gap, else a line break and the deeper indent before each member.
    struct Layout {
        size_t outerLength = 0;
        std::u16string separators;
        std::u16string_view first() const
        {
            return separators.empty() ? std::u16string_view() : std::u16string_view(separators).substr(1);
        }
        std::u16string_view later() const
        {
            return separators.empty() ? std::u16string_view(u",") : std::u16string_view(separators);
        }
    };
    // Objects at most this deep in the path being written are checked for cycles by a scan.
    static constexpr size_t kScannedDepth = 32;

    // Writes the value (after toJSON and the replacer) preceded by `separator` and, for members,
    // the key part; false when it is left out and nothing was written.
    bool write(Atom value, Atom key, Atom holder, std::u16string_view separator, bool member);
    // Whether write would take the value as it is and write it with appendPrimitive, while no
    // script code has run (so there is no replacer): null, or a primitive of a kind found without
    // toJSON but undefined and namespaces (which are left out).
    bool writtenAsItIs(Atom value) const
    {
        constexpr uint32_t kLeftOut = (1u << kAtomUndefined) | (1u << kAtomNamespace);
        return m_noScriptRan && !atomIsObject(value)
            && (atomIsNull(value) || (m_primitiveKindsWithoutToJSON & ~kLeftOut & (1u << atomKind(value))));
    }
    void appendSeparator(std::u16string_view separator);
    // Null, a string, a boolean or a number.
    void appendPrimitive(Atom value);
    void writeArray(BaseObject* object, uint32_t length);
    void writeObject(BaseObject* object);
    // Without a gap the indent stays empty and the separators are commas: nothing to work out.
    Layout open() { return m_gap.empty() ? Layout() : openWithGap(); }
    Layout openWithGap();
    // Writes the line break and outer indent before the closing bracket when members were
    // written with a gap, and restores the indent.
    void close(const Layout& layout, bool written)
    {
        if (!m_gap.empty())
            closeWithGap(layout, written);
    }
    void closeWithGap(const Layout& layout, bool written);
    void enter(BaseObject* object);
    void leave(BaseObject* object);
    Atom findToJSON(Atom value);
    bool bindsToJSON(Traits* traits);
    // A plain Object's table where it lies inside the object and has its array, else null (the
    // table is then found, and made, through the object).
    DynamicPropertyTable* plainObjectTable(Atom value) const;
    // Where the instances of a class hold their table inside them; 0 when it is held elsewhere.
    static uint32_t inPlaceTableOffset(VTable* vtable);
    static DynamicPropertyTable* tableAt(BaseObject* object, uint32_t offset);
    // The key as passed to toJSON and the replacer: its string (index keys as decimal strings).
    Atom keyString(Atom key);
    // The readable, not [Transient] variables and getters of a type, described once per call.
    const std::vector<String*>& readableMembers(Traits* traits);

    // ASCII text.
    void append(const char* chars, size_t length);
    void append(std::string_view text) { append(text.data(), text.size()); }
    void append(std::u16string_view units);
    // Room for at least `count` more units in the current chunk.
    char16_t* reserve(size_t count);
    // Ends the current chunk with a new one of room for at least `count` units.
    void addChunk(size_t count);
    void appendQuoted(String* text);
    // The units of a text with every lone surrogate replaced by U+FFFD.
    static void appendUnits(std::u16string& out, const String* text);
    void appendNumber(Atom number);
    // The shortest text of the general conversion, out of line.
    [[gnu::noinline]] void appendGeneralNumber(double value);
    // The separator, then a member's name, quoted, and its colon.
    void appendKey(Atom key, std::u16string_view separator);
    struct KeyText;
    // appendKey's path for a name whose text is not kept: quoted from its string and then kept in
    // `cached` when one is given. Out of line, so that the kept names' copy saves few registers.
    [[gnu::noinline]] void appendNewKey(Atom key, std::u16string_view separator, KeyText* cached);

    Toplevel* m_toplevel;
    MvmCore* m_core;
    Namespace* m_as3ns;
    ArrayObject* m_propertyList;
    BaseObject* m_replacer;
    std::u16string m_gap;
    std::u16string m_indent;
    // The arrays and objects being written, outermost first; those past kScannedDepth are also
    // in m_cycles (made on first need).
    std::vector<BaseObject*> m_path;
    HeapHashtable* m_cycles = nullptr;
    String* m_toJSONName;
    std::unordered_map<Traits*, std::vector<String*>> m_members;
    // The entry of m_members found last (unordered_map entries stay where they are).
    Traits* m_lastMembersTraits = nullptr;
    const std::vector<String*>* m_lastMembers = nullptr;
    // Types whose traits bind toJSON in one of the two namespaces (bindings never change).
    std::vector<std::pair<Traits*, bool>> m_toJSONBindings;
    // While every value met is a primitive, a plain Object or an Array and no function has been
    // called, no script code has run, so a prototype chain found without a dynamic toJSON still
    // has none: these chains (by their first prototype) are not searched again.
    bool m_noScriptRan = true;
    std::vector<BaseObject*> m_chainsWithoutToJSON;
    // The same for primitives, by a bit per atom kind: their traits and chain follow from it.
    uint32_t m_primitiveKindsWithoutToJSON = 0;
    // The same for plain Objects and Arrays by the last such prototype: their traits bind no toJSON.
    BaseObject* m_plainObjectChain = nullptr;
    BaseObject* m_plainArrayChain = nullptr;
    // The plain Object whose table findToJSON found to hold names only, none of them toJSON, when
    // no function has been called since: its members are walked without the pass for integer keys.
    BaseObject* m_namesOnly = nullptr;
    VTable* m_plainObjects;
    VTable* m_plainArrays;
    // Where a plain Object's table lies inside it; 0 when it is held elsewhere.
    uint32_t m_plainTableOffset;
    uint32_t m_plainArrayTableOffset;

    // Member names as written after a comma (the comma, the quoted name and the colon), by name,
    // while no script code has run.
    struct KeyText {
        static constexpr size_t kShortUnits = 16;
        String* name = nullptr;
        std::u16string text;
        // The text again when it has at most kShortUnits units, copied as one fixed-size block from
        // its first or second unit (a unit more than the block, so both fit).
        char16_t shortText[kShortUnits + 1] = {};
        char16_t widest = 0;
    };
    static constexpr int kKeySlotBits = 6;
    static constexpr size_t kKeySlots = size_t(1) << kKeySlotBits;
    KeyText m_keys[kKeySlots];

    std::unique_ptr<Chunk> m_first;
    Chunk* m_tail = nullptr;
    size_t m_length = 0;
    // The largest unit written.
    char16_t m_widest = 0;
};

} // namespace mvmplus

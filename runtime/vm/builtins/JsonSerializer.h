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
class HeapHashtable;
class MvmCore;
class Namespace;
class String;
class Toplevel;
class Traits;

// The writer of JSON text behind JSON.stringify: toJSON (the builtin namespace's first, then the
// public one) and the replacer function are applied to every value, a property list chooses the
// members of objects, a gap lays the text out on lines. Class instances write their readable
// variables and getters that are not [Transient], then their enumerable dynamic properties.
// Output is UTF-8 in fixed chunks, copied once into the result; a cycle raises TypeError 1129 and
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

    // Writes the value (after toJSON and the replacer) preceded by `separator` and, for members,
    // the key part; false when it is left out and nothing was written.
    bool write(Atom value, Atom key, Atom holder, std::string_view separator, bool member);
    void writeArray(BaseObject* object, uint32_t length);
    void writeObject(BaseObject* object);
    void enter(BaseObject* object);
    void leave(BaseObject* object);
    Atom findToJSON(Atom value);
    // The key as passed to toJSON and the replacer: its string (index keys as decimal strings).
    Atom keyString(Atom key);
    // The readable, not [Transient] variables and getters of a type, described once per call.
    const std::vector<String*>& readableMembers(Traits* traits);

    void append(const char* bytes, size_t length);
    void append(std::string_view text) { append(text.data(), text.size()); }
    void appendQuoted(String* text);
    void appendNumber(Atom number);

    Toplevel* m_toplevel;
    MvmCore* m_core;
    Namespace* m_as3ns;
    ArrayObject* m_propertyList;
    BaseObject* m_replacer;
    std::string m_gap;
    std::string m_indent;
    HeapHashtable* m_cycles;
    String* m_toJSONName;
    std::unordered_map<Traits*, std::vector<String*>> m_members;
    std::string m_scratch;

    std::unique_ptr<Chunk> m_first;
    Chunk* m_tail = nullptr;
    size_t m_length = 0;
};

} // namespace mvmplus

#pragma once

#include "runtime/vm/base/Atom.h"
#include "runtime/vm/base/AtomList.h"
#include "runtime/vm/builtins/DataInput.h"
#include "runtime/vm/builtins/DataOutput.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace mvmplus {

class BaseObject;
class ClassClosure;
class HeapHashtable;
class MvmCore;
class String;
class Toplevel;
class Traits;

// What the writer knows of a class met in the stream (one per traits entry): its alias (empty
// when none), whether it is dynamic, whether it is externalizable, and the public members it
// writes by name. The reader keeps the same per inline traits record, with the class the alias
// names (Object when none). Strings and classes are kept alive by the writer's or reader's pins.
struct AmfTraitsInfo {
    // The descriptor the writer sends for a class: the registered alias, the dynamic flag, and
    // (unless the class is externalizable) the public variables and read-write accessors that are
    // not [Transient], the class's own first. ArgumentError 2004 for an externalizable class
    // without alias.
    AmfTraitsInfo(Toplevel* toplevel, Traits* traits);
    AmfTraitsInfo() = default;

    Traits* traits = nullptr;
    String* alias = nullptr;
    bool dynamic = false;
    bool externalizable = false;
    ClassClosure* cls = nullptr;
    std::vector<String*> sealedNames;
};

// The index a member name stands for when it is an array index (an integer atom or canonical
// digits below 2^32 - 1).
bool amfIndexOfName(Atom name, uint32_t& index);
// The names of an object's enumerable dynamic members with their values, in enumeration order.
void forEachAmfMember(BaseObject* object, const std::function<void(Atom name, Atom value)>& visit);
// The members the object encodings write by name for a class: its public variables and read-write
// accessors that are not [Transient], the class's own first, then each base's.
std::vector<String*> amfSealedMemberNames(Toplevel* toplevel, Traits* traits);

// The writer of script values in AMF3 and AMF0 over a destination stream. Multi-byte fields go
// through its own DataOutput settings (big-endian when made; only an ObjectOutput's endian setter
// changes them), variable-length integers byte by byte. Its string, object and traits tables start
// empty and reach across every value written through it (one writeObject call, or a net codec's
// life). It lives on the native stack or inside a collector root: its tables are collected storage.
class AmfSerializer : public DataOutput {
public:
    AmfSerializer(Toplevel* toplevel, DataOutput* destination);
    ~AmfSerializer() override;
    AmfSerializer(const AmfSerializer&) = delete;
    AmfSerializer& operator=(const AmfSerializer&) = delete;

    Toplevel* toplevel() const override { return m_toplevel; }
    void write(const void* source, uint32_t count) override;

    // The dynamic property writer's operation: TypeError 2007 naming "name" for a null name; else
    // the name and the value in this writer's encoding (what DynamicPropertyOutput calls).
    virtual void writeDynamicProperty(String* name, Atom value);
    // Offered every AMF3 value first; true when it wrote the value itself (the base writes none).
    virtual bool writeHook(Atom value);
    // Whether AMF0 arrays without named members may go as strict arrays (the base answers false).
    virtual bool allowsStrictArrays();

    // ---- AMF3 ----
    void writeAmf3Value(Atom value);
    void writeAmf3String(String* text);
    // RangeError 2006 above 0x1FFFFFFF.
    void writeU29(uint32_t value);
    void writeDynamicPropertyAmf3(String* name, Atom value);

    // ---- AMF0 ----
    void writeAmf0Value(Atom value);
    void writeAmf0String(String* text);
    void writeAmf0LongString(String* text);
    void writeAmf0Properties(BaseObject* object);
    void writeDynamicPropertyAmf0(String* name, Atom value);

    // The object table: the index the object received, or -1. addReference enters it.
    int32_t findReference(Atom object);
    void addReference(Atom object);

    // The encoding writeDynamicProperty uses: 3 for AMF3 (the default), anything else for AMF0.
    void setPropertyEncoding(uint32_t encoding) { m_propertyEncoding = encoding; }

protected:
    // The player's API classes, as the AMF0 writer meets them (the base knows neither): a movie
    // clip is written as undefined, an XML document as marker 15 and its text.
    virtual bool isMovieClip(BaseObject*) { return false; }
    virtual bool isXmlDocument(BaseObject*) { return false; }
    // An XML document written by a hook: marker 7, then a reference or its text (as XML bodies).
    void writeXmlDocumentAmf3(BaseObject* document);
    void writeObjectBody(BaseObject* object);

private:
    void writeArray(BaseObject* array);
    void writeVector(BaseObject* vector, uint8_t marker);
    void writeDictionary(BaseObject* dictionary);
    void writeUtf8Body(String* text);
    // True when a reference was written; else the object is entered and the body follows.
    bool writeObjectReference(BaseObject* object);
    const AmfTraitsInfo& traitsInfo(Traits* traits, int32_t& index, bool& isNew);
    void writeDynamicMembers(BaseObject* object, bool amf3);
    bool callDynamicPropertyWriter(BaseObject* object, uint32_t encoding);
    bool isFunction(Atom value);
    void checkDepth();

    Toplevel* m_toplevel;
    MvmCore* m_core;
    DataOutput* m_destination;
    HeapHashtable* m_strings;
    HeapHashtable* m_objects;
    uint32_t m_stringCount = 0;
    uint32_t m_objectCount = 0;
    std::unordered_map<Traits*, int32_t> m_traitsIndex;
    std::vector<AmfTraitsInfo> m_traits;
    AtomList m_pins;
    uint32_t m_propertyEncoding = 3;
};

// The reader of script values in AMF3 and AMF0 over a source stream, with its string, object and
// traits tables (kept for its life, like the writer's). Lengths and counts read from the stream are
// checked against the bytes left before anything is allocated for them, so a short hostile input
// cannot ask for a large block; nesting is bounded by the native stack check. Errors: EOFError 2030
// for short input, RangeError 2006 for bad markers and references, ArgumentError 2004, 2012 and
// 2173 as their causes; property stores that fail are written to the trace output and skipped.
class AmfDeserializer : public DataInput {
public:
    AmfDeserializer(Toplevel* toplevel, DataInput* source);
    ~AmfDeserializer() override;
    AmfDeserializer(const AmfDeserializer&) = delete;
    AmfDeserializer& operator=(const AmfDeserializer&) = delete;

    Toplevel* toplevel() const override { return m_toplevel; }
    uint32_t bytesAvailable() const override;
    void read(void* destination, uint32_t count) override;

    // Offered every AMF3 marker first; true when it produced the value (the base produces none).
    virtual bool readHook(uint8_t marker, Atom& result);

    // ---- AMF3 ----
    Atom readAmf3Value();
    String* readAmf3String();
    uint32_t readU29();
    String* stringReference(uint32_t index);
    Atom objectReference(uint32_t index);
    // That many bytes as lenient UTF-8; MemoryError 1000 when no buffer can be had.
    String* readUtf8Bytes(uint32_t length);

    // ---- AMF0 ----
    // One value; the marker read is stored in *marker when given.
    Atom readAmf0Value(uint8_t* marker = nullptr);
    Atom readAmf0Object(uint8_t marker);
    Atom readAmf0XmlDocument();

protected:
    void enterObject(Atom object);
    // Stores with the guarded store: a failure is written to the trace output and skipped.
    void guardedStore(BaseObject* object, Atom name, Atom value);
    Atom readXmlBody(bool document);
    // An XML document made from its text (the player's class; a plain XML object here).
    virtual Atom newXmlDocument(String* text);

private:
    Atom readArray();
    Atom readObject();
    Atom readVector(uint8_t marker);
    Atom readDictionary();
    Atom readAmf3ByteArray();
    Atom readDate();
    Atom readAmf0ShortString();
    Atom readAmf0LongString();
    // EOFError 2030 unless at least count more bytes remain.
    void requireBytes(uint64_t count);
    void checkDepth();
    String* intern(String* text);

    Toplevel* m_toplevel;
    MvmCore* m_core;
    DataInput* m_source;
    AtomList m_strings;
    AtomList m_objects;
    AtomList m_pins;
    std::vector<AmfTraitsInfo> m_traits;
};

// The writes of a time value of the date readers: NaN, infinities and magnitudes above 8.64e15 give
// NaN, anything else is truncated toward zero (negative zero becomes +0).
double clipAmfTime(double time);

} // namespace mvmplus

#pragma once

#include "runtime/api/natives/ToplevelAmfServices.h"
#include "runtime/telemetry/Amf3.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/base/AtomList.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace mvmplus {
class BaseObject;
class String;
class Traits;
} // namespace mvmplus

namespace tapestry {

class PlayerToplevel;

// The script values one conversion into the stream's values has met, each with the value object
// made for it (a reference held), so that an object met twice, or a cycle, is one object. Objects
// that refer to each other in a cycle are freed together once nothing outside refers to them.
// Destroying the table releases what it holds. Its pins are collected storage: it lives on the
// native stack, as the VM's own AMF writers do.
class ScriptValueRefs {
public:
    ScriptValueRefs(PlayerToplevel* toplevel, int32_t contentVersion);
    ~ScriptValueRefs();
    ScriptValueRefs(const ScriptValueRefs&) = delete;
    ScriptValueRefs& operator=(const ScriptValueRefs&) = delete;

    // The value as the stream carries it: undefined and null as null; strings, booleans, integers
    // and doubles as themselves; functions and movie clips as null; the older XML documents (7),
    // XML (11), dates, arrays (their dense part, the rest by name), byte arrays, dictionaries above
    // content version 9 (integer keys as their decimal texts), the three number vectors and object
    // vectors (element type by its class's alias); anything else as an object with the alias of
    // its class and that class's public variables and accessors in declaration order, then (for a
    // dynamic class) its enumerable members, or those ObjectEncoding's dynamicPropertyWriter writes.
    // Function-valued members are left out, function-valued elements and values are null. Script
    // errors of the alias lookup and of the dynamic-property writer are caught (Object's members,
    // no dynamic members from the writer); others, such as a getter's, reach the caller.
    AmfValue convert(mvmplus::Atom value);

private:
    AmfValue referTo(AmfObject* object);
    void enter(mvmplus::Atom value, AmfObject* object);
    void close(AmfObject* object);
    AmfValue closed(AmfObject* object);
    AmfValue convertArray(mvmplus::Atom value, mvmplus::BaseObject* array);
    AmfValue convertDictionary(mvmplus::Atom value, mvmplus::BaseObject* dictionary);
    AmfValue convertVector(mvmplus::Atom value, mvmplus::BaseObject* vector, uint8_t kind);
    AmfValue convertObject(mvmplus::Atom value, mvmplus::BaseObject* object);
    // The enumerable members of the object with names and no function values, converted.
    void addDynamicMembers(AmfDynamicObject* amf, mvmplus::BaseObject* object);
    // What the installed dynamic-property writer writes for the object, in a plain object; null
    // when no writer is installed.
    mvmplus::BaseObject* writtenDynamicMembers(mvmplus::BaseObject* object);
    std::shared_ptr<Amf3TraitsRecord> classOf(mvmplus::BaseObject* object, std::vector<mvmplus::String*>& names);
    bool isFunction(mvmplus::Atom value);

    struct ClassEntry {
        std::shared_ptr<Amf3TraitsRecord> amfClass;
        std::vector<mvmplus::String*> names;
    };

    PlayerToplevel* m_toplevel;
    ToplevelAmfServices m_services;
    int32_t m_contentVersion;
    std::unordered_map<mvmplus::Atom, AmfObject*> m_objects;
    mvmplus::AtomList m_pins;
    // The objects whose members are being converted, and the cycle group built while they are.
    std::vector<AmfObject*> m_open;
    AmfCycleGroup* m_group = nullptr;
    std::unordered_map<const mvmplus::Traits*, ClassEntry> m_classes;
};

// The stream's values one conversion into script values has met, each with the script value made
// for it. Collected storage, like ScriptValueRefs: it lives on the native stack.
class AmfValueAtoms {
public:
    explicit AmfValueAtoms(PlayerToplevel* toplevel);
    ~AmfValueAtoms();
    AmfValueAtoms(const AmfValueAtoms&) = delete;
    AmfValueAtoms& operator=(const AmfValueAtoms&) = delete;

    // The script value, or 0 when the object was not met.
    mvmplus::Atom find(const AmfObject* object) const;
    void add(const AmfObject* object, mvmplus::Atom value);

private:
    std::unordered_map<const AmfObject*, mvmplus::Atom> m_atoms;
    mvmplus::AtomList m_pins;
};

// A script value in the stream's value model, through the caller's table or one of the call's own.
AmfValue toAmfValue(PlayerToplevel* toplevel, mvmplus::Atom value, int32_t contentVersion);
AmfValue toAmfValue(ScriptValueRefs& refs, mvmplus::Atom value);
// The peer's value as a script value of the toplevel: undefined for unknown kinds; the older XML
// documents, XML, dates (the time clipped to whole milliseconds, NaN beyond 8.64e15), arrays,
// objects (the class by its alias, else Object, constructed without arguments; members that
// cannot be set are skipped), byte arrays, vectors (an object vector's element class by its type
// name) and dictionaries (string and object keys; other keys are dropped). Script errors of
// constructing an incoming class reach the caller.
mvmplus::Atom fromAmfValue(PlayerToplevel* toplevel, const AmfValue& value, int32_t contentVersion);
mvmplus::Atom fromAmfValue(
    PlayerToplevel* toplevel, const AmfValue& value, int32_t contentVersion, AmfValueAtoms& refs);

} // namespace tapestry

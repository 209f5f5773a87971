#pragma once

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "runtime/vm/base/Atom.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mvmplus {
class BaseObject;
class ClassClosure;
class MethodEnv;
class MethodFrame;
class String;
class Traits;
class TypedVectorObject;
class XMLListObject;
class XMLObject;
} // namespace mvmplus

namespace tapestry::model {

// What the compiled bodies of the data model share: the conversions of the reading rules, the
// construction of child objects and lists, and the element-name maps (typed access to a class's
// own slots is the kit's). Every failure is a script error raised through the running method's toplevel.

// ---- conversions of attribute text (null: the attribute is absent) ----
// parseInt with radix 0, then ToInt32 / ToUint32; absent text gives 0.
int32_t readInt(mvmplus::String* text);
uint32_t readUint(mvmplus::String* text);
// ToNumber; absent text gives 0.
double readNumber(mvmplus::String* text);
// True exactly for "true"; false exactly for "false" (absent text is true).
bool readFlagTrue(mvmplus::String* text);
bool readFlagNotFalse(mvmplus::String* text);
// The text itself; absent text gives the empty string.
mvmplus::String* readText(mvmplus::MethodFrame* frame, mvmplus::String* text);

// ---- slots (the kit's: courseplayer/kit/Slots.h) ----
using kit::baseSlotArea;
using kit::baseSlots;
using kit::classSlotArea;
using kit::classSlots;
using kit::instanceSlotArea;
using kit::instanceSlots;
using kit::storeAtom;
using kit::storeObject;
using kit::storeString;

// ---- construction ----
// The base class's constructor on `self`, with the element (or null).
void constructBase(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::XMLObject* xml);
// The base class's override of the method at `dispatchId` on `self`, with the element.
void callBaseMethod(
    mvmplus::MethodFrame* frame, mvmplus::BaseObject* self, uint32_t dispatchId, mvmplus::XMLObject* xml);
// The method at `dispatchId` of the receiver's own class, with the element.
void callMethod(mvmplus::MethodFrame* frame, mvmplus::BaseObject* self, uint32_t dispatchId, mvmplus::XMLObject* xml);
// The private list reader at `dispatchId` of the class declaring the running method, with the nodes.
void callReader(
    mvmplus::MethodFrame* frame, mvmplus::BaseObject* self, uint32_t dispatchId, mvmplus::XMLListObject* nodes);
// The method without arguments at `dispatchId`: of the receiver's own class (virtual), or of the
// base class of the class declaring the running method.
void callMethod(mvmplus::MethodFrame* frame, mvmplus::BaseObject* self, uint32_t dispatchId);
void callBaseMethod(mvmplus::MethodFrame* frame, mvmplus::BaseObject* self, uint32_t dispatchId);
// The static method at `dispatchId` of the class declaring the running method (no arguments).
void callOwnStatic(mvmplus::MethodEnv* env, uint32_t dispatchId);
// The class object of class number `number` of the running method's library (the kit's).
using kit::classOf;
// The class object declaring the running method (TypeError 1009 when its definition holds none).
mvmplus::ClassClosure* declaringClass(mvmplus::MethodFrame* frame);
// new C(node) for class number `number`.
mvmplus::BaseObject* construct(mvmplus::MethodFrame* frame, uint32_t number, mvmplus::XMLObject* node);

// ---- lists (null when the nodes are none: the field then keeps its value) ----
// A new Vector.<item class> of `length` default items.
mvmplus::TypedVectorObject* newVector(mvmplus::MethodFrame* frame, mvmplus::Atom itemClass, uint32_t length);
// A Vector.<C> of class number `number`, item i constructed from node i.
mvmplus::BaseObject* readList(mvmplus::MethodFrame* frame, mvmplus::XMLListObject* nodes, uint32_t number);
// What a mapped list does with a node whose name its map lacks (and that has no fallback class).
enum class Unmapped {
    Fails, // TypeError 1007 out of the list's constructor
    Skipped, // one debug-trace line names it; the list goes on without it
};
// A Vector.<C> of class number `number`, item i constructed by the class that `map` holds for the
// name of node i; a name the map lacks constructs `fallback` when it is given, else is handled as
// `unmapped` says (a text node's name is looked up as "null"). Null when no item is left.
mvmplus::BaseObject* readMappedList(mvmplus::MethodFrame* frame, mvmplus::XMLListObject* nodes, uint32_t number,
    mvmplus::Atom map, const uint32_t* fallback, Unmapped unmapped = Unmapped::Fails);
// A Vector.<String>, item i the text content of node i.
mvmplus::BaseObject* readTextList(mvmplus::MethodFrame* frame, mvmplus::XMLListObject* nodes);

// One line of the course's debug trace (the registry's debug_trace).
void debugTrace(mvmplus::MethodFrame* frame, const std::string& line);

// ---- element-name maps ----
struct MapEntry {
    const char* name;
    uint32_t classNumber;
};
// A plain object holding each name with its class.
mvmplus::Atom newClassMap(mvmplus::MethodFrame* frame, const MapEntry* entries, size_t count);

} // namespace tapestry::model

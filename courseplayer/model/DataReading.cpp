/*
 * Turns the XML of the course data into script values: attribute text into numbers, flags and
 * strings, and child nodes into objects held in typed vectors. The list readers first settle the
 * item classes, then make the vector at its final length, then construct an item from each node
 * kept, in document order. Calls on objects go by dispatch id, either through the receiver's own
 * method table or through the base of the running method's class. Argument arrays carry the
 * receiver, or the class being constructed, in slot 0.
 */
#include "courseplayer/model/DataReading.h"

#include "courseplayer/kit/Members.h"
#include "courseplayer/model/ModelRoles.h"
#include "courseplayer/model/XmlReading.h"
#include "generated/builtin/BuiltinLibraryScripts.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotObjects.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "runtime/vm/support/AotTypeApplication.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace tapestry::model {

using namespace mvmplus;

namespace {

Atom constructWith(MethodFrame* frame, Atom cls, XMLObject* node)
{
    // The count passed to aotConstruct includes the class in slot 0, while the counts given to
    // coerceEnter below leave the receiver out. The node must not be null.
    Atom arguments[2] = { cls, node->toAtom() };
    return aotConstruct(frame, cls, 2, arguments);
}

} // namespace

// ---- conversions ----

int32_t readInt(String* text)
{
    // Radix 0 lets the text choose its base, and parsing stops at the first character that does
    // not fit: "12px" gives 12 and "0x1F" gives 31. Text without a leading number gives NaN, which
    // becomes 0.
    return text ? doubleToInt32(builtin::native::global_parseInt(undefinedAtom, text, 0)) : 0;
}

uint32_t readUint(String* text)
{
    // The cast restores the upper half of the range: "4294967295" passes through -1 and comes back
    // as 4294967295. A negative text wraps the same way, so "-1" gives that value too.
    return text ? static_cast<uint32_t>(doubleToInt32(builtin::native::global_parseInt(undefinedAtom, text, 0))) : 0;
}

// The whole text must be a number here: "12px" gives NaN, where readInt gives 12, and the NaN
// reaches the caller.
double readNumber(String* text) { return text ? text->toNumber() : 0; }

// The match is exact, so "True" and "1" count as false.
bool readFlagTrue(String* text) { return text && text->equalsLatin1("true"); }

// Only the exact word turns the flag off: "False" and "0" still read as true.
bool readFlagNotFalse(String* text) { return !text || !text->equalsLatin1("false"); }

String* readText(MethodFrame* frame, String* text) { return text ? text : frame->env()->core()->emptyString(); }

// ---- construction ----

void constructBase(MethodEnv* env, BaseObject* self, XMLObject* xml)
{
    Atom arguments[2] = { self->toAtom(), xml ? xml->toAtom() : nullObjectAtom };
    // The base is taken from the running method's class, not from the receiver's. With C extending
    // B extending A, B's constructor running on a C must reach A; starting from the object's class
    // would find B again and never end.
    env->vtable()->base()->init()->coerceEnter(1, arguments);
}

void callBaseMethod(MethodFrame* frame, BaseObject* self, uint32_t dispatchId, XMLObject* xml)
{
    Atom arguments[2] = { self->toAtom(), xml ? xml->toAtom() : nullObjectAtom };
    // An override keeps the dispatch id of the method it overrides, so the same id finds the
    // base's version in the base's table.
    frame->env()->vtable()->base()->methodEnv(dispatchId)->coerceEnter(1, arguments);
}

void callMethod(MethodFrame* frame, BaseObject* self, uint32_t dispatchId, XMLObject* xml)
{
    Atom arguments[2] = { self->toAtom(), xml ? xml->toAtom() : nullObjectAtom };
    // The lookup starts at the receiver, so a subclass's override runs. The qdDataBase constructor
    // depends on this to reach the ParseXMLData of the object being built.
    aotMethodOfAtom(frame, dispatchId, self->toAtom())->coerceEnter(1, arguments);
}

void callReader(MethodFrame* frame, BaseObject* self, uint32_t dispatchId, XMLListObject* nodes)
{
    Atom arguments[2] = { self->toAtom(), nodes ? nodes->toAtom() : nullObjectAtom };
    aotMethodOfAtom(frame, dispatchId, self->toAtom())->coerceEnter(1, arguments);
}

void callMethod(MethodFrame* frame, BaseObject* self, uint32_t dispatchId)
{
    Atom arguments[1] = { self->toAtom() };
    aotMethodOfAtom(frame, dispatchId, self->toAtom())->coerceEnter(0, arguments);
}

void callBaseMethod(MethodFrame* frame, BaseObject* self, uint32_t dispatchId)
{
    Atom arguments[1] = { self->toAtom() };
    frame->env()->vtable()->base()->methodEnv(dispatchId)->coerceEnter(0, arguments);
}

void callOwnStatic(MethodEnv* env, uint32_t dispatchId)
{
    // The caller has only the environment, so a frame is opened here for the class lookup and the
    // call.
    MethodFrame frame(env->core(), env);
    ClassClosure* cls = declaringClass(&frame);
    Atom arguments[1] = { cls->toAtom() };
    aotMethodOfAtom(&frame, dispatchId, cls->toAtom())->coerceEnter(0, arguments);
}

ClassClosure* declaringClass(MethodFrame* frame)
{
    // The traits come from the method, so an inherited method running on a subclass instance still
    // gets the class that declares it.
    ClassClosure* cls = builtin::readClass(frame, frame->env()->method()->declaringTraits());
    if (!cls)
        frame->env()->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return cls;
}

BaseObject* construct(MethodFrame* frame, uint32_t number, XMLObject* node)
{
    ClassClosure* cls = classOf(frame, number);
    // A class that is not found goes on as null, leaving aotConstruct to deal with it.
    return atomObject(constructWith(frame, cls ? cls->toAtom() : nullObjectAtom, node));
}

// ---- lists ----

TypedVectorObject* newVector(MethodFrame* frame, Atom itemClass, uint32_t length)
{
    MethodEnv* env = frame->env();
    Atom typeArguments[2] = { env->toplevel()->builtinClass(kClassVector)->toAtom(), itemClass };
    // Vector is applied to the item class first; the resulting type is then constructed like any
    // other class.
    Atom type = aotApplyType(frame, 2, typeArguments);
    // Making the vector at full length lets the readers fill it by index without growing it.
    Atom arguments[2] = { type, uintAtom(env->core(), length) };
    return static_cast<TypedVectorObject*>(atomObject(aotConstruct(frame, type, 2, arguments)));
}

BaseObject* readList(MethodFrame* frame, XMLListObject* nodes, uint32_t number)
{
    uint32_t count = nodes ? nodes->length() : 0;
    if (!count)
        return nullptr;
    ClassClosure* cls = classOf(frame, number);
    Atom classAtom = cls ? cls->toAtom() : nullObjectAtom;
    TypedVectorObject* list = newVector(frame, classAtom, count);
    for (uint32_t i = 0; i < count; ++i)
        list->setAt(i, constructWith(frame, classAtom, nodes->itemAt(i)));
    return list;
}

BaseObject* readMappedList(
    MethodFrame* frame, XMLListObject* nodes, uint32_t number, Atom map, const uint32_t* fallback, Unmapped unmapped)
{
    uint32_t count = nodes ? nodes->length() : 0;
    if (!count)
        return nullptr;
    MethodEnv* env = frame->env();
    // The class of each node first, so that the list is made at the length of the nodes it keeps.
    // The classes stay on the stack, where the collector sees them.
    tbgc::GCStackArray<Atom> classes(env->core()->gc(), count);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        XMLObject* node = nodes->itemAt(i);
        // The map is keyed by public local names: an element in a namespace finds nothing, and a
        // text node's missing name reads as "null".
        String* name = hasNamespace(node) ? nullptr : localName(node);
        if (!name)
            name = env->core()->internConstantString("null");
        Atom cls = undefinedAtom;
        if (!hasNamespace(node)) {
            Multiname key(env->method()->pool()->publicNamespace(), env->core()->internString(name));
            // A name missing from the map leaves undefined here, which the tests below treat like
            // null.
            cls = aotGetProperty(frame, &key, map);
        }
        // The fallback is tried before the skip test, so a node with a usable fallback class is
        // kept even under Skipped.
        if (atomIsNullOrUndefined(cls) && fallback) {
            ClassClosure* base = classOf(frame, *fallback);
            cls = base ? base->toAtom() : nullObjectAtom;
        }
        if (atomIsNullOrUndefined(cls) && unmapped == Unmapped::Skipped) {
            std::string text;
            appendStringText(text, name);
            debugTrace(frame, "WARNING: unknown element <" + text + "> skipped");
            classes[i] = undefinedAtom;
            continue;
        }
        // Under Fails, a node without a class is still counted, and its empty class reaches the
        // constructor call in the second pass, where the error arises.
        classes[i] = cls;
        ++kept;
    }
    if (!kept)
        return nullptr;
    ClassClosure* itemClass = classOf(frame, number);
    TypedVectorObject* list = newVector(frame, itemClass ? itemClass->toAtom() : nullObjectAtom, kept);
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // This test must agree with the first pass, or the index would no longer match the length
        // made from `kept`. With three nodes and the middle one skipped, `kept` is 2 and nodes 0
        // and 2 fill items 0 and 1.
        bool skipped = unmapped == Unmapped::Skipped && atomIsNullOrUndefined(classes[i]);
        if (!skipped)
            list->setAt(at++, constructWith(frame, classes[i], nodes->itemAt(i)));
    }
    return list;
}

void debugTrace(MethodFrame* frame, const std::string& line)
{
    MvmCore* core = frame->env()->core();
    Atom registry = classOf(frame, tapestry::course::classFor(tapestry::course::ModelRole::Registry))->toAtom();
    // The method is found by its public name at run time, so renaming it in the registry breaks
    // this call without a compile error.
    kit::callAbove(frame->env(), registry, "debug_trace", { stringAtom(core->newStringLatin1(line.c_str())) });
}

BaseObject* readTextList(MethodFrame* frame, XMLListObject* nodes)
{
    uint32_t count = nodes ? nodes->length() : 0;
    if (!count)
        return nullptr;
    Atom stringClass = frame->env()->toplevel()->builtinClass(kClassString)->toAtom();
    TypedVectorObject* list = newVector(frame, stringClass, count);
    // Strings need no constructor call: the text content is stored directly as the item.
    for (uint32_t i = 0; i < count; ++i)
        list->setAt(i, stringAtom(textContent(frame, nodes->itemAt(i))));
    return list;
}

// ---- maps ----

Atom newClassMap(MethodFrame* frame, const MapEntry* entries, size_t count)
{
    // On the stack, where the collector sees the names and classes until the object holds them.
    std::array<Atom, 256> pairs {};
    // Each entry takes two slots, so a map can have at most 128 entries.
    assert(count * 2 <= pairs.size() && "an element-name map larger than the reader expects");
    MvmCore* core = frame->env()->core();
    for (size_t i = 0; i < count; ++i) {
        ClassClosure* cls = classOf(frame, entries[i].classNumber);
        pairs[2 * i] = stringAtom(core->internConstantString(entries[i].name));
        // Names and classes alternate: entry 3 fills slots 6 and 7. A class not found is stored as
        // null, which readMappedList handles like a missing name.
        pairs[2 * i + 1] = cls ? cls->toAtom() : nullObjectAtom;
    }
    return aotNewObject(frame, static_cast<int32_t>(count * 2), pairs.data())->toAtom();
}

} // namespace tapestry::model

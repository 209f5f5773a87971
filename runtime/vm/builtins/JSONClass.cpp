/*
 * Connects the script class JSON to its native code: the class object keeps the namespace that
 * serializing needs, while parsing and stringifying are handed to JsonParser and a JsonSerializer
 * made for each call.
 */
#include "runtime/vm/builtins/JSONClass.h"

#include "generated/builtin/BuiltinLibrary/JSON.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/JsonParser.h"
#include "runtime/vm/builtins/JsonSerializer.h"
#include "runtime/vm/core/Namespace.h"

namespace mvmplus {

JSONClass::JSONClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

JSONClass::~JSONClass() { tbgc::gcReleaseSlot(&m_slots.as3ns); }

bool JSONClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    ClassClosure::gcTrace(gc, cursor);
    // A further counted slot would need marking here and releasing in the destructor.
    gc->markObject(m_slots.as3ns);
    return false;
}

} // namespace mvmplus

namespace mvmplus::builtin::native {

// The text must not be null, as the parser reads its width first.
Atom JSON_static_parseCore(JSONClass* self, String* text) { return JsonParser::parse(self->toplevel(), text); }

String* JSON_static_stringifySpecializedToString(
    JSONClass* self, Atom value, ArrayObject* replacerArray, FunctionObject* replacerFunction, String* gap)
{
    JsonSerializer serializer(
        self->toplevel(), self->m_slots.as3ns, replacerArray, functionValue(replacerFunction), gap);
    // Null when the final value is undefined, a namespace or a function.
    return serializer.stringify(value);
}

} // namespace mvmplus::builtin::native

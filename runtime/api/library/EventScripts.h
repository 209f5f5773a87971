#pragma once

#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/vm/base/Atom.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tapestry {

// One line of an HTTP response's header block: the name as written, the value trimmed.
struct HttpHeader {
    std::u16string name;
    std::u16string value;
};

// The value without its leading and trailing blanks and tabs.
std::u16string trimHeaderValue(std::u16string_view value);
// The header lines of a block of lines each ended by "\r\n": a line is split at its first colon;
// a line without one is skipped; the name is kept as written.
std::vector<HttpHeader> parseHttpHeaders(std::u16string_view headers);

} // namespace tapestry

namespace mvmplus {
class BaseObject;
class MethodEnv;
class String;
} // namespace mvmplus

namespace tapestry {
class EventObject;
}

// What the compiled bodies of the event classes share.
namespace mvmplus::api::compiled::events {

// A counted reference stored into a script slot.
template <class T> void storeRef(T*& slot, T* value)
{
    tbgc::gcStoreCountedRefAt(&slot, reinterpret_cast<uintptr_t>(value));
}
Atom boolAtom(bool value);
Atom stringOrNull(String* value);
template <class T> Atom objectOrNull(T* value) { return value ? value->toAtom() : nullObjectAtom; }
Atom number(tapestry::EventObject* self, double value);
// The most arguments constructApi passes (more raise ArgumentError 1063).
inline constexpr size_t kMostConstructArguments = 31;
// A new instance of API class `number` in the toplevel of `self`, made with the arguments (its public
// constructor).
Atom constructApi(BaseObject* self, uint32_t number, std::initializer_list<Atom> arguments = {});
Atom constructApi(BaseObject* self, uint32_t number, const Atom* arguments, size_t count);
// A late-bound call of a public method of the receiver (TypeError 1009 on null).
Atom callPublic(BaseObject* self, Atom receiver, const char* name, std::initializer_list<Atom> arguments = {});
// The same for an event class.
tapestry::EventObject* constructEvent(
    tapestry::EventObject* self, uint32_t number, std::initializer_list<Atom> arguments);
// formatToString with literal names.
String* describe(
    tapestry::EventObject* self, const char* className, std::initializer_list<const char*> names, MethodEnv* env);

} // namespace mvmplus::api::compiled::events

// The plain accessors of the event classes' compiled halves (expanded in
// mvmplus::api::compiled, where `events::storeRef` is in scope): a getter reads its field; a setter, where there is
// one, writes it and does nothing else.
#define TAPESTRY_GET(Class, Type, name, field)                                                                         \
    Type Class##_##name##_get(generated::Class##Object* self, MethodEnv*) { return self->m_slots.field; }
#define TAPESTRY_VALUE_FIELD(Class, Type, name, field)                                                                 \
    TAPESTRY_GET(Class, Type, name, field)                                                                             \
    void Class##_##name##_set(generated::Class##Object* self, Type value, MethodEnv*) { self->m_slots.field = value; }
#define TAPESTRY_REF_FIELD(Class, Type, name, field)                                                                   \
    TAPESTRY_GET(Class, Type*, name, field)                                                                            \
    void Class##_##name##_set(generated::Class##Object* self, Type* value, MethodEnv*)                                 \
    {                                                                                                                  \
        storeRef(self->m_slots.field, value);                                                                          \
    }
#define TAPESTRY_ATOM_FIELD(Class, name, field)                                                                        \
    TAPESTRY_GET(Class, Atom, name, field)                                                                             \
    void Class##_##name##_set(generated::Class##Object* self, Atom value, MethodEnv*)                                  \
    {                                                                                                                  \
        atomStoreBarrier(self->core()->gc(), self, &self->m_slots.field, value);                                       \
    }

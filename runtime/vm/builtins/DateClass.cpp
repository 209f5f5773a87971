#include "runtime/vm/builtins/DateClass.h"

#include "generated/builtin/BuiltinLibrary/Date.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/DateObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

namespace mvmplus {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kDeclaredConstructorParameters = 7;

String* dateText(MvmCore* core, const DateTime& date, int32_t selector)
{
    char16_t buffer[DateTime::kTextCapacity];
    int32_t length = 0;
    date.toString(buffer, selector, length);
    return core->newStringUTF16(buffer, length);
}

double parseString(String* text)
{
    std::u16string units(static_cast<size_t>(text->length()), u'\0');
    for (int32_t i = 0; i < text->length(); ++i)
        units[static_cast<size_t>(i)] = text->charCodeAtUnchecked(i);
    return parseDateString(units.data(), text->length());
}

} // namespace

DateObject::DateObject(VTable* vtable, BaseObject* delegate, double time)
    : BaseObject(vtable, delegate)
    , m_date(time)
{
}

DateObject::~DateObject() { m_date = DateTime(0.0); }

void DateObject::format(std::string& out) const
{
    char16_t buffer[DateTime::kTextCapacity];
    int32_t length = 0;
    m_date.toString(buffer, 0, length);
    out += '<';
    for (int32_t i = 0; i < length; ++i)
        out += static_cast<char>(buffer[i]);
    char address[2 * sizeof(uintptr_t) + 1];
    std::snprintf(address, sizeof address, "%llx",
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this) | kAtomObject));
    out += ">@";
    out += address;
}

DateClass::DateClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    MvmCore* owner = core();
    BaseObject* objectPrototype = toplevel()->objectClass()->prototype();
    CallStackNode samplerFrame(owner, pseudoFrameName(owner, "Date"));
    VTable* instances = ivtable();
    void* memory = BaseObject::allocate(owner->gc(), instances->traits()->totalSize());
    setPrototype(::new (memory) DateObject(instances, objectPrototype, kNaN));
}

DateObject* DateClass::newDate(double time)
{
    VTable* instances = ivtable();
    void* memory = BaseObject::allocate(core()->gc(), instances->traits()->totalSize());
    return ::new (memory) DateObject(instances, prototype(), time);
}

Atom DateClass::construct(int32_t argc, Atom* argv)
{
    double time;
    if (argc == 0) {
        time = DateTime().getTime();
    } else if (argc == 1) {
        Atom value = argv[1];
        bool isText = atomIsString(value) && atomString(value);
        time = TimeClip(isText ? parseString(atomString(value)) : atomToNumber(value));
    } else {
        double fields[kDeclaredConstructorParameters] = { kNaN, kNaN, 1, 0, 0, 0, 0 };
        for (int32_t i = 0; i < std::min(argc, kDeclaredConstructorParameters); ++i)
            fields[i] = atomToNumber(argv[i + 1]);
        time = DateTime(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], false).getTime();
    }
    Atom date = newDate(time)->toAtom();
    argv[0] = date;
    // Arguments past the declared ones are not used.
    if (MethodEnv* init = ivtable()->init())
        init->coerceEnter(std::min(argc, kDeclaredConstructorParameters), argv);
    return date;
}

Atom DateClass::call(int32_t, Atom*) { return stringAtom(dateText(core(), DateTime(), 0)); }

namespace builtin::native {

namespace {

// The field setters: the arguments, converted one by one with ToNumber, fill the fields from
// `field` on (1 year ... 7 milliseconds, negative for UTC); a NaN makes the date invalid at once.
double setFields(DateObject* self, int32_t field, const Atom* arguments, uint32_t count)
{
    double fields[8] = { kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN };
    bool utc = field < 0;
    int32_t first = utc ? -field : field;
    for (uint32_t i = 0; i < count && first + static_cast<int32_t>(i) <= 7; ++i) {
        double value = atomToNumber(arguments[i]);
        if (std::isnan(value)) {
            self->m_date.setTime(kNaN);
            return kNaN;
        }
        fields[first + static_cast<int32_t>(i)] = value;
    }
    if (first <= 3)
        self->m_date.setDateFields(fields[1], fields[2], fields[3], utc);
    else
        self->m_date.setTimeFields(fields[4], fields[5], fields[6], fields[7], utc);
    return self->m_date.getTime();
}

} // namespace

double Date_static_parse(DateClass* self, Atom s) { return parseString(atomToString(self->core(), s)); }

double Date_static_UTC(
    DateClass*, Atom year, Atom month, Atom date, Atom hours, Atom minutes, Atom seconds, Atom ms, Atom*, uint32_t)
{
    double fields[7];
    const Atom arguments[7] = { year, month, date, hours, minutes, seconds, ms };
    for (int32_t i = 0; i < 7; ++i)
        fields[i] = atomToNumber(arguments[i]);
    return DateTime(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], true).getTime();
}

double Date_valueOf(DateObject* self) { return self->m_date.getTime(); }

String* Date__toString(DateObject* self, int32_t index) { return dateText(self->core(), self->m_date, index); }

double Date__setTime(DateObject* self, double value)
{
    self->m_date.setTime(value);
    return self->m_date.getTime();
}

double Date__get(DateObject* self, int32_t index) { return self->m_date.getDateProperty(index); }

#define MVMPLUS_DATE_GETTER(Name, selector)                                                                            \
    double Date_##Name(DateObject* self) { return self->m_date.getDateProperty(selector); }
MVMPLUS_DATE_GETTER(getUTCFullYear, 0)
MVMPLUS_DATE_GETTER(getUTCMonth, 1)
MVMPLUS_DATE_GETTER(getUTCDate, 2)
MVMPLUS_DATE_GETTER(getUTCDay, 3)
MVMPLUS_DATE_GETTER(getUTCHours, 4)
MVMPLUS_DATE_GETTER(getUTCMinutes, 5)
MVMPLUS_DATE_GETTER(getUTCSeconds, 6)
MVMPLUS_DATE_GETTER(getUTCMilliseconds, 7)
MVMPLUS_DATE_GETTER(getFullYear, 8)
MVMPLUS_DATE_GETTER(getMonth, 9)
MVMPLUS_DATE_GETTER(getDate, 10)
MVMPLUS_DATE_GETTER(getDay, 11)
MVMPLUS_DATE_GETTER(getHours, 12)
MVMPLUS_DATE_GETTER(getMinutes, 13)
MVMPLUS_DATE_GETTER(getSeconds, 14)
MVMPLUS_DATE_GETTER(getMilliseconds, 15)
MVMPLUS_DATE_GETTER(getTimezoneOffset, 16)
MVMPLUS_DATE_GETTER(getTime, 17)
#undef MVMPLUS_DATE_GETTER

#define MVMPLUS_DATE_SETTER(Name, field)                                                                               \
    double Date__##Name(DateObject* self, Atom* rest, uint32_t restCount)                                              \
    {                                                                                                                  \
        return setFields(self, field, rest, restCount);                                                                \
    }
MVMPLUS_DATE_SETTER(setFullYear, 1)
MVMPLUS_DATE_SETTER(setMonth, 2)
MVMPLUS_DATE_SETTER(setDate, 3)
MVMPLUS_DATE_SETTER(setHours, 4)
MVMPLUS_DATE_SETTER(setMinutes, 5)
MVMPLUS_DATE_SETTER(setSeconds, 6)
MVMPLUS_DATE_SETTER(setMilliseconds, 7)
MVMPLUS_DATE_SETTER(setUTCFullYear, -1)
MVMPLUS_DATE_SETTER(setUTCMonth, -2)
MVMPLUS_DATE_SETTER(setUTCDate, -3)
MVMPLUS_DATE_SETTER(setUTCHours, -4)
MVMPLUS_DATE_SETTER(setUTCMinutes, -5)
MVMPLUS_DATE_SETTER(setUTCSeconds, -6)
MVMPLUS_DATE_SETTER(setUTCMilliseconds, -7)
#undef MVMPLUS_DATE_SETTER

} // namespace builtin::native

} // namespace mvmplus

// Compiled bodies of Date: the constructor, the class initialiser with the prototype functions it
// stores, the MW3 methods that are not native and the property accessors. All of them forward to
// the natives; Date is final, so the methods they name are Date's own.

#include "generated/builtin/BuiltinLibrary/Date.h"
#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "runtime/vm/builtins/DateClass.h"
#include "runtime/vm/builtins/DateObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotFunctions.h"
#include "runtime/vm/support/AotPropertyAccess.h"

namespace mvmplus::builtin::compiled {

namespace {

// The receiver of a prototype function coerced to Date: TypeError 1034 for another type, 1009 or
// 1010 for null or undefined.
DateObject* dateReceiver(MethodEnv* env, Atom self)
{
    // Date's traits are looked up by class number in the pool of env's method, so env has to
    // belong to the builtin library; in another pool the number would mean another class.
    Traits* dateTraits = env->method()->pool()->getClassTraits(ClassNumber::Date)->instanceTraits();
    // Called for its check alone: a value of another type raises here, and the receiver is used
    // afterwards as it came in.
    aotCoerceObject(env, self, dateTraits);
    // Null and undefined get past the coercion, so they need this second test before the atom is
    // unpacked.
    if (atomIsNullOrUndefined(self))
        aotThrowNullOrUndefined(env, self);
    // The static cast checks nothing itself; it relies on the two steps above having left nothing
    // but a Date.
    return static_cast<DateObject*>(atomObject(self));
}

// Natives give a double, while prototype functions return atoms. setOneField uses the same boxing
// in the other direction, to pass a double as an argument.
Atom numberResult(MethodEnv* env, double value) { return aotDoubleToAtom(env->core(), value); }

// A field setter given one value, as the accessors call it.
using FieldSetter = double (*)(DateObject*, Atom*, uint32_t);
// Lets a property assignment reuse the native behind a set* method. Assigning 5 to hours makes a
// one-atom array holding 5 and calls Date__setHours with a count of 1, just as setHours(5) would.
void setOneField(DateObject* self, FieldSetter setter, double value, MethodEnv* env)
{
    Atom argument = numberResult(env, value);
    // The count of 1 tells the native that the optional later fields were not given. The number it
    // returns is dropped, since an assignment has no use for it.
    setter(self, &argument, 1);
}

} // namespace

// The time value is in place before this runs (the class object sets it); Object's constructor
// remains.
void Date_constructor(DateObject* self, Atom, Atom, Atom, Atom, Atom, Atom, Atom, MethodEnv* env)
{
    // The seven date arguments are not looked at here; the base initialiser gets the receiver and
    // nothing else.
    Atom argv[1] = { self->toAtom() };
    // The base is reached through the vtable of env, so env must be that of Date's own
    // constructor. The count is 0 because coerceEnter does not count the receiver.
    env->vtable()->base()->init()->coerceEnter(0, argv);
}

// `length` 7; the prototype functions in order, then every prototype property made not enumerable.
void Date_classInit(DateClass* self, MethodEnv* env)
{
    // The frame comes first, as the helpers below all take it and reach env and the core through
    // it.
    MethodFrame frame(env->core(), env);
    initClassLength(&frame, self, 7);
    // Read once and reused for the whole table; readPrototype raises for null or undefined, so the
    // loop needs no check.
    Atom prototype = readPrototype(&frame, self);

    // The macro makes the method id and the property name from one token, so the two cannot drift
    // apart: setTime yields MethodId::Date_classInit_prototype_setTime and "setTime". An entry
    // whose name has no such id does not compile.
    static const struct {
        uint32_t methodId;
        const char* name;
    } functions[] = {
#define MVMPLUS_DATE_FUNCTION(name) { MethodId::Date_classInit_prototype_##name, #name }
        MVMPLUS_DATE_FUNCTION(setTime),
        MVMPLUS_DATE_FUNCTION(valueOf),
        MVMPLUS_DATE_FUNCTION(toString),
        MVMPLUS_DATE_FUNCTION(toDateString),
        MVMPLUS_DATE_FUNCTION(toTimeString),
        MVMPLUS_DATE_FUNCTION(toLocaleString),
        MVMPLUS_DATE_FUNCTION(toLocaleDateString),
        MVMPLUS_DATE_FUNCTION(toLocaleTimeString),
        MVMPLUS_DATE_FUNCTION(toUTCString),
        MVMPLUS_DATE_FUNCTION(toJSON),
        MVMPLUS_DATE_FUNCTION(getUTCFullYear),
        MVMPLUS_DATE_FUNCTION(getUTCMonth),
        MVMPLUS_DATE_FUNCTION(getUTCDate),
        MVMPLUS_DATE_FUNCTION(getUTCDay),
        MVMPLUS_DATE_FUNCTION(getUTCHours),
        MVMPLUS_DATE_FUNCTION(getUTCMinutes),
        MVMPLUS_DATE_FUNCTION(getUTCSeconds),
        MVMPLUS_DATE_FUNCTION(getUTCMilliseconds),
        MVMPLUS_DATE_FUNCTION(getFullYear),
        MVMPLUS_DATE_FUNCTION(getMonth),
        MVMPLUS_DATE_FUNCTION(getDate),
        MVMPLUS_DATE_FUNCTION(getDay),
        MVMPLUS_DATE_FUNCTION(getHours),
        MVMPLUS_DATE_FUNCTION(getMinutes),
        MVMPLUS_DATE_FUNCTION(getSeconds),
        MVMPLUS_DATE_FUNCTION(getMilliseconds),
        MVMPLUS_DATE_FUNCTION(getTimezoneOffset),
        MVMPLUS_DATE_FUNCTION(getTime),
        MVMPLUS_DATE_FUNCTION(setFullYear),
        MVMPLUS_DATE_FUNCTION(setMonth),
        MVMPLUS_DATE_FUNCTION(setDate),
        MVMPLUS_DATE_FUNCTION(setHours),
        MVMPLUS_DATE_FUNCTION(setMinutes),
        MVMPLUS_DATE_FUNCTION(setSeconds),
        MVMPLUS_DATE_FUNCTION(setMilliseconds),
        MVMPLUS_DATE_FUNCTION(setUTCFullYear),
        MVMPLUS_DATE_FUNCTION(setUTCMonth),
        MVMPLUS_DATE_FUNCTION(setUTCDate),
        MVMPLUS_DATE_FUNCTION(setUTCHours),
        MVMPLUS_DATE_FUNCTION(setUTCMinutes),
        MVMPLUS_DATE_FUNCTION(setUTCSeconds),
        MVMPLUS_DATE_FUNCTION(setUTCMilliseconds),
#undef MVMPLUS_DATE_FUNCTION
    };
    // Each entry is passed as a list of one name, so each property gets a function object of its
    // own; valueOf and getTime, for instance, are two distinct functions.
    for (const auto& function : functions)
        setPrototypeFunction(&frame, self, prototype, function.methodId, { function.name });
    // Has to stay after the loop, so that the functions just stored are among the properties it
    // treats.
    dontEnumPrototype(&frame, prototype);
}

// Takes an atom and converts it, unlike the time accessor, which already has a double. The result
// is whatever number the native gives back.
double Date_setTime(DateObject* self, Atom t, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    // The conversion follows the language's rules: the string "5" becomes 5 and undefined becomes
    // NaN. For an object it can run script code, which may throw before the date is changed.
    return native::Date__setTime(self, aotToNumber(&frame, t));
}

// Defines one text method per use. They share a single native and differ only in the selector, so
// toDateString is Date__toString with 1.
#define MVMPLUS_DATE_TEXT(Name, selector)                                                                              \
    String* Date_##Name(DateObject* self, MethodEnv*) { return native::Date__toString(self, selector); }
// The selectors 0 to 6 are an agreement with Date__toString, which picks the text by them.
// Reordering these lines is harmless, but changing a number changes what the method returns.
MVMPLUS_DATE_TEXT(toString, 0)
MVMPLUS_DATE_TEXT(toDateString, 1)
MVMPLUS_DATE_TEXT(toTimeString, 2)
MVMPLUS_DATE_TEXT(toLocaleString, 3)
MVMPLUS_DATE_TEXT(toLocaleDateString, 4)
MVMPLUS_DATE_TEXT(toLocaleTimeString, 5)
MVMPLUS_DATE_TEXT(toUTCString, 6)
#undef MVMPLUS_DATE_TEXT

// The set* methods pass on exactly the arguments of the call (their arguments object).
#define MVMPLUS_DATE_SET3(Name)                                                                                        \
    double Date_##Name(DateObject* self, Atom, Atom, Atom, Atom* arguments, uint32_t count, MethodEnv*)                \
    {                                                                                                                  \
        return native::Date__##Name(self, arguments, count);                                                           \
    }
#define MVMPLUS_DATE_SET2(Name)                                                                                        \
    double Date_##Name(DateObject* self, Atom, Atom, Atom* arguments, uint32_t count, MethodEnv*)                      \
    {                                                                                                                  \
        return native::Date__##Name(self, arguments, count);                                                           \
    }
#define MVMPLUS_DATE_SET1(Name)                                                                                        \
    double Date_##Name(DateObject* self, Atom, Atom* arguments, uint32_t count, MethodEnv*)                            \
    {                                                                                                                  \
        return native::Date__##Name(self, arguments, count);                                                           \
    }
#define MVMPLUS_DATE_SET4(Name)                                                                                        \
    double Date_##Name(DateObject* self, Atom, Atom, Atom, Atom, Atom* arguments, uint32_t count, MethodEnv*)          \
    {                                                                                                                  \
        return native::Date__##Name(self, arguments, count);                                                           \
    }
MVMPLUS_DATE_SET3(setFullYear)
MVMPLUS_DATE_SET2(setMonth)
MVMPLUS_DATE_SET1(setDate)
MVMPLUS_DATE_SET4(setHours)
MVMPLUS_DATE_SET3(setMinutes)
MVMPLUS_DATE_SET2(setSeconds)
MVMPLUS_DATE_SET1(setMilliseconds)
MVMPLUS_DATE_SET3(setUTCFullYear)
MVMPLUS_DATE_SET2(setUTCMonth)
MVMPLUS_DATE_SET1(setUTCDate)
MVMPLUS_DATE_SET4(setUTCHours)
MVMPLUS_DATE_SET3(setUTCMinutes)
MVMPLUS_DATE_SET2(setUTCSeconds)
MVMPLUS_DATE_SET1(setUTCMilliseconds)
#undef MVMPLUS_DATE_SET1
#undef MVMPLUS_DATE_SET2
#undef MVMPLUS_DATE_SET3
#undef MVMPLUS_DATE_SET4

// The accessors: a getter reads its native; a setter calls the set* method with the one value.
#define MVMPLUS_DATE_ACCESSOR(Name, Getter, Setter)                                                                    \
    double Date_##Name##_get(DateObject* self, MethodEnv*) { return native::Date_##Getter(self); }                     \
    void Date_##Name##_set(DateObject* self, double value, MethodEnv* env)                                             \
    {                                                                                                                  \
        setOneField(self, native::Date__##Setter, value, env);                                                         \
    }
MVMPLUS_DATE_ACCESSOR(fullYear, getFullYear, setFullYear)
MVMPLUS_DATE_ACCESSOR(month, getMonth, setMonth)
MVMPLUS_DATE_ACCESSOR(date, getDate, setDate)
MVMPLUS_DATE_ACCESSOR(hours, getHours, setHours)
MVMPLUS_DATE_ACCESSOR(minutes, getMinutes, setMinutes)
MVMPLUS_DATE_ACCESSOR(seconds, getSeconds, setSeconds)
MVMPLUS_DATE_ACCESSOR(milliseconds, getMilliseconds, setMilliseconds)
MVMPLUS_DATE_ACCESSOR(fullYearUTC, getUTCFullYear, setUTCFullYear)
MVMPLUS_DATE_ACCESSOR(monthUTC, getUTCMonth, setUTCMonth)
MVMPLUS_DATE_ACCESSOR(dateUTC, getUTCDate, setUTCDate)
MVMPLUS_DATE_ACCESSOR(hoursUTC, getUTCHours, setUTCHours)
MVMPLUS_DATE_ACCESSOR(minutesUTC, getUTCMinutes, setUTCMinutes)
MVMPLUS_DATE_ACCESSOR(secondsUTC, getUTCSeconds, setUTCSeconds)
MVMPLUS_DATE_ACCESSOR(millisecondsUTC, getUTCMilliseconds, setUTCMilliseconds)
#undef MVMPLUS_DATE_ACCESSOR

double Date_time_get(DateObject* self, MethodEnv*) { return native::Date_getTime(self); }

// Does not go through setOneField, because Date__setTime takes the double itself, not an array of
// atoms and a count. The returned number is dropped.
void Date_time_set(DateObject* self, double value, MethodEnv*) { native::Date__setTime(self, value); }

// timezoneOffset, day and dayUTC have a getter here and no setter, unlike the fields built with
// the accessor macro.
double Date_timezoneOffset_get(DateObject* self, MethodEnv*) { return native::Date_getTimezoneOffset(self); }

// The weekday in local time; dayUTC below reads the UTC one, and the two can differ near midnight.
double Date_day_get(DateObject* self, MethodEnv*) { return native::Date_getDay(self); }

double Date_dayUTC_get(DateObject* self, MethodEnv*) { return native::Date_getUTCDay(self); }

// The prototype functions: the receiver coerced to Date, then the method of the same name.

Atom Date_classInit_prototype_setTime(Atom self, Atom t, MethodEnv* env)
{
    // The receiver is coerced before Date_setTime is entered, so a wrong receiver raises before t
    // is converted and none of t's script code has run by then.
    return numberResult(env, Date_setTime(dateReceiver(env, self), t, env));
}

// The key argument is ignored. The text is that of toString, selector 0, and not the ISO form that
// standard JavaScript uses for dates in JSON.
Atom Date_classInit_prototype_toJSON(Atom self, String*, MethodEnv* env)
{
    // Calls Date's own toString directly, so a toString that script has put on the prototype or
    // the object does not affect the result.
    return stringAtom(Date_toString(dateReceiver(env, self), env));
}

// Wraps the class method of the same name, which must already be defined above. For toUTCString
// the path is receiver check, Date_toUTCString, then Date__toString with selector 6, and the
// String is boxed as an atom.
#define MVMPLUS_DATE_PROTOTYPE_TEXT(Name)                                                                              \
    Atom Date_classInit_prototype_##Name(Atom self, MethodEnv* env)                                                    \
    {                                                                                                                  \
        return stringAtom(Date_##Name(dateReceiver(env, self), env));                                                  \
    }
// These are the seven names from the selector list above. toJSON is written out separately because
// it takes an extra parameter. The number and setter groups that follow check the receiver in the
// same way but call the natives directly, with the setters handing over the caller's atoms and
// count unconverted.
MVMPLUS_DATE_PROTOTYPE_TEXT(toString)
MVMPLUS_DATE_PROTOTYPE_TEXT(toDateString)
MVMPLUS_DATE_PROTOTYPE_TEXT(toTimeString)
MVMPLUS_DATE_PROTOTYPE_TEXT(toLocaleString)
MVMPLUS_DATE_PROTOTYPE_TEXT(toLocaleDateString)
MVMPLUS_DATE_PROTOTYPE_TEXT(toLocaleTimeString)
MVMPLUS_DATE_PROTOTYPE_TEXT(toUTCString)
#undef MVMPLUS_DATE_PROTOTYPE_TEXT

#define MVMPLUS_DATE_PROTOTYPE_NUMBER(Name)                                                                            \
    Atom Date_classInit_prototype_##Name(Atom self, MethodEnv* env)                                                    \
    {                                                                                                                  \
        return numberResult(env, native::Date_##Name(dateReceiver(env, self)));                                        \
    }
MVMPLUS_DATE_PROTOTYPE_NUMBER(valueOf)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getUTCFullYear)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getUTCMonth)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getUTCDate)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getUTCDay)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getUTCHours)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getUTCMinutes)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getUTCSeconds)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getUTCMilliseconds)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getFullYear)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getMonth)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getDate)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getDay)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getHours)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getMinutes)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getSeconds)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getMilliseconds)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getTimezoneOffset)
MVMPLUS_DATE_PROTOTYPE_NUMBER(getTime)
#undef MVMPLUS_DATE_PROTOTYPE_NUMBER

#define MVMPLUS_DATE_PROTOTYPE_SETTER(Name)                                                                            \
    Atom Date_classInit_prototype_##Name(Atom self, Atom* arguments, uint32_t count, MethodEnv* env)                   \
    {                                                                                                                  \
        return numberResult(env, native::Date__##Name(dateReceiver(env, self), arguments, count));                     \
    }
MVMPLUS_DATE_PROTOTYPE_SETTER(setFullYear)
MVMPLUS_DATE_PROTOTYPE_SETTER(setMonth)
MVMPLUS_DATE_PROTOTYPE_SETTER(setDate)
MVMPLUS_DATE_PROTOTYPE_SETTER(setHours)
MVMPLUS_DATE_PROTOTYPE_SETTER(setMinutes)
MVMPLUS_DATE_PROTOTYPE_SETTER(setSeconds)
MVMPLUS_DATE_PROTOTYPE_SETTER(setMilliseconds)
MVMPLUS_DATE_PROTOTYPE_SETTER(setUTCFullYear)
MVMPLUS_DATE_PROTOTYPE_SETTER(setUTCMonth)
MVMPLUS_DATE_PROTOTYPE_SETTER(setUTCDate)
MVMPLUS_DATE_PROTOTYPE_SETTER(setUTCHours)
MVMPLUS_DATE_PROTOTYPE_SETTER(setUTCMinutes)
MVMPLUS_DATE_PROTOTYPE_SETTER(setUTCSeconds)
MVMPLUS_DATE_PROTOTYPE_SETTER(setUTCMilliseconds)
#undef MVMPLUS_DATE_PROTOTYPE_SETTER

} // namespace mvmplus::builtin::compiled

// Date as scripts see it: its script run on first lookup, construction and calls of the class, the
// statics, the accessors and MW3 methods, and the prototype functions.

#include "generated/builtin/BuiltinLibrary/Date.h"
#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/builtins/DateClass.h"
#include "runtime/vm/builtins/DateObject.h"
#include "tests/runtime/vm/library/LibraryScriptTest.h"
#include "tests/support/ScopedTimeZone.h"

#include <cmath>
#include <limits>

namespace mvmplus::builtin {
namespace {

// The time value of an invalid date. NaN never equals itself, so the tests check for it with
// std::isnan instead of EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The constructor's lookup runs the Date script, so each test starts with a finished class. Tests
// then reach Date by construct and property access, or by calling the native and compiled
// functions directly with the argument list spelled out.
class DateScriptsTest : public test::LibraryScriptTest {
protected:
    DateScriptsTest()
        : zone("UTC")
    {
        dateClass = static_cast<DateClass*>(lookUpClass(ClassNumber::Date));
    }

    // The cast is unchecked, so the atom must hold a Date.
    double timeOf(Atom date) { return static_cast<DateObject*>(atomObject(date))->m_date.getTime(); }
    DateObject* dateAt(double time) { return dateClass->newDate(time); }
    // Hides the namespace function of the same name inside the fixture, which is why the call is
    // qualified; unqualified, it would find this one-parameter member and not compile.
    Atom numberAtom(double value) { return mvmplus::numberAtom(core, value); }
    // Months count from zero: utc(2026, 11, 16, 6) is 16 December 2026, 06:00.
    double utc(double year, double month, double date = 1, double hours = 0)
    {
        return DateTime(year, month, date, hours, 0, 0, 0, true).getTime();
    }

    // Set before the constructor body looks up the class. With UTC as the local zone, local
    // setters such as setHours can be compared with utc() values, and printed dates read GMT+0000.
    tapestry::test::ScopedTimeZone zone;
    DateClass* dateClass = nullptr;
};

// The script makes Date with `length` 7, an invalid Date as prototype and the prototype functions,
// none of them enumerable.
TEST_F(DateScriptsTest, FirstLookupRunsTheDateScript)
{
    ASSERT_NE(dateClass, nullptr);
    EXPECT_EQ(dateClass->m_slots.length, 7);
    EXPECT_EQ(get(dateClass->toAtom(), "length"), integerAtom(7));
    BaseObject* prototype = dateClass->prototype();
    // The prototype is itself a Date instance, which makes the cast on the next line valid.
    EXPECT_EQ(prototype->traits(), instanceTraits(ClassNumber::Date));
    EXPECT_TRUE(std::isnan(static_cast<DateObject*>(prototype)->m_date.getTime()));
    EXPECT_EQ(prototype->delegate(), toplevel->objectClass()->prototype());
    for (const char* name : { "setTime", "toJSON", "getTimezoneOffset", "setUTCMilliseconds" }) {
        Atom key = constant(name);
        EXPECT_TRUE(atomIsObject(prototype->getAtomProperty(key))) << name;
        EXPECT_FALSE(prototype->getAtomPropertyIsEnumerable(key)) << name;
    }
    EXPECT_EQ(prototype->nextNameIndex(0), 0) << "for-in lists nothing";

    // Debugging output: the text of the value and the object's atom.
    std::string formatted;
    dateAt(utc(2026, 11, 16, 6))->format(formatted);
    // rfind with position 0 is a starts-with test; the atom after the @ is left unchecked.
    EXPECT_EQ(formatted.rfind("<Wed Dec 16 06:00:00 GMT+0000 2026>@", 0), 0u) << formatted;
}

TEST_F(DateScriptsTest, ConstructionSetsTheTimeValueFromItsArguments)
{
    Atom dated = construct(ClassNumber::Date, { numberAtom(1234) });
    // A lone argument is converted: null gives 0, -0.5 truncates to zero, and anything beyond
    // 8.64e15 becomes NaN. Two or more are date fields, where year 99 means 1999 and the seventh
    // adds milliseconds.
    const struct {
        std::vector<Atom> arguments;
        double expected;
    } cases[] = {
        { { nullObjectAtom }, 0 }, { { undefinedAtom }, kNaN }, { { numberAtom(kNaN) }, kNaN },
        { { numberAtom(8.64e15) }, 8.64e15 }, { { numberAtom(8.64e15 + 1) }, kNaN }, { { numberAtom(-0.5) }, 0 },
        { { dated }, 1234 }, { { constant("Dec 16, 2026") }, utc(2026, 11, 16) }, { { constant("2026-12-16") }, kNaN },
        { { integerAtom(2026), integerAtom(11) }, utc(2026, 11, 1) },
        { { integerAtom(99), integerAtom(0) }, utc(1999, 0, 1) },
        // Arguments past the seventh are not used, nor refused.
        { { integerAtom(2026), integerAtom(0), integerAtom(5), integerAtom(1), integerAtom(0), integerAtom(0),
              integerAtom(7), constant("ignored") },
            utc(2026, 0, 5, 1) + 7 },
        { { integerAtom(300000), integerAtom(0) }, utc(300000, 0) }, // not clipped
    };
    for (const auto& c : cases) {
        Atom date = construct(ClassNumber::Date, c.arguments);
        ASSERT_TRUE(atomIsObject(date));
        EXPECT_EQ(atomObject(date)->traits(), instanceTraits(ClassNumber::Date));
        // An expected NaN needs its own branch, since EXPECT_EQ would fail even for a correct
        // result.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(timeOf(date))) << c.arguments.size();
        else
            EXPECT_EQ(timeOf(date), c.expected) << c.arguments.size();
    }
    // Reading the clock on both sides brackets the constructed time, so no tolerance is needed.
    double before = platformGetDate();
    double now = timeOf(construct(ClassNumber::Date, {}));
    EXPECT_GE(now, before);
    EXPECT_LE(now, platformGetDate());

    // Calling the class gives the current time as text and ignores its arguments.
    Atom argv[2] = { dateClass->toAtom(), integerAtom(0) };
    // The count leaves out the receiver in argv[0], so two entries make one argument. Were that 0
    // used, the text would show 1970.
    Atom called = dateClass->call(1, argv);
    ASSERT_TRUE(atomIsString(called));
    // The text has no milliseconds, so parsing it back loses up to 999; the tolerance of 2000
    // covers that and the time between the calls.
    EXPECT_NEAR(native::Date_static_parse(dateClass, called), platformGetDate(), 2000);
}

TEST_F(DateScriptsTest, StaticsReadFieldsAndText)
{
    Atom year = integerAtom(1970);
    Atom zero = integerAtom(0);
    EXPECT_EQ(native::Date_static_UTC(dateClass, year, zero, integerAtom(1), zero, zero, zero, zero, nullptr, 0), 0);
    Atom extra = integerAtom(99);
    // The seven fields are fixed parameters; further arguments arrive as a pointer and count. The
    // extra 99 must not change the result.
    EXPECT_EQ(native::Date_static_UTC(dateClass, integerAtom(2026), integerAtom(11), integerAtom(16), integerAtom(6),
                  zero, zero, zero, &extra, 1),
        utc(2026, 11, 16, 6));
    // 01:41:43 at five hours behind GMT is 06:41:43 UTC.
    EXPECT_EQ(native::Date_static_parse(dateClass, constant("Wed Dec 16 01:41:43 GMT-0500 2026")),
        DateTime(2026, 11, 16, 6, 41, 43, 0, true).getTime());
    EXPECT_TRUE(std::isnan(native::Date_static_parse(dateClass, nullObjectAtom))); // the text "null"
}

// The accessors and MW3 set methods go through the field setters: a method given no argument keeps
// the value, an accessor always passes its one (Number) value.
TEST_F(DateScriptsTest, AccessorsAndSetMethods)
{
    DateObject* date = dateAt(utc(2000, 0, 1));
    Atom atom = date->toAtom();
    EXPECT_EQ(get(atom, "fullYear"), integerAtom(2000));
    // Month 13 of 2000 carries over into the next year: 13 - 12 = 1, so February 2001.
    toplevel->setPublicProperty(atom, "month", integerAtom(13));
    EXPECT_EQ(date->m_date.getTime(), utc(2001, 1, 1));
    EXPECT_EQ(get(atom, "day"), integerAtom(4)); // Thursday
    toplevel->setPublicProperty(atom, "time", integerAtom(5));
    EXPECT_EQ(get(atom, "time"), integerAtom(5));

    date->m_date.setTime(utc(2026, 11, 16, 10));
    // The count of 0 marks the undefined atoms as padding. Read as values, they would turn the
    // time into NaN.
    EXPECT_EQ(compiled::Date_setHours(
                  date, undefinedAtom, undefinedAtom, undefinedAtom, undefinedAtom, nullptr, 0, frame->env()),
        utc(2026, 11, 16, 10));
    // One NaN field spoils the whole date, although the hours and seconds beside it are valid.
    Atom arguments[3] = { integerAtom(10), numberAtom(kNaN), integerAtom(0) };
    EXPECT_TRUE(std::isnan(compiled::Date_setHours(
        date, arguments[0], arguments[1], arguments[2], undefinedAtom, arguments, 3, frame->env())));
    EXPECT_TRUE(std::isnan(date->m_date.getTime()));
    Atom year = integerAtom(2000);
    // Setting the year revives an invalid date. With no old fields to keep, the rest comes out as
    // 1 January, midnight.
    compiled::Date_setFullYear(date, year, undefinedAtom, undefinedAtom, &year, 1, frame->env());
    EXPECT_EQ(date->m_date.getTime(), utc(2000, 0, 1));

    // Unlike the setHours call without arguments, the accessor treats undefined as a given value,
    // so the date becomes invalid.
    toplevel->setPublicProperty(atom, "hours", undefinedAtom);
    EXPECT_TRUE(std::isnan(date->m_date.getTime()));
    EXPECT_EQ(text(stringAtom(compiled::Date_toUTCString(date, frame->env()))), "Invalid Date");
}

// The prototype functions take any receiver that is a Date and refuse others with TypeError 1034.
TEST_F(DateScriptsTest, PrototypeFunctionsWorkOnDatesOnly)
{
    useErrorClasses();
    Atom date = dateAt(utc(2026, 11, 16, 6))->toAtom();
    EXPECT_EQ(atomToNumber(compiled::Date_classInit_prototype_getTime(date, frame->env())), utc(2026, 11, 16, 6));
    // toJSON gives the same text as toString here, not an ISO form.
    EXPECT_EQ(text(compiled::Date_classInit_prototype_toJSON(date, nullptr, frame->env())),
        text(compiled::Date_classInit_prototype_toString(date, frame->env())));
    EXPECT_EQ(
        text(compiled::Date_classInit_prototype_toString(date, frame->env())), "Wed Dec 16 06:00:00 GMT+0000 2026");
    Atom month = integerAtom(0);
    // Changes the receiver in place; the day and hour survive the move from December to January.
    compiled::Date_classInit_prototype_setUTCMonth(date, &month, 1, frame->env());
    EXPECT_EQ(timeOf(date), utc(2026, 0, 16, 6));

    Atom plain = toplevel->objectClass()->newInstance();
    EXPECT_EQ(thrownErrorId([&] { compiled::Date_classInit_prototype_getTime(plain, frame->env()); }), 1034);
    // Even with no arguments to apply, the setter must reject the receiver.
    EXPECT_EQ(
        thrownErrorId([&] { compiled::Date_classInit_prototype_setHours(plain, nullptr, 0, frame->env()); }), 1034);
}

} // namespace
} // namespace mvmplus::builtin

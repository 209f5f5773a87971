// Number's class object and natives, and the global number functions.

#include "runtime/vm/builtins/NumberClass.h"

#include "generated/builtin/BuiltinLibrary/Ids/Math.h"
#include "generated/builtin/BuiltinLibrary/Number.h"
#include "generated/builtin/BuiltinLibraryScripts.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/MathPow.h"
#include "runtime/vm/base/NumberStrings.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/MathClass.h"
#include "runtime/vm/builtins/MathNatives.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <cmath>
#include <limits>
#include <string>

namespace mvmplus {

NumberClass::NumberClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    raisingToplevel(toplevel()).setNumberClass(this);
    createObjectPrototype();
}

Atom NumberClass::construct(int32_t argc, Atom* argv)
{
    // A missing argument gives 0, but an explicit undefined goes through the conversion and gives
    // NaN.
    return argc > 0 ? numberAtom(core(), atomToNumber(argv[1])) : integerAtom(0);
}

} // namespace mvmplus

namespace mvmplus::builtin::native {

namespace {

// A string parameter read as text; the null string reads as "null".
template <class Parse> double parseText(String* text, Parse parse)
{
    // This shows in the results: parseInt of a null string is NaN in radix 10, but in radix 36 the
    // four letters are all digits and give 1112745.
    if (!text)
        return parse(reinterpret_cast<const uint8_t*>("null"), 4);
    // Strings store either 8-bit or 16-bit units, so `parse` must accept both pointer types; the
    // callers pass generic lambdas for this.
    return text->is8Bit() ? parse(text->units8(), text->length()) : parse(text->units16(), text->length());
}

} // namespace

// These natives use the same helpers and library calls as Math's, so both classes give the same
// results. A change to one set needs the same change in the other.
double Number_static_abs(NumberClass*, double x) { return mathAbs(x); }
double Number_static_acos(NumberClass*, double x) { return std::acos(x); }
double Number_static_asin(NumberClass*, double x) { return std::asin(x); }
double Number_static_atan(NumberClass*, double x) { return std::atan(x); }
double Number_static_ceil(NumberClass*, double x) { return std::ceil(x); }
double Number_static_cos(NumberClass*, double x) { return std::cos(x); }
double Number_static_exp(NumberClass*, double x) { return std::exp(x); }
double Number_static_floor(NumberClass*, double x) { return std::floor(x); }
double Number_static_log(NumberClass*, double x) { return std::log(x); }
double Number_static_round(NumberClass*, double x) { return mathRound(x); }
double Number_static_sin(NumberClass*, double x) { return std::sin(x); }
double Number_static_sqrt(NumberClass*, double x) { return std::sqrt(x); }
double Number_static_tan(NumberClass*, double x) { return std::tan(x); }
double Number_static_atan2(NumberClass*, double y, double x) { return std::atan2(y, x); }
double Number_static_pow(NumberClass*, double x, double y) { return mathPow(x, y); }

double Number_static_max(NumberClass*, double x, double y, Atom* rest, uint32_t restCount)
{
    return mathMax(x, y, rest, restCount);
}

double Number_static_min(NumberClass*, double x, double y, Atom* rest, uint32_t restCount)
{
    return mathMin(x, y, rest, restCount);
}

// Draws from the generator of the toplevel's Math class, which Math.random uses too. Math's script
// runs first when nothing has named Math yet.
double Number_static_random(NumberClass* self)
{
    Toplevel& toplevel = raisingToplevel(self->toplevel());
    MethodEnv* libraryScript = toplevel.builtinClasses()->scriptEnv();
    // Math's traits come from the pool of the library script, which can be read before the class
    // object exists. They supply the namespace and name for the lookup.
    Traits* mathTraits = libraryScript->method()->pool()->getClassTraits(ClassNumber::Math)->instanceTraits();
    Multiname mathName(mathTraits->ns(), mathTraits->name());
    // Called for its effect, with the result dropped: the lookup is what runs Math's script. It
    // has to come before builtinClass() below, whose result is cast and used without a null test.
    findDefinition(libraryScript, &mathName);
    auto* math = static_cast<MathClass*>(toplevel.builtinClass(ClassNumber::Math));
    return math->randomGenerator().nextDouble();
}

String* Number_static__numberToString(NumberClass* self, double n, int32_t radix)
{
    tbgc::GC* gc = self->core()->gc();
    // NaN and the infinities take this path whatever the radix, so an out-of-range radix raises an
    // error only for finite numbers.
    if (radix == 10 || !std::isfinite(n))
        return doubleToString(gc, n, NumberFormatMode::Shortest, 15);
    if (radix < 2 || radix > 36)
        raisingToplevel(self->toplevel()).throwRangeError(kErrorRadixOutOfRange, std::to_string(radix));
    return doubleIntegerPartToString(gc, n, radix);
}

String* Number_static__convert(NumberClass* self, double n, int32_t precision, int32_t mode)
{
    const bool precisionMode = mode == static_cast<int32_t>(NumberFormatMode::Precision);
    const uint32_t lowest = precisionMode ? 1 : 0;
    const uint32_t highest = precisionMode ? 21 : 20;
    // One unsigned comparison checks both ends, because a value below the lowest wraps to a huge
    // one. In precision mode 0 - 1 becomes 4294967295, above 20, and is refused; 21 - 1 = 20
    // passes and 22 - 1 = 21 does not. In the other modes the lowest is 0, so -1 wraps in the same
    // way and 20 is the last value accepted.
    if (static_cast<uint32_t>(precision) - lowest > highest - lowest) {
        raisingToplevel(self->toplevel())
            .throwRangeError(kErrorNumberDigitsOutOfRange, std::to_string(precision), std::to_string(lowest),
                std::to_string(highest));
    }
    // The digit count has been checked for every n by now, so NaN with 50 digits raises the
    // RangeError instead of giving text. `mode` carries the integer value of a NumberFormatMode.
    return doubleToString(self->core()->gc(), n, static_cast<NumberFormatMode>(mode), precision);
}

double Number_static__minValue(NumberClass*) { return smallestPositiveNumber(); }

// The global number functions (their receiver, whatever it is, is not used).

bool global_isNaN(Atom, double n) { return std::isnan(n); }

// False for NaN as well as for both infinities, so it is not the opposite of isNaN.
bool global_isFinite(Atom, double n) { return std::isfinite(n); }

double global_parseInt(Atom, String* s, int32_t radix)
{
    // The radix goes to the parser as given, with no range check here, unlike in _numberToString.
    // The lambda is instantiated once for each unit width.
    return parseText(
        s, [radix](const auto* units, int32_t length) { return parseIntegerText(units, length, radix, false); });
}

double global_parseFloat(Atom, String* str)
{
    return parseText(str, [](const auto* units, int32_t length) {
        double value;
        // Failure is told by the returned bool, and `value`, which starts uninitialised, is read
        // only after success. Text that does not parse gives NaN, as a null string does through
        // its text "null".
        return parseDecimal(units, length, value, false) ? value : std::numeric_limits<double>::quiet_NaN();
    });
}

} // namespace mvmplus::builtin::native

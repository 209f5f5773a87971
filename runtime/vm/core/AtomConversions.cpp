/*
 * Implements the language's conversions, comparisons and type tests on tagged atoms, plus the
 * escaping of values placed in XML literals. Most functions switch on kindOf, which folds every
 * null into one case. Objects are first reduced through their default value and then handled as
 * primitives. Equality and typeof also treat XML, XMLList and QName objects specially, with help
 * from the core's BuiltinServices. atomToString, atomToNumber and doubleToInt32 are the base on
 * which the other conversions rest.
 */
#include "runtime/vm/core/AtomConversions.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/NumberStrings.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/base/XmlNames.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/BuiltinServices.h"
#include "runtime/vm/core/CurrentToplevelScope.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Traits.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <string>

namespace mvmplus {

namespace {

// The tag of an atom with every null as tag 0.
uintptr_t kindOf(Atom atom) { return atomIsNull(atom) ? 0 : atomKind(atom); }

bool atomIsNonNullString(Atom atom) { return atomIsString(atom); }

// atomToString and atomToNumber call themselves on this result. The assertion states what ends
// that recursion: a default value is not itself an object.
Atom primitiveOf(Atom result)
{
    assert(!atomIsObject(result) && "an object's defaultValue answers a primitive value");
    return result;
}

BuiltinType builtinTypeOfObject(Atom atom)
{
    const Traits* traits = atomObject(atom)->traits();
    return traits ? traits->builtinType() : BuiltinType::Any;
}

// The object's type derives from a builtin type (the type test against that builtin's traits).
bool objectDerivesFrom(Atom atom, BuiltinType type)
{
    // Walks the whole base chain, unlike isBuiltinType, which looks at the object's own type
    // alone.
    for (const Traits* traits = atomObject(atom)->traits(); traits; traits = traits->base()) {
        if (traits->builtinType() == type)
            return true;
    }
    return false;
}

bool numbersEqual(Atom a, Atom b) { return atomNumberValue(a) == atomNumberValue(b); }

String* newStringOfUnits(tbgc::GC* gc, const std::u16string& units)
{
    return stringFromUtf16(gc, units.data(), static_cast<int32_t>(units.size()));
}

} // namespace

// ---- ToString and ToNumber ----

String* atomToString(MvmCore* core, Atom atom)
{
    switch (kindOf(atom)) {
    case 0:
        return core->builtinString(kStrNull);
    case kAtomObject:
        return atomToString(core, primitiveOf(atomObject(atom)->defaultValueString()));
    case kAtomString:
        return atomString(atom);
    case kAtomNamespace:
        return atomNamespace(atom)->uri();
    case kAtomUndefined:
        return core->builtinString(kStrUndefined);
    case kAtomBoolean:
        return core->booleanString(atom);
    case kAtomInteger:
        return integerToString(core->gc(), atomIntegerValue(atom), 10, false);
    // Doubles are the one kind left here.
    default:
        return core->doubleToString(atomDoubleValue(atom));
    }
}

// Differs from atomToString for null and undefined, which stay a null string and do not become the
// words "null" and "undefined".
String* coerceToStringOrNull(MvmCore* core, Atom atom)
{
    return atomIsNullOrUndefined(atom) ? nullptr : atomToString(core, atom);
}

double atomToNumber(Atom atom)
{
    switch (kindOf(atom)) {
    case 0:
        return 0;
    case kAtomObject:
        return atomToNumber(primitiveOf(atomObject(atom)->defaultValue()));
    case kAtomString:
        return atomString(atom)->toNumber();
    case kAtomNamespace:
        return atomNamespace(atom)->uri()->toNumber();
    case kAtomUndefined:
        return std::numeric_limits<double>::quiet_NaN();
    case kAtomBoolean:
        return atom == trueAtom ? 1 : 0;
    case kAtomInteger:
        return atomIntegerValue(atom);
    default:
        return atomDoubleValue(atom);
    }
}

int32_t doubleToInt32(double value)
{
    // NaN and the infinities have no integer value and become 0. They must be caught here, as the
    // cast below needs a finite number.
    if (!std::isfinite(value) || value == 0)
        return 0;
    // Drops the fraction towards zero and reduces modulo 2^32: 3000000000 stays as it is and reads
    // as -1294967296 when signed, while 4294967298 becomes 2.
    double magnitude = std::fmod(std::floor(std::fabs(value)), 4294967296.0);
    uint32_t bits = static_cast<uint32_t>(magnitude);
    // The sign is put back in unsigned arithmetic, which wraps by definition: -1.5 has magnitude
    // 1, becomes 0xFFFFFFFF and reads as -1.
    if (value < 0)
        bits = 0u - bits;
    return static_cast<int32_t>(bits);
}

int32_t doubleToInt32Fast(double value)
{
    // Within these bounds a plain cast gives the same result. NaN fails both comparisons and so
    // reaches the slow path, which returns 0.
    if (value > -2147483648.0 && value < 2147483647.0)
        return static_cast<int32_t>(value);
    return doubleToInt32(value);
}

int32_t atomToInt32(Atom atom)
{
    if (atomIsInteger(atom))
        return atomIntegerValue(atom);
    return doubleToInt32Fast(atomToNumber(atom));
}

bool atomToBoolean(Atom atom)
{
    switch (kindOf(atom)) {
    case 0:
    case kAtomUndefined:
        return false;
    case kAtomString:
        return atomString(atom)->length() > 0;
    case kAtomBoolean:
        return atom == trueAtom;
    case kAtomInteger:
        return atomIntegerValue(atom) != 0;
    case kAtomDouble: {
        double value = atomDoubleValue(atom);
        // The self-comparison is false for NaN, so NaN counts as false, as do 0 and -0.
        return value == value && value != 0;
    }
    // Objects and namespaces are true whatever they contain; no default value is asked for.
    default:
        return true;
    }
}

Atom toPrimitive(Atom atom) { return atomIsObject(atom) ? atomObject(atom)->defaultValue() : atom; }

// ---- equality and comparison ----

namespace {

// Both objects on the same tag: identity, E4X comparisons of XML and QName objects.
bool objectsEqual(MvmCore* core, Atom a, Atom b)
{
    if (a == b)
        return true;
    BaseObject* xmlA = asXML(a);
    BaseObject* xmlB = asXML(b);
    if (xmlA && xmlB) {
        BuiltinServices& e4x = core->builtinServices();
        void* nodeA = e4x.xmlNodeOfObject(xmlA);
        void* nodeB = e4x.xmlNodeOfObject(xmlB);
        // Text comparison applies when one node's kind is in the mask and the other side has
        // simple content, tried both ways round. Other pairs are compared node by node below.
        bool textual = ((e4x.xmlNodeKind(nodeA) & 0xE) && e4x.xmlHasSimpleContent(xmlB))
            || ((e4x.xmlNodeKind(nodeB) & 0xE) && e4x.xmlHasSimpleContent(xmlA));
        if (textual)
            return atomToString(core, a)->equals(atomToString(core, b));
        // The comparison checks the stack with the thread's current toplevel.
        CurrentToplevelScope current(core, xmlA->toplevel());
        return e4x.xmlNodesDeepEqual(nodeA, nodeB);
    }
    BaseObject* qnameA = asQName(a);
    BaseObject* qnameB = asQName(b);
    // Objects that are neither both XML nor both QName are equal by identity alone, which was
    // tested at the top.
    if (!qnameA || !qnameB)
        return false;
    BuiltinServices& e4x = core->builtinServices();
    return e4x.qnameUriAtom(qnameA) == e4x.qnameUriAtom(qnameB)
        && e4x.qnameLocalName(qnameA) == e4x.qnameLocalName(qnameB);
}

bool hasSimpleXmlContent(Atom atom)
{
    BaseObject* xml = asXML(atom);
    return xml && xml->core()->builtinServices().xmlHasSimpleContent(xml);
}

} // namespace

Atom atomsEqual(MvmCore* core, Atom a, Atom b)
{
    // Returns from the first rule that settles the pair, or converts one side and starts again.
    // For true == "1" the first round turns true into 1, and the second compares 1 with the number
    // read from "1" and answers true.
    for (;;) {
        // Lists come first because a list decides its own equality against any value, including
        // null and undefined.
        if (BaseObject* list = asXMLList(a))
            return core->builtinServices().xmlListEquals(list, b);
        if (BaseObject* list = asXMLList(b))
            return core->builtinServices().xmlListEquals(list, a);
        uintptr_t kindA = kindOf(a);
        uintptr_t kindB = kindOf(b);
        if (kindA == kindB) {
            switch (kindA) {
            case kAtomObject:
                return booleanAtom(objectsEqual(core, a, b));
            case kAtomString:
                return booleanAtom(atomString(a)->equals(atomString(b)));
            case kAtomNamespace:
                return booleanAtom(atomNamespace(a)->equals(atomNamespace(b)));
            case kAtomDouble:
                return booleanAtom(atomDoubleValue(a) == atomDoubleValue(b));
            case kAtomBoolean:
            case kAtomInteger:
                return booleanAtom(a == b);
            default:
                return trueAtom; // two nulls, or undefined twice
            }
        }
        // Null and undefined equal each other and nothing else that gets this far, so null == 0 is
        // false although null converts to 0.
        if (atomIsNullOrUndefined(a))
            return booleanAtom(atomIsNullOrUndefined(b));
        if (atomIsNumber(a) && atomIsNumber(b))
            return booleanAtom(numbersEqual(a, b));
        if (atomIsNumber(a) && atomIsNonNullString(b))
            return booleanAtom(atomNumberValue(a) == atomToNumber(b));
        if (atomIsNonNullString(a) && atomIsNumber(b))
            return booleanAtom(atomToNumber(a) == atomNumberValue(b));
        // Must come before the boolean step: simple XML is compared with booleans and numbers by
        // text. <a>1</a> therefore equals 1, but <a>1.0</a> does not, as "1.0" and "1" differ.
        if (hasSimpleXmlContent(a) || hasSimpleXmlContent(b))
            return booleanAtom(atomToString(core, a)->equals(atomToString(core, b)));
        if (atomIsBoolean(a)) {
            a = integerAtom(static_cast<int32_t>(a >> 3));
            continue;
        }
        if (atomIsBoolean(b)) {
            b = integerAtom(static_cast<int32_t>(b >> 3));
            continue;
        }
        // By now booleans have become numbers, so an object is reduced just when it faces a number
        // or a string. An object facing a namespace falls through to false.
        if ((atomIsNumber(a) || atomIsNonNullString(a)) && atomIsObject(b)) {
            b = atomObject(b)->defaultValue();
            continue;
        }
        if (atomIsObject(a) && (atomIsNonNullString(b) || atomIsNumber(b))) {
            a = atomObject(a)->defaultValue();
            continue;
        }
        return falseAtom;
    }
}

Atom strictEquals(Atom a, Atom b)
{
    // Nulls are settled before the tags are compared, since a null object and a null string carry
    // different tags but are the same value here.
    if (atomIsNull(a) || atomIsNull(b))
        return booleanAtom(atomIsNull(a) && atomIsNull(b));
    // Integer and double are two forms of one number type, so they are the one pair of differing
    // tags that can be equal.
    if (atomKind(a) != atomKind(b))
        return booleanAtom(atomIsNumber(a) && atomIsNumber(b) && numbersEqual(a, b));
    switch (atomKind(a)) {
    case kAtomObject: {
        if (a == b)
            return trueAtom;
        // Two XML objects may wrap the same node and are then strictly equal. For other objects
        // the node is null and identity has already failed.
        void* node = xmlNodeOf(a);
        return booleanAtom(node && node == xmlNodeOf(b));
    }
    case kAtomString:
        return booleanAtom(a == b || atomString(a)->equals(atomString(b)));
    case kAtomUndefined:
        return trueAtom;
    // Compared by value, so NaN differs from itself even when both sides are the same atom.
    case kAtomDouble:
        return booleanAtom(atomDoubleValue(a) == atomDoubleValue(b));
    default:
        return booleanAtom(a == b);
    }
}

Atom lessThan(Atom a, Atom b)
{
    if (atomIsInteger(a) && atomIsInteger(b))
        return booleanAtom(atomIntegerValue(a) < atomIntegerValue(b));
    // Both operands are reduced before either is inspected, the left one first, which matters when
    // a default value runs script.
    a = toPrimitive(a);
    b = toPrimitive(b);
    // Text order applies when both sides are strings: "10" < "9" is true, while "10" < 9 compares
    // numbers and is false. The right operand is the receiver, so a negative result means the left
    // one sorts first.
    if (atomIsString(a) && atomIsString(b))
        return booleanAtom(atomString(b)->compareWithSubstring(atomString(a), 0, 0) < 0);
    double x = atomToNumber(a);
    double y = atomToNumber(b);
    // Undefined marks an unordered pair with NaN, so a caller can tell it from a plain false, for
    // instance when it derives >= by negating <.
    if (x != x || y != y)
        return undefinedAtom;
    return booleanAtom(x < y);
}

// ---- type tests ----

bool isType(Atom atom, const Traits* traits)
{
    // Null traits stand for the untyped case, which accepts any value, undefined included.
    if (!traits)
        return true;
    BuiltinType type = traits->builtinType();
    // Null belongs to the Null type alone. Testing it against Object or String gives false.
    if (atomIsNull(atom))
        return type == BuiltinType::Null;
    switch (atomKind(atom)) {
    case kAtomObject:
        if (type == BuiltinType::Object)
            return true;
        if (const Traits* own = atomObject(atom)->traits())
            return own->isSubtypeOf(traits);
        return false;
    case kAtomString:
        return type == BuiltinType::Object || type == BuiltinType::String;
    case kAtomNamespace:
        return type == BuiltinType::Object || type == BuiltinType::Namespace;
    case kAtomUndefined:
        return type == BuiltinType::Void;
    case kAtomBoolean:
        return type == BuiltinType::Object || type == BuiltinType::Boolean;
    // An integer atom is a Number and an int at once, and a uint as well when it is not negative.
    case kAtomInteger:
        return type == BuiltinType::Object || type == BuiltinType::Number || type == BuiltinType::Int
            || (type == BuiltinType::Uint && atomIntegerValue(atom) >= 0);
    default: {
        if (type == BuiltinType::Object || type == BuiltinType::Number)
            return true;
        double value = atomDoubleValue(atom);
        // A double is an int or uint if the conversion there and back leaves it unchanged.
        // 3000000000.0 turns into -1294967296 as int32 and fails, but read as unsigned it is
        // 3000000000 again and passes as uint. NaN converts to 0 and fails both.
        if (type == BuiltinType::Int)
            return value == static_cast<double>(doubleToInt32(value));
        if (type == BuiltinType::Uint)
            return value == static_cast<double>(static_cast<uint32_t>(doubleToInt32(value)));
        return false;
    }
    }
}

bool isBuiltinType(Atom atom, BuiltinType type)
{
    if (!atomIsObject(atom))
        return false;
    const Traits* traits = atomObject(atom)->traits();
    return traits && traits->builtinType() == type;
}

// The mask has one bit per BuiltinType value. An object without traits is tested with the bit of
// BuiltinType::Any.
bool isBuiltinTypeIn(Atom atom, uint32_t mask)
{
    return atomIsObject(atom) && ((mask >> static_cast<uint32_t>(builtinTypeOfObject(atom))) & 1);
}

bool usesIndirectTable(Atom atom)
{
    if (!atomIsObject(atom))
        return false;
    const Traits* traits = atomObject(atom)->traits();
    return traits && traits->usesIndirectTable();
}

BaseObject* asXML(Atom atom) { return isBuiltinType(atom, BuiltinType::XML) ? atomObject(atom) : nullptr; }

BaseObject* asXMLList(Atom atom) { return isBuiltinType(atom, BuiltinType::XMLList) ? atomObject(atom) : nullptr; }

BaseObject* asQName(Atom atom) { return isBuiltinType(atom, BuiltinType::QName) ? atomObject(atom) : nullptr; }

void* xmlNodeOf(Atom atom)
{
    BaseObject* xml = asXML(atom);
    return xml ? xml->core()->builtinServices().xmlNodeOfObject(xml) : nullptr;
}

// ---- core operations ----

String* MvmCore::typeOf(Atom atom)
{
    switch (kindOf(atom)) {
    case kAtomObject:
        // XML and XMLList have their own type name, so they are tested before the general object
        // answer.
        if (asXML(atom) || asXMLList(atom))
            return builtinString(kStrXml);
        return builtinString(objectDerivesFrom(atom, BuiltinType::Function) ? kStrFunction : kStrObject);
    case kAtomString:
        return builtinString(kStrString);
    case kAtomUndefined:
        return builtinString(kStrUndefined);
    case kAtomBoolean:
        return builtinString(kStrBoolean);
    case kAtomInteger:
    case kAtomDouble:
        return builtinString(kStrNumber);
    // Null and namespaces end up here, so typeof null is "object".
    default:
        return builtinString(kStrObject);
    }
}

Atom MvmCore::toNumberAtom(Atom atom)
{
    switch (kindOf(atom)) {
    case 0:
        return integerAtom(0);
    case kAtomUndefined:
        return m_nanAtom;
    case kAtomBoolean:
        return integerAtom(static_cast<int32_t>(atom >> 3));
    case kAtomInteger:
    // Values that are already numbers come back as the same atom, without a new box.
    case kAtomDouble:
        return atom;
    default:
        return numberAtom(this, atomToNumber(atom));
    }
}

// Expects an atom that is already a number, as toNumberAtom returns: anything but an integer is
// read as a boxed double. A sum too large for an integer atom is boxed by intAtom.
Atom MvmCore::addToNumberAtom(Atom atom, int32_t addend)
{
    if (atomIsInteger(atom))
        return intAtom(
            this, static_cast<int32_t>(static_cast<uint32_t>(atomIntegerValue(atom)) + static_cast<uint32_t>(addend)));
    return numberAtom(this, atomDoubleValue(atom) + addend);
}

Atom MvmCore::addToIntAtom(Atom atom, int32_t addend)
{
    int32_t value;
    // Doubles are clamped to the int32 range, not reduced modulo 2^32: 3000000000.0 starts from
    // 2147483647, where atomToInt32 would give -1294967296.
    if (atomIsDouble(atom)) {
        double number = atomDoubleValue(atom);
        if (number != number)
            value = 0;
        else if (number >= 2147483647.0)
            value = INT32_MAX;
        else if (number <= -2147483648.0)
            value = INT32_MIN;
        else
            value = static_cast<int32_t>(number);
    } else if (atomIsInteger(atom) || atomIsBoolean(atom)) {
        // The shift is done on a signed word, so negative integers keep their sign. Booleans give
        // 0 or 1.
        value = static_cast<int32_t>(static_cast<intptr_t>(atom) >> 3);
    } else {
        value = atomToInt32(atom);
    }
    return intAtom(this, static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(addend)));
}

// ---- E4X escaping ----

namespace {

// The character reference that stands for a unit in element content, or null.
const char16_t* elementReference(char16_t unit)
{
    switch (unit) {
    case 0:
        return u"&#x0;";
    case '&':
        return u"&amp;";
    case '<':
        return u"&lt;";
    case '>':
        return u"&gt;";
    default:
        return nullptr;
    }
}

// The character reference that stands for a unit in an attribute value (">" stays), or null.
const char16_t* attributeReference(char16_t unit)
{
    switch (unit) {
    case '\t':
        return u"&#x9;";
    case '\n':
        return u"&#xA;";
    case '\r':
        return u"&#xD;";
    case '"':
        return u"&quot;";
    // Stopped here because the default branch would pass it on to elementReference, which does
    // escape it.
    case '>':
        return nullptr;
    default:
        return elementReference(unit);
    }
}

// A new string of the units in [start, end), each replaced by its reference where it has one.
String* escapeUnits(String* string, int32_t start, int32_t end, const char16_t* (*reference)(char16_t))
{
    std::u16string text;
    for (int32_t i = start; i < end; ++i) {
        char16_t unit = string->charCodeAtUnchecked(i);
        if (const char16_t* replacement = reference(unit))
            text += replacement;
        else
            text += unit;
    }
    // The result is allocated in the heap that owns the input string, so no core has to be passed
    // in.
    return newStringOfUnits(tbgc::GCObject::gcOf(string), text);
}

} // namespace

String* escapeElementText(String* string, bool trim)
{
    int32_t start = 0;
    int32_t end = string->length();
    // Trims both ends before escaping. A string of whitespace alone leaves an empty range and
    // gives an empty string.
    if (trim) {
        while (start < end && isXmlWhitespace(string->charCodeAtUnchecked(start)))
            ++start;
        while (end > start && isXmlWhitespace(string->charCodeAtUnchecked(end - 1)))
            --end;
    }
    return escapeUnits(string, start, end, elementReference);
}

String* MvmCore::escapeElementValue(Atom atom)
{
    // XML values are inserted as markup. These tests must come before the switch, whose object
    // case would escape their tags into text.
    if (BaseObject* xml = asXML(atom))
        return builtinServices().xmlToXMLString(xml);
    if (BaseObject* list = asXMLList(atom))
        return builtinServices().xmlListToXMLString(list);
    switch (kindOf(atom)) {
    case kAtomObject:
    case kAtomString:
    case kAtomNamespace:
        return escapeElementText(atomToString(this, atom), true);
    // Numbers, booleans, null and undefined convert to words and digits that contain nothing to
    // trim or escape.
    default:
        return atomToString(this, atom);
    }
}

String* MvmCore::escapeAttributeValue(Atom atom)
{
    // Attribute values keep their surrounding whitespace. XML objects get no special treatment
    // here and are escaped like any other text.
    String* string = atomToString(this, atom);
    return escapeUnits(string, 0, string->length(), attributeReference);
}

bool MvmCore::isXMLName(Atom atom)
{
    // Tested before the conversion, because the strings "null" and "undefined" would pass as valid
    // names.
    if (atomIsNullOrUndefined(atom))
        return false;
    String* name = atomToString(this, atom);
    // The empty test has to come first, as the character read does not check its index.
    if (name->isEmpty() || !isXmlNameStartChar(name->charCodeAtUnchecked(0)))
        return false;
    for (int32_t i = 1; i < name->length(); ++i) {
        if (!isXmlNameChar(name->charCodeAtUnchecked(i)))
            return false;
    }
    return true;
}

} // namespace mvmplus

/*
 * Checks how atoms convert to numbers, strings and booleans, how they compare and how they match
 * types, along with XML escaping and XML name tests. CoreTest supplies the core and the helpers
 * that make atoms, objects and traits. The comparison functions return trueAtom or falseAtom
 * instead of a bool, so their results are checked with EXPECT_EQ; under EXPECT_TRUE a falseAtom
 * could pass as a nonzero value. Much of the weight is on mixed operands: objects against
 * primitives, the three null atoms, and numbers at the edges of the integer ranges.
 */
#include "runtime/vm/core/AtomConversions.h"
#include "CoreTestSupport.h"
#include "runtime/vm/core/Namespace.h"

#include <cmath>
#include <limits>

namespace mvmplus::test {

namespace {

using AtomConversionsTest = CoreTest;

TEST_F(AtomConversionsTest, DoubleToInt32WrapsModulo2To32)
{
    // The fraction is cut towards zero and the low 32 bits are then read as signed: -2147483649 +
    // 4294967296 = 2147483647, and 4294967295 becomes -1. NaN and infinity give 0. The 1e30 row
    // computes its remainder with fmod, which is exact, and passes it through uint32_t because a
    // remainder below 2^32 may still exceed the int32_t maximum.
    const struct {
        double value;
        int32_t expected;
    } cases[] = {
        { 4294967296.0, 0 },
        { 2147483648.0, -2147483647 - 1 },
        { -1.5, -1 },
        { 1.5, 1 },
        { -2147483649.0, 2147483647 },
        { 1e30, static_cast<int32_t>(static_cast<uint32_t>(std::fmod(1e30, 4294967296.0))) },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { std::numeric_limits<double>::infinity(), 0 },
        { -0.0, 0 },
        { 4294967295.0, -1 },
    };
    for (const auto& c : cases) {
        // The plain function, the fast one and the conversion of a number atom have to agree on
        // each value.
        EXPECT_EQ(doubleToInt32(c.value), c.expected) << c.value;
        EXPECT_EQ(doubleToInt32Fast(c.value), c.expected) << c.value;
        EXPECT_EQ(atomToInt32(numberAtom(core, c.value)), c.expected) << c.value;
    }
    EXPECT_EQ(atomToUint32(numberAtom(core, -1.0)), 4294967295u);
}

TEST_F(AtomConversionsTest, ObjectsConvertThroughTheirPrimitiveValue)
{
    // The object's primitive value is 1, so it equals 1, "1" and true, which itself converts to 1.
    // Null and undefined equal no such object, whichever side they are on, and strict equality
    // doesn't convert at all.
    Atom one = newObject(integerAtom(1));
    EXPECT_EQ(atomsEqual(core, one, integerAtom(1)), trueAtom);
    EXPECT_EQ(atomsEqual(core, integerAtom(1), one), trueAtom);
    EXPECT_EQ(atomsEqual(core, one, str("1")), trueAtom);
    EXPECT_EQ(atomsEqual(core, one, trueAtom), trueAtom);
    EXPECT_EQ(atomsEqual(core, one, nullObjectAtom), falseAtom);
    EXPECT_EQ(atomsEqual(core, one, undefinedAtom), falseAtom);
    EXPECT_EQ(atomsEqual(core, undefinedAtom, one), falseAtom);
    EXPECT_EQ(atomsEqual(core, one, newObject(integerAtom(1))), falseAtom) << "two objects compare by identity";
    EXPECT_EQ(atomsEqual(core, one, one), trueAtom);
    EXPECT_EQ(strictEquals(one, integerAtom(1)), falseAtom);

    Atom text = newObject(str("9"));
    // Two strings compare character by character, and "10" comes before "9" because '1' is less
    // than '9'. With a number on the left the comparison is numeric instead, and 10 < 9 is false.
    EXPECT_EQ(lessThan(str("10"), text), trueAtom);
    EXPECT_EQ(lessThan(integerAtom(10), text), falseAtom);
    EXPECT_EQ(textOf(atomToString(core, text)), "9");
    EXPECT_EQ(atomToNumber(text), 9.0);
    // An object is true whatever it wraps: the boolean conversion doesn't look at its primitive
    // value, false here.
    EXPECT_TRUE(atomToBoolean(newObject(falseAtom)));
    EXPECT_EQ(toPrimitive(text), atomObject(text)->defaultValue());
}

TEST_F(AtomConversionsTest, NamespacesAndNullTags)
{
    // Two separate objects with the same URI and the same last argument: loose equality compares
    // their contents, strict equality their identity.
    Namespace* a = Namespace::create(f.gc, undefinedAtom, core->internStringLatin1("urn:a"), Namespace::kPublic, 58);
    Namespace* b = Namespace::create(f.gc, undefinedAtom, core->internStringLatin1("urn:a"), Namespace::kPublic, 58);
    EXPECT_EQ(atomsEqual(core, a->toAtom(), b->toAtom()), trueAtom);
    EXPECT_EQ(strictEquals(a->toAtom(), b->toAtom()), falseAtom);
    EXPECT_EQ(strictEquals(a->toAtom(), a->toAtom()), trueAtom);
    Namespace* other
        = Namespace::create(f.gc, undefinedAtom, core->internStringLatin1("urn:a"), Namespace::kPublic, 12);
    EXPECT_EQ(atomsEqual(core, a->toAtom(), other->toAtom()), falseAtom) << "versions differ";
    // The prefix is a null string here, where the others have undefined. The two are not the same
    // case for equality.
    Namespace* priv
        = Namespace::create(f.gc, nullStringAtom, core->internStringLatin1("urn:a"), Namespace::kPublic, 58);
    EXPECT_EQ(atomsEqual(core, a->toAtom(), priv->toAtom()), falseAtom) << "no prefix: identity only";
    EXPECT_EQ(textOf(atomToString(core, a->toAtom())), "urn:a");
    EXPECT_EQ(core->typeOf(a->toAtom()), core->builtinString(kStrObject));
    EXPECT_TRUE(atomToBoolean(a->toAtom()));

    // The three null atoms have different tags but count as one value, so all nine pairs are
    // equal, even strictly.
    for (Atom x : { nullObjectAtom, nullStringAtom, nullNamespaceAtom }) {
        for (Atom y : { nullObjectAtom, nullStringAtom, nullNamespaceAtom }) {
            EXPECT_EQ(strictEquals(x, y), trueAtom);
            EXPECT_EQ(atomsEqual(core, x, y), trueAtom);
        }
        // The plain conversion spells null out as the text "null", while coerceToStringOrNull
        // keeps it as a null pointer. The latter does the same for undefined, and still converts
        // other values, such as 5 to "5".
        EXPECT_EQ(atomToString(core, x), core->builtinString(kStrNull));
        EXPECT_EQ(core->typeOf(x), core->builtinString(kStrObject));
        EXPECT_EQ(coerceToStringOrNull(core, x), nullptr);
    }
    EXPECT_EQ(coerceToStringOrNull(core, undefinedAtom), nullptr);
    EXPECT_EQ(textOf(coerceToStringOrNull(core, integerAtom(5))), "5");
}

TEST_F(AtomConversionsTest, TypeTestAndTypeof)
{
    Traits* objectTraits = newTraits(BuiltinType::Object);
    Traits* functionTraits = newTraits(BuiltinType::Function, objectTraits);
    Traits* classTraits = newTraits(BuiltinType::Class, objectTraits);
    // Its own type is Other and just its base is Function, so the function checks below pass
    // through the base chain alone.
    Traits* custom = newTraits(BuiltinType::Other, functionTraits);
    Traits* intTraits = newTraits(BuiltinType::Int);
    Traits* uintTraits = newTraits(BuiltinType::Uint);
    Traits* numberTraits = newTraits(BuiltinType::Number);
    Traits* stringTraits = newTraits(BuiltinType::String);
    Traits* nullTraits = newTraits(BuiltinType::Null);
    Traits* voidTraits = newTraits(BuiltinType::Void);

    // Null is not an instance of Object, though typeof calls it an object. It matches the Null
    // traits instead.
    EXPECT_FALSE(isType(nullObjectAtom, objectTraits));
    EXPECT_TRUE(isType(nullStringAtom, nullTraits));
    EXPECT_TRUE(isType(undefinedAtom, voidTraits));
    // A null traits pointer stands for the untyped case, which accepts even undefined.
    EXPECT_TRUE(isType(undefinedAtom, nullptr));
    Atom three = allocDoubleAtom(core, 3.0);
    // The int and uint tests go by value: 3.0 fits both ranges, -1 just int, 4294967295 just uint,
    // since int ends at 2147483647, and 0.5 neither.
    EXPECT_TRUE(isType(three, intTraits));
    EXPECT_TRUE(isType(three, uintTraits));
    EXPECT_TRUE(isType(integerAtom(-1), intTraits));
    EXPECT_FALSE(isType(integerAtom(-1), uintTraits));
    EXPECT_TRUE(isType(numberAtom(core, 4294967295.0), uintTraits));
    EXPECT_FALSE(isType(numberAtom(core, 4294967295.0), intTraits));
    EXPECT_FALSE(isType(numberAtom(core, 0.5), intTraits));
    EXPECT_TRUE(isType(numberAtom(core, 0.5), numberTraits));
    EXPECT_TRUE(isType(str("x"), stringTraits));
    // Strings pass as Object although these String traits were made without a base, so the match
    // doesn't come from the base chain.
    EXPECT_TRUE(isType(str("x"), objectTraits));
    EXPECT_FALSE(isType(str("x"), numberTraits));
    EXPECT_FALSE(isType(trueAtom, stringTraits));

    Atom function = newObject(undefinedAtom, custom);
    Atom classObject = newObject(undefinedAtom, classTraits);
    EXPECT_TRUE(isType(function, functionTraits));
    EXPECT_TRUE(isType(function, objectTraits));
    EXPECT_FALSE(isType(classObject, functionTraits));
    EXPECT_FALSE(isType(newObject(undefinedAtom), functionTraits)) << "an object without traits";
    EXPECT_EQ(core->typeOf(function), core->builtinString(kStrFunction));
    EXPECT_EQ(core->typeOf(classObject), core->builtinString(kStrObject));
    EXPECT_EQ(core->typeOf(newObject(undefinedAtom, newTraits(BuiltinType::XML))), core->builtinString(kStrXml));

    EXPECT_TRUE(isBuiltinType(classObject, BuiltinType::Class));
    EXPECT_FALSE(isBuiltinType(nullObjectAtom, BuiltinType::Class));
    // The mask has a bit for each builtin type. The class object answers to bit 3 and an object
    // without traits to bit 0, while a string fails even with all bits set because it is not an
    // object.
    EXPECT_TRUE(isBuiltinTypeIn(classObject, 1u << 3));
    EXPECT_TRUE(isBuiltinTypeIn(newObject(undefinedAtom), 1u));
    EXPECT_FALSE(isBuiltinTypeIn(str("x"), ~0u));
    EXPECT_FALSE(usesIndirectTable(classObject));
    EXPECT_TRUE(usesIndirectTable(newObject(undefinedAtom, newTraits(BuiltinType::Other, nullptr, true))));
    EXPECT_EQ(asQName(classObject), nullptr);
    EXPECT_EQ(xmlNodeOf(classObject), nullptr);
}

TEST_F(AtomConversionsTest, E4XEscaping)
{
    // White space is stripped from both ends before escaping, and the spaces inside stay. An
    // object is converted to its string first, so " x<y " below loses its spaces as well.
    EXPECT_EQ(textOf(core->escapeElementValue(str(" \t<a & b>\n"))), "&lt;a &amp; b&gt;");
    EXPECT_EQ(textOf(core->escapeElementValue(str(" \r\n "))), "");
    EXPECT_EQ(textOf(core->escapeElementValue(nullObjectAtom)), "null");
    EXPECT_EQ(textOf(core->escapeElementValue(undefinedAtom)), "undefined");
    EXPECT_EQ(textOf(core->escapeElementValue(integerAtom(3))), "3");
    EXPECT_EQ(textOf(core->escapeElementValue(newObject(str(" x<y ")))), "x&lt;y");
    // Passing false turns the stripping off.
    EXPECT_EQ(textOf(escapeElementText(latin1(" a "), false)), " a ");
    const char16_t withNul[] = { 'a', 0, 'b' };
    EXPECT_EQ(textOf(escapeElementText(stringFromUtf16(f.gc, withNul, 3), false)), "a&#x0;b");

    // Attribute escaping strips nothing: the trailing tab, line feed and carriage return come out
    // as references. The > is left as it is.
    EXPECT_EQ(textOf(core->escapeAttributeValue(str("a>\"b\"&<\t\n\r"))), "a>&quot;b&quot;&amp;&lt;&#x9;&#xA;&#xD;");
    EXPECT_EQ(textOf(core->escapeAttributeValue(nullObjectAtom)), "null");
    String* wide = core->escapeAttributeValue(stringAtom(utf16(u"\u4e2d&")));
    EXPECT_EQ(wide->charCodeAtUnchecked(0), u'\u4e2d');
    // One wide character plus the five of "&amp;" makes 6.
    EXPECT_EQ(wide->length(), 6);
}

TEST_F(AtomConversionsTest, XmlNames)
{
    // Digits, '-' and '.' are accepted after the first character but not as the first. The middle
    // dot U+00B7 follows the same rule: it may end a name but not begin one. A colon is refused,
    // so a prefixed name doesn't pass as one name.
    EXPECT_TRUE(core->isXMLName(str("_a1-b.c")));
    EXPECT_TRUE(core->isXMLName(str("abc")));
    EXPECT_TRUE(core->isXMLName(stringAtom(utf16(u"\u00e9t\u00e9\u00b7"))));
    EXPECT_TRUE(core->isXMLName(stringAtom(utf16(u"\u4e2d\u6587"))));
    EXPECT_FALSE(core->isXMLName(str("1abc")));
    EXPECT_FALSE(core->isXMLName(str("a:b")));
    EXPECT_FALSE(core->isXMLName(str("-a")));
    EXPECT_FALSE(core->isXMLName(str("")));
    EXPECT_FALSE(core->isXMLName(str("a b")));
    EXPECT_FALSE(core->isXMLName(stringAtom(utf16(u"\u00b7a"))));
    // Null and undefined are refused before any conversion to text, since "null" and "undefined"
    // would both pass as names.
    EXPECT_FALSE(core->isXMLName(nullObjectAtom));
    EXPECT_FALSE(core->isXMLName(undefinedAtom));
    EXPECT_TRUE(core->isXMLName(newObject(str("name"))));
}

} // namespace

} // namespace mvmplus::test

// Script values in the telemetry stream and back: the AMF value model the stream writes, made from
// script values and made into script values again, one reference table per conversion.

#include "runtime/api/natives/TelemetryValues.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/builtin/BuiltinLibrary/Ids/ObjectEncoding.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_object.h"
#include "runtime/telemetry/Amf3Traits.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/DateObject.h"
#include "runtime/vm/builtins/DictionaryObject.h"
#include "runtime/vm/builtins/ObjectEncodingClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;

class TelemetryValues : public test::PlayerCoreTest {
protected:
    Atom object()
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::kClassObject);
        Atom argv[1] = { cls->toAtom() };
        return hold(cls->construct(0, argv));
    }
    Atom integer(int32_t value) { return mvmplus::intAtom(core.get(), value); }
    void set(Atom target, const char* name, Atom value) { toplevel->setPublicProperty(target, name, value); }
    Atom noop()
    {
        return nativeFunction([](int32_t, Atom*) { return mvmplus::undefinedAtom; });
    }
    // The value as the peer receives it: encoded by the stream's writer, decoded by its reader.
    static AmfValue overTheWire(const AmfValue& value)
    {
        AmfByteStream out(std::make_shared<AmfContext>());
        out.writeValue(value);
        AmfByteStream in(std::make_shared<AmfContext>(), out.length());
        in.write(out.bytes(), out.length());
        AmfValue back;
        EXPECT_TRUE(in.readValue(back));
        return back;
    }
    static AmfValue dense(AmfArray* array, int32_t index)
    {
        AmfByteStream& values = array->dense();
        values.setReadPosition(0);
        AmfValue value;
        for (int32_t i = 0; i <= index; ++i)
            EXPECT_TRUE(values.readValue(value));
        values.setReadPosition(0);
        return value;
    }
    // The names of an object's dynamic members, sorted (the enumeration order is the table's).
    static std::vector<std::string> dynamicNames(AmfObject* amf)
    {
        std::vector<std::string> names;
        while (const char* name = amf->nextDynamicName())
            names.emplace_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(TelemetryValues, ScalarsFunctionsAndMovieClipsTakeTheirKinds)
{
    EXPECT_EQ(toAmfValue(toplevel, mvmplus::undefinedAtom, 10).kind(), kAmfNull);
    EXPECT_EQ(toAmfValue(toplevel, mvmplus::nullObjectAtom, 10).kind(), kAmfNull);
    EXPECT_EQ(toAmfValue(toplevel, mvmplus::trueAtom, 10).kind(), kAmfTrue);
    EXPECT_EQ(toAmfValue(toplevel, integer(-7), 10).asInt(), -7);
    EXPECT_EQ(toAmfValue(toplevel, mvmplus::numberAtom(core.get(), 2.5), 10).asDouble(), 2.5);
    EXPECT_STREQ(toAmfValue(toplevel, stringAtom("héllo"), 10).asText(), "héllo");
    EXPECT_EQ(toAmfValue(toplevel, nativeFunction([](int32_t, Atom*) { return mvmplus::undefinedAtom; }), 10).kind(),
        kAmfNull)
        << "a function value is null";

    EXPECT_EQ(fromAmfValue(toplevel, AmfValue::undefined(), 10), mvmplus::undefinedAtom);
    EXPECT_EQ(fromAmfValue(toplevel, AmfValue::null(), 10), mvmplus::nullObjectAtom);
    EXPECT_EQ(fromAmfValue(toplevel, AmfValue::integer(3), 10), integer(3));
    EXPECT_EQ(mvmplus::atomToNumber(fromAmfValue(toplevel, AmfValue::number(0.25), 10)), 0.25);
    EXPECT_EQ(text(fromAmfValue(toplevel, AmfValue::text("a"), 10)), "a");
}

// An object that refers to itself goes out as one object whose member refers to it, and comes back
// as one object; a function-valued member is not sent.
TEST_F(TelemetryValues, AnObjectThatRefersToItselfStaysOneObject)
{
    Atom self = object();
    set(self, "me", self);
    set(self, "n", integer(4));
    set(self, "f", nativeFunction([](int32_t, Atom*) { return mvmplus::undefinedAtom; }));
    AmfValue sent = toAmfValue(toplevel, self, 10);
    ASSERT_EQ(sent.kind(), kAmfObject);
    auto* amf = dynamic_cast<AmfDynamicObject*>(sent.asObject());
    ASSERT_NE(amf, nullptr);
    EXPECT_EQ(dynamicNames(amf), (std::vector<std::string> { "me", "n" }));
    const std::vector<std::string>& names = amf->dynamicNames();
    size_t me = size_t(std::find(names.begin(), names.end(), "me") - names.begin());
    ASSERT_LT(me, names.size());
    EXPECT_EQ(amf->dynamicValues()[me].asObject(), amf) << "the member is a reference to the object";
    ASSERT_NE(amf->group(), nullptr) << "the cycle is freed as one";
    EXPECT_EQ(amf->group()->count(), 1) << "only the result holds it";

    Atom back = fromAmfValue(toplevel, overTheWire(sent), 10);
    ASSERT_TRUE(mvmplus::atomIsObject(back));
    EXPECT_EQ(get(back, "me"), back);
    EXPECT_EQ(number(back, "n"), 4);
}

// An Array with elements 0, 1 and 3 and a named member: a dense part of 2, index 3 and the name as
// named members; back, the same array.
TEST_F(TelemetryValues, AnArraySendsItsDensePartAndTheRestByName)
{
    mvmplus::ArrayObject* array = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0);
    hold(array->toAtom());
    array->setUintProperty(0, integer(10));
    array->setUintProperty(1, integer(11));
    array->setUintProperty(3, integer(13));
    set(array->toAtom(), "label", stringAtom("x"));
    AmfValue sent = toAmfValue(toplevel, array->toAtom(), 10);
    ASSERT_EQ(sent.kind(), kAmfArray);
    auto* amf = static_cast<AmfArray*>(sent.asObject());
    EXPECT_EQ(amf->denseCount(), 2);
    EXPECT_EQ(amf->namedCount(), 2);
    std::vector<std::string> named;
    while (std::unique_ptr<char[]> name = amf->nextName()) {
        named.emplace_back(name.get());
        ASSERT_TRUE(amf->named().skipValue());
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string> { "3", "label" }));

    Atom back = fromAmfValue(toplevel, sent, 10);
    mvmplus::ArrayObject* rebuilt = mvmplus::ArrayObject::asArray(back);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->getLength(), 4u);
    EXPECT_EQ(rebuilt->getUintProperty(3), integer(13));
    EXPECT_EQ(text(get(back, "label")), "x");
}

// A Dictionary with integer keys goes with their decimal texts as keys at content version 10, and
// as a plain object at 9.
TEST_F(TelemetryValues, ADictionaryFollowsTheContentVersion)
{
    mvmplus::ClassClosure* dictionaries = toplevel->builtinClass(mvmplus::builtin::ClassNumber::Dictionary);
    Atom argv[1] = { dictionaries->toAtom() };
    Atom dictionary = hold(dictionaries->construct(0, argv));
    mvmplus::atomObject(dictionary)->setAtomProperty(integer(5), stringAtom("five"));
    AmfValue sent = toAmfValue(toplevel, dictionary, 10);
    ASSERT_EQ(sent.kind(), kAmfDictionary);
    auto* amf = static_cast<AmfDictionary*>(sent.asObject());
    EXPECT_EQ(amf->count(), 1);
    const AmfValue* five = amf->get(AmfValue::text("5"));
    ASSERT_NE(five, nullptr);
    EXPECT_STREQ(five->asText(), "five");
    EXPECT_EQ(amf->get(AmfValue::integer(5)), nullptr);

    AmfValue older = toAmfValue(toplevel, dictionary, 9);
    EXPECT_EQ(older.kind(), kAmfObject);
}

// With ObjectEncoding's dynamicPropertyWriter set, exactly the members it wrote are sent; a writer
// that throws leaves the value null and nothing escapes.
TEST_F(TelemetryValues, TheDynamicPropertyWriterChoosesTheMembers)
{
    Atom value = object();
    set(value, "kept", integer(1));
    set(value, "hidden", integer(2));
    Atom writer = object();
    set(writer, "writeDynamicProperties", nativeFunction([this](int32_t, Atom* argv) {
        callMethod(argv[2], "writeDynamicProperty", { stringAtom("kept"), integer(1) });
        callMethod(argv[2], "writeDynamicProperty", { stringAtom("added"), integer(3) });
        return mvmplus::undefinedAtom;
    }));
    auto* encodings = static_cast<mvmplus::ObjectEncodingClass*>(
        toplevel->builtinClass(mvmplus::builtin::ClassNumber::ObjectEncoding));
    encodings->setDynamicPropertyWriter(mvmplus::atomObject(writer));
    AmfValue sent = toAmfValue(toplevel, value, 10);
    ASSERT_EQ(sent.kind(), kAmfObject);
    EXPECT_EQ(dynamicNames(sent.asObject()), (std::vector<std::string> { "added", "kept" }));

    // A writer's error ends what it writes: what it wrote before goes, and nothing escapes.
    set(writer, "writeDynamicProperties", nativeFunction([this](int32_t, Atom* argv) -> Atom {
        callMethod(argv[2], "writeDynamicProperty", { stringAtom("first"), integer(1) });
        toplevel->throwArgumentError(mvmplus::kErrorInvalidParameter);
    }));
    sent = toAmfValue(toplevel, value, 10);
    ASSERT_EQ(sent.kind(), kAmfObject);
    EXPECT_EQ(dynamicNames(sent.asObject()), (std::vector<std::string> { "first" }));
    encodings->setDynamicPropertyWriter(nullptr);
}

// An instance of a class registered under an alias goes with the alias as its class name and the
// class's two variables as sealed members in declaration order; back from the peer it is an instance
// of that class again.
TEST_F(TelemetryValues, AnAliasedInstanceKeepsItsClassBothWays)
{
    mvmplus::ClassClosure* points = toplevel->apiClass(mvmplus::api::ClassNumber::Point);
    toplevel->registerClassAlias(string("geom.Point"), points);
    Atom argv[3] = { points->toAtom(), integer(3), integer(4) };
    Atom point = hold(points->construct(2, argv));
    AmfValue sent = toAmfValue(toplevel, point, 10);
    ASSERT_EQ(sent.kind(), kAmfObject);
    AmfClass* amfClass = sent.asObject()->amfClass();
    ASSERT_NE(amfClass, nullptr);
    EXPECT_STREQ(amfClass->className(), "geom.Point");
    ASSERT_EQ(amfClass->memberCount(), 2);
    EXPECT_STREQ(amfClass->memberName(0), "x");
    EXPECT_STREQ(amfClass->memberName(1), "y");
    EXPECT_FALSE(amfClass->isDynamic());
    auto* amf = static_cast<AmfDynamicObject*>(sent.asObject());
    EXPECT_EQ(amf->sealedValue("y")->asInt(), 4);

    Atom back = fromAmfValue(toplevel, overTheWire(sent), 10);
    ASSERT_TRUE(mvmplus::atomIsObject(back));
    EXPECT_EQ(mvmplus::atomObject(back)->vtable(), points->ivtable()) << "an instance of the aliased class";
    EXPECT_EQ(number(back, "x"), 3);
    EXPECT_EQ(number(back, "y"), 4);

    // Without the alias the same instance goes without a class name.
    Atom plain = object();
    set(plain, "p", point);
    set(plain, "q", point);
    AmfValue twice = toAmfValue(toplevel, plain, 10);
    auto* holder = static_cast<AmfDynamicObject*>(twice.asObject());
    ASSERT_EQ(holder->dynamicValues().size(), 2u);
    EXPECT_EQ(holder->dynamicValues()[0].asObject(), holder->dynamicValues()[1].asObject())
        << "one object met twice is one object";
}

// Functions and movie clips inside other values: left out as members, null as elements, dictionary
// values and vector elements; an array's dense part stops before a function.
TEST_F(TelemetryValues, NestedFunctionsAreNullOrLeftOut)
{
    mvmplus::ArrayObject* array = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0);
    hold(array->toAtom());
    array->setUintProperty(0, integer(1));
    array->setUintProperty(1, noop());
    array->setUintProperty(2, integer(3));
    AmfValue sent = toAmfValue(toplevel, array->toAtom(), 10);
    auto* amf = static_cast<AmfArray*>(sent.asObject());
    EXPECT_EQ(amf->denseCount(), 1);
    std::vector<std::string> named;
    while (std::unique_ptr<char[]> name = amf->nextName()) {
        named.emplace_back(name.get());
        ASSERT_TRUE(amf->named().skipValue());
    }
    EXPECT_EQ(named, (std::vector<std::string> { "2" }));

    mvmplus::ClassClosure* dictionaries = toplevel->builtinClass(mvmplus::builtin::ClassNumber::Dictionary);
    Atom dargv[1] = { dictionaries->toAtom() };
    Atom dictionary = hold(dictionaries->construct(0, dargv));
    mvmplus::atomObject(dictionary)->setAtomProperty(stringAtom("f"), noop());
    AmfValue entries = toAmfValue(toplevel, dictionary, 10);
    const AmfValue* f = static_cast<AmfDictionary*>(entries.asObject())->get(AmfValue::text("f"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind(), kAmfNull);

    mvmplus::TypedVectorObject* vector = mvmplus::newVectorOfLength(toplevel, nullptr, 2);
    hold(vector->toAtom());
    vector->setAt(0, noop());
    vector->setAt(1, stringAtom("s"));
    AmfValue elements = toAmfValue(toplevel, vector->toAtom(), 10);
    auto* sentVector = static_cast<AmfVector*>(elements.asObject());
    ASSERT_EQ(sentVector->kind(), kAmfObjectVector);
    ASSERT_EQ(sentVector->elements.size(), 2u);
    EXPECT_EQ(dense(sentVector->elements[0], 0).kind(), kAmfNull);
    EXPECT_STREQ(dense(sentVector->elements[1], 0).asText(), "s");
    EXPECT_TRUE(sentVector->typeName.empty()) << "an untyped vector";
}

// One table over several conversions: a value met again is the same object; the incoming table does
// the same for the peer's objects.
TEST_F(TelemetryValues, ACallersTablesSpanItsConversions)
{
    Atom shared = object();
    set(shared, "n", integer(1));
    AmfValue first, second;
    {
        ScriptValueRefs refs(toplevel, 10);
        first = toAmfValue(refs, shared);
        second = toAmfValue(refs, shared);
    }
    EXPECT_EQ(first.asObject(), second.asObject());
    EXPECT_EQ(first.asObject()->refCount(), 2) << "the table let its reference go";

    AmfValue wire = overTheWire(first);
    AmfValueAtoms atoms(toplevel);
    Atom a = fromAmfValue(toplevel, wire, 10, atoms);
    Atom b = fromAmfValue(toplevel, wire, 10, atoms);
    EXPECT_EQ(a, b);
    EXPECT_NE(fromAmfValue(toplevel, wire, 10), a) << "a table of its own makes a new object";
}

// The peer's other kinds: a date clipped to whole milliseconds (NaN beyond 8.64e15), a byte array,
// number vectors and dictionary keys (string and object keys kept, others dropped).
TEST_F(TelemetryValues, ThePeersValuesBecomeScriptValues)
{
    auto* date = new AmfDate(1500.75);
    Atom made = fromAmfValue(toplevel, AmfValue::object(date), 10);
    auto* dateObject = dynamic_cast<mvmplus::DateObject*>(mvmplus::atomObject(made));
    ASSERT_NE(dateObject, nullptr);
    EXPECT_EQ(dateObject->m_date.getTime(), 1500);
    auto* far = new AmfDate(9e15);
    made = fromAmfValue(toplevel, AmfValue::object(far), 10);
    EXPECT_TRUE(std::isnan(static_cast<mvmplus::DateObject*>(mvmplus::atomObject(made))->m_date.getTime()));

    auto* bytes = new AmfByteStream(std::make_shared<AmfContext>());
    const uint8_t content[3] = { 1, 2, 3 };
    bytes->write(content, 3);
    made = fromAmfValue(toplevel, AmfValue::object(bytes), 10);
    auto* byteArray = dynamic_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(made));
    ASSERT_NE(byteArray, nullptr);
    ASSERT_EQ(byteArray->buffer().length(), 3u);
    EXPECT_EQ(byteArray->buffer().data()[2], 3);

    auto* numbers = new AmfVector(kAmfDoubleVector, true);
    numbers->doubles = { 0.5, -2 };
    made = fromAmfValue(toplevel, AmfValue::object(numbers), 10);
    auto* vector = dynamic_cast<mvmplus::DoubleVectorObject*>(mvmplus::atomObject(made));
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->length(), 2u);
    EXPECT_TRUE(vector->isFixed());
    EXPECT_EQ(mvmplus::atomToNumber(vector->getAt(1)), -2);

    auto* dictionary = new AmfDictionary(3, false);
    auto* key = new AmfDate(0);
    dictionary->set(AmfValue::text("a"), AmfValue::integer(1));
    dictionary->set(AmfValue::object(key), AmfValue::integer(2));
    dictionary->set(AmfValue::integer(7), AmfValue::integer(3));
    made = fromAmfValue(toplevel, AmfValue::object(dictionary), 10);
    ASSERT_NE(dynamic_cast<mvmplus::DictionaryObject*>(mvmplus::atomObject(made)), nullptr);
    EXPECT_EQ(number(made, "a"), 1);
    int32_t keys = 0;
    mvmplus::BaseObject* rebuilt = mvmplus::atomObject(made);
    for (int32_t index = rebuilt->nextNameIndex(0); index > 0; index = rebuilt->nextNameIndex(index))
        ++keys;
    EXPECT_EQ(keys, 2) << "the integer key is dropped";
    EXPECT_EQ(fromAmfValue(toplevel, AmfValue::undefined(), 10), mvmplus::undefinedAtom);
}

} // namespace
} // namespace tapestry

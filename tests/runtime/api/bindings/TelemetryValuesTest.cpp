// Script values in the telemetry stream and back: the AMF value model the stream writes, built by the
// VM's own AMF3 codec with the player's hooks.

#include "runtime/api/natives/TelemetryValues.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/builtin/BuiltinLibrary/Ids/ObjectEncoding.h"
#include "runtime/telemetry/Amf3Traits.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ObjectEncodingClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <algorithm>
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

    Atom back = fromAmfValue(toplevel, sent, 10);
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

    set(writer, "writeDynamicProperties", nativeFunction([this](int32_t, Atom*) -> Atom {
        toplevel->throwArgumentError(mvmplus::kErrorInvalidParameter);
    }));
    EXPECT_EQ(toAmfValue(toplevel, value, 10).kind(), kAmfNull);
    encodings->setDynamicPropertyWriter(nullptr);
}

} // namespace
} // namespace tapestry

#include "tools/abc/AbcWriter.h"

#include "tests/tools/abc/HexBytes.h"

#include <functional>
#include <gtest/gtest.h>

namespace tapestry::abc {
namespace {

// A small block with every section: a public class Point (sealed, with a protected namespace)
// extending Object, holding a slot x:int = -5 and a final method sum(a:int, b:Number = 1.5):Number
// that carries [Native(cls="Point")]; a script whose trait is the class; bodies for the script
// initialiser (with one exception handler) and for sum.
AbcWriter pointBlock()
{
    AbcWriter w;
    ConstantPool& p = w.pool();
    NamespaceIndex pub = p.internNamespace(NamespaceKind::Package, "");
    MultinameIndex intName = p.internQName(pub, "int");
    MultinameIndex numberName = p.internQName(pub, "Number");
    MultinameIndex objectName = p.internQName(pub, "Object");
    MultinameIndex pointName = p.internQName(pub, "Point");
    NamespaceIndex pointProtected = p.internNamespace(NamespaceKind::Protected, "Point");
    MultinameIndex xName = p.internQName(pub, "x");
    MultinameIndex sumName = p.internQName(pub, "sum");
    NamespaceSetIndex publicSet = p.internNamespaceSet({ pub });
    MultinameIndex errorName = p.internMultiname("Error", publicSet);
    MultinameIndex eName = p.internQName(pub, "e");
    DefaultValue minusFive = p.intValue(-5);
    DefaultValue oneAndAHalf = p.doubleValue(1.5);
    StringIndex a = p.internString("a");
    StringIndex b = p.internString("b");
    MetadataIndex native = w.internMetadata("Native", { { "cls", "Point" } });

    MethodId scriptInit = w.addMethod({});
    ClassIndex point = w.addClass({
        .name = pointName,
        .baseName = objectName,
        .flags = InstanceFlag::Sealed,
        .protectedNamespace = pointProtected,
        .interfaces = {},
        .instanceInit = w.addMethod({}),
        .instanceTraits = {},
        .classInit = w.addMethod({}),
        .classTraits = {},
    });
    MethodId sum = w.addMethod({
        .paramTypes = { intName, numberName },
        .returnType = numberName,
        .name = p.internString("sum"),
        .flags = 0,
        .optionalValues = { oneAndAHalf },
        .paramNames = { a, b },
    });
    w.classDecl(point).instanceTraits = {
        Trait::slot(xName, intName, minusFive, 1),
        Trait::method(sumName, sum, TraitAttribute::Final),
    };
    w.classDecl(point).instanceTraits[1].metadata = { native };
    w.addScript({ .init = scriptInit, .traits = { Trait::classTrait(pointName, point, 1) } });
    w.addBody({
        .method = scriptInit,
        .maxStack = 2,
        .localCount = 1,
        .initScopeDepth = 0,
        .maxScopeDepth = 2,
        .code = { 0xD0, 0x30, 0x47 }, // getlocal0 pushscope returnvoid
        .exceptions = { { .from = 0, .to = 2, .target = 2, .type = errorName, .variableName = eName } },
        .traits = {},
    });
    w.addBody({
        .method = sum,
        .maxStack = 2,
        .localCount = 3,
        .initScopeDepth = 0,
        .maxScopeDepth = 1,
        .code = { 0xD1, 0xD2, 0xA0, 0x48 }, // getlocal1 getlocal2 add returnvalue
        .exceptions = {},
        .traits = {},
    });
    return w;
}

TEST(AbcWriter, WritesACompleteBlockExactlyAsTheFormatLaysItOut)
{
    const Bytes expected = {
        0x10, 0x00, 0x2E, 0x00, // minor 16, major 46
        // constant pool
        0x02, 0xFB, 0xFF, 0xFF, 0xFF, 0x0F, // ints: -5
        0x00, // uints: none
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, // doubles: 1.5
        0x0E, // 13 strings
        0x00, // 1 ""
        0x03, 'i', 'n', 't', // 2
        0x06, 'N', 'u', 'm', 'b', 'e', 'r', // 3
        0x06, 'O', 'b', 'j', 'e', 'c', 't', // 4
        0x05, 'P', 'o', 'i', 'n', 't', // 5
        0x01, 'x', // 6
        0x03, 's', 'u', 'm', // 7
        0x05, 'E', 'r', 'r', 'o', 'r', // 8
        0x01, 'e', // 9
        0x01, 'a', // 10
        0x01, 'b', // 11
        0x06, 'N', 'a', 't', 'i', 'v', 'e', // 12
        0x03, 'c', 'l', 's', // 13
        0x03, 0x16, 0x01, 0x18, 0x05, // namespaces: package "", protected "Point"
        0x02, 0x01, 0x01, // namespace sets: {1}
        0x09, // 8 multinames
        0x07, 0x01, 0x02, // 1 int
        0x07, 0x01, 0x03, // 2 Number
        0x07, 0x01, 0x04, // 3 Object
        0x07, 0x01, 0x05, // 4 Point
        0x07, 0x01, 0x06, // 5 x
        0x07, 0x01, 0x07, // 6 sum
        0x09, 0x08, 0x01, // 7 Error in {1}
        0x07, 0x01, 0x09, // 8 e
        // methods
        0x04, 0x00, 0x00, 0x00, 0x00, // 0 script initialiser
        0x00, 0x00, 0x00, 0x00, // 1 Point's instance initialiser
        0x00, 0x00, 0x00, 0x00, // 2 Point's class initialiser
        0x02, 0x02, 0x01, 0x02, 0x07, 0x88, // 3 sum: 2 params, returns Number, (int, Number), "sum", flags
        0x01, 0x01, 0x06, // one optional value: double 1
        0x0A, 0x0B, // parameter names a, b
        // metadata
        0x01, 0x0C, 0x01, 0x0D, 0x05, // Native(cls = "Point")
        // instances
        0x01, 0x04, 0x03, 0x09, 0x02, 0x00, 0x01, // Point extends Object, sealed|protected ns 2, iinit 1
        0x02, // 2 traits
        0x05, 0x00, 0x01, 0x01, 0x01, 0x03, // slot x, id 1, int, int constant 1
        0x06, 0x51, 0x00, 0x03, 0x01, 0x00, // method sum, final|metadata, disp 0, method 3, metadata [0]
        // classes
        0x02, 0x00, // cinit 2, no traits
        // scripts
        0x01, 0x00, 0x01, 0x04, 0x04, 0x01, 0x00, // init 0; class Point, slot 1, class 0
        // method bodies
        0x02, 0x00, 0x02, 0x01, 0x00, 0x02, 0x03, 0xD0, 0x30, 0x47, // method 0
        0x01, 0x00, 0x02, 0x02, 0x07, 0x08, // exception: 0..2 -> 2, Error, e
        0x00, // no traits
        0x03, 0x02, 0x03, 0x00, 0x01, 0x04, 0xD1, 0xD2, 0xA0, 0x48, 0x00, 0x00, // method 3
    };
    EXPECT_EQ(hex(pointBlock().serialize()), hex(expected));
}

TEST(AbcWriter, WritesTheChosenVersion)
{
    AbcWriter w(kAbcVersion47_12);
    EXPECT_EQ(hex(w.serialize()), hex({ 0x0C, 0x00, 0x2F, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    w.setVersion({ 46, 15 });
    EXPECT_EQ(w.serialize()[0], 15);
}

TEST(AbcWriter, WritesTraitsOfEveryKind)
{
    AbcWriter w;
    MultinameIndex n(1);
    MultinameIndex type(2);
    Trait withDispatchId = Trait::getter(n, MethodId(4));
    withDispatchId.id = 9;
    w.addScript({
        .init = MethodId(0),
        .traits = {
            Trait::constant(n, type, DefaultValue::trueValue()),
            Trait::slot(n, type),
            Trait::method(n, MethodId(3), TraitAttribute::Final | TraitAttribute::Override),
            withDispatchId,
            Trait::setter(n, MethodId(5), TraitAttribute::Override),
            Trait::classTrait(n, ClassIndex(0)),
            Trait::function(n, MethodId(6), 2),
        },
    });
    Bytes bytes = w.serialize();
    const Bytes scriptsAndBodies = {
        0x01, 0x00, 0x07, // one script, init 0, 7 traits
        0x01, 0x06, 0x00, 0x02, 0x0B, 0x0B, // const, next slot, type 2, true (index 11, kind 11)
        0x01, 0x00, 0x00, 0x02, 0x00, // slot, value index 0 and no kind byte
        0x01, 0x31, 0x00, 0x03, // method, final|override
        0x01, 0x02, 0x09, 0x04, // getter, dispatch id 9
        0x01, 0x23, 0x00, 0x05, // setter, override
        0x01, 0x04, 0x00, 0x00, // class 0
        0x01, 0x05, 0x02, 0x06, // function, slot 2, method 6
        0x00, // no bodies
    };
    ASSERT_GE(bytes.size(), scriptsAndBodies.size());
    EXPECT_EQ(hex(Bytes(bytes.end() - scriptsAndBodies.size(), bytes.end())), hex(scriptsAndBodies));
}

TEST(AbcWriter, MetadataIsInternedAndKeylessItemsHaveKeyZero)
{
    AbcWriter w;
    MetadataIndex first = w.internMetadata("Transient");
    EXPECT_EQ(w.internMetadata("Transient"), first);
    MetadataIndex versioned = w.internMetadata("Version", { { "", "10" } });
    EXPECT_NE(versioned, first);
    EXPECT_EQ(w.metadataCount(), 2u);
    Bytes bytes = w.serialize();
    // strings: "Transient" 1, "Version" 2, "10" 3; metadata after the pool and an empty method list
    const Bytes tail = { 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00 };
    EXPECT_EQ(hex(Bytes(bytes.end() - tail.size(), bytes.end())), hex(tail));
}

TEST(AbcWriter, RefusesDeclarationsTheFormatCannotHold)
{
    struct Case {
        const char* what;
        std::function<void(AbcWriter&)> declare;
    };
    const Case cases[] = {
        { "parameter names for some parameters only",
            [](AbcWriter& w) {
                w.addMethod({ .paramTypes = { {}, {} }, .paramNames = { StringIndex(1) } });
            } },
        { "has-optional flag without optional values",
            [](AbcWriter& w) { w.addMethod({ .flags = MethodFlag::HasOptional }); } },
        { "has-param-names flag without names",
            [](AbcWriter& w) { w.addMethod({ .flags = MethodFlag::HasParamNames }); } },
        { "protected-namespace flag without a namespace",
            [](AbcWriter& w) { w.addClass({ .flags = InstanceFlag::ProtectedNamespace }); } },
        { "metadata attribute given by hand",
            [](AbcWriter& w) {
                w.addScript({ .traits = { Trait::method(MultinameIndex(1), MethodId(0), TraitAttribute::Metadata) } });
            } },
        { "a trait kind without a layout",
            [](AbcWriter& w) {
                Trait trait = Trait::slot(MultinameIndex(1), MultinameIndex());
                trait.kind = static_cast<TraitKind>(7);
                w.addScript({ .traits = { trait } });
            } },
        { "a u30 field of 2^30", [](AbcWriter& w) { w.addBody({ .maxStack = kMaxU30 + 1 }); } },
        { "a slot id of 2^30",
            [](AbcWriter& w) { w.addScript({ .traits = { Trait::slot(MultinameIndex(1), {}, {}, 1u << 30) } }); } },
    };
    for (const Case& c : cases) {
        AbcWriter w;
        c.declare(w);
        EXPECT_THROW(w.serialize(), AbcWriteError) << c.what;
    }
}

TEST(AbcWriter, WritesIndicesAsGivenSoThatBadBlocksCanBeBuilt)
{
    // An out-of-range return type and a body for a method that does not exist: the VM refuses
    // them, the writer does not.
    AbcWriter w;
    w.addMethod({ .returnType = MultinameIndex(40) });
    w.addBody({ .method = MethodId(7) });
    Bytes bytes = w.serialize();
    const Bytes tail = { 0x01, 0x00, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x07, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(hex(Bytes(bytes.end() - tail.size(), bytes.end())), hex(tail));
}

} // namespace
} // namespace tapestry::abc

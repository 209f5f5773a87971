/*
 * Builds small blocks in memory, parses them and checks how constants become parameter defaults,
 * and how method and metadata names are looked up. The same type check is exercised twice:
 * directly through getDefaultValue, and through resolveSignature on a method that declares the
 * default. In both cases the builtin traits are initialised from the parsed pool before a default
 * is asked for, since the checks depend on types such as int and String.
 */
#include "runtime/vm/core/MethodInfo.h"
#include "tests/runtime/vm/abc/AbcTestSupport.h"

#include <cmath>

namespace mvmplus::test {
namespace {

// A block with the builtin types the default-value checks name, and constants of every kind.
class PoolConstantsTest : public AbcTest {
protected:
    // The members below are initialised before this body runs, so the constants are already in the
    // block's pool when bytes() is called and their indices are valid in the parsed pool.
    PoolConstantsTest()
    {
        for (const char* name : { "Object", "int", "uint", "Number", "String", "Boolean", "Namespace" })
            block.addClass(name);
        pool = parse(block.bytes());
        core->builtinTraits().initFromBuiltinPool(pool);
    }
    Traits* type(const char* name) { return instanceTraits(pool, name); }
    // A null typeName stands for an untyped parameter and is passed on as null traits.
    Atom value(abc::DefaultValue constant, const char* typeName)
    {
        return pool->getDefaultValue(
            &toplevel, constant.index, static_cast<uint8_t>(constant.kind), typeName ? type(typeName) : nullptr);
    }

    // Must stay declared before the constants: members are initialised in declaration order, and
    // each constant's initialiser adds to this block.
    BlockBuilder block;
    abc::DefaultValue three = block.pool().doubleValue(3.0);
    abc::DefaultValue threeAndAHalf = block.pool().doubleValue(3.5);
    abc::DefaultValue minusOne = block.pool().intValue(-1);
    abc::DefaultValue bigUint = block.pool().uintValue(4000000000u);
    abc::DefaultValue text = block.pool().stringValue("three");
    abc::DefaultValue ns = block.pool().namespaceValue(block.publicNamespace());
    PoolObject* pool = nullptr;
};

TEST_F(PoolConstantsTest, DefaultValuesAreCheckedAgainstTheirTypes)
{
    struct Case {
        abc::DefaultValue constant;
        const char* type;
        bool accepted;
    };
    // The value decides, not the kind it is stored as: the double 3.0 is accepted for int while
    // 3.5 is not. 4000000000 is above 2147483647, so it suits uint but not int, and -1 the other
    // way round. There is no conversion between kinds, so 3.0 is refused for String and -1 for
    // Boolean.
    const Case cases[] = {
        { three, "int", true },
        { threeAndAHalf, "int", false },
        { text, "int", false },
        { minusOne, "uint", false },
        { minusOne, "int", true },
        { bigUint, "uint", true },
        { bigUint, "int", false },
        { threeAndAHalf, "Number", true },
        { text, "String", true },
        { abc::DefaultValue::nullValue(), "String", true },
        { three, "String", false },
        { abc::DefaultValue::trueValue(), "Boolean", true },
        { minusOne, "Boolean", false },
        { ns, "Namespace", true },
        { text, nullptr, true },
        { text, "Object", true },
        { abc::DefaultValue::nullValue(), "Object", true },
    };
    for (const Case& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(value(c.constant, c.type)) << c.type;
            continue;
        }
        // Each rejected row names a type, because the error carries that name as its first
        // argument.
        VmError error = errorOf([&] { value(c.constant, c.type); });
        EXPECT_EQ(error.id(), 1102) << c.type;
        EXPECT_EQ(error.arguments()[0], c.type);
    }
    EXPECT_EQ(atomNumberValue(value(three, "int")), 3.0);
    EXPECT_EQ(atomNumberValue(value(bigUint, "uint")), 4000000000.0);
    EXPECT_EQ(value(minusOne, "int"), value(minusOne, "int")) << "int constants are boxed once";
    // Index 77 is past the few constants of this block. The toplevel decides how that shows: with
    // one the call throws error 1032, without one the same call returns undefinedAtom.
    EXPECT_EQ(errorOf([&] { pool->getDefaultValue(&toplevel, 77, 3, type("int")); }).id(), 1032);
    EXPECT_EQ(pool->getDefaultValue(nullptr, 77, 3, type("int")), undefinedAtom) << "quiet without a toplevel";
    EXPECT_EQ(pool->getDefaultValue(nullptr, three.index, 6, type("String")), undefinedAtom);
}

TEST_F(PoolConstantsTest, IndexZeroGivesEachTypeItsOwnDefault)
{
    // Index 0 refers to no constant, so the declared type alone picks the result, and without a
    // type it is undefined.
    EXPECT_EQ(pool->getDefaultValue(&toplevel, 0, 0, nullptr), undefinedAtom);
    EXPECT_EQ(pool->getDefaultValue(&toplevel, 0, 0, type("Boolean")), falseAtom);
    EXPECT_EQ(pool->getDefaultValue(&toplevel, 0, 0, type("int")), integerAtom(0));
    EXPECT_EQ(pool->getDefaultValue(&toplevel, 0, 0, type("uint")), integerAtom(0));
    // NaN compares unequal to itself, so this default needs isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(atomNumberValue(pool->getDefaultValue(&toplevel, 0, 0, type("Number")))));
    // The null default differs by type: String, Namespace and Object each have their own null
    // atom, and comparing the atoms tells them apart.
    EXPECT_EQ(pool->getDefaultValue(&toplevel, 0, 0, type("String")), nullStringAtom);
    EXPECT_EQ(pool->getDefaultValue(&toplevel, 0, 0, type("Namespace")), nullNamespaceAtom);
    EXPECT_EQ(pool->getDefaultValue(&toplevel, 0, 0, type("Object")), nullObjectAtom);
}

// Runs on the plain fixture because it needs a block with methods of its own.
TEST_F(AbcTest, ParameterDefaultsAreCheckedWhenTheSignatureIsResolved)
{
    BlockBuilder block;
    block.addClass("int");
    block.addClass("String");
    abc::MultinameIndex intName = block.name("int");
    abc::MethodId good
        = block.method({ .paramTypes = { intName }, .optionalValues = { block.pool().doubleValue(3.0) } });
    // A string default for an int parameter does not stop the parse below; it is refused only when
    // this method's signature is resolved.
    abc::MethodId bad
        = block.method({ .paramTypes = { intName }, .optionalValues = { block.pool().stringValue("x") } });
    abc::MethodId nullString = block.method(
        { .paramTypes = { block.name("String") }, .optionalValues = { abc::DefaultValue::typeDefault() } });
    PoolObject* pool = parse(block.bytes());
    core->builtinTraits().initFromBuiltinPool(pool);

    MethodInfo* accepted = pool->getMethodInfo(good.value);
    accepted->resolveSignature(&toplevel);
    EXPECT_EQ(atomNumberValue(accepted->getMethodSignature()->defaultValue(0)), 3.0);
    EXPECT_EQ(accepted->getMethodSignature()->optionalCount(), 1);
    VmError error = errorOf([&] { pool->getMethodInfo(bad.value)->resolveSignature(&toplevel); });
    EXPECT_EQ(error.id(), 1102);
    EXPECT_EQ(error.message(), "Error #1102: Illegal default value for type int.");
    // The type default of a String parameter ends up as the same atom that index 0 gives for
    // String.
    MethodInfo* withString = pool->getMethodInfo(nullString.value);
    withString->resolveSignature(&toplevel);
    EXPECT_EQ(withString->getMethodSignature()->defaultValue(0), nullStringAtom);
}

TEST_F(AbcTest, MethodAndMetadataNames)
{
    BlockBuilder block;
    abc::MethodId named = block.method({ .name = block.pool().internString("named") });
    // Index 500 is past the strings of this block. The parse still succeeds, the pool's
    // getMethodName returns null for it, and MethodInfo falls back to a name made from the method
    // id, as it does for a method without a name.
    abc::MethodId beyond = block.method({ .name = abc::StringIndex { 500 } });
    abc::MethodId unnamed = block.method();
    abc::MetadataIndex transient = block.writer().internMetadata("Transient");
    abc::Trait slot = abc::Trait::slot(block.name("x"), {});
    slot.metadata = { transient };
    block.addClass("A", {}, 0, { slot });
    PoolObject* pool = parse(block.bytes());
    EXPECT_EQ(textOf(pool->getMethodName(named.value)), "named");
    EXPECT_EQ(pool->getMethodName(beyond.value), nullptr);
    EXPECT_EQ(textOf(pool->getMethodInfo(beyond.value)->getMethodName()), "MethodInfo-" + std::to_string(beyond.value));
    EXPECT_EQ(
        textOf(pool->getMethodInfo(unnamed.value)->getMethodName()), "MethodInfo-" + std::to_string(unnamed.value));

    Traits* a = instanceTraits(pool, "A");
    a->resolveSignatures(&toplevel);
    TraitsMetadata* metadata = a->getTraitsMetadata();
    // Slot 0 is the only slot of A, the trait x that carries the metadata. The pool reads the
    // names at this position, so a null one must not get past the ASSERT.
    const uint8_t* position = metadata->slotMetadataPosition(0);
    ASSERT_NE(position, nullptr);
    EXPECT_TRUE(pool->hasMetadataName(position, core->internConstantString("Transient")));
    EXPECT_FALSE(pool->hasMetadataName(position, core->internConstantString("Other")));
}

} // namespace
} // namespace mvmplus::test

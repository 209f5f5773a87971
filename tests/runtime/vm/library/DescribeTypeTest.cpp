// The type reflection natives and describeType in the started library: qualified names, the
// description tree and its flags, and the XML describeType builds from it.

#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "tests/runtime/vm/library/StartedLibraryTest.h"

#include <string>

namespace mvmplus::builtin {
namespace {

namespace abc = tapestry::abc;

// Each flag is a single bit, so tests combine them with |. The member flags fill in parts of the
// traits object and show nothing unless kIncludeTraits is set too.
constexpr uint32_t kIncludeBases = 2;
constexpr uint32_t kIncludeVariables = 8;
constexpr uint32_t kIncludeAccessors = 16;
constexpr uint32_t kIncludeMethods = 32;
constexpr uint32_t kIncludeMetadata = 64;
constexpr uint32_t kIncludeTraits = 256;
// Describes the instances of a class instead of the class object. For a value that is not a class,
// such as a Date instance, the description is null.
constexpr uint32_t kUseInstanceTraits = 512;
constexpr uint32_t kHideObject = 1024;
// 1535 is 1024 + 511: every flag named above except kUseInstanceTraits (512), plus the bits 1, 4
// and 128.
constexpr uint32_t kLumen10Flags = 1535;

// A block with class Shape: m(a:int, b:String = "x"):void, noArgs():int, a setter-only accessor w,
// a variable in the namespace "urn:custom", and [Marked(key="value", "bare")] metadata on m.
class DescribeTypeTest : public test::StartedLibraryTest {
protected:
    // Builds and loads the block, then creates both classes, so every test can use shapeClass and
    // emptyClass at once.
    DescribeTypeTest()
    {
        mvmplus::test::BlockBuilder block;
        abc::ConstantPool& pool = block.pool();
        // One default value for two parameters belongs to the last one, so b is optional and a is
        // required.
        abc::MethodId twoParameters = block.method({ .paramTypes = { block.name("int"), block.name("String") },
            .returnType = block.name("void"),
            .optionalValues = { pool.stringValue("x") } });
        abc::MethodId noParameters = block.method({ .returnType = block.name("int") });
        abc::MethodId setter
            = block.method({ .paramTypes = { block.name("Number") }, .returnType = block.name("void") });
        abc::Trait method = abc::Trait::method(block.name("m"), twoParameters);
        // Attached before the trait is copied into the class's list below; metadata added to this
        // variable afterwards would not reach the class. An empty key stands for an entry written
        // as a bare value.
        method.metadata.push_back(block.writer().internMetadata("Marked", { { "key", "value" }, { "", "bare" } }));
        abc::MultinameIndex custom
            = pool.internQName(pool.internNamespace(abc::NamespaceKind::Namespace, "urn:custom"), "nsVar");
        // The slot is given no type, which the tests expect to see as "*". The accessor w gets a
        // setter and no getter, so it must come out as write-only.
        block.addClass("Shape", "Object", abc::InstanceFlag::Sealed,
            { method, abc::Trait::method(block.name("noArgs"), noParameters),
                abc::Trait::setter(block.name("w"), setter), abc::Trait::slot(custom, {}) });
        // Has no members of its own, for checking how empty member lists are reported.
        block.addClass("Empty", "Object", abc::InstanceFlag::Sealed);
        loadBlock(block);
        // The index follows the order of the addClass calls: 0 is Shape, 1 is Empty. Reordering
        // those calls would swap the classes.
        shapeClass = newUserClass(0, toplevel->objectClass());
        emptyClass = newUserClass(1, toplevel->objectClass());
    }

    // The result may be null, as for an instance described with kUseInstanceTraits, so check it
    // before reading properties from it.
    Atom describeJSON(Atom value, uint32_t flags)
    {
        return keep(callEntryFunction("describeTypeJSON", { value, uintAtom(core, flags) }));
    }
    // Turns the XML into text at once, so tests can search it as a plain string. A result that is
    // not an object gives "(none)".
    std::string describeXml(Atom value, uint32_t flags)
    {
        Atom xml = callEntryFunction("describeType", { value, uintAtom(core, flags) });
        return atomIsObject(xml) ? text(stringAtom(static_cast<XMLObject*>(atomObject(xml))->toXMLString())) : "(none)";
    }
    // "(null)" means that no name was returned. It differs from "null", which is the type name of
    // the null value.
    std::string className(Atom value)
    {
        Atom name = callEntryFunction("getQualifiedClassName", { value });
        return atomIsNull(name) ? "(null)" : text(name);
    }
    std::string superclassName(Atom value)
    {
        Atom name = callEntryFunction("getQualifiedSuperclassName", { value });
        return atomIsNull(name) ? "(null)" : text(name);
    }
    // Neither this nor length checks its argument: the list must be an object. Member lists can be
    // null, so names and member test for that first.
    Atom at(Atom list, uint32_t index) { return atomObject(list)->getUintProperty(index); }
    uint32_t length(Atom list) { return atomObject(list)->getLength(); }
    // The names of a member list, in order.
    std::string names(Atom list)
    {
        std::string out;
        // The object test comes before the length call, so a null list gives an empty string.
        for (uint32_t i = 0; atomIsObject(list) && i < length(list); ++i)
            out += (i ? "," : "") + text(get(at(list, i), "name"));
        return out;
    }
    // Returns the first entry with that name, or undefinedAtom when the list is null or has no
    // match.
    Atom member(Atom list, const char* name)
    {
        for (uint32_t i = 0; atomIsObject(list) && i < length(list); ++i) {
            if (text(get(at(list, i), "name")) == name)
                return at(list, i);
        }
        return undefinedAtom;
    }

    ClassClosure* shapeClass = nullptr;
    ClassClosure* emptyClass = nullptr;
};

TEST_F(DescribeTypeTest, QualifiedNames)
{
    Atom date = keep(construct(ClassNumber::Date, {}));
    // Numbers are named by value: 5 is int, 5.5 is Number. A class and its instance give the same
    // names, as the two Date rows show. Object has no superclass, and neither have undefined and
    // null.
    const struct {
        Atom value;
        const char* name;
        const char* superclass;
    } cases[] = {
        { undefinedAtom, "void", "(null)" },
        { nullObjectAtom, "null", "(null)" },
        { integerAtom(5), "int", "Object" },
        { numberAtom(core, 5.5), "Number", "Object" },
        { string("s"), "String", "Object" },
        { lookUpClass(ClassNumber::Date), "Date", "Object" },
        { date, "Date", "Object" },
        { keep(newObject()), "Object", "(null)" },
        { toplevel->objectClass()->toAtom(), "Object", "(null)" },
        { lookUpClass(ClassNumber::Dictionary), "lumen.utils::Dictionary", "Object" },
        { shapeClass->toAtom(), "Shape", "Object" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(className(c.value), c.name) << c.name;
        EXPECT_EQ(superclassName(c.value), c.superclass) << c.name;
    }
}

TEST_F(DescribeTypeTest, TheTreeFollowsTheFlags)
{
    Atom date = keep(construct(ClassNumber::Date, {}));
    EXPECT_TRUE(atomIsNull(describeJSON(date, kUseInstanceTraits))) << "an instance has no instance side";
    // The same class gives two descriptions: with kUseInstanceTraits it is the instance side, not
    // static; without it, the static class side.
    Atom instanceSide = describeJSON(lookUpClass(ClassNumber::Date), kUseInstanceTraits | kIncludeTraits);
    EXPECT_EQ(text(get(instanceSide, "name")), "Date");
    EXPECT_EQ(get(instanceSide, "isStatic"), falseAtom);
    Atom classSide = describeJSON(lookUpClass(ClassNumber::Date), 0);
    EXPECT_EQ(get(classSide, "isStatic"), trueAtom);
    EXPECT_TRUE(atomIsNull(get(classSide, "traits"))) << "without INCLUDE_TRAITS";
    EXPECT_FALSE(atomIsNull(describeJSON(nullObjectAtom, 0))) << "null has a type to describe";
    EXPECT_EQ(text(get(describeJSON(nullObjectAtom, 0), "name")), "null");

    // Two different reasons lead to null here: variables were asked for but Empty has none, while
    // bases were not asked for.
    Atom traits = get(
        describeJSON(keep(emptyClass->newInstance()), kIncludeTraits | kIncludeVariables | kIncludeMethods), "traits");
    EXPECT_TRUE(atomIsNull(get(traits, "variables"))) << "no variables: null, not an empty array";
    EXPECT_TRUE(atomIsNull(get(traits, "bases"))) << "without INCLUDE_BASES";
}

TEST_F(DescribeTypeTest, MembersParametersAndMetadata)
{
    Atom shape = keep(shapeClass->newInstance());
    // Leaves out kUseInstanceTraits because shape is an instance, which would make the description
    // null.
    Atom traits = get(describeJSON(shape,
                          kIncludeTraits | kIncludeBases | kIncludeVariables | kIncludeAccessors | kIncludeMethods
                              | kIncludeMetadata | kHideObject),
        "traits");
    // kHideObject removes the members that come from Object, but Object stays in the list of
    // bases.
    EXPECT_EQ(text(at(get(traits, "bases"), 0)), "Object");
    EXPECT_EQ(names(get(traits, "methods")).find("hasOwnProperty"), std::string::npos) << "HIDE_OBJECT";

    Atom m = member(get(traits, "methods"), "m");
    ASSERT_TRUE(atomIsObject(m));
    EXPECT_EQ(text(get(m, "declaredBy")), "Shape");
    EXPECT_EQ(text(get(m, "returnType")), "void");
    Atom parameters = get(m, "parameters");
    // An ASSERT, since the lines below index into the list.
    ASSERT_EQ(length(parameters), 2u);
    EXPECT_EQ(text(get(at(parameters, 0), "type")), "int");
    EXPECT_EQ(get(at(parameters, 0), "optional"), falseAtom);
    EXPECT_EQ(get(at(parameters, 1), "optional"), trueAtom);
    Atom metadata = get(m, "metadata");
    ASSERT_EQ(length(metadata), 1u);
    EXPECT_EQ(text(get(at(metadata, 0), "name")), "Marked");
    Atom values = get(at(metadata, 0), "value");
    ASSERT_EQ(length(values), 2u);
    EXPECT_EQ(text(get(at(values, 0), "key")), "key");
    // A bare metadata value has an empty string as its key, not null. The order follows the
    // metadata definition.
    EXPECT_EQ(text(get(at(values, 1), "key")), "");
    EXPECT_EQ(text(get(at(values, 1), "value")), "bare");
    EXPECT_TRUE(atomIsNull(get(m, "uri")));

    Atom noArgs = member(get(traits, "methods"), "noArgs");
    // Empty lists are not reported alike: no parameters gives an empty array, no metadata gives
    // null.
    EXPECT_EQ(length(get(noArgs, "parameters")), 0u) << "an empty array";
    EXPECT_TRUE(atomIsNull(get(noArgs, "metadata"))) << "no metadata entry";

    Atom w = member(get(traits, "accessors"), "w");
    EXPECT_EQ(text(get(w, "access")), "writeonly");
    EXPECT_EQ(text(get(w, "type")), "Number") << "the setter's parameter type";

    Atom nsVar = member(get(traits, "variables"), "nsVar");
    // Only a name in a namespace with a URI carries one; for m, which has none, uri is null.
    EXPECT_EQ(text(get(nsVar, "uri")), "urn:custom");
    EXPECT_EQ(text(get(nsVar, "access")), "readwrite");
    EXPECT_EQ(text(get(nsVar, "type")), "*");
}

TEST_F(DescribeTypeTest, DescribeTypeBuildsTheXml)
{
    std::string instance = describeXml(keep(construct(ClassNumber::Date, {})), kLumen10Flags);
    // A starts-with test on the whole opening tag, so the order of the attributes matters too.
    EXPECT_EQ(instance.rfind(
                  "<type name=\"Date\" base=\"Object\" isDynamic=\"true\" isFinal=\"true\" isStatic=\"false\">", 0),
        0u)
        << instance;
    EXPECT_NE(instance.find("<extendsClass type=\"Object\"/>"), std::string::npos);
    EXPECT_EQ(instance.find("<factory"), std::string::npos) << "no factory for an instance";
    EXPECT_EQ(instance.find("hasOwnProperty"), std::string::npos) << "HIDE_OBJECT";
    EXPECT_EQ(instance.find("name=\"native\""), std::string::npos) << "[native] metadata is hidden";
    EXPECT_EQ(instance.find("name=\"Version\""), std::string::npos);
    EXPECT_EQ(instance.find("uri=\"tapestry:builtin\""), std::string::npos)
        << "the builtin namespace's methods that Object also uses are hidden";

    std::string cls = describeXml(lookUpClass(ClassNumber::Date), kLumen10Flags);
    EXPECT_NE(cls.find("isStatic=\"true\""), std::string::npos);
    size_t factory = cls.find("<factory type=\"Date\">");
    // An ASSERT, because the position found is the start of a later search.
    ASSERT_NE(factory, std::string::npos) << cls;
    // An ends-with test: the last match must begin exactly one tail length before the end, so
    // nothing follows the factory element.
    EXPECT_EQ(cls.rfind("</factory>\n</type>"), cls.size() - std::string("</factory>\n</type>").size()) << "last";
    // Searching from the factory onwards keeps a match in the class's own part from counting.
    EXPECT_NE(cls.find("<accessor name=\"time\"", factory), std::string::npos) << "the factory describes instances";

    std::string shape = describeXml(keep(shapeClass->newInstance()), kLumen10Flags);
    // Compared with its whitespace, two spaces per level. Parameter indexes start at 1 in the XML,
    // while the array in the description tree starts at 0.
    EXPECT_NE(shape.find("<method name=\"m\" declaredBy=\"Shape\" returnType=\"void\">\n"
                         "    <parameter index=\"1\" type=\"int\" optional=\"false\"/>\n"
                         "    <parameter index=\"2\" type=\"String\" optional=\"true\"/>\n"
                         "    <metadata name=\"Marked\">\n"
                         "      <arg key=\"key\" value=\"value\"/>\n"
                         "      <arg key=\"\" value=\"bare\"/>\n"
                         "    </metadata>\n"
                         "  </method>"),
        std::string::npos)
        << shape;
    EXPECT_NE(shape.find("<accessor name=\"w\" access=\"writeonly\" type=\"Number\" declaredBy=\"Shape\"/>"),
        std::string::npos);
    EXPECT_NE(shape.find("<variable name=\"nsVar\" type=\"*\" uri=\"urn:custom\"/>"), std::string::npos);
}

TEST_F(DescribeTypeTest, MissingTraitsOrBasesRaise1009)
{
    Atom date = keep(construct(ClassNumber::Date, {}));
    // Each set breaks describeType in its own way for an instance: the first has traits but no
    // bases, the second gives a null description, and 0 leaves out the traits altogether.
    for (uint32_t flags : { kIncludeTraits, kUseInstanceTraits | kLumen10Flags, 0u }) {
        Thrown error = thrown([&] { describeXml(date, flags); });
        EXPECT_EQ(error.id, 1009) << flags;
        EXPECT_EQ(error.errorClass, "TypeError") << flags;
    }
}

} // namespace
} // namespace mvmplus::builtin

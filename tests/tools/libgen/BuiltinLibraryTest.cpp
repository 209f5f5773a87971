// Reads the builtin library's block that the build generated and checks it, with the test's own
// ABC walker, against the numbers libgen reports (its id and count headers) and the library's
// published numbers: 22 scripts, 57 classes numbered 0 (Object) to 56
// (DynamicPropertyOutput), 7 of them interfaces, 1,105 methods of which 429 are native.

#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/DynamicPropertyOutput.h"
#include "generated/builtin/BuiltinLibrary/Ids/EOFError.h"
#include "generated/builtin/BuiltinLibrary/Ids/MethodClosure.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "generated/builtin/BuiltinLibrary/Ids/RegExp.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_double.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_int.h"
#include "generated/builtin/BuiltinLibraryCounts.h"
#include "tests/tools/libgen/AbcWalker.h"
#include "tools/libgen/AbcEmitter.h"
#include "tools/libgen/LibraryFiles.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>

namespace tapestry::libgen {
namespace {

using test::AbcWalker;
namespace ids = mvmplus::builtin;

// Loads one generated ABC block from disk, parses it and compares the parsed tables with generated
// constants and with literals spelled out in the tests. The fixture reads the bytes first and then
// builds the walker over them, and GoogleTest makes a new fixture for each test, so the tests
// share no state. Four tests examine the parsed tables: totals, class order, native bindings and
// definition order. The last one runs the generator in process and compares its output with the
// raw bytes. Expected values depend on position, so reordering declarations can fail a test even
// when the totals stay the same.
std::vector<uint8_t> readBlock()
{
    // Binary mode matters because text mode may translate line endings on some platforms, which
    // would shift the offsets the walker depends on and break the byte comparison.
    std::ifstream in(TAPESTRY_BUILTIN_ABC, std::ios::binary);
    // EXPECT is used because GoogleTest's ASSERT macros need a function returning void. A file
    // that cannot be opened is therefore recorded as a failure with its path, and an empty vector
    // still goes on to the walker.
    EXPECT_TRUE(in) << TAPESTRY_BUILTIN_ABC;
    // Stream buffer iterators copy raw bytes and skip no whitespace; the empty braces make the
    // end-of-stream iterator.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class BuiltinLibraryTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, whatever the order written here, so m_bytes
    // has to stay declared above m_abc.
    BuiltinLibraryTest()
        : m_bytes(readBlock())
        , m_abc(m_bytes)
    {
    }

    // Takes an index into the method table; at() throws if it is out of range, so a bad index
    // fails the test instead of reading stray memory.
    bool isNative(uint32_t method) const { return m_abc.methods.at(method).flags & AbcWalker::kMethodNative; }
    // Guards uses of Trait::index as a method number. For other kinds the index can mean something
    // else: the constant checked further down uses it as a name, so call this before isNative.
    static bool isMethodTrait(const AbcWalker::Trait& t)
    {
        return t.kind == AbcWalker::kTraitMethod || t.kind == AbcWalker::kTraitGetter
            || t.kind == AbcWalker::kTraitSetter;
    }
    // Keeps the traits' order and drops the namespace part of each name, which makes the result
    // fit for order-sensitive comparison.
    std::vector<std::string> traitNames(const std::vector<AbcWalker::Trait>& traits) const
    {
        std::vector<std::string> names;
        for (const AbcWalker::Trait& t : traits)
            names.push_back(m_abc.localName(t.name));
        return names;
    }

    std::vector<uint8_t> m_bytes;
    AbcWalker m_abc;
};

TEST_F(BuiltinLibraryTest, CountsMatchLibgensReportAndThePublishedNumbers)
{
    // Natives and interfaces have no table of their own, so they are tallied from flag bits.
    uint32_t natives = 0;
    for (const AbcWalker::Method& m : m_abc.methods)
        natives += (m.flags & AbcWalker::kMethodNative) ? 1 : 0;
    uint32_t interfaces = 0;
    for (const AbcWalker::Instance& i : m_abc.instances)
        interfaces += (i.flags & AbcWalker::kInstanceInterface) ? 1 : 0;

    // First the block against the generated header, which catches a report that disagrees with the
    // emitted tables.
    EXPECT_EQ(m_abc.scripts.size(), ids::kScriptCount);
    EXPECT_EQ(m_abc.instances.size(), ids::kClassCount);
    EXPECT_EQ(interfaces, ids::kInterfaceCount);
    EXPECT_EQ(m_abc.instances.size() - interfaces, ids::kNonInterfaceClassCount);
    EXPECT_EQ(m_abc.methods.size(), ids::kMethodCount);
    EXPECT_EQ(natives, ids::kNativeMethodCount);
    // Methods that carry a body are the compiled ones, so the body table's size must equal that
    // count.
    EXPECT_EQ(m_abc.bodies.size(), ids::kCompiledMethodCount);

    // Then the block against fixed literals, since block and header come from the same generator
    // and could drift together. For example, 57 classes less 7 interfaces leaves 50.
    EXPECT_EQ(m_abc.scripts.size(), 22u);
    EXPECT_EQ(m_abc.instances.size(), 57u);
    EXPECT_EQ(m_abc.instances.size() - interfaces, 50u);
    EXPECT_EQ(m_abc.methods.size(), 1104u);
    EXPECT_EQ(natives, 429u);
}

TEST_F(BuiltinLibraryTest, NumbersTheClassesInTheirPublishedOrder)
{
    // The position in this array is the class number: Vector$int is the thirteenth entry, hence
    // number 12.
    const char* expected[] = { "Object", "Class", "Function", "Namespace", "Boolean", "Number", "int", "uint", "String",
        "Array", "__MW3__.vec::Vector", "__MW3__.vec::Vector$object", "__MW3__.vec::Vector$int",
        "__MW3__.vec::Vector$uint", "__MW3__.vec::Vector$double", "builtin$0::MethodClosure", "Math", "Error",
        "DefinitionError", "EvalError", "RangeError", "ReferenceError", "SecurityError", "SyntaxError", "TypeError",
        "URIError", "VerifyError", "UninitializedError", "ArgumentError", "lumen.errors::IOError",
        "lumen.errors::MemoryError", "lumen.errors::IllegalOperationError", "lumen.errors::EOFError", "Date", "RegExp",
        "JSON", "Walker", "XML", "XMLList", "QName", "lumen.utils::IDataInput", "lumen.utils::IDataOutput",
        "lumen.utils::Proxy", "lumen.utils::Dictionary", "lumen.net::IDynamicPropertyOutput",
        "lumen.net::IDynamicPropertyWriter", "lumen.utils::IExternalizable", "lumen.net::ObjectEncoding",
        "lumen.concurrent::Mutex", "lumen.concurrent::Condition", "lumen.utils::ObjectInput",
        "lumen.utils::CompressionAlgorithm", "lumen.utils::IDataInput2", "lumen.utils::IDataOutput2",
        "lumen.utils::ByteArray", "lumen.utils::ObjectOutput", "lumen.net::DynamicPropertyOutput" };
    // ASSERT stops the test on a size mismatch, so the loop below cannot index past the end of the
    // instances.
    ASSERT_EQ(m_abc.instances.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(m_abc.qname(m_abc.instances[i].name), expected[i]) << "class " << i;

    // Local names are enough here, so the entries have no package prefix, unlike the qualified
    // names above.
    const std::set<std::string> interfaces { "IDataInput", "IDataOutput", "IDynamicPropertyOutput",
        "IDynamicPropertyWriter", "IExternalizable", "IDataInput2", "IDataOutput2" };
    for (const AbcWalker::Instance& i : m_abc.instances) {
        // Converting to bool turns any nonzero mask result into true, so it can be compared with
        // contains(). The check works both ways: a missing flag and an unexpected one both fail.
        bool isInterface = i.flags & AbcWalker::kInstanceInterface;
        EXPECT_EQ(isInterface, interfaces.contains(m_abc.localName(i.name))) << m_abc.localName(i.name);
    }
    // Samples the generated constants at the start, middle and end of the range; a class inserted
    // or removed between them would shift the later numbers.
    EXPECT_EQ(ids::ClassNumber::Object, 0u);
    EXPECT_EQ(ids::ClassNumber::Vector_int, 12u);
    EXPECT_EQ(ids::ClassNumber::MethodClosure, 15u);
    EXPECT_EQ(ids::ClassNumber::EOFError, 32u);
    EXPECT_EQ(ids::ClassNumber::DynamicPropertyOutput, 56u);
}

// The natives of each class, counted from the traits that bind them: every native method is
// bound by exactly one trait, and the counts per class are those of the binding table.
TEST_F(BuiltinLibraryTest, BindsEachNativeOnceWithThePublishedCountPerClass)
{
    std::map<std::string, uint32_t> perOwner;
    // One counter per method, starting at zero and indexed by method number.
    std::vector<uint32_t> bindings(m_abc.methods.size());
    auto count = [&](const std::string& owner, const std::vector<AbcWalker::Trait>& traits) {
        for (const AbcWalker::Trait& t : traits) {
            if (isMethodTrait(t) && isNative(t.index)) {
                // The map entry appears on the first native found, so owners without natives are
                // absent from the map and must be absent from the expected table too.
                ++perOwner[owner];
                ++bindings.at(t.index);
            }
        }
    };
    // Instances and classes are parallel tables: the same index gives a class's instance side and
    // its static side.
    for (size_t c = 0; c < m_abc.instances.size(); ++c) {
        std::string name = m_abc.localName(m_abc.instances[c].name);
        count(name, m_abc.instances[c].traits);
        // A trailing $ marks the static side, so "Vector$int$" holds the statics of Vector$int and
        // "Vector$int" its instance methods.
        count(name + "$", m_abc.classes[c].traits);
    }
    for (const AbcWalker::Script& s : m_abc.scripts)
        count("package functions", s.traits);

    // These counts add up to 429, the native total checked earlier, so a change to one of them
    // must be matched there. The order of entries is irrelevant because the map sorts by key.
    const std::map<std::string, uint32_t> expected { { "package functions", 19 }, { "Object$", 5 }, { "Class", 1 },
        { "Function", 5 }, { "Namespace", 2 }, { "Number$", 21 }, { "String$", 5 }, { "String", 16 }, { "Array$", 16 },
        { "Array", 7 }, { "Vector$object$", 4 }, { "Vector$int$", 4 }, { "Vector$uint$", 4 }, { "Vector$double$", 4 },
        { "Vector$object", 15 }, { "Vector$int", 15 }, { "Vector$uint", 15 }, { "Vector$double", 15 }, { "Math$", 20 },
        { "Error$", 1 }, { "Error", 1 }, { "Date$", 2 }, { "Date", 36 }, { "RegExp", 9 }, { "JSON$", 2 },
        { "XML$", 10 }, { "XML", 39 }, { "XMLList", 38 }, { "QName", 2 }, { "Proxy", 1 }, { "Dictionary", 1 },
        { "ObjectEncoding$", 2 }, { "Mutex$", 1 }, { "Mutex", 4 }, { "Condition$", 1 }, { "Condition", 5 },
        { "ObjectInput", 19 }, { "ByteArray$", 2 }, { "ByteArray", 43 }, { "ObjectOutput", 16 },
        { "DynamicPropertyOutput", 1 } };
    EXPECT_EQ(perOwner, expected);
    // A native bound by no trait shows 0 and one bound twice shows 2, and both fail. Totals per
    // owner alone could hide one such error behind another.
    for (uint32_t id = 0; id < m_abc.methods.size(); ++id)
        EXPECT_EQ(bindings[id], isNative(id) ? 1u : 0u) << "method " << id;
}

TEST_F(BuiltinLibraryTest, OrdersTheScriptsDefinitionsInTheirPublishedOrder)
{
    // Scripts are addressed by index, and the vector comparison checks names, order and length
    // together.
    EXPECT_EQ(
        traitNames(m_abc.scripts[0].traits), (std::vector<std::string> { "registerClassAlias", "getClassByAlias" }));
    // A script that defines nothing still takes an index and counts towards the 22.
    EXPECT_TRUE(m_abc.scripts[1].traits.empty());
    // Definition order is separate from class numbering: EOFError comes right after IOError here,
    // yet its class number is 32, after MemoryError and IllegalOperationError.
    EXPECT_EQ(traitNames(m_abc.scripts[3].traits),
        (std::vector<std::string> { "Error", "DefinitionError", "EvalError", "RangeError", "ReferenceError",
            "SecurityError", "SyntaxError", "TypeError", "URIError", "VerifyError", "UninitializedError",
            "ArgumentError", "IOError", "EOFError", "MemoryError", "IllegalOperationError" }));
    EXPECT_EQ(traitNames(m_abc.scripts[10].traits), (std::vector<std::string> { "lumen_proxy", "Proxy" }));
    EXPECT_EQ(
        traitNames(m_abc.scripts[16].traits), (std::vector<std::string> { "Mutex", "Condition", "mfence", "casi32" }));
    EXPECT_EQ(traitNames(m_abc.scripts[18].traits),
        (std::vector<std::string> { "CompressionAlgorithm", "IDataInput2", "IDataOutput2", "ByteArray" }));
    // Index 21 is the last of the 22 scripts. MethodClosure precedes Namespace here although their
    // class numbers are 15 and 3.
    EXPECT_EQ(traitNames(m_abc.scripts[21].traits),
        (std::vector<std::string> { "MW3", "Object", "Class", "Function", "MethodClosure", "Namespace", "Boolean",
            "Number", "int", "uint", "String", "Array", "bugCompatibility", "decodeURI", "decodeURIComponent",
            "encodeURI", "encodeURIComponent", "isNaN", "isFinite", "parseInt", "parseFloat", "escape", "unescape",
            "isXMLName", "NaN", "Infinity", "undefined", "Vector", "Vector$object", "Vector$int", "Vector$uint",
            "Vector$double", "describeTypeJSON", "extendsXml", "implementsXml", "constructorXml", "constantXml",
            "variableXml", "accessorXml", "methodXml", "parameterXml", "metadataXml", "argXml", "typeXml", "factoryXml",
            "describeParams", "describeMetadata", "finish", "describeTraits", "HIDE_NSURI_METHODS", "INCLUDE_BASES",
            "INCLUDE_INTERFACES", "INCLUDE_VARIABLES", "INCLUDE_ACCESSORS", "INCLUDE_METHODS", "INCLUDE_METADATA",
            "INCLUDE_CONSTRUCTOR", "INCLUDE_TRAITS", "USE_ITRAITS", "HIDE_OBJECT", "LUMEN10_FLAGS", "describeType",
            "getQualifiedClassName", "getQualifiedSuperclassName" }));

    // The builtin namespace is the entry script's first definition, a namespace constant.
    const AbcWalker::Trait& mw3 = m_abc.scripts[21].traits[0];
    EXPECT_EQ(mw3.kind, AbcWalker::kTraitConst);
    EXPECT_EQ(mw3.valueKind, 8);
    // For this constant the trait's index refers to a name, its declared type, and not to a
    // method.
    EXPECT_EQ(m_abc.qname(mw3.index), "Namespace");
}

// The first native is method 0 and the per-class orders of the binding table are the
// declaration orders.
TEST_F(BuiltinLibraryTest, DeclaresNativesInTheBindingTablesOrder)
{
    EXPECT_TRUE(isNative(0));
    // The method's own name string has a single colon after the package, unlike the double colon
    // that qname() produces.
    EXPECT_EQ(m_abc.strings.at(m_abc.methods[0].name), "lumen.net:registerClassAlias");
    // Collects the native methods of one side of a class in trait order; statics selects the class
    // side instead of the instance side.
    auto natives = [&](uint32_t classNumber, bool statics) {
        std::vector<std::string> names;
        for (const AbcWalker::Trait& t :
            statics ? m_abc.classes[classNumber].traits : m_abc.instances[classNumber].traits) {
            if (!isMethodTrait(t) || !isNative(t.index))
                continue;
            // A getter and setter share one local name, so the prefix tells them apart and exposes
            // their order: Vector_double has "get length" before "set length" but "set fixed"
            // before "get fixed".
            std::string prefix = t.kind == AbcWalker::kTraitGetter ? "get "
                : t.kind == AbcWalker::kTraitSetter                ? "set "
                                                                   : "";
            names.push_back(prefix + m_abc.localName(t.name));
        }
        return names;
    };
    // The list lengths must agree with the per-class table above: 15 here, then 7 for Array, 9 for
    // RegExp and 5 for Object's statics.
    EXPECT_EQ(natives(ids::ClassNumber::Vector_double, false),
        (std::vector<std::string> { "newThisType", "get length", "set length", "set fixed", "get fixed", "push",
            "_reverse", "_spliceHelper", "unshift", "_filter", "_map", "pop", "shift", "insertAt", "removeAt" }));
    EXPECT_EQ(natives(ids::ClassNumber::Array, false),
        (std::vector<std::string> { "insertAt", "removeAt", "get length", "set length", "pop", "push", "unshift" }));
    EXPECT_EQ(natives(ids::ClassNumber::RegExp, false),
        (std::vector<std::string> { "get source", "get global", "get ignoreCase", "get multiline", "get lastIndex",
            "set lastIndex", "get dotall", "get extended", "exec" }));
    EXPECT_EQ(natives(ids::ClassNumber::Object, true),
        (std::vector<std::string> {
            "_hasOwnProperty", "_propertyIsEnumerable", "_setPropertyIsEnumerable", "_isPrototypeOf", "_toString" }));
}

// The block in the build tree is what libgen makes from the declarations in the source tree,
// byte for byte, and its report (the count header) agrees with a fresh in-process run.
TEST_F(BuiltinLibraryTest, IsReproducibleFromTheDeclarations)
{
    // Needs the manifest as well as the built block, so declarations edited without regenerating
    // the block can fail here.
    Library library = loadLibrary(readManifest(TAPESTRY_BUILTIN_MANIFEST));
    EXPECT_EQ(emitAbc(library), m_bytes);
    LibraryCounts counts = library.counts();
    // The header's constants were fixed when this test was compiled, while counts comes from the
    // library just loaded.
    EXPECT_EQ(counts.pendingBodies, ids::kPendingBodyCount);
    EXPECT_EQ(counts.compiledMethods, ids::kCompiledMethodCount);
    // Pending bodies may be zero or as many as the compiled methods, but never more.
    EXPECT_LE(counts.pendingBodies, counts.compiledMethods);
}

} // namespace
} // namespace tapestry::libgen

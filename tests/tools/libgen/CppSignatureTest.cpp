// The C++ view of a library: prototypes, receivers, adapter defaults and slot layouts. The builtin
// library's own declarations are checked against the adapter rule and its defaults table.

#include "tools/libgen/CppSignature.h"
#include "tests/tools/libgen/LibraryTestSupport.h"
#include "tools/libgen/AbcEmitter.h"
#include "tools/libgen/CppWriter.h"
#include "tools/libgen/LibraryFiles.h"

#include <algorithm>
#include <bit>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace tapestry::libgen {
namespace {

using test::buildWithCore;
using test::findMethod;

// Number defaults are compared as raw bits, not as doubles. A comparison of doubles would treat
// 0.0 and -0.0 as equal and a NaN as different from itself; as bit patterns, two defaults match
// exactly when an adapter would pass the same 64 bits.
uint64_t bitsOf(double value) { return std::bit_cast<uint64_t>(value); }

// Loading and emitting the whole builtin library happens once for the suite, and the tests share
// the result read-only. A test that changed the library or the block would affect whichever tests
// run after it.
class BuiltinSignatureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The block has to be emitted from this very library: the helpers below take a method from
        // the one and the index of its default string from the other, and the two only fit
        // together when they come from the same declarations.
        s_library = new Library(loadLibrary(readManifest(TAPESTRY_BUILTIN_MANIFEST)));
        s_block = new EmittedBlock(emitAbcBlock(*s_library));
    }
    // Deletion runs in the reverse order of creation, so the block goes before the library it was
    // emitted from.
    static void TearDownTestSuite()
    {
        delete s_block;
        delete s_library;
    }

    // Looks a method up by its generated C++ name, such as Math_static_max for a static method or
    // global_parseInt for a package function. The name must exist in the builtin library; the
    // expectation prints the one that was not found. ASSERT_NE is not an option here, because it
    // needs a function that returns void.
    static const MethodInfo& method(const char* cppName)
    {
        const MethodInfo* found = findMethod(*s_library, cppName);
        EXPECT_NE(found, nullptr) << cppName;
        return *found;
    }
    // Asks the generator for the default exactly as an adapter would pass it. The parameter index
    // counts declared parameters from 0, without the receiver, and at() throws for an index the
    // method does not have instead of reading past the end.
    static AdapterDefault defaultOf(const char* cppName, size_t parameter)
    {
        const MethodInfo& m = method(cppName);
        return adapterDefault(m, m.parameters.at(parameter), s_block->defaultStrings);
    }
    // Builds the expected value for a default that lives in the string pool. The index is looked
    // up by text in the emitted block, so the tests hold no pool positions and keep working when
    // declarations are added. A text that is not among the default strings makes at() throw.
    static AdapterDefault poolString(const char* text, AdapterDefault::Kind kind = AdapterDefault::Kind::PoolString)
    {
        return { kind, 0, s_block->defaultStrings.at(text) };
    }
    // Renders the full declaration with its parameter names, so the tests below can compare whole
    // prototypes as plain text.
    static std::string prototype(const char* cppName)
    {
        return prototypeOf(method(cppName)).declaration(cppName, CppPrototype::Names::All);
    }

    // GoogleTest creates a new fixture object for each test, so anything shared between tests must
    // be static. Being inline, the pointers need no definition outside the class.
    static inline Library* s_library = nullptr;
    static inline EmittedBlock* s_block = nullptr;
};

// Every default that a native of the builtin library declares, as its adapter passes it.
TEST_F(BuiltinSignatureTest, AdaptersPassTheDefaultsOfTheTable)
{
    using Kind = AdapterDefault::Kind;
    const AdapterDefault undefinedAtom { Kind::Value, 4, 0 };
    const AdapterDefault zero { Kind::Value, 0, 0 };
    // The same declared maximum takes two forms, depending on the parameter's type. The int
    // parameter of String__slice gets the integer 0x7FFFFFFF itself, while the Number parameter of
    // String_slice gets the bits of the double 2147483647.0, which are 0x41DFFFFFFFC00000.
    const AdapterDefault intMax { Kind::Value, 0x7FFFFFFF, 0 };
    // The bits of 0.0 are all zero, so this value compares equal to the integer zero above. The
    // separate name only tells the reader which representation the parameter has.
    const AdapterDefault numberZero { Kind::Value, bitsOf(0.0), 0 };
    const AdapterDefault numberIntMax { Kind::Value, bitsOf(2147483647.0), 0 };
    // The star goes to parameters that take an atom, so its kind differs from that of the plain
    // pool strings, although both carry just an index. Mixing up the two kinds would fail the
    // comparison even with the right index.
    const AdapterDefault star = poolString("*", Kind::PoolStringAtom);
    const AdapterDefault undefinedText = poolString("undefined");
    const AdapterDefault negativeInfinity { Kind::Value, bitsOf(-std::numeric_limits<double>::infinity()), 0 };
    const AdapterDefault positiveInfinity { Kind::Value, bitsOf(std::numeric_limits<double>::infinity()), 0 };
    struct Case {
        const char* method;
        size_t parameter;
        AdapterDefault expected;
    };
    // Many rows come in pairs: a public method such as String_substr takes Numbers, and its helper
    // String__substr takes ints, so the same declared default is listed once in each form. The NaN
    // rows use the shared constant and not a computed NaN, since many bit patterns are NaNs and
    // the comparison is by bits.
    const Case cases[] = {
        { "global_isXMLName", 0, undefinedAtom },
        { "Function_call", 0, undefinedAtom },
        { "Function_apply", 0, undefinedAtom },
        { "Function_apply", 1, undefinedAtom },
        { "String_localeCompare", 0, undefinedAtom },
        { "XML_hasOwnProperty", 0, undefinedAtom },
        { "XML_propertyIsEnumerable", 0, undefinedAtom },
        { "XMLList_hasOwnProperty", 0, undefinedAtom },
        { "XMLList_propertyIsEnumerable", 0, undefinedAtom },
        { "XML_descendants", 0, star },
        { "XML_elements", 0, star },
        { "XML_processingInstructions", 0, star },
        { "XMLList_descendants", 0, star },
        { "XMLList_elements", 0, star },
        { "XMLList_processingInstructions", 0, star },
        { "Date_static_UTC", 2, { Kind::Value, 14, 0 } },
        { "Date_static_UTC", 3, { Kind::Value, 6, 0 } },
        { "Date_static_UTC", 4, { Kind::Value, 6, 0 } },
        { "Date_static_UTC", 5, { Kind::Value, 6, 0 } },
        { "Date_static_UTC", 6, { Kind::Value, 6, 0 } },
        { "global_escape", 0, undefinedText },
        { "global_unescape", 0, undefinedText },
        { "global_encodeURI", 0, undefinedText },
        { "global_encodeURIComponent", 0, undefinedText },
        { "global_decodeURI", 0, undefinedText },
        { "global_decodeURIComponent", 0, undefinedText },
        { "String_indexOf", 0, undefinedText },
        { "String_lastIndexOf", 0, undefinedText },
        { "global_parseInt", 0, poolString("NaN") },
        { "global_parseFloat", 0, poolString("NaN") },
        { "RegExp_exec", 0, { Kind::PoolString, 0, 0 } },
        { "global_parseInt", 1, zero },
        { "String__indexOf", 1, zero },
        { "String__slice", 0, zero },
        { "String__substring", 0, zero },
        { "String__substr", 0, zero },
        { "Array_static__lastIndexOf", 2, zero },
        { "String__lastIndexOf", 1, intMax },
        { "String__slice", 1, intMax },
        { "String__substring", 1, intMax },
        { "String__substr", 1, intMax },
        { "ObjectInput_readBytes", 1, zero },
        { "ObjectInput_readBytes", 2, zero },
        { "ByteArray_readBytes", 1, zero },
        { "ByteArray_readBytes", 2, zero },
        { "ByteArray_writeBytes", 1, zero },
        { "ByteArray_writeBytes", 2, zero },
        { "ObjectOutput_writeBytes", 1, zero },
        { "ObjectOutput_writeBytes", 2, zero },
        { "String_indexOf", 1, numberZero },
        { "String_charAt", 0, numberZero },
        { "String_charCodeAt", 0, numberZero },
        { "String_slice", 0, numberZero },
        { "String_substring", 0, numberZero },
        { "String_substr", 0, numberZero },
        { "String_lastIndexOf", 1, numberIntMax },
        { "String_slice", 1, numberIntMax },
        { "String_substring", 1, numberIntMax },
        { "String_substr", 1, numberIntMax },
        { "Condition_wait", 0, { Kind::Value, bitsOf(-1.0), 0 } },
        { "global_isNaN", 0, { Kind::Value, kVmNaNBits, 0 } },
        { "global_isFinite", 0, { Kind::Value, kVmNaNBits, 0 } },
        { "Math_static_max", 0, negativeInfinity },
        { "Math_static_max", 1, negativeInfinity },
        { "Number_static_max", 0, negativeInfinity },
        { "Number_static_max", 1, negativeInfinity },
        { "Math_static_min", 0, positiveInfinity },
        { "Math_static_min", 1, positiveInfinity },
        { "Number_static_min", 0, positiveInfinity },
        { "Number_static_min", 1, positiveInfinity },
    };
    // Remembers which method and parameter pairs the table covers, so that the loop after it can
    // check the opposite direction: from the library's declarations back to the table.
    std::set<std::pair<std::string, size_t>> listed;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " parameter " + std::to_string(c.parameter));
        EXPECT_EQ(defaultOf(c.method, c.parameter), c.expected);
        listed.insert({ c.method, c.parameter });
    }
    // The table is complete: no other native declares a default.
    for (const MethodInfo& m : s_library->methods) {
        // The test for a native body sits in the loop condition, so a method with another kind of
        // body leaves the loop at i = 0 and its defaults are not required in the table. A new
        // default on a native fails here until a row is added above.
        for (size_t i = 0; m.body == MethodBody::Native && i < m.parameters.size(); ++i) {
            if (m.parameters[i].defaultValue) {
                EXPECT_TRUE(listed.contains({ m.cppName, i })) << m.cppName << " parameter " << i;
            }
        }
    }
}

// GeneratedAdapterTest.cpp calls the generated adapters of the fixture library
// tests/fixtures/libgen/adapters with natives that record what they receive. Its natives that
// share a builtin native's name declare what the builtin's declare, so those calls show what the
// builtin's adapters pass: the same receiver passing, parameter representations, defaults, rest and
// result.
TEST_F(BuiltinSignatureTest, AdapterFixtureDeclaresTheBuiltinSignatures)
{
    // The fixture library gets its own block and therefore its own string pool. The same text can
    // have different indexes in the two pools, which is why defaults are compared by description
    // below and not by AdapterDefault values.
    Library fixture = loadLibrary(readManifest(TAPESTRY_ADAPTERS_MANIFEST));
    EmittedBlock fixtureBlock = emitAbcBlock(fixture);
    // Searches the map backwards, from index to text. An unknown index yields a readable
    // placeholder in place of a failure inside the helper, so the comparison that follows shows
    // what went wrong. Both returns must have the type std::string for the lambda's return type to
    // be deduced.
    auto stringAt = [](const std::map<std::string, uint32_t>& strings, uint32_t index) {
        for (const auto& [text, i] : strings) {
            if (i == index)
                return text;
        }
        return std::string("(no string ") + std::to_string(index) + ")";
    };
    // A default as the adapter passes it, with a pool string given by its text.
    auto describe = [&](const MethodInfo& m, const ParameterInfo& p, const std::map<std::string, uint32_t>& strings) {
        // A parameter without a default is described without asking for one. This also makes a
        // parameter that is optional in one library and required in the other show up as a
        // difference.
        if (!p.defaultValue)
            return std::string("required");
        AdapterDefault d = adapterDefault(m, p, strings);
        // Plain values are described by their bits, pool strings by kind and text. With the
        // defaults listed in the table above, XML_hasOwnProperty gives \"bits 4\",
        // global_parseInt's first parameter gives string \"NaN\", and XML_descendants gives string
        // atom \"*\".
        if (d.kind == AdapterDefault::Kind::Value)
            return "bits " + std::to_string(d.bits);
        return (d.kind == AdapterDefault::Kind::PoolString ? "string \"" : "string atom \"")
            + stringAt(strings, d.stringIndex) + "\"";
    };

    // Collects the names that were really compared, so the test cannot pass by finding nothing in
    // common between the two libraries.
    std::set<std::string> shared;
    for (const MethodInfo& m : fixture.methods) {
        const MethodInfo* builtin = findMethod(*s_library, m.cppName);
        // Fixture methods that are not native, or whose name the builtin library lacks, have no
        // counterpart to agree with and are passed over.
        if (m.body != MethodBody::Native || !builtin)
            continue;
        SCOPED_TRACE(m.cppName);
        shared.insert(m.cppName);
        CppPrototype ours = prototypeOf(m);
        CppPrototype theirs = prototypeOf(*builtin);
        // The lookup matches by name alone, so the builtin method's kind of body still has to be
        // checked.
        EXPECT_EQ(builtin->body, MethodBody::Native);
        EXPECT_EQ(m.receiverPassing, builtin->receiverPassing);
        EXPECT_EQ(receiverArrivesAsAtom(m), receiverArrivesAsAtom(*builtin));
        // This has to stop the test and not merely record a failure: the loop below indexes both
        // prototypes and both parameter lists with the same i, and would read past the end of the
        // shorter one.
        ASSERT_EQ(ours.parameters.size(), theirs.parameters.size());
        for (size_t i = 0; i < ours.parameters.size(); ++i) {
            EXPECT_EQ(ours.parameters[i].type.rep, theirs.parameters[i].type.rep) << "parameter " << i;
            EXPECT_EQ(describe(m, m.parameters[i], fixtureBlock.defaultStrings),
                describe(*builtin, builtin->parameters[i], s_block->defaultStrings))
                << "parameter " << i;
        }
        // Rest arguments are a property of the prototype, not an entry in its parameter list, so
        // the loop above does not cover them.
        EXPECT_EQ(ours.rest, theirs.rest);
        EXPECT_EQ(ours.result.rep, theirs.result.rep);
    }
    // The exact set is compared, so both a shared native that disappears from the fixture and a
    // new one that takes a builtin's name need a deliberate change here.
    EXPECT_EQ(shared,
        (std::set<std::string> { "Date_static_UTC", "Math_static_max", "XML_descendants", "XML_hasOwnProperty",
            "global_isNaN", "global_parseInt" }));
}

// Whole declarations are compared because the order matters as much as the types: receiver first,
// then the declared parameters, then the rest arguments as a pointer and a count. An int becomes
// int32_t, a Number double and an untyped value Atom, while a static method receives its class
// object as self.
TEST_F(BuiltinSignatureTest, NativePrototypesFollowTheArgumentRepresentations)
{
    EXPECT_EQ(prototype("global_parseInt"), "double global_parseInt(Atom self, String* s, int32_t radix)");
    EXPECT_EQ(prototype("Math_static_max"),
        "double Math_static_max(MathClass* self, double x, double y, Atom* rest, uint32_t restCount)");
    EXPECT_EQ(prototype("String_static_fromCharCode"),
        "String* String_static_fromCharCode(StringClass* self, Atom* rest, uint32_t restCount)");
    EXPECT_EQ(prototype("String_charAt"), "String* String_charAt(String* self, double i)");
    EXPECT_EQ(prototype("ByteArray_readBytes"),
        "void ByteArray_readBytes(ByteArrayObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length)");
    EXPECT_EQ(
        prototype("ByteArray_shareable_set"), "void ByteArray_shareable_set(ByteArrayObject* self, bool newValue)");
    EXPECT_EQ(prototype("RegExp_lastIndex_set"), "void RegExp_lastIndex_set(RegExpObject* self, int32_t i)");
    EXPECT_EQ(prototype("Class_prototype_get"), "Atom Class_prototype_get(ClassClosure* self)");
    EXPECT_EQ(prototype("Namespace_uri_get"), "String* Namespace_uri_get(Namespace* self)");
    // The Array helpers get the receiver's Toplevel, or nothing in its place.
    EXPECT_EQ(prototype("Array_static__pop"), "Atom Array_static__pop(Toplevel* toplevel, Atom o)");
    EXPECT_EQ(prototype("Array_static__indexOf"),
        "int32_t Array_static__indexOf(Atom o, Atom searchElement, int32_t fromIndex)");
    // For these helpers the receiver passing alone is checked, since the prototype of _pop above
    // already shows how it appears in a declaration. The helper names begin with an underscore
    // themselves, so joining the prefix gives a double one: Array_static_ and _pop make
    // Array_static__pop.
    for (const char* helper : { "_pop", "_reverse", "_concat", "_shift", "_slice", "_unshift", "_splice", "_sort",
             "_sortOn", "_every", "_filter", "_forEach", "_map", "_some" }) {
        std::string name = std::string("Array_static_") + helper;
        EXPECT_EQ(method(name.c_str()).receiverPassing, ReceiverPassing::Toplevel) << helper;
    }
    // As with _indexOf above, no receiver is passed at all, so the C++ function starts directly
    // with the first declared parameter.
    EXPECT_EQ(method("Array_static__lastIndexOf").receiverPassing, ReceiverPassing::None);
}

// The environment follows even the rest pointer and count, so it stands at the end whatever the
// number of declared parameters. Constructors and class initialisers return void, and a method of
// Number receives the bare double as self, not an object.
TEST_F(BuiltinSignatureTest, CompiledPrototypesTakeTheirEnvironmentLast)
{
    EXPECT_EQ(prototype("Array_join"), "String* Array_join(ArrayObject* self, Atom sep, MethodEnv* env)");
    EXPECT_EQ(prototype("Number_toString"), "String* Number_toString(double self, Atom radix, MethodEnv* env)");
    EXPECT_EQ(prototype("Array_concat"),
        "ArrayObject* Array_concat(ArrayObject* self, Atom* rest, uint32_t restCount, "
        "MethodEnv* env)");
    // An arguments object travels like rest arguments.
    EXPECT_EQ(prototype("Date_setUTCMonth"),
        "double Date_setUTCMonth(DateObject* self, Atom month, Atom date, Atom* rest, uint32_t restCount, "
        "MethodEnv* env)");
    EXPECT_EQ(prototype("Error_constructor"),
        "void Error_constructor(ErrorObject* self, Atom message, Atom id, MethodEnv* env)");
    EXPECT_EQ(prototype("Math_classInit"), "void Math_classInit(MathClass* self, MethodEnv* env)");
    EXPECT_EQ(prototype("Object_hasOwnProperty"), "bool Object_hasOwnProperty(Atom self, Atom V, MethodEnv* env)");
}

// Object_hasOwnProperty takes its self as an Atom, as the test above shows, and the XML and
// XMLList methods of the same name have to agree with it. The second list marks the limits of the
// rule: a typed receiver stays typed for ordinary methods, and a static helper is not affected by
// having a similar name.
TEST_F(BuiltinSignatureTest, OverridesOfObjectsMethodsReceiveAnAtom)
{
    for (const char* name :
        { "XML_hasOwnProperty", "XML_propertyIsEnumerable", "XMLList_hasOwnProperty", "XMLList_propertyIsEnumerable" })
        EXPECT_TRUE(receiverArrivesAsAtom(method(name))) << name;
    for (const char* name : { "XML_toString", "XML_descendants", "Object_static__hasOwnProperty", "Array_push" })
        EXPECT_FALSE(receiverArrivesAsAtom(method(name))) << name;
}

TEST(CppSignatureTest, RefusesDefaultsAnAdapterCannotPass)
{
    struct Case {
        const char* declaration;
        const char* expected;
    };
    // All three parameters are untyped, so their defaults would have to travel as atoms. The
    // integer 300000000 fits easily in an int32_t, so it is refused for the atom's range and not
    // for the width of an int; the table above passes the larger 2147483647 to int parameters.
    const Case cases[] = {
        { "public native function f(a:* = 1.5):void;", "cannot pass a double atom" },
        { "public native function f(a:* = 300000000):void;", "cannot pass an integer beyond the integer atoms" },
        { "public native function f(a:* = MW3):void;", "cannot pass a namespace" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        Library library = buildWithCore({ std::string("package {\n") + c.declaration + "\n}" });
        // Emitting the block stays outside the try: these declarations are valid as far as the
        // block is concerned, and the refusal is expected from adapterDefault alone.
        EmittedBlock block = emitAbcBlock(library);
        const MethodInfo& f = *findMethod(library, "global_f");
        try {
            adapterDefault(f, f.parameters[0], block.defaultStrings);
            // Reached when adapterDefault returns normally. Without it, a default that was quietly
            // accepted would let the case pass with nothing checked.
            ADD_FAILURE() << "no error";
        } catch (const DeclarationError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
            // The message must also lead the user to the declaration, so the source name and line
            // are checked as well as the reason.
            EXPECT_NE(std::string(error.what()).find("s0.mw:2:"), std::string::npos) << error.what();
        }
    }
}

// The declarations deliberately mix sizes, so that a layout in plain declaration order would fail.
// Two of the names, register and errno, cannot be used as C++ members as they stand and must come
// out with an underscore added.
TEST(CppSignatureTest, SlotsAreLaidOutAsTheTraitsPlaceThem)
{
    Library library = buildWithCore({ R"(package {
        public class W {
            public var weight:Number;
            public var name:String;
            public var count:int;
            public var extra:*;
            public var visible:Boolean;
            public var owner:W;
            public var register:uint;
            public var errno:uint;
        }
        public class V extends W {
            public var ratio:Number;
        }
    })" });
    SlotLayout layout = slotLayout(library.findClass("W")->instanceTraits);
    struct Expected {
        const char* name;
        uint32_t slotId;
        const char* type;
        uint32_t offset;
    };
    // Slot ids follow the declaration order from 1, but the offsets go by group: 4-byte values
    // first, then pointers and atoms, then doubles. Four 4-byte fields fill bytes 0 to 15, the
    // three pointer-sized ones start at 16, 24 and 32, and the double at 40 ends the area at 48. A
    // Boolean takes a full uint32_t.
    const Expected expected[] = {
        { "count", 3, "int32_t", 0 },
        { "visible", 5, "uint32_t", 4 },
        { "register_", 7, "uint32_t", 8 },
        { "errno_", 8, "uint32_t", 12 }, // a macro of the standard headers
        { "name", 2, "String*", 16 },
        { "extra", 4, "Atom", 24 },
        { "owner", 6, "BaseObject*", 32 },
        { "weight", 1, "double", 40 },
    };
    // Stops the test on a wrong count, because the loop uses the same index for the layout and for
    // the expected array.
    ASSERT_EQ(layout.fields.size(), std::size(expected));
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(layout.fields[i].name, expected[i].name);
        EXPECT_EQ(layout.fields[i].slotId, expected[i].slotId);
        EXPECT_EQ(layout.fields[i].type.text(), expected[i].type);
        EXPECT_EQ(layout.fields[i].offset, expected[i].offset);
    }
    EXPECT_EQ(layout.size, 48u);
    // A subclass lays out only its own slots; an all-4-byte area still rounds to 8 bytes.
    SlotLayout own = slotLayout(library.findClass("V")->instanceTraits);
    ASSERT_EQ(own.fields.size(), 1u);
    // Ids continue across the inheritance chain: W uses 1 to 8, so V's first slot is 9. Offsets do
    // not continue; they start again at 0 in the area that belongs to V.
    EXPECT_EQ(own.fields[0].slotId, 9u);
    EXPECT_EQ(own.fields[0].offset, 0u);
    EXPECT_EQ(own.size, 8u);
}

// Runs the writer over one finished class, one pending class and an interface, and looks at both
// the list of files and what the pending ones define. The method notWritten is pending on its own,
// inside a class that is otherwise written.
TEST(CppWriterTest, WritesEverySplitFileAndDefinesOnlyWhatIsPending)
{
    Library library = buildWithCore({ R"(package {
        [native(cls="AClass", instance="AObject")]
        public class A {
            public var count:int;
            public native function written(x:int):int;
            [Pending] public native function notWritten(x:int):int;
        }
        [PendingNatives]
        [native(cls="BClass")]
        public class B {}
        public interface I {}
    })" });
    EmittedBlock block = emitAbcBlock(library);
    // The split count of 3 decides how many numbered thunk and pending files appear, here 0 to 2
    // of each. The other library files are not divided.
    std::vector<GeneratedFile> files = writeCpp(library, block,
        { .cppNamespace = "lib", .prefix = "Lib", .includeDirectory = "gen", .nativeHeaders = {}, .split = 3 });
    std::vector<std::string> libraryFiles;
    std::set<std::string> classFiles;
    std::string pending, classes;
    for (const GeneratedFile& file : files) {
        if (file.name == "LibClasses.cpp")
            classes = file.text;
        // A slash in the name separates the files of one class from those of the whole library.
        // Library files are kept in a vector, so their order is checked too; class files go into a
        // set, where order plays no part.
        if (file.name.find('/') == std::string::npos)
            libraryFiles.push_back(file.name);
        else
            classFiles.insert(file.name);
        // The texts of all pending parts are joined, so the checks do not depend on which part a
        // function was placed in.
        if (file.name.starts_with("LibPending"))
            pending += file.text;
    }
    EXPECT_EQ(libraryFiles,
        (std::vector<std::string> { "LibCounts.h", "LibTables.h", "LibScriptIds.h", "LibScripts.h", "LibRecording.h",
            "LibRecording.cpp", "LibAbc.cpp", "LibNatives.cpp", "LibClasses.cpp", "LibThunks0.cpp", "LibThunks1.cpp",
            "LibThunks2.cpp", "LibPending0.cpp", "LibPending1.cpp", "LibPending2.cpp" }));
    // Every class, interfaces included, has its ids and prototypes; only A declares slots, and only
    // the pending B has a generated class object.
    std::set<std::string> expected { "Lib/Slots/A.h", "Lib/Objects/B.h" };
    // The loop goes over the library's own class list, which also holds the core classes that the
    // source above does not mention, so changes to the core need no change here.
    for (const auto& cls : library.classes) {
        expected.insert("Lib/Ids/" + cls->cppName + ".h");
        expected.insert("Lib/" + cls->cppName + ".h");
    }
    EXPECT_EQ(classFiles, expected);
    // The definition leaves the parameter unnamed, unlike a prototype in a header, where it would
    // read int32_t x.
    EXPECT_NE(pending.find("native::A_notWritten(AObject* self, int32_t)"), std::string::npos);
    EXPECT_EQ(pending.find("native::A_written"), std::string::npos);
    // B's native side is pending: its generated class object stands in for BClass, and its
    // instances are plain objects.
    EXPECT_EQ(pending.find("factory::"), std::string::npos);
    EXPECT_NE(classes.find("ClassClosure* factory::B(VTable* classVTable)\n{\n    return "
                           "ClassClosure::newNativeClassObject<generated::BClass>(classVTable, "
                           "&ClassClosure::createPlainInstance);"),
        std::string::npos);
    // The core's compiled bodies are not marked pending: they are written by hand.
    EXPECT_EQ(pending.find("compiled::"), std::string::npos);
}

// A class's headers declare its own number, method ids, dispatch entries, slots and prototypes;
// the methods outside every class have the script headers. Each source includes the prototype
// headers of the functions it uses.
TEST(CppWriterTest, HeadersHoldTheirOwnersDeclarationsAndSourcesIncludeWhatTheyUse)
{
    // Method work of A takes a B on purpose: mentioning another class in a signature must not pull
    // that class's ids into A's header. The function helper belongs to no class and tests the
    // script headers.
    Library library = buildWithCore({ R"(package {
        public native function helper(x:int):int;
        [native(cls="AClass", instance="AObject")]
        public class A {
            public var count:int;
            public native function poke(x:int):int;
            public function work(b:B):void;
        }
        [PendingNatives]
        [native(cls="BClass")]
        public class B {
            public static var made:Number;
            public native function size():uint;
        }
    })" });
    // The outputs are keyed by file name so that the cases can pick them out. The text is moved,
    // as the generated list is dropped after the loop.
    std::map<std::string, std::string> files;
    for (GeneratedFile& file : writeCpp(library, emitAbcBlock(library),
             { .cppNamespace = "lib", .prefix = "Lib", .includeDirectory = "gen", .nativeHeaders = {}, .split = 1 }))
        files[file.name] = std::move(file.text);
    // Builds the expected constant from the id the library assigned, so the test checks that the
    // header agrees with the library without fixing a number that shifts with each added method.
    auto id = [&](const char* cppName) {
        return "inline constexpr uint32_t " + std::string(cppName) + " = "
            + std::to_string(findMethod(library, cppName)->id) + ";";
    };
    // Finds the class's trait that carries this method and builds its dispatch constant. A trait
    // without a dispatch index is passed over, and when none is left the text returned is one that
    // no header contains, so the case fails with a readable message.
    auto dispatch = [&](const char* cppName, const char* cls) {
        const MethodInfo* method = findMethod(library, cppName);
        for (const TraitInfo& trait : library.findClass(cls)->instanceTraits) {
            if (trait.method == method->id && trait.dispatchIndex)
                return "inline constexpr uint32_t " + std::string(cppName) + " = "
                    + std::to_string(*trait.dispatchIndex) + ";";
        }
        return std::string("no dispatch entry");
    };
    // For a given file, one list holds texts that must occur and the other texts that must not.
    // The second is what guards the separation of headers: a declaration that leaked from another
    // class would leave the first list satisfied.
    const struct {
        const char* file;
        std::vector<std::string> has;
        std::vector<std::string> hasNot;
    } cases[] = {
        { "Lib/Ids/A.h",
            { "inline constexpr uint32_t A = " + std::to_string(library.findClass("A")->number) + ";", id("A_poke"),
                id("A_work"), "namespace Dispatch {\n" + dispatch("A_poke", "A") },
            { "B_", "global_helper", "uint32_t B =" } },
        { "Lib/Ids/B.h",
            { "inline constexpr uint32_t B = " + std::to_string(library.findClass("B")->number) + ";", id("B_size") },
            { "A_", "global_helper" } },
        { "LibScriptIds.h", { id("global_helper"), id("script0_init"), id("script1_init") },
            { "A_", "ClassNumber", "Dispatch" } },
        { "LibCounts.h", { "kMethodCount = " + std::to_string(library.methods.size()) + ";" },
            { "MethodId", "ClassNumber" } },
        { "Lib/Slots/A.h", { "struct alignas(8) AInstanceSlots" }, { "BClassSlots" } },
        { "Lib/Slots/B.h", { "struct alignas(8) BClassSlots" }, { "AInstanceSlots" } },
        { "Lib/A.h", { "A_poke(AObject*", "A_work(AObject*", "ClassClosure* A(VTable* classVTable);" },
            { "B_size", "global_helper", "#include \"gen/" } },
        { "Lib/B.h", { "B_size(", "ClassClosure* B(VTable* classVTable);" }, { "A_poke", "global_helper" } },
        { "LibScripts.h", { "global_helper(", "script0_init(" }, { "A_poke", "B_size", "namespace factory {" } },
        { "LibTables.h", { "#include \"gen/LibCounts.h\"" }, { "#include \"gen/Lib/" } },
        { "LibClasses.cpp", { "#include \"gen/Lib/A.h\"", "#include \"gen/Lib/B.h\"" }, { "gen/LibScripts.h" } },
        { "LibPending0.cpp", { "#include \"gen/Lib/B.h\"" }, { "gen/Lib/A.h", "gen/LibScripts.h" } },
        { "LibNatives.cpp", { "#include \"gen/Lib/A.h\"", "#include \"gen/Lib/B.h\"", "#include \"gen/LibScripts.h\"" },
            { "gen/Lib/Object.h" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Must come before the lookup below: operator[] on the map would create an empty text for
        // a missing file, and the checks for absent parts would then all pass.
        ASSERT_TRUE(files.contains(c.file));
        const std::string& text = files[c.file];
        for (const std::string& part : c.has)
            EXPECT_NE(text.find(part), std::string::npos) << part;
        for (const std::string& part : c.hasNot)
            EXPECT_EQ(text.find(part), std::string::npos) << part;
    }
}

// Beside the ids, each class's typed references: the class, each method with its entry, id, name and
// the argument counts it takes, each accessor pair once (a half the class lacks has no entry),
// static and interface members on their own sides, and the class of each slot struct.
TEST(CppWriterTest, IdsHeadersHoldTypedReferences)
{
    // The members of A cover the different shapes a reference can have: no arguments, a fixed
    // number, an optional one, rest arguments, a full accessor pair, a getter alone, a static
    // method and a protected one.
    Library library = buildWithCore({ R"(package {
        public interface I {
            function m(a:int):void;
        }
        public class A implements I {
            public var count:int;
            public static var made:int;
            public function m(a:int):void;
            public function f(a:int, b:int = 1):void;
            public function g(a:int, ...rest):void;
            public function get p():int;
            public function set p(value:int):void;
            public function get q():int;
            public static function s():void;
            protected function h():void;
        }
    })" });
    std::map<std::string, std::string> files;
    for (GeneratedFile& file : writeCpp(library, emitAbcBlock(library),
             { .cppNamespace = "lib", .prefix = "Lib", .includeDirectory = "gen", .nativeHeaders = {}, .split = 1 }))
        files[file.name] = std::move(file.text);
    const ClassInfo* a = library.findClass("A");
    // Gives the dispatch index and method id as they stand next to each other in a reference. The
    // kind is compared besides the name because a getter and a setter share one name, and isStatic
    // selects the trait list to search.
    auto entry = [&](const char* name, TraitInfo::Kind kind, bool isStatic) {
        for (const TraitInfo& trait : isStatic ? a->classTraits : a->instanceTraits)
            if (trait.name == name && trait.kind == kind)
                return std::to_string(*trait.dispatchIndex) + ", " + std::to_string(trait.method);
        return std::string("no entry");
    };
    std::string number = std::to_string(a->number);
    const std::string& ids = files["Lib/Ids/A.h"];
    // The two numbers of a MethodRef are the fewest and the most arguments: f(a, b = 1) gives 1,
    // 2, and a rest parameter replaces the upper number by kAnyArgumentCount. The last flag is
    // true for the public m and s and false for the protected h. Some entries stop early on
    // purpose and match just the part they are about.
    const std::string has[] = {
        "#include \"runtime/vm/core/MemberRef.h\"",
        "struct LibraryTag;",
        "inline constexpr mvmplus::ClassRef<LibraryTag> A { " + number + ", false };",
        "MethodRef<LibraryTag, 1, 1> A_m { " + number + ", " + entry("m", TraitInfo::Kind::Method, false)
            + ", \"m\", mvmplus::MemberSide::Instance, true };",
        "MethodRef<LibraryTag, 1, 2> A_f { " + number + ", " + entry("f", TraitInfo::Kind::Method, false),
        "MethodRef<LibraryTag, 1, mvmplus::kAnyArgumentCount> A_g {",
        "PropertyRef<LibraryTag, true, true> A_p { " + number + ", ",
        "PropertyRef<LibraryTag, true, false> A_q { " + number + ", ",
        "MethodRef<LibraryTag, 0, 0> A_static_s { " + number + ", " + entry("s", TraitInfo::Kind::Method, true)
            + ", \"s\", mvmplus::MemberSide::Static, true };",
        "\"h\", mvmplus::MemberSide::Instance, false };",
        "constexpr mvmplus::ClassRef<LibraryTag> classOfSlots(const AInstanceSlots*) { return Type::A; }",
        "constexpr mvmplus::ClassRef<LibraryTag> classOfSlots(const AClassSlots*) { return Type::A; }",
    };
    for (const std::string& part : has)
        EXPECT_NE(ids.find(part), std::string::npos) << part << "\n" << ids;
    // The brace in the search text matters: a plain id constant is written with an equals sign, so
    // this rules out a separate reference for the getter and not an id of that name.
    EXPECT_EQ(ids.find("A_p_get {"), std::string::npos) << "an accessor pair is one reference";
    // A method of an interface has no dispatch entry of its own to name, so the reference carries
    // a marker in that place, while class number and argument counts are given as usual.
    EXPECT_NE(files["Lib/Ids/I.h"].find("MethodRef<LibraryTag, 1, 1> I_m { "
                  + std::to_string(library.findClass("I")->number) + ", mvmplus::kNoDispatchEntry, "),
        std::string::npos)
        << files["Lib/Ids/I.h"];
    EXPECT_NE(files["Lib/Slots/A.h"].find("static constexpr uint32_t kFirstSlot = "), std::string::npos);
}

// Native types of another namespace than the runtime's are named qualified and declared there.
TEST(CppWriterTest, QualifiedNativeTypesAreDeclaredInTheirNamespace)
{
    // Both names carry their namespace in the declaration. Names without one are written with the
    // runtime's namespace, as the factory tests below show, so a qualified name must not get that
    // prefix as well.
    Library library = buildWithCore({ R"(package {
        [native(cls="app::PointClass", instance="app::PointObject")]
        public class Point {
            public native function poke(x:int):int;
        }
    })" });
    std::map<std::string, std::string> files;
    for (GeneratedFile& file : writeCpp(library, emitAbcBlock(library),
             { .cppNamespace = "lib", .prefix = "Lib", .includeDirectory = "gen", .nativeHeaders = {}, .split = 1 }))
        files[file.name] = std::move(file.text);
    const std::string& header = files["Lib/Point.h"];
    // Forward declarations are enough for the header, because its prototypes mention the types
    // through pointers only in their receivers. They must stand in app itself, or they would
    // declare different classes.
    EXPECT_NE(
        header.find("namespace app {\nclass PointClass;\nclass PointObject;\n} // namespace app"), std::string::npos)
        << header;
    EXPECT_NE(header.find("Point_poke(app::PointObject* self, int32_t x)"), std::string::npos) << header;
    EXPECT_NE(files["LibClasses.cpp"].find("newNativeClassObject<app::PointClass>(classVTable, "
                                           "&ClassClosure::createNativeInstance<app::PointObject, false>, false)"),
        std::string::npos);
    // The sizes in the records need the qualified name too; the generated sources do not sit
    // inside the app namespace.
    EXPECT_NE(files["LibNatives.cpp"].find("sizeof(app::PointObject)"), std::string::npos);
}

// libgen leaves unchanged outputs alone, which works only if the same declarations give the same
// files: nothing may depend on where the library's objects sit in memory.
TEST(CppWriterTest, TheSameDeclarationsGiveTheSameFiles)
{
    // The manifest is read once and shared, so both runs start from the same input and any
    // difference must arise in loading, emitting or writing.
    Manifest manifest = readManifest(TAPESTRY_BUILTIN_MANIFEST);
    CppOptions options { .cppNamespace = "mvmplus::builtin",
        .prefix = "BuiltinLibrary",
        .includeDirectory = "runtime/vm/library",
        .nativeHeaders = manifest.includes,
        .split = 4 };
    // The library is a local of the lambda, so the second run builds all its objects anew. An
    // order taken from pointer values, for instance by iterating a set of pointers, could then
    // differ between the runs.
    auto generate = [&] {
        Library library = loadLibrary(manifest);
        std::vector<std::pair<std::string, std::string>> files;
        for (GeneratedFile& file : writeCpp(library, emitAbcBlock(library), options))
            files.emplace_back(std::move(file.name), std::move(file.text));
        return files;
    };
    std::vector<std::pair<std::string, std::string>> first = generate();
    std::vector<std::pair<std::string, std::string>> second = generate();
    // Ends the test when the counts differ, since the loop reads both lists at the same index.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].first, second[i].first);
        // Compares with EXPECT_TRUE and not EXPECT_EQ, so that a mismatch reports the file name
        // and does not print two complete generated files.
        EXPECT_TRUE(first[i].second == second[i].second) << first[i].first;
    }
}

// The factory of a finished native class installs the instance creator that its construct mode and
// instance type call for, and allocates exactly traced objects only for gc="exact" (generated class
// objects always are); a class that names no class object, or whose native side is pending, gets a
// generated one, and a pending class's instances are of its nearest written base's type (plain
// objects when it has none). A checked class's creator runs
// its check before making the instance; a pending one's raises, its check not being written.
TEST(CppWriterTest, ClassFactoriesInstallTheCreatorOfTheirConstructMode)
{
    // The classes vary one attribute at a time: construct mode, instance type, tracing, pending or
    // written, and the kind of base. LaterThing and Guarded extend the written Thing, LaterChecked
    // the pending LaterBase, which shows where the search for a written base ends.
    Library library = buildWithCore({ R"(package {
        [native(cls="NoneClass", construct="none")] public class None {}
        [native(cls="NativeOnlyClass", instance="NativeOnlyObject", construct="native")] public class NativeOnly {}
        [native(cls="ValueClass", instance="bool", construct="override")] public class Value {}
        [native(cls="FunctionLikeClass", instance="FunctionLikeObject", construct="instance")] public class FunctionLike {}
        [native(cls="RootClass", construct="override")] public class Root {}
        [native(cls="ThingClass", instance="ThingObject")] public class Thing {}
        [native(cls="ExactClass", instance="ExactObject", gc="exact")] public class Exact {}
        [native(cls="ValueHolderClass", instance="double")] public class ValueHolder {}
        [native(cls="AbstractClass", instance="AbstractObject", gc="exact", construct="abstract")] public class Abstract {}
        [native(cls="CheckedClass", instance="CheckedObject", gc="exact", construct="restricted-check")] public class Checked {}
        [PendingNatives] [native(cls="LaterClass", instance="LaterObject")] public class Later {}
        [PendingNatives] [native(cls="LaterBaseClass", instance="LaterBaseObject", construct="abstract-restricted")]
        public class LaterBase {}
        [PendingNatives] [native(cls="LaterCheckedClass", instance="LaterCheckedObject", construct="restricted-check")]
        public class LaterChecked extends LaterBase {}
        [native(instance="BareObject")] public class Bare {}
        [PendingNatives] [native(cls="LaterThingClass", instance="LaterThingObject", gc="exact")]
        public class LaterThing extends Thing {}
        [PendingNatives] [WrittenCheck] [native(cls="GuardedClass", instance="GuardedObject", construct="check")]
        public class Guarded extends Thing {}
    })" });
    std::vector<GeneratedFile> files = writeCpp(library, emitAbcBlock(library),
        { .cppNamespace = "lib", .prefix = "Lib", .includeDirectory = "gen", .nativeHeaders = { "n.h" }, .split = 1 });
    // The file is found by name, not by position, and the assertion after it must stop the test
    // before the end iterator would be dereferenced.
    auto classes = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.name == "LibClasses.cpp"; });
    ASSERT_NE(classes, files.end());
    const std::string& text = classes->text;
    EXPECT_NE(text.find("#include \"n.h\""), std::string::npos);
    // A closing \", false\" on the call concerns the class object, and false inside
    // createNativeInstance the instance. Bare has the second without the first, because its class
    // object is generated and its instance type is hand-written. ValueHolder's instance type is a
    // double, not an object type, so it gets plain instances.
    const struct {
        const char* cls;
        const char* creatorAndTracing;
    } cases[] = {
        { "mvmplus::NoneClass", "&ClassClosure::cannotInstantiateInstance, false" },
        { "mvmplus::NativeOnlyClass", "&ClassClosure::cannotInstantiateInstance, false" },
        { "mvmplus::ValueClass", "&ClassClosure::cannotCreateInstance, false" },
        { "mvmplus::FunctionLikeClass", "&ClassClosure::cannotCreateInstance, false" },
        { "mvmplus::RootClass", "&ClassClosure::createPlainInstance, false" },
        { "mvmplus::ThingClass", "&ClassClosure::createNativeInstance<mvmplus::ThingObject, false>, false" },
        { "mvmplus::ExactClass", "&ClassClosure::createNativeInstance<mvmplus::ExactObject>" },
        { "mvmplus::ValueHolderClass", "&ClassClosure::createPlainInstance, false" },
        { "mvmplus::AbstractClass", "&ClassClosure::cannotInstantiateInstance" },
        { "mvmplus::CheckedClass", "&creator_Checked" },
        { "generated::BareClass", "&ClassClosure::createNativeInstance<mvmplus::BareObject, false>" },
        { "generated::LaterClass", "&ClassClosure::createPlainInstance" },
        { "generated::LaterBaseClass", "&ClassClosure::cannotInstantiateInstance" },
        { "generated::LaterCheckedClass", "&creator_LaterChecked" },
        { "generated::LaterThingClass", "&ClassClosure::createNativeInstance<mvmplus::ThingObject, false>" },
    };
    for (const auto& c : cases) {
        // The closing parenthesis and semicolon are part of the search text, so a call with an
        // extra argument does not match. Without them, the row for Exact would not notice a
        // wrongly added \", false\".
        std::string call
            = std::string("newNativeClassObject<") + c.cls + ">(classVTable, " + c.creatorAndTracing + ");";
        EXPECT_NE(text.find(call), std::string::npos) << call;
    }
    EXPECT_NE(text.find("BaseObject* creator_Checked(ClassClosure* cls)\n{\n    check::Checked(cls);\n"
                        "    return ClassClosure::createNativeInstance<mvmplus::CheckedObject>(cls);\n}"),
        std::string::npos)
        << "the check before any allocation";
    // LaterChecked has a check in its construct mode but no [WrittenCheck], so calling
    // check::LaterChecked would refer to a function nobody has defined. Guarded below has the
    // marker, and its creator does call the check although the class is pending.
    EXPECT_NE(text.find("BaseObject* creator_LaterChecked(ClassClosure* cls)\n{\n    throwPendingNative("
                        "cls->toplevel(), \"LaterChecked$\");\n}"),
        std::string::npos);
    EXPECT_NE(text.find("BaseObject* creator_Guarded(ClassClosure* cls)\n{\n    check::Guarded(cls);\n"
                        "    return ClassClosure::createNativeInstance<mvmplus::ThingObject, false>(cls);\n}"),
        std::string::npos)
        << "a written check before the nearest written base's instance";
    // The declared instance types of pending classes must not appear in the generated source at
    // all: they need not exist yet, and naming one would keep the library from compiling.
    EXPECT_EQ(text.find("LaterObject"), std::string::npos) << "not written yet";
    EXPECT_EQ(text.find("LaterThingObject"), std::string::npos) << "not written yet";
    // The restricted and abstract flags of the records; a pending class has its generated class
    // object's size and no instance size of its own.
    std::string natives;
    for (const GeneratedFile& file : files) {
        if (file.name == "LibNatives.cpp")
            natives = file.text;
    }
    // Within the braces the second number is the restricted flag and the third the abstract one.
    // Abstract gives 0, 0, 1, Checked with restricted-check gives 0, 1, 0, and LaterBase with
    // abstract-restricted gives 0, 1, 1.
    EXPECT_NE(natives.find("{ 0, 0, 1 } }, // Abstract"), std::string::npos) << natives;
    EXPECT_NE(natives.find("{ 0, 1, 0 } }, // Checked"), std::string::npos) << natives;
    EXPECT_NE(natives.find("{ 0, 0, 0 } }, // Thing"), std::string::npos) << natives;
    EXPECT_NE(natives.find("{ &factory::LaterBase, " + std::to_string(library.findClass("LaterBase")->number)
                  + ", sizeof(generated::LaterBaseClass), 0, 0, 0, { 0, 1, 1 } }, // LaterBase"),
        std::string::npos)
        << natives;
    // The abstract flag comes from the class's own construct mode: LaterChecked extends the
    // abstract LaterBase and still has 0 in the last place.
    EXPECT_NE(natives.find("{ 0, 1, 0 } }, // LaterChecked"), std::string::npos) << natives;
}

// A native class that names no class object type gets a generated one: its static slots as typed
// members started null (atoms the null atom), released by its destructor, traced exactly (atoms
// through markAtom) before its base; its instance type likewise; and a class initialiser that
// stores the declared values.
TEST(CppWriterTest, GeneratedClassObjectsStartTraceAndInitialiseTheirSlots)
{
    // Neither cls nor instance is given, so both types are generated. The slots cover the cases
    // that are handled differently: a counted reference, a plain int, an untyped value, an Object,
    // and a Number that holds no reference.
    Library library = buildWithCore({ R"(package {
        [native(methods="auto")]
        public class Shade {
            public static const NAME:String = "shade";
            public static const LEVEL:int = 3;
            public static var anything;
            public var owner:Object;
            public var weight:Number;
            public function Shade();
        }
    })" });
    std::map<std::string, std::string> files;
    for (GeneratedFile& file : writeCpp(library, emitAbcBlock(library),
             { .cppNamespace = "lib", .prefix = "Lib", .includeDirectory = "gen", .nativeHeaders = {}, .split = 1 }))
        files[file.name] = std::move(file.text);
    ASSERT_TRUE(files.contains("Lib/Objects/Shade.h"));
    const std::string& header = files["Lib/Objects/Shade.h"];
    EXPECT_NE(header.find("class ShadeClass final : public ClassClosure"), std::string::npos) << header;
    EXPECT_NE(header.find("class ShadeObject : public mvmplus::BaseObject"), std::string::npos) << header;
    const std::string& classes = files["LibClasses.cpp"];
    // The fragments include neighbouring lines and line breaks, so they fix the order of
    // statements and not just their presence. The untyped slot goes through two states: the
    // constructor gives it the null atom, and the class initialiser later stores undefined through
    // the barrier.
    const char* parts[] = {
        "newNativeClassObject<generated::ShadeClass>(classVTable, "
        "&ClassClosure::createNativeInstance<generated::ShadeObject>);",
        // The class object: the untyped slot starts as the null atom, references stay null.
        "generated::ShadeClass::ShadeClass(VTable* classVTable)\n    : ClassClosure(classVTable)\n{\n"
        "    m_slots.anything = nullObjectAtom;\n    createObjectPrototype();\n}",
        "    atomReleaseSlot(&m_slots.anything);\n",
        "    tbgc::gcReleaseSlot(&m_slots.NAME);\n",
        "    gc->markObject(m_slots.NAME);\n    gc->markAtom(m_slots.anything);\n"
        "    ClassClosure::gcTrace(gc, 0);\n",
        // The instance: its Object slot traced as an atom, its Number not at all, then the base.
        "    gc->markAtom(m_slots.owner);\n    mvmplus::BaseObject::gcTrace(gc, 0);\n",
        // The class initialiser: the declared values, the untyped slot undefined.
        "tbgc::gcStoreCountedRef(gc, self, &self->m_slots.NAME, reinterpret_cast<uintptr_t>(methodPoolString(env, ",
        "self->m_slots.LEVEL = int32_t(3);",
        "atomStoreBarrier(gc, self, &self->m_slots.anything, undefinedAtom);",
    };
    for (const char* part : parts)
        EXPECT_NE(classes.find(part), std::string::npos) << part << "\n" << classes;
    // A Number is stored as a bare double, so handing it to the collector would make it read
    // arbitrary bits as a reference. Both ways of marking are ruled out.
    EXPECT_EQ(classes.find("markObject(m_slots.weight)"), std::string::npos);
    EXPECT_EQ(classes.find("markAtom(m_slots.weight)"), std::string::npos);
}

// prototype="none": the generated class object makes no prototype; the VM gives it the Object
// class's prototype when the first instance is made.
TEST(CppWriterTest, AClassObjectWithoutAPrototypeMakesNone)
{
    // The two classes differ in the prototype attribute alone, so a difference between their
    // constructors can be put down to it.
    Library library = buildWithCore({ R"(package {
        [native(methods="auto", prototype="none")] public class Bare { public function Bare(); }
        [native(methods="auto")] public class Usual { public function Usual(); }
    })" });
    EXPECT_FALSE(library.findClass("Bare")->createsPrototype);
    std::string classes;
    for (GeneratedFile& file : writeCpp(library, emitAbcBlock(library),
             { .cppNamespace = "lib", .prefix = "Lib", .includeDirectory = "gen", .nativeHeaders = {}, .split = 1 })) {
        if (file.name == "LibClasses.cpp")
            classes = file.text;
    }
    // The search text runs to the closing brace, so it matches an empty constructor body and would
    // fail on any statement in it. The check of Usual after it shows that the call appears when
    // the attribute is absent.
    EXPECT_NE(
        classes.find("generated::BareClass::BareClass(VTable* classVTable)\n    : ClassClosure(classVTable)\n{\n}"),
        std::string::npos)
        << classes;
    EXPECT_NE(
        classes.find("generated::UsualClass::UsualClass(VTable* classVTable)\n    : ClassClosure(classVTable)\n{\n"
                     "    createObjectPrototype();\n}"),
        std::string::npos);
}

// A hand-written class object marked [DeclaredStatics] holds the static slots itself: its class
// initialiser stores their declared values as a generated one's does, and the slots header declares
// the functions that start, release and trace them, defined with the factories.
TEST(CppWriterTest, HandWrittenClassObjectsWithDeclaredStaticsGetTheirInitialiserAndSlotFunctions)
{
    // Both classes name a hand-written class object, and Keys alone has the marker. Its private
    // cache is included because a slot has to be started, released and traced whatever its access.
    Library library = buildWithCore({ R"(package {
        [DeclaredStatics] [native(cls="app::KeysClass", methods="auto", construct="none")]
        public final class Keys {
            public static const NAME:String = "up";
            public static const CODE:uint = 38;
            private static var cache:*;
            public function Keys();
        }
        [native(cls="app::PlainClass", methods="auto")]
        public class Plain {
            public static const LEVEL:int = 3;
            public function Plain();
        }
    })" });
    EXPECT_FALSE(library.findClass("Keys")->hasGeneratedClassObject());
    // A class's initialiser is stored as an index into the library's method list. The flag on that
    // method decides whether the writer produces its body or leaves it to hand-written code, and
    // the last check in this test depends on the same distinction.
    EXPECT_TRUE(library.methods[library.findClass("Keys")->classInitialiser].generated);
    EXPECT_FALSE(library.methods[library.findClass("Plain")->classInitialiser].generated) << "hand-written";
    std::map<std::string, std::string> files;
    for (GeneratedFile& file : writeCpp(library, emitAbcBlock(library),
             { .cppNamespace = "lib", .prefix = "Lib", .includeDirectory = "gen", .nativeHeaders = {}, .split = 1 }))
        files[file.name] = std::move(file.text);
    EXPECT_FALSE(files.contains("Lib/Objects/Keys.h"));
    const std::string& slots = files["Lib/Slots/Keys.h"];
    EXPECT_NE(slots.find("namespace tbgc {\nclass GC;\n}"), std::string::npos) << slots;
    EXPECT_NE(slots.find("void startClassSlots(KeysClassSlots& slots);\nvoid releaseClassSlots(KeysClassSlots& "
                         "slots);\nvoid traceClassSlots(tbgc::GC* gc, const KeysClassSlots& slots);"),
        std::string::npos)
        << slots;
    // Without the marker the slots header declares none of these functions, so a hand-written
    // class such as Plain looks after its own slots.
    EXPECT_EQ(files["Lib/Slots/Plain.h"].find("startClassSlots"), std::string::npos);
    const std::string& classes = files["LibClasses.cpp"];
    // The start function mentions cache alone: the null atom is the one starting value that has to
    // be written explicitly. CODE appears in neither release nor trace, since a uint holds no
    // reference, and its value is written as an unsigned literal, 38u, to match the slot's type.
    const char* parts[] = {
        "#include \"gen/Lib/Slots/Keys.h\"",
        "newNativeClassObject<app::KeysClass>(classVTable, &ClassClosure::cannotInstantiateInstance, false);",
        "void startClassSlots(KeysClassSlots& slots)\n{\n    slots.cache = nullObjectAtom;\n}",
        "void releaseClassSlots(KeysClassSlots& slots)\n{\n    atomReleaseSlot(&slots.cache);\n"
        "    tbgc::gcReleaseSlot(&slots.NAME);\n}",
        "void traceClassSlots(tbgc::GC* gc, const KeysClassSlots& slots)\n{\n    gc->markObject(slots.NAME);\n"
        "    gc->markAtom(slots.cache);\n}",
        "void compiled::Keys_classInit(app::KeysClass* self, MethodEnv* env)",
        "self->m_slots.CODE = uint32_t(38u);",
        "atomStoreBarrier(gc, self, &self->m_slots.cache, undefinedAtom);",
    };
    for (const char* part : parts)
        EXPECT_NE(classes.find(part), std::string::npos) << part << "\n" << classes;
    // Plain's initialiser is hand-written, so a generated definition beside it would define the
    // same function twice.
    EXPECT_EQ(classes.find("Plain_classInit"), std::string::npos);
}

} // namespace
} // namespace tapestry::libgen

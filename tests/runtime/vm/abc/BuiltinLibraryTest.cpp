/*
 * Reads the builtin block from disk, parses it through the shared fixture and checks what the
 * parse leaves in the core. The table of builtin traits must be filled, each entry tagged with its
 * own BuiltinType, and the class and script traits of the pool must resolve their signatures.
 * Parsing comes first, because the table and the pool are both examined as its results.
 */
#include "runtime/vm/core/MethodInfo.h"
#include "tests/runtime/vm/abc/AbcTestSupport.h"

#include <fstream>
#include <iterator>

namespace mvmplus::test {
namespace {

// The builtin library's block as the build made it; natives are accepted without implementations
// until the generator writes the native tables.
class BuiltinLibraryTest : public AbcTest {
protected:
    BuiltinLibraryTest()
    {
        // A file that cannot be opened raises nothing here: the iterators yield no characters and
        // bytes stays empty.
        std::ifstream file(TAPESTRY_BUILTIN_ABC, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        core->setAcceptsNativesEverywhere(true);
    }
    std::vector<uint8_t> bytes;
};

TEST_F(BuiltinLibraryTest, ParsesAndSetsUpTheBuiltinTypes)
{
    // Stops the test on an empty or truncated file before the parser sees it.
    ASSERT_GT(bytes.size(), 1000u);
    PoolObject* pool = parse(bytes);
    const BuiltinTraits& builtins = core->builtinTraits();
    struct Expected {
        Traits* traits;
        BuiltinType type;
    };
    const Expected expected[] = {
        { builtins.objectTraits, BuiltinType::Object },
        { builtins.classTraits, BuiltinType::Class },
        { builtins.functionTraits, BuiltinType::Function },
        { builtins.arrayTraits, BuiltinType::Array },
        { builtins.intTraits, BuiltinType::Int },
        { builtins.uintTraits, BuiltinType::Uint },
        { builtins.numberTraits, BuiltinType::Number },
        { builtins.stringTraits, BuiltinType::String },
        { builtins.booleanTraits, BuiltinType::Boolean },
        { builtins.namespaceTraits, BuiltinType::Namespace },
        { builtins.errorTraits, BuiltinType::Error },
        { builtins.xmlTraits, BuiltinType::XML },
        { builtins.xmlListTraits, BuiltinType::XMLList },
        { builtins.nullTraits, BuiltinType::Null },
        { builtins.voidTraits, BuiltinType::Void },
    };
    for (const Expected& entry : expected) {
        // ASSERT rather than EXPECT, since the next line dereferences the entry. The number
        // printed on failure is the BuiltinType of the missing row.
        ASSERT_NE(entry.traits, nullptr) << static_cast<int>(entry.type);
        EXPECT_EQ(entry.traits->builtinType(), entry.type);
    }
    EXPECT_FALSE(builtins.xmlTraits->isDynamic());
    ASSERT_NE(builtins.objectClassTraits, nullptr);
    EXPECT_EQ(builtins.objectClassTraits->instanceTraits(), builtins.objectTraits);
    EXPECT_EQ(builtins.classTraits->base(), builtins.objectTraits);
    EXPECT_TRUE(builtins.functionTraits->isSubtypeOf(builtins.objectTraits));

    // Every type of the library resolves: slot layouts, overrides and interfaces hold together.
    for (uint32_t i = 0; i < pool->classCount(); ++i) {
        // The pool hands out the class side; the instance side is reached through it. EXPECT keeps
        // the loop going, so one run names each type that fails.
        Traits* classSide = pool->getClassTraits(i);
        EXPECT_NO_THROW(classSide->instanceTraits()->resolveSignatures(&toplevel)) << classSide->printName();
        EXPECT_NO_THROW(classSide->resolveSignatures(&toplevel)) << classSide->printName();
    }
    for (uint32_t i = 0; i < pool->scriptCount(); ++i)
        EXPECT_NO_THROW(pool->getScriptTraits(i)->resolveSignatures(&toplevel));
}

} // namespace
} // namespace mvmplus::test

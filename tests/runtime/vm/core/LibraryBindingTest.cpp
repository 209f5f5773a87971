/*
 * Binds hand-written tables of native handlers and compiled bodies to the methods and classes of a
 * parsed block. A LibraryBinding is made from a record and the block's counts, the native tables
 * are filled in, and the parser then gets the binding and attaches the entries while it makes the
 * pool. Further tests look compiled methods up directly, read a record held as static data and
 * register package names.
 */
#include "runtime/vm/core/MethodInfo.h"
#include "tests/runtime/vm/abc/AbcTestSupport.h"

namespace mvmplus::test {
namespace {

// These functions have empty bodies because the tests compare only their addresses.
void nativeHandler() { }
uint64_t nativeThunk(MethodEnv*, int32_t, uint64_t*) { return 0; }
void compiledBody() { }
void compiledNumberBody() { }
ClassClosure* nativeFactory(VTable*) { return nullptr; }

// The generator writes its records as constant-initialised static data.
const uint8_t kGeneratedBytes[] = { 16, 0, 46, 0 };
const CompiledMethod kGeneratedMethods[] = { compiledBody };
const int32_t kGeneratedWords[] = { 0, 0 };
const int32_t kGeneratedPairs[] = { -1, 0 };
// With constinit the build fails if the record would need code to run at startup, so the static
// form of the data is checked by compiling it.
constinit AotInfoRecord g_generatedRecord { .sha1 = { 0xda, 0x39 },
    .abcBytes = kGeneratedBytes,
    .abcLength = sizeof(kGeneratedBytes),
    .compiledMethods = kGeneratedMethods,
    .methodCount = 1,
    .methodWords = kGeneratedWords,
    .methodPairs = kGeneratedPairs };
constinit AotInfoRecord* g_generatedRecords[] = { &g_generatedRecord };
constinit AotRecordTable g_generatedTable { 1, g_generatedRecords };

using LibraryBindingTest = AbcTest;

TEST_F(LibraryBindingTest, MethodsAndClassesAreBoundFromTheTables)
{
    BlockBuilder block;
    block.addClass("Number");
    // Method ids follow the order of these calls, and the tables below repeat them as plain
    // numbers: native is 2, compiled 3, returnsNumber 4 and plain 5. Adding or moving a method
    // here means changing the tables too.
    abc::MethodId native = block.method({ .flags = abc::MethodFlag::Native });
    abc::MethodId compiled = block.method();
    abc::MethodId returnsNumber = block.method({ .returnType = block.name("Number") });
    abc::MethodId plain = block.method();
    abc::ClassIndex nativeClass = block.addClass("Native", {}, 0,
        { abc::Trait::method(block.name("n"), native), abc::Trait::method(block.name("c"), compiled),
            abc::Trait::method(block.name("d"), returnsNumber), abc::Trait::method(block.name("p"), plain) });
    std::vector<uint8_t> bytes = block.bytes();

    // Like the program's records, the record outlives the pools made from it.
    static const CompiledMethod compiledTable[]
        = { nullptr, nullptr, nullptr, compiledBody, compiledNumberBody, nullptr };
    // The compiled table is indexed by method id, so compiledBody in position 3 belongs to the
    // method "compiled". A null entry means that there is no compiled body.
    static AotInfoRecord record;
    record.compiledMethods = compiledTable;
    record.methodCount = 6;
    // A row with id -1 ends the table and is not counted, which is why two rows give a count of 1.
    // The class table below ends the same way.
    static constinit NativeMethodEntry nativeMethods[] = {
        { nativeHandler, 0, nativeThunk, 2 },
        { nullptr, 0, nullptr, -1 },
    };
    static constinit NativeClassEntry nativeClasses[] = {
        { nativeFactory, 1, 96, 80, 64, 48, { 1, 0, 1 } },
        { nullptr, -1, 0, 0, 0, 0, {} },
    };
    LibraryBinding library(core, nullptr, &record, block.writer().methodCount(), block.writer().classCount());
    library.fillNativeMethods(nativeMethods);
    library.fillNativeClasses(nativeClasses);
    EXPECT_EQ(library.nativeMethodCount(), 1u);
    EXPECT_EQ(library.nativeClassCount(), 1u);
    // These are assertions that stop the test, because with a wrong id in the tables the checks
    // below would look at the wrong method or class.
    ASSERT_EQ(nativeMethods[0].methodId, static_cast<int32_t>(native.value));
    ASSERT_EQ(nativeClasses[0].classIndex, static_cast<int32_t>(nativeClass.value));

    // The native tables must be filled in before this call, since the handlers are attached to the
    // methods during parsing.
    PoolObject* pool = parse(bytes, &library);
    EXPECT_TRUE(pool->mayHoldNatives());
    MethodInfo* nativeMethod = pool->getMethodInfo(native.value);
    EXPECT_EQ(nativeMethod->handler(), &nativeHandler);
    EXPECT_EQ(nativeMethod->nativeThunk(), &nativeThunk);
    EXPECT_FALSE(nativeMethod->hasFlag(MethodInfo::kHasBody));
    MethodInfo* compiledMethod = pool->getMethodInfo(compiled.value);
    EXPECT_TRUE(compiledMethod->isCompiled());
    EXPECT_EQ(compiledMethod->handler(), &compiledBody);
    EXPECT_FALSE(compiledMethod->returnsDouble());
    EXPECT_FALSE(compiledMethod->hasFlag(MethodInfo::kHasBody)) << "compiled methods are treated as native";
    EXPECT_TRUE(pool->getMethodInfo(returnsNumber.value)->returnsDouble());
    // The entry for plain is null, so this method keeps its own bytecode body.
    EXPECT_TRUE(pool->getMethodInfo(plain.value)->hasFlag(MethodInfo::kHasBody));

    Traits* instance = instanceTraits(pool, "Native");
    Traits* classSide = pool->getClassTraits(nativeClass.value);
    // One table row describes both sides of the class: 96 is the native size of the class side,
    // while 64 and 48 are the native size and slot offset of the instance side. The flags { 1, 0,
    // 1 } set native flags 0 and 2 and leave 1 clear.
    EXPECT_EQ(instance->nativeSize(), 64);
    EXPECT_EQ(instance->slotOffset(), 48);
    EXPECT_EQ(classSide->nativeSize(), 96);
    EXPECT_EQ(classSide->creationProcedure(), reinterpret_cast<void*>(&nativeFactory));
    EXPECT_TRUE(classSide->hasFlag(Traits::kNativeFlag0));
    EXPECT_TRUE(instance->hasFlag(Traits::kNativeFlag2));
    EXPECT_FALSE(instance->hasFlag(Traits::kNativeFlag1));
    // The record remembers the pool made from it for each core.
    EXPECT_EQ(record.pools.poolFor(core), pool);
}

TEST_F(LibraryBindingTest, CompiledLookupAndPerMethodWords)
{
    const CompiledMethod compiledTable[] = { compiledBody, nullptr };
    const int32_t words[] = { 1, 0, 0 };
    AotInfoRecord record;
    record.compiledMethods = compiledTable;
    record.methodCount = 2;
    record.methodWords = words;
    LibraryBinding library(core, nullptr, &record, 2, 0);
    // The same binding is used for all three lookups, so the null check after method 1 shows that
    // a failed lookup also clears the function left by the one before. Method 1 has a null entry,
    // and 7 lies beyond the record's two methods; both return false.
    CompiledMethodBinding binding;
    EXPECT_TRUE(library.lookupCompiledMethod(0, true, binding));
    EXPECT_EQ(binding.function, &compiledBody);
    EXPECT_TRUE(binding.returnsDouble);
    EXPECT_FALSE(library.lookupCompiledMethod(1, false, binding));
    EXPECT_EQ(binding.function, nullptr);
    EXPECT_FALSE(library.lookupCompiledMethod(7, false, binding));
    EXPECT_TRUE(library.hasCompiledBody(0));
    EXPECT_FALSE(library.hasCompiledBody(1));
}

TEST_F(LibraryBindingTest, GeneratedRecordsAreStaticData)
{
    EXPECT_EQ(g_generatedTable.records[0]->compiledMethods[0], &compiledBody);
    // No pool has been made from this record, so its list of pools is still empty.
    EXPECT_EQ(g_generatedRecord.pools.count(), 0u);
}

TEST_F(LibraryBindingTest, PackageNamesGoToTheCore)
{
    // The list ends at the null pointer. Constructing the binding is enough to register the names;
    // no record, tables or parsing are needed.
    static const char* const packages[] = { "lumen.utils", "lumen.net", nullptr };
    LibraryBinding library(core, packages, nullptr, 0, 0);
    EXPECT_TRUE(core->isPackageName(core->internConstantString("lumen.net")));
    EXPECT_FALSE(core->isPackageName(core->internConstantString("lumen.other")));
}

} // namespace
} // namespace mvmplus::test

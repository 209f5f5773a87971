// The builtin library's block loaded by the VM's reader through its generated records, as the
// program loads it: every native bound, compiled methods bound to their functions, and the
// generated slot structs laid out as the traits lay out the slots.

#include "runtime/vm/library/BuiltinLibraryTables.h"
#include "runtime/vm/types/MethodInfo.h"
#include "tests/runtime/vm/abc/AbcTestSupport.h"
#include "tests/runtime/vm/library/BuiltinSlotFields.h"

#include <algorithm>
#include <map>

namespace mvmplus::builtin {
namespace {

class BuiltinLibraryLoadTest : public test::AbcTest {
protected:
    BuiltinLibraryLoadTest()
        : library(core, nullptr, &aotInfo, kMethodCount, kClassCount)
        , pool(parseLibrary(library, nativeMethods, nativeClasses))
    {
    }

    // The traits' offset of the slot of that name, counted from the start of the side's own slots
    // (the slot the struct puts first).
    uint32_t slotOffset(Traits* traits, const char* name)
    {
        TraitsBindings* bindings = traits->getTraitsBindings();
        Binding binding = bindings->findByName(core->internConstantString(name));
        EXPECT_TRUE(isSlotBinding(binding)) << name;
        return bindings->slot(bindingIndex(binding)).offset();
    }

    Traits* resolved(uint32_t classNumber, bool classSide)
    {
        Traits* traits = pool->getClassTraits(classNumber);
        if (!classSide)
            traits = traits->instanceTraits();
        traits->resolveSignatures(&toplevel);
        return traits;
    }

    LibraryBinding library;
    PoolObject* pool;
};

TEST_F(BuiltinLibraryLoadTest, LoadsWithEveryNativeBound)
{
    EXPECT_FALSE(core->acceptsNativesEverywhere()) << "an unbound native would fail the load";
    EXPECT_EQ(library.nativeMethodCount(), 429u);
    EXPECT_EQ(library.nativeClassCount(), 50u);
    EXPECT_EQ(pool->classCount(), 57u);
    for (uint32_t i = 0; i < kNativeMethodCount; ++i) {
        MethodInfo* method = pool->getMethodInfo(nativeMethods[i].methodId);
        EXPECT_EQ(method->nativeThunk(), nativeMethods[i].thunk);
    }
    MethodInfo* join = pool->getMethodInfo(MethodId::Array_join);
    EXPECT_TRUE(join->isCompiled());
    EXPECT_TRUE(pool->getMethodInfo(MethodId::Number_valueOf)->returnsDouble());
}

// Each side's own slots start where the traits put the struct's first field; every field sits at
// that start plus its offset in the struct.
TEST_F(BuiltinLibraryLoadTest, SlotStructsMatchTheTraitsLayout)
{
    std::map<std::pair<uint32_t, bool>, uint32_t> starts;
    std::vector<BuiltinSlotField> fields = builtinSlotFields();
    for (const BuiltinSlotField& field : fields) {
        if (field.offset == 0)
            starts[{ field.classNumber, field.classSide }]
                = slotOffset(resolved(field.classNumber, field.classSide), field.name);
    }
    for (const BuiltinSlotField& field : fields) {
        Traits* traits = resolved(field.classNumber, field.classSide);
        auto start = starts.find({ field.classNumber, field.classSide });
        ASSERT_NE(start, starts.end()) << traits->printName();
        EXPECT_EQ(slotOffset(traits, field.name), start->second + field.offset)
            << traits->printName() << " " << field.name;
    }
}

} // namespace
} // namespace mvmplus::builtin

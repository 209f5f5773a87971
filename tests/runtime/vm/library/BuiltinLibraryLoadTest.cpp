// The builtin library's block loaded by the VM's reader through its generated records, as the
// program loads it: every native bound, compiled methods bound to their functions, and the
// generated slot structs laid out as the traits lay out the slots.

#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Number.h"
#include "generated/builtin/BuiltinLibraryCounts.h"
#include "generated/builtin/BuiltinLibraryTables.h"
#include "runtime/vm/core/MethodInfo.h"
#include "tests/runtime/vm/abc/AbcTestSupport.h"
#include "tests/runtime/vm/library/BuiltinSlotFields.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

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

// The generated `Dispatch::<method>` ids are what native code calls through: each must be the entry
// the VM's traits give that method (an accessor taking two entries, the getter's and the setter's).
// Reads every id of the generated id headers (one per class), with the method id of the same name.
std::map<std::string, uint32_t> generatedIds(const std::string& text, const std::string& space)
{
    std::map<std::string, uint32_t> ids;
    size_t begin = text.find("namespace " + space + " {");
    size_t end = text.find("} // namespace " + space, begin);
    if (begin == std::string::npos || end == std::string::npos)
        return ids;
    std::string body = text.substr(begin, end - begin);
    static const std::regex line(R"(inline constexpr uint32_t (\w+) = (\d+);)");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), line); it != std::sregex_iterator(); ++it)
        ids[(*it)[1].str()] = static_cast<uint32_t>(std::stoul((*it)[2].str()));
    return ids;
}

TEST_F(BuiltinLibraryLoadTest, EveryGeneratedDispatchIdIsTheEntryTheTraitsGiveItsMethod)
{
    ASSERT_TRUE(std::filesystem::is_directory(TAPESTRY_BUILTIN_IDS_DIR)) << TAPESTRY_BUILTIN_IDS_DIR;
    std::map<std::string, uint32_t> dispatch;
    std::map<std::string, uint32_t> methods;
    for (const std::filesystem::directory_entry& entry :
        std::filesystem::directory_iterator(TAPESTRY_BUILTIN_IDS_DIR)) {
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        dispatch.merge(generatedIds(text.str(), "Dispatch"));
        methods.merge(generatedIds(text.str(), "MethodId"));
    }
    ASSERT_GT(dispatch.size(), 100u);
    uint32_t classSide = 0;
    for (const auto& [name, id] : dispatch) {
        SCOPED_TRACE(name);
        auto method = methods.find(name);
        ASSERT_NE(method, methods.end());
        MethodInfo* info = pool->getMethodInfo(method->second);
        Traits* declaring = info->declaringTraits();
        ASSERT_NE(declaring, nullptr);
        declaring->resolveSignatures(&toplevel);
        classSide += declaring->instanceTraits() ? 1 : 0; // statics: numbered after Class's own entries
        TraitsBindings* bindings = declaring->getTraitsBindings();
        ASSERT_LT(id, bindings->methodCount());
        EXPECT_EQ(bindings->method(id), info) << "dispatch id " << id << " of " << declaring->printName();
    }
    EXPECT_GT(classSide, 0u);
}

} // namespace
} // namespace mvmplus::builtin

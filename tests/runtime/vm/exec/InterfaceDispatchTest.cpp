#include "runtime/vm/exec/InterfaceDispatch.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "tests/runtime/vm/core/ObjectTestSupport.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace mvmplus::test {
namespace {

constexpr int kInterfaceMethods = 16;

// An interface I with 16 methods and a getter/setter pair, a class C implementing it, a class D
// extending C without declaring an interface that overrides m0, and a class E of its own.
class InterfaceDispatchTest : public ObjectTest {
protected:
    InterfaceDispatchTest()
    {
        BlockBuilder block = newBlock();
        std::vector<abc::Trait> declared, implemented, overriding;
        for (int i = 0; i < kInterfaceMethods; ++i) {
            abc::MultinameIndex name = block.name("m" + std::to_string(i));
            declared.push_back(abc::Trait::method(name, block.method()));
            implemented.push_back(abc::Trait::method(name, block.method()));
        }
        declared.push_back(abc::Trait::getter(block.name("p"), block.method({ .returnType = {} })));
        declared.push_back(abc::Trait::setter(block.name("p"), block.method({ .paramTypes = { {} } })));
        implemented.push_back(abc::Trait::getter(block.name("p"), block.method()));
        implemented.push_back(abc::Trait::setter(block.name("p"), block.method({ .paramTypes = { {} } })));
        overriding.push_back(abc::Trait::method(block.name("m0"), block.method(), abc::TraitAttribute::Override));
        block.addClass("I", {}, abc::InstanceFlag::Interface, declared);
        block.addClass("C", "Object", 0, implemented, { block.name("I") });
        block.addClass("D", "C", 0, overriding);
        block.addClass("E", "Object");
        load(block);
    }

    // The interface's methods by name ("get p", "set p" for the accessors).
    std::vector<std::pair<std::string, MethodInfo*>> interfaceMethods()
    {
        Traits* traits = instanceTraits(pool, "I");
        TraitsBindings* bindings = traits->getTraitsBindings();
        std::vector<std::pair<std::string, MethodInfo*>> methods;
        for (int i = 0; i < kInterfaceMethods; ++i) {
            std::string name = "m" + std::to_string(i);
            Binding b = bindings->findByName(intern(name.c_str()));
            methods.push_back({ name, bindings->method(bindingIndex(b)) });
        }
        Binding p = bindings->findByName(intern("p"));
        methods.push_back({ "get p", bindings->method(bindingIndex(p)) });
        methods.push_back({ "set p", bindings->method(bindingIndex(p) + 1) });
        return methods;
    }

    // The environment the VTable binds to a name (the setter's for "set p").
    MethodEnv* ownEnv(VTable* vtable, const std::string& name)
    {
        bool setter = name == "set p";
        std::string plain = name.rfind("get ", 0) == 0 || setter ? name.substr(4) : name;
        Binding b = vtable->traits()->getTraitsBindings()->findByName(intern(plain.c_str()));
        return vtable->methodEnv(bindingIndex(b) + (setter ? 1 : 0));
    }

    VTable* instanceVTableOf(const char* name) { return classVTable(name)->ivtable(); }
};

TEST_F(InterfaceDispatchTest, EveryInterfaceMethodReachesTheImplementationOfItsName)
{
    VTable* c = instanceVTableOf("C");
    auto methods = interfaceMethods();
    std::set<uint32_t> buckets;
    for (auto& [name, method] : methods) {
        ASSERT_NE(method, nullptr) << name;
        EXPECT_EQ(InterfaceDispatch::resolveInterfaceMethod(c, method), ownEnv(c, name)) << name;
        buckets.insert(InterfaceDispatch::bucketOf(c, method));
    }
    // 18 methods in 7 buckets: some bucket holds a table, and a bucket that one method falls
    // into holds that method's environment itself.
    bool sawTable = false;
    for (uint32_t k = 0; k < VTable::kInterfaceBucketCount; ++k) {
        void* bucket = c->interfaceBucket(k);
        auto* table = dynamic_cast<InterfaceDispatchTable*>(static_cast<tbgc::GCVirtualObject*>(bucket));
        if (!table)
            continue;
        sawTable = true;
        EXPECT_GE(table->count(), 2u);
        for (uint32_t i = 1; i < table->count(); ++i)
            EXPECT_LT(reinterpret_cast<uintptr_t>(table->entry(i - 1).interfaceMethod),
                reinterpret_cast<uintptr_t>(table->entry(i).interfaceMethod));
    }
    EXPECT_TRUE(sawTable);
    EXPECT_EQ(InterfaceDispatch::resolveInterfaceMethod(instanceVTableOf("E"), methods[0].second), nullptr)
        << "a type without the interface resolves nothing";
}

TEST_F(InterfaceDispatchTest, ASubclassWithoutInterfacesUsesTheBaseResolutionWithItsOwnEnvironments)
{
    VTable* c = instanceVTableOf("C");
    VTable* d = instanceVTableOf("D");
    auto methods = interfaceMethods();
    // Resolving through the subclass first fills the base's buckets on the way.
    for (auto& [name, method] : methods)
        EXPECT_EQ(InterfaceDispatch::resolveInterfaceMethod(d, method), ownEnv(d, name)) << name;
    EXPECT_NE(ownEnv(d, "m0"), ownEnv(c, "m0")) << "D overrides m0";
    for (auto& [name, method] : methods)
        EXPECT_EQ(InterfaceDispatch::resolveInterfaceMethod(c, method), ownEnv(c, name)) << name;
}

TEST_F(InterfaceDispatchTest, ShellSortOrdersEntriesOfAnyCount)
{
    std::mt19937 random(7);
    for (uint32_t count : { 0u, 1u, 2u, 5u, 10u, 47u, 300u }) {
        std::vector<InterfaceDispatchTable::Entry> entries;
        for (uint32_t i = 0; i < count; ++i)
            entries.push_back({ reinterpret_cast<const MethodInfo*>(uintptr_t(random() % 1000) * 8), i });
        std::vector<InterfaceDispatchTable::Entry> expected = entries;
        std::stable_sort(expected.begin(), expected.end(),
            [](const auto& a, const auto& b) { return a.interfaceMethod < b.interfaceMethod; });
        sortInterfaceEntries(entries.data(), count);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(entries[i].interfaceMethod, expected[i].interfaceMethod) << count << " entries, at " << i;
    }
}

} // namespace
} // namespace mvmplus::test

// The fixture library's generated block and tables, loaded by the VM's reader the way the program
// loads a compiled-in library: every native finds its record, compiled methods their functions,
// and the generated slot structs sit where the VM's traits place the slots.

#include "libgen/adapters/AdapterLibrary/Ids/Gadget.h"
#include "libgen/adapters/AdapterLibrary/Ids/Gizmo.h"
#include "libgen/adapters/AdapterLibrary/Ids/Widget.h"
#include "libgen/adapters/AdapterLibrary/Slots/Gadget.h"
#include "libgen/adapters/AdapterLibrary/Slots/Widget.h"
#include "libgen/adapters/AdapterLibraryCounts.h"
#include "libgen/adapters/AdapterLibraryScriptIds.h"
#include "libgen/adapters/AdapterLibraryScripts.h"
#include "libgen/adapters/AdapterLibraryTables.h"
#include "runtime/vm/core/MethodInfo.h"
#include "tests/fixtures/libgen/adapters/WidgetNatives.h"
#include "tests/runtime/vm/abc/AbcTestSupport.h"

namespace mvmplus::adapters {
namespace {

class GeneratedLibraryLoadTest : public test::AbcTest {
protected:
    GeneratedLibraryLoadTest()
        : library(core, nullptr, &aotInfo, kMethodCount, kClassCount)
        , pool(parseLibrary(library, nativeMethods, nativeClasses))
    {
    }

    Traits* resolvedInstance(uint32_t classNumber)
    {
        Traits* traits = pool->getClassTraits(classNumber)->instanceTraits();
        traits->resolveSignatures(&toplevel);
        return traits;
    }
    Traits* resolvedClass(uint32_t classNumber)
    {
        Traits* traits = pool->getClassTraits(classNumber);
        traits->resolveSignatures(&toplevel);
        return traits;
    }

    struct Slot {
        uint32_t slotId;
        size_t offset; // in the generated struct
    };
    static void expectSlots(Traits* traits, size_t areaStart, std::initializer_list<Slot> slots)
    {
        TraitsBindings* bindings = traits->getTraitsBindings();
        for (const Slot& slot : slots) {
            SCOPED_TRACE("slot " + std::to_string(slot.slotId));
            EXPECT_EQ(bindings->slot(slot.slotId - 1).offset(), areaStart + slot.offset);
        }
    }

    LibraryBinding library;
    PoolObject* pool;
};

TEST_F(GeneratedLibraryLoadTest, EveryNativeAndCompiledMethodIsBound)
{
    EXPECT_FALSE(core->acceptsNativesEverywhere()) << "an unbound native would fail the load";
    EXPECT_EQ(library.nativeMethodCount(), kNativeMethodCount);
    EXPECT_EQ(library.nativeClassCount(), kNonInterfaceClassCount);
    for (const NativeMethodEntry* entry = nativeMethods; entry->methodId != -1; ++entry) {
        MethodInfo* method = pool->getMethodInfo(entry->methodId);
        EXPECT_EQ(method->nativeThunk(), entry->thunk) << entry->methodId;
        EXPECT_EQ(method->handler(), entry->handler) << entry->methodId;
    }
    MethodInfo* written = pool->getMethodInfo(MethodId::global_written);
    EXPECT_TRUE(written->isCompiled());
    EXPECT_EQ(written->handler(), reinterpret_cast<NativeHandler>(&compiled::global_written));
    EXPECT_TRUE(pool->getMethodInfo(MethodId::global_notCompiled)->returnsDouble());
}

TEST_F(GeneratedLibraryLoadTest, SlotStructsSitWhereTheTraitsPlaceTheSlots)
{
    // A native slot area: the struct inside the native object, at the record's offset.
    Traits* widget = resolvedInstance(ClassNumber::Widget);
    EXPECT_EQ(widget->nativeSize(), sizeof(WidgetObject));
    expectSlots(widget, kWidgetObjectSlots,
        { { 1, offsetof(WidgetInstanceSlots, weight) }, { 2, offsetof(WidgetInstanceSlots, name) },
            { 3, offsetof(WidgetInstanceSlots, count) }, { 4, offsetof(WidgetInstanceSlots, extra) },
            { 5, offsetof(WidgetInstanceSlots, visible) }, { 6, offsetof(WidgetInstanceSlots, owner) } });
    expectSlots(resolvedClass(ClassNumber::Widget), kWidgetClassSlots,
        { { 1, offsetof(WidgetClassSlots, LIMIT) }, { 2, offsetof(WidgetClassSlots, label) },
            { 3, offsetof(WidgetClassSlots, RATIO) }, { 4, offsetof(WidgetClassSlots, on) } });

    // Slots that no native object declares: behind the base's object.
    Traits* gadget = resolvedInstance(ClassNumber::Gadget);
    EXPECT_EQ(widget->totalSize(), sizeof(WidgetObject));
    expectSlots(gadget, widget->totalSize(),
        { { 7, offsetof(GadgetInstanceSlots, size) }, { 8, offsetof(GadgetInstanceSlots, tag) },
            { 9, offsetof(GadgetInstanceSlots, scale) }, { 10, offsetof(GadgetInstanceSlots, parts) } });
    EXPECT_EQ(gadget->totalSize(), widget->totalSize() + sizeof(GadgetInstanceSlots));
}

// Gadget overrides Widget's protected refresh in its own protected namespace: the VM binds it to
// the base's method entry, and the base's member stays reachable under the subclass's namespace.
TEST_F(GeneratedLibraryLoadTest, AProtectedOverrideTakesItsBaseMethodEntry)
{
    Traits* widget = resolvedInstance(ClassNumber::Widget);
    Traits* gadget = resolvedInstance(ClassNumber::Gadget);
    static_assert(Dispatch::Gadget_refresh == Dispatch::Widget_refresh);
    EXPECT_EQ(gadget->getTraitsBindings()->methodCount(), widget->getTraitsBindings()->methodCount());
    EXPECT_EQ(
        gadget->getTraitsBindings()->method(Dispatch::Gadget_refresh), pool->getMethodInfo(MethodId::Gadget_refresh));
    EXPECT_EQ(
        widget->getTraitsBindings()->method(Dispatch::Widget_refresh), pool->getMethodInfo(MethodId::Widget_refresh));
}

// Gizmo (another file and package) overrides the same method two classes below Widget: the name
// the base's code uses (Widget's protected namespace) and each subclass's own reach Gizmo's method.
TEST_F(GeneratedLibraryLoadTest, AProtectedOverrideInAnotherPackageIsReachedThroughTheBasesName)
{
    Traits* widget = resolvedInstance(ClassNumber::Widget);
    Traits* gadget = resolvedInstance(ClassNumber::Gadget);
    Traits* gizmo = resolvedInstance(ClassNumber::Gizmo);
    static_assert(Dispatch::Gizmo_refresh == Dispatch::Widget_refresh);
    ASSERT_NE(gizmo->protectedNamespace(), gadget->protectedNamespace());
    TraitsBindings* bindings = gizmo->getTraitsBindings();
    EXPECT_EQ(bindings->methodCount(), widget->getTraitsBindings()->methodCount());
    String* name = core->internConstantString("refresh");
    for (Traits* owner : { widget, gadget, gizmo }) {
        SCOPED_TRACE(owner->printName());
        Binding binding = bindings->find(name, owner->protectedNamespace());
        ASSERT_EQ(bindingKind(binding), kBindMethod);
        EXPECT_EQ(bindingIndex(binding), Dispatch::Widget_refresh);
    }
    EXPECT_EQ(bindings->method(Dispatch::Widget_refresh), pool->getMethodInfo(MethodId::Gizmo_refresh));
}

} // namespace
} // namespace mvmplus::adapters

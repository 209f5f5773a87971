// The creator a class object keeps for its instances, and the native objects the generated
// factories and creators make.
#include "tests/runtime/vm/core/ObjectTestSupport.h"

#include <memory>

namespace mvmplus::test {
namespace {

// A native instance type with a value of its own, in front of the slots its script subclasses add.
class MarkedObject : public BaseObject {
public:
    MarkedObject(VTable* vtable, BaseObject* delegate)
        : BaseObject(vtable, delegate)
    {
    }
    double mark = 2.5;
};

class ClassCreationTest : public ObjectTest {
protected:
    static BaseObject* otherCreator(ClassClosure* cls) { return ClassClosure::createPlainInstance(cls); }

    // The creator kept for the instances of a class of the pool.
    CreateInstanceProc chosen(PoolObject* from, const char* name, CreateInstanceProc proposed)
    {
        VTable* ivtable = core->newVTable(instanceTraits(from, name), nullptr, &toplevel);
        keep(ivtable);
        return ClassClosure::chooseInstanceCreator(ivtable, proposed);
    }

    // Parses the block bound to the native class records and makes it the test's pool.
    PoolObject* useLibrary(BlockBuilder& block, const NativeClassEntry* classes)
    {
        std::vector<uint8_t> bytes = block.bytes();
        library = std::make_unique<LibraryBinding>(
            core, nullptr, nullptr, block.writer().methodCount(), block.writer().classCount());
        library->fillNativeClasses(classes);
        return use(parse(bytes, library.get()));
    }

    // Outlives the pools made with it.
    std::unique_ptr<LibraryBinding> library;
};

// A base whose class record carries the same-library flag: its subclasses in its own library keep
// their creator, those of another library are refused (ArgumentError 2012 when constructed).
TEST_F(ClassCreationTest, SameLibraryFlagRefusesSubclassesOfOtherLibraries)
{
    BlockBuilder first = newBlock();
    abc::ClassIndex restricted = first.addClass("Restricted", "Object");
    first.addClass("Sibling", "Restricted");
    first.addClass("Open", "Object");
    static constinit NativeClassEntry classes[] = {
        { ClassClosure::newClassClosure, 1, sizeof(ClassClosure), 0, 0, 0, { 0, 1, 0 } },
        { nullptr, -1, 0, 0, 0, 0, {} },
    };
    ASSERT_EQ(classes[0].classIndex, static_cast<int32_t>(restricted.value));
    PoolObject* own = useLibrary(first, classes);
    EXPECT_TRUE(instanceTraits(own, "Restricted")->hasFlag(Traits::kNativeFlag1));
    EXPECT_FALSE(classTraits("Restricted")->hasFlag(Traits::kNativeFlag1)) << "the flag goes to the instance side";

    BlockBuilder second;
    abc::ClassIndex outsider = second.addClass("Outsider", "Restricted");
    abc::ClassIndex descendant = second.addClass("Descendant", "Outsider");
    second.addClass("Free", "Open");
    PoolObject* other = parse(second.bytes());

    const struct {
        PoolObject* pool;
        const char* name;
        CreateInstanceProc kept;
    } cases[] = {
        { own, "Sibling", otherCreator },
        { other, "Outsider", ClassClosure::cannotInstantiateInstance },
        { other, "Free", otherCreator },
        { own, "Restricted", otherCreator },
    };
    for (const auto& c : cases)
        EXPECT_EQ(chosen(c.pool, c.name, otherCreator), c.kept) << c.name;
    EXPECT_EQ(ClassClosure::chooseInstanceCreator(nullptr, otherCreator), otherCreator) << "no instance VTable";

    // The outsider's own subclass, of the same library as the outsider, inherits its refusing
    // creator (class creation passes a base's creator on to the subclass's instance VTable).
    VTable* restrictedInstances = core->newVTable(instanceTraits(own, "Restricted"), nullptr, &toplevel);
    VTable* outsiderInstances
        = core->newVTable(other->getClassTraits(outsider.value)->instanceTraits(), restrictedInstances, &toplevel);
    outsiderInstances->setCreateInstanceProc(ClassClosure::cannotInstantiateInstance);
    VTable* descendantInstances
        = core->newVTable(other->getClassTraits(descendant.value)->instanceTraits(), outsiderInstances, &toplevel);
    VTable* descendantClass = core->newVTable(other->getClassTraits(descendant.value), nullptr, &toplevel);
    descendantClass->setIvtable(descendantInstances);
    for (VTable* vtable : { restrictedInstances, outsiderInstances, descendantInstances, descendantClass })
        keep(vtable);
    EXPECT_EQ(ClassClosure::nativeCreationProcedure(descendantClass), ClassClosure::cannotInstantiateInstance);
    // A VTable without a base starts with the refusing procedure, which is no inheritance.
    VTable* rootClass = core->newVTable(classTraits("Object"), nullptr, &toplevel);
    rootClass->setIvtable(core->newVTable(instanceTraits(own, "Object"), nullptr, &toplevel));
    keep(rootClass);
    keep(rootClass->ivtable());
    EXPECT_EQ(ClassClosure::nativeCreationProcedure(rootClass), ClassClosure::createPlainInstance);
}

// A native creator sizes every instance by the class it makes: a script subclass's slots follow the
// native part, are traced with it, and leave it alone.
TEST_F(ClassCreationTest, NativeInstancesOfScriptSubclassesHoldTheirSlots)
{
    BlockBuilder block = newBlock();
    abc::ClassIndex native = block.addClass("Native", "Object");
    block.addClass("Sub", "Native", 0,
        { abc::Trait::slot(block.name("held"), {}), abc::Trait::slot(block.name("object"), block.name("Object")) });
    static constinit NativeClassEntry classes[] = {
        { ClassClosure::newClassClosure, 1, sizeof(ClassClosure), 0, sizeof(MarkedObject), 0, { 0, 0, 0 } },
        { nullptr, -1, 0, 0, 0, 0, {} },
    };
    ASSERT_EQ(classes[0].classIndex, static_cast<int32_t>(native.value));
    useLibrary(block, classes);
    ClassClosure* sub = classNamed("Sub");
    Traits* traits = sub->ivtable()->traits();
    ASSERT_EQ(traits->nativeSize(), sizeof(MarkedObject));
    ASSERT_GT(traits->totalSize(), sizeof(MarkedObject) + 8);

    auto* made = static_cast<MarkedObject*>(ClassClosure::createNativeInstance<MarkedObject>(sub));
    keep(made);
    EXPECT_GE(tbgc::GC::blockSize(made), traits->totalSize()) << "room for the subclass's slots";
    BaseObject* referent = BaseObject::create(objectClass->ivtable(), nullptr);
    made->coerceAndSetSlot(0, referent->toAtom());
    made->coerceAndSetSlot(1, BaseObject::create(objectClass->ivtable(), nullptr)->toAtom());
    tbgc::GCWeakRef* referentRef = watch(referent);
    collectKeepingOnly(made);
    EXPECT_EQ(referentRef->get(), referent) << "the slot keeps it";
    EXPECT_EQ(made->getSlotAtom(0), referent->toAtom());
    EXPECT_NE(made->getSlotObject(1), nullptr);
    EXPECT_EQ(made->mark, 2.5) << "the native part is untouched";
}

} // namespace
} // namespace mvmplus::test

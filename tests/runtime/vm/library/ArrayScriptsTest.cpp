// Array's compiled bodies called as compiled code calls them, with the library script's environment:
// the constructor's length rule, join, the generic prototype functions and set_length. (Array's class
// initialiser runs in the start-up of the builtin library, which stops at Function's while that is
// pending.)

#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/library/BuiltinLibrary.h"
#include "runtime/vm/types/MethodEnv.h"
#include "tests/runtime/vm/types/BuiltinBlockSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace mvmplus::test {
namespace {

constexpr Atom kHole = 0;

// The compiled bodies called as compiled code calls them, with the library script's environment.
class ArrayCompiledBodiesTest : public BuiltinBlockTest {
protected:
    ArrayCompiledBodiesTest() { boot(); }

    ArrayObject* array(std::vector<Atom> atoms)
    {
        ArrayObject* made = toplevel->arrayClass()->newArrayFromAtoms(static_cast<uint32_t>(atoms.size()), atoms.data());
        f.rooted[m_kept++ % 60] = made;
        return made;
    }
    BaseObject* listObject(std::vector<Atom> atoms)
    {
        ClassClosure* objects = toplevel->objectClass();
        BaseObject* object = BaseObject::create(objects->ivtable(), objects->prototype());
        f.rooted[m_kept++ % 60] = object;
        for (uint32_t i = 0; i < atoms.size(); ++i)
            object->setUintProperty(i, atoms[i]);
        object->setAtomProperty(name("length"), integerAtom(int32_t(atoms.size())));
        return object;
    }
    Atom name(const char* text) { return stringAtom(core->internConstantString(text)); }
    std::vector<Atom> elements(BaseObject* object)
    {
        std::vector<Atom> result;
        for (uint32_t i = 0, n = object->getLength(); i < n; ++i)
            result.push_back(object->hasUintProperty(i) ? object->getUintProperty(i) : kHole);
        return result;
    }
    int32_t errorIdOfCall(const std::function<void()>& call) { return errorIdOf(thrownBy(call)); }
    MethodEnv* env() { return toplevel->builtinClasses()->scriptEnv(); }
    std::string join(Atom o, Atom sep)
    {
        return textOf(builtin::compiled::Array_static__join(toplevel->arrayClass(), o, sep, env()));
    }

    size_t m_kept = 0;
};

TEST_F(ArrayCompiledBodiesTest, ConstructorTakesOneNumberAsTheLength)
{
    ArrayObject* sized = array({});
    Atom three[1] = { integerAtom(3) };
    builtin::compiled::Array_constructor(sized, three, 1, env());
    EXPECT_EQ(sized->getLength(), 3u);
    EXPECT_FALSE(sized->hasUintProperty(0));

    ArrayObject* listed = array({});
    Atom text[1] = { name("3") };
    builtin::compiled::Array_constructor(listed, text, 1, env());
    EXPECT_EQ(elements(listed), (std::vector<Atom> { name("3") }));

    for (Atom bad : { allocDoubleAtom(core, 3.5), integerAtom(-1) }) {
        Atom argument[1] = { bad };
        EXPECT_EQ(errorIdOfCall([&] { builtin::compiled::Array_constructor(array({}), argument, 1, env()); }), 1005);
    }
}

TEST_F(ArrayCompiledBodiesTest, JoinLeavesNullAndUndefinedEmpty)
{
    ArrayObject* list = array({ integerAtom(1), nullObjectAtom, undefinedAtom, integerAtom(2) });
    EXPECT_EQ(join(list->toAtom(), name("-")), "1---2");
    EXPECT_EQ(join(list->toAtom(), undefinedAtom), "1,,,2");
    EXPECT_EQ(join(list->toAtom(), nullObjectAtom), "1nullnullnull2");
    EXPECT_EQ(join(listObject({ name("a"), name("b") })->toAtom(), name("+")), "a+b") << "any object with a length";
    EXPECT_EQ(errorIdOfCall([&] { join(nullObjectAtom, undefinedAtom); }), 1009);
    EXPECT_EQ(textOf(builtin::compiled::Array_classInit_prototype_toString(list->toAtom(), env())), "1,,,2");
    EXPECT_EQ(errorIdOfCall([&] { builtin::compiled::Array_classInit_prototype_toString(listObject({})->toAtom(), env()); }), 1034);
}

TEST_F(ArrayCompiledBodiesTest, PrototypePushAndUnshiftWorkOnPlainObjects)
{
    BaseObject* object = listObject({ name("a"), name("b") });
    Atom pushed[1] = { name("c") };
    EXPECT_EQ(builtin::compiled::Array_classInit_prototype_push(object->toAtom(), pushed, 1, env()), 3u);
    EXPECT_EQ(elements(object), (std::vector<Atom> { name("a"), name("b"), name("c") }));
    object->delUintProperty(1);
    Atom front[1] = { name("z") };
    EXPECT_EQ(builtin::compiled::Array_classInit_prototype_unshift(object->toAtom(), front, 1, env()), 4u);
    EXPECT_EQ(elements(object), (std::vector<Atom> { name("z"), name("a"), kHole, name("c") })) << "a hole moves as a hole";

    ArrayObject* list = array({ integerAtom(1) });
    EXPECT_EQ(builtin::compiled::Array_splice(list, nullptr, 0, env()), undefinedAtom);
    EXPECT_EQ(elements(list), (std::vector<Atom> { integerAtom(1) })) << "splice without arguments changes nothing";
}

TEST_F(ArrayCompiledBodiesTest, SetLengthRefusesNonUintsOnlyForStrictContent)
{
    ArrayObject* list = array({ integerAtom(1), integerAtom(2), integerAtom(3) });
    builtin::compiled::Array_set_length(list, integerAtom(2), 2, env());
    EXPECT_EQ(list->getLength(), 2u);
    Atom fraction = allocDoubleAtom(core, 1.5);
    builtin::compiled::Array_set_length(list, fraction, 1, env());
    EXPECT_EQ(list->getLength(), 1u) << "the coerced length";
    core->setBuiltinCompatibility(1u << 17);
    EXPECT_EQ(errorIdOfCall([&] { builtin::compiled::Array_set_length(list, fraction, 1, env()); }), 2108);
    core->setBuiltinCompatibility(0);
}

} // namespace
} // namespace mvmplus::test

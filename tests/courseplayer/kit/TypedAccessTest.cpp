// The kit's typed access: calls, getters and setters through typed references, slot structs,
// interface tests and bound handlers, each against what the same access by name does.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxAnimationActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxKeyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariableActionEvent.h"
#include "generated/courseplayer/triggers/Ids/wgIFill.h"
#include "generated/courseplayer/triggers/Slots/qxActionEvent.h"
#include "generated/courseplayer/triggers/Slots/qxEventInfo.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "generated/courseplayer/vector/Slots/qxFill.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/VTable.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tapestry::test {
namespace {

namespace M = mvmplus::courseplayer::Member;
namespace N = mvmplus::courseplayer::ClassNumber;
namespace T = mvmplus::courseplayer::Type;
namespace apiM = mvmplus::api::Member;
using mvmplus::Atom;

// What an access raised: nothing, or the error's class, id and message.
struct Outcome {
    std::string error;
    int32_t id = -1;
    std::string message;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

class TypedAccessTest : public CourseModelTest {
protected:
    // A method environment of the course player library, as a compiled body has one.
    mvmplus::MethodEnv* env() { return courseClass(N::qxEventInfo)->ivtable()->init(); }
    Atom make(uint32_t number, const std::vector<Atom>& arguments = {})
    {
        StackArguments stacked(mvmplus::undefinedAtom, arguments);
        mvmplus::ClassClosure* cls = courseClass(number);
        stacked.setReceiver(cls->toAtom());
        return hold(cls->construct(stacked.argc(), stacked.argv()));
    }
    Atom keyEvent()
    {
        return make(N::qxKeyActionEvent,
            { stringAtom("onkey"), mvmplus::nullObjectAtom, mvmplus::trueAtom, mvmplus::falseAtom, mvmplus::falseAtom,
                mvmplus::intAtom(core.get(), 65), stringAtom("A") });
    }
    Atom animationEvent()
    {
        return make(N::qxAnimationActionEvent,
            { stringAtom("onanimationstart"), mvmplus::nullObjectAtom, stringAtom("a1"), mvmplus::falseAtom });
    }
    Atom variableEvent()
    {
        return make(N::qxVariableActionEvent, { stringAtom("onvar"), mvmplus::nullObjectAtom, stringAtom("v1") });
    }
    Atom plainObject()
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::kClassObject);
        Atom argv[1] = { cls->toAtom() };
        return hold(cls->construct(0, argv));
    }
    Outcome outcomeOf(const std::function<void()>& access)
    {
        mvmplus::Exception* thrown = thrownBy(access);
        if (!thrown)
            return {};
        return { text(get(thrown->atom(), "name")), errorIdOf(thrown), messageOf(thrown) };
    }
    Atom byName(Atom receiver, const char* name, const std::vector<Atom>& arguments = {})
    {
        StackArguments stacked(receiver, arguments);
        mvmplus::Multiname method(core->findPublicNamespace(), core->internStringLatin1(name));
        return toplevel->callProperty(receiver, &method, stacked.argc(), stacked.argv(), toplevel->toVTable(receiver));
    }
};

// A method of the receiver's own class, a getter and a setter, a static method and the platform
// API's method overridden by a course class answer as the same access by name does.
TEST_F(TypedAccessTest, TypedCallsAnswerAsByName)
{
    mvmplus::MethodEnv* e = env();
    Atom info = make(N::qxEventInfo);
    kit::call(e, M::qxEventInfo_AddNameValue, info, stringAtom("k"), stringAtom("value"));
    EXPECT_EQ(text(kit::call(e, M::qxEventInfo_GetValue, info, stringAtom("k"))), "value");
    EXPECT_EQ(text(byName(info, "GetValue", { stringAtom("k") })), "value");

    kit::set(e, M::qxEventInfo_Cancel, info, mvmplus::trueAtom);
    EXPECT_EQ(kit::get(e, M::qxEventInfo_Cancel, info), mvmplus::trueAtom);
    EXPECT_EQ(get(info, "Cancel"), mvmplus::trueAtom);

    Atom padded = stringAtom("  a b  ");
    EXPECT_EQ(text(kit::callStatic(e, M::qxUtils_static_Trim, padded)),
        text(byName(courseClass(N::qxUtils)->toAtom(), "Trim", { padded })));

    // Event.clone on a key event is the key event's override: a key event with its key.
    Atom key = keyEvent();
    Atom copy = kit::call(e, apiM::Event_clone, key);
    EXPECT_TRUE(isA(copy, N::qxKeyActionEvent));
    EXPECT_EQ(kit::get(e, M::qxKeyActionEvent_KeyCode, copy), get(key, "KeyCode"));
    EXPECT_EQ(text(kit::call(e, M::qxActionEvent_toString, key)), text(byName(key, "toString")));
    EXPECT_EQ(text(kit::get(e, apiM::Event_type, key)), "onkey");
}

// A receiver that is not of the member's class is served by the member's name: a sibling class
// whose table holds another member at that entry fails as by name, never reaching that member;
// null, undefined and a plain object fail as by name too.
TEST_F(TypedAccessTest, OtherReceiversFailAsByName)
{
    mvmplus::MethodEnv* e = env();
    Atom animation = animationEvent();
    Atom variable = variableEvent();
    Atom plain = plainObject();
    ASSERT_EQ(M::qxKeyActionEvent_CtrlKey.getterDispatchId, M::qxAnimationActionEvent_AnimationId.getterDispatchId)
        << "the case needs two sibling members at one entry";
    const struct {
        const char* name;
        std::function<void()> typed;
        std::function<void()> named;
    } cases[] = {
        { "getter on a sibling", [&] { kit::get(e, M::qxKeyActionEvent_CtrlKey, animation); },
            [&] { get(animation, "CtrlKey"); } },
        { "setter on a sibling",
            [&] { kit::set(e, M::qxKeyActionEvent_KeyCode, animation, mvmplus::intAtom(core.get(), 1)); },
            [&] { toplevel->setPublicProperty(animation, "KeyCode", mvmplus::intAtom(core.get(), 1)); } },
        { "method on a sibling", [&] { kit::call(e, M::qxKeyActionEvent_copy, variable, stringAtom("t")); },
            [&] { byName(variable, "copy", { stringAtom("t") }); } },
        { "null receiver", [&] { kit::call(e, M::qxEventInfo_Destroy, mvmplus::nullObjectAtom); },
            [&] { byName(mvmplus::nullObjectAtom, "Destroy"); } },
        { "undefined receiver", [&] { kit::get(e, M::qxEventInfo_Cancel, mvmplus::undefinedAtom); },
            [&] { get(mvmplus::undefinedAtom, "Cancel"); } },
        { "plain object", [&] { kit::call(e, M::qxEventInfo_Destroy, plain); }, [&] { byName(plain, "Destroy"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome typed = outcomeOf(c.typed);
        EXPECT_NE(typed, Outcome {});
        EXPECT_EQ(typed, outcomeOf(c.named));
    }
    EXPECT_EQ(text(get(animation, "AnimationId")), "a1");
}

// An interface member is resolved on the receiver's type; the interface test goes through the
// interface.
TEST_F(TypedAccessTest, InterfaceMembersAndTests)
{
    mvmplus::MethodEnv* e = env();
    Atom fill = make(N::qxFill, { mvmplus::intAtom(core.get(), 0x336699) });
    kit::set(e, M::wgIFill_Rotation, fill, mvmplus::intAtom(core.get(), 45));
    EXPECT_EQ(mvmplus::atomToInt32(kit::get(e, M::wgIFill_Rotation, fill)), 45);
    EXPECT_EQ(kit::get(e, M::wgIFill_Color, fill), get(fill, "Color"));
    EXPECT_TRUE(kit::isA(e, fill, T::wgIFill));
    EXPECT_FALSE(kit::isA(e, make(N::qxEventInfo), T::wgIFill));
    EXPECT_FALSE(kit::isA(e, mvmplus::nullObjectAtom, T::wgIFill));
    EXPECT_TRUE(kit::isA(e, keyEvent(), mvmplus::api::Type::Event));
    EXPECT_EQ(outcomeOf([&] { kit::get(e, M::wgIFill_Rotation, make(N::qxEventInfo)); }),
        outcomeOf([&] { get(make(N::qxEventInfo), "Rotation"); }));
}

// Whether a receiver answers a method or property: an object of its class (or implementing its
// interface) does;
// another receiver does when it has a public member of the name, as a plain stand-in may.
TEST_F(TypedAccessTest, AnswersTellsWhetherACallFindsTheMethod)
{
    mvmplus::MethodEnv* e = env();
    EXPECT_TRUE(kit::answers(e, M::qxEventInfo_AddNameValue, make(N::qxEventInfo)));
    EXPECT_TRUE(kit::answers(e, M::wgIFill_GetMatrix, make(N::qxFill, { mvmplus::intAtom(core.get(), 0x336699) })));
    EXPECT_FALSE(kit::answers(e, M::qxEventInfo_AddNameValue, keyEvent()));
    EXPECT_FALSE(kit::answers(e, M::qxEventInfo_AddNameValue, mvmplus::nullObjectAtom));
    EXPECT_FALSE(kit::answers(e, M::qxEventInfo_AddNameValue, mvmplus::undefinedAtom));
    Atom standIn = plainObject();
    EXPECT_FALSE(kit::answers(e, M::qxEventInfo_AddNameValue, standIn));
    toplevel->setPublicProperty(standIn, "AddNameValue", get(courseClass(N::qxUtils)->toAtom(), "Trim"));
    EXPECT_TRUE(kit::answers(e, M::qxEventInfo_AddNameValue, standIn));
    EXPECT_TRUE(kit::answers(e, M::qxEventInfo_Cancel, make(N::qxEventInfo)));
    EXPECT_FALSE(kit::answers(e, M::qxEventInfo_Cancel, standIn));
    toplevel->setPublicProperty(standIn, "Cancel", mvmplus::trueAtom);
    EXPECT_TRUE(kit::answers(e, M::qxEventInfo_Cancel, standIn));
    EXPECT_EQ(kit::getIfAny(e, M::qxEventInfo_Cancel, standIn), mvmplus::trueAtom);
    EXPECT_EQ(kit::getIfAny(e, M::qxEventInfo_Cancel, plainObject()), mvmplus::undefinedAtom);
    EXPECT_EQ(kit::getIfAny(e, M::qxEventInfo_Cancel, mvmplus::nullObjectAtom), mvmplus::undefinedAtom);
}

// The base class's definition (never the receiver's override), a call with the body's frame linked,
// static getters and the interface test by class number.
TEST_F(TypedAccessTest, SuperCallsFramesStaticsAndInterfaceNumbers)
{
    Atom key = keyEvent();
    mvmplus::MethodEnv* keyBody = courseClass(N::qxKeyActionEvent)->ivtable()->init();
    std::string own = text(byName(key, "toString"));
    std::string base = text(tapestry::kit::callSuper(keyBody, M::qxActionEvent_toString, mvmplus::atomObject(key)));
    EXPECT_NE(base, own);
    EXPECT_EQ(base.rfind("[qxEvent ", 0), 0u) << base;

    mvmplus::MethodEnv* e = env();
    EXPECT_EQ(text(kit::callWithFrame(e, M::qxActionEvent_toString, key)), own);
    EXPECT_EQ(outcomeOf([&] { kit::callWithFrame(e, M::qxEventInfo_Destroy, key); }),
        outcomeOf([&] { byName(key, "Destroy"); }));
    EXPECT_EQ(text(kit::getWithFrame(e, M::qxKeyActionEvent_KeyValue, key)), text(get(key, "KeyValue")));

    EXPECT_EQ(kit::getStatic(e, M::qxUtils_static_IsOrientationFlipped),
        get(courseClass(N::qxUtils)->toAtom(), "IsOrientationFlipped"));
    Atom fill = make(N::qxFill, { mvmplus::intAtom(core.get(), 1) });
    EXPECT_TRUE(kit::isInstanceOf(e, fill, N::wgIFill));
    EXPECT_FALSE(kit::isInstanceOf(e, key, N::wgIFill));
}

// Classes made through their typed references: a platform class and a course class with arguments.
TEST_F(TypedAccessTest, TypedConstruction)
{
    mvmplus::MethodEnv* e = env();
    Atom sprite = hold(kit::construct(e, mvmplus::api::Type::Sprite));
    EXPECT_TRUE(toplevel->apiClass(mvmplus::api::ClassNumber::Sprite)->isInstance(sprite));
    Atom info = hold(kit::construct(e, T::qxEventInfo, mvmplus::trueAtom, mvmplus::intAtom(core.get(), 7)));
    EXPECT_EQ(get(info, "TimelineEvent"), mvmplus::trueAtom);
    EXPECT_EQ(mvmplus::atomToInt32(get(info, "StartTime")), 7);
}

// The argument counts are the compiler's: too few, too many and non-atom arguments do not compile.
template <class Method, class... Args>
concept Callable = requires(mvmplus::MethodEnv* env, Method method, Atom receiver, Args... arguments)
{
    tapestry::kit::call(env, method, receiver, arguments...);
};
static_assert(Callable<decltype(M::qxEventInfo_GetValue), Atom>);
static_assert(!Callable<decltype(M::qxEventInfo_GetValue)>);
static_assert(!Callable<decltype(M::qxEventInfo_GetValue), Atom, Atom>);
static_assert(!Callable<decltype(M::qxEventInfo_GetValue), int>);
// Optional parameters and a rest parameter widen the counts.
static_assert(Callable<decltype(M::qxEventInfo_AddNameValue), Atom, Atom>);
static_assert(M::qxFill_GetMatrix.kMinArguments == 4 && M::qxFill_GetMatrix.kMaxArguments == 4);
static_assert(mvmplus::api::Member::Sprite_startDrag.kMinArguments == 0
    && mvmplus::api::Member::Sprite_startDrag.kMaxArguments == 2);

// Own fields, a base's fields in a subclass, another object's fields and a class's statics through
// the slot structs read what the VM holds, the slots the old helpers find.
TEST_F(TypedAccessTest, SlotStructsReadTheVmSlots)
{
    mvmplus::MethodEnv* e = env();
    namespace C = mvmplus::courseplayer;
    Atom info = make(N::qxEventInfo, { mvmplus::trueAtom, mvmplus::intAtom(core.get(), 12) });
    mvmplus::BaseObject* infoObject = mvmplus::atomObject(info);
    auto* own = kit::slots<C::qxEventInfoInstanceSlots>(e, infoObject);
    EXPECT_EQ(own->m_nStartTime, 12);
    EXPECT_EQ(own->m_bTimelineEvent, 1u);
    EXPECT_EQ(static_cast<void*>(own), kit::instanceSlotArea(infoObject, e));
    EXPECT_EQ(kit::slotsOf<C::qxEventInfoInstanceSlots>(e, info), own);
    EXPECT_EQ(kit::optionalSlotsOf<C::qxEventInfoInstanceSlots>(e, info), own);
    EXPECT_EQ(mvmplus::atomToInt32(kit::optionalField(e, info, &C::qxEventInfoInstanceSlots::m_nStartTime)), 12);
    EXPECT_TRUE(kit::optionalFlag(e, info, &C::qxEventInfoInstanceSlots::m_bTimelineEvent));

    Atom origin = plainObject();
    Atom key = make(N::qxKeyActionEvent,
        { stringAtom("onkey"), origin, mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::falseAtom,
            mvmplus::intAtom(core.get(), 1), stringAtom("a") });
    EXPECT_EQ(kit::slotsOf<C::qxActionEventInstanceSlots>(e, key)->m_oOrigin, origin);
    EXPECT_EQ(kit::slots<C::qxActionEventInstanceSlots>(e, mvmplus::atomObject(key))->m_oOrigin, get(key, "Origin"));

    Atom fill = make(N::qxFill, { mvmplus::intAtom(core.get(), 0x112233) });
    EXPECT_EQ(text(kit::slotsOf<C::qxFillInstanceSlots>(e, fill)->m_strType), text(get(fill, "Type")));

    EXPECT_EQ(text(kit::statics<C::qxActionEventClassSlots>(e)->EVT_DRAG_END), "ondragend");

    // A store into a slot typed Object keeps null for undefined, as the store by name does.
    auto* ownKey = kit::slots<C::qxActionEventInstanceSlots>(e, mvmplus::atomObject(key));
    toplevel->setPublicProperty(key, "m_oOrigin", mvmplus::undefinedAtom);
    EXPECT_EQ(ownKey->m_oOrigin, mvmplus::nullObjectAtom);
    kit::store(mvmplus::atomObject(key), &ownKey->m_oOrigin, kit::objectSlotValue(mvmplus::undefinedAtom));
    EXPECT_EQ(get(key, "m_oOrigin"), mvmplus::nullObjectAtom);
    EXPECT_EQ(kit::objectSlotValue(origin), origin);
    EXPECT_EQ(static_cast<void*>(kit::statics<C::qxUtilsClassSlots>(e)), kit::classSlotArea(courseClass(N::qxUtils)));
}

// Another object's fields of a class it is not of: the VM's errors, never another class's slots.
TEST_F(TypedAccessTest, SlotAccessOfAnotherClassIsRefused)
{
    mvmplus::MethodEnv* e = env();
    namespace C = mvmplus::courseplayer;
    const struct {
        const char* name;
        Atom object;
        int32_t id;
    } cases[] = {
        { "another class", make(N::qxFill), 1034 },
        { "a plain object", plainObject(), 1034 },
        { "null", mvmplus::nullObjectAtom, 1009 },
        { "undefined", mvmplus::undefinedAtom, 1010 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = outcomeOf([&] { kit::slotsOf<C::qxEventInfoInstanceSlots>(e, c.object); });
        EXPECT_EQ(outcome.error, "TypeError");
        EXPECT_EQ(outcome.id, c.id);
        EXPECT_EQ(kit::optionalSlotsOf<C::qxEventInfoInstanceSlots>(e, c.object), nullptr) << "read as absent";
    }
}

// A member that only a room above declares goes by name: the same answers and errors as by name.
TEST_F(TypedAccessTest, MembersOfARoomAboveGoByName)
{
    mvmplus::MethodEnv* e = env();
    Atom info = make(N::qxEventInfo);
    kit::callAbove(e, info, "AddNameValue", { stringAtom("k"), stringAtom("v") });
    EXPECT_EQ(text(byName(info, "GetValue", { stringAtom("k") })), "v");
    kit::setAbove(e, info, "Cancel", mvmplus::trueAtom);
    EXPECT_EQ(kit::getAbove(e, info, "Cancel"), get(info, "Cancel"));
    EXPECT_EQ(kit::getAbove(e, info, "Cancel"), mvmplus::trueAtom);
    EXPECT_TRUE(kit::hasAbove(e, info, "GetValue"));
    EXPECT_FALSE(kit::hasAbove(e, info, "NoSuchMember"));
    EXPECT_EQ(
        outcomeOf([&] { kit::callAbove(e, info, "NoSuchMember"); }), outcomeOf([&] { byName(info, "NoSuchMember"); }));
}

// A field of a value that is an object of the class or a plain object made alike: the slot of the
// one, the property of the other, and for null and undefined the errors of a read by name.
TEST_F(TypedAccessTest, FieldsOfObjectsOfTheClassOrOfPlainObjects)
{
    mvmplus::MethodEnv* e = env();
    namespace C = mvmplus::courseplayer;
    using S = C::qxEventInfoInstanceSlots;
    Atom info = make(N::qxEventInfo, { mvmplus::trueAtom, mvmplus::intAtom(core.get(), 12) });
    EXPECT_EQ(kit::fieldOf(e, info, &S::m_bTimelineEvent, "m_bTimelineEvent"), mvmplus::trueAtom);
    EXPECT_EQ(kit::fieldOf(e, info, TAPESTRY_SLOT(S, m_nStartTime)), get(info, "m_nStartTime"));
    EXPECT_EQ(kit::fieldOf(e, info, &S::m_oNameValuePair, "m_oNameValuePair"), get(info, "m_oNameValuePair"));

    Atom plain = plainObject();
    toplevel->setPublicProperty(plain, "m_nStartTime", stringAtom("from the host"));
    EXPECT_EQ(text(kit::fieldOf(e, plain, &S::m_nStartTime, "m_nStartTime")), "from the host");
    EXPECT_EQ(kit::fieldOf(e, plain, &S::m_bSeeking, "m_bSeeking"), mvmplus::undefinedAtom);

    const struct {
        const char* name;
        Atom object;
    } refused[] = { { "null", mvmplus::nullObjectAtom }, { "undefined", mvmplus::undefinedAtom } };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Outcome typed = outcomeOf([&] { kit::fieldOf(e, c.object, &S::m_nStartTime, "m_nStartTime"); });
        EXPECT_EQ(typed, outcomeOf([&] { get(c.object, "m_nStartTime"); }));
        EXPECT_EQ(typed.error, "TypeError");
    }
}

// A field that only some values have: the slot for an object of the class, the public member of
// another value that has one, undefined for any other value (never an error); and the text of a
// value that may be missing.
TEST_F(TypedAccessTest, OptionalFieldsAndMissingTexts)
{
    mvmplus::MethodEnv* e = env();
    namespace C = mvmplus::courseplayer;
    Atom record = make(N::qdObject);
    toplevel->setPublicProperty(record, "id", stringAtom("r1"));
    Atom plain = plainObject();
    toplevel->setPublicProperty(plain, "id", stringAtom("p1"));
    auto id = [&](Atom object) { return kit::fieldIfAny(e, object, TAPESTRY_SLOT(C::qdObjectInstanceSlots, id)); };
    EXPECT_EQ(text(id(record)), "r1");
    EXPECT_EQ(text(id(plain)), "p1");
    for (Atom none : { make(N::qxEventInfo), plainObject(), mvmplus::nullObjectAtom, mvmplus::undefinedAtom })
        EXPECT_EQ(id(none), mvmplus::undefinedAtom);

    EXPECT_EQ(kit::textOrEmpty(e, mvmplus::nullObjectAtom), u"");
    EXPECT_EQ(kit::textOrEmpty(e, mvmplus::undefinedAtom), u"");
    EXPECT_EQ(kit::textOrEmpty(e, mvmplus::intAtom(core.get(), 3)), u"3");
    EXPECT_EQ(kit::textOrEmpty(e, stringAtom("t")), u"t");
}

// A field written on an object of the class goes into its slot, coerced as a write by name
// coerces it (with its TypeError); on any other value it is the write by name, with its errors.
TEST_F(TypedAccessTest, FieldWritesOfObjectsOfTheClassOrOfPlainObjects)
{
    mvmplus::MethodEnv* e = env();
    namespace C = mvmplus::courseplayer;
    using S = C::qxFillInstanceSlots;
    Atom fill = make(N::qxFill, { mvmplus::intAtom(core.get(), 0x112233) });
    kit::setFieldOf(e, fill, TAPESTRY_SLOT(S, m_nRadians), stringAtom("0.5"));
    kit::setFieldOf(e, fill, TAPESTRY_SLOT(S, m_nRotation), stringAtom("42.5"));
    EXPECT_EQ(kit::slotsOf<S>(e, fill)->m_nRadians, 0.5);
    EXPECT_EQ(kit::slotsOf<S>(e, fill)->m_nRotation, 42) << "ToInt32, as the int slot takes it";
    Atom plain = plainObject();
    kit::setFieldOf(e, plain, TAPESTRY_SLOT(S, m_nRotation), stringAtom("7"));
    EXPECT_EQ(text(get(plain, "m_nRotation")), "7");

    Atom named = make(N::qxFill, { mvmplus::intAtom(core.get(), 0x112233) });
    for (Atom object : { fill, mvmplus::nullObjectAtom, mvmplus::undefinedAtom }) {
        Atom other = object == fill ? named : object;
        EXPECT_EQ(outcomeOf([&] { kit::setFieldOf(e, object, TAPESTRY_SLOT(S, m_arrColors), plainObject()); }),
            outcomeOf([&] { toplevel->setPublicProperty(other, "m_arrColors", plainObject()); }));
    }
}

// The members of a room above are reached by public name, as the by-name access reaches them.
TEST_F(TypedAccessTest, MembersOfARoomAboveAnswerByName)
{
    mvmplus::MethodEnv* e = env();
    Atom key = keyEvent();
    EXPECT_EQ(text(kit::callAbove(e, key, "toString")), text(byName(key, "toString")));
    EXPECT_EQ(text(kit::getAbove(e, key, "KeyValue")), text(get(key, "KeyValue")));
    EXPECT_TRUE(kit::hasAbove(e, key, "clone"));
    EXPECT_FALSE(kit::hasAbove(e, key, "NoSuchMember"));
    Atom plain = plainObject();
    kit::setAbove(e, plain, "Shown", mvmplus::trueAtom);
    EXPECT_EQ(get(plain, "Shown"), mvmplus::trueAtom);
    EXPECT_EQ(outcomeOf([&] { kit::callAbove(e, mvmplus::nullObjectAtom, "Redraw"); }).id, 1009);
}

// A store of a value of any type coerces it to the slot's type as the same store by name does, and
// a slot reads as the same read by name.
TEST_F(TypedAccessTest, CoercedStoresAndSlotValuesAnswerAsByName)
{
    mvmplus::MethodEnv* e = env();
    namespace C = mvmplus::courseplayer;
    Atom typed = make(N::qxFill, { mvmplus::intAtom(core.get(), 0x112233) });
    Atom named = make(N::qxFill, { mvmplus::intAtom(core.get(), 0x112233) });
    auto* own = kit::slotsOf<C::qxFillInstanceSlots>(e, typed);
    mvmplus::BaseObject* owner = mvmplus::atomObject(typed);
    const struct {
        const char* field;
        void* slot;
        Atom value;
    } cases[] = {
        { "m_nRotation", &own->m_nRotation, stringAtom("42.9") },
        { "m_nRadians", &own->m_nRadians, stringAtom("0.5") },
        { "m_strType", &own->m_strType, mvmplus::intAtom(core.get(), 7) },
        { "m_strType", &own->m_strType, mvmplus::undefinedAtom },
        { "m_arrColors", &own->m_arrColors, mvmplus::undefinedAtom },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        kit::storeCoerced(owner, c.slot, c.value);
        toplevel->setPublicProperty(named, c.field, c.value);
        auto shown = [&](Atom value) { return text(mvmplus::stringAtom(mvmplus::atomToString(core.get(), value))); };
        EXPECT_EQ(shown(get(typed, c.field)), shown(get(named, c.field)));
        EXPECT_EQ(shown(kit::slotValue(owner, c.slot)), shown(get(named, c.field)));
    }
    Outcome byName = outcomeOf([&] { toplevel->setPublicProperty(named, "m_arrColors", plainObject()); });
    EXPECT_EQ(byName.id, 1034);
    EXPECT_EQ(outcomeOf([&] { kit::storeCoerced(owner, &own->m_arrColors, plainObject()); }), byName);
}

// A field that the value may lack reads as absent: the slot of an object of the class, the property
// of another object that has one, undefined for an object without it and for no object.
TEST_F(TypedAccessTest, OptionalFieldsReadAsAbsentWhereMissing)
{
    mvmplus::MethodEnv* e = env();
    using S = mvmplus::courseplayer::qxEventInfoInstanceSlots;
    Atom info = make(N::qxEventInfo, { mvmplus::trueAtom, mvmplus::intAtom(core.get(), 12) });
    EXPECT_EQ(mvmplus::atomToInt32(kit::fieldIfAny(e, info, TAPESTRY_SLOT(S, m_nStartTime))), 12);
    Atom plain = plainObject();
    toplevel->setPublicProperty(plain, "m_nStartTime", stringAtom("from the host"));
    EXPECT_EQ(text(kit::fieldIfAny(e, plain, TAPESTRY_SLOT(S, m_nStartTime))), "from the host");
    for (Atom absent : { make(N::qxFill), plainObject(), mvmplus::nullObjectAtom, mvmplus::undefinedAtom })
        EXPECT_EQ(kit::fieldIfAny(e, absent, TAPESTRY_SLOT(S, m_nStartTime)), mvmplus::undefinedAtom);
}

// A property read only when the receiver has it: the getter for an object of the class, the member
// by name for another object that has one, undefined for an object without it and for no object.
TEST_F(TypedAccessTest, OptionalPropertiesReadAsAbsentWhereMissing)
{
    mvmplus::MethodEnv* e = env();
    EXPECT_EQ(mvmplus::atomToInt32(kit::getIfAny(e, M::qxKeyActionEvent_KeyCode, keyEvent())), 65);
    EXPECT_EQ(kit::getIfAny(e, M::qxKeyActionEvent_KeyCode, animationEvent()), mvmplus::undefinedAtom);
    Atom plain = plainObject();
    toplevel->setPublicProperty(plain, "KeyCode", mvmplus::intAtom(core.get(), 7));
    EXPECT_EQ(mvmplus::atomToInt32(kit::getIfAny(e, M::qxKeyActionEvent_KeyCode, plain)), 7);
    EXPECT_EQ(kit::getIfAny(e, M::qxKeyActionEvent_KeyCode, mvmplus::nullObjectAtom), mvmplus::undefinedAtom);
    EXPECT_EQ(kit::getIfAny(e, M::qxKeyActionEvent_KeyCode, mvmplus::undefinedAtom), mvmplus::undefinedAtom);
}

// A property the data names read where a record has it: its value on a plain object that has it,
// undefined on one without it and on a text, a number, null or undefined (read by name, a text
// without it would raise ReferenceError 1069).
TEST_F(TypedAccessTest, DataPropertiesReadAsAbsentWhereMissing)
{
    mvmplus::MethodEnv* e = env();
    Atom plain = plainObject();
    toplevel->setPublicProperty(plain, "children", stringAtom("kept"));
    EXPECT_EQ(text(kit::dynamicPropertyIfAny(e, plain, "children")), "kept");
    for (Atom absent : { plainObject(), stringAtom("a text"), mvmplus::intAtom(core.get(), 3), mvmplus::nullObjectAtom,
             mvmplus::undefinedAtom })
        EXPECT_EQ(kit::dynamicPropertyIfAny(e, absent, "children"), mvmplus::undefinedAtom);
    EXPECT_EQ(outcomeOf([&] { kit::dynamicProperty(e, stringAtom("a text"), "children"); }).id, 1069);
}

// A base class's accessors on a subclass's object, never the override.
TEST_F(TypedAccessTest, SuperAccessorsAreTheBaseClasses)
{
    mvmplus::MethodEnv* e = env();
    Atom sprite = make(N::qxSprite);
    mvmplus::BaseObject* self = mvmplus::atomObject(sprite);
    // qxSpriteBase keeps x in its own fields; the platform's x is its base's.
    mvmplus::MethodEnv* baseBody = courseClass(N::qxSpriteBase)->ivtable()->init();
    kit::setSuper(baseBody, apiM::DisplayObject_x, self, mvmplus::intAtom(core.get(), 12));
    EXPECT_EQ(mvmplus::atomToInt32(kit::getSuper(baseBody, apiM::DisplayObject_x, self)), 12);
    EXPECT_EQ(mvmplus::atomToInt32(kit::get(e, apiM::DisplayObject_x, sprite)), 0) << "the own getter answers";
    kit::set(e, apiM::DisplayObject_x, sprite, mvmplus::intAtom(core.get(), 5));
    EXPECT_EQ(mvmplus::atomToInt32(kit::getSuper(baseBody, apiM::DisplayObject_x, self)), 5);
}

// A write with the body's frame linked answers as set does: the setter for an object of the class,
// the write by name (with its errors) for a receiver of another class.
TEST_F(TypedAccessTest, FramedWritesAnswerAsSet)
{
    mvmplus::MethodEnv* e = env();
    Atom sprite = make(N::qxSprite);
    kit::setWithFrame(e, M::qxSprite_XPos, sprite, mvmplus::intAtom(core.get(), 7));
    EXPECT_EQ(kit::slots<mvmplus::courseplayer::qxSpriteInstanceSlots>(e, mvmplus::atomObject(sprite))->m_nXPos, 7);
    EXPECT_EQ(mvmplus::atomToInt32(get(sprite, "XPos")), 7);
    Atom info = make(N::qxEventInfo);
    EXPECT_EQ(outcomeOf([&] { kit::setWithFrame(e, M::qxSprite_XPos, info, mvmplus::trueAtom); }),
        outcomeOf([&] { toplevel->setPublicProperty(info, "XPos", mvmplus::trueAtom); }));
}

/// A static method bound to its class answers as the method read by name from the class does.
TEST_F(TypedAccessTest, StaticMethodsBindToTheirClass)
{
    mvmplus::MethodEnv* e = env();
    Atom bound = kit::boundStatic(e, M::qxUtils_static_Trim);
    Atom byNameBound = get(courseClass(N::qxUtils)->toAtom(), "Trim");
    auto callBound = [&](Atom function) {
        Atom argv[2] = { mvmplus::nullObjectAtom, stringAtom("  padded  ") };
        return hold(mvmplus::atomObject(function)->call(1, argv));
    };
    EXPECT_EQ(text(callBound(bound)), text(callBound(byNameBound)));
    EXPECT_EQ(text(callBound(bound)), text(kit::callStatic(e, M::qxUtils_static_Trim, stringAtom("  padded  "))));
}

// A handler is bound once per object and kept in its cache under the method's name, the receiver's
// override bound to it; the by-name form meets the same cached function.
TEST_F(TypedAccessTest, BoundMethodsAreMadeOnce)
{
    mvmplus::MethodEnv* e = env();
    Atom key = keyEvent();
    mvmplus::BaseObject* self = mvmplus::atomObject(key);
    Atom cache = plainObject();
    Atom bound = kit::boundMethod(e, self, cache, M::qxActionEvent_clone);
    EXPECT_EQ(kit::boundMethod(e, self, cache, M::qxActionEvent_clone), bound);
    EXPECT_EQ(get(cache, "clone"), bound);
    EXPECT_EQ(kit::boundMethod(e, self, cache, "clone"), bound);
    auto callBound = [&](Atom function) {
        Atom argv[1] = { mvmplus::nullObjectAtom };
        return hold(mvmplus::atomObject(function)->call(0, argv));
    };
    // The key event's own clone: a key event.
    EXPECT_TRUE(isA(callBound(bound), N::qxKeyActionEvent));

    // Without a cache the method is bound as a by-name read binds it.
    Atom uncached = kit::boundMethod(e, self, mvmplus::nullObjectAtom, M::qxActionEvent_toString);
    EXPECT_EQ(text(callBound(uncached)), text(callBound(get(key, "toString"))));
    EXPECT_EQ(text(callBound(uncached)), text(byName(key, "toString")));

    // A receiver of another class binds by name, as a by-name read does.
    Atom info = make(N::qxEventInfo);
    EXPECT_EQ(outcomeOf([&] { kit::boundMethod(e, mvmplus::atomObject(info), cache, M::qxKeyActionEvent_copy); }),
        outcomeOf([&] { get(info, "copy"); }));
}

// kit::push leaves an array as a push by name does, past holes and a length set beyond the
// elements too; a receiver that is no Array is called by name, with the same answer or error.
TEST_F(TypedAccessTest, PushAppendsAsByName)
{
    mvmplus::MethodEnv* e = env();
    auto array = [&] { return hold(kit::newArray(e)); };
    auto contents = [&](Atom list) {
        std::string out = std::to_string(mvmplus::atomObject(list)->getLength()) + ":";
        for (uint32_t i = 0; i < mvmplus::atomObject(list)->getLength(); ++i)
            out += text(mvmplus::atomObject(list)->getUintProperty(i)) + ",";
        return out;
    };
    const std::vector<std::function<void(Atom)>> starts = {
        [](Atom) {},
        [&](Atom list) { mvmplus::atomObject(list)->setUintProperty(3, stringAtom("third")); },
        [&](Atom list) { toplevel->setPublicProperty(list, "length", mvmplus::intAtom(core.get(), 100000)); },
    };
    for (size_t i = 0; i < starts.size(); ++i) {
        Atom kitList = array(), namedList = array();
        starts[i](kitList);
        starts[i](namedList);
        for (const char* value : { "a", "b" }) {
            kit::push(e, kitList, stringAtom(value));
            byName(namedList, "push", { stringAtom(value) });
        }
        EXPECT_EQ(contents(kitList), contents(namedList)) << "start " << i;
    }

    Atom withPush = plainObject();
    Atom received = array();
    toplevel->setPublicProperty(withPush, "push", nativeFunction([&](int32_t argc, Atom* argv) {
        kit::push(e, received, argc >= 1 ? argv[1] : mvmplus::undefinedAtom);
        return mvmplus::undefinedAtom;
    }));
    kit::push(e, withPush, stringAtom("x"));
    EXPECT_EQ(contents(received), "1:x,");
    for (Atom receiver : { plainObject(), mvmplus::nullObjectAtom }) {
        EXPECT_EQ(outcomeOf([&] { kit::push(e, receiver, stringAtom("x")); }),
            outcomeOf([&] { byName(receiver, "push", { stringAtom("x") }); }));
    }
}

} // namespace
} // namespace tapestry::test

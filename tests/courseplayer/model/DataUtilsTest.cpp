// qdDataUtils: the filters over the data model's vectors, the action collectors and the text-object
// copy of a stage object.

#include "generated/courseplayer/model/Ids/qdActionLink.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdObjButton.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Ids/qdStageObjectList.h"
#include "generated/courseplayer/model/Ids/qdTimeline.h"
#include "generated/courseplayer/model/Ids/qdValueRef.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

class DataUtils : public test::CourseModelTest {
protected:
    // The class object itself, since the functions and the name list are read as properties of the
    // class and not of an instance.
    Atom utils() { return courseClass(N::qdDataUtils)->toAtom(); }
    // Looks the function up by name on the class and calls it with the class as receiver. The
    // receiver goes into slot 0 and is not counted: two arguments make a vector of three atoms and
    // a count of 2. The vector is taken by value, so the insertion doesn't touch the caller's
    // list.
    Atom call(const char* name, std::vector<Atom> arguments)
    {
        arguments.insert(arguments.begin(), utils());
        return toplevel->callObjectAtom(
            get(utils(), name), static_cast<int32_t>(arguments.size() - 1), arguments.data());
    }
    // The stage objects of a list element.
    Atom objects(const char* xml) { return get(read(N::qdStageObjectList, xml), "stageobjects"); }
    // Turns a result into plain id texts in vector order, so that one comparison checks which
    // items were kept, how many and in what order.
    std::vector<std::string> ids(Atom vector)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < length(vector); ++i)
            out.push_back(text(get(item(vector, i), "id")));
        return out;
    }
};

TEST_F(DataUtils, FiltersKeepSourceOrderAndGiveNullForWhatIsNoVector)
{
    // b1 and t1 share an xpos but differ in class, while b1 and b2 share a class but differ in
    // xpos, so a filter by class and one by attribute must give different results.
    Atom list = objects("<objects><button id='b1' xpos='5'/><textfield id='t1' xpos='5'/>"
                        "<button id='b2' xpos='7'/></objects>");
    Atom buttonClass = courseClass(N::qdObjButton)->toAtom();
    Atom buttons = call("FilterVectorByType", { list, buttonClass });
    EXPECT_EQ(ids(buttons), (std::vector<std::string> { "b1", "b2" }));
    EXPECT_TRUE(courseClass(N::qdObjButton)->isInstance(item(buttons, 0)));
    EXPECT_EQ(ids(call("FilterVectorByAttr", { list, stringAtom("xpos"), mvmplus::integerAtom(5) })),
        (std::vector<std::string> { "b1", "t1" }));
    // xpos is held as a number, so the text "5" matches only because the comparison converts; a
    // strict one would give an empty vector here.
    EXPECT_EQ(ids(call("FilterVectorByAttr", { list, stringAtom("xpos"), stringAtom("5") })),
        (std::vector<std::string> { "b1", "t1" }))
        << "compared with ==";
    EXPECT_EQ(ids(call("FilterVectorByTypeWithAttr", { list, buttonClass, stringAtom("xpos"), stringAtom("7") })),
        (std::vector<std::string> { "b2" }));
    EXPECT_EQ(
        ids(call("FilterVectorByNodeName", { list, stringAtom("textfield") })), (std::vector<std::string> { "t1" }));
    // Gives the matching item itself and not a vector of one; with no match the result is null.
    EXPECT_EQ(text(get(call("GetInstanceByAttr", { list, stringAtom("id"), stringAtom("b2") }), "id")), "b2");
    EXPECT_EQ(call("GetInstanceByAttr", { list, stringAtom("id"), stringAtom("none") }), mvmplus::nullObjectAtom);

    mvmplus::ClassClosure* arrayClass = toplevel->builtinClass(mvmplus::kClassArray);
    Atom arrayArgs[1] = { arrayClass->toAtom() };
    // Slot 0 is the receiver and the count is 0, so this makes an empty Array. It is an object
    // with a length, yet the filter below turns it down because it is not a vector.
    Atom array = arrayClass->construct(0, arrayArgs);
    EXPECT_EQ(call("FilterVectorByType", { array, buttonClass }), mvmplus::nullObjectAtom);
    EXPECT_EQ(call("FilterVectorByAttr", { mvmplus::nullObjectAtom, stringAtom("id"), stringAtom("x") }),
        mvmplus::nullObjectAtom);
    // No match is not the same as no vector: the result is a real vector of length 0, so a caller
    // can take its length without a null check.
    Atom empty = call("FilterVectorByType", { objects("<objects><textfield/></objects>"), buttonClass });
    ASSERT_TRUE(mvmplus::atomIsObject(empty));
    EXPECT_EQ(length(empty), 0u);
    Atom again = call("FilterVectorByType", { empty, courseClass(N::qdStageObject)->toAtom() });
    ASSERT_TRUE(mvmplus::atomIsObject(again)) << "an empty vector gives an empty vector";
    EXPECT_EQ(length(again), 0u);
    EXPECT_EQ(length(call("FilterVectorByNodeName", { empty, stringAtom("button") })), 0u);
    // Reading with no element at all still constructs an instance of the class.
    EXPECT_TRUE(courseClass(N::qdObjButton)->isInstance(read(N::qdObjButton, nullptr)));
}

TEST_F(DataUtils, AMissingFieldIsReferenceError1069AndANullItemTypeError1009)
{
    // The list needs an item, because the error comes from looking the field up on an item.
    Atom list = objects("<objects><button id='b1'/></objects>");
    mvmplus::Exception* thrown = thrownBy([&] {
        call("FilterVectorByAttr", { list, stringAtom("nosuchfield"), stringAtom("x") });
    });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassReferenceError)) << messageOf(thrown);
    EXPECT_EQ(errorIdOf(thrown), 1069);
    thrown = thrownBy([&] { call("GetInstanceByAttr", { list, stringAtom("nosuchfield"), stringAtom("x") }); });
    EXPECT_EQ(errorIdOf(thrown), 1069);

    Atom holey = objects("<objects><button/></objects>");
    // Growing the vector from one item to two leaves null in the new slot. The first item passes
    // the node name test, and the second fails when its name is read.
    mvmplus::atomObject(holey)->setLength(2);
    thrown = thrownBy([&] { call("FilterVectorByNodeName", { holey, stringAtom("button") }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);
}

TEST_F(DataUtils, TheActionCollectorsJoinTheActionsOfTriggersAndLinksInOrder)
{
    // Three triggers give 2 + 0 + 1 actions. The one without an actions child adds nothing and
    // does not fail, and index 2 is the first action after the two of onpress.
    Atom button = read(N::qdObjButton,
        "<button><events><onpress><actions><show/><hide/></actions></onpress><onrelease/>"
        "<onrollover><actions><gotoplay/></actions></onrollover></events></button>");
    Atom actions = call("GetEventActions", { get(button, "events") });
    ASSERT_EQ(length(actions), 3u);
    EXPECT_EQ(text(get(item(actions, 2), "nodeName")), "gotoplay");
    // Null gives an empty vector here, whereas the filters give null for it.
    EXPECT_EQ(length(call("GetEventActions", { mvmplus::nullObjectAtom })), 0u);

    Atom links = get(read(N::qdTimeline, nullptr), "events");
    EXPECT_EQ(length(call("GetActionLinkActions", { links })), 0u);
    Atom link = read(N::qdActionLink, "<actionlink><actions><show/></actions></actionlink>");
    mvmplus::ClassClosure* arrayClass = toplevel->builtinClass(mvmplus::kClassArray);
    // Slot 0 is the receiver and the count of 1 covers only the link. That link does hold an
    // action, so the length of 0 comes from the container being an Array and not from a lack of
    // actions.
    Atom arrayArgs[2] = { arrayClass->toAtom(), link };
    EXPECT_EQ(length(call("GetActionLinkActions", { arrayClass->construct(1, arrayArgs) })), 0u)
        << "an Array is no vector";
    // An item of another class than the triggers' is TypeError 1009.
    Atom notTriggers = objects("<objects><button/></objects>");
    EXPECT_EQ(errorIdOf(thrownBy([&] { call("GetEventActions", { notTriggers }); })), 1009);
}

TEST_F(DataUtils, ATextObjectCopyTakesTheListedFieldsAndSharesTheirObjects)
{
    // Mixes plain attributes, which become numbers and texts, with the states and data children,
    // which become objects, so both ways of copying a field are seen.
    Atom button = read(N::qdObjButton,
        "<button id='b1' xpos='3' ypos='4' width='10' height='20' alpha='50' dragdrop='x'>"
        "<states><state name='up'/></states><data/></button>");
    // Declared outside the lambda so that the result outlives the guarded call; if the call
    // throws, the assertion stops the test before an undefined atom is read.
    Atom copy = mvmplus::undefinedAtom;
    mvmplus::Exception* thrown = thrownBy([&] { copy = call("CreateTextObj", { button }); });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    EXPECT_TRUE(courseClass(N::qdObjText)->isInstance(copy));
    // The name is copied along with the other fields, so the copy is a qdObjText whose nodeName is
    // still "button". Code that goes by nodeName and code that goes by class see different things.
    EXPECT_EQ(text(get(copy, "nodeName")), "button");
    EXPECT_EQ(text(get(copy, "id")), "b1");
    EXPECT_EQ(number(copy, "xpos"), 3);
    EXPECT_EQ(number(copy, "alpha"), 50);
    // Equal atoms here mean the very same object, so a change made to the states through the copy
    // also shows in the button.
    EXPECT_EQ(get(copy, "states"), get(button, "states")) << "shared, not copied";
    EXPECT_EQ(get(copy, "data"), get(button, "data"));
    Atom names = get(courseClass(N::qdDataUtils)->toAtom(), "TEXT_PROPERTIES");
    // The count is asserted before the items are read, since index 31 is the last of 32. The first
    // and last names pin down both ends of the list.
    ASSERT_EQ(length(names), 32u);
    EXPECT_EQ(text(item(names, 0)), "alpha");
    EXPECT_EQ(text(item(names, 31)), "tabindex");
    // The source object's fields are read without a null check, so null ends in the same error as
    // a null item in a vector.
    EXPECT_EQ(errorIdOf(thrownBy([&] { call("CreateTextObj", { mvmplus::nullObjectAtom }); })), 1009);
    // A vector read from the XML is of the type its field declares, so it can be stored back.
    Atom other = read(N::qdObjButton, nullptr);
    EXPECT_EQ(thrownBy([&] { toplevel->setPublicProperty(other, "states", get(button, "states")); }), nullptr);
}

} // namespace
} // namespace tapestry

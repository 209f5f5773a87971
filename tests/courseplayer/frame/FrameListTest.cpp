// The frame's list and its glossary rows, and the sidebar's tab: rows stacked by height, the
// keyboard highlight through and past the list, selection by a row's click, the row read from its
// glossary element and its press cycle, the tab's highlight and separators and its taps.

#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/frame/Ids/iosGlossaryListItem.h"
#include "generated/courseplayer/frame/Ids/iosList.h"
#include "generated/courseplayer/frame/Ids/iosTab.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <string>
#include <vector>

namespace tapestry::test {
namespace {

enum : int { kEnter = 13, kSpace = 32, kLeft = 37, kUp = 38, kDown = 40 };

class FrameListTest : public FrameTest {
protected:
    FrameListTest() { frame = newFrame(); }
    Atom mouse(const char* type) { return construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type) }); }
    void key(Atom target, int code)
    {
        call(target, "dispatchEvent",
            { construct(mvmplus::api::ClassNumber::KeyboardEvent,
                { stringAtom("keyDown"), mvmplus::trueAtom, mvmplus::falseAtom, num(0), num(code) }) });
    }
    // A release over `target` as the stage's listener of the control receives it.
    void releaseOver(Atom control, Atom target)
    {
        Atom handler = function([this, control](int32_t argc, Atom* argv) {
            if (argc >= 1)
                callProtected(control, "HandleMouseUp", { argv[1] });
            return mvmplus::undefinedAtom;
        });
        call(target, "addEventListener", { stringAtom("mouseUp"), handler });
        call(target, "dispatchEvent", { mouse("mouseUp") });
        call(target, "removeEventListener", { stringAtom("mouseUp"), handler });
    }
    Atom callProtected(Atom receiver, const char* name, const std::vector<Atom>& arguments)
    {
        return callMethod(receiver, name, arguments);
    }
    Atom entry(const char* element = nullptr)
    {
        return makeCourse(N::iosGlossaryListItem, { frame, element ? hold(xml(element)) : mvmplus::nullObjectAtom });
    }
    Atom listOf(int n)
    {
        Atom list = makeCourse(N::iosList, { frame });
        for (int i = 0; i < n; ++i)
            call(list, "AddListItem",
                { entry(("<term title='T" + std::to_string(i) + "'>D" + std::to_string(i) + "</term>").c_str()) });
        return list;
    }
    Atom item(Atom list, int index) { return call(list, "GetListItemByIndex", { num(index) }); }
    std::vector<bool> hovers(Atom list)
    {
        std::vector<bool> out;
        for (int i = 0; i < static_cast<int>(number(list, "Count")); ++i)
            out.push_back(flag(item(list, i), "ItemHover"));
        return out;
    }
    struct Box {
        double x, y, width, height;
        bool operator==(const Box&) const = default;
    };
    Box bounds(Atom shape)
    {
        Atom b = call(shape, "getBounds", { shape });
        return { number(b, "x"), number(b, "y"), number(b, "width"), number(b, "height") };
    }
    Atom tab(double width, double height, bool last)
    {
        Atom made = makeCourse(N::iosTab, { frame, stringAtom("outline"), stringAtom("Menu") });
        set(made, "width", num(width));
        set(made, "height", num(height));
        set(made, "LastTab", mvmplus::booleanAtom(last));
        call(made, "Redraw");
        return made;
    }

    Atom frame;
};

TEST_F(FrameListTest, ItemsStackByTheirHeightAndTheListIsAsHighAsThem)
{
    Atom list = listOf(3);
    EXPECT_EQ(number(list, "Count"), 3);
    for (int i = 0; i < 3; ++i) {
        Atom row = item(list, i);
        EXPECT_EQ(number(row, "y"), 33 * i);
        EXPECT_EQ(number(row, "x"), 0);
        EXPECT_EQ(number(row, "ItemIndex"), i);
        EXPECT_EQ(get(row, "parent"), list) << "the row adds itself to its owner";
    }
    EXPECT_EQ(number(list, "m_nHeight"), 99);
    EXPECT_EQ(item(list, 3), mvmplus::nullObjectAtom);
}

TEST_F(FrameListTest, TheArrowKeysMoveAHighlightThroughAndPastTheList)
{
    Atom empty = listOf(0);
    key(empty, kDown);
    EXPECT_EQ(get(empty, "m_oFocusedItem"), mvmplus::nullObjectAtom);

    Atom list = listOf(3);
    key(list, kDown);
    EXPECT_EQ(hovers(list), (std::vector<bool> { true, false, false })) << "from none, the first";
    key(list, kDown);
    key(list, kDown);
    EXPECT_EQ(hovers(list), (std::vector<bool> { false, false, true }));
    key(list, kDown);
    EXPECT_EQ(hovers(list), (std::vector<bool> { false, false, false })) << "past the last, none";
    EXPECT_EQ(get(list, "m_oFocusedItem"), mvmplus::nullObjectAtom);
    key(list, kUp);
    EXPECT_EQ(hovers(list), (std::vector<bool> { true, false, false })) << "Up from none: the first, not the last";
    key(list, kUp);
    EXPECT_EQ(hovers(list), (std::vector<bool> { false, false, false })) << "before the first, none";

    key(list, kDown);
    key(list, kDown);
    key(list, kLeft);
    EXPECT_EQ(hovers(list), (std::vector<bool> { false, false, false })) << "Left clears the hover";
    EXPECT_EQ(get(list, "m_oFocusedItem"), item(list, 1)) << "without moving the highlight";
    key(list, 65);
    EXPECT_EQ(get(list, "m_oFocusedItem"), item(list, 1));
}

TEST_F(FrameListTest, EnterOrSpaceSelectsTheHighlightedItemAndOnlyClicksSelect)
{
    Atom list = listOf(3);
    key(list, kEnter);
    EXPECT_EQ(get(list, "m_oSelectedItem"), mvmplus::nullObjectAtom) << "nothing highlighted";
    key(list, kDown);
    key(list, kEnter);
    EXPECT_EQ(get(list, "m_oSelectedItem"), item(list, 0));
    EXPECT_TRUE(flag(item(list, 0), "Selected"));
    EXPECT_FALSE(flag(item(list, 0), "ItemHover")) << "the hover is left off after activation";
    key(list, kDown);
    key(list, kSpace);
    EXPECT_EQ(get(list, "m_oSelectedItem"), item(list, 1));
    EXPECT_FALSE(flag(item(list, 0), "Selected")) << "the previous selection is cleared";

    Atom second = item(list, 1);
    call(second, "NotifyClicked");
    EXPECT_TRUE(flag(second, "Selected")) << "a second click on the selected item changes nothing";
    Atom third = item(list, 2);
    call(list, "RemoveAll");
    EXPECT_EQ(number(list, "Count"), 0);
    EXPECT_EQ(get(third, "parent"), mvmplus::nullObjectAtom);
    call(third, "NotifyClicked");
    EXPECT_EQ(get(list, "m_oSelectedItem"), second) << "a removed item is no longer listened to";
}

TEST_F(FrameListTest, AGlossaryRowReadsItsTermAndDefinition)
{
    Atom plain = entry("<term title='Atom'>The smallest part</term>");
    EXPECT_EQ(text(get(plain, "Title")), "Atom");
    EXPECT_EQ(text(get(plain, "Id")), "Atom");
    EXPECT_EQ(text(get(plain, "Data")), "The smallest part");
    Atom rich = entry("<term title='Rich'><font color='#ff0000'>red</font></term>");
    EXPECT_NE(text(get(rich, "Data")).find("<font color=\"#ff0000\">red</font>"), std::string::npos)
        << "markup when the element holds more than text: " << text(get(rich, "Data"));
    Atom untitled = entry("<term>Nothing named</term>");
    EXPECT_EQ(text(get(untitled, "Title")), "");
    Atom made = entry();
    EXPECT_EQ(text(get(made, "Title")), "Test");
    set(made, "width", num(200));
    call(made, "Redraw");
    EXPECT_EQ(text(get(get(made, "m_spTitle"), "Text")), "Test");
    EXPECT_EQ(number(get(made, "m_spTitle"), "x"), 18);
    Box area = bounds(get(made, "m_spClickArea"));
    EXPECT_EQ(area, (Box { 0, 0, 200, 33 }));
    Box box = bounds(get(made, "m_shSelected"));
    EXPECT_NEAR(box.x, 8, 0.5);
    EXPECT_NEAR(box.y, 2, 0.5);
    EXPECT_NEAR(box.width, 176, 1);
    EXPECT_NEAR(box.height, 26, 1);
}

TEST_F(FrameListTest, AGlossaryRowClicksOnlyWhenReleasedOverItself)
{
    Atom list = listOf(2);
    Atom first = item(list, 0);
    Atom second = item(list, 1);
    Atom clicks = journalOn(first, "ios_list_item_clicked");
    call(get(first, "m_spClickArea"), "dispatchEvent", { mouse("mouseDown") });
    releaseOver(first, plainSprite());
    EXPECT_EQ(count(clicks), 0u) << "released outside";
    EXPECT_FALSE(flag(first, "ItemHover"));
    call(get(first, "m_spClickArea"), "dispatchEvent", { mouse("mouseDown") });
    releaseOver(first, get(second, "m_spClickArea"));
    EXPECT_EQ(count(clicks), 0u) << "released over another row";
    EXPECT_FALSE(flag(first, "ItemHover"));
    EXPECT_EQ(get(list, "m_oSelectedItem"), mvmplus::nullObjectAtom);
    call(get(first, "m_spClickArea"), "dispatchEvent", { mouse("mouseDown") });
    releaseOver(first, get(first, "m_spClickArea"));
    EXPECT_EQ(count(clicks), 1u);
    EXPECT_EQ(get(list, "m_oSelectedItem"), first);

    double children = number(first, "numChildren");
    set(first, "Selected", mvmplus::trueAtom);
    EXPECT_EQ(number(first, "numChildren"), children) << "the selection box is inserted once";
    EXPECT_EQ(call(first, "getChildAt", { num(1) }), get(first, "m_shSelected"));
    EXPECT_EQ(number(get(get(first, "m_spTitle"), "TextFill"), "Color"), 0xD2CEC7);
    set(first, "Selected", mvmplus::falseAtom);
    EXPECT_EQ(get(get(first, "m_shSelected"), "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(number(get(get(first, "m_spTitle"), "TextFill"), "Color"), 0xFBFBFB);
}

TEST_F(FrameListTest, ATabDrawsItsHighlightAndSeparatorsAtItsRightEdge)
{
    Atom inner = tab(67, 37, false);
    EXPECT_EQ(bounds(get(inner, "m_shSelected")), (Box { 0, 2, 66, 33 }));
    Atom area = call(inner, "getChildAt", { num(0) });
    EXPECT_EQ(area, get(inner, "m_spClickArea"));
    EXPECT_EQ(bounds(area), (Box { 0, 0, 67, 37 })) << "the tap area covers the tab";
    // The tab's own drawing without its children: the two separator columns.
    call(inner, "removeChildAt", { num(0) });
    call(inner, "removeChildAt", { num(0) });
    EXPECT_EQ(bounds(inner), (Box { 66, 2, 2, 33 }));

    Atom last = tab(76, 37, true);
    call(last, "removeChildAt", { num(0) });
    call(last, "removeChildAt", { num(0) });
    EXPECT_EQ(bounds(last), (Box { 75, 2, 1, 33 })) << "only the light column";
}

TEST_F(FrameListTest, ATabShowsItsSelectionOnceAndClicksOnlyWhenNotSelected)
{
    Atom t = tab(67, 37, false);
    Atom label = get(t, "m_spText");
    double children = number(t, "numChildren");
    set(t, "Selected", mvmplus::trueAtom);
    EXPECT_EQ(call(t, "getChildAt", { num(1) }), get(t, "m_shSelected")) << "above the tap area, below the label";
    EXPECT_EQ(number(get(label, "TextFill"), "Color"), 0xEEEEEC);
    Atom fill = get(label, "TextFill");
    set(t, "Selected", mvmplus::trueAtom);
    EXPECT_EQ(get(label, "TextFill"), fill) << "the same value changes nothing";
    EXPECT_EQ(number(t, "numChildren"), children + 1);

    set(t, "Selected", mvmplus::falseAtom);
    EXPECT_EQ(number(t, "numChildren"), children);
    EXPECT_EQ(number(get(label, "TextFill"), "Color"), 0x676662);

    // The release as the stage's listener receives it: a click only over the tap area.
    Atom clicks = journalOn(t, "ios_btn_clicked");
    Atom area = get(t, "m_spClickArea");
    EXPECT_TRUE(listens(area, "mouseDown"));
    call(area, "dispatchEvent", { mouse("mouseDown") });
    releaseOver(t, plainSprite());
    EXPECT_EQ(count(clicks), 0u) << "released outside";
    releaseOver(t, get(t, "m_spText"));
    EXPECT_EQ(count(clicks), 0u) << "the tab compares the target with its tap area only";
    call(area, "dispatchEvent", { mouse("mouseDown") });
    releaseOver(t, area);
    EXPECT_EQ(count(clicks), 1u);
    EXPECT_FALSE(flag(mvmplus::atomObject(clicks)->getUintProperty(0), "bubbles"));
    key(t, kEnter);
    key(t, kSpace);
    key(t, 65);
    EXPECT_EQ(count(clicks), 3u) << "Enter and Space click";
}

// On the stage, a press on an unselected tab listens there for the release (which bubbles up from
// the tap area), once however often it is pressed, until the release comes; a press on the
// selected tab leaves the stage alone, so its release clicks nothing.
TEST_F(FrameListTest, APressOnTheSelectedTabLeavesNoStageListener)
{
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    Atom stage = StageObject::create(toplevel, &displayList)->toAtom();
    Atom t = tab(67, 37, false);
    call(stage, "addChild", { t });
    ASSERT_EQ(get(t, "stage"), stage);
    Atom area = get(t, "m_spClickArea");
    Atom clicks = journalOn(t, "ios_btn_clicked");
    call(area, "dispatchEvent", { mouse("mouseDown") });
    call(area, "dispatchEvent", { mouse("mouseDown") });
    EXPECT_TRUE(listens(stage, "mouseUp"));
    call(area, "dispatchEvent", { mouse("mouseUp") });
    EXPECT_EQ(count(clicks), 1u);
    EXPECT_FALSE(listens(stage, "mouseUp")) << "gone with the release";

    set(t, "Selected", mvmplus::trueAtom);
    call(area, "dispatchEvent", { mouse("mouseDown") });
    EXPECT_FALSE(listens(stage, "mouseUp"));
    call(area, "dispatchEvent", { mouse("mouseUp") });
    EXPECT_EQ(count(clicks), 1u) << "no click of the selected tab";
    call(stage, "removeChild", { t });
}

} // namespace
} // namespace tapestry::test

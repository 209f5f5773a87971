// The user-interface classes with natives: MouseCursorData's stored values; the menu dispatchers
// ("select" from an item to its menu and the menus above, "displaying" from a menu to its items),
// menus refused outside the main player, and the inert scripted menu classes.

#include "generated/api/ApiLibrary/Ids/ContextMenu.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuItem.h"
#include "generated/api/ApiLibrary/Ids/MouseCursorData.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeMenu.h"
#include "generated/api/ApiLibrary/Ids/NativeMenuItem.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InteractiveObject.h"
#include "runtime/api/natives/MenuObjects.h"
#include "runtime/api/natives/NativeMenuPlatform.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;
namespace ids = mvmplus::api::ClassNumber;

// Who saw which event, in order.
struct Sighting {
    std::string who;
    EventObject* event;
    bool userAction = false;
    // A ContextMenuEvent's targets as its listener read them.
    Atom mouseTarget = mvmplus::undefinedAtom;
    Atom contextMenuOwner = mvmplus::undefinedAtom;
};

// The player whose user-action flag the listeners note.
CorePlayer* gesturePlayer = nullptr;

// What a listener notes its events under, and whether it stops their propagation.
struct ListenerNote {
    std::vector<Sighting>* seen;
    std::string name;
    bool stops;
};
// The notes of the listeners, by listener. A listener is made over the plain Object type, whose inline
// property table lies right after the base object, so it keeps no fields of its own.
std::map<const BaseObject*, ListenerNote> listenerNotes;

// A listener that notes the events it receives under its name and, when asked, stops their propagation.
class MenuListener final : public BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom* argv) override
    {
        EventObject* event = EventObject::fromAtom(argv[1]);
        const ListenerNote& note = listenerNotes.at(this);
        note.seen->push_back({ note.name, event, gesturePlayer && gesturePlayer->inUserGesture() });
        if (event->type()->equalsLatin1("menuItemSelect")) {
            note.seen->back().mouseTarget = toplevel()->getPublicProperty(argv[1], "mouseTarget");
            note.seen->back().contextMenuOwner = toplevel()->getPublicProperty(argv[1], "contextMenuOwner");
        }
        if (note.stops)
            event->stopPropagation();
        return mvmplus::undefinedAtom;
    }
};

class UserInterface : public test::PlayerCoreTest {
protected:
    explicit UserInterface(bool worker = false)
        : PlayerCoreTest(false, worker)
    {
    }
    ~UserInterface() override
    {
        listenerNotes.clear();
        gesturePlayer = nullptr;
    }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }

    template <class T> T* make(uint32_t number, std::vector<Atom> arguments = {})
    {
        auto* made = dynamic_cast<T*>(mvmplus::atomObject(construct(number, std::move(arguments))));
        hold(made->toAtom());
        return made;
    }
    // Adds a listener for the type that notes what it sees in `seen`.
    void listen(EventDispatcherObject* target, const char* type, const char* name, bool stops = false)
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(MenuListener), vtable->traits()->totalSize());
        auto* listener = ::new (BaseObject::allocate(core->gc(), size)) MenuListener(vtable, nullptr);
        listenerNotes[listener] = { &seen, name, stops };
        hold(listener->toAtom());
        target->addEventListener(core->internString(string(type)), listener, false, 0, false);
    }
    // A late-bound call of a public method, wherever the receiver's class chain declares it.
    Atom callPublic(Atom receiver, const char* name, const std::vector<Atom>& arguments = {})
    {
        test::StackArguments stacked(receiver, arguments);
        mvmplus::Multiname method(core->findPublicNamespace(), core->internConstantString(name));
        return toplevel->callProperty(receiver, &method, stacked.argc(), stacked.argv(), toplevel->toVTable(receiver));
    }
    std::string sightings()
    {
        std::string out;
        for (const Sighting& s : seen)
            out += (out.empty() ? "" : " ") + s.who;
        return out;
    }
    std::vector<Sighting> seen;
};

// A menu with one item, opened as the submenu of an item of a top menu.
class MenuTree : public UserInterface {
protected:
    MenuTree()
    {
        top = make<MenuObject>(ids::NativeMenu);
        opener = make<MenuItemObject>(ids::NativeMenuItem);
        menu = make<MenuObject>(ids::NativeMenu);
        item = make<MenuItemObject>(ids::NativeMenuItem);
        top->insertItem(0, opener);
        opener->setSubmenu(menu);
        menu->insertItem(0, item);
    }
    MenuObject* top;
    MenuItemObject* opener;
    MenuObject* menu;
    MenuItemObject* item;
};

TEST_F(UserInterface, CursorFrameRateKeepsNoNegativeValue)
{
    Atom cursor = construct(ids::MouseCursorData);
    EXPECT_EQ(number(cursor, "frameRate"), 0);
    const std::pair<double, double> cases[] = { { -5, 0 }, { 12.5, 12.5 }, { INFINITY, INFINITY } };
    for (const auto& [given, kept] : cases) {
        set(cursor, "frameRate", num(given));
        EXPECT_EQ(number(cursor, "frameRate"), kept) << given;
    }
    set(cursor, "frameRate", num(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(std::isnan(number(cursor, "frameRate")));
    EXPECT_EQ(get(cursor, "data"), mvmplus::nullObjectAtom);
}

TEST_F(UserInterface, CursorHotSpotIsCopiedInAndOut)
{
    Atom cursor = construct(ids::MouseCursorData);
    Atom point = construct(ids::Point, { num(3), num(4) });
    set(cursor, "hotSpot", point);
    set(point, "x", num(30));
    Atom read = get(cursor, "hotSpot");
    EXPECT_NE(read, point);
    EXPECT_EQ(number(read, "x"), 3);
    set(read, "y", num(40));
    EXPECT_EQ(number(get(cursor, "hotSpot"), "y"), 4);

    mvmplus::Exception* thrown = thrownBy([&] { set(cursor, "hotSpot", mvmplus::nullObjectAtom); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
}

TEST_F(MenuTree, SelectTravelsFromTheItemToItsMenuAndTheMenusAbove)
{
    listen(item, "select", "item");
    listen(menu, "select", "menu");
    listen(top, "select", "top");
    EXPECT_FALSE(item->dispatchSelect());
    EXPECT_EQ(sightings(), "item menu top");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].event == seen[1].event && seen[1].event == seen[2].event);
    EXPECT_EQ(seen[0].event->target(), item);

    // An item nobody listens to still passes the event, with itself as target.
    seen.clear();
    MenuItemObject* quiet = make<MenuItemObject>(ids::NativeMenuItem);
    menu->insertItem(1, quiet);
    quiet->dispatchSelect();
    EXPECT_EQ(sightings(), "menu top");
    EXPECT_EQ(seen[0].event->target(), quiet);
}

TEST_F(MenuTree, PlatformMenusShowNothingAndAPlatformSelectRunsAsAUserAction)
{
    PlatformMenu* platform = menu->platformMenu();
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform, menu->platformMenu());
    EXPECT_EQ(platform->scriptMenu(), menu);
    auto* stub = dynamic_cast<NativeMenuPlatformStub*>(platform);
    ASSERT_NE(stub, nullptr);
    // Items added through the script menu leave the platform menu as it was.
    menu->insertItem(1, make<MenuItemObject>(ids::NativeMenuItem));
    EXPECT_EQ(menu->numItems(), 2u);
    EXPECT_EQ(platform->numItems(), 0);
    EXPECT_EQ(platform->itemIndex(item->platformItem()), 0);
    EXPECT_EQ(platform->display(10, 10), 0);
    EXPECT_EQ(platform->retarget(42), 42);
    EXPECT_EQ(stub->itemCount(), 0);
    intptr_t data = 7;
    stub->itemData(0, data);
    EXPECT_EQ(data, 0);
    EXPECT_TRUE(stub->canAddItems() && stub->canRemoveItems() && stub->isStub());

    MenuItemCallback* callback = item->platformItem()->callback();
    ASSERT_NE(callback, nullptr);
    EXPECT_EQ(callback->scriptItem(), item);
    gesturePlayer = PlayerMvmCore::corePlayerFromObject(item);
    ASSERT_NE(gesturePlayer, nullptr);
    listen(item, "select", "item");
    EXPECT_EQ(callback->select(1), 0);
    EXPECT_EQ(callback->select(0), 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].userAction);
    EXPECT_FALSE(seen[1].userAction);
    EXPECT_FALSE(gesturePlayer->inUserGesture());
}

TEST_F(MenuTree, AChosenContextMenuItemAlsoSendsMenuItemSelect)
{
    auto* chosen = make<ContextMenuItemObject>(ids::ContextMenuItem, { stringAtom("Chosen") });
    menu->insertItem(1, chosen);
    listen(menu, "select", "menu");
    EXPECT_FALSE(chosen->dispatchSelect());
    EXPECT_EQ(sightings(), "menu");
    listen(chosen, "menuItemSelect", "item");
    seen.clear();
    EXPECT_FALSE(chosen->dispatchSelect());
    // The item's listener is registered for "menuItemSelect" only.
    EXPECT_EQ(sightings(), "menu item");
}

// A menu opened by a "contextMenu" event over a shape inside a sprite: an item chosen from it names
// the sprite, the first interactive object above the shape, as mouse target and as the menu's owner.
TEST_F(UserInterface, AChosenItemNamesTheInteractiveObjectUnderThePointerAndTheOwner)
{
    auto* contextMenu = make<ContextMenuObject>(ids::ContextMenu);
    auto* chosen = make<ContextMenuItemObject>(ids::ContextMenuItem, { stringAtom("Chosen") });
    contextMenu->insertItem(0, chosen);
    listen(chosen, "menuItemSelect", "item");

    // Before any menu opened, neither is known.
    EXPECT_FALSE(chosen->dispatchSelect());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].mouseTarget, mvmplus::nullObjectAtom);
    EXPECT_EQ(seen[0].contextMenuOwner, mvmplus::nullObjectAtom);

    // Made by one movie's code, so the shape may see its parent.
    makeRemoteContext();
    Atom sprite = construct(ids::Sprite);
    hold(sprite);
    Atom shape = construct(ids::Shape);
    hold(shape);
    callPublic(sprite, "addChild", { shape });
    set(sprite, "contextMenu", contextMenu->toAtom());
    Atom opening = construct(ids::MouseEvent, { stringAtom("contextMenu"), mvmplus::trueAtom, mvmplus::falseAtom });
    callPublic(shape, "dispatchEvent", { opening });

    seen.clear();
    EXPECT_FALSE(chosen->dispatchSelect());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].mouseTarget, sprite);
    EXPECT_EQ(seen[0].contextMenuOwner, sprite);
}

TEST_F(MenuTree, AStoppedSelectDoesNotReachTheMenu)
{
    listen(item, "select", "item", true);
    listen(menu, "select", "menu");
    item->dispatchSelect();
    EXPECT_EQ(sightings(), "item");

    // Stopped in the menu, it does not reach the top menu.
    seen.clear();
    MenuItemObject* other = make<MenuItemObject>(ids::NativeMenuItem);
    MenuObject* middle = make<MenuObject>(ids::NativeMenu);
    listen(middle, "select", "middle", true);
    listen(top, "select", "top");
    MenuItemObject* middleOpener = make<MenuItemObject>(ids::NativeMenuItem);
    top->insertItem(1, middleOpener);
    middleOpener->setSubmenu(middle);
    middle->insertItem(0, other);
    other->dispatchSelect();
    EXPECT_EQ(sightings(), "middle");
}

TEST_F(MenuTree, DisplayingReachesTheItemsWithoutMenuListeners)
{
    listen(item, "displaying", "item");
    EXPECT_FALSE(menu->dispatchDisplaying());
    EXPECT_EQ(sightings(), "item");
    seen.clear();
    listen(menu, "preparing", "menu");
    listen(item, "preparing", "item");
    menu->dispatchPreparing();
    EXPECT_EQ(sightings(), "menu item");
}

TEST_F(MenuTree, ASelectListenerMarksTheMenuAndItsSubmenus)
{
    EXPECT_FALSE(top->isSelectMarked());
    listen(menu, "displaying", "menu");
    EXPECT_FALSE(menu->isSelectMarked());
    listen(top, "select", "top");
    EXPECT_TRUE(top->isSelectMarked());
    EXPECT_TRUE(menu->isSelectMarked());
}

TEST_F(UserInterface, TheMenuClassesAreInert)
{
    Atom item = construct(
        ids::ContextMenuItem, { stringAtom("Next"), mvmplus::trueAtom, mvmplus::trueAtom, mvmplus::trueAtom });
    EXPECT_EQ(get(item, "caption"), mvmplus::nullStringAtom);
    for (const char* flag : { "separatorBefore", "enabled", "visible" })
        EXPECT_EQ(get(item, flag), mvmplus::falseAtom) << flag;
    const char* printed
        = "[NativeMenuItem label=null keyEquivalent=null keyEquivalentChar=0 keyEquivalentModifiers=null]";
    EXPECT_EQ(text(callPublic(item, "toString")), printed);
    Atom copy = callPublic(item, "clone");
    EXPECT_NE(copy, item);
    EXPECT_TRUE(toplevel->apiClass(ids::ContextMenuItem)->isInstance(copy));
    EXPECT_EQ(text(callPublic(copy, "toString")), printed);

    Atom menu = construct(ids::ContextMenu);
    EXPECT_EQ(callPublic(menu, "addItem", { item }), mvmplus::nullObjectAtom);
    EXPECT_EQ(number(menu, "numItems"), 0);
    EXPECT_EQ(get(menu, "items"), mvmplus::nullObjectAtom);
    EXPECT_EQ(mvmplus::atomToNumber(callPublic(menu, "getItemIndex", { item })), -1);
    Atom other = callPublic(menu, "clone");
    EXPECT_NE(other, menu);
    EXPECT_TRUE(toplevel->apiClass(ids::ContextMenu)->isInstance(other));
    EXPECT_EQ(get(toplevel->apiClass(ids::ContextMenu)->toAtom(), "isSupported"), mvmplus::falseAtom);
}

// The edit commands' labels come from the platform's runtime texts (a key it lacks is ""); a player
// whose platform keeps none labels them in English.
TEST_F(UserInterface, EditCommandLabelsComeFromThePlatformsRuntimeTexts)
{
    auto* sprite = make<InteractiveObject>(mvmplus::api::ClassNumber::Sprite);
    auto label = [&](const char* key) {
        return text(mvmplus::api::native::InteractiveObject__getEditString(sprite, string(key)));
    };
    EXPECT_EQ(label("EDIT__SELECT_ALL"), "Select All");
    EXPECT_EQ(label("EDIT__OTHER"), "");
    player.uiTexts = std::map<std::string, std::string> { { "EDIT__COPY", "Copier" } };
    EXPECT_EQ(label("EDIT__COPY"), "Copier");
    EXPECT_EQ(label("EDIT__CUT"), "");
    player.uiTexts.reset();
}

class WorkerUserInterface : public UserInterface {
protected:
    WorkerUserInterface()
        : UserInterface(true)
    {
    }
};

TEST_F(WorkerUserInterface, MenusAreMadeOnlyInTheMainPlayer)
{
    for (uint32_t number : { ids::NativeMenu, ids::ContextMenu }) {
        mvmplus::Exception* thrown = thrownBy([&] { construct(number); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassIllegalOperationError)) << number;
        EXPECT_EQ(errorIdOf(thrown), kErrorContextFeatureUnavailable) << number;
    }
    EXPECT_EQ(thrownBy([&] { construct(ids::ContextMenuItem, { stringAtom("Next") }); }), nullptr);
}

} // namespace
} // namespace tapestry

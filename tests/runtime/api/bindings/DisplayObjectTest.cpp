// The display object natives: the binding of an object to its display node, the unit conversions
// of the position, scale, alpha and rotation properties, bounds, and the container natives with
// their errors and the order of the container events.

#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/MVM1Movie.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/api/ApiLibrary/MVM1Movie.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/MVM1MovieObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/display/Node3D.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/CurrentToplevelScope.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <cmath>
#include <functional>
#include <map>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;

// A callable listener that writes "<name>:<event type>" into a journal.
std::vector<std::string>* eventJournal = nullptr;
std::map<const BaseObject*, std::string>* listenerNames = nullptr;

class JournalListener final : public BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom* argv) override
    {
        EventObject* event = EventObject::fromAtom(argv[1]);
        std::string type;
        mvmplus::appendStringText(type, event->type());
        eventJournal->push_back((*listenerNames)[this] + ":" + type);
        return mvmplus::undefinedAtom;
    }
};

class DisplayObjectTest : public test::PlayerCoreTest {
protected:
    DisplayObjectTest()
    {
        eventJournal = &journal;
        listenerNames = &names;
        player.setRootMovieVersion(10);
        origin.kind = 2;
        origin.url.set("http://a.example/");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "http://a.example/a.mov", 10, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }
    ~DisplayObjectTest() override
    {
        for (SObject* n : nodes)
            n->destroy();
        delete stage;
        eventJournal = nullptr;
        listenerNames = nullptr;
        player.securityContexts().setCurrent(nullptr);
        context.reset();
    }

    // A container as script makes one: a fresh node bound to a new instance.
    DisplayObjectContainer* container(const char* name = nullptr)
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::DisplayObjectContainer);
        auto* made = static_cast<DisplayObjectContainer*>(
            mvmplus::ClassClosure::createNativeInstance<DisplayObjectContainer>(cls));
        made->incrementRef(); // held by the test, as a script's variable would hold it
        nodes.push_back(made->createNode());
        if (name)
            listen(made, name);
        return made;
    }
    // Journals the container events of the object.
    void listen(DisplayObject* object, const std::string& name)
    {
        for (const char* type : { "added", "removed", "addedToStage", "removedFromStage" }) {
            mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
            size_t size = std::max<size_t>(sizeof(JournalListener), vtable->traits()->totalSize());
            auto* listener = ::new (BaseObject::allocate(core->gc(), size)) JournalListener(vtable, nullptr);
            listener->incrementRef();
            names[listener] = name;
            object->addEventListener(core->internStringLatin1(type), listener, false, 0, false);
        }
    }
    // A container placed under the stage's root (its own events are not journalled).
    DisplayObjectContainer* onStage()
    {
        DisplayObjectContainer* made = container();
        SObject::insertChild(made->node(), stage->getRoot(), 0, false);
        journal.clear();
        return made;
    }
    Atom atom(BaseObject* object) { return object->toAtom(); }
    double property(BaseObject* object, const char* name) { return number(atom(object), name); }
    void set(BaseObject* object, const char* name, double value)
    {
        toplevel->setPublicProperty(atom(object), name, mvmplus::numberAtom(core.get(), value));
    }
    int32_t errorOf(const std::function<void()>& call) { return errorIdOf(thrownBy(call)); }
    // A late-bound call of a method that the API class `declaring` declares.
    Atom callAs(uint32_t declaring, Atom receiver, const char* name, std::vector<Atom> arguments = {})
    {
        mvmplus::Traits* traits = toplevel->apiClass(declaring)->ivtable()->traits();
        mvmplus::Multiname method = mvmplus::builtin::declaredName(core.get(), traits, name);
        arguments.insert(arguments.begin(), receiver);
        return toplevel->callProperty(receiver, &method, static_cast<int32_t>(arguments.size() - 1), arguments.data(),
            toplevel->toVTable(receiver));
    }

    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    std::vector<std::string> journal;
    std::map<const BaseObject*, std::string> names;
    std::vector<SObject*> nodes;
    testing::TestRasterHost rasterHost;
    DisplayList* stage = new DisplayList(&player, &rasterHost);
    mvmplus::CurrentToplevelScope scriptRunning { core.get(), toplevel };
};

TEST_F(DisplayObjectTest, ObjectAndNodeAreBoundBothWaysAndAParkedNodeIsTaken)
{
    DisplayObjectContainer* made = container();
    ASSERT_NE(made->node(), nullptr);
    EXPECT_EQ(DisplayObject::fromNode(made->node()), made);
    EXPECT_FALSE(made->hasFlag(DisplayObject::kTimelinePlaced));
    EXPECT_TRUE(made->hasFlag(DisplayObject::kMouseEnabled | DisplayObject::kMouseChildren));
    EXPECT_EQ(made->securityContext(), context.get());

    // A node parked on the core is bound by the next constructor, which marks the object placed.
    SObject* parked = SObject::create(&player);
    nodes.push_back(parked);
    core->setPendingDisplayNode(parked);
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::InteractiveObject);
    auto* placed = static_cast<InteractiveObject*>(mvmplus::ClassClosure::createNativeInstance<InteractiveObject>(cls));
    EXPECT_EQ(placed->node(), parked);
    EXPECT_EQ(DisplayObject::fromNode(parked), placed);
    EXPECT_TRUE(placed->hasFlag(DisplayObject::kTimelinePlaced));
    EXPECT_EQ(core->takePendingDisplayNode(), nullptr);

    // Script cannot construct the abstract classes.
    EXPECT_EQ(errorOf([&] {
        Atom argv[1] = { cls->toAtom() };
        cls->construct(0, argv);
    }),
        2012);
}

TEST_F(DisplayObjectTest, PropertiesConvertBetweenPixelsAndTwips)
{
    DisplayObjectContainer* object = container();
    struct Case {
        const char* name;
        double value;
        double reads;
    };
    for (const Case& c : std::initializer_list<Case> {
             { "x", 10.07, 10.05 },
             { "x", NAN, 0 },
             { "y", -3.33, -3.3 },
             { "alpha", 0.3, 0.296875 },
             { "alpha", 2, 2 },
             { "alpha", NAN, 0 },
             { "rotation", 270, -90 },
             { "rotation", -540, -180 },
             { "scaleX", 2.5, 2.5 },
         }) {
        set(object, c.name, c.value);
        EXPECT_DOUBLE_EQ(property(object, c.name), c.reads) << c.name << " = " << c.value;
    }
    EXPECT_EQ(object->node()->matrix().tx, 0);
    EXPECT_EQ(object->node()->matrix().ty, -66);

    // Without bounds the size is 0, and a negative width changes nothing.
    set(object, "scaleX", 1);
    EXPECT_EQ(property(object, "width"), 0);
    MATRIX before = object->node()->matrix();
    set(object, "width", -5);
    EXPECT_EQ(object->node()->matrix().getA(), before.getA());
    EXPECT_EQ(property(object, "scaleX"), 1);
    EXPECT_EQ(property(object, "scaleZ"), 1);
    EXPECT_EQ(property(object, "z"), 0);
}

TEST_F(DisplayObjectTest, AThreeDimensionalNodeIsReadFromItsThreeDimensionalMatrix)
{
    DisplayObjectContainer* object = container();
    set(object, "x", 4);
    set(object, "rotation", 90);
    Node3D::ensure3DSurface(object->node());
    Surface3DRecord* record = Node3D::record(object->node());
    ASSERT_NE(record, nullptr);
    EXPECT_DOUBLE_EQ(property(object, "x"), 4);
    record->matrix.m[14] = 60; // z in twips
    EXPECT_DOUBLE_EQ(property(object, "z"), 3);
    EXPECT_NEAR(property(object, "rotationZ"), 90, 1e-4);
    EXPECT_NEAR(property(object, "rotation"), 90, 1e-4);
    EXPECT_NEAR(property(object, "rotationX"), 0, 1e-4);
    EXPECT_NEAR(property(object, "scaleZ"), 1, 1e-6);
    set(object, "y", 2.5);
    EXPECT_FLOAT_EQ(record->matrix.m[13], 50);
    EXPECT_EQ(object->node()->matrix().ty, 0);
}

TEST_F(DisplayObjectTest, NameIsStoredAndTimelinePlacedNamesAreReadOnly)
{
    DisplayObjectContainer* object = container();
    EXPECT_EQ(text(get(atom(object), "name")), "null");
    toplevel->setPublicProperty(atom(object), "name", stringAtom("box"));
    EXPECT_EQ(text(get(atom(object), "name")), "box");
    EXPECT_EQ(errorOf([&] { toplevel->setPublicProperty(atom(object), "name", mvmplus::nullObjectAtom); }),
        mvmplus::kErrorNullParameter);
    object->setFlag(DisplayObject::kTimelinePlaced, true);
    EXPECT_EQ(errorOf([&] { toplevel->setPublicProperty(atom(object), "name", stringAtom("other")); }),
        kErrorTimelineObjectNameReadOnly);
}

TEST_F(DisplayObjectTest, EmptyBoundsAreFourZerosAndANullTargetIsTheObjectItself)
{
    DisplayObjectContainer* object = container();
    set(object, "x", 5);
    for (const char* method : { "getBounds", "getRect" }) {
        Atom own = callAs(mvmplus::api::ClassNumber::DisplayObject, atom(object), method, { mvmplus::nullObjectAtom });
        Atom self = callAs(mvmplus::api::ClassNumber::DisplayObject, atom(object), method, { atom(object) });
        for (const char* field : { "x", "y", "width", "height" }) {
            EXPECT_EQ(number(own, field), 0) << method << " " << field;
            EXPECT_EQ(number(self, field), 0) << method << " " << field;
        }
    }
}

TEST_F(DisplayObjectTest, AddChildAtAcceptsTheCountAndRemoveChildrenChecksItsRange)
{
    DisplayObjectContainer* parent = container();
    std::vector<DisplayObjectContainer*> kids;
    for (int i = 0; i < 3; ++i) {
        kids.push_back(container());
        callMethod(atom(parent), "addChildAt", { atom(kids.back()), mvmplus::intAtom(core.get(), i) });
    }
    EXPECT_EQ(property(parent, "numChildren"), 3);
    DisplayObjectContainer* extra = container();
    EXPECT_EQ(errorOf([&] {
        callMethod(atom(parent), "addChildAt", { atom(extra), mvmplus::intAtom(core.get(), 4) });
    }),
        mvmplus::kErrorIndexOutOfBounds);
    EXPECT_EQ(errorOf([&] {
        callMethod(atom(parent), "addChildAt", { atom(extra), mvmplus::intAtom(core.get(), -1) });
    }),
        mvmplus::kErrorIndexOutOfBounds);
    EXPECT_EQ(errorOf([&] {
        callMethod(
            atom(parent), "removeChildren", { mvmplus::intAtom(core.get(), 2), mvmplus::intAtom(core.get(), 1) });
    }),
        mvmplus::kErrorIndexOutOfBounds);
    EXPECT_EQ(parent->childAt(2), kids[2]);
    EXPECT_EQ(callMethod(atom(parent), "getChildIndex", { atom(kids[1]) }), mvmplus::intAtom(core.get(), 1));

    // (5, max) on three children removes nothing; (0, 0) the first only; no arguments all.
    callMethod(
        atom(parent), "removeChildren", { mvmplus::intAtom(core.get(), 5), mvmplus::intAtom(core.get(), 2147483647) });
    EXPECT_EQ(property(parent, "numChildren"), 3);
    callMethod(atom(parent), "removeChildren", { mvmplus::intAtom(core.get(), 0), mvmplus::intAtom(core.get(), 0) });
    EXPECT_EQ(property(parent, "numChildren"), 2);
    EXPECT_EQ(parent->childAt(0), kids[1]);
    callMethod(atom(parent), "removeChildren");
    EXPECT_EQ(property(parent, "numChildren"), 0);
    EXPECT_EQ(kids[0]->node()->parent(), nullptr);
}

TEST_F(DisplayObjectTest, ContainerErrorsComeBeforeAnyChange)
{
    DisplayObjectContainer* a = container("a");
    DisplayObjectContainer* b = container("b");
    DisplayObjectContainer* c = container("c");
    callMethod(atom(a), "addChild", { atom(b) });
    callMethod(atom(b), "addChild", { atom(c) });
    journal.clear();

    struct Case {
        DisplayObjectContainer* parent;
        const char* method;
        Atom argument;
        int32_t error;
    };
    for (const Case& each : std::initializer_list<Case> {
             { c, "addChild", atom(a), kErrorAddChildToDescendant },
             { b, "addChild", atom(a), kErrorAddChildToDescendant },
             { a, "addChild", atom(a), kErrorAddChildToItself },
             { a, "addChild", mvmplus::nullObjectAtom, mvmplus::kErrorNullParameter },
             { a, "removeChild", atom(c), kErrorNotAChildOfCaller },
             { a, "getChildIndex", atom(c), kErrorNotAChildOfCaller },
             { a, "contains", mvmplus::nullObjectAtom, mvmplus::kErrorNullParameter },
         }) {
        EXPECT_EQ(errorOf([&] { callMethod(atom(each.parent), each.method, { each.argument }); }), each.error)
            << each.method;
    }
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(c->node()->parent(), b->node());
    EXPECT_EQ(callMethod(atom(a), "contains", { atom(c) }), mvmplus::trueAtom);
    EXPECT_EQ(callMethod(atom(a), "contains", { atom(a) }), mvmplus::trueAtom);
    EXPECT_EQ(callMethod(atom(c), "contains", { atom(a) }), mvmplus::falseAtom);
}

TEST_F(DisplayObjectTest, ReaddingTheLastChildFiresNothingAndMovingBetweenStagedContainersFiresInOrder)
{
    DisplayObjectContainer* left = onStage();
    DisplayObjectContainer* right = onStage();
    DisplayObjectContainer* child = container("child");
    DisplayObjectContainer* grandchild = container("grandchild");
    callMethod(atom(child), "addChild", { atom(grandchild) });
    // "added" bubbles: the child's listener hears its grandchild's.
    EXPECT_EQ(journal, (std::vector<std::string> { "grandchild:added", "child:added" }));
    journal.clear();
    callMethod(atom(left), "addChild", { atom(child) });
    EXPECT_EQ(journal, (std::vector<std::string> { "child:added", "child:addedToStage", "grandchild:addedToStage" }));

    journal.clear();
    callMethod(atom(left), "addChild", { atom(child) });
    EXPECT_TRUE(journal.empty());

    callMethod(atom(right), "addChild", { atom(child) });
    EXPECT_EQ(journal,
        (std::vector<std::string> { "child:removed", "child:removedFromStage", "grandchild:removedFromStage",
            "child:added", "child:addedToStage", "grandchild:addedToStage" }));
    EXPECT_EQ(child->node()->parent(), right->node());

    journal.clear();
    callMethod(atom(right), "removeChild", { atom(child) });
    EXPECT_EQ(journal,
        (std::vector<std::string> { "child:removed", "child:removedFromStage", "grandchild:removedFromStage" }));
}

TEST_F(DisplayObjectTest, TabAndFocusSettingsCheckTheirValuesAndAnnounceChanges)
{
    DisplayObjectContainer* object = container();
    for (const char* type : { "tabEnabledChange", "tabIndexChange" }) {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(JournalListener), vtable->traits()->totalSize());
        auto* listener = ::new (BaseObject::allocate(core->gc(), size)) JournalListener(vtable, nullptr);
        listener->incrementRef();
        names[listener] = "o";
        object->addEventListener(core->internStringLatin1(type), listener, false, 0, false);
    }
    Atom o = atom(object);

    EXPECT_EQ(get(o, "tabEnabled"), mvmplus::falseAtom);
    toplevel->setPublicProperty(o, "tabEnabled", mvmplus::trueAtom);
    toplevel->setPublicProperty(o, "tabEnabled", mvmplus::trueAtom);
    EXPECT_EQ(get(o, "tabEnabled"), mvmplus::trueAtom);
    EXPECT_TRUE(object->node()->getScriptBoolProperty("tabEnabled", false));
    EXPECT_EQ(journal, (std::vector<std::string> { "o:tabEnabledChange" }));

    journal.clear();
    EXPECT_EQ(property(object, "tabIndex"), -1);
    toplevel->setPublicProperty(o, "tabIndex", mvmplus::intAtom(core.get(), 4));
    EXPECT_EQ(errorOf([&] { toplevel->setPublicProperty(o, "tabIndex", mvmplus::intAtom(core.get(), -2)); }),
        kErrorNegativeNumberParameter);
    EXPECT_EQ(property(object, "tabIndex"), 4);
    toplevel->setPublicProperty(o, "tabIndex", mvmplus::intAtom(core.get(), 4));
    toplevel->setPublicProperty(o, "tabIndex", mvmplus::intAtom(core.get(), -1));
    EXPECT_EQ(journal, (std::vector<std::string> { "o:tabIndexChange", "o:tabIndexChange" }));

    struct Case {
        Atom value;
        Atom reads;
    };
    for (const Case& c : std::initializer_list<Case> {
             { mvmplus::trueAtom, mvmplus::trueAtom },
             { stringAtom("yes"), mvmplus::falseAtom },
             { mvmplus::undefinedAtom, mvmplus::nullObjectAtom },
             { mvmplus::falseAtom, mvmplus::falseAtom },
             { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom },
         }) {
        toplevel->setPublicProperty(o, "focusRect", c.value);
        EXPECT_EQ(get(o, "focusRect"), c.reads) << text(c.value);
    }

    toplevel->setPublicProperty(o, "mouseEnabled", mvmplus::falseAtom);
    EXPECT_FALSE(object->mouseEnabled());
    toplevel->setPublicProperty(o, "doubleClickEnabled", mvmplus::trueAtom);
    EXPECT_EQ(get(o, "doubleClickEnabled"), mvmplus::trueAtom);
    EXPECT_EQ(callAs(mvmplus::api::ClassNumber::InteractiveObject, o, "requestSoftKeyboard"), mvmplus::falseAtom);
    EXPECT_EQ(text(get(o, "softKeyboard")), "default");
}

TEST_F(DisplayObjectTest, ScriptedHitTestsFoldIntoTheBoundsTest)
{
    DisplayObjectContainer* a = container();
    DisplayObjectContainer* b = container();
    Atom o = atom(a);
    EXPECT_EQ(errorOf([&] {
        callAs(mvmplus::api::ClassNumber::DisplayObject, o, "hitTestObject", { mvmplus::nullObjectAtom });
    }),
        mvmplus::kErrorNullParameter);
    // Empty bounds hit nothing, and a point test with shapeFlag outside any stage is false.
    EXPECT_EQ(callAs(mvmplus::api::ClassNumber::DisplayObject, o, "hitTestObject", { atom(b) }), mvmplus::falseAtom);
    EXPECT_EQ(callAs(mvmplus::api::ClassNumber::DisplayObject, o, "hitTestPoint",
                  { mvmplus::intAtom(core.get(), 0), mvmplus::intAtom(core.get(), 0), mvmplus::trueAtom }),
        mvmplus::falseAtom);
}

TEST_F(DisplayObjectTest, ObjectsUnderAPointNeedAPointAndADisplayList)
{
    DisplayObjectContainer* detached = container();
    DisplayObjectContainer* staged = onStage();
    Atom point = toplevel->newPoint(1, 1);
    for (DisplayObjectContainer* each : { detached, staged }) {
        EXPECT_EQ(errorOf([&] { callMethod(atom(each), "getObjectsUnderPoint", { mvmplus::nullObjectAtom }); }),
            mvmplus::kErrorNullParameter);
        EXPECT_EQ(number(callMethod(atom(each), "getObjectsUnderPoint", { point }), "length"), 0);
        EXPECT_EQ(callMethod(atom(each), "areInaccessibleObjectsUnderPoint", { point }), mvmplus::falseAtom);
    }
}

TEST_F(DisplayObjectTest, OnlyNonContainersListenForTheContextMenuFromTheStart)
{
    mvmplus::String* type = core->internStringLatin1("contextMenu");
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::InteractiveObject);
    auto* plain = static_cast<InteractiveObject*>(mvmplus::ClassClosure::createNativeInstance<InteractiveObject>(cls));
    plain->incrementRef();
    mvmplus::api::compiled::InteractiveObject_constructor(plain, nullptr);
    EXPECT_TRUE(plain->hasOwnListener(type));

    DisplayObjectContainer* box = container();
    mvmplus::api::compiled::DisplayObjectContainer_constructor(box, nullptr);
    EXPECT_FALSE(box->hasOwnListener(type));
    // Not a rich text editor: reading the menu never makes one.
    EXPECT_EQ(get(atom(box), "contextMenu"), mvmplus::nullObjectAtom);
    toplevel->setPublicProperty(atom(box), "contextMenu", mvmplus::nullObjectAtom);
    EXPECT_TRUE(box->hasOwnListener(type));
}

TEST_F(DisplayObjectTest, OlderModelMoviesRefuseCallsWithoutAnInteropBridge)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::MVM1Movie);
    auto* movie = static_cast<MVM1MovieObject*>(mvmplus::ClassClosure::createNativeInstance<MVM1MovieObject>(cls));
    movie->incrementRef();
    mvmplus::api::compiled::MVM1Movie_constructor(movie, nullptr);
    EXPECT_TRUE(mvmplus::atomIsObject(movie->m_slots.callbackTable));
    Atom m = atom(movie);
    EXPECT_EQ(errorOf([&] {
        callMethod(m, "call", { stringAtom("f"), mvmplus::nullObjectAtom });
    }),
        kErrorFeatureUnavailable);
    EXPECT_EQ(errorOf([&] {
        callMethod(m, "addCallback", { stringAtom("f"), mvmplus::nullObjectAtom });
    }),
        kErrorFeatureUnavailable);
    // Script cannot construct it.
    EXPECT_EQ(errorOf([&] {
        Atom argv[1] = { cls->toAtom() };
        cls->construct(0, argv);
    }),
        2012);
}

} // namespace
} // namespace tapestry

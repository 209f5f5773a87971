// The display object natives: the binding of an object to its display node, the unit conversions
// of the position, scale, alpha and rotation properties, bounds, and the container natives with
// their errors and the order of the container events; Transform on display objects.

#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/MVM1Movie.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Matrix3D.h"
#include "generated/api/ApiLibrary/Ids/PerspectiveProjection.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/api/ApiLibrary/Ids/Vector3D.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/api/ApiLibrary/MVM1Movie.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/MVM1MovieObject.h"
#include "runtime/api/natives/Matrix3DObject.h"
#include "runtime/api/natives/PerspectiveProjectionObject.h"
#include "runtime/display/Node3D.h"
#include "runtime/display/StageRenderer.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StageHost.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/CurrentToplevelScope.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;

// A property set to a value and what it reads back.
struct PropertyCase {
    const char* name;
    double value;
    // The setter stores in the node's own units, so this can differ from `value`: 10.07 pixels
    // come back as 10.05.
    double reads;
};

// A callable listener that writes "<name>:<event type>" into a journal.
std::vector<std::string>* eventJournal = nullptr;
// Like `eventJournal`, this points into the running fixture, which sets it in its constructor and
// clears it in its destructor. A journal listener may therefore be called only while a fixture
// exists.
std::map<const BaseObject*, std::string>* listenerNames = nullptr;

// The VM can call this object because it overrides `call`, so it can be registered natively as an
// event listener without compiling any script. It carries no state of its own: its name is found
// through its address in the fixture's map.
class JournalListener final : public BaseObject {
public:
    using BaseObject::BaseObject;
    // Slot 0 holds the receiver and slot 1 the event. The map is indexed with `[]`, so a listener
    // that was never named would journal as ":added" rather than fail.
    Atom call(int32_t, Atom* argv) override
    {
        EventObject* event = EventObject::fromAtom(argv[1]);
        std::string type;
        mvmplus::appendStringText(type, event->type());
        eventJournal->push_back((*listenerNames)[this] + ":" + type);
        return mvmplus::undefinedAtom;
    }
};

// The fixture pairs script objects with display nodes on a real display list. `container` makes an
// unattached object, `onStage` one under the stage's root, and `listen` records the events that
// reach an object in `journal`. Tests then act through `set`, `callAs` or `callMethod` as script
// would, and compare what script reads with the node's stored values. Nodes made by hand must be
// added to `nodes`, because teardown destroys what is listed there.
class DisplayObjectTest : public test::PlayerCoreTest {
protected:
    DisplayObjectTest()
    {
        // The listeners find the journal and their names through these two globals, so they are
        // set before a test can create a listener.
        eventJournal = &journal;
        listenerNames = &names;
        player.setRootMovieVersion(10);
        // The context must exist before objects are made: a display object remembers the context
        // it was created in, and the render registrations are counted per context.
        makeRemoteContext();
    }
    ~DisplayObjectTest() override
    {
        // The nodes go before the display list, because many of them still hang under its root.
        for (SObject* n : nodes)
            n->destroy();
        delete stage;
        eventJournal = nullptr;
        listenerNames = nullptr;
        // The player must not keep pointing at the context that the next line releases, so the
        // current context is cleared first.
        player.securityContexts().setCurrent(nullptr);
        remoteContext.reset();
    }

    // A container as script makes one: a fresh node bound to a new instance.
    DisplayObjectContainer* container(const char* name = nullptr)
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::DisplayObjectContainer);
        // This creates the native object without running its compiled constructor. Tests that
        // depend on the constructor's effects, such as the context menu listener, call it
        // explicitly.
        auto* made = static_cast<DisplayObjectContainer*>(
            mvmplus::ClassClosure::createNativeInstance<DisplayObjectContainer>(cls));
        made->incrementRef(); // held by the test, as a script's variable would hold it
        // `createNode` makes the node and binds it to the object. Listing it here hands its
        // destruction to the fixture's teardown.
        nodes.push_back(made->createNode());
        if (name)
            listen(made, name);
        return made;
    }
    // Journals the events of the types that reach the object, as "<name>:<type>".
    void listen(DisplayObject* object, const std::string& name,
        std::initializer_list<const char*> types = { "added", "removed", "addedToStage", "removedFromStage" })
    {
        // Each type gets a listener object of its own, though they share one name. The trailing
        // arguments ask for no capture, priority 0 and a strong reference.
        for (const char* type : types)
            object->addEventListener(core->internStringLatin1(type), journalListener(name), false, 0, false);
    }
    // A listener held by the test that journals as "<name>:<type>".
    JournalListener* journalListener(const std::string& name)
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        // The object is laid out both by its C++ class and by the VM's traits for Object, and
        // either may be the larger. The allocation takes the greater of the two sizes.
        size_t size = std::max<size_t>(sizeof(JournalListener), vtable->traits()->totalSize());
        auto* listener = ::new (BaseObject::allocate(core->gc(), size)) JournalListener(vtable, nullptr);
        // The map below holds the listener only as a raw key, which counts as no reference, so the
        // test takes one explicitly.
        listener->incrementRef();
        names[listener] = name;
        return listener;
    }
    // A container placed under the stage's root (its own events are not journalled).
    DisplayObjectContainer* onStage()
    {
        DisplayObjectContainer* made = container();
        // The node is inserted directly, without going through the container natives that
        // `addChild` runs.
        SObject::insertChild(made->node(), stage->getRoot(), 0, false);
        // The journal is emptied on each call, so make staged containers before the events to be
        // checked. In `onStage()->addChild(x)` the clearing comes first and the events of
        // `addChild` are kept.
        journal.clear();
        return made;
    }
    Atom atom(BaseObject* object) { return object->toAtom(); }
    double property(BaseObject* object, const char* name) { return number(atom(object), name); }
    void set(BaseObject* object, const char* name, double value)
    {
        // The value is passed as a Number whatever the property's type is, so setting "visible" to
        // 1 relies on the conversion to Boolean.
        toplevel->setPublicProperty(atom(object), name, mvmplus::numberAtom(core.get(), value));
    }
    int32_t errorOf(const std::function<void()>& call) { return errorIdOf(thrownBy(call)); }
    // A late-bound call of a method that the API class `declaring` declares.
    Atom callAs(uint32_t declaring, Atom receiver, const char* name, const std::vector<Atom>& arguments = {})
    {
        test::StackArguments stacked(receiver, arguments);
        mvmplus::Traits* traits = toplevel->apiClass(declaring)->ivtable()->traits();
        // The name is resolved in the declaring class's traits, while the call itself goes through
        // the receiver's own VTable. Pass the class that declares the method: `hitTestObject` on a
        // container is looked up with DisplayObject.
        mvmplus::Multiname method = mvmplus::builtin::declaredName(core.get(), traits, name);
        return toplevel->callProperty(receiver, &method, stacked.argc(), stacked.argv(), toplevel->toVTable(receiver));
    }

    // Entries stand in the order in which the listeners ran, so comparing the whole vector checks
    // both which events fired and their sequence.
    std::vector<std::string> journal;
    std::map<const BaseObject*, std::string> names;
    // Destroyed one after another by the fixture's destructor, before the stage.
    std::vector<SObject*> nodes;
    testing::TestRasterHost rasterHost;
    // A view whose platform may have a soft keyboard (none unless a test says so).
    class KeyboardHost final : public StageHost {
    public:
        bool supportsSoftKeyboard() override { return keyboard; }
        bool requestSoftKeyboard() override
        {
            // A refused request is counted too. A count that stays unchanged thus proves that the
            // view was not asked at all.
            ++requests;
            return keyboard;
        }
        bool keyboard = false;
        int32_t requests = 0;
    } keyboardHost;
    // The initializer uses the two hosts, so they must stay declared above it. The list is held by
    // a raw pointer and deleted in the destructor's body, which puts its end after that of the
    // nodes and before that of the hosts.
    DisplayList* stage = new DisplayList(&player, &rasterHost, &keyboardHost);
    // Keeps the toplevel current for the whole test, as it would be while script runs. Being the
    // last member, it is the first to be destroyed once the destructor's body has finished.
    mvmplus::CurrentToplevelScope scriptRunning { core.get(), toplevel };
};

TEST_F(DisplayObjectTest, ObjectAndNodeAreBoundBothWaysAndAParkedNodeIsTaken)
{
    DisplayObjectContainer* made = container();
    ASSERT_NE(made->node(), nullptr);
    // The binding is checked from both ends: the object knows its node, and the node leads back to
    // the same object.
    EXPECT_EQ(DisplayObject::fromNode(made->node()), made);
    EXPECT_FALSE(made->hasFlag(DisplayObject::kTimelinePlaced));
    EXPECT_TRUE(made->hasFlag(DisplayObject::kMouseEnabled | DisplayObject::kMouseChildren));
    EXPECT_EQ(made->securityContext(), remoteContext.get());

    // A node parked on the core is bound by the next constructor, which marks the object placed.
    SObject* parked = SObject::create(&player);
    nodes.push_back(parked);
    // The node waits on the core for whichever display object is constructed next, so nothing else
    // may be constructed between parking it and the instance meant to take it.
    core->setPendingDisplayNode(parked);
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::InteractiveObject);
    auto* placed = static_cast<InteractiveObject*>(mvmplus::ClassClosure::createNativeInstance<InteractiveObject>(cls));
    EXPECT_EQ(placed->node(), parked);
    EXPECT_EQ(DisplayObject::fromNode(parked), placed);
    EXPECT_TRUE(placed->hasFlag(DisplayObject::kTimelinePlaced));
    // The slot is empty again after one use. A node left there would be bound to the following
    // object as well.
    EXPECT_EQ(core->takePendingDisplayNode(), nullptr);

    // Script cannot construct the abstract classes.
    EXPECT_EQ(errorOf([&] {
        Atom argv[1] = { cls->toAtom() };
        cls->construct(0, argv);
    }),
        2012);
}

// A video decoder's "renderState" reaches the object as a VideoEvent at the object only: its status,
// and the codec description only for content of version 13 and later; nobody listening, nothing is
// made.
TEST_F(DisplayObjectTest, RenderStateArrivesAsAVideoEventWithTheCodecDescriptionFromVersion13)
{
    DisplayObjectContainer* object = container();
    DisplayObjectContainer* parent = container();
    SObject::insertChild(object->node(), parent->node(), 0, false);
    // Dispatched before anyone listens, so it must leave no trace in `seen`.
    object->node()->nodeScriptObject()->dispatchRenderState("software", "Software,Sorenson,Sorenson,,");
    std::vector<std::string> seen;
    Atom listener = nativeFunction([&](int32_t, Atom* argv) -> Atom {
        Atom event = argv[1];
        // Each entry joins type, status and codec description, with a suffix if the event bubbles.
        // One string comparison then covers four properties.
        seen.push_back(text(get(event, "type")) + " " + text(get(event, "status")) + " " + text(get(event, "codecInfo"))
            + (mvmplus::atomToBoolean(get(event, "bubbles")) ? " bubbles" : ""));
        return mvmplus::undefinedAtom;
    });
    mvmplus::String* type = core->internStringLatin1("renderState");
    object->addEventListener(type, mvmplus::atomObject(listener), false, 0, false);
    // The parent has the same listener. An event that bubbled would be recorded a second time and
    // would carry the suffix, so the expected two entries also show that the event stays at its
    // target.
    parent->addEventListener(type, mvmplus::atomObject(listener), false, 0, false);
    object->node()->nodeScriptObject()->dispatchRenderState("software", "Software,Sorenson,Sorenson,,");
    player.setContentVersionOverride(13);
    object->node()->nodeScriptObject()->dispatchRenderState("accelerated", "Software,VP6,On2,,");
    // Zero ends the override, so the version chosen for this dispatch does not affect later steps.
    player.setContentVersionOverride(0);
    EXPECT_EQ(
        seen, (std::vector<std::string> { "renderState software null", "renderState accelerated Software,VP6,On2,," }));
}

TEST_F(DisplayObjectTest, PropertiesConvertBetweenPixelsAndTwips)
{
    // One object takes the rows in order, 20 twips to the pixel. An x of 10.07 is 201.4 twips,
    // stored as 201 and read as 10.05; a y of -3.33 is -66.6, cut towards zero to -66 and read as
    // -3.3. Alpha is kept in 256ths: 0.3 gives 76.8, stored as 76 and read as 0.296875, while 2 is
    // not clamped. Rotations come back within -180 to 180, and NaN is stored as 0.
    DisplayObjectContainer* object = container();
    for (const PropertyCase& c : std::initializer_list<PropertyCase> {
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
    // The NaN row came after the 10.07 row, so the stored x is 0 by now, while y still holds its
    // -66 twips.
    EXPECT_EQ(object->node()->matrix().tx, 0);
    EXPECT_EQ(object->node()->matrix().ty, -66);

    // Without bounds the size is 0, and a negative width changes nothing.
    set(object, "scaleX", 1);
    EXPECT_EQ(property(object, "width"), 0);
    // A copy is taken, because `matrix()` would show the state after the change.
    MATRIX before = object->node()->matrix();
    set(object, "width", -5);
    EXPECT_EQ(object->node()->matrix().getA(), before.getA());
    EXPECT_EQ(property(object, "scaleX"), 1);
    // Reading the depth properties of a flat object gives the neutral values, a scale of 1 and a
    // depth of 0.
    EXPECT_EQ(property(object, "scaleZ"), 1);
    EXPECT_EQ(property(object, "z"), 0);
}

TEST_F(DisplayObjectTest, ATextFieldIsPlacedByTheCornerOfItsBounds)
{
    // A field whose bounds start 2 pixels left of and 3 above its origin.
    SCharacter field(nullptr, 9, SCharacter::kEditText, 0);
    // The order is xmin, xmax, ymin, ymax in twips, so the corner lies at (-40, -60), which is
    // (-2, -3) in pixels.
    field.bounds = SRECT { -40, 400, -60, 200 };
    field.edgeBounds = field.bounds;
    SObject* node = SObject::create(&player);
    nodes.push_back(node);
    node->setCharacter(&field);
    // The character is set before the node is parked, so the object is bound to a node that is
    // already a text field.
    core->setPendingDisplayNode(node);
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::InteractiveObject);
    auto* object = static_cast<InteractiveObject*>(mvmplus::ClassClosure::createNativeInstance<InteractiveObject>(cls));
    ASSERT_EQ(object->node(), node);

    set(object, "x", 10);
    set(object, "y", 5);
    // The x property names the corner, not the origin. Ten pixels are 200 twips, and the corner
    // lies 40 to the left of the origin, so the translation becomes 240. For y, 100 plus 60 gives
    // 160.
    EXPECT_EQ(node->matrix().tx, 240);
    EXPECT_EQ(node->matrix().ty, 160);
    EXPECT_DOUBLE_EQ(property(object, "x"), 10);
    EXPECT_DOUBLE_EQ(property(object, "y"), 5);
    // Scaled, the corner moves with the scale: the translation stays.
    set(object, "scaleX", 2);
    EXPECT_EQ(node->matrix().tx, 240);
    // With the scale at 2 the corner lies 80 twips left of the origin: 240 minus 80 is 160 twips,
    // or 8 pixels.
    EXPECT_DOUBLE_EQ(property(object, "x"), 8);
    // The field is a local and ends with this test, while the node lives until teardown, so the
    // node lets go of it here.
    node->setCharacter(nullptr);
}

TEST_F(DisplayObjectTest, AThreeDimensionalNodeIsReadFromItsThreeDimensionalMatrix)
{
    DisplayObjectContainer* object = container();
    set(object, "x", 4);
    set(object, "rotation", 90);
    // From here on the object's position and rotation live in the surface record. The x of 4 set
    // on the flat object is still read, so the flat matrix was carried over.
    Node3D::ensure3DSurface(object->node());
    ProjectedSurfaceRecord* record = Node3D::record(object->node());
    ASSERT_NE(record, nullptr);
    EXPECT_DOUBLE_EQ(property(object, "x"), 4);
    // Written straight into the record, past the setters: 60 twips read back as a z of 3 pixels.
    record->matrix.m[14] = 60; // z in twips
    EXPECT_DOUBLE_EQ(property(object, "z"), 3);
    // The angle is recovered from a matrix of floats, so it is compared with a tolerance.
    EXPECT_NEAR(property(object, "rotationZ"), 90, 1e-4);
    EXPECT_NEAR(property(object, "rotation"), 90, 1e-4);
    EXPECT_NEAR(property(object, "rotationX"), 0, 1e-4);
    EXPECT_NEAR(property(object, "scaleZ"), 1, 1e-6);
    set(object, "y", 2.5);
    // The setter writes to the 3-D matrix, 2.5 pixels becoming 50 twips in the y translation. The
    // flat matrix's ty stays 0, so code that reads only the flat matrix misses the position of
    // such an object.
    EXPECT_FLOAT_EQ(record->matrix.m[13], 50);
    EXPECT_EQ(object->node()->matrix().ty, 0);
}

TEST_F(DisplayObjectTest, ThreeDimensionalSettersMakeTheObjectThreeDimensionalAndKeepTheirValues)
{
    DisplayObjectContainer* object = container();
    set(object, "x", 3);
    // Reading a 3-D property leaves the object flat; it is the assignment of `scaleZ` below that
    // creates the record.
    EXPECT_EQ(property(object, "scaleZ"), 1);
    EXPECT_EQ(Node3D::record(object->node()), nullptr);
    set(object, "scaleZ", 2);
    ASSERT_NE(Node3D::record(object->node()), nullptr);
    EXPECT_EQ(property(object, "scaleZ"), 2);
    EXPECT_DOUBLE_EQ(property(object, "x"), 3);

    // Rows are applied in order to one object. NaN counts as 0 for an angle, while a scale of 0 or
    // NaN reads back as a tiny positive number and not as 0.
    for (const PropertyCase& c : std::initializer_list<PropertyCase> {
             { "rotationX", 30, 30 },
             { "rotationY", NAN, 0 },
             { "z", 7.5, 7.5 },
             { "scaleX", 0, 1.175494351e-36 },
             { "scaleY", NAN, 1.175494351e-36 },
         }) {
        set(object, c.name, c.value);
        EXPECT_DOUBLE_EQ(property(object, c.name), c.reads) << c.name;
    }
    // Read again after both other scales have become almost 0: the rotation set in the first row
    // is still exactly 30.
    EXPECT_DOUBLE_EQ(property(object, "rotationX"), 30);
    // The depth of 7.5 pixels is stored as 150 twips.
    EXPECT_FLOAT_EQ(Node3D::record(object->node())->matrix.m[14], 150);

    // Only a 3-D object maps a point into a Vector3D.
    DisplayObjectContainer* flat = container();
    Atom point = toplevel->newPoint(5, 6);
    auto globalToLocal3D = [&](DisplayObjectContainer* each, Atom argument) {
        return callAs(mvmplus::api::ClassNumber::DisplayObject, atom(each), "globalToLocal3D", { argument });
    };
    // A flat object refuses the point itself, and a 3-D object refuses a null one; the two cases
    // carry different errors.
    EXPECT_EQ(errorOf([&] { globalToLocal3D(flat, point); }), mvmplus::kErrorInvalidParameter);
    EXPECT_EQ(errorOf([&] { globalToLocal3D(object, mvmplus::nullObjectAtom); }), mvmplus::kErrorNullParameter);
    Atom local = globalToLocal3D(object, point);
    // The answer lies on the object's own plane, which is where its z is 0.
    EXPECT_EQ(number(local, "z"), 0);
    EXPECT_EQ(number(local, "w"), 1);
    // A record whose 3-D mode is off, with no other surface mode, does not make the object 3-D.
    object->node()->filterSurface()->set3DMode(false);
    EXPECT_EQ(errorOf([&] { globalToLocal3D(object, point); }), mvmplus::kErrorInvalidParameter);
}

// A local 3-D point shows on the stage through the perspective: at z 0 where the flat object lies,
// behind it nearer the projection centre, and globalToLocal3D takes the stage point back; a null
// vector names "position"; an object with no perspective above it answers (0, 0).
TEST_F(DisplayObjectTest, Local3DPointsProjectOntoTheStageAndBack)
{
    mvmplus::ClassClosure* vectors = toplevel->apiClass(mvmplus::api::ClassNumber::Vector3D);
    auto vector = [&](double x, double y, double z) {
        // The class takes slot 0 and three coordinates follow, which is why the count passed below
        // is 3 for a block of four atoms. The fourth component keeps its default.
        Atom argv[4] = { vectors->toAtom(), mvmplus::numberAtom(core.get(), x), mvmplus::numberAtom(core.get(), y),
            mvmplus::numberAtom(core.get(), z) };
        return vectors->construct(3, argv);
    };
    auto toGlobal = [&](DisplayObjectContainer* each, Atom argument) {
        return callAs(mvmplus::api::ClassNumber::DisplayObject, atom(each), "local3DToGlobal", { argument });
    };
    // The object has to be on the stage, because the perspective is found on the way up from it.
    // The unattached container at the end of this test shows the answer without one.
    DisplayObjectContainer* object = onStage();
    set(object, "x", 10);
    set(object, "y", 20);
    Atom flat = toGlobal(object, vector(5, 0, 0));
    // Setting x and y leaves an object flat, so the record found here was made by the
    // `local3DToGlobal` call itself.
    ASSERT_NE(Node3D::record(object->node()), nullptr);
    EXPECT_NEAR(number(flat, "x"), 15, 1e-3);
    EXPECT_NEAR(number(flat, "y"), 20, 1e-3);
    const tapestry::PerspectiveRecord* projection = Node3D::findPerspectiveProjection(object->node());
    ASSERT_NE(projection, nullptr);
    // Greater depth draws a point towards the projection centre. The same local x that showed at
    // 15 must now show between 15 and `centerX`.
    Atom behind = toGlobal(object, vector(5, 0, 100));
    EXPECT_GT(number(behind, "x"), 15);
    EXPECT_LT(number(behind, "x"), projection->centerX);

    set(object, "rotationY", 30);
    Atom shown = toGlobal(object, vector(40, 12, 0));
    Atom back = callAs(mvmplus::api::ClassNumber::DisplayObject, atom(object), "globalToLocal3D", { shown });
    // Local (40, 12) goes to the stage and back through a plane turned by 30 degrees. The
    // tolerance of 0.1 pixel is two twips.
    EXPECT_NEAR(number(back, "x"), 40, 0.1);
    EXPECT_NEAR(number(back, "y"), 12, 0.1);
    // A point of a 3-D object shows where the same 3-D point on its plane does.
    Atom mapped = callAs(
        mvmplus::api::ClassNumber::DisplayObject, atom(object), "localToGlobal", { toplevel->newPoint(40, 12) });
    // A tolerance of 0.06 leaves room for a difference of one twip, which is 0.05 pixel.
    EXPECT_NEAR(number(mapped, "x"), number(shown, "x"), 0.06);
    EXPECT_NEAR(number(mapped, "y"), number(shown, "y"), 0.06);

    EXPECT_EQ(errorOf([&] { toGlobal(object, mvmplus::nullObjectAtom); }), mvmplus::kErrorNullParameter);
    // An object without a perspective above it gets (0, 0) and no error, so a caller cannot tell
    // this answer from a point that really lies there.
    Atom nowhere = toGlobal(container(), vector(5, 6, 7));
    EXPECT_EQ(number(nowhere, "x"), 0);
    EXPECT_EQ(number(nowhere, "y"), 0);
}

// A flat object inside a turned one shows its points through the turned ancestor's perspective: a
// point lands where the same point, in the ancestor's space, shows, and globalToLocal takes it back.
TEST_F(DisplayObjectTest, AFlatChildOfATurnedObjectShowsItsPointsThroughTheAncestorsPerspective)
{
    DisplayObjectContainer* outer = onStage();
    DisplayObjectContainer* middle = container();
    DisplayObjectContainer* inner = container();
    SObject::insertChild(middle->node(), outer->node(), 0, false);
    SObject::insertChild(inner->node(), middle->node(), 0, false);
    set(outer, "x", 30);
    set(outer, "rotationY", 30);
    set(middle, "x", 7);
    set(inner, "scaleX", 2);
    set(inner, "y", 4);
    auto convert = [&](DisplayObjectContainer* each, const char* name, double x, double y) {
        return callAs(mvmplus::api::ClassNumber::DisplayObject, atom(each), name, { toplevel->newPoint(x, y) });
    };
    for (const auto& [x, y] : std::initializer_list<std::pair<double, double>> { { 0, 0 }, { 10, 5 }, { -8, 20 } }) {
        Atom shown = convert(inner, "localToGlobal", x, y);
        // The inner object doubles x and adds 4 to y, then the middle one adds 7 to x. Inner (10,
        // 5) is therefore (27, 9) in the turned object's space, and both must show at the same
        // stage position.
        Atom expected = convert(outer, "localToGlobal", 7 + 2 * x, 4 + y);
        EXPECT_NEAR(number(shown, "x"), number(expected, "x"), 0.06) << x << "," << y;
        EXPECT_NEAR(number(shown, "y"), number(expected, "y"), 0.06) << x << "," << y;
        // The stage position just computed is fed back in, so this checks the inverse through the
        // same ancestors.
        Atom back = convert(inner, "globalToLocal", number(shown, "x"), number(shown, "y"));
        EXPECT_NEAR(number(back, "x"), x, 0.1) << x << "," << y;
        EXPECT_NEAR(number(back, "y"), y, 0.1) << x << "," << y;
    }
}

// The bounds of a turned object in another object's space are those of its plane as it shows on
// the stage, taken into that space; in its own space its 3-D matrix is set aside. A flat child of
// the turned object is measured through the same perspective.
TEST_F(DisplayObjectTest, TheBoundsOfATurnedObjectAreThoseOfItsPlaneOnTheStage)
{
    SCharacter square(nullptr, 9, SCharacter::kShape, 0);
    // The square is 400 twips, or 20 pixels, on each side. Its edge bounds are the same, so
    // `getBounds` and `getRect` must give the same answer below.
    square.bounds = SRECT { 0, 400, 0, 400 };
    square.edgeBounds = square.bounds;
    DisplayObjectContainer* outer = onStage();
    DisplayObjectContainer* drawn = container();
    drawn->node()->setCharacter(&square);
    SObject::insertChild(drawn->node(), outer->node(), 0, false);
    // A second tree beside the turned one. It sits at x 3, which is why 3 is taken off each stage
    // x below.
    DisplayObjectContainer* space = onStage();
    set(space, "x", 3);
    set(outer, "x", 30);
    set(outer, "rotationY", 50);
    auto convert = [&](DisplayObjectContainer* each, const char* name, double x, double y) {
        return callAs(mvmplus::api::ClassNumber::DisplayObject, atom(each), name, { toplevel->newPoint(x, y) });
    };
    // Where the square's corners show, in the target's space.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    // The corners are given in pixels. Projected one by one, they give the box that the bounds
    // calls have to match.
    for (const auto& [x, y] :
        std::initializer_list<std::pair<double, double>> { { 0, 0 }, { 20, 0 }, { 0, 20 }, { 20, 20 } }) {
        Atom shown = convert(outer, "localToGlobal", x, y);
        minX = std::min(minX, number(shown, "x") - 3);
        maxX = std::max(maxX, number(shown, "x") - 3);
        minY = std::min(minY, number(shown, "y"));
        maxY = std::max(maxY, number(shown, "y"));
    }
    // The shown width must lie between 1 and 19 pixels, so the turn has visibly narrowed the
    // 20-pixel square. Without this check the comparisons below could pass with the rotation
    // ignored.
    ASSERT_GT(maxX - minX, 1);
    ASSERT_LT(maxX - minX, 19);
    // The drawn child has no offset or scale of its own, so it covers the same area as the turned
    // object that contains it.
    for (DisplayObjectContainer* measured : { outer, drawn }) {
        for (const char* method : { "getBounds", "getRect" }) {
            Atom bounds = callAs(mvmplus::api::ClassNumber::DisplayObject, atom(measured), method, { atom(space) });
            EXPECT_NEAR(number(bounds, "x"), minX, 0.1) << method;
            EXPECT_NEAR(number(bounds, "y"), minY, 0.1) << method;
            EXPECT_NEAR(number(bounds, "width"), maxX - minX, 0.15) << method;
            EXPECT_NEAR(number(bounds, "height"), maxY - minY, 0.15) << method;
        }
    }
    // Asked in its own space, the object is measured before its rotation, so the full 20 by 20
    // pixels come back.
    Atom own = callAs(mvmplus::api::ClassNumber::DisplayObject, atom(outer), "getBounds", { atom(outer) });
    EXPECT_EQ(number(own, "x"), 0);
    EXPECT_EQ(number(own, "width"), 20);
    EXPECT_EQ(number(own, "height"), 20);
}

TEST_F(DisplayObjectTest, NameIsStoredAndTimelinePlacedNamesAreReadOnly)
{
    DisplayObjectContainer* object = container();
    // A container made natively has no name yet, and its null prints as "null".
    EXPECT_EQ(text(get(atom(object), "name")), "null");
    toplevel->setPublicProperty(atom(object), "name", stringAtom("box"));
    EXPECT_EQ(text(get(atom(object), "name")), "box");
    EXPECT_EQ(errorOf([&] { toplevel->setPublicProperty(atom(object), "name", mvmplus::nullObjectAtom); }),
        mvmplus::kErrorNullParameter);
    // The flag is set by hand here. Ordinarily an object gets it by being bound to a parked node.
    // With it set, the same assignment that worked above throws.
    object->setFlag(DisplayObject::kTimelinePlaced, true);
    EXPECT_EQ(errorOf([&] { toplevel->setPublicProperty(atom(object), "name", stringAtom("other")); }),
        kErrorTimelineObjectNameReadOnly);
}

TEST_F(DisplayObjectTest, EmptyBoundsAreFourZerosAndANullTargetIsTheObjectItself)
{
    DisplayObjectContainer* object = container();
    set(object, "x", 5);
    for (const char* method : { "getBounds", "getRect" }) {
        // The object stands at x 5, but its own space does not see its own position. With no
        // content either, all four fields are 0.
        Atom own = callAs(mvmplus::api::ClassNumber::DisplayObject, atom(object), method, { mvmplus::nullObjectAtom });
        Atom self = callAs(mvmplus::api::ClassNumber::DisplayObject, atom(object), method, { atom(object) });
        for (const char* field : { "x", "y", "width", "height" }) {
            EXPECT_EQ(number(own, field), 0) << method << " " << field;
            EXPECT_EQ(number(self, field), 0) << method << " " << field;
        }
    }
}

TEST_F(DisplayObjectTest, MousePositionIsThePlayersPointerInTheObjectsSpace)
{
    DisplayObjectContainer* outer = container();
    DisplayObjectContainer* inner = container();
    SObject::insertChild(inner->node(), outer->node(), 0, false);
    set(outer, "x", 10);
    set(inner, "scaleX", 2);
    set(inner, "y", -4);
    // The pointer's position is kept by the player in twips and can be set directly, without any
    // mouse event.
    CorePlayer::PointerSettings& pointer = player.pointerSettings();
    pointer.stageX = 500; // 25 pixels
    pointer.stageY = 110; // 5.5 pixels
    EXPECT_FALSE(pointer.readByScript);
    // The outer object stands at x 10, so the pointer at 25 is at 15 inside it. Its y is not
    // offset and stays 5.5.
    EXPECT_DOUBLE_EQ(property(outer, "mouseX"), 15);
    EXPECT_DOUBLE_EQ(property(outer, "mouseY"), 5.5);
    // Reading a mouse property sets this flag on the player, so the getter has an effect beyond
    // its result.
    EXPECT_TRUE(pointer.readByScript);
    // The inner object halves the remaining distance, 15 / 2 = 7.5, and its y offset of -4 turns
    // 5.5 into 9.5.
    EXPECT_DOUBLE_EQ(property(inner, "mouseX"), 7.5);
    EXPECT_DOUBLE_EQ(property(inner, "mouseY"), 9.5);

    // A turned object reads the pointer where it falls on its plane, as globalToLocal3D maps it.
    set(outer, "rotationY", 40);
    Atom local = callAs(
        mvmplus::api::ClassNumber::DisplayObject, atom(inner), "globalToLocal", { toplevel->newPoint(25, 5.5) });
    // The old value would mean that the turn was ignored. Only with this check does the agreement
    // with `globalToLocal` below say something about the 3-D path.
    EXPECT_NE(property(inner, "mouseX"), 7.5);
    EXPECT_DOUBLE_EQ(property(inner, "mouseX"), number(local, "x"));
    EXPECT_DOUBLE_EQ(property(inner, "mouseY"), number(local, "y"));
}

// Content before version 9 takes a stage point into an object outside every display list through the
// object alone; on a display list, from version 9 on and without a root movie (version 0), every
// ancestor counts.
TEST_F(DisplayObjectTest, OlderContentMapsAPointIntoAnObjectOffTheDisplayListThroughItAlone)
{
    DisplayObjectContainer* outer = container();
    DisplayObjectContainer* inner = container();
    SObject::insertChild(inner->node(), outer->node(), 0, false);
    set(outer, "x", 10);
    set(inner, "x", 3);
    // A second pair with the same offsets, but under the stage's root, so that the two pairs
    // differ only in being on a display list.
    DisplayObjectContainer* shownOuter = onStage();
    DisplayObjectContainer* shownInner = container();
    SObject::insertChild(shownInner->node(), shownOuter->node(), 0, false);
    set(shownOuter, "x", 10);
    set(shownInner, "x", 3);
    CorePlayer::PointerSettings& pointer = player.pointerSettings();
    pointer.stageX = 500; // 25 pixels
    pointer.stageY = 0;
    struct Case {
        uint8_t version;
        DisplayObjectContainer* object;
        double local;
    };
    // The stage point is at x 25. Through both objects it becomes 25 - 10 - 3 = 12; through the
    // inner object alone it is 25 - 3 = 22. Only the version 8 row for the pair off the display
    // list gives 22.
    const Case cases[] = {
        { 8, inner, 22 },
        { 8, shownInner, 12 },
        { 9, inner, 12 },
        { 10, inner, 12 },
        { 0, inner, 12 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(
            ::testing::Message() << "version " << int(test.version) << (test.object == inner ? " off" : " on"));
        player.setContentVersionOverride(test.version);
        Atom local = callAs(mvmplus::api::ClassNumber::DisplayObject, atom(test.object), "globalToLocal",
            { toplevel->newPoint(25, 0) });
        EXPECT_DOUBLE_EQ(number(local, "x"), test.local);
        // The mouse property must follow the same version rule as `globalToLocal`, as the pointer
        // stands at the same 25 pixels.
        EXPECT_DOUBLE_EQ(property(test.object, "mouseX"), test.local);
        // The way back to the stage always takes every ancestor.
        Atom shown = callAs(
            mvmplus::api::ClassNumber::DisplayObject, atom(test.object), "localToGlobal", { toplevel->newPoint(0, 0) });
        // The origin of the inner object is at 3 + 10 = 13 in each row. In the row that gives 22
        // the two conversions are therefore not inverses of each other.
        EXPECT_DOUBLE_EQ(number(shown, "x"), 13);
    }
    player.setContentVersionOverride(0);
}

// The content at a scroll rectangle's position shows at the object's origin: every conversion
// between the stage and the object's space takes the scroll offset.
TEST_F(DisplayObjectTest, AScrollRectangleMovesTheObjectsSpace)
{
    DisplayObjectContainer* outer = container();
    DisplayObjectContainer* inner = container();
    SObject::insertChild(inner->node(), outer->node(), 0, false);
    set(outer, "x", 10);
    toplevel->setPublicProperty(atom(outer), "scrollRect",
        construct(mvmplus::api::ClassNumber::Rectangle,
            { mvmplus::numberAtom(core.get(), 50), mvmplus::numberAtom(core.get(), 20),
                mvmplus::numberAtom(core.get(), 100), mvmplus::numberAtom(core.get(), 80) }));
    auto convert = [&](DisplayObjectContainer* each, const char* name, double x, double y) {
        return callAs(mvmplus::api::ClassNumber::DisplayObject, atom(each), name, { toplevel->newPoint(x, y) });
    };
    // Stage x 10 is the outer object's origin, where the content at the rectangle's corner (50,
    // 20) shows.
    Atom local = convert(outer, "globalToLocal", 10, 0);
    EXPECT_DOUBLE_EQ(number(local, "x"), 50);
    EXPECT_DOUBLE_EQ(number(local, "y"), 20);
    Atom shown = convert(inner, "localToGlobal", 55, 21);
    // The way out subtracts the scroll: 55 - 50 + 10 = 15, and 21 - 20 = 1. The inner object has
    // no offset, so the scroll of its parent alone accounts for the result.
    EXPECT_DOUBLE_EQ(number(shown, "x"), 15);
    EXPECT_DOUBLE_EQ(number(shown, "y"), 1);
    CorePlayer::PointerSettings& pointer = player.pointerSettings();
    pointer.stageX = 200; // 10 pixels, the outer object's origin
    pointer.stageY = 0;
    // The pointer is over the outer object's origin, so the inner object reads the scroll corner
    // as well.
    EXPECT_DOUBLE_EQ(property(inner, "mouseX"), 50);
    EXPECT_DOUBLE_EQ(property(inner, "mouseY"), 20);
}

TEST_F(DisplayObjectTest, TouchAndGestureListenersAreCountedOnTheDisplayListTheyAreAttachedTo)
{
    DisplayObjectContainer* parent = onStage();
    DisplayObjectContainer* child = container();
    // Four types with different effects: the first two raise the touch count, the third raises the
    // gesture count, and "added" raises neither.
    listen(child, "child", { "touchBegin", "proximityOver", "gestureSwipe", "added" });
    EXPECT_EQ(child->touchListenerCount(), 2);
    EXPECT_EQ(child->gestureListenerCount(), 1);
    // The counts stay with the object as long as it is on no display list.
    EXPECT_EQ(stage->listenerCountA, 0);

    // Attaching the object brings its counts; listeners added while attached count at once.
    parent->addChild(child);
    EXPECT_EQ(stage->listenerCountA, 2);
    EXPECT_EQ(stage->listenerCountB, 1);
    listen(parent, "parent", { "gesturePan" });
    // One from the child and one from the parent. Removing the child then takes away just its own
    // share, which leaves 1.
    EXPECT_EQ(stage->listenerCountB, 2);
    parent->removeChild(child);
    EXPECT_EQ(stage->listenerCountA, 0);
    EXPECT_EQ(stage->listenerCountB, 1);
    // `listen` does not return the listeners it makes, so the parent's is found again by its name.
    // The map's keys are pointers to const, hence the cast for the removal.
    for (const auto& [listener, name] : names) {
        if (name == "parent")
            parent->removeEventListener(
                core->internStringLatin1("gesturePan"), const_cast<BaseObject*>(listener), false);
    }
    EXPECT_EQ(parent->gestureListenerCount(), 0);
    EXPECT_EQ(stage->listenerCountB, 0);
}

// A "render" registration is kept per display object and context of the calling code. From content
// version 10 every add of a new listener counts and the pair stays until as many removes; below
// that the first remove ends it. A duplicate add, or the remove of a listener that is not there,
// changes nothing.
TEST_F(DisplayObjectTest, RenderRegistrationsCountTheListenersOfEachCallingContext)
{
    ApiEventDispatch& dispatch = *ApiEventDispatch::of(core.get());
    mvmplus::String* render = core->internStringLatin1("render");
    BaseObject* f = journalListener("f");
    BaseObject* g = journalListener("g");
    BaseObject* unknown = journalListener("unknown");
    struct Step {
        bool add;
        // 'f' and 'g' name two listeners that get added, and 'u' one that never is.
        char listener;
        int32_t count; // the registration's count afterwards
    };
    struct Case {
        uint8_t version;
        std::vector<Step> steps;
    };
    // In version 10, f and g bring the count to 2, removing the unknown listener leaves it at 2,
    // and the two real removes lead to 1 and 0. In version 9 the count stops at 1, and removing f
    // gives 0 although g is still attached.
    for (const Case& test : std::initializer_list<Case> {
             { 10, { { true, 'f', 1 }, { true, 'f', 1 }, { false, 'f', 0 } } },
             { 10,
                 { { true, 'f', 1 }, { true, 'g', 2 }, { false, 'u', 2 }, { false, 'u', 2 }, { false, 'f', 1 },
                     { false, 'g', 0 }, { false, 'g', 0 } } },
             { 9, { { true, 'f', 1 }, { true, 'g', 1 }, { false, 'u', 1 }, { false, 'f', 0 } } },
         }) {
        player.setContentVersionOverride(test.version);
        // A new object for each row, so no registration is left over from the row before.
        DisplayObjectContainer* object = onStage();
        for (size_t i = 0; i < test.steps.size(); ++i) {
            const Step& step = test.steps[i];
            BaseObject* listener = step.listener == 'f' ? f : step.listener == 'g' ? g : unknown;
            if (step.add)
                object->addEventListener(render, listener, false, 0, false);
            else
                object->removeEventListener(render, listener, false);
            EXPECT_EQ(dispatch.renderListenerCount(object, remoteContext.get()), step.count)
                << "version " << int(test.version) << " step " << i;
            // Being registered and having a count above 0 must agree after each single step.
            EXPECT_EQ(dispatch.isRegistered(PlayerEventDispatch::Listeners::Render, object), step.count > 0);
        }
    }
    player.setContentVersionOverride(0);

    // Code of another context registers the object a second time; its remove drops only its own.
    SecurityContext other(
        &player.securityContexts(), nullptr, "http://a.example/b.mov", 10, 1, false, &remoteOrigin, &remoteOrigin);
    DisplayObjectContainer* object = onStage();
    object->addEventListener(render, f, false, 0, false);
    // The context that is current when a listener is added decides where it is counted. The same
    // object now has one registration for each of the two contexts.
    player.securityContexts().setCurrent(&other);
    object->addEventListener(render, g, false, 0, false);
    EXPECT_EQ(dispatch.renderListenerCount(object, &other), 1);
    object->removeEventListener(render, g, false);
    EXPECT_EQ(dispatch.renderListenerCount(object, &other), 0);
    // The other context's add and remove have left the first context's count alone.
    EXPECT_EQ(dispatch.renderListenerCount(object, remoteContext.get()), 1);
    // The first context is restored before f is removed, because the removal is counted against
    // the current context. It must also happen before `other`, a local, goes out of scope.
    player.securityContexts().setCurrent(remoteContext.get());
    object->removeEventListener(render, f, false);
    EXPECT_FALSE(dispatch.isRegistered(PlayerEventDispatch::Listeners::Render, object));
}

// From script: removing a "render" listener that was never added leaves the object registered with
// the count of the listeners it has, and the last remove ends the registration. The listener
// parameter is typed Function, so a listener of another type is refused by the call's own
// coercion (TypeError 1034) before the method runs, and nothing is registered.
TEST_F(DisplayObjectTest, RenderListenersAddedAndRemovedByScriptKeepTheRegistrationOfTheOthers)
{
    ApiEventDispatch& dispatch = *ApiEventDispatch::of(core.get());
    const uint32_t dispatcher = mvmplus::api::ClassNumber::EventDispatcher;
    // Content of version 10 on (below it one registration stands for all the listeners, and the
    // first remove ends it; a player without a root movie counts as version 0).
    player.setContentVersionOverride(10);
    DisplayObjectContainer* object = onStage();
    Atom render = stringAtom("render");
    // Real function objects are needed on this path: the parameter's type is checked when the
    // method is called late-bound, while the native calls in the tests above take any object.
    Atom f = nativeFunction([](int32_t, Atom*) { return mvmplus::undefinedAtom; });
    Atom g = nativeFunction([](int32_t, Atom*) { return mvmplus::undefinedAtom; });
    Atom never = nativeFunction([](int32_t, Atom*) { return mvmplus::undefinedAtom; });
    callAs(dispatcher, atom(object), "addEventListener", { render, f });
    callAs(dispatcher, atom(object), "addEventListener", { render, g });
    ASSERT_EQ(dispatch.renderListenerCount(object, remoteContext.get()), 2);
    callAs(dispatcher, atom(object), "removeEventListener", { render, never });
    // The same unknown listener, this time for the capture phase, which is equally without effect.
    callAs(dispatcher, atom(object), "removeEventListener", { render, never, mvmplus::trueAtom });
    EXPECT_EQ(dispatch.renderListenerCount(object, remoteContext.get()), 2);
    EXPECT_TRUE(dispatch.isRegistered(PlayerEventDispatch::Listeners::Render, object));
    callAs(dispatcher, atom(object), "removeEventListener", { render, f });
    // One listener is gone and g remains, so the object must stay registered for the render
    // broadcast.
    EXPECT_TRUE(dispatch.isRegistered(PlayerEventDispatch::Listeners::Render, object));
    callAs(dispatcher, atom(object), "removeEventListener", { render, g });
    EXPECT_FALSE(dispatch.isRegistered(PlayerEventDispatch::Listeners::Render, object));

    DisplayObjectContainer* other = onStage();
    EXPECT_EQ(errorOf([&] { callAs(dispatcher, atom(other), "addEventListener", { render, stringAtom("f") }); }), 1034);
    // A failed add must leave nothing behind, or the object would be registered without a
    // listener.
    EXPECT_FALSE(dispatch.isRegistered(PlayerEventDispatch::Listeners::Render, other));
    player.setContentVersionOverride(0);
}

// Off every display list a render listener's context waits with the object; joining a display
// list registers the object and its children once per waiting context.
TEST_F(DisplayObjectTest, RenderListenersAddedOffTheDisplayListRegisterWhenTheObjectJoinsOne)
{
    ApiEventDispatch& dispatch = *ApiEventDispatch::of(core.get());
    mvmplus::String* render = core->internStringLatin1("render");
    DisplayObjectContainer* parent = container();
    DisplayObjectContainer* child = container();
    // Both objects are still outside any display list, so joining happens for the pair at once
    // when the parent is added to a staged container.
    parent->addChild(child);
    child->addEventListener(render, journalListener("child"), false, 0, false);
    parent->addEventListener(render, journalListener("parent"), false, 0, false);
    BaseObject* dropped = journalListener("dropped");
    DisplayObjectContainer* waitsNoMore = container();
    waitsNoMore->addEventListener(render, dropped, false, 0, false);
    // The listener is removed before the object ever joins a list, which must also cancel the
    // waiting context.
    waitsNoMore->removeEventListener(render, dropped, false);
    EXPECT_FALSE(dispatch.isRegistered(PlayerEventDispatch::Listeners::Render, child));

    onStage()->addChild(parent);
    // The parent is on the stage by now, so this object joins the list directly. Its cancelled
    // wait must not turn into a registration.
    parent->addChild(waitsNoMore);
    EXPECT_EQ(dispatch.renderListenerCount(child, remoteContext.get()), 1);
    EXPECT_EQ(dispatch.renderListenerCount(parent, remoteContext.get()), 1);
    EXPECT_FALSE(dispatch.isRegistered(PlayerEventDispatch::Listeners::Render, waitsNoMore));
    EXPECT_TRUE(dispatch.isOnDisplayList(child));
}

// Each display list keeps its own render registrations: the render of one list reaches the
// objects registered with it only, and an object that joins another list registers there.
TEST_F(DisplayObjectTest, EachDisplayListKeepsItsOwnRenderRegistrations)
{
    ApiEventDispatch& dispatch = *ApiEventDispatch::of(core.get());
    mvmplus::String* render = core->internStringLatin1("render");
    // A second list with the same player and hosts, living on the test's own stack frame.
    DisplayList other(&player, &rasterHost, &keyboardHost);
    DisplayObjectContainer* here = onStage();
    DisplayObjectContainer* there = container();
    SObject::insertChild(there->node(), other.getRoot(), 0, false);
    DisplayObjectContainer* waiting = container();
    for (DisplayObjectContainer* each : { here, there, waiting })
        each->addEventListener(render, journalListener("r"), false, 0, false);
    // This object got its listener while on no list, so joining the second list is what registers
    // it there.
    SObject::insertChild(waiting->node(), other.getRoot(), 1, false);
    EXPECT_EQ(dispatch.renderListenerCount(here, remoteContext.get(), stage), 1);
    EXPECT_EQ(dispatch.renderListenerCount(here, remoteContext.get(), &other), 0);
    EXPECT_EQ(dispatch.renderListenerCount(there, remoteContext.get(), &other), 1);
    EXPECT_EQ(dispatch.renderListenerCount(there, remoteContext.get(), stage), 0);
    EXPECT_EQ(dispatch.renderListenerCount(waiting, remoteContext.get(), &other), 1);

    // What each list's render broadcast is given, asked through an object on that list.
    auto rendered = [&](BaseObject* onList) {
        // The snapshot is taken into a reference-counted list. The contexts delivered beside it
        // are not looked at here.
        mvmplus::RCList<BaseObject> listeners(core->gc(), 4);
        std::vector<SecurityContext*> contexts;
        dispatch.snapshotRenderListeners(onList, listeners, contexts);
        std::vector<BaseObject*> out;
        for (uint32_t i = 0; i < listeners.length(); ++i)
            out.push_back(listeners.get(i));
        return out;
    };
    // The first list's broadcast must not include the two objects of the other list.
    EXPECT_EQ(rendered(here), std::vector<BaseObject*> { here });
    // The order is that in which the two objects were registered with this list.
    EXPECT_EQ(rendered(there), (std::vector<BaseObject*> { there, waiting }));

    // The fixture's stage outlives the other list: its nodes go back there.
    for (DisplayObjectContainer* each : { there, waiting })
        SObject::insertChild(each->node(), stage->getRoot(), 0, false);
}

// A list made where a destroyed one was is another list: the registrations made with the old one
// do not carry over.
TEST_F(DisplayObjectTest, ARenderRegistrationDoesNotPassToAListMadeAtTheSameAddress)
{
    ApiEventDispatch& dispatch = *ApiEventDispatch::of(core.get());
    mvmplus::String* render = core->internStringLatin1("render");
    // The optional keeps its value in place, so destroying the list and making another yields the
    // same address. That is the situation the test needs.
    std::optional<DisplayList> other;
    other.emplace(&player, &rasterHost, &keyboardHost);
    DisplayObjectContainer* there = container();
    SObject::insertChild(there->node(), other->getRoot(), 0, false);
    there->addEventListener(render, journalListener("r"), false, 0, false);
    ASSERT_EQ(dispatch.renderListenerCount(there, remoteContext.get(), &*other), 1);
    // The object leaves the list before the list is destroyed, as its node must outlive it.
    SObject::insertChild(there->node(), stage->getRoot(), 0, false);
    DisplayList* before = &*other;
    other.reset();
    other.emplace(&player, &rasterHost, &keyboardHost);
    // Checks the premise. With a different address the expectations below would hold for the wrong
    // reason.
    ASSERT_EQ(&*other, before);
    EXPECT_EQ(dispatch.renderListenerCount(there, remoteContext.get(), &*other), 0);
    DisplayObjectContainer* newcomer = container();
    SObject::insertChild(newcomer->node(), other->getRoot(), 0, false);
    mvmplus::RCList<BaseObject> listeners(core->gc(), 4);
    std::vector<SecurityContext*> contexts;
    // The newcomer has no render listener; it serves only to name the new list. An entry found
    // here could come only from the destroyed one.
    dispatch.snapshotRenderListeners(newcomer, listeners, contexts);
    EXPECT_EQ(listeners.length(), 0u);
    // Moved to the fixture's stage, since the local list ends with this test and the node does
    // not.
    SObject::insertChild(newcomer->node(), stage->getRoot(), 0, false);
}

// Listeners keep the movie of the code that added them: unloading a movie drops its listeners
// only.
TEST_F(DisplayObjectTest, TheListenersOfAnUnloadedMovieAreRemoved)
{
    auto movie = std::make_unique<ScriptPlayer>(&player);
    // This context belongs to the movie, so listeners added while it is current count as that
    // movie's.
    SecurityContext loaded(
        &player.securityContexts(), movie.get(), "http://a.example/c.mov", 10, 1, false, &remoteOrigin, &remoteOrigin);
    DisplayObjectContainer* object = container();
    listen(object, "own", { "added" });
    player.securityContexts().setCurrent(&loaded);
    // Adds a second "added" listener and the only "removed" listener, both on behalf of the loaded
    // movie.
    listen(object, "loaded", { "added", "removed" });
    player.securityContexts().setCurrent(remoteContext.get());
    object->removeListenersOfMovie(movie.get());
    // The listener from the fixture's own context is left for "added", while "removed" has none
    // any more.
    EXPECT_TRUE(object->hasOwnListener(core->internStringLatin1("added")));
    EXPECT_FALSE(object->hasOwnListener(core->internStringLatin1("removed")));
    onStage()->addChild(object);
    // The dispatch confirms it: the loaded movie's "added" listener is no longer called.
    EXPECT_EQ(journal, std::vector<std::string> { "own:added" });
}

TEST_F(DisplayObjectTest, AddChildAtAcceptsTheCountAndRemoveChildrenChecksItsRange)
{
    DisplayObjectContainer* parent = container();
    std::vector<DisplayObjectContainer*> kids;
    for (int i = 0; i < 3; ++i) {
        kids.push_back(container());
        // In each round the index equals the current number of children, which is the highest
        // index allowed: it appends.
        callMethod(atom(parent), "addChildAt", { atom(kids.back()), mvmplus::intAtom(core.get(), i) });
    }
    EXPECT_EQ(property(parent, "numChildren"), 3);
    DisplayObjectContainer* extra = container();
    // With three children, 3 would still be accepted, but 4 and -1 are not.
    EXPECT_EQ(errorOf([&] {
        callMethod(atom(parent), "addChildAt", { atom(extra), mvmplus::intAtom(core.get(), 4) });
    }),
        mvmplus::kErrorIndexOutOfBounds);
    EXPECT_EQ(errorOf([&] {
        callMethod(atom(parent), "addChildAt", { atom(extra), mvmplus::intAtom(core.get(), -1) });
    }),
        mvmplus::kErrorIndexOutOfBounds);
    // A range whose end lies before its start is an error, even though both indices name existing
    // children.
    EXPECT_EQ(errorOf([&] {
        callMethod(
            atom(parent), "removeChildren", { mvmplus::intAtom(core.get(), 2), mvmplus::intAtom(core.get(), 1) });
    }),
        mvmplus::kErrorIndexOutOfBounds);
    // None of the refused calls has changed the order or the number of the children.
    EXPECT_EQ(parent->childAt(2), kids[2]);
    EXPECT_EQ(callMethod(atom(parent), "getChildIndex", { atom(kids[1]) }), mvmplus::intAtom(core.get(), 1));

    // (5, max) on three children removes nothing; (0, 0) the first only; no arguments all.
    callMethod(
        atom(parent), "removeChildren", { mvmplus::intAtom(core.get(), 5), mvmplus::intAtom(core.get(), 2147483647) });
    EXPECT_EQ(property(parent, "numChildren"), 3);
    callMethod(atom(parent), "removeChildren", { mvmplus::intAtom(core.get(), 0), mvmplus::intAtom(core.get(), 0) });
    EXPECT_EQ(property(parent, "numChildren"), 2);
    // The remaining children move up, so the former second child is now at index 0.
    EXPECT_EQ(parent->childAt(0), kids[1]);
    callMethod(atom(parent), "removeChildren");
    EXPECT_EQ(property(parent, "numChildren"), 0);
    // A removed child's node is detached as well and has no parent.
    EXPECT_EQ(kids[0]->node()->parent(), nullptr);
}

TEST_F(DisplayObjectTest, ContainerErrorsComeBeforeAnyChange)
{
    // The three form a chain, a holding b and b holding c. Each has a journal listener, so any
    // event fired by a refused call would be noticed.
    DisplayObjectContainer* a = container("a");
    DisplayObjectContainer* b = container("b");
    DisplayObjectContainer* c = container("c");
    callMethod(atom(a), "addChild", { atom(b) });
    callMethod(atom(b), "addChild", { atom(c) });
    // Building the chain fired "added" events, which are dropped here.
    journal.clear();

    struct Case {
        DisplayObjectContainer* parent;
        const char* method;
        Atom argument;
        int32_t error;
    };
    // The first two rows would close a loop, through a grandchild and through a direct child. The
    // `removeChild` and `getChildIndex` rows use c, which is inside a but is not a's direct child.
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
    // In contrast to `removeChild`, `contains` looks through all levels, and an object contains
    // itself.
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
    // The pair is joined while off the stage, so only "added" fires and no stage events.
    callMethod(atom(child), "addChild", { atom(grandchild) });
    // "added" bubbles: the child's listener hears its grandchild's.
    EXPECT_EQ(journal, (std::vector<std::string> { "grandchild:added", "child:added" }));
    journal.clear();
    callMethod(atom(left), "addChild", { atom(child) });
    // Only the child gets "added", since the grandchild's own parent did not change. Reaching the
    // stage concerns both, and the child hears of it before the grandchild.
    EXPECT_EQ(journal, (std::vector<std::string> { "child:added", "child:addedToStage", "grandchild:addedToStage" }));

    journal.clear();
    // The child is already the last one in this container, so the call has nothing to move.
    callMethod(atom(left), "addChild", { atom(child) });
    EXPECT_TRUE(journal.empty());

    // No movie root above a script-made tree: root is null.
    EXPECT_EQ(get(atom(grandchild), "root"), mvmplus::nullObjectAtom);

    callMethod(atom(right), "addChild", { atom(child) });
    // The events of leaving the first container are complete before those of entering the second
    // begin. Both containers are on the same stage, yet the stage events still fire on the way out
    // and in.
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
    listen(object, "o", { "tabEnabledChange", "tabIndexChange" });
    Atom o = atom(object);

    EXPECT_EQ(get(o, "tabEnabled"), mvmplus::falseAtom);
    toplevel->setPublicProperty(o, "tabEnabled", mvmplus::trueAtom);
    // Setting the value it already has must not announce a change, so the journal holds one entry.
    toplevel->setPublicProperty(o, "tabEnabled", mvmplus::trueAtom);
    EXPECT_EQ(get(o, "tabEnabled"), mvmplus::trueAtom);
    // The value also reaches the node, where code working on nodes looks it up.
    EXPECT_TRUE(object->node()->getScriptBoolProperty("tabEnabled", false));
    EXPECT_EQ(journal, (std::vector<std::string> { "o:tabEnabledChange" }));

    journal.clear();
    // The unset index reads -1. That value may be assigned again later, while -2 is refused and
    // the 4 stays.
    EXPECT_EQ(property(object, "tabIndex"), -1);
    toplevel->setPublicProperty(o, "tabIndex", mvmplus::intAtom(core.get(), 4));
    EXPECT_EQ(errorOf([&] { toplevel->setPublicProperty(o, "tabIndex", mvmplus::intAtom(core.get(), -2)); }),
        kErrorNegativeNumberParameter);
    EXPECT_EQ(property(object, "tabIndex"), 4);
    toplevel->setPublicProperty(o, "tabIndex", mvmplus::intAtom(core.get(), 4));
    toplevel->setPublicProperty(o, "tabIndex", mvmplus::intAtom(core.get(), -1));
    // The assignments were 4, 4 and -1 besides the refused -2. The repeated 4 and the refused
    // value announce nothing, which leaves two events.
    EXPECT_EQ(journal, (std::vector<std::string> { "o:tabIndexChange", "o:tabIndexChange" }));

    struct Case {
        Atom value;
        Atom reads;
    };
    // The property takes any value but reads back only true, false or null: a string that is not
    // empty still reads false, and undefined reads null.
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

// An object's size counts its node while it has one.
TEST_F(DisplayObjectTest, AnObjectsSizeCountsItsNode)
{
    DisplayObjectContainer* object = container();
    // The base class's version is called by its qualified name, which bypasses the override under
    // test. The difference must be exactly one node.
    EXPECT_EQ(object->bytesUsed(), object->EventDispatcherObject::bytesUsed() + sizeof(SObject));
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::InteractiveObject);
    auto* bare = static_cast<InteractiveObject*>(mvmplus::ClassClosure::createNativeInstance<InteractiveObject>(cls));
    // With no node parked and no `createNode` call, the instance has no node, so only the base
    // size is left.
    ASSERT_EQ(bare->node(), nullptr);
    EXPECT_EQ(bare->bytesUsed(), bare->EventDispatcherObject::bytesUsed());
}

// Hiding an object takes the keyboard focus and the focus rectangle off it and its descendants; a
// rectangle elsewhere stays.
TEST_F(DisplayObjectTest, HidingAnObjectDropsTheFocusAndTheFocusRectangleInsideIt)
{
    DisplayObjectContainer* outer = onStage();
    DisplayObjectContainer* inner = container();
    DisplayObjectContainer* other = onStage();
    SObject::insertChild(inner->node(), outer->node(), 0, false);
    const SRECT shown { 20, 200, 20, 200 };
    struct Case {
        SObject* focused;
        SObject* rectangle;
        bool focusStays;
        bool rectangleStays;
    };
    // The rectangle and the focus are judged separately. In the third row the focus lies elsewhere
    // and stays while the rectangle inside the hidden object goes; the fourth row is the reverse.
    for (const Case& c : std::initializer_list<Case> {
             { outer->node(), outer->node(), false, false },
             { inner->node(), inner->node(), false, false },
             { other->node(), inner->node(), true, false },
             { inner->node(), other->node(), false, true },
         }) {
        set(outer, "visible", 1);
        // The focus is placed directly on the list, without the events of a real focus change.
        stage->focusedObject = c.focused;
        stage->setFocusRect(c.rectangle, shown);
        toplevel->setPublicProperty(atom(outer), "visible", mvmplus::falseAtom);
        EXPECT_EQ(stage->focusedObject, c.focusStays ? c.focused : nullptr);
        EXPECT_EQ(stage->focusRectObject(), c.rectangleStays ? c.rectangle : nullptr);
        // When the rectangle is dropped its area is emptied too, so that nothing remains to be
        // drawn.
        EXPECT_EQ(stage->focusRect().isEmpty(), !c.rectangleStays);
    }
    // The list should not go on pointing at nodes, because teardown destroys those before the
    // list.
    stage->focusedObject = nullptr;
    stage->setFocusRect(nullptr, SRECT::empty());
}

// A scale, rotation, width or height change of an object that holds the keyboard focus, or whose
// descendant does, moves the focus rectangle to the focused object's new screen bounds; a change
// elsewhere leaves the rectangle where it was.
TEST_F(DisplayObjectTest, AFocusedObjectThatIsScaledTurnedOrResizedTakesItsFocusRectangleAlong)
{
    // Lives only as long as this test, so it is taken off the stage again at the end.
    StageRenderer renderer;
    stage->setRenderer(&renderer);
    SCharacter square(nullptr, 9, SCharacter::kShape, 0);
    square.bounds = SRECT { 0, 400, 0, 400 };
    square.edgeBounds = square.bounds;
    SCharacter sprite(nullptr, 10, SCharacter::kSprite, 0);
    struct Case {
        const char* property;
        double value;
        // True changes the ancestor of the focused object, false an unrelated object beside it.
        bool changedHoldsFocus;
        bool threeD;
    };
    // The first five rows change a property of the ancestor, so the rectangle must follow. The
    // last two make the same kind of change elsewhere, and the rectangle must keep its earlier
    // place.
    for (const Case& c : std::initializer_list<Case> {
             { "scaleX", 2, true, false },
             { "scaleY", 0.5, true, false },
             { "rotation", 30, true, false },
             { "width", 50, true, false },
             { "height", 10, true, false },
             { "scaleX", 2, false, false },
             { "width", 50, false, false },
         }) {
        DisplayObjectContainer* outer = onStage();
        // A sprite holding the square.
        DisplayObjectContainer* focused = container();
        focused->node()->setCharacter(&sprite);
        DisplayObjectContainer* drawn = container();
        drawn->node()->setCharacter(&square);
        SObject::insertChild(drawn->node(), focused->node(), 0, false);
        SObject::insertChild(focused->node(), outer->node(), 0, false);
        DisplayObjectContainer* other = onStage();
        if (c.threeD)
            set(outer, "z", 0);
        SRECT before;
        focused->node()->getScreenBounds(before, false);
        // An empty area would make the comparisons below meaningless, so the square must really be
        // visible before the change.
        ASSERT_FALSE(before.isEmpty()) << c.property;
        stage->focusedObject = focused->node();
        stage->setFocusRect(focused->node(), before);
        set(c.changedHoldsFocus ? outer : other, c.property, c.value);
        SRECT after;
        focused->node()->getScreenBounds(after, false);
        // The expected area is worked out afresh from the focused object, not from the changed
        // one: scaling the ancestor moves the descendant's bounds.
        const SRECT& expected = c.changedHoldsFocus ? after : before;
        const SRECT& shown = stage->focusRect();
        EXPECT_TRUE(shown.xmin == expected.xmin && shown.xmax == expected.xmax && shown.ymin == expected.ymin
            && shown.ymax == expected.ymax)
            << c.property << " " << c.changedHoldsFocus << " " << c.threeD << ": " << shown.xmin << "," << shown.ymin
            << " " << shown.xmax << "," << shown.ymax;
        EXPECT_EQ(stage->focusRectObject(), focused->node());
        if (c.changedHoldsFocus && !c.threeD) {
            // Makes sure that the change really altered the bounds. Otherwise a rectangle that was
            // never updated would pass as well.
            EXPECT_FALSE(after.xmin == before.xmin && after.xmax == before.xmax && after.ymax == before.ymax)
                << c.property;
        }
    }
    stage->focusedObject = nullptr;
    stage->setFocusRect(nullptr, SRECT::empty());
    stage->setRenderer(nullptr);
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

// Without shapeFlag a point is given in the coordinates of the root movie's node and tested against
// the object's stage bounds, edges included.
TEST_F(DisplayObjectTest, APointTestTakesThePointInTheRootMoviesCoordinates)
{
    // The root movie's node is placed at x 100, so its coordinates and those of the stage differ
    // and a mix-up would show.
    DisplayObjectContainer* root = onStage();
    set(root, "x", 100);
    auto movie = std::make_unique<ScriptPlayer>(&player);
    movie->setRootObject(root->node());
    stage->initRootMovie(movie.get());

    // 20 pixels square at (100, 100) on the stage.
    SCharacter square(nullptr, 9, SCharacter::kShape, 0);
    // In twips: 400 is 20 pixels on each side.
    square.bounds = SRECT { 0, 400, 0, 400 };
    square.edgeBounds = square.bounds;
    DisplayObjectContainer* object = onStage();
    object->node()->setCharacter(&square);
    set(object, "x", 100);
    set(object, "y", 100);
    struct Case {
        double x;
        double y;
        bool hits;
    };
    // The root's offset adds 100 to x. (0, 100) is the square's near corner at stage (100, 100),
    // and (20, 120) its far corner at (120, 120); both hit. (21, 110) is one pixel too far right.
    // (105, 105) would be inside if taken as a stage point, but it stands for (205, 105).
    for (const Case& c : std::initializer_list<Case> {
             { 0, 100, true },
             { 20, 120, true },
             { 21, 110, false },
             { 105, 105, false },
         }) {
        Atom hit = callAs(mvmplus::api::ClassNumber::DisplayObject, atom(object), "hitTestPoint",
            { mvmplus::numberAtom(core.get(), c.x), mvmplus::numberAtom(core.get(), c.y), mvmplus::falseAtom });
        EXPECT_EQ(hit, c.hits ? mvmplus::trueAtom : mvmplus::falseAtom) << c.x << ", " << c.y;
    }
    // The square and the movie are locals, while the node and the stage live on until teardown.
    // The links are undone here, the stage's before the movie gives up its root object.
    object->node()->setCharacter(nullptr);
    stage->initRootMovie(nullptr);
    movie->setRootObject(nullptr);
}

TEST_F(DisplayObjectTest, ASoftKeyboardRequestFocusesTheObjectAndAsksTheView)
{
    DisplayObjectContainer* staged = onStage();
    Atom o = atom(staged);
    auto request = [&] { return callAs(mvmplus::api::ClassNumber::InteractiveObject, o, "requestSoftKeyboard"); };
    keyboardHost.keyboard = true;
    // An object that does not ask for a keyboard is refused without a focus change.
    EXPECT_EQ(request(), mvmplus::falseAtom);
    // The refusal comes before anything happens: the focus is unchanged and the view has not been
    // asked.
    EXPECT_EQ(stage->focusedObject, nullptr);
    EXPECT_EQ(keyboardHost.requests, 0);
    toplevel->setPublicProperty(o, "needsSoftKeyboard", mvmplus::trueAtom);
    EXPECT_EQ(request(), mvmplus::trueAtom);
    // A request that is granted moves the keyboard focus to the object and asks the view once.
    EXPECT_EQ(stage->focusedObject, staged->node());
    EXPECT_EQ(keyboardHost.requests, 1);
    // A platform without a soft keyboard refuses, and an object on no display list too.
    keyboardHost.keyboard = false;
    EXPECT_EQ(request(), mvmplus::falseAtom);
    // The count has not moved, so the platform's ability is checked before a request is made.
    EXPECT_EQ(keyboardHost.requests, 1);
    keyboardHost.keyboard = true;
    DisplayObjectContainer* detached = container();
    toplevel->setPublicProperty(atom(detached), "needsSoftKeyboard", mvmplus::trueAtom);
    EXPECT_EQ(callAs(mvmplus::api::ClassNumber::InteractiveObject, atom(detached), "requestSoftKeyboard"),
        mvmplus::falseAtom);
    // The detached object wants a keyboard and the platform has one, but without a display list
    // there is no view to ask.
    EXPECT_EQ(keyboardHost.requests, 1);
}

TEST_F(DisplayObjectTest, ObjectsUnderAPointNeedAPointAndADisplayList)
{
    DisplayObjectContainer* detached = container();
    DisplayObjectContainer* staged = onStage();
    Atom point = toplevel->newPoint(1, 1);
    for (DisplayObjectContainer* each : { detached, staged }) {
        // A null point is an error whether or not the object is on a stage. A real point on an
        // object outside any list gives an empty array instead.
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
    // The listener is added by the compiled constructor, which creating the native instance does
    // not run, so it is called by hand.
    mvmplus::api::compiled::InteractiveObject_constructor(plain, nullptr);
    EXPECT_TRUE(plain->hasOwnListener(type));

    DisplayObjectContainer* box = container();
    mvmplus::api::compiled::DisplayObjectContainer_constructor(box, nullptr);
    // The container's constructor runs the same way and leaves the listener out.
    EXPECT_FALSE(box->hasOwnListener(type));
    // Not a rich text editor: reading the menu never makes one.
    EXPECT_EQ(get(atom(box), "contextMenu"), mvmplus::nullObjectAtom);
    toplevel->setPublicProperty(atom(box), "contextMenu", mvmplus::nullObjectAtom);
    // Assigning the property adds the listener, even when the value assigned is null. From then on
    // the container listens too.
    EXPECT_TRUE(box->hasOwnListener(type));
}

TEST_F(DisplayObjectTest, TheDefaultEditMenuHoldsTheFiveEditItemsEachListeningForSelect)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::InteractiveObject);
    auto* plain = static_cast<InteractiveObject*>(mvmplus::ClassClosure::createNativeInstance<InteractiveObject>(cls));
    plain->incrementRef();
    mvmplus::api::compiled::InteractiveObject_constructor(plain, nullptr);
    Atom menu = callAs(mvmplus::api::ClassNumber::InteractiveObject, atom(plain), "_defaultLP9ContextMenu");
    // The platform's menus are inert (no items kept, no labels): the object keeps the items in its
    // fields, each with its "select" listener.
    ASSERT_TRUE(mvmplus::atomIsObject(menu));
    mvmplus::String* selectType = core->internStringLatin1("select");
    // The cast below turns each index into an item kind, so the kinds must be numbered from 0
    // without gaps up to the count.
    for (int32_t i = 0; i < InteractiveObject::kEditItemCount; ++i) {
        SCOPED_TRACE(i);
        // The item is checked at run time to be an event dispatcher, and a missing item also fails
        // the check on the next line.
        auto* item = dynamic_cast<EventDispatcherObject*>(plain->editItem(static_cast<InteractiveObject::EditItem>(i)));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->hasOwnListener(selectType));
        // The listener runs the item's command on the object (nothing to edit here).
        Atom event = construct(mvmplus::api::ClassNumber::Event, { stringAtom("select") });
        // A null result means that nothing was thrown: the command runs through and finds nothing
        // to edit.
        EXPECT_EQ(thrownBy([&] {
            callAs(mvmplus::api::ClassNumber::EventDispatcher, atom(item), "dispatchEvent", { event });
        }),
            nullptr);
    }
}

// Out of line, so that no word of the caller's frame holds the table.
__attribute__((noinline)) tbgc::GCWeakRef* weakRefOfCallbackTable(MVM1MovieObject* movie)
{
    // A weak reference does not keep its target alive, so it reads null once the table has been
    // collected.
    return tbgc::gcGetWeakRef(mvmplus::atomObject(movie->m_slots.callbackTable));
}

TEST_F(DisplayObjectTest, OlderModelMoviesRefuseCallsWithoutAnInteropBridge)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::MVM1Movie);
    auto* movie = static_cast<MVM1MovieObject*>(mvmplus::ClassClosure::createNativeInstance<MVM1MovieObject>(cls));
    movie->incrementRef();
    mvmplus::api::compiled::MVM1Movie_constructor(movie, nullptr);
    EXPECT_TRUE(mvmplus::atomIsObject(movie->m_slots.callbackTable));
    // The callback table is held only by the movie's slot: a collection keeps it.
    tbgc::GCWeakRef* table = weakRefOfCallbackTable(movie);
    // The collector scans the stack for anything that looks like a pointer. Stale words left by
    // finished calls are wiped first, as one of them could keep the table alive and hide a slot
    // that is not traced.
    tbgc::test::clearStackBelow();
    core->gc()->collect();
    EXPECT_NE(table->get(), nullptr);
    Atom m = atom(movie);
    // Both calls fail with the same error, so the missing bridge is noticed whichever direction is
    // tried.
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

// Transform, bound to a display object through its `transform` property.
class TransformTest : public DisplayObjectTest {
protected:
    // Takes numbers only. A test that must pass null or an object to a constructor builds its
    // argument block itself.
    Atom make(uint32_t number, std::initializer_list<double> values)
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        test::StackArguments arguments(cls->toAtom());
        for (double value : values)
            arguments.add(mvmplus::numberAtom(core.get(), value));
        return cls->construct(arguments.argc(), arguments.argv());
    }
    // Goes through the getter each time, so a test can compare a newly read Transform with one it
    // already holds.
    Atom transformOf(BaseObject* object) { return get(atom(object), "transform"); }
    void put(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    // Without arguments the constructor gives the identity, to which the tests append
    // translations.
    Atom matrix3D() { return make(mvmplus::api::ClassNumber::Matrix3D, {}); }
    // The cast is unchecked, so the atom must be a Matrix3D.
    Matrix3DObject* matrix3DObject(Atom m) { return static_cast<Matrix3DObject*>(mvmplus::atomObject(m)); }
};

TEST_F(TransformTest, MatrixAndColourTransformTruncateIntoTheNodesRecords)
{
    DisplayObjectContainer* object = container();
    Atom transform = transformOf(object);
    put(transform, "matrix", make(mvmplus::api::ClassNumber::Matrix, { 1.5, 0, 0, 1, 10.07, NAN }));
    const MATRIX& stored = object->node()->matrix();
    // An x of 10.07 pixels is 201.4 twips and is cut to 201. The NaN given for ty is stored as 0.
    EXPECT_EQ(stored.tx, 201);
    EXPECT_EQ(stored.ty, 0);
    // A matrix keeps its scale either as a float or as a fixed-point number with 16 fraction bits,
    // where 1.5 is 1.5 * 65536 = 98304. The check accepts whichever form is in use.
    if (stored.isFloatForm())
        EXPECT_EQ(stored._fp.a, 1.5f);
    else
        EXPECT_EQ(stored._fixed.a, 98304);
    // Every read is a new value of the node's record.
    Atom back = get(transformOf(object), "matrix");
    EXPECT_EQ(number(back, "tx"), 10.05);
    EXPECT_EQ(number(back, "a"), 1.5);
    EXPECT_DOUBLE_EQ(property(object, "x"), 10.05);

    put(transform, "colorTransform", make(mvmplus::api::ClassNumber::ColorTransform, { 128, 0.5, 1, 1, 0, 10.9 }));
    // Multipliers are kept in 256ths in a signed 16-bit field. 128 would be 32768, one more than
    // fits, and wraps to -32768, which reads back as -128. Large multipliers change sign and are
    // not clamped.
    EXPECT_EQ(object->node()->colorTransform().redMultiplier, -32768);
    Atom colour = get(transform, "colorTransform");
    EXPECT_EQ(number(colour, "redMultiplier"), -128);
    EXPECT_EQ(number(colour, "greenMultiplier"), 0.5);
    // Offsets are whole numbers, so 10.9 is cut to 10.
    EXPECT_EQ(number(colour, "greenOffset"), 10);

    // The concatenated values take the parent's in (the stage shows the movie at its own size).
    stage->updateStageMatrix({ 0, 2000, 0, 2000 }, { 0, 100, 0, 100 }, 1, 0);
    DisplayObjectContainer* parent = onStage();
    SObject::insertChild(object->node(), parent->node(), 0, false);
    set(parent, "x", 5);
    put(transformOf(parent), "colorTransform", make(mvmplus::api::ClassNumber::ColorTransform, { 1, 0.5 }));
    Atom concatenated = get(transform, "concatenatedMatrix");
    // The translation passes through whole device units (pixels times 2): 15.05 pixels read 15.
    EXPECT_DOUBLE_EQ(number(concatenated, "tx"), 15);
    EXPECT_DOUBLE_EQ(number(concatenated, "a"), 1.5);
    // The object's own 0.5 and the parent's 0.5 multiply to 0.25.
    EXPECT_EQ(number(get(transform, "concatenatedColorTransform"), "greenMultiplier"), 0.25);

    // Errors come before any change.
    Atom null = mvmplus::nullObjectAtom;
    EXPECT_EQ(errorOf([&] { put(transform, "colorTransform", null); }), mvmplus::kErrorNullParameter);
    // The refused null has left the earlier colour record untouched.
    EXPECT_EQ(object->node()->colorTransform().redMultiplier, -32768);
    EXPECT_EQ(errorOf([&] { put(atom(object), "transform", null); }), mvmplus::kErrorNullParameter);
    EXPECT_EQ(errorOf([&] { make(mvmplus::api::ClassNumber::Transform, { NAN }); }), 1034);
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::Transform);
    // `make` passes only numbers, so the null argument is given through a block built here. The
    // wrong type and null fail with different errors.
    Atom argv[2] = { cls->toAtom(), null };
    EXPECT_EQ(errorOf([&] { cls->construct(1, argv); }), mvmplus::kErrorNullParameter);

    // Assigning a transform copies the source's matrix and colour transform.
    DisplayObjectContainer* copy = container();
    put(atom(copy), "transform", transform);
    // The copy carries the stored integers, including the wrapped multiplier, with no further
    // rounding.
    EXPECT_EQ(copy->node()->matrix().tx, 201);
    EXPECT_EQ(copy->node()->colorTransform().redMultiplier, -32768);
}

TEST_F(TransformTest, AMatrix3DPutsTheObjectIntoThreeDimensionsAndIsBoundToOneObject)
{
    DisplayObjectContainer* object = container();
    set(object, "x", 4);
    Atom transform = transformOf(object);
    // A flat object has no Matrix3D to show, and reading the property does not make it 3-D.
    EXPECT_EQ(get(transform, "matrix3D"), mvmplus::nullObjectAtom);

    Atom m = matrix3D();
    callMethod(m, "appendTranslation",
        { mvmplus::numberAtom(core.get(), 3), mvmplus::numberAtom(core.get(), 0), mvmplus::numberAtom(core.get(), 2) });
    put(transform, "matrix3D", m);
    ProjectedSurfaceRecord* record = Node3D::record(object->node());
    ASSERT_NE(record, nullptr);
    // The Matrix3D holds pixels and the node's record twips: 3 becomes 60 and 2 becomes 40. The
    // object's earlier x of 4 is replaced, not added to.
    EXPECT_FLOAT_EQ(record->matrix.m[12], 60);
    EXPECT_FLOAT_EQ(record->matrix.m[14], 40);
    // In 3-D the 2-D views of the transform read null, so callers must be ready for that.
    EXPECT_EQ(get(transform, "matrix"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(transform, "concatenatedMatrix"), mvmplus::nullObjectAtom);
    // The very object that was assigned comes back, even through another Transform of the same
    // display object.
    EXPECT_EQ(get(transformOf(object), "matrix3D"), m);
    put(transform, "matrix3D", m); // bound here already: nothing changes
    EXPECT_EQ(Node3D::record(object->node()), record);

    // A change of the bound matrix reaches the node; z reads it.
    callMethod(m, "appendTranslation",
        { mvmplus::numberAtom(core.get(), 0), mvmplus::numberAtom(core.get(), 0), mvmplus::numberAtom(core.get(), 1) });
    // The assigned matrix stays linked to the node. Its depth of 2 grows by 1, and the display
    // object reads 3 at once.
    EXPECT_DOUBLE_EQ(property(object, "z"), 3);
    // A 3-D property change reaches the bound matrix.
    set(object, "z", 5);
    // The link works in the other direction too, and the value arrives in pixels: 5, not 100.
    EXPECT_FLOAT_EQ(matrix3DObject(m)->m.m[14], 5);
    set(object, "scaleZ", 2);
    EXPECT_FLOAT_EQ(matrix3DObject(m)->m.m[10], 2);
    // Changing the scale along z must not disturb the depth set before it.
    EXPECT_FLOAT_EQ(matrix3DObject(m)->m.m[14], 5);
    set(object, "z", 3);

    DisplayObjectContainer* other = container();
    Atom otherTransform = transformOf(other);
    // One matrix can drive only one object, since its changes are written through to that object's
    // node.
    EXPECT_EQ(errorOf([&] { put(otherTransform, "matrix3D", m); }), kErrorMatrix3DShared);
    Atom singular = matrix3D();
    callMethod(singular, "appendScale",
        { mvmplus::numberAtom(core.get(), 1), mvmplus::numberAtom(core.get(), 1), mvmplus::numberAtom(core.get(), 1) });
    // Zeroing the first diagonal element of what is an identity matrix makes its determinant 0, so
    // it has no inverse.
    matrix3DObject(singular)->m.m[0] = 0;
    EXPECT_EQ(errorOf([&] { put(otherTransform, "matrix3D", singular); }), kErrorMatrixNotInvertible);
    // Both refused assignments must leave the second object flat.
    EXPECT_EQ(Node3D::record(other->node()), nullptr);

    // A 2-D matrix takes the object out of 3-D; the Matrix3D lets go, keeping its values.
    put(transform, "matrix", make(mvmplus::api::ClassNumber::Matrix, { 1, 0, 0, 1, 7, 0 }));
    EXPECT_EQ(Node3D::record(object->node()), nullptr);
    EXPECT_EQ(object->node()->matrix().tx, 140);
    // The link is cut when the object leaves 3-D. The matrix keeps its depth of 3 and may now be
    // given to another object, as the next assignment does.
    EXPECT_EQ(matrix3DObject(m)->boundNode(), nullptr);
    EXPECT_FLOAT_EQ(matrix3DObject(m)->m.m[14], 3);
    put(otherTransform, "matrix3D", m);
    EXPECT_EQ(matrix3DObject(m)->boundNode(), other->node());

    // Null leaves 3-D again; a null matrix (content version 10) enters it.
    put(otherTransform, "matrix3D", mvmplus::nullObjectAtom);
    EXPECT_EQ(Node3D::record(other->node()), nullptr);
    EXPECT_EQ(matrix3DObject(m)->boundNode(), nullptr);
    put(otherTransform, "matrix", mvmplus::nullObjectAtom);
    // Assigning null to `matrix` is thus the opposite of assigning null to `matrix3D`, which has
    // just taken the object out of 3-D.
    EXPECT_NE(Node3D::record(other->node()), nullptr);
    Atom made = get(otherTransform, "matrix3D");
    // The object entered 3-D without being given a matrix; the one read here is already linked to
    // its node.
    EXPECT_EQ(matrix3DObject(made)->boundNode(), other->node());
}

TEST_F(TransformTest, AProjectionReadFromATransformIsBoundToTheNodeAndOneAssignedIsCopied)
{
    DisplayObjectContainer* parent = container();
    DisplayObjectContainer* object = container();
    SObject::insertChild(object->node(), parent->node(), 0, false);
    Atom transform = transformOf(object);
    // A child without a perspective of its own has none to show.
    EXPECT_EQ(get(transform, "perspectiveProjection"), mvmplus::nullObjectAtom);

    Atom given = make(mvmplus::api::ClassNumber::PerspectiveProjection, {});
    set(mvmplus::atomObject(given), "fieldOfView", 90);
    put(transform, "perspectiveProjection", given);
    PerspectiveRecord* record = object->node()->perspectiveProjection();
    ASSERT_NE(record, nullptr);
    // Script works in degrees and the record in radians, so 90 is stored as half of pi.
    EXPECT_NEAR(record->fieldOfView, std::numbers::pi / 2, 1e-9);

    // The projection read back writes through to the node; the assigned one was only copied.
    Atom shown = get(transform, "perspectiveProjection");
    ASSERT_NE(shown, mvmplus::nullObjectAtom);
    // The getter hands out another object than the one assigned, and the two behave differently
    // from here on.
    EXPECT_NE(shown, given);
    set(mvmplus::atomObject(shown), "fieldOfView", 60);
    EXPECT_NEAR(object->node()->perspectiveProjection()->fieldOfView, std::numbers::pi / 3, 1e-9);
    // Writing 60 through the projection that was read back changed the node, while the assigned
    // one still has its 90.
    EXPECT_NEAR(number(given, "fieldOfView"), 90, 1e-9);

    // When the node goes the projection falls back on its own record.
    DisplayObjectContainer* lone = container();
    put(transformOf(lone), "perspectiveProjection", given);
    Atom kept = get(transformOf(lone), "perspectiveProjection");
    auto* projection = static_cast<PerspectiveProjectionObject*>(mvmplus::atomObject(kept));
    EXPECT_EQ(projection->boundNode(), lone->node());
    // The node is destroyed while script still holds the projection. The projection must drop its
    // link, or the next write would go to a node that is gone.
    lone->node()->destroy();
    EXPECT_EQ(projection->boundNode(), nullptr);
    set(projection, "fieldOfView", 45);
    // Without a node the projection remains usable and keeps the new value itself.
    EXPECT_NEAR(number(kept, "fieldOfView"), 45, 1e-9);

    // Null removes the node's perspective.
    put(transformOf(parent), "perspectiveProjection", given);
    ASSERT_NE(parent->node()->perspectiveProjection(), nullptr);
    put(transformOf(parent), "perspectiveProjection", mvmplus::nullObjectAtom);
    EXPECT_EQ(parent->node()->perspectiveProjection(), nullptr);
}

TEST_F(
    TransformTest, AGrandchildRotatedInThreeDimensionsUnderAThreeDimensionalGrandparentMakesTheParentThreeDimensional)
{
    DisplayObjectContainer* grandparent = container();
    DisplayObjectContainer* parent = container();
    DisplayObjectContainer* child = container();
    SObject::insertChild(parent->node(), grandparent->node(), 0, false);
    SObject::insertChild(child->node(), parent->node(), 0, false);
    set(parent, "x", 6);
    set(grandparent, "rotationX", 20);
    // Turning the grandparent alone leaves the parent flat. It takes a 3-D descendant as well
    // before the object between them needs a 3-D matrix.
    EXPECT_EQ(Node3D::record(parent->node()), nullptr);
    set(child, "rotationY", 30);
    ProjectedSurfaceRecord* record = Node3D::record(parent->node());
    ASSERT_NE(record, nullptr);
    // The position has moved from the flat matrix, now the identity, into the record. Left in
    // both, the offset would count twice.
    EXPECT_TRUE(parent->node()->matrix().isIdentity());
    // The parent's x of 6 pixels in twips.
    EXPECT_FLOAT_EQ(record->matrix.m[12], 120);
    Atom transform = transformOf(parent);
    EXPECT_EQ(get(transform, "matrix"), mvmplus::nullObjectAtom);
    // Read through the Matrix3D the position is in pixels again, so the parent has not moved as
    // far as script can tell.
    EXPECT_DOUBLE_EQ(number(get(get(transform, "matrix3D"), "position"), "x"), 6);
}

} // namespace
} // namespace tapestry

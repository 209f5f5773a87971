// Sprites and the stage in script: the surface and effect requests a display object stores on its
// node (scroll rectangle, blend mode, filters, opaque background, cache-as-bitmap, scale-9 grid,
// metadata), the stage's settings behind its owner check (frame rate, alignment, scale mode), the
// members the stage refuses and the argument checks of its orientation, aspect-ratio and focus
// members.

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Camera.h"
#include "generated/api/ApiLibrary/Ids/HTMLLoader.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/CameraClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/api/natives/StageVideoDecoderPlane.h"
#include "runtime/api/natives/StageVideoObject.h"
#include "runtime/api/natives/VideoObject.h"
#include "runtime/display/MovieVideoDecoder.h"
#include "runtime/display/VideoFrameDecoding.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StageHost.h"
#include "runtime/movie/StreamSoundInfo.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlatformStageAdapter.h"
#include "runtime/player/PlayerEventDispatch.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/MemoryDisplayContext.h"
#include "runtime/stage/StageVideoEntry.h"
#include "runtime/stage/SystemVideoPlane.h"
#include "runtime/stage/View.h"
#include "runtime/stage/ViewDisplay.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/SyntheticCameras.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/VideoFixtures.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;

// A root movie whose frame rate the stage sets.
class RateMovie final : public PlayerMovie {
public:
    // The rate and the period are stored separately, so both have to change together in
    // setFrameRate; the getters only hand them out.
    int32_t getVersion() const override { return 10; }
    double frameRate() const override { return m_rate; }
    double framePeriod() const override { return m_period; }
    int32_t currentFrame() const override { return 0; }
    void stepFrame() override { }
    // Replaces both stored values at once. The division has no guard of its own, so a rate of 0
    // would give an infinite period; the frame-rate test shows the stage passing 0.01 for a
    // requested 0, which gives 100000 ms here.
    void setFrameRate(double rate) override
    {
        m_rate = rate;
        m_period = 1000 / rate;
    }

private:
    double m_rate = 24;
    double m_period = 1000.0 / 24;
};

// The stage host of the display list: a view of 320 x 200 pixels, and the drags asked of the player.
class RecordingHost final : public StageHost {
public:
    // One recorded drag. The defaulted comparison looks at the node's address and the other
    // members in turn, which lets a test compare a whole list of drags in one expectation.
    struct Start {
        SObject* node;
        int32_t touchPoint;
        bool lockCenter;
        bool hasBounds;
        // The rectangle's edges, not a position with a size: an x of 1.9 and a width of 10.5
        // arrive here as left 1 and right 12.
        int32_t left, top, right, bottom;
        bool operator==(const Start&) const = default;
    };
    // Appends the call unchanged, so the order of entries is the order in which scripts started
    // the drags. The node is kept as a plain pointer and is not owned.
    void startDrag(SObject& node, int32_t touchPoint, bool lockCenter, bool hasBounds, int32_t left, int32_t top,
        int32_t right, int32_t bottom) override
    {
        starts.push_back({ &node, touchPoint, lockCenter, hasBounds, left, top, right, bottom });
    }
    // Keeps the id alone; a mouse drag's end arrives as -1 and a touch drag's end as its own id.
    void stopDrag(int32_t touchPoint) override { stops.push_back(touchPoint); }
    // Answers a fixed size and reports success. The stage-size test reads these numbers directly,
    // and the full-screen test reads them divided by screenScale().
    bool viewSize(int32_t& width, int32_t& height) override
    {
        width = 320;
        height = 200;
        return true;
    }
    // Two pixels to a point, which turns the 320 x 200 view into a full-screen size of 160 x 100.
    double screenScale() override { return 2; }

    std::vector<Start> starts;
    std::vector<int32_t> stops;
};

// The fixture shared by the stage tests. Its members depend on their declaration order: the
// security context points at ownerOrigin, and the display list points at the raster host and the
// recording host, so those come first and are destroyed last.
class SpriteStage : public test::PlayerCoreTest {
protected:
    // Makes the owning security context current before a test builds its first script object, then
    // gives the player a root movie so that the frame rate has somewhere to go.
    SpriteStage()
    {
        ownerOrigin.kind = 2;
        ownerOrigin.url.set("http://a.example/");
        // The context receives the address of ownerOrigin, twice, so the origin must stay in place
        // for as long as the context lives.
        owner = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "http://a.example/a.mov", 10, 1, false, &ownerOrigin, &ownerOrigin);
        player.securityContexts().setCurrent(owner.get());
        auto movie = std::make_unique<RateMovie>();
        // Taken before the move below, which leaves the local pointer empty. The raw pointer is
        // valid only while the player keeps this movie.
        rootMovie = movie.get();
        // No stage display is attached at this point; a test that needs planes or a view attaches
        // its own display later and passes null for the movie.
        player.attachStage(nullptr, std::move(movie));
    }
    // The body runs before the members are destroyed, so the held sprites, the display list and
    // the hosts are still there while the nodes are torn down.
    ~SpriteStage() override
    {
        // A node collected in a sweep keeps its surface (its peers may be gone); the test's nodes
        // are torn down while the player lives.
        for (uint32_t i = 0; i < sprites.size(); ++i)
            SpriteObject::fromAtom(sprites[i])->node()->destroy();
        // The current context is cleared here because the owner member is destroyed right after
        // this body, and the player would otherwise keep pointing at it.
        player.securityContexts().setCurrent(nullptr);
    }

    // Builds a script Rectangle from unrounded numbers. Fractions, negative sizes and NaN pass
    // through, which leaves the rounding to the property or method under test.
    Atom rectangle(double x, double y, double width, double height)
    {
        return construct(mvmplus::api::ClassNumber::Rectangle,
            { mvmplus::numberAtom(core.get(), x), mvmplus::numberAtom(core.get(), y),
                mvmplus::numberAtom(core.get(), width), mvmplus::numberAtom(core.get(), height) });
    }
    // Reads the four properties back through script in the order x, y, width, height; the braces
    // guarantee that order of evaluation.
    std::vector<double> rectangleValues(Atom value)
    {
        return { number(value, "x"), number(value, "y"), number(value, "width"), number(value, "height") };
    }
    // Adding the new object to the held list keeps it from being collected and also registers its
    // node for destruction in the fixture's destructor.
    Atom sprite() { return sprites.add(construct(mvmplus::api::ClassNumber::Sprite)); }
    // The one stage video of a stage display over the view (a CPU display context attached to the
    // view first when asked), held; its "renderState" events go into states as "status colour
    // space" when given. Null when there is not exactly one.
    StageVideoObject* viewedStageVideo(View& view, bool withContext, std::vector<std::string>* states);
    // The stage is made on first use, so a test can set up the player or make the stage another
    // way beforehand. Later calls return the same object.
    StageObject* stage()
    {
        if (!madeStage)
            madeStage = StageObject::create(toplevel, &displayList);
        return madeStage;
    }
    // Goes through the public property rather than a native setter, so the conversions and
    // argument checks a script would meet are run as well.
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    // Declaring this overload hides the base class's number(object, name), which reads a property
    // as a number; the using-declaration after it makes both callable again.
    Atom number(double value) { return mvmplus::numberAtom(core.get(), value); }
    using test::PlayerCoreTest::number;
    // The error id and class an assignment raises (-1 when it raises nothing).
    int32_t errorOfSet(Atom object, const char* name, Atom value, uint32_t errorClass)
    {
        // An assignment that raises nothing passes the class check and returns -1, so a caller
        // must compare the result with the expected id; the class check by itself does not prove
        // that an error was raised.
        mvmplus::Exception* thrown = thrownBy([&] { set(object, name, value); });
        EXPECT_TRUE(!thrown || isBuiltinError(thrown, errorClass)) << name << ": " << messageOf(thrown);
        return errorIdOf(thrown);
    }
    // The counterpart of errorOfSet for a method call, with the same result: the id of the error
    // raised, or -1 when the call succeeds.
    int32_t errorOfCall(Atom object, const char* name, std::vector<Atom> arguments, uint32_t errorClass)
    {
        mvmplus::Exception* thrown = thrownBy([&] { callMethod(object, name, arguments); });
        EXPECT_TRUE(!thrown || isBuiltinError(thrown, errorClass)) << name << ": " << messageOf(thrown);
        return errorIdOf(thrown);
    }

    SecurityOrigin ownerOrigin;
    std::unique_ptr<SecurityContext> owner;
    // Not owned: points at the movie handed to the player in the constructor, to see what the
    // stage's frame rate does to it.
    RateMovie* rootMovie = nullptr;
    testing::TestRasterHost rasterHost;
    RecordingHost host;
    // Takes the addresses of the player and of the two hosts declared before it, so it must be
    // declared after them.
    DisplayList displayList { &player, &rasterHost, &host };
    // Null until stage() is called, or until a test stores a stage it had made by the player's own
    // entry.
    StageObject* madeStage = nullptr;
    // Holds what sprite() makes, and the HTML loader too; the destructor treats each entry as a
    // SpriteObject, so nothing else may be added.
    test::HeldAtoms sprites { f.gc };
};

// Checks that the two rectangles are rounded at different moments: the scroll rectangle reads back
// rounded, while the grid is stored in twentieths of a pixel and loses its fraction on reading.
TEST_F(SpriteStage, AScrollRectangleIsStoredInWholePixelsAndTheScale9GridInTwips)
{
    Atom s = sprite();
    EXPECT_EQ(get(s, "scrollRect"), mvmplus::nullObjectAtom);
    set(s, "scrollRect", rectangle(1.9, 2.9, 10.5, -3));
    // The values go to the nearest whole pixel: 1.9 gives 2, 2.9 gives 3, and the half in 10.5
    // goes to the even 10. The negative height reads as 0.
    EXPECT_EQ(rectangleValues(get(s, "scrollRect")), (std::vector<double> { 2, 3, 10, 0 }));
    SObject* node = SpriteObject::fromAtom(s)->node();
    // Storing a scroll rectangle gives the node a surface request; the assertion stops the test
    // before the pointer is used.
    ASSERT_NE(node->filterSurface(), nullptr);
    // The request holds twips: the rounded width of 10 pixels times 20 is 200.
    EXPECT_EQ(node->filterSurface()->requestedMode().scrollWidth, 200);
    set(s, "scrollRect", mvmplus::nullObjectAtom);
    EXPECT_EQ(get(s, "scrollRect"), mvmplus::nullObjectAtom);

    EXPECT_EQ(get(s, "scale9Grid"), mvmplus::nullObjectAtom);
    set(s, "scale9Grid", rectangle(10.5, 1, 20.26, 5));
    // 10.5 pixels times 20 is 210, so the half pixel survives in storage.
    EXPECT_EQ(node->scale9Grid().xmin, 210);
    // The right edge is 10.5 + 20.26 = 30.76 pixels, or 615.2 twips, kept as 615.
    EXPECT_EQ(node->scale9Grid().xmax, 615);
    // Reading goes back to whole pixels: 210 twips are 10.5 and read as 10, and the width of 405
    // twips is 20.25 and reads as 20.
    EXPECT_EQ(rectangleValues(get(s, "scale9Grid")), (std::vector<double> { 10, 1, 20, 5 }));
    set(s, "scale9Grid", mvmplus::nullObjectAtom);
    EXPECT_EQ(get(s, "scale9Grid"), mvmplus::nullObjectAtom);
}

// Covers the link between a script-made sprite and its node, then the sprite's own properties and
// where each is kept.
TEST_F(SpriteStage, AScriptMadeSpriteHasANodeOfItsOwnAndAnEmptySpriteHasZeroBounds)
{
    Atom s = sprite();
    SObject* node = SpriteObject::fromAtom(s)->node();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind(), SCharacter::kSprite);
    // The link runs both ways: the script object leads to its node, and the node leads back to the
    // same object.
    EXPECT_EQ(node->getScriptObject(), SpriteObject::fromAtom(s));
    SpriteObject* object = SpriteObject::fromAtom(s);
    using mvmplus::api::native::DisplayObject_getBounds;
    // Bounds are asked for once without a target and once relative to the sprite itself; with no
    // content, both give a rectangle of zeros.
    EXPECT_EQ(
        rectangleValues(DisplayObject_getBounds(object, nullptr)->toAtom()), (std::vector<double> { 0, 0, 0, 0 }));
    EXPECT_EQ(rectangleValues(DisplayObject_getBounds(object, object)->toAtom()), (std::vector<double> { 0, 0, 0, 0 }));

    EXPECT_EQ(get(s, "buttonMode"), mvmplus::falseAtom);
    set(s, "buttonMode", mvmplus::trueAtom);
    EXPECT_TRUE(SpriteObject::fromAtom(s)->buttonMode());
    EXPECT_EQ(get(s, "useHandCursor"), mvmplus::trueAtom);
    set(s, "useHandCursor", mvmplus::falseAtom);
    // The flag is kept as a property on the node. The fallback passed here is true, so reading
    // false proves that the value was stored and not merely missing.
    EXPECT_FALSE(node->getScriptBoolProperty("useHandCursor", true));
    Atom area = sprite();
    set(s, "hitArea", area);
    EXPECT_EQ(get(s, "hitArea"), area);
    // The hit area is reachable both as the script object that was assigned and as that object's
    // node.
    EXPECT_EQ(SpriteObject::fromAtom(s)->hitAreaNode(), SpriteObject::fromAtom(area)->node());
    EXPECT_EQ(get(s, "dropTarget"), mvmplus::nullObjectAtom);
}

// The transform is kept in the sound-stream record of the sprite's timeline; a sprite without a
// timeline reads the identity and keeps nothing.
TEST_F(SpriteStage, ASpritesSoundTransformIsKeptInItsTimelinesSoundStreamRecord)
{
    // Left without a timeline on purpose, to show next to the second sprite that an assignment to
    // it is accepted but not kept.
    Atom bare = sprite();
    Atom s = sprite();
    SObject* node = SpriteObject::fromAtom(s)->node();
    auto* timeline = new ScriptThread(&player);
    // The timeline and the node must point at each other: the timeline learns its root object
    // here, and the node gets its timeline on the next line.
    timeline->setRootObject(node);
    node->setThread(timeline);
    EXPECT_EQ(timeline->streamSound(), nullptr);
    // A plain read is enough to create the record: it was null just before and is present just
    // after, filled with the identity.
    Atom identity = hold(get(s, "soundTransform"));
    ASSERT_NE(timeline->streamSound(), nullptr);
    for (const char* name : { "volume", "leftToLeft", "rightToRight" })
        EXPECT_EQ(number(identity, name), 1) << name;
    // In the identity each side feeds itself at 1 and the cross terms are 0, so this one is
    // checked apart from the loop.
    EXPECT_EQ(number(identity, "rightToLeft"), 0);

    // Each value x 100, truncated, in the record's order: volume, leftToLeft, rightToLeft,
    // leftToRight, rightToRight.
    Atom transform = hold(construct(mvmplus::api::ClassNumber::SoundTransform, { number(0.505), number(0) }));
    set(transform, "leftToLeft", number(0.25));
    set(transform, "rightToLeft", number(0.5));
    set(transform, "leftToRight", number(0.75));
    set(transform, "rightToRight", number(0.999));
    set(s, "soundTransform", transform);
    set(bare, "soundTransform", transform);
    // Points into the timeline's record rather than at a copy, so the last check of the test sees
    // whatever a refused assignment would have changed.
    const int32_t* record = timeline->streamSound()->transform;
    // Truncation shows in two of the values: 0.505 x 100 is 50.5 and becomes 50, and 0.999 x 100
    // is 99.9 and becomes 99.
    EXPECT_EQ(std::vector<int32_t>(record, record + 5), (std::vector<int32_t> { 50, 25, 50, 75, 99 }));
    Atom seen = hold(get(s, "soundTransform"));
    // Reading builds a new object from the record; changing it does not change the sprite until it
    // is assigned back.
    EXPECT_NE(seen, transform);
    // The lost fraction does not return: 0.505 was kept as 50 and reads as 0.5, just as 0.999
    // reads as 0.99 below.
    EXPECT_DOUBLE_EQ(number(seen, "volume"), 0.5);
    EXPECT_DOUBLE_EQ(number(seen, "rightToLeft"), 0.5);
    EXPECT_DOUBLE_EQ(number(seen, "leftToRight"), 0.75);
    EXPECT_DOUBLE_EQ(number(seen, "rightToRight"), 0.99);
    // The same transform was assigned to the sprite without a timeline, yet its volume still reads
    // as 1.
    EXPECT_EQ(number(get(bare, "soundTransform"), "volume"), 1);

    EXPECT_EQ(errorOfSet(s, "soundTransform", mvmplus::nullObjectAtom, mvmplus::kClassTypeError),
        mvmplus::kErrorNullParameter);
    // The null is refused before anything is written, so the volume stored earlier is still 50.
    EXPECT_EQ(record[0], 50);
}

// Follows a blend mode through an accepted name, a wrongly cased one, a null and the one name that
// does not read back.
TEST_F(SpriteStage, BlendModesAreNamedExactlyAndOpaqueReadsAsNull)
{
    Atom s = sprite();
    EXPECT_EQ(text(get(s, "blendMode")), "normal");
    set(s, "blendMode", stringAtom("multiply"));
    EXPECT_EQ(text(get(s, "blendMode")), "multiply");
    // Matching is case-sensitive, so the capital letter is enough for a refusal, and the mode set
    // before stays in force.
    EXPECT_EQ(errorOfSet(s, "blendMode", stringAtom("Normal"), mvmplus::kClassArgumentError),
        mvmplus::kErrorParameterNotAccepted);
    EXPECT_EQ(text(get(s, "blendMode")), "multiply");
    EXPECT_EQ(
        errorOfSet(s, "blendMode", mvmplus::nullStringAtom, mvmplus::kClassTypeError), mvmplus::kErrorNullParameter);
    set(s, "blendMode", stringAtom("opaque"));
    // The name is accepted but has no name on the way out: it is stored as mode 0, which reads as
    // a null string.
    EXPECT_EQ(get(s, "blendMode"), mvmplus::nullStringAtom);
    EXPECT_EQ(SpriteObject::fromAtom(s)->node()->blendMode(), 0);
}

// Looks at which filter values are accepted and at what makes cacheAsBitmap read true.
TEST_F(SpriteStage, FiltersMustBeBitmapFiltersAndFiltersOrARequestMakeTheObjectCache)
{
    Atom s = sprite();
    auto* values = mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(1);
    Atom element = stringAtom("x");
    // An array holding a string is still an array, so the refusal that follows comes from looking
    // at its elements.
    values->push(&element, 1);
    EXPECT_EQ(errorOfSet(s, "filters", values->toAtom(), mvmplus::kClassArgumentError), kErrorParameterWrongType);
    set(s, "filters", mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0)->toAtom());
    // An empty list is a valid value but applies no filter, so it does not switch caching on.
    EXPECT_EQ(get(s, "cacheAsBitmap"), mvmplus::falseAtom);
    set(s, "filters", mvmplus::nullObjectAtom);
    // Null clears the filters, and reading them then gives an empty array rather than null.
    EXPECT_EQ(number(get(s, "filters"), "length"), 0);

    set(s, "cacheAsBitmap", mvmplus::trueAtom);
    EXPECT_EQ(get(s, "cacheAsBitmap"), mvmplus::trueAtom);
    set(s, "cacheAsBitmap", mvmplus::falseAtom);
    EXPECT_EQ(get(s, "cacheAsBitmap"), mvmplus::falseAtom);
}

TEST_F(SpriteStage, AnOpaqueBackgroundKeepsTheLow24BitsAndNullOrUndefinedClearsIt)
{
    Atom s = sprite();
    // Having no background reads as null, which keeps it distinct from any colour number.
    EXPECT_EQ(get(s, "opaqueBackground"), mvmplus::nullObjectAtom);
    set(s, "opaqueBackground", number(static_cast<double>(0xFF123456u)));
    // The mask drops the top byte: 0xFF123456 becomes 0x123456.
    EXPECT_EQ(mvmplus::atomToNumber(get(s, "opaqueBackground")), 0x123456);
    set(s, "opaqueBackground", mvmplus::undefinedAtom);
    EXPECT_EQ(get(s, "opaqueBackground"), mvmplus::nullObjectAtom);
    set(s, "opaqueBackground", number(0xABCDEF));
    set(s, "opaqueBackground", mvmplus::nullObjectAtom);
    EXPECT_EQ(get(s, "opaqueBackground"), mvmplus::nullObjectAtom);

    // A number is refused because the property takes an object; the same property accepts a
    // Rectangle next.
    EXPECT_EQ(errorOfSet(s, "metaData", number(3), mvmplus::kClassTypeError), mvmplus::kErrorInvalidParameter);
    Atom data = construct(mvmplus::api::ClassNumber::Rectangle);
    set(s, "metaData", data);
    // The very object assigned comes back, not a copy.
    EXPECT_EQ(get(s, "metaData"), data);
}

// Keeps the number metrics it is given while it streams.
class MetricSink final : public TelemetrySink {
public:
    // Time stands still at 0 and spans are ignored, which leaves the number metrics as the sink's
    // only record.
    uint64_t currentTime() override { return 0; }
    void reportSpan(const char*, uint64_t, bool, int) override { }
    // Writes label and value as one string. std::to_string prints six decimals, so 0.01 is
    // recorded as 0.010000, the form the frame-rate test expects.
    void reportNumberMetric(const char* label, double value) override
    {
        metrics.push_back(std::string(label) + "=" + std::to_string(value));
    }
    std::vector<std::string> metrics;
};

// Separates two things: the matrix kept on the node, and the matrix a script may see, which also
// needs caching to be requested.
TEST_F(SpriteStage, TheCacheMatrixShowsWhileCachingIsRequestedAndASingularOneIsRefused)
{
    Atom s = sprite();
    SObject* node = SpriteObject::fromAtom(s)->node();
    // The b and c terms are 0, so the determinant is a x d: 1 for the first matrix (2 x 0.5) and 0
    // for the refused one (0 x 1).
    auto matrix = [&](double a, double d, double tx) {
        return construct(
            mvmplus::api::ClassNumber::Matrix, { number(a), number(0), number(0), number(d), number(tx), number(0) });
    };
    set(s, "cacheAsBitmapMatrix", matrix(2, 0.5, 10));
    ASSERT_NE(node->cacheAsBitmapMatrix(), nullptr);
    // The node already holds the matrix, but the property reads null until cacheAsBitmap is set.
    EXPECT_EQ(get(s, "cacheAsBitmapMatrix"), mvmplus::nullObjectAtom);
    set(s, "cacheAsBitmap", mvmplus::trueAtom);
    Atom read = get(s, "cacheAsBitmapMatrix");
    EXPECT_EQ(number(read, "a"), 2);
    EXPECT_EQ(number(read, "d"), 0.5);
    EXPECT_EQ(number(read, "tx"), 10);
    EXPECT_EQ(errorOfSet(s, "cacheAsBitmapMatrix", matrix(0, 1, 0), mvmplus::kClassArgumentError),
        mvmplus::kErrorInvalidParameter);
    // A refused matrix does not leave the earlier one in place: the error is raised and the stored
    // matrix is gone as well.
    EXPECT_EQ(node->cacheAsBitmapMatrix(), nullptr);
    EXPECT_EQ(get(s, "cacheAsBitmapMatrix"), mvmplus::nullObjectAtom);
    set(s, "cacheAsBitmapMatrix", matrix(1, 1, 0));
    set(s, "cacheAsBitmapMatrix", mvmplus::nullObjectAtom);
    EXPECT_EQ(node->cacheAsBitmapMatrix(), nullptr);
}

TEST_F(SpriteStage, TheFrameRateIsClampedAndRestartsThePlayTimer)
{
    Atom st = stage()->toAtom();
    MetricSink sink;
    // Attached but not yet enabled, so the rates set in the loop must leave no metric behind.
    player.setTelemetry(&sink);
    struct Case {
        double set;
        double read;
    };
    // Values are held between 0.01 and 1000. NaN compares false with any limit, so it needs
    // handling of its own to end at 0.01. The case of 24 comes last because the period check after
    // the loop relies on it.
    for (const Case& c : { Case { 0, 0.01 }, Case { -3, 0.01 }, Case { std::numeric_limits<double>::quiet_NaN(), 0.01 },
             Case { 5000, 1000 }, Case { 1000, 1000 }, Case { 24, 24 } }) {
        set(st, "frameRate", number(c.set));
        EXPECT_EQ(number(st, "frameRate"), c.read) << c.set;
    }
    // The last case set 24 frames per second, and 1000 / 24 is about 41.6667 ms; this shows that
    // the rate reached the root movie and not just the stage's getter.
    EXPECT_NEAR(rootMovie->framePeriod(), 41.6667, 1e-4);
    // The new rate goes to the telemetry peer only while one is attached.
    EXPECT_TRUE(sink.metrics.empty());
    // From here on the sink takes metrics, so the next assignment is the first one to be recorded.
    sink.enabled = 1;
    set(st, "frameRate", number(0));
    // The metric carries the clamped rate: 0 was assigned and 0.01 is reported.
    EXPECT_EQ(sink.metrics, (std::vector<std::string> { ".mw.framerate=0.010000" }));
    // The sink is a local variable, so the player must let go of it before the test returns.
    player.setTelemetry(nullptr);
}

// Uses the player's own entry point instead of the fixture's stage(), to show that a display list
// has a single stage object.
TEST_F(SpriteStage, ThePlayersEntryMakesTheStageOfADisplayListOnce)
{
    mvmplus::BaseObject* made = core->eventDispatch().createStageObject(toplevel, &displayList);
    // The entry returns the base type, hence the cast. Storing the result in the fixture makes
    // stage() return this object instead of creating another.
    madeStage = dynamic_cast<StageObject*>(made);
    ASSERT_NE(madeStage, nullptr);
    EXPECT_EQ(madeStage->stageDisplayList(), &displayList);
    // The display list's root node is the stage's node, so looking up the node's script object
    // finds the stage.
    EXPECT_EQ(DisplayObject::fromNode(displayList.getRoot()), madeStage);
    EXPECT_EQ(core->eventDispatch().createStageObject(toplevel, &displayList), made);
    // Without a display list there is nothing to make a stage for, and the entry answers null.
    EXPECT_EQ(core->eventDispatch().createStageObject(toplevel, nullptr), nullptr);
}

TEST_F(SpriteStage, AlignmentLettersAreFoldedAndScaleModeNamesMatchExactly)
{
    Atom st = stage()->toAtom();
    struct Case {
        const char* set;
        const char* read;
    };
    // Letters are taken in any case and order and written back with top or bottom first: "RB"
    // reads "BR". Other letters are skipped, so "TxL" reads "TL", and an empty string is a valid
    // alignment with no letters.
    for (const Case& c : { Case { "tl", "TL" }, Case { "RB", "BR" }, Case { "TxL", "TL" }, Case { "", "" } }) {
        set(st, "align", stringAtom(c.set));
        EXPECT_EQ(text(get(st, "align")), c.read) << c.set;
    }
    // Null is not treated like the empty string accepted above; it raises an error.
    EXPECT_EQ(errorOfSet(st, "align", mvmplus::nullStringAtom, mvmplus::kClassTypeError), mvmplus::kErrorNullParameter);

    EXPECT_EQ(text(get(st, "scaleMode")), "showAll");
    // Unlike the alignment, the scale mode's name is not folded: "NOSCALE" is refused and
    // "noScale" is accepted.
    EXPECT_EQ(errorOfSet(st, "scaleMode", stringAtom("NOSCALE"), mvmplus::kClassArgumentError),
        mvmplus::kErrorParameterNotAccepted);
    set(st, "scaleMode", stringAtom("noScale"));
    EXPECT_EQ(text(get(st, "scaleMode")), "noScale");
    // The mode occupies the low four bits of the flags, so the mask is needed before comparing.
    EXPECT_EQ(displayList.scaleModeFlags() & 0xf, DisplayList::NoScale);

    set(st, "color", number(0x336699));
    // The colour reads back with its top byte filled: 0x336699 becomes 0xFF336699. That is
    // 4281558681, too large for a signed 32-bit integer, so it is compared as a double.
    EXPECT_EQ(mvmplus::atomToNumber(get(st, "color")), static_cast<double>(0xFF336699u));
}

// The property shows only the base name of a quality; the linear and automatic variants have to be
// checked on the player.
TEST_F(SpriteStage, QualityNamesAreFoldedAndReadBackWithoutTheirAutomaticAndLinearVariants)
{
    Atom st = stage()->toAtom();
    EXPECT_EQ(text(get(st, "quality")), "HIGH");
    struct Case {
        const char* set;
        const char* read;
    };
    // The lookup ignores case, and several names share one reading: both "16x16linear" and "ultra"
    // read "16X16", and "AutoLow" reads "LOW".
    for (const Case& c : { Case { "best", "BEST" }, Case { "16x16linear", "16X16" }, Case { "ultra", "16X16" },
             Case { "AutoLow", "LOW" }, Case { "medium", "MEDIUM" }, Case { "8X8", "8X8" }, Case { "High", "HIGH" } }) {
        set(st, "quality", stringAtom(c.set));
        EXPECT_EQ(text(get(st, "quality")), c.read) << c.set;
    }
    set(st, "quality", stringAtom("16X16LINEAR"));
    EXPECT_TRUE(player.linearQuality());
    set(st, "quality", stringAtom("autohigh"));
    EXPECT_TRUE(player.autoQuality());
    // Choosing an automatic quality also ends the linear variant set just before.
    EXPECT_FALSE(player.linearQuality());
    EXPECT_EQ(
        errorOfSet(st, "quality", mvmplus::nullStringAtom, mvmplus::kClassTypeError), mvmplus::kErrorNullParameter);
}

// Invalidation is collected by calling security context and is taken by whoever prepares the
// repaint.
TEST_F(SpriteStage, InvalidateAsksForOneRenderOfTheCallersContentBeforeTheNextRepaint)
{
    Atom st = stage()->toAtom();
    callMethod(st, "invalidate");
    callMethod(st, "invalidate");
    std::vector<SecurityContext*> invalidating;
    core->eventDispatch().takeInvalidatingContexts(stage(), invalidating);
    // Two calls from the same context leave a single entry, so its content is rendered once.
    EXPECT_EQ(invalidating, std::vector<SecurityContext*> { owner.get() });
    // Taken once: the next repaint asks for no render.
    invalidating.clear();
    // The list was emptied by hand first, so anything found now would have to come from a request
    // that was not used up.
    core->eventDispatch().takeInvalidatingContexts(stage(), invalidating);
    EXPECT_TRUE(invalidating.empty());
}

// Two kinds of refusal: members a display object has but the stage does not support, and settings
// reserved for the stage's owner.
TEST_F(SpriteStage, TheStageRefusesInheritedSettersWhateverTheValueAndChecksItsOwner)
{
    Atom st = stage()->toAtom();
    double x = number(st, "x");
    // The same number is assigned to members of different types, such as "name" and "visible"; the
    // error is the stage's own, so the value's type does not decide the outcome.
    for (const char* name : { "x", "alpha", "visible", "width", "name", "tabIndex", "mouseEnabled" })
        EXPECT_EQ(errorOfSet(st, name, number(x), mvmplus::kClassIllegalOperationError), kErrorStageMemberUnimplemented)
            << name;
    EXPECT_EQ(errorOfSet(st, "filters", mvmplus::nullObjectAtom, mvmplus::kClassIllegalOperationError),
        kErrorStageMemberUnimplemented);
    // The getters still answer although the setters refuse.
    EXPECT_EQ(number(st, "width"), 0);
    // This member reads null, and the assignment on the next line is accepted without an error,
    // unlike the setters above.
    EXPECT_EQ(get(st, "constructor"), mvmplus::nullObjectAtom);
    set(st, "constructor", number(1));

    // Code of another site may not reach the settings the stage's owner keeps.
    SecurityOrigin otherOrigin;
    otherOrigin.kind = 2;
    otherOrigin.url.set("http://b.example/");
    SecurityContext other(
        &player.securityContexts(), nullptr, "http://b.example/b.mov", 10, 1, false, &otherOrigin, &otherOrigin);
    // The stage was made while the fixture's owner was current; only the caller changes here.
    player.securityContexts().setCurrent(&other);
    // Reading is guarded for this member too, not just writing.
    mvmplus::Exception* thrown = thrownBy([&] { get(st, "scaleMode"); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError));
    EXPECT_EQ(errorIdOf(thrown), kErrorSandboxStageAccess);
    EXPECT_EQ(errorOfSet(st, "frameRate", number(12), mvmplus::kClassSecurityError), kErrorSandboxStageAccess);
    // Reading the frame rate is allowed even to the other site. The value is still the movie's
    // initial 24, so the refused 12 had no effect.
    EXPECT_EQ(number(st, "frameRate"), 24);
    // The other context is a local variable, so the owner must be current again before the test
    // returns.
    player.securityContexts().setCurrent(owner.get());
}

TEST_F(SpriteStage, OrientationAspectRatioAndFocusDirectionsMustBeAcceptedNames)
{
    Atom st = stage()->toAtom();
    Atom stageClass = toplevel->apiClass(mvmplus::api::ClassNumber::Stage)->toAtom();
    // Compared with the player's own answer rather than a fixed value, because support depends on
    // whether this is the primary player.
    EXPECT_EQ(get(stageClass, "supportsOrientationChange"), mvmplus::booleanAtom(player.isPrimary()));
    EXPECT_EQ(errorOfCall(st, "setOrientation", { stringAtom("unknown") }, mvmplus::kClassArgumentError),
        mvmplus::kErrorInvalidParameter);
    // The refused name left the orientation as it was.
    EXPECT_EQ(text(get(st, "orientation")), "default");
    callMethod(st, "setOrientation", { stringAtom("rotatedLeft") });
    EXPECT_EQ(text(get(st, "orientation")), "rotatedLeft");

    // Null is refused here with an argument error, not with the type error the string properties
    // in the tests above raise for null.
    EXPECT_EQ(errorOfCall(st, "setAspectRatio", { mvmplus::nullStringAtom }, mvmplus::kClassArgumentError),
        mvmplus::kErrorInvalidParameter);
    callMethod(st, "setAspectRatio", { stringAtom("landscape") });

    Atom s = sprite();
    EXPECT_EQ(errorOfCall(st, "assignFocus", { s, stringAtom("left") }, mvmplus::kClassArgumentError),
        mvmplus::kErrorInvalidParameter);
    // The direction is checked before the focus moves, so the failed call leaves nothing focused.
    EXPECT_EQ(get(st, "focus"), mvmplus::nullObjectAtom);
    callMethod(st, "assignFocus", { s, stringAtom("none") });
    // The sprite was never added to the stage, and it still takes the focus.
    EXPECT_EQ(get(st, "focus"), s);
    EXPECT_EQ(callMethod(st, "isFocusInaccessible"), mvmplus::falseAtom);
}

TEST_F(SpriteStage, DragsGoToThePlayerWithTheirBoundsInWholePixels)
{
    Atom s = sprite();
    SObject* node = SpriteObject::fromAtom(s)->node();
    // Off the display list no drag starts.
    callMethod(s, "startDrag", {});
    EXPECT_TRUE(host.starts.empty());
    // From here the sprite is on the display list, so the drags that follow reach the host.
    callMethod(stage()->toAtom(), "addChild", { s });
    using Start = RecordingHost::Start;
    // A rectangle with negative sizes: the edges are 100 - 100 = 0 and 50 - 50 = 0, and they are
    // passed on without being put in order.
    callMethod(s, "startDrag", { mvmplus::falseAtom, rectangle(100, 50, -100, -50) });
    callMethod(s, "startDrag", { mvmplus::trueAtom });
    // The edges are summed first and then cut to whole pixels: 1.9 + 10.5 = 12.4 gives 12. A NaN
    // height makes the bottom edge NaN, which becomes 0.
    callMethod(s, "startDrag", { mvmplus::falseAtom, rectangle(1.9, 2.9, 10.5, std::nan("")) });
    // Cutting goes towards zero: -1.5 becomes -1, and the right edge -1.5 + 3 = 1.5 becomes 1.
    callMethod(s, "startTouchDrag", { number(4), mvmplus::trueAtom, rectangle(-1.5, 0, 3, 3) });
    // A negative id names no touch point.
    callMethod(s, "startTouchDrag", { number(-1) });
    // Five calls made on the display list give four entries, since the negative touch id is
    // dropped. Mouse drags carry -1 as their touch point, and a drag without a rectangle has
    // hasBounds false and zero edges.
    EXPECT_EQ(host.starts,
        (std::vector<Start> { { node, -1, false, true, 100, 50, 0, 0 }, { node, -1, true, false, 0, 0, 0, 0 },
            { node, -1, false, true, 1, 2, 12, 0 }, { node, 4, true, true, -1, 0, 1, 3 } }));
    callMethod(s, "stopTouchDrag", { number(4) });
    callMethod(s, "stopTouchDrag", { number(-2) });
    callMethod(s, "stopDrag");
    // The stop for id -2 is dropped, and the -1 at the end comes from stopDrag, not from a touch
    // point.
    EXPECT_EQ(host.stops, (std::vector<int32_t> { 4, -1 }));
}

TEST_F(SpriteStage, TheStageSizeIsTheHostViewsUnlessSetExplicitly)
{
    Atom st = stage()->toAtom();
    EXPECT_EQ(number(st, "stageWidth"), 320);
    EXPECT_EQ(number(st, "stageHeight"), 200);
    // Sets the width alone, to show that width and height fall back to the host's view
    // independently: the height remains 200.
    displayList.explicitStageWidth = 640;
    EXPECT_EQ(number(st, "stageWidth"), 640);
    EXPECT_EQ(number(st, "stageHeight"), 200);
}

TEST_F(SpriteStage, TheFullScreenSizeIsTheViewsInPointsAndTheSourceRectangleIsKeptInWholePixels)
{
    Atom st = stage()->toAtom();
    // The host view of 320 x 200 pixels at scale 2.
    EXPECT_EQ(number(st, "fullScreenWidth"), 160);
    // The 200 pixels of the view divided by the host's screen scale of 2.
    EXPECT_EQ(number(st, "fullScreenHeight"), 100);

    EXPECT_EQ(get(st, "fullScreenSourceRect"), mvmplus::nullObjectAtom);
    set(st, "fullScreenSourceRect", rectangle(1.5, 2.4, 100.2, 50));
    // Rounded to the nearest pixel: 1.5 goes to 2, 2.4 to 2 and 100.2 to 100.
    EXPECT_EQ(rectangleValues(get(st, "fullScreenSourceRect")), (std::vector<double> { 2, 2, 100, 50 }));
    set(st, "fullScreenSourceRect", rectangle(0, 0, -1, 10));
    // A negative size is not an error; it leaves no source rectangle, just as null does.
    EXPECT_EQ(get(st, "fullScreenSourceRect"), mvmplus::nullObjectAtom);
    set(st, "fullScreenSourceRect", rectangle(0, 0, 10, 10));
    set(st, "fullScreenSourceRect", mvmplus::nullObjectAtom);
    // After null the display list itself holds an empty rectangle, which is what the script
    // property reads as null.
    EXPECT_TRUE(displayList.fullScreenSourceRect().isEmpty());
}

// Remote content does not pass the script-access test, so it may not go full screen; the
// application's own content may, and "normal" is always allowed. (The administrator's switch, from
// which trusted and application code is exempt, is in the window's rules below.)
TEST_F(SpriteStage, FullScreenRequestsFollowTheCallersOrigin)
{
    Atom st = stage()->toAtom();
    // Replaces the caller after the stage was made by the fixture's owner, so the requests below
    // are judged by the remote origin.
    makeRemoteContext();
    mvmplus::Exception* thrown = thrownBy([&] { set(st, "displayState", stringAtom("fullScreen")); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError));
    EXPECT_EQ(errorIdOf(thrown), kErrorFullScreenNotAllowed);
    // Leaving full screen is permitted to the same caller that was just refused entry.
    EXPECT_EQ(thrownBy([&] { set(st, "displayState", stringAtom("normal")); }), nullptr);

    // Changes the origin in place, under the context that is already current, so the same caller
    // now counts as application content.
    remoteOrigin.kind = kSandboxApplication;
    remoteOrigin.isApplication = true;
    EXPECT_EQ(thrownBy([&] { set(st, "displayState", stringAtom("fullScreen")); }), nullptr);
    EXPECT_EQ(text(get(st, "displayState")), "fullScreen");
    set(st, "displayState", stringAtom("normal"));
    EXPECT_EQ(text(get(st, "displayState")), "normal");
    // An unknown state name raises an argument error, even for a caller who may go full screen.
    EXPECT_EQ(
        errorIdOf(thrownBy([&] { set(st, "displayState", stringAtom("big")); })), mvmplus::kErrorParameterNotAccepted);
}

// A table of single requests against the window's rules, followed by the player-wide permissions
// and the worker's adapter.
TEST(PlatformStageAdapter, DisplayStateRequestsAreRefusedByTheWindowsRules)
{
    using State = PlatformStageAdapter::DisplayState;
    struct Case {
        const char* name;
        // The flags stand in this order: settings dialog open, full screen disabled by the
        // administrator, interactive full screen disabled, script access allowed. Thus { false,
        // true, false, true } is the administrator's ban for a caller with script access.
        DisplayStateRequest request;
        bool changing;
        State state;
        // Either 0 for an accepted request or the id of the error to raise.
        int32_t answer;
    } cases[] = {
        { "allowed", { false, false, false, true }, false, PlatformStageAdapter::kFullScreen, 0 },
        { "no script access", { false, false, false, false }, false, PlatformStageAdapter::kFullScreen, 2152 },
        { "settings dialog", { true, false, false, true }, false, PlatformStageAdapter::kNormal, 2152 },
        { "changing to full screen", { false, false, false, true }, true, PlatformStageAdapter::kFullScreen, 2152 },
        { "changing, same state", { false, false, false, true }, true, PlatformStageAdapter::kNormal, 0 },
        { "administrator", { false, true, false, true }, false, PlatformStageAdapter::kFullScreen, 2152 },
        { "administrator, interactive", { false, true, false, true }, false,
            PlatformStageAdapter::kFullScreenInteractive, 0 },
        { "interactive disabled", { false, false, true, true }, false, PlatformStageAdapter::kFullScreenInteractive,
            2152 },
        { "normal despite everything", { false, true, true, false }, false, PlatformStageAdapter::kNormal, 0 },
    };
    for (const Case& c : cases) {
        // A new adapter for each case, so that it starts in the normal state and no earlier
        // request shows through.
        WindowedStageAdapter adapter;
        adapter.setChangingDisplayState(c.changing);
        EXPECT_EQ(adapter.setDisplayState(c.state, c.request), c.answer) << c.name;
        // A refusal must leave the state at normal. The settings-dialog case refuses even a
        // request for normal, whereas the last case shows the other bans giving way to it.
        EXPECT_EQ(adapter.displayState(), c.answer ? PlatformStageAdapter::kNormal : c.state) << c.name;
    }
    // Without the player's permissions nothing but "normal" goes through.
    WindowedStageAdapter adapter;
    // Takes away both permissions at once, the plain full-screen one and the interactive one.
    adapter.setFullScreenPermissions(false, false);
    DisplayStateRequest request;
    // With script access granted, the refusals that follow can come only from the missing
    // permissions.
    request.scriptAccessAllowed = true;
    EXPECT_EQ(adapter.setDisplayState(PlatformStageAdapter::kFullScreen, request), 2152);
    EXPECT_EQ(adapter.setDisplayState(PlatformStageAdapter::kFullScreenInteractive, request), 2152);
    EXPECT_FALSE(adapter.allowsFullScreen(false));
    // A worker's stage has no window to change.
    EXPECT_EQ(WorkerStageAdapter().setDisplayState(PlatformStageAdapter::kNormal, request), 3200);
}

TEST(PlatformStageAdapter, TheFullScreenSizeFollowsTheAspectRatioTheWindowKeeps)
{
    struct Case {
        // The kept aspect ratio decides which side comes first: "landscape" turns 640 x 1136 at
        // scale 2 into 568 x 320, "portrait" puts the shorter side first, and "any" keeps the
        // given order.
        const char* aspectRatio;
        int32_t width, height;
        double scale;
        uint32_t fullWidth, fullHeight;
    } cases[] = {
        { "landscape", 640, 1136, 2, 568, 320 },
        { "portrait", 640, 1136, 2, 320, 568 },
        { "portrait", 1136, 640, 2, 320, 568 },
        { "any", 1136, 640, 2, 568, 320 },
        // Halves go to the even neighbour.
        { "any", 5, 3, 2, 2, 2 },
        { "any", 320, 200, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.aspectRatio << " " << c.width << "x" << c.height);
        WindowedStageAdapter adapter;
        adapter.setAspectRatio(c.aspectRatio);
        // Starting from 99 shows that both outputs are written even when the scale is 0, where the
        // expected size is 0 x 0.
        uint32_t width = 99;
        uint32_t height = 99;
        adapter.fullScreenSize(c.width, c.height, c.scale, width, height);
        EXPECT_EQ(width, c.fullWidth);
        EXPECT_EQ(height, c.fullHeight);
    }
    // A source rectangle from newer content than version 16 is ignored by the main player's window.
    EXPECT_TRUE(WindowedStageAdapter().appliesSourceRect(16));
    // 16 is the last version whose source rectangle the window applies, so 17 is tested right
    // beside it; the worker's adapter has no such limit at 30.
    EXPECT_FALSE(WindowedStageAdapter().appliesSourceRect(17));
    EXPECT_TRUE(WorkerStageAdapter().appliesSourceRect(30));
}

// The HTML loader is a sprite that shows nothing: its size reads 0 and its setters leave the
// sprite's own size alone; it reports no HTML or PDF support and never loads.
TEST_F(SpriteStage, TheHtmlLoaderAnswersFixedValues)
{
    mvmplus::ClassClosure* loaderClass = toplevel->apiClass(mvmplus::api::ClassNumber::HTMLLoader);
    // Held with the sprites because the loader is one, so the fixture can destroy its node in the
    // same way.
    Atom loader = sprites.add(construct(mvmplus::api::ClassNumber::HTMLLoader));
    toplevel->setPublicProperty(loader, "width", mvmplus::numberAtom(core.get(), 300));
    EXPECT_EQ(number(loader, "width"), 0);
    // Had the inherited width setter run, the scale would be the place to show it.
    EXPECT_EQ(number(loader, "scaleX"), 1) << "the inherited size is not changed";
    EXPECT_EQ(number(loaderClass->toAtom(), "pdfCapability"), 3201);
    EXPECT_EQ(number(loaderClass->toAtom(), "swfCapability"), 3221);
    EXPECT_EQ(get(loaderClass->toAtom(), "isSupported"), mvmplus::falseAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(callStatic(mvmplus::api::ClassNumber::HTMLLoader, "createRootWindow", {})));
    // The call returns without an error, but nothing is loaded: the flag stays false and there is
    // no location.
    callMethod(loader, "loadString", { stringAtom("<p>page</p>") });
    EXPECT_EQ(get(loader, "loaded"), mvmplus::falseAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(loader, "location")));
}

// A stage display offering a number of stage video planes.
class PlanesDisplay final : public PlayerDisplay {
public:
    // The number of planes is fixed for the life of the display, so a test changes it by attaching
    // another display. This one names no view, which separates the list itself from the nodes a
    // view keeps.
    explicit PlanesDisplay(int32_t planes)
        : m_planes(planes)
    {
    }
    void repaint() override { }
    int32_t stageVideoPlaneCount() const override { return m_planes; }

private:
    int32_t m_planes;
};

TEST_F(SpriteStage, StageVideosListOneStageVideoForEachPlaneOfTheWindowAndAreKeptWhileTheirNumberHolds)
{
    Atom stageAtom = stage()->toAtom();
    // Reads the property anew on each call, because the tests below depend on whether the stage
    // returns the same vector or builds another.
    auto videosOf = [&]() {
        return static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(get(stageAtom, "stageVideos")));
    };
    EXPECT_EQ(videosOf()->getLength(), 0u) << "a player without a stage display offers none";

    player.attachStage(std::make_unique<PlanesDisplay>(1), nullptr);
    mvmplus::TypedVectorObject* one = videosOf();
    ASSERT_EQ(one->getLength(), 1u);
    auto* first = dynamic_cast<StageVideoObject*>(mvmplus::atomObject(one->getUintProperty(0)));
    ASSERT_NE(first, nullptr) << "a StageVideo";
    EXPECT_EQ(videosOf(), one) << "the same vector while the number of planes holds";

    player.attachStage(std::make_unique<PlanesDisplay>(2), nullptr);
    mvmplus::TypedVectorObject* two = videosOf();
    EXPECT_NE(two, one);
    ASSERT_EQ(two->getLength(), 2u);
    // Growing from one plane to two does not extend the old list: even the first entry is a new
    // object.
    EXPECT_NE(mvmplus::atomObject(two->getUintProperty(0)), first) << "made again for the new planes";
    EXPECT_NE(mvmplus::atomObject(two->getUintProperty(0)), mvmplus::atomObject(two->getUintProperty(1)));
    player.attachStage(nullptr, nullptr);
}

// A stage display whose view shows the stage's display list.
class ViewedDisplay final : public PlayerDisplay {
public:
    // Keeps a reference to the view and does not own it. A test must therefore detach the display
    // before its view goes out of scope, which is why these tests end with attachStage(nullptr,
    // nullptr).
    ViewedDisplay(View& view, int32_t planes)
        : m_view(view)
        , m_planes(planes)
    {
    }
    void repaint() override { }
    DisplayList* displayList() const override { return m_view.displayList(); }
    int32_t stageVideoPlaneCount() const override { return m_planes; }
    // Naming the view here is what lets the stage's videos be registered with it and get their
    // hidden nodes.
    View* stageView() const override { return &m_view; }

private:
    View& m_view;
    int32_t m_planes;
};

// Attaches the context before the display, and the display before the property is read, because
// the reading makes the stage videos. Each failure returns null, so callers assert on the result.
StageVideoObject* SpriteStage::viewedStageVideo(View& view, bool withContext, std::vector<std::string>* states)
{
    if (withContext) {
        auto context
            = std::make_unique<MemoryDisplayContext>(DisplayContext::Kind::CpuScreen, 64, 48, PixelBuffer::kARGB32);
        if (!context->initialise())
            return nullptr;
        // The local pointer gives the context up here; from now on it belongs to the view's side.
        view.attachDisplayContext(context.release());
    }
    // Exactly one plane is offered, which is what makes the list's single entry the one to return.
    player.attachStage(std::make_unique<ViewedDisplay>(view, 1), nullptr);
    auto* videos = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(get(stage()->toAtom(), "stageVideos")));
    auto* video = videos->getLength() == 1
        ? dynamic_cast<StageVideoObject*>(mvmplus::atomObject(videos->getUintProperty(0)))
        : nullptr;
    if (!video)
        return nullptr;
    // Callers keep only a raw pointer, which the collector does not see, so the object is held for
    // the rest of the test.
    hold(video->toAtom());
    if (states) {
        // The listener keeps the address of the caller's vector. A release also raises the event,
        // so the vector has to outlive the view. The event object is the first argument after the
        // receiver, argv[1].
        Atom listener = nativeFunction([states, this](int32_t, Atom* argv) {
            states->push_back(text(get(argv[1], "status")) + " " + text(get(argv[1], "colorSpace")));
            return mvmplus::undefinedAtom;
        });
        video->addEventListener(string("renderState"), mvmplus::atomObject(listener), false, 0, false);
    }
    return video;
}

// The player's view keeps the stage videos: their hidden nodes lie under the stage root where
// scripts do not list them, a plane taken from one leaves the view's slot, and a new number of
// planes releases them and takes the nodes off.
TEST_F(SpriteStage, TheViewsStageVideosHaveTheirHiddenNodesUnderTheStageRoot)
{
    Atom stageAtom = stage()->toAtom();
    Atom child = sprite();
    callMethod(stageAtom, "addChild", { child });
    View view(&player, &displayList);
    player.attachStage(std::make_unique<ViewedDisplay>(view, 1), nullptr);
    auto* videos = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(get(stageAtom, "stageVideos")));
    ASSERT_EQ(videos->getLength(), 1u);
    auto* video = dynamic_cast<StageVideoObject*>(mvmplus::atomObject(videos->getUintProperty(0)));
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(view.stageVideos().size(), 1u);
    // The view lists entries by a base class, so the script object is converted before the
    // addresses are compared.
    EXPECT_EQ(view.stageVideos()[0], static_cast<StageVideoEntry*>(video));
    SObject* node = video->videoNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->parent(), displayList.getRoot()) << "under the stage root";
    EXPECT_FALSE(node->isVisible());
    // The root now has the hidden node as well as the added sprite, yet the count and the child
    // indexes seen by scripts include the sprite alone.
    EXPECT_EQ(number(stageAtom, "numChildren"), 1) << "scripts do not list it";
    EXPECT_EQ(stage()->getChildAt(0), DisplayObject::fromAtom(child));
    EXPECT_EQ(get(stageAtom, "stageVideos"), videos->toAtom()) << "the same vector while the number holds";

    // Dropping the plane of the first stage video empties the view's plane slot.
    SystemVideoPlane plane(&view);
    view.setFirstPlane(&plane);
    // The plane was put into the view's slot directly, so its disappearance shows that clearing
    // the first stage video's plane also updates the view.
    video->setPlane(nullptr);
    EXPECT_EQ(view.firstPlane(), nullptr);

    player.attachStage(std::make_unique<ViewedDisplay>(view, 2), nullptr);
    auto* two = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(get(stageAtom, "stageVideos")));
    ASSERT_EQ(two->getLength(), 2u);
    // The old object is still reachable from this pointer, but it has lost its node; the node
    // outlives that and can be asked for its parent.
    EXPECT_EQ(video->videoNode(), nullptr) << "the old one was released";
    EXPECT_EQ(node->parent(), nullptr) << "and its node taken off the root";
    // The view lists the two new entries, not three, so the old one was removed from its list.
    EXPECT_EQ(view.stageVideos().size(), 2u);
    EXPECT_EQ(number(stageAtom, "numChildren"), 1);
    player.attachStage(nullptr, nullptr);
}

// A reset of the player's movies releases the window's stage videos: each one's node leaves the
// stage root and its "renderState" says "unavailable"; the stage then gets new ones.
TEST_F(SpriteStage, AMovieResetReleasesTheWindowsStageVideos)
{
    Atom stageAtom = stage()->toAtom();
    View view(&player, &displayList);
    player.attachStage(std::make_unique<ViewDisplay>(view), nullptr);
    auto* videos = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(get(stageAtom, "stageVideos")));
    ASSERT_EQ(videos->getLength(), 1u);
    auto* video = dynamic_cast<StageVideoObject*>(mvmplus::atomObject(videos->getUintProperty(0)));
    ASSERT_NE(video, nullptr);
    // Besides keeping the released object alive for the checks, holding it makes the later
    // comparison meaningful, since its memory cannot be reused for the new one.
    Atom held = hold(video->toAtom());
    std::vector<std::string> states;
    Atom listener = nativeFunction([&states, this](int32_t, Atom* argv) {
        states.push_back(text(get(argv[1], "status")));
        return mvmplus::undefinedAtom;
    });
    video->addEventListener(string("renderState"), mvmplus::atomObject(listener), false, 0, false);
    SObject* node = video->videoNode();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->parent(), displayList.getRoot());

    player.resetMovies(false);
    EXPECT_EQ(video->videoNode(), nullptr);
    EXPECT_EQ(node->parent(), nullptr) << "off the stage root";
    // One event and no more: the release is announced once.
    EXPECT_EQ(states, std::vector<std::string> { "unavailable" });
    // The reset makes no replacements by itself; the next read of the property does.
    EXPECT_TRUE(view.stageVideos().empty());

    auto* again = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(get(stageAtom, "stageVideos")));
    ASSERT_EQ(again->getLength(), 1u);
    EXPECT_NE(mvmplus::atomObject(again->getUintProperty(0)), mvmplus::atomObject(held)) << "a new one";
    EXPECT_EQ(view.stageVideos().size(), 1u);
    player.attachStage(nullptr, nullptr);
}

// Without a bound plane a stage video lists the colour spaces its view's display takes (nothing
// without a display): the display's kinds 0 to 8, RGB last; kind 9 ends the list and leaves the code.
TEST_F(SpriteStage, WithoutAPlaneTheColourSpacesAreTheViewDisplays)
{
    for (const bool withContext : { true, false }) {
        SCOPED_TRACE(withContext ? "display context" : "no display context");
        View view(&player, &displayList);
        StageVideoObject* video = viewedStageVideo(view, withContext, nullptr);
        ASSERT_NE(video, nullptr);
        // A bound plane would supply the list instead, so its absence is a precondition of the
        // checks that follow.
        ASSERT_EQ(video->plane(), nullptr);
        std::vector<std::string> names;
        auto* list = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(get(video->toAtom(), "colorSpaces")));
        for (uint32_t i = 0; i < list->getLength(); ++i)
            names.push_back(text(list->getUintProperty(i)));
        if (withContext) {
            EXPECT_EQ(names,
                (std::vector<std::string> { "BT.601", "BT.601 full range", "BT.709", "BT.709 full range", "SMP240M",
                    "SMP240M full range", "USFCC", "USFCC full range", "RGB" }));
            // An arbitrary starting value that must survive the two refused kinds, 9 just past the
            // end and -1 before the start.
            int32_t code = 42;
            EXPECT_FALSE(view.displayContext()->videoPlaneColorSpace(9, code));
            EXPECT_FALSE(view.displayContext()->videoPlaneColorSpace(-1, code));
            EXPECT_EQ(code, 42);
        } else {
            EXPECT_TRUE(names.empty());
        }
        // Runs at the end of each pass because the view is local to the loop body.
        player.attachStage(nullptr, nullptr);
    }
}

// A camera on a stage video whose view has a display context: its frames go into a stage plane the
// view makes at the camera's size (the frame's opaque pixels, top row first), which the stage video
// binds and presents, its new-frame mark set; loopback pictures are decoded onto a plane of their
// own; the camera let go leaves the stage video without a plane.
TEST_F(SpriteStage, ACameraOnAStageVideoShowsItsFramesOnAStagePlaneOfTheView)
{
    // Time moves only when the test advances it, which makes the taking of frames repeatable.
    VirtualClock clock;
    test::SyntheticDevices devices;
    // The factory works with the local devices' manager, so it is removed again at the end, before
    // the devices are destroyed.
    player.installPlatformFactory(std::make_unique<test::SyntheticCameraFactory>(devices.manager));
    // Outlives the view, whose going releases its stage videos ("unavailable").
    std::vector<std::string> states;
    {
        View view(&player, &displayList);
        StageVideoObject* video = viewedStageVideo(view, true, &states);
        ASSERT_NE(video, nullptr);
        Atom camera = hold(callStatic(mvmplus::api::ClassNumber::Camera, "getCamera", { stringAtom("0") }));
        ASSERT_FALSE(mvmplus::atomIsNull(camera));
        CameraInstance* instance = static_cast<CameraObject*>(mvmplus::atomObject(camera))->instance();
        ASSERT_NE(instance, nullptr);
        instance->camera().setMode(160, 120, 15, true);
        callMethod(video->toAtom(), "attachCamera", { camera });
        EXPECT_FALSE(instance->pump()) << "the first pump starts the capture";
        // Fetched after the first pump, which has started the capture.
        SyntheticCameraSource* source = devices.sources[0];
        // The device's next frame, late enough to be taken, and the pump that shows it.
        auto showNext = [&] {
            // 600 ms is far more than one interval at 15 frames per second, about 67 ms, so the
            // new frame is not held back as too early.
            clock.advanceMs(600);
            source->nextFrame();
            return instance->pump();
        };
        ASSERT_TRUE(showNext());
        auto* plane = dynamic_cast<StageVideoDecoderPlane*>(video->plane());
        ASSERT_NE(plane, nullptr);
        // The binding and the source are two base classes of one plane object; both pointers must
        // lead to the same plane.
        EXPECT_EQ(video->sourcePlane(), static_cast<DecoderVideoPlane*>(plane));
        EXPECT_EQ(plane->width(), 160);
        EXPECT_EQ(plane->height(), 120);
        EXPECT_TRUE(plane->markedReady());
        EXPECT_TRUE(video->presenting());
        EXPECT_TRUE(video->frameReady());
        EXPECT_EQ(states, std::vector<std::string> { "software Unknown" }) << "software, RGB frames";
        // Starts from values that colorSpace must overwrite, so an untouched output cannot pass
        // for an answer.
        int32_t type = -1;
        bool fullRange = true;
        plane->colorSpace(type, fullRange);
        EXPECT_EQ(type, 6) << "RGB";
        // Frames are counted from 0, so the latest one has the index framesMade() - 1; the
        // expected pixels are computed from it.
        const int64_t frame = source->framesMade() - 1;
        const uint32_t* picture = plane->viewPlane().picture();
        ASSERT_NE(picture, nullptr);
        // Probes corners and inner points. The pattern's rows run the other way up, so the plane's
        // row 0 is compared with pattern row 119 and its row 64 with pattern row 55. The alpha
        // byte is set on the expected side because the plane's pixels are opaque.
        for (const auto& [x, y] :
            { std::pair { 0, 0 }, std::pair { 159, 0 }, std::pair { 37, 119 }, std::pair { 80, 64 } })
            EXPECT_EQ(picture[y * 160 + x], SyntheticCameraSource::patternPixel(frame, x, 119 - y, 160) | 0xff000000u)
                << x << "," << y;
        // The next frame goes into the plane's other buffer.
        ASSERT_TRUE(showNext());
        EXPECT_EQ(video->plane(), static_cast<StageVideoPlaneBinding*>(plane));
        // The plane is the same but its picture is at another address, so the buffer shown before
        // is not the one being written.
        EXPECT_NE(plane->viewPlane().picture(), picture);

        // Loopback pictures are decoded onto a plane of their own (the raw frames' decoder and its
        // plane go), converted with the BT.601 matrix; the first one is shown at once.
        callMethod(camera, "setLoopback", { mvmplus::trueAtom });
        ASSERT_TRUE(showNext());
        auto* loopbackPlane = dynamic_cast<StageVideoDecoderPlane*>(video->plane());
        ASSERT_NE(loopbackPlane, nullptr);
        EXPECT_TRUE(video->presenting());
        EXPECT_EQ(loopbackPlane->width(), 160);
        loopbackPlane->colorSpace(type, fullRange);
        EXPECT_EQ(type, 0) << "BT.601";
        EXPECT_FALSE(fullRange);
        // The change from raw to loopback adds a single event with the new colour space; the
        // frames in between added none.
        EXPECT_EQ(states, (std::vector<std::string> { "software Unknown", "software BT.601" }));
        {
            const int64_t shown = source->framesMade() - 1;
            const uint32_t* decoded = loopbackPlane->viewPlane().picture();
            ASSERT_NE(decoded, nullptr);
            // The compressed picture is close to the pattern (the encoder's loss only).
            int64_t error = 0;
            for (int32_t y = 0; y < 120; ++y) {
                for (int32_t x = 0; x < 160; ++x) {
                    const uint32_t want = SyntheticCameraSource::patternPixel(shown, x, 119 - y, 160);
                    const uint32_t got = decoded[y * 160 + x];
                    // Visits the three colour bytes and leaves out alpha, which gives 160 x 120 x
                    // 3 = 57600 differences to average.
                    for (int shift : { 0, 8, 16 })
                        error += std::abs(int32_t((want >> shift) & 0xff) - int32_t((got >> shift) & 0xff));
                }
            }
            EXPECT_LT(double(error) / (160 * 120 * 3), 6.0) << "mean error per channel";
        }
        callMethod(camera, "setLoopback", { mvmplus::falseAtom });
        ASSERT_TRUE(showNext());
        ASSERT_NE(video->plane(), nullptr) << "raw frames take a plane again";
        callMethod(camera, "setLoopback", { mvmplus::trueAtom });
        EXPECT_TRUE(showNext()) << "loopback again: a fresh decoder, and a key frame for it";

        // Letting the camera go leaves the stage video without a plane.
        callMethod(video->toAtom(), "attachCamera", { mvmplus::nullObjectAtom });
        // The plane, the presenting state and the new-frame mark go together, so none of them may
        // be left over from the camera.
        EXPECT_EQ(video->plane(), nullptr);
        EXPECT_FALSE(video->presenting());
        EXPECT_FALSE(video->frameReady());
        player.attachStage(nullptr, nullptr);
    }
    // The player must drop the factory while the local devices it refers to still exist.
    player.installPlatformFactory(nullptr);
}

// A camera shown on a stage video's plane and on a Video after it: the Video takes a copy of the
// stage video's picture, which the device first draws into the hidden node's bitmap; the Video
// holds no plane of its own.
TEST_F(SpriteStage, AVideoAfterAStageVideoCopiesTheFrameTheStageVideoShowsOnItsPlane)
{
    VirtualClock clock;
    test::SyntheticDevices devices;
    player.installPlatformFactory(std::make_unique<test::SyntheticCameraFactory>(devices.manager));
    {
        View view(&player, &displayList);
        StageVideoObject* stageVideo = viewedStageVideo(view, true, nullptr);
        ASSERT_NE(stageVideo, nullptr);
        Atom camera = hold(callStatic(mvmplus::api::ClassNumber::Camera, "getCamera", { stringAtom("0") }));
        CameraInstance* instance = static_cast<CameraObject*>(mvmplus::atomObject(camera))->instance();
        ASSERT_NE(instance, nullptr);
        instance->camera().setMode(160, 120, 15, true);
        // The same size as the camera's picture, so pixels can be compared one to one without
        // scaling.
        Atom video = hold(
            construct(mvmplus::api::ClassNumber::Video, { mvmplus::integerAtom(160), mvmplus::integerAtom(120) }));
        callMethod(stageVideo->toAtom(), "attachCamera", { camera });
        callMethod(video, "attachCamera", { camera });
        ASSERT_EQ(instance->displays().size(), 2u);
        // Starts the capture; its result is not checked here because no frame has been made yet.
        instance->pump();
        clock.advanceMs(600);
        devices.sources[0]->nextFrame();
        ASSERT_TRUE(instance->pump());
        ASSERT_NE(stageVideo->plane(), nullptr) << "the first display shows on its plane";
        // The copy is looked for in the bitmap of the Video's own node, not in the stage video's.
        BitmapBits* bits = static_cast<VideoObject*>(mvmplus::atomObject(video))->node()->bitmapCore();
        ASSERT_NE(bits, nullptr);
        const int64_t frame = devices.sources[0]->framesMade() - 1;
        // The pixels are read between lockBits and unlockBits, and the pointer is not used after
        // the unlock.
        bits->lockBits(0);
        const uint8_t* pixels = bits->getPixels();
        ASSERT_NE(pixels, nullptr);
        for (const auto& [x, y] :
            { std::pair { 0, 0 }, std::pair { 159, 0 }, std::pair { 37, 119 }, std::pair { 80, 64 } }) {
            uint32_t word = 0;
            // Rows are stepped by rowBytes(), which need not be 160 x 4, and the word is copied
            // bytewise so that its alignment does not matter.
            std::memcpy(&word, pixels + y * bits->rowBytes() + x * 4, 4);
            // Alpha is set on both sides, so only the colours decide.
            EXPECT_EQ(word | 0xff000000u, SyntheticCameraSource::patternPixel(frame, x, 119 - y, 160) | 0xff000000u)
                << x << "," << y;
        }
        bits->unlockBits();
        // Both displays let the camera go before the stage display is detached and the view ends.
        callMethod(video, "attachCamera", { mvmplus::nullObjectAtom });
        callMethod(stageVideo->toAtom(), "attachCamera", { mvmplus::nullObjectAtom });
        player.attachStage(nullptr, nullptr);
    }
    player.installPlatformFactory(nullptr);
}

// A movie's video decoder on a stage video's hidden node (its character has the stage-video mark):
// the view makes the decoder its own plane at the picture's size, the stage video binds it and
// presents, its "renderState" says "software" with BT.601, and the layout places the plane; a
// decoder that gives its plane up leaves the stage video without one. Without a display context the
// view makes no plane and the decoder draws into the node's bitmap alone.
TEST_F(SpriteStage, AMovieVideoOnAStageVideosNodeGetsItsOwnPlaneOfTheView)
{
    // Outlives the views, whose going releases their stage videos ("unavailable").
    std::vector<std::string> states;
    // The pass with a display context runs first and goes through the full list of checks; the
    // other one checks the fallback and leaves the loop.
    for (const bool withContext : { true, false }) {
        SCOPED_TRACE(withContext ? "display context" : "no display context");
        // The previous pass's view released its stage video when it ended, which added an
        // "unavailable" entry.
        states.clear();
        View view(&player, &displayList);
        StageVideoObject* video = viewedStageVideo(view, withContext, &states);
        ASSERT_NE(video, nullptr);
        SObject* node = video->videoNode();
        ASSERT_NE(node, nullptr);
        // The decoder is attached to the hidden node directly, without a movie; the later cast
        // confirms which kind of decoder the node received.
        ASSERT_NE(attachMovieVideoDecoder(node, 3), nullptr);
        auto* decoder = dynamic_cast<MovieVideoDecoder*>(node->videoStream());
        ASSERT_NE(decoder, nullptr);
        // A 16 x 16 Screen Video key frame of one empty block.
        const uint8_t frame[7] = { 0x13, 0x00, 16, 0x00, 16, 0, 0 };
        ASSERT_EQ(decoder->decodeFrame(node, frame, 7), 1);
        // Failing to get a plane is remembered by the decoder but is no decoding error: the frame
        // was still accepted and is 16 pixels wide in the node's bitmap.
        if (!withContext) {
            EXPECT_EQ(decoder->ownPlane(), nullptr);
            EXPECT_TRUE(decoder->planeFailed());
            EXPECT_EQ(video->plane(), nullptr);
            EXPECT_EQ(node->bitmapCore()->getWidth(), 16);
            player.attachStage(nullptr, nullptr);
            break;
        }
        auto* plane = dynamic_cast<StageVideoDecoderPlane*>(decoder->ownPlane());
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(plane->width(), 16);
        EXPECT_EQ(plane->height(), 16);
        // The binding, the source and the view's plane are three faces of one object, so each is
        // compared through its own type.
        EXPECT_EQ(video->plane(), static_cast<StageVideoPlaneBinding*>(plane));
        EXPECT_EQ(video->sourcePlane(), static_cast<DecoderVideoPlane*>(plane));
        EXPECT_EQ(video->boundVideoPlane(), &plane->viewPlane());
        EXPECT_TRUE(video->presenting());
        EXPECT_EQ(states, std::vector<std::string> { "software BT.601" });
        EXPECT_EQ(node->bitmapCore()->getWidth(), 16) << "the bitmap still takes the pictures";

        // The view's layout places the bound plane from the stage video's viewport.
        set(video->toAtom(), "viewPort",
            construct(mvmplus::api::ClassNumber::Rectangle,
                { mvmplus::numberAtom(core.get(), 0), mvmplus::numberAtom(core.get(), 0),
                    mvmplus::numberAtom(core.get(), 32), mvmplus::numberAtom(core.get(), 32) }));
        // Binding a plane does not place it; the view does that here, and only then do the
        // attached count and the first-plane slot show it.
        view.layoutStageVideo();
        EXPECT_EQ(view.stageVideoPlanesAttached(), 1);
        EXPECT_EQ(view.firstPlane(), static_cast<IVideoPlane*>(&plane->viewPlane()));

        // Giving the planes up clears the stage video's source.
        decoder->detachPlanes(nullptr);
        EXPECT_EQ(decoder->ownPlane(), nullptr);
        EXPECT_EQ(video->plane(), nullptr);
        EXPECT_FALSE(video->presenting());

        // A plane that goes while a stage video binds it leaves the stage video first.
        auto loose = std::make_unique<StageVideoDecoderPlane>(&view, nullptr);
        video->setSourcePlane(loose.get());
        EXPECT_EQ(video->plane(), static_cast<StageVideoPlaneBinding*>(loose.get()));
        // Destroys the plane while it is still bound. The stage video must have been told during
        // the destruction, or the next line would find a dangling pointer.
        loose.reset();
        EXPECT_EQ(video->plane(), nullptr);
        player.attachStage(nullptr, nullptr);
    }
}

// A movie's embedded Sorenson stream with the stage-video mark, shown by a stage video's node: every
// frame the node shows is decoded from the movie's frame tag and presented on the decoder's own
// plane (the next buffer of its ring), whose shown pixels are the decoder's own conversion of the
// picture and close to ffmpeg's decode of the stream; the node's frame store meanwhile holds no
// pixels.
TEST_F(SpriteStage, AStageVideosMovieVideoShowsItsPicturesOnTheDecodersPlane)
{
    // Three frames with a key-frame interval of 3 make one key frame and two that depend on
    // earlier ones, so they must be decoded in order.
    const auto flv = testing::ffmpegOutput(
        ".flv", "-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -an -c:v flv -g 3 -q:v 2 -f flv");
    if (flv.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    // The reference decode uses ffmpeg's integer inverse transform and writes four bytes a pixel
    // in the order blue, green, red, alpha.
    const auto theirs = testing::ffmpegOver(flv, ".flv", "-idct int", "-f rawvideo -pix_fmt bgra", ".raw");
    const auto tags = testing::flvVideoTags(flv);
    ASSERT_EQ(tags.size(), 3u);
    constexpr int32_t kWidth = 64;
    constexpr int32_t kHeight = 48;
    constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;
    // One frame takes 64 x 48 x 4 = 12288 bytes, so the three make 36864; a shorter output would
    // let the comparison below read past its end.
    ASSERT_EQ(theirs.size(), kFrameBytes * tags.size());

    Atom stageAtom = stage()->toAtom();
    View view(&player, &displayList);
    auto context
        = std::make_unique<MemoryDisplayContext>(DisplayContext::Kind::CpuScreen, 64, 48, PixelBuffer::kARGB32);
    ASSERT_TRUE(context->initialise());
    view.attachDisplayContext(context.release());
    player.attachStage(std::make_unique<ViewedDisplay>(view, 1), nullptr);
    auto* videos = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(get(stageAtom, "stageVideos")));
    ASSERT_EQ(videos->getLength(), 1u);
    auto* video = dynamic_cast<StageVideoObject*>(mvmplus::atomObject(videos->getUintProperty(0)));
    ASSERT_NE(video, nullptr);
    hold(video->toAtom());
    SObject* node = video->videoNode();
    ASSERT_NE(node, nullptr);

    // A movie with the stream (its character carries the stage-video mark) whose character the
    // stage video's node shows for the test.
    moviefile::TagList movieTags;
    // Defines the stream as character 1 with the stage-video mark, and with codec 2, the number
    // also given when the decoder is attached.
    movieTags.tag(moviefile::kDefineVideoStream,
        moviefile::defineVideoStreamBody(
            1, uint16_t(tags.size()), kWidth, kHeight, SObject::kStageVideoMark, uint8_t(2)));
    for (size_t frame = 0; frame < tags.size(); ++frame) {
        const std::vector<uint8_t>& payload = tags[frame].payload;
        // The first byte of an FLV video payload holds the frame type and the codec. The movie's
        // frame tag does not repeat it, since the stream's definition names the codec, so the data
        // starts one byte later.
        movieTags.tag(moviefile::kVideoFrame,
            moviefile::videoFrameBody(
                1, uint16_t(frame), std::span<const uint8_t>(payload.data() + 1, payload.size() - 1)));
    }
    movieTags.showFrame();
    // The movie's rectangle is in twips: 64 x 20 = 1280 by 48 x 20 = 960.
    moviefile::MovieFile file(10, SRECT { 0, kWidth * 20, 0, kHeight * 20 }, 24);
    file.tags().raw(movieTags.bytes()).end();
    const std::vector<uint8_t> bytes = file.serialize();
    ScriptPlayer movie(&player);
    movie.pushData(bytes.data(), int32_t(bytes.size()), true);
    // Parses until the result is something other than a handled tag, by which time the stream's
    // definition and its frames have been read.
    while (movie.parseTags() == ScriptThread::kTagHandled) { }
    SCharacter* stream = movie.findCharacter(1);
    ASSERT_NE(stream, nullptr);
    // The node gets its own character back (and drops the decoder) before the movie goes.
    struct ShownCharacter {
        ~ShownCharacter() { restore(); }
        // May run twice, once by hand and once from the destructor; the cleared node pointer makes
        // the second run do nothing. The decoder is dropped before the character whose stream it
        // reads is exchanged.
        void restore()
        {
            if (!node)
                return;
            node->setVideoStream(nullptr);
            node->setCharacter(own);
            node = nullptr;
        }
        SObject* node;
        SCharacter* own;
    } shown { node, node->character() };
    // The character has to be in place first, since the decoder attached next takes the movie's
    // frames from it.
    node->setCharacter(stream);
    ASSERT_NE(attachMovieVideoDecoder(node, 2), nullptr);
    auto* decoder = dynamic_cast<MovieSorensonDecoder*>(node->videoStream());
    ASSERT_NE(decoder, nullptr);

    // Matches no buffer index, so the first picture passes the comparison with the previous
    // buffer.
    int32_t buffer = -1;
    for (size_t frame = 0; frame < tags.size(); ++frame) {
        SCOPED_TRACE(frame);
        // The node shows the frame: the movie's frame tag is decoded as the render pass does it.
        node->setMorphRatio(uint16_t(frame));
        // The node's ratio, set just before, selects the frame. The count checked next shows that
        // one update decodes exactly one picture.
        VideoFrameDecoding::update(node);
        ASSERT_EQ(decoder->framesDecoded, int32_t(frame) + 1);
        auto* plane = dynamic_cast<StageVideoDecoderPlane*>(decoder->ownPlane());
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(video->plane(), static_cast<StageVideoPlaneBinding*>(plane));
        EXPECT_NE(plane->currentBuffer(), buffer) << "each picture takes the next buffer of the ring";
        buffer = plane->currentBuffer();
        const uint32_t* picture = plane->viewPlane().picture();
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(plane->viewPlane().pictureWidth(), kWidth);
        EXPECT_TRUE(plane->viewPlane().shown());
        EXPECT_TRUE(view.showsVideoPlane());
        // The pictures can be read from the plane alone here, unlike the Screen Video case above,
        // where the bitmap takes them too.
        EXPECT_EQ(node->bitmapCore()->format(), 6) << "the node's store keeps no pixels of its own";

        YuvPlanes current;
        ASSERT_TRUE(decoder->currentFrame(&current));
        std::vector<uint32_t> mine(size_t(kWidth) * kHeight);
        // Converts all 48 rows into a buffer of the test's own with a row length of 64 x 4 = 256
        // bytes, so the comparison can be exact.
        decoder->convertYuvToRgb(reinterpret_cast<uint8_t*>(mine.data()), kWidth * 4, kWidth, current, 0, kHeight);
        EXPECT_EQ(std::memcmp(picture, mine.data(), mine.size() * 4), 0) << "the decoder's own conversion";
        double squared = 0;
        const uint8_t* expected = theirs.data() + frame * kFrameBytes;
        for (size_t i = 0; i < mine.size(); ++i)
            for (int32_t k = 0; k < 3; ++k) {
                // Byte k of the reference is the colour at bits 8 x k of the picture's word: blue
                // at 0, green at 8, red at 16. Alpha is left out.
                const double d = double((picture[i] >> (8 * k)) & 0xFF) - expected[i * 4 + size_t(k)];
                squared += d * d;
            }
        const double mse = squared / (double(mine.size()) * 3);
        // The peak signal-to-noise ratio must exceed 30 dB, which means a mean squared error below
        // 255 x 255 / 1000, about 65. An exact match would divide by zero, so it is given 99.
        EXPECT_GT(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), 30.0);
    }
    EXPECT_EQ(decoder->framesDecoded, 3);
    // Called by hand so that the unbinding can be checked while the stage video and the view still
    // exist; the guard's destructor then has nothing left to do.
    shown.restore();
    EXPECT_EQ(video->plane(), nullptr) << "the decoder's end unbinds its plane";
    player.attachStage(nullptr, nullptr);
}

// The list of 3D stages has a fixed length of one in this setup, and the stage keeps the vector
// between reads.
TEST_F(SpriteStage, TheStageOffersOneStage3DAtIndexZero)
{
    Atom layers = toplevel->getPublicProperty(stage()->toAtom(), "stage3Ds");
    EXPECT_EQ(number(layers, "length"), 1);
    auto* first = dynamic_cast<Stage3DObject*>(mvmplus::atomObject(mvmplus::atomObject(layers)->getUintProperty(0)));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->index(), 0);
    // Reading again returns the same vector, so its element also keeps its identity for scripts.
    EXPECT_EQ(toplevel->getPublicProperty(stage()->toAtom(), "stage3Ds"), layers);
    // The object exists from the start, but its 3D context is null as long as none has been asked
    // for.
    EXPECT_TRUE(mvmplus::atomIsNull(get(first->toAtom(), "context3D")));
}

} // namespace
} // namespace tapestry

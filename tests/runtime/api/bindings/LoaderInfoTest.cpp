// LoaderInfo over a content movie's handle: the size, rate and version of a movie once the
// information is available, the refusals of an image's movie properties before and after "init",
// the answers of a LoaderInfo whose movie is gone, a fresh copy of the parameters on every read and
// the refusal of dispatchEvent.

#include "generated/api/ApiLibrary/Ids/UncaughtErrorEvents.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/LoaderInfoObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tools/images/ImageFiles.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/Tags.h"

namespace tapestry {
namespace {

using mvmplus::Atom;

// Builds small movie and image files in memory, feeds them to a content movie and reads the
// resulting properties through script getters on one shared LoaderInfo. The two feeding helpers
// hand the movie to the caller as its owner, while the LoaderInfo is bound only to the movie's
// handle, so a test must keep the movie alive for as long as it expects real answers. Binding
// alone does not open the size and rate properties: they raise an error until dispatchInit has
// run. The parameter and event tests bind no movie at all.
class LoaderInfoTest : public test::PlayerCoreTest {
protected:
    LoaderInfoTest()
        : PlayerCoreTest(true)
    {
        // The rooted slot holds the object for the whole test, since the fixture's own field is a
        // plain pointer.
        info = LoaderInfoObject::create(toplevel);
        f.rooted[0] = info;
    }
    ~LoaderInfoTest() override
    {
        // Undone here rather than in the test that sets it, so that a failed ASSERT leaving the
        // body early cannot skip it.
        player.setContentVersionOverride(0);
        std::fill(std::begin(f.rooted), std::end(f.rooted), nullptr);
    }
    // A movie of the frame rectangle, fed to a new content movie.
    std::unique_ptr<ScriptPlayer> loadMovie(SRECT frame, int32_t version = 10)
    {
        // The version and the rate of 24 written here are the numbers the first test reads back as
        // swfVersion and frameRate.
        moviefile::MovieFile file(version, frame, 24);
        file.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
        file.tags().showFrame();
        file.tags().end();
        return feed(file.serialize());
    }
    std::unique_ptr<ScriptPlayer> feed(const std::vector<uint8_t>& bytes)
    {
        auto movie = std::make_unique<ScriptPlayer>(&player);
        // The total is set to the size of the whole file, which then goes in with one push;
        // bytesLoaded and bytesTotal therefore agree as soon as this returns.
        movie->setBytesTotal(static_cast<int32_t>(bytes.size()));
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        return movie;
    }
    int32_t errorOf(const char* property)
    {
        // The getter runs inside thrownBy, which catches the script exception so that its number
        // can be compared.
        return errorIdOf(thrownBy([&] { get(info->toAtom(), property); }));
    }

    LoaderInfoObject* info = nullptr;
};

TEST_F(LoaderInfoTest, AMoviesSizeRateAndVersionAreThereOnceInitArrives)
{
    struct Case {
        SRECT frame;
        // Expected pixels, at 20 twips each with the fraction dropped: 10250 / 20 = 512.5 gives
        // 512, and 10350 / 20 = 517.5 gives 517. Measured from its minimum of 100, the second
        // frame would give 512 instead.
        double width;
        double height;
    };
    // Only the maxima of the frame rectangle count.
    const Case cases[] = { { { 0, 10250, 0, 7690 }, 512, 384 }, { { 100, 10350, 0, 7690 }, 517, 384 } };
    for (const Case& each : cases) {
        std::unique_ptr<ScriptPlayer> movie = loadMovie(each.frame);
        // The previous case left the LoaderInfo past "init"; without the reset the refusals below
        // would not hold on the second pass.
        info->reset();
        info->bind(movie->handle(), nullptr, nullptr, nullptr, false);
        // All the bytes are already in at this point, so the refusal depends on "init" and not on
        // the loading progress.
        for (const char* property : { "width", "height", "frameRate", "swfVersion" })
            EXPECT_EQ(errorOf(property), kErrorLoadedObjectIncomplete) << property;
        info->dispatchInit();
        EXPECT_EQ(number(info->toAtom(), "width"), each.width);
        EXPECT_EQ(number(info->toAtom(), "height"), each.height);
        EXPECT_EQ(number(info->toAtom(), "frameRate"), 24);
        EXPECT_EQ(number(info->toAtom(), "swfVersion"), 10);
        EXPECT_EQ(number(info->toAtom(), "marloweVersion"), 3);
        EXPECT_EQ(text(get(info->toAtom(), "contentType")), "application/x-thunderly-lumen");
        EXPECT_EQ(number(info->toAtom(), "bytesLoaded"), number(info->toAtom(), "bytesTotal"));
    }
}

TEST_F(LoaderInfoTest, AnImagesMovieRatesAreRefusedBeforeAndAfterInit)
{
    images::PngFile png;
    png.width = 4;
    png.height = 2;
    // Each of the 2 rows is a filter byte followed by 4 pixels of 4 bytes, 34 bytes in all; zero
    // as the filter byte means unfiltered.
    png.rows.assign(2 * (1 + 4 * 4), 0);
    std::unique_ptr<ScriptPlayer> image = feed(images::writePng(png));
    ASSERT_EQ(image->contentKind(), kContentPng);
    info->bind(image->handle(), nullptr, nullptr, nullptr, false);
    // Before "init" an image gets the same error as a movie; that it is no movie is reported only
    // afterwards.
    EXPECT_EQ(errorOf("frameRate"), kErrorLoadedObjectIncomplete);
    info->dispatchInit();
    EXPECT_EQ(errorOf("frameRate"), kErrorLoadedObjectNotMovie);
    EXPECT_EQ(errorOf("swfVersion"), kErrorLoadedObjectNotMovie);
    EXPECT_EQ(text(get(info->toAtom(), "contentType")), "image/png");
}

TEST_F(LoaderInfoTest, ALoaderInfoOutlivesItsMovie)
{
    std::unique_ptr<ScriptPlayer> movie = loadMovie({ 0, 2000, 0, 2000 });
    info->bind(movie->handle(), nullptr, nullptr, nullptr, true);
    EXPECT_GT(number(info->toAtom(), "bytesLoaded"), 0);
    // Destroys the movie while the LoaderInfo is still bound to its handle, so the reads below go
    // through a handle whose movie is gone.
    movie.reset();
    EXPECT_EQ(number(info->toAtom(), "bytesLoaded"), 0);
    EXPECT_EQ(number(info->toAtom(), "bytesTotal"), 0);
    EXPECT_EQ(get(info->toAtom(), "url"), mvmplus::nullStringAtom);
    // The size raises an error here, whereas the byte counts fall back to 0 and the URL to null.
    EXPECT_EQ(errorOf("width"), kErrorLoadedObjectIncomplete);
}

TEST_F(LoaderInfoTest, ParametersAreAFreshCopyOnEveryRead)
{
    // Without parameters: a new empty object each time.
    Atom none = get(info->toAtom(), "parameters");
    ASSERT_TRUE(mvmplus::atomIsObject(none));
    // Object atoms compare by identity, so unequal atoms mean two distinct objects even though
    // both are empty.
    EXPECT_NE(get(info->toAtom(), "parameters"), none);

    player.setContentVersionOverride(11);
    mvmplus::ClassClosure* objectClass = toplevel->builtinClass(mvmplus::kClassObject);
    // The first slot is the receiver and is not counted, hence an argument count of 0.
    Atom argv[1] = { objectClass->toAtom() };
    Atom given = objectClass->construct(0, argv);
    toplevel->setPublicProperty(given, "course", stringAtom("intro"));
    // Sets the source object directly, with no load involved; the getter copies from it.
    info->m_contextParameters = mvmplus::atomObject(given);
    Atom first = get(info->toAtom(), "parameters");
    Atom second = get(info->toAtom(), "parameters");
    EXPECT_NE(first, second);
    EXPECT_NE(first, given);
    EXPECT_EQ(text(get(first, "course")), "intro");
    EXPECT_EQ(text(get(second, "course")), "intro");
    // A write to one copy must reach neither the other copy nor the source object.
    toplevel->setPublicProperty(first, "course", stringAtom("changed"));
    EXPECT_EQ(text(get(second, "course")), "intro");
    EXPECT_EQ(text(get(given, "course")), "intro");
}

TEST_F(LoaderInfoTest, DispatchEventIsRefusedAndTheUncaughtErrorDispatcherIsMadeOnce)
{
    // A genuine Event is passed, so the error comes from the method itself and not from a bad
    // argument.
    Atom event = construct(mvmplus::api::ClassNumber::Event, { stringAtom("init") });
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(info->toAtom(), "dispatchEvent", { event }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassIllegalOperationError));
    EXPECT_EQ(errorIdOf(thrown), kErrorLoaderInfoMethodUnimplemented);

    Atom events = get(info->toAtom(), "uncaughtErrorEvents");
    EXPECT_TRUE(toplevel->apiClass(mvmplus::api::ClassNumber::UncaughtErrorEvents)->isInstance(events));
    // Unlike the parameters, the dispatcher must be the same object on each read, or listeners
    // added through one read would be lost to the next.
    EXPECT_EQ(get(info->toAtom(), "uncaughtErrorEvents"), events);
    // The shared events are made with the LoaderInfo.
    EXPECT_TRUE(mvmplus::atomIsObject(get(info->toAtom(), "sharedEvents")));
}

} // namespace
} // namespace tapestry

// Loader in script: the refusals of loadBytes and close in their order, a PNG file loaded through the
// in-process provider with its events in order and its bitmap shown as the content, the context made
// complete, file promises read in chunks of 200,000 bytes, the refused child list, and an uncaught
// error of a loaded movie travelling the main movie's and the child's LoaderInfos and the Loader.

#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/LoaderContext.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Ids/SecurityDomain.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/SimpleButton.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/api/ApiLibrary/Loader.h"
#include "generated/api/ApiLibrary/LoaderInfo.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ApplicationDomainObject.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/LoaderInfoObject.h"
#include "runtime/api/natives/LoaderObject.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/SecurityDomainObject.h"
#include "runtime/api/natives/SimpleButtonObject.h"
#include "runtime/api/natives/VideoObject.h"
#include "runtime/display/Node3D.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptingTimelineHost.h"
#include "runtime/movie/StageHost.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/MovieUnloadObserver.h"
#include "runtime/player/PlayerEventDispatch.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/TestRasterHost.h"
#include "tools/images/ImageFiles.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/Tags.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <unistd.h>

namespace tapestry {
namespace {

using moviefile::TagBody;
using mvmplus::Atom;
using mvmplus::BaseObject;

// A callable object of the test: records events or answers a promise's open(). It holds no field:
// the Object class lays out its dynamic table after the native part, so the actions are kept aside.
std::map<const BaseObject*, std::function<Atom(int32_t, Atom*)>> g_actions;
class TestFunction final : public BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t argc, Atom* argv) override { return g_actions.at(this)(argc, argv); }
};

class LoaderTest : public test::PlayerCoreTest {
protected:
    LoaderTest()
        : PlayerCoreTest(true)
    {
        player.setContentVersionOverride(11);
        origin.kind = 2;
        origin.url.set("http://a.example/");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "http://a.example/main.mov", 11, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }
    ~LoaderTest() override
    {
        for (LoaderObject* loader : loaders)
            loader->unload(false, false);
        player.securityContexts().setCurrent(nullptr);
        g_actions.clear();
        player.setContentVersionOverride(0);
        std::fill(std::begin(f.rooted), std::end(f.rooted), nullptr);
    }

    TestFunction* function(std::function<Atom(int32_t, Atom*)> action)
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(TestFunction), vtable->traits()->totalSize());
        auto* made = ::new (BaseObject::allocate(core->gc(), size)) TestFunction(vtable, nullptr);
        g_actions[made] = std::move(action);
        hold(made->toAtom());
        return made;
    }
    // The movie as the main movie of the fixture's context, with a root node of its own (held in
    // the first rooted slot); loaded: all its bytes are in.
    SObject* playAsMainMovie(ScriptPlayer& movie, TimelineHost& host, const std::vector<uint8_t>& bytes, bool loaded)
    {
        movie.setHost(&host);
        movie.pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        if (loaded)
            movie.loadComplete(true, 11);
        SCharacter* rootCharacter = movie.defineCharacter(SCharacter::kRootId);
        rootCharacter->type = SCharacter::kMovieRoot;
        SObject* root = SObject::create(&player);
        f.rooted[0] = root;
        root->setCharacter(rootCharacter);
        root->setMovie(&movie);
        movie.setRootObject(root);
        context->setScriptPlayer(&movie);
        return root;
    }
    void dropMainMovie(ScriptPlayer& movie, SObject* root)
    {
        movie.setRootObject(nullptr);
        root->destroy();
        context->setScriptPlayer(nullptr);
    }
    // A new Loader whose content LoaderInfo writes each event to the journal.
    LoaderObject* newLoader()
    {
        LoaderObject* loader = LoaderObject::fromAtom(hold(construct(mvmplus::api::ClassNumber::Loader)));
        loaders.push_back(loader);
        TestFunction* listener = function([this](int32_t, Atom* argv) {
            std::string line = text(get(argv[1], "type"));
            if (line == "progress")
                line += " " + text(get(argv[1], "bytesLoaded"));
            if (line == "ioError" || line == "securityError")
                line += " " + text(get(argv[1], "errorID"));
            journal.push_back(line);
            return mvmplus::undefinedAtom;
        });
        for (const char* type :
            { "open", "progress", "init", "complete", "unload", "httpStatus", "ioError", "securityError" })
            loader->contentLoaderInfo()->addEventListener(string(type), listener, false, 0, false);
        return loader;
    }
    mvmplus::ByteArrayObject* byteArray(const std::vector<uint8_t>& bytes)
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom argv[1] = { cls->toAtom() };
        auto* made = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(hold(cls->construct(0, argv))));
        if (!bytes.empty())
            made->buffer().write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return made;
    }
    static std::vector<uint8_t> png(uint32_t width, uint32_t height)
    {
        images::PngFile file;
        file.width = width;
        file.height = height;
        file.rows.assign(height * (1 + 4 * width), 0x80);
        for (uint32_t y = 0; y < height; ++y)
            file.rows[y * (1 + 4 * width)] = 0;
        return images::writePng(file);
    }
    static std::vector<uint8_t> movieBytes()
    {
        moviefile::MovieFile file(11, SRECT { 0, 10250, 0, 7690 }, 24);
        file.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
        file.tags().showFrame();
        file.tags().end();
        return file.serialize();
    }
    Atom plainObject()
    {
        mvmplus::ClassClosure* objects = toplevel->builtinClass(mvmplus::kClassObject);
        Atom argv[1] = { objects->toAtom() };
        return hold(objects->construct(0, argv));
    }
    void loadBytes(LoaderObject* loader, const std::vector<uint8_t>& bytes, Atom context = mvmplus::nullObjectAtom)
    {
        callMethod(loader->toAtom(), "loadBytes", { byteArray(bytes)->toAtom(), context });
    }

    // Code of the site on the network runs from now on, in a remote context of its main movie.
    SecurityContext& runAsRemoteSite(const char* site)
    {
        remoteOrigin.kind = kSandboxRemote;
        remoteOrigin.url.set(site);
        remoteContext = std::make_unique<SecurityContext>(&player.securityContexts(), nullptr,
            (std::string(site) + "main.mov").c_str(), 11, 1, false, &remoteOrigin, &remoteOrigin);
        player.securityContexts().setCurrent(remoteContext.get());
        return *remoteContext;
    }

    // Code of a local file runs from now on, in the local-with-network sandbox.
    SecurityContext& runAsLocalFile(const char* url)
    {
        localOrigin.kind = kSandboxLocalWithNetwork;
        localOrigin.url.set(url);
        localContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, url, 11, 1, false, &localOrigin, &localOrigin);
        player.securityContexts().setCurrent(localContext.get());
        return *localContext;
    }

    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    SecurityOrigin localOrigin;
    std::unique_ptr<SecurityContext> localContext;
    SecurityOrigin remoteOrigin;
    std::unique_ptr<SecurityContext> remoteContext;
    std::unique_ptr<SecurityContext> queriedContext;
    std::vector<std::string> journal;
    std::vector<LoaderObject*> loaders;
};

// Notes the URL in the class's list and leaves a weak reference to it in the slot; out of line, so
// that no stack word of the caller names the URL afterwards.
__attribute__((noinline)) bool noteUrlOutOfLine(LoaderClass* loaders, mvmplus::String* url, void** weakSlot)
{
    *weakSlot = tbgc::gcGetWeakRef(url);
    return loaders->noteLoadedMovieUrl(url);
}

// Script code of the test's movie runs: it has a code context in the API library's domain.
#define RUNNING_CODE mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 11))

TEST_F(LoaderTest, LoadBytesAndCloseRefuseInTheirOrder)
{
    RUNNING_CODE;
    LoaderObject* loader = newLoader();
    mvmplus::Exception* first = thrownBy([&] { loadBytes(loader, png(4, 2)); });
    ASSERT_EQ(first, nullptr) << messageOf(first);
    ASSERT_NE(loader->content(), nullptr);
    journal.clear();

    // The old content goes ("unload") before the empty array is refused.
    mvmplus::Exception* thrown = thrownBy([&] { loadBytes(loader, {}); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), kErrorLoadBytesEmpty);
    EXPECT_EQ(journal, (std::vector<std::string> { "unload" }));
    EXPECT_EQ(loader->content(), nullptr);

    // A security domain is refused before the policy-file flag.
    Atom both = plainObject();
    toplevel->setPublicProperty(both, "securityDomain", plainObject());
    toplevel->setPublicProperty(both, "checkPolicyFile", mvmplus::trueAtom);
    thrown = thrownBy([&] { loadBytes(loader, png(1, 1), both); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassIllegalOperationError));
    EXPECT_EQ(errorIdOf(thrown), kErrorParameterMustBeNull);
    toplevel->setPublicProperty(both, "securityDomain", mvmplus::nullObjectAtom);
    EXPECT_EQ(errorIdOf(thrownBy([&] { loadBytes(loader, png(1, 1), both); })), kErrorParameterMustBeFalse);

    // Nothing to close.
    thrown = thrownBy([&] { callMethod(newLoader()->toAtom(), "close"); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassIOError));
    EXPECT_EQ(errorIdOf(thrown), kErrorUrlStreamNotOpen);
}

TEST_F(LoaderTest, APngFileLoadsThroughTheProviderAndShowsAsTheContent)
{
    RUNNING_CODE;
    std::string path
        = (std::filesystem::temp_directory_path() / ("tapestry-loader-test-" + std::to_string(::getpid()) + ".png"))
              .string();
    {
        std::vector<uint8_t> bytes = png(6, 3);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Code of a local file loads it: the picture's own context is local too, and reachable.
    SecurityContext& localCode = runAsLocalFile("file:///tmp/main.mov");
    LoaderObject* loader = newLoader();
    Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom(("file://" + path).c_str()) }));
    callMethod(loader->toAtom(), "load", { request });
    EXPECT_TRUE(journal.empty());
    player.drainAsyncMessages(1000);
    std::filesystem::remove(path);

    ASSERT_GE(journal.size(), 4u);
    EXPECT_EQ(journal.front(), "open");
    EXPECT_EQ(journal[1].rfind("progress", 0), 0u);
    EXPECT_EQ(
        std::vector<std::string>(journal.end() - 2, journal.end()), (std::vector<std::string> { "init", "complete" }));
    // The content is the loaded movie's root under the Loader; it shows the bitmap at its size.
    DisplayObject* content = loader->content();
    ASSERT_NE(content, nullptr);
    ASSERT_NE(content->node(), nullptr);
    EXPECT_EQ(content->node()->parent(), loader->node());
    EXPECT_EQ(content->node()->kind(), SCharacter::kMovieCopy);
    SObject* bitmap = content->node()->firstChild();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->kind(), SCharacter::kGeneratedBitmap);
    EXPECT_EQ(bitmap->character()->bounds.xmax, 6 * 20);
    EXPECT_EQ(bitmap->character()->bounds.ymax, 3 * 20);
    mvmplus::Exception* refused = thrownBy([&] { get(loader->toAtom(), "content"); });
    ASSERT_EQ(refused, nullptr) << messageOf(refused);
    EXPECT_NE(loader->content()->securityContext(), &localCode) << "the picture's context is its own";
    EXPECT_EQ(get(loader->toAtom(), "content"), content->toAtom());

    LoaderInfoObject* info = loader->contentLoaderInfo();
    EXPECT_EQ(number(info->toAtom(), "width"), 6);
    EXPECT_EQ(number(info->toAtom(), "height"), 3);
    EXPECT_EQ(text(get(info->toAtom(), "contentType")), "image/png");
    EXPECT_EQ(errorIdOf(thrownBy([&] { get(info->toAtom(), "frameRate"); })), kErrorLoadedObjectNotMovie);
}

// A listener of the failed load's "ioError" that loads again keeps its new load: the failure's own
// clean-up does not cut it off.
TEST_F(LoaderTest, ALoadStartedFromTheIoErrorListenerCompletes)
{
    RUNNING_CODE;
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string good = (dir / ("tapestry-loader-retry-" + std::to_string(::getpid()) + ".png")).string();
    {
        std::vector<uint8_t> bytes = png(5, 2);
        std::ofstream out(good, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    LoaderObject* loader = newLoader();
    Atom retry = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom(("file://" + good).c_str()) }));
    int32_t retries = 0;
    loader->contentLoaderInfo()->addEventListener(string("ioError"), function([&](int32_t, Atom*) {
        if (retries++ == 0)
            callMethod(loader->toAtom(), "load", { retry });
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    const std::string missing
        = "file://" + (dir / ("tapestry-loader-missing-" + std::to_string(::getpid()) + ".png")).string();
    callMethod(loader->toAtom(), "load",
        { hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom(missing.c_str()) })) });
    player.drainAsyncMessages(1000);
    std::filesystem::remove(good);

    EXPECT_EQ(retries, 1);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back(), "complete") << ::testing::PrintToString(journal);
    ASSERT_NE(loader->content(), nullptr);
    EXPECT_EQ(number(loader->contentLoaderInfo()->toAtom(), "width"), 5);
}

// Drawn into a BitmapData before anything showed it, a loaded picture gives its own pixels.
TEST_F(LoaderTest, ALoadedPictureDrawsIntoABitmapDataBeforeItIsShown)
{
    RUNNING_CODE;
    LoaderObject* loader = newLoader();
    loadBytes(loader, png(6, 3));
    player.drainAsyncMessages(1000);
    ASSERT_NE(loader->content(), nullptr);
    Atom target = hold(construct(mvmplus::api::ClassNumber::BitmapData,
        { mvmplus::intAtom(core.get(), 6), mvmplus::intAtom(core.get(), 3), mvmplus::trueAtom,
            mvmplus::intAtom(core.get(), 0) }));
    mvmplus::Exception* drawn = thrownBy([&] { callMethod(target, "draw", { loader->toAtom() }); });
    ASSERT_EQ(drawn, nullptr) << messageOf(drawn);
    Atom pixel = callMethod(target, "getPixel32", { mvmplus::intAtom(core.get(), 2), mvmplus::intAtom(core.get(), 1) });
    // Half-transparent grey 0x80808080; stored premultiplied, each colour channel may come back 1 lower.
    uint32_t argb = static_cast<uint32_t>(mvmplus::atomToNumber(pixel));
    EXPECT_EQ(argb >> 24, 0x80u);
    for (int shift : { 0, 8, 16 })
        EXPECT_NEAR(static_cast<int>((argb >> shift) & 0xff), 0x80, 1) << std::hex << argb;
}

// A picture loaded with the "onLoad" decoding policy is decoded before it shows: until the decode
// finishes there is no content and no "init"; then "init" and "complete" come, and the picture gives
// the same pixels as one decoded on demand.
TEST_F(LoaderTest, AnOnLoadPictureShowsOnceDecodedWithTheSamePixels)
{
    RUNNING_CODE;
    std::map<std::string, std::vector<double>> pixels;
    for (const char* policy : { "onDemand", "onLoad" }) {
        SCOPED_TRACE(policy);
        const bool onLoad = std::string(policy) == "onLoad";
        journal.clear();
        LoaderObject* loader = newLoader();
        Atom given = hold(construct(mvmplus::api::ClassNumber::LoaderContext));
        toplevel->setPublicProperty(given, "imageDecodingPolicy", stringAtom(policy));
        loadBytes(loader, png(6, 3), given);
        if (onLoad) {
            EXPECT_EQ(get(loader->toAtom(), "content"), mvmplus::nullObjectAtom);
            EXPECT_EQ(std::find(journal.begin(), journal.end(), "init"), journal.end());
        }
        for (int round = 0; round < 10000 && (journal.empty() || journal.back() != "complete"); ++round) {
            player.drainAsyncMessages(100);
            ::usleep(1000);
        }
        ASSERT_GE(journal.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(journal.end() - 2, journal.end()),
            (std::vector<std::string> { "init", "complete" }));
        ASSERT_NE(loader->content(), nullptr);
        EXPECT_EQ(loader->state(), LoaderObject::Idle);
        Atom target = hold(construct(mvmplus::api::ClassNumber::BitmapData,
            { mvmplus::intAtom(core.get(), 6), mvmplus::intAtom(core.get(), 3), mvmplus::trueAtom,
                mvmplus::intAtom(core.get(), 0) }));
        callMethod(target, "draw", { loader->toAtom() });
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 6; ++x)
                pixels[policy].push_back(mvmplus::atomToNumber(callMethod(
                    target, "getPixel32", { mvmplus::intAtom(core.get(), x), mvmplus::intAtom(core.get(), y) })));
        }
    }
    EXPECT_NE(pixels["onDemand"][0], 0);
    EXPECT_EQ(pixels["onLoad"], pixels["onDemand"]);
}

// A JPEG picture shows its pixels too, drawn before and after it is shown: the loader's image movie
// hands its bytes to the JPEG decoder behind the header bytes the movie format puts in front.
TEST_F(LoaderTest, ALoadedJpegPictureGivesItsPixels)
{
    RUNNING_CODE;
    LoaderObject* loader = newLoader();
    images::JpegFile spec;
    spec.width = 8;
    spec.height = 8;
    spec.input = images::JpegFile::kRgb;
    spec.pixels.clear();
    for (int i = 0; i < 64; ++i)
        spec.pixels.insert(spec.pixels.end(), { 0x20, 0x40, 0xC0 });
    loadBytes(loader, images::writeJpeg(spec));
    player.drainAsyncMessages(1000);
    ASSERT_NE(loader->content(), nullptr);
    Atom target = hold(construct(mvmplus::api::ClassNumber::BitmapData,
        { mvmplus::intAtom(core.get(), 8), mvmplus::intAtom(core.get(), 8), mvmplus::falseAtom,
            mvmplus::intAtom(core.get(), 0) }));
    mvmplus::Exception* drawn = thrownBy([&] { callMethod(target, "draw", { loader->toAtom() }); });
    ASSERT_EQ(drawn, nullptr) << messageOf(drawn);
    Atom pixel = callMethod(target, "getPixel32", { mvmplus::intAtom(core.get(), 4), mvmplus::intAtom(core.get(), 4) });
    uint32_t argb = static_cast<uint32_t>(mvmplus::atomToNumber(pixel));
    EXPECT_EQ(argb >> 24, 0xFFu) << std::hex << argb;
    EXPECT_NEAR(static_cast<int>((argb >> 16) & 0xff), 0x20, 4) << std::hex << argb;
    EXPECT_NEAR(static_cast<int>((argb >> 8) & 0xff), 0x40, 4) << std::hex << argb;
    EXPECT_NEAR(static_cast<int>(argb & 0xff), 0xC0, 4) << std::hex << argb;
}

TEST_F(LoaderTest, AMovieOfBytesGivesItsSizeAndTheContextIsMadeComplete)
{
    RUNNING_CODE;
    LoaderObject* loader = newLoader();
    Atom given = hold(construct(mvmplus::api::ClassNumber::LoaderContext));
    Atom parameters = plainObject();
    toplevel->setPublicProperty(parameters, "course", stringAtom("intro"));
    toplevel->setPublicProperty(given, "parameters", parameters);
    toplevel->setPublicProperty(given, "allowCodeImport", mvmplus::trueAtom);
    loadBytes(loader, movieBytes(), given);
    EXPECT_EQ(journal.back(), "complete");
    EXPECT_NE(std::find(journal.begin(), journal.end(), "init"), journal.end());

    // The caller's context is completed in place: a domain of its own and a copy of the parameters.
    EXPECT_TRUE(mvmplus::atomIsObject(get(given, "applicationDomain")));
    Atom copied = get(given, "parameters");
    EXPECT_NE(copied, parameters);
    EXPECT_EQ(text(get(copied, "course")), "intro");
    LoaderInfoObject* info = loader->contentLoaderInfo();
    EXPECT_EQ(number(info->toAtom(), "width"), 512);
    EXPECT_EQ(number(info->toAtom(), "height"), 384);
    EXPECT_EQ(number(info->toAtom(), "frameRate"), 24);
    Atom first = get(info->toAtom(), "parameters");
    Atom second = get(info->toAtom(), "parameters");
    EXPECT_NE(first, second);
    EXPECT_EQ(text(get(second, "course")), "intro");

    // A null application domain is refused by load as by loadBytes.
    Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("memory://none") }));
    mvmplus::Exception* thrown = thrownBy([&] {
        mvmplus::api::native::Loader__load(loader, request, false, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
            nullptr, mvmplus::nullObjectAtom, 0, true, nullptr);
    });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullArgument);
}

// A loaded movie's own parameters are the variables of its URL's query; the context's parameters,
// when given, take their place.
TEST_F(LoaderTest, ALoadedMoviesParametersComeFromItsUrlUnlessTheContextGivesSome)
{
    RUNNING_CODE;
    // The content's context is a child of this one: it outlives the test body, as the loaders do.
    queriedContext = std::make_unique<SecurityContext>(&player.securityContexts(), nullptr,
        "http://a.example/main.mov?course=intro&title=a%20b+c#part", 11, 1, false, &origin, &origin);
    player.securityContexts().setCurrent(queriedContext.get());
    LoaderObject* loader = newLoader();
    loadBytes(loader, movieBytes());
    LoaderInfoObject* info = loader->contentLoaderInfo();
    Atom own = get(info->toAtom(), "parameters");
    EXPECT_EQ(text(get(own, "course")), "intro");
    EXPECT_EQ(text(get(own, "title")), "a b c");
    EXPECT_EQ(get(own, "part"), mvmplus::undefinedAtom);
    EXPECT_EQ(mvmplus::api::native::LoaderInfo__getArgs(info), mvmplus::api::native::LoaderInfo__getArgs(info))
        << "one object, made once";

    Atom given = hold(construct(mvmplus::api::ClassNumber::LoaderContext));
    Atom parameters = plainObject();
    toplevel->setPublicProperty(parameters, "lang", stringAtom("de"));
    toplevel->setPublicProperty(given, "parameters", parameters);
    loadBytes(loader, movieBytes(), given);
    Atom chosen = get(info->toAtom(), "parameters");
    EXPECT_EQ(text(get(chosen, "lang")), "de");
    EXPECT_EQ(get(chosen, "course"), mvmplus::undefinedAtom);
    player.securityContexts().setCurrent(context.get());
}

TEST_F(LoaderTest, AMovieUrlLoadedAgainIsAReloadInTheCurrentDomainOnly)
{
    RUNNING_CODE;
    player.setContentVersionOverride(19);
    Atom current = get(toplevel->apiClass(mvmplus::api::ClassNumber::ApplicationDomain)->toAtom(), "currentDomain");
    Atom context = hold(construct(mvmplus::api::ClassNumber::LoaderContext, { mvmplus::falseAtom, current }));
    LoaderObject* loader = newLoader();
    std::vector<bool> reloaded;
    for (const char* url : { "memory://tests/course.SWF", "memory://tests/other.swf", "memory://tests/course.SWF" }) {
        Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom(url) }));
        callMethod(loader->toAtom(), "load", { request, context });
        reloaded.push_back(loader->isReloadedMovie());
    }
    // The list is the class's: another Loader of the toplevel sees the same URLs.
    LoaderObject* second = newLoader();
    Atom again = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("memory://tests/other.swf") }));
    callMethod(second->toAtom(), "load", { again, context });
    reloaded.push_back(second->isReloadedMovie());
    EXPECT_EQ(reloaded, (std::vector<bool> { false, false, true, true }));

    // A movie in a domain of its own (the default context's) is refused.
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(second->toAtom(), "load", { again }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassIllegalOperationError));
    EXPECT_EQ(errorIdOf(thrown), kErrorMultipleDomainsUnsupported);
    thrown = thrownBy([&] { loadBytes(second, movieBytes()); });
    EXPECT_EQ(errorIdOf(thrown), kErrorMultipleDomainsUnsupported);
}

// The caller's own sandbox decides what a load may name: a local file from remote code is refused
// before anything loads; an application domain or a security domain of another site is refused with
// 2112 or 2113, for loadBytes as for load; the caller's own security domain is taken.
TEST_F(LoaderTest, ALoadIsRefusedForTheCallersSandboxBeforeItStarts)
{
    RUNNING_CODE;
    // Code of a site on the network.
    SecurityContext& remote = runAsRemoteSite("http://c.example/");
    LoaderObject* loader = newLoader();
    Atom current = get(toplevel->apiClass(mvmplus::api::ClassNumber::ApplicationDomain)->toAtom(), "currentDomain");
    Atom picture = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("file:///tmp/picture.png") }));
    mvmplus::Exception* thrown = thrownBy([&] { callMethod(loader->toAtom(), "load", { picture }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError)) << messageOf(thrown);
    EXPECT_EQ(errorIdOf(thrown), kErrorLocalResourceAccess);
    EXPECT_EQ(loader->state(), LoaderObject::Idle);
    EXPECT_EQ(loader->streamClient(), nullptr);

    // A domain made for code of another site.
    SecurityOrigin elsewhere;
    elsewhere.kind = 2;
    elsewhere.url.set("http://b.example/");
    SecurityContext other(
        &player.securityContexts(), nullptr, "http://b.example/other.mov", 11, 1, false, &elsewhere, &elsewhere);
    auto* foreign = ApplicationDomainObject::make(
        toplevel->apiClass(mvmplus::api::ClassNumber::ApplicationDomain), &other, toplevel->apiDomainEnv());
    hold(foreign->toAtom());
    Atom foreignContext
        = hold(construct(mvmplus::api::ClassNumber::LoaderContext, { mvmplus::falseAtom, foreign->toAtom() }));
    Atom request
        = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("http://c.example/course.swf") }));
    thrown = thrownBy([&] { callMethod(loader->toAtom(), "load", { request, foreignContext }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError)) << messageOf(thrown);
    EXPECT_EQ(errorIdOf(thrown), kErrorApplicationDomainDisallowed);
    thrown = thrownBy([&] { loadBytes(loader, png(2, 2), foreignContext); });
    EXPECT_EQ(errorIdOf(thrown), kErrorApplicationDomainDisallowed);

    // A security domain of another site, then the caller's own.
    auto* domains = dynamic_cast<SecurityDomainClass*>(toplevel->apiClass(mvmplus::api::ClassNumber::SecurityDomain));
    ASSERT_NE(domains, nullptr);
    // Made while code of that site runs, as its own currentDomain would be.
    player.securityContexts().setCurrent(&other);
    Atom theirs = hold(domains->domainOf(&elsewhere)->toAtom());
    player.securityContexts().setCurrent(&remote);
    Atom withTheirs
        = hold(construct(mvmplus::api::ClassNumber::LoaderContext, { mvmplus::falseAtom, current, theirs }));
    thrown = thrownBy([&] { callMethod(loader->toAtom(), "load", { request, withTheirs }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError)) << messageOf(thrown);
    EXPECT_EQ(errorIdOf(thrown), kErrorSecurityDomainDisallowed);
    Atom ours = get(toplevel->apiClass(mvmplus::api::ClassNumber::SecurityDomain)->toAtom(), "currentDomain");
    Atom withOurs = hold(construct(mvmplus::api::ClassNumber::LoaderContext, { mvmplus::falseAtom, current, ours }));
    thrown = thrownBy([&] { callMethod(loader->toAtom(), "load", { request, withOurs }); });
    EXPECT_EQ(thrown, nullptr) << messageOf(thrown);
    EXPECT_EQ(loader->state(), LoaderObject::Loading);
}

// With checkPolicyFile the stream waits in the queue until the target's policy file answers: the
// content of a site whose file grants the caller is granted (policy state 1), that of a site with
// none is denied (4) and still shows; a load into the caller's security domain needs the target's
// permission to go out at all (2048 without it).
TEST_F(LoaderTest, ALoadWaitsForThePolicyFileAndIsGrantedByIt)
{
    RUNNING_CODE;
    runAsRemoteSite("http://a.example/");
    const std::string policy = "<cross-domain-policy><allow-access-from domain=\"a.example\"/></cross-domain-policy>";
    InMemoryUrls::put("http://b.example/crossdomain.xml", std::vector<uint8_t>(policy.begin(), policy.end()));
    InMemoryUrls::put("http://b.example/picture.png", png(2, 2));
    InMemoryUrls::put("http://d.example/picture.png", png(2, 2));
    struct Forget {
        ~Forget()
        {
            for (const char* url :
                { "http://b.example/crossdomain.xml", "http://b.example/picture.png", "http://d.example/picture.png" })
                InMemoryUrls::remove(url);
        }
    } forget;
    auto settle = [&] {
        for (int i = 0; i < 20; ++i) {
            player.policyFiles().service();
            player.drainAsyncMessages(1000);
        }
    };
    Atom current = get(toplevel->apiClass(mvmplus::api::ClassNumber::ApplicationDomain)->toAtom(), "currentDomain");
    Atom checking = hold(construct(mvmplus::api::ClassNumber::LoaderContext, { mvmplus::trueAtom, current }));

    struct Case {
        const char* url;
        int32_t policyState;
    };
    for (const Case& each :
        { Case { "http://b.example/picture.png", 1 }, Case { "http://d.example/picture.png", 4 } }) {
        SCOPED_TRACE(each.url);
        journal.clear();
        LoaderObject* loader = newLoader();
        Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom(each.url) }));
        callMethod(loader->toAtom(), "load", { request, checking });
        player.drainAsyncMessages(1000);
        EXPECT_EQ(loader->policyState(), 0) << "the answer is pending";
        EXPECT_TRUE(journal.empty()) << journal.front();
        settle();
        EXPECT_EQ(loader->policyState(), each.policyState);
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal.front(), "open");
        EXPECT_EQ(journal.back(), "complete");
        EXPECT_NE(loader->content(), nullptr);
    }

    // Into the caller's own security domain: b.example grants it, d.example does not.
    Atom ours = get(toplevel->apiClass(mvmplus::api::ClassNumber::SecurityDomain)->toAtom(), "currentDomain");
    Atom intoOurs = hold(construct(mvmplus::api::ClassNumber::LoaderContext, { mvmplus::falseAtom, current, ours }));
    const std::string length = "progress " + std::to_string(png(2, 2).size());
    const std::pair<const char*, std::vector<std::string>> outcomes[] = {
        { "http://b.example/picture.png", { "open", "progress 0", length, "init", "complete" } },
        { "http://d.example/picture.png", { "securityError 2048" } },
    };
    for (const auto& [url, events] : outcomes) {
        SCOPED_TRACE(url);
        journal.clear();
        LoaderObject* loader = newLoader();
        Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom(url) }));
        callMethod(loader->toAtom(), "load", { request, intoOurs });
        settle();
        EXPECT_EQ(journal, events);
    }
}

// A loaded movie plays its own timeline, a frame a step of the movie that shows it, and its
// content's script controls that timeline.
TEST_F(LoaderTest, ALoadedMoviesTimelinePlaysAndItsContentControlsIt)
{
    RUNNING_CODE;
    moviefile::MovieFile file(11, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
    for (int frame = 0; frame < 3; ++frame)
        file.tags().showFrame();
    file.tags().end();
    LoaderObject* loader = newLoader();
    loadBytes(loader, file.serialize());
    ASSERT_NE(loader->content(), nullptr);
    Atom content = loader->content()->toAtom();
    auto frameAfterStep = [&] {
        ScriptThread::stepSpriteTimelines(loader->node());
        return number(content, "currentFrame");
    };
    EXPECT_EQ(number(content, "currentFrame"), 1);
    EXPECT_EQ(number(content, "totalFrames"), 3);
    EXPECT_EQ(frameAfterStep(), 2);
    EXPECT_EQ(frameAfterStep(), 3);
    EXPECT_EQ(frameAfterStep(), 1) << "the timeline loops";
    callMethod(content, "stop");
    EXPECT_EQ(frameAfterStep(), 1) << "stopped by its content";
    callMethod(content, "gotoAndStop", { mvmplus::intAtom(core.get(), 3) });
    EXPECT_EQ(number(content, "currentFrame"), 3);
}

// Content that brings a perspective of its own projects from the middle of its stage once added.
TEST_F(LoaderTest, TheContentsOwnPerspectiveIsCentredOnTheStageWhenAdded)
{
    RUNNING_CODE;
    LoaderObject* loader = newLoader();
    // The movie's root exists once its bytes were read, before the Loader adds it as its content.
    PerspectiveRecord* own = nullptr;
    loader->contentLoaderInfo()->addEventListener(string("progress"), function([&](int32_t, Atom*) {
        ScriptPlayer* movie = loader->contentMovie();
        SObject* root = movie ? movie->rootObject() : nullptr;
        if (root && !own && !loader->content()) {
            own = new PerspectiveRecord(PerspectiveRecord::makeDefault());
            own->centerX = 1;
            own->centerY = 2;
            root->setPerspectiveProjection(own);
        }
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    loadBytes(loader, movieBytes());
    ASSERT_NE(own, nullptr);
    DisplayObject* content = loader->content();
    ASSERT_NE(content, nullptr);
    ASSERT_EQ(content->node()->perspectiveProjection(), own);
    int32_t width = 0;
    int32_t height = 0;
    Node3D::stageSize(content->node(), width, height);
    ASSERT_GT(width, 0);
    EXPECT_FLOAT_EQ(own->centerX, static_cast<float>(width) / 40);
    EXPECT_FLOAT_EQ(own->centerY, static_cast<float>(height) / 40);
    EXPECT_TRUE(own->valid);
}

// A URL noted while an incremental collection has already traced the class object stays alive: the
// list lies outside the object, so the class is queued again for the new URL.
TEST_F(LoaderTest, AMovieUrlNotedDuringIncrementalMarkingSurvivesTheCollection)
{
    auto* loaders = dynamic_cast<LoaderClass*>(toplevel->apiClass(mvmplus::api::ClassNumber::Loader));
    ASSERT_NE(loaders, nullptr);
    f.gc->startIncrementalMarking();
    ASSERT_TRUE(f.gc->isMarking());
    for (int i = 0; i < 100000 && tbgc::GC::colourOf(loaders) != tbgc::kMarked; ++i)
        f.gc->markIncrement();
    ASSERT_EQ(tbgc::GC::colourOf(loaders), tbgc::kMarked);

    // The URL is made and noted out of line, so that only the list and a weak reference name it.
    static constexpr const char* kUrl = "memory://tests/late.swf";
    EXPECT_FALSE(noteUrlOutOfLine(loaders, core->newStringUTF8(kUrl, -1), &f.rooted[1]));
    tbgc::test::clearStackBelow();
    f.gc->finishMarking(false, true);
    ASSERT_NE(static_cast<tbgc::GCWeakRef*>(f.rooted[1])->get(), nullptr);
    EXPECT_TRUE(loaders->noteLoadedMovieUrl(string(kUrl)));
}

TEST_F(LoaderTest, TheLoaderInfoAnswersForBothSidesAndHandsOutBridges)
{
    RUNNING_CODE;
    LoaderObject* loader = newLoader();
    std::vector<uint8_t> bytes = movieBytes();
    loadBytes(loader, bytes);
    Atom info = loader->contentLoaderInfo()->toAtom();
    DisplayObject* content = loader->content();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(get(info, "loader"), loader->toAtom());
    EXPECT_EQ(get(info, "content"), content->toAtom());
    EXPECT_EQ(get(content->toAtom(), "loaderInfo"), info);
    EXPECT_EQ(text(get(info, "loaderURL")), "http://a.example/main.mov");
    EXPECT_EQ(get(info, "sameDomain"), mvmplus::trueAtom);
    EXPECT_EQ(get(info, "parentAllowsChild"), mvmplus::trueAtom);
    EXPECT_EQ(get(info, "isURLInaccessible"), mvmplus::falseAtom);
    EXPECT_EQ(number(get(info, "bytes"), "length"), bytes.size());

    // The bridge is itself for the code that set it and a proxy for other code.
    Atom bridge = plainObject();
    toplevel->setPublicProperty(bridge, "answer", mvmplus::intAtom(core.get(), 42));
    toplevel->setPublicProperty(info, "parentSandboxBridge", bridge);
    EXPECT_EQ(get(info, "parentSandboxBridge"), bridge);
    SecurityContext other(
        &player.securityContexts(), nullptr, "http://a.example/other.mov", 11, 1, false, &origin, &origin);
    player.securityContexts().setCurrent(&other);
    Atom seen = get(info, "parentSandboxBridge");
    player.securityContexts().setCurrent(context.get());
    EXPECT_NE(seen, bridge);
    EXPECT_EQ(number(seen, "answer"), 42);
    mvmplus::Exception* thrown
        = thrownBy([&] { toplevel->setPublicProperty(info, "childSandboxBridge", stringAtom("door")); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorInvalidParameter);
}

// The trust between the two sides needs one of the content context's grants: the bytecode-VM mark
// or the trust mark. The loader's side trusts the content only when its access class to it is 1; an
// open content context of the local-with-network sandbox is reached but not read (class 5).
TEST_F(LoaderTest, TheTrustBetweenTheSidesNeedsAGrantOfTheContent)
{
    RUNNING_CODE;
    LoaderObject* loader = newLoader();
    loadBytes(loader, movieBytes());
    Atom info = loader->contentLoaderInfo()->toAtom();
    ASSERT_NE(loader->content(), nullptr);
    SecurityContext* content = loader->content()->securityContext();
    ASSERT_NE(content, nullptr);
    ASSERT_NE(content, context.get());
    struct Case {
        const char* name;
        bool bytecode;
        bool trusted;
        bool open;
        bool parentAllowsChild;
        bool childAllowsParent;
    };
    for (const Case& c : {
             Case { "bytecode content", true, false, false, true, true },
             Case { "older-model content", false, false, false, false, false },
             Case { "older-model trusted content", false, true, false, true, true },
             Case { "open content", true, false, true, true, false },
         }) {
        content->setUsesBytecodeVm(c.bytecode);
        content->setTrusted(c.trusted);
        content->setOpen(c.open);
        EXPECT_EQ(get(info, "parentAllowsChild"), c.parentAllowsChild ? mvmplus::trueAtom : mvmplus::falseAtom)
            << c.name;
        EXPECT_EQ(get(info, "childAllowsParent"), c.childAllowsParent ? mvmplus::trueAtom : mvmplus::falseAtom)
            << c.name;
    }
    content->setUsesBytecodeVm(true);
    content->setTrusted(false);
    content->setOpen(false);
}

// A redirect to another site marks the movie; the URL of content of another sandbox is hidden
// only when its load was redirected away.
TEST_F(LoaderTest, TheUrlOfForeignContentIsHiddenOnlyAfterARedirectAway)
{
    RUNNING_CODE;
    std::vector<bool> marked;
    for (const char* target : { "http://a.example/moved.swf", "http://b.example/moved.swf" }) {
        LoaderObject* loader = newLoader();
        Atom request
            = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("http://a.example/asset.swf") }));
        callMethod(loader->toAtom(), "load", { request });
        ASSERT_NE(loader->streamClient(), nullptr);
        EXPECT_TRUE(loader->streamClient()->urlChanged(target));
        marked.push_back(loader->contentMovie()->isRedirectedAway());
        loader->close();
    }
    EXPECT_EQ(marked, (std::vector<bool> { false, true }));

    // Content made by code of another site (whose context outlives the loaders, as its content's
    // does).
    LoaderObject* loader = newLoader();
    runAsRemoteSite("http://b.example/");
    loadBytes(loader, movieBytes());
    player.securityContexts().setCurrent(context.get());
    ASSERT_NE(loader->content(), nullptr);
    Atom info = loader->contentLoaderInfo()->toAtom();
    EXPECT_EQ(get(info, "isURLInaccessible"), mvmplus::falseAtom);
    loader->shownMovie()->setRedirectedAway(true);
    EXPECT_EQ(get(info, "isURLInaccessible"), mvmplus::trueAtom);
    EXPECT_EQ(text(get(info, "url")), "http://b.example/");
}

// The content and the loader are read through the access class between the two sides: an allowed
// class gives them, any other raises the SecurityError of its class.
TEST_F(LoaderTest, TheSidesAreReadThroughTheirAccessClass)
{
    RUNNING_CODE;
    LoaderObject* loader = newLoader();
    loadBytes(loader, movieBytes());
    ASSERT_NE(loader->content(), nullptr);
    SecurityContext* contentSide = loader->content()->securityContext();
    ASSERT_NE(contentSide, nullptr);
    SecurityContext other(
        &player.securityContexts(), nullptr, "http://a.example/other.mov", 11, 1, false, &origin, &origin);
    player.securityContexts().setCurrent(&other);
    Atom info = loader->contentLoaderInfo()->toAtom();
    struct Case {
        int32_t accessClass;
        int32_t error;
    };
    for (const Case& c : { Case { 1, 0 }, Case { 2, kErrorSandboxAccess },
             Case { 3, kErrorSandboxAccessPolicyFlagNotSet }, Case { 4, kErrorSandboxAccessNoPolicy } }) {
        SCOPED_TRACE(c.accessClass);
        contentSide->setAccessOverride(c.accessClass);
        context->setAccessOverride(c.accessClass);
        for (auto read : { std::function<Atom()>([&] { return get(loader->toAtom(), "content"); }),
                 std::function<Atom()>([&] { return get(info, "content"); }),
                 std::function<Atom()>([&] { return get(info, "loader"); }) }) {
            Atom seen = mvmplus::undefinedAtom;
            mvmplus::Exception* thrown = thrownBy([&] { seen = read(); });
            if (c.error == 0) {
                EXPECT_EQ(thrown, nullptr) << messageOf(thrown);
                EXPECT_TRUE(mvmplus::atomIsObject(seen));
            } else {
                EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError)) << messageOf(thrown);
                EXPECT_EQ(errorIdOf(thrown), c.error);
            }
        }
    }
    contentSide->setAccessOverride(0);
    context->setAccessOverride(0);
    player.securityContexts().setCurrent(context.get());
}

TEST_F(LoaderTest, ASynchronousPromiseArrivesInChunksOf200000Bytes)
{
    RUNNING_CODE;
    struct Case {
        size_t size;
        std::vector<std::string> progress;
    };
    const Case cases[] = {
        // Each chunk, then the total once the promise completes.
        { 450000, { "progress 200000", "progress 400000", "progress 450000", "progress 450000" } },
        { 200000, { "progress 200000", "progress 200000" } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.size);
        LoaderObject* loader = newLoader();
        journal.clear();
        mvmplus::ByteArrayObject* stream = byteArray(std::vector<uint8_t>(each.size, 0x5A));
        stream->buffer().setPosition(0);
        int32_t opened = 0;
        Atom promise = plainObject();
        toplevel->setPublicProperty(promise, "isAsync", mvmplus::falseAtom);
        toplevel->setPublicProperty(promise, "open", function([&](int32_t, Atom*) {
            ++opened;
            return stream->toAtom();
        })->toAtom());
        mvmplus::api::compiled::Loader_loadFilePromise(
            loader, mvmplus::atomObject(promise), mvmplus::nullObjectAtom, nullptr);
        EXPECT_EQ(opened, 1);
        std::vector<std::string> progress;
        std::copy_if(journal.begin(), journal.end(), std::back_inserter(progress),
            [](const std::string& line) { return line.rfind("progress", 0) == 0; });
        EXPECT_EQ(journal.front(), "open");
        EXPECT_EQ(progress, each.progress);
        EXPECT_EQ(stream->buffer().bytesAvailable(), 0u);
        EXPECT_FALSE(loader->isPromiseActive());
    }
}

TEST_F(LoaderTest, TheChildListIsRefusedAndTheUncaughtErrorDispatcherIsMadeOnce)
{
    RUNNING_CODE;
    LoaderObject* loader = newLoader();
    for (const char* method : { "addChild", "removeChild" }) {
        mvmplus::Exception* thrown
            = thrownBy([&] { callMethod(loader->toAtom(), method, { mvmplus::nullObjectAtom }); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassIllegalOperationError)) << method;
        EXPECT_EQ(errorIdOf(thrown), kErrorLoaderMethodUnimplemented) << method;
    }
    Atom events = get(loader->toAtom(), "uncaughtErrorEvents");
    EXPECT_TRUE(mvmplus::atomIsObject(events));
    EXPECT_EQ(get(loader->toAtom(), "uncaughtErrorEvents"), events);
}

TEST_F(LoaderTest, AnUncaughtErrorOfAChildMovieVisitsTheLoadersBothWays)
{
    RUNNING_CODE;
    // The main movie: a root with its script object, and a Loader under it.
    std::vector<uint8_t> mainBytes = movieBytes();
    // The host outlives the movie (a timeline's destructor asks its host for the sound mix).
    TimelineHost mainHost;
    ScriptPlayer mainMovie(&player);
    SObject* mainRoot = playAsMainMovie(mainMovie, mainHost, mainBytes, false);
    auto* mainObject
        = DisplayObject::fromAtom(hold(ScriptHost::of(core.get())->constructScriptObject(mainRoot, false)->toAtom()));
    ASSERT_NE(mainObject, nullptr);
    LoaderObject* loader = newLoader();
    SObject::insertChild(loader->node(), mainRoot, 0, false);

    loadBytes(loader, movieBytes());
    DisplayObject* child = loader->content();
    ASSERT_NE(child, nullptr);
    SecurityContext childContext(
        &player.securityContexts(), loader->shownMovie(), "http://a.example/child.mov", 11, 1, false, &origin, &origin);

    std::vector<std::string> seen;
    auto listen = [&](Atom dispatcher, const char* name) {
        Atom events = get(dispatcher, "uncaughtErrorEvents");
        TestFunction* listener = function([&seen, name, this](int32_t, Atom* argv) {
            seen.push_back(std::string(name) + ":" + text(get(argv[1], "eventPhase")));
            return mvmplus::undefinedAtom;
        });
        for (bool capture : { true, false })
            EventDispatcherObject::fromAtom(events)->addEventListener(
                string("uncaughtError"), listener, capture, 0, false);
    };
    listen(rootLoaderInfoOf(mainObject)->toAtom(), "mainInfo");
    listen(loader->toAtom(), "loader");
    listen(loader->contentLoaderInfo()->toAtom(), "childInfo");
    EXPECT_EQ(rootLoaderInfoOf(child), loader->contentLoaderInfo());

    core->handleUncaughtException(
        new (core->gc()) mvmplus::Exception(core.get(), stringAtom("failed")), &childContext, toplevel);
    EXPECT_EQ(seen, (std::vector<std::string> { "mainInfo:1", "loader:1", "childInfo:2", "loader:3", "mainInfo:3" }));
    // A failing context without a movie of its own takes the chain of the movie whose code runs now.
    SecurityContext movieless(
        &player.securityContexts(), nullptr, "http://a.example/bytes.mov", 11, 1, false, &origin, &origin);
    player.securityContexts().setCurrent(&childContext);
    seen.clear();
    core->handleUncaughtException(
        new (core->gc()) mvmplus::Exception(core.get(), stringAtom("failed")), &movieless, toplevel);
    EXPECT_EQ(seen, (std::vector<std::string> { "mainInfo:1", "loader:1", "childInfo:2", "loader:3", "mainInfo:3" }));
    player.securityContexts().setCurrent(nullptr);
    static_cast<DisplayObjectContainer*>(mainObject)->removeChild(loader);
    dropMainMovie(mainMovie, mainRoot);
}

// The root of a movie that no Loader loaded completes once the frame phase that constructed its
// script object has run: its LoaderInfo, when script made one meanwhile, sends "init" and, for a
// movie whose bytes are all in, "complete"; a movie whose last bytes arrive later sends "complete"
// then. A root constructed again sends nothing more.
TEST_F(LoaderTest, TheRootOfAMovieWithoutALoaderCompletesAfterItsFramePhaseAndItsBytes)
{
    RUNNING_CODE;
    for (bool loadedFirst : { true, false }) {
        SCOPED_TRACE(loadedFirst ? "bytes in before the frame phase" : "bytes in after it");
        std::vector<uint8_t> mainBytes = movieBytes();
        ScriptingTimelineHost mainHost;
        ScriptPlayer mainMovie(&player);
        SObject* mainRoot = playAsMainMovie(mainMovie, mainHost, mainBytes, loadedFirst);

        // Script of the frame phase asks for the root's LoaderInfo and listens to it.
        std::vector<std::string> seen;
        Atom watcher = hold(construct(mvmplus::api::ClassNumber::Shape));
        EventDispatcherObject::fromAtom(watcher)->addEventListener(string("exitFrame"), function([&](int32_t, Atom*) {
            DisplayObject* root = DisplayObject::fromNode(mainRoot);
            LoaderInfoObject* info = root ? rootLoaderInfoOf(root) : nullptr;
            if (!info || !seen.empty())
                return mvmplus::undefinedAtom;
            seen.push_back("exitFrame");
            for (const char* type : { "init", "complete" })
                info->addEventListener(string(type), function([&seen, type](int32_t, Atom*) {
                    seen.push_back(type);
                    return mvmplus::undefinedAtom;
                }),
                    false, 0, false);
            return mvmplus::undefinedAtom;
        }),
            false, 0, false);
        ScriptHost* host = ScriptHost::of(core.get());
        host->queueConstruction(mainRoot);
        host->executeQueuedActions();
        if (!loadedFirst) {
            EXPECT_EQ(seen, (std::vector<std::string> { "exitFrame", "init" }));
            mainMovie.loadComplete(true, 11);
        }
        EXPECT_EQ(seen, (std::vector<std::string> { "exitFrame", "init", "complete" }));
        host->queueConstruction(mainRoot);
        host->executeQueuedActions();
        EXPECT_EQ(seen.size(), 3u);
        EventDispatcherObject::fromAtom(watcher)->releaseRegistrations();
        dropMainMovie(mainMovie, mainRoot);
    }
}

// An older-model movie (no file attributes) loaded through a Loader, with a button whose up record
// carries filters: the record's node is placed under the button with a cache surface of its own, then
// taken off when the button's SimpleButton object shows its up state, and keeps that surface as the
// one it draws into. Unloaded, collected and torn down, the node lets go of both references (the
// sanitizer build's leak checker reports the surface and its filters when one is left).
TEST_F(LoaderTest, AButtonRecordWithFiltersLeavesNoSurfaceWhenTheLoadedMovieGoes)
{
    RUNNING_CODE;
    constexpr uint16_t kShapeId = 1;
    constexpr uint16_t kButtonId = 2;
    moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().tag(kDefineShape, TagBody().u16(kShapeId).rect(SRECT { 0, 400, 0, 400 }).u8(0).u8(0).u8(0).take());
    // One record, up state with a filter list (flag 0x10): a blur of 2 pixels in one pass.
    TagBody records;
    records.u8(0x11).u16(kShapeId).u16(1).u8(0).u8(0);
    records.bytes(moviefile::filterList({ moviefile::blurFilterRecord(2, 2, 1) }));
    records.u8(0);
    std::vector<uint8_t> recordBytes = records.take();
    file.tags().tag(kDefineButton2, TagBody().u16(kButtonId).u8(0).u16(0).bytes(recordBytes).take());
    file.tags().tag(kPlaceObject2, moviefile::placeObject2Body({ .depth = 1, .characterId = kButtonId }));
    file.tags().showFrame();
    file.tags().end();

    LoaderObject* loader = newLoader();
    loadBytes(loader, file.serialize());
    DisplayObject* content = loader->content();
    ASSERT_NE(content, nullptr);
    SObject* button = content->node()->firstChild();
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->kind(), SCharacter::kButton);
    auto* object = dynamic_cast<SimpleButtonObject*>(DisplayObject::fromNode(button));
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->state(SimpleButtonObject::kUp), nullptr);
    loader->unload(true, false);
}

// Unloading with unloadAndStop stops the sounds of the loaded movie; a plain unload leaves them.
TEST_F(LoaderTest, UnloadAndStopStopsTheLoadedMoviesSounds)
{
    RUNNING_CODE;
    struct StopJournal final : SoundOutput {
        void stopMovie(const void* movie) override { stopped.push_back(movie); }
        std::vector<const void*> stopped;
    } output;
    player.setSoundOutput(&output);
    for (bool stop : { false, true }) {
        SCOPED_TRACE(stop ? "unloadAndStop" : "unload");
        output.stopped.clear();
        LoaderObject* loader = newLoader();
        loadBytes(loader, movieBytes());
        ASSERT_NE(loader->content(), nullptr);
        const void* movie = loader->content()->node()->movie();
        ASSERT_NE(movie, nullptr);
        loader->unload(stop, false);
        EXPECT_EQ(output.stopped, stop ? std::vector<const void*> { movie } : std::vector<const void*> {});
    }
    player.setSoundOutput(nullptr);
}

// unloadAndStop ends what the content's code left running: its listeners on the stage never hear
// another event and its timers are cleared, while the main movie's stay; a plain unload leaves both.
TEST_F(LoaderTest, UnloadAndStopDropsTheLoadedMoviesStageListenersAndTimers)
{
    RUNNING_CODE;
    testing::TestRasterHost rasterHost;
    StageHost stageHost;
    DisplayList displayList(&player, &rasterHost, &stageHost);
    auto* stage = EventDispatcherObject::fromAtom(
        hold(core->eventDispatch().createStageObject(toplevel, &displayList)->toAtom()));
    ASSERT_NE(stage, nullptr);
    struct ClearedTimer final : ScriptTimer {
        ClearedTimer(CorePlayer* player, const void* movie, int& cleared)
            : ScriptTimer(1000, true, player, movie, nullptr)
            , m_cleared(cleared)
        {
        }
        void fire() override { }
        void onCancel() override { ++m_cleared; }
        int& m_cleared;
    };
    for (bool stop : { false, true }) {
        SCOPED_TRACE(stop ? "unloadAndStop" : "unload");
        mvmplus::String* ping = string(stop ? "pingAfterStop" : "ping");
        LoaderObject* loader = newLoader();
        SObject::insertChild(loader->node(), displayList.getRoot(), 0, false);
        loadBytes(loader, movieBytes());
        ASSERT_NE(loader->content(), nullptr);
        ScriptPlayer* movie = loader->content()->node()->movie();
        ASSERT_NE(movie, nullptr);
        // The loaded movie's code runs in a context of its own: a child of the loading code's.
        SecurityContext* childContext = nullptr;
        for (SecurityContext* present : player.securityContexts().contexts()) {
            if (present->getScriptPlayer() == movie)
                childContext = present;
        }
        ASSERT_NE(childContext, nullptr);
        EXPECT_EQ(childContext->parent(), context.get());
        EXPECT_EQ(childContext->governingOrigin(), context->governingOrigin());
        std::vector<std::string> heard;
        auto listener = [&](const char* name) {
            return function([&heard, name](int32_t, Atom*) {
                heard.emplace_back(name);
                return mvmplus::undefinedAtom;
            });
        };
        player.securityContexts().setCurrent(childContext);
        stage->addEventListener(ping, listener("child"), false, 0, false);
        player.securityContexts().setCurrent(context.get());
        stage->addEventListener(ping, listener("main"), false, 0, false);
        int cleared = 0;
        double childTimer = 0;
        double mainTimer = 0;
        ASSERT_TRUE(player.intervals()->addTimer(std::make_unique<ClearedTimer>(&player, movie, cleared), childTimer));
        ASSERT_TRUE(player.intervals()->addTimer(std::make_unique<ClearedTimer>(&player, nullptr, cleared), mainTimer));

        callMethod(loader->toAtom(), stop ? "unloadAndStop" : "unload");
        stage->dispatchSimpleEvent(ping, false, false);
        const std::vector<std::string> expected
            = stop ? std::vector<std::string> { "main" } : std::vector<std::string> { "child", "main" };
        EXPECT_EQ(heard, expected);
        EXPECT_EQ(cleared, stop ? 1 : 0);
        EXPECT_EQ(player.intervals()->find(childTimer) == nullptr, stop);
        EXPECT_NE(player.intervals()->find(mainTimer), nullptr);
        player.intervals()->clearAll();
        static_cast<DisplayObjectContainer*>(DisplayObject::fromNode(displayList.getRoot()))->removeChild(loader);
    }
}

// unloadAndStop makes the content's videos let go of the streams they show; unload leaves them.
TEST_F(LoaderTest, UnloadAndStopDetachesTheStreamsOfTheContentsVideos)
{
    RUNNING_CODE;
    Atom nc = hold(construct(mvmplus::api::ClassNumber::NetConnection));
    callMethod(nc, "connect", { mvmplus::nullStringAtom });
    for (bool stop : { false, true }) {
        SCOPED_TRACE(stop ? "unloadAndStop" : "unload");
        LoaderObject* loader = newLoader();
        loadBytes(loader, movieBytes());
        ASSERT_NE(loader->content(), nullptr);
        Atom video = hold(construct(mvmplus::api::ClassNumber::Video));
        auto* shown = dynamic_cast<VideoObject*>(DisplayObject::fromAtom(video));
        ASSERT_NE(shown, nullptr);
        static_cast<DisplayObjectContainer*>(loader->content())->addChild(shown);
        Atom stream = hold(construct(mvmplus::api::ClassNumber::NetStream, { nc }));
        callMethod(video, "attachNetStream", { stream });
        ASSERT_NE(shown->source(), nullptr);
        loader->unload(stop, false);
        EXPECT_EQ(shown->source() == nullptr, stop);
    }
}

// Unloading the content ends the net connections its code made: they report their close.
TEST_F(LoaderTest, UnloadClosesTheNetConnectionsTheContentsCodeMade)
{
    RUNNING_CODE;
    LoaderObject* loader = newLoader();
    loadBytes(loader, movieBytes());
    ASSERT_NE(loader->content(), nullptr);
    SecurityContext childContext(&player.securityContexts(), loader->content()->node()->movie(),
        "http://a.example/child.mov", 11, 1, false, &origin, &origin);
    player.securityContexts().setCurrent(&childContext);
    Atom nc = hold(construct(mvmplus::api::ClassNumber::NetConnection));
    player.securityContexts().setCurrent(context.get());
    callMethod(nc, "connect", { mvmplus::nullStringAtom });
    ASSERT_EQ(get(nc, "connected"), mvmplus::trueAtom);
    loader->unload(false, false);
    EXPECT_EQ(get(nc, "connected"), mvmplus::falseAtom);
}

// After "complete" the player's all-complete listeners hear of the load, and the Loader lets go of
// the movie it loaded: what it shows keeps its own movie, whose unload observers still hear of the
// unload.
TEST_F(LoaderTest, AfterCompleteTheAllCompleteListenersHearAndTheLoadedMovieIsLetGo)
{
    RUNNING_CODE;
    LoaderObject* loader = newLoader();
    // "allComplete" is registered for local-trusted code only.
    origin.kind = kSandboxLocalTrusted;
    auto* watcher = EventDispatcherObject::fromAtom(hold(construct(mvmplus::api::ClassNumber::EventDispatcher)));
    ASSERT_NE(watcher, nullptr);
    watcher->addEventListener(string("allComplete"), function([this](int32_t, Atom*) {
        journal.emplace_back("allComplete");
        return mvmplus::undefinedAtom;
    }),
        false, 0, false);
    origin.kind = 2;
    loadBytes(loader, movieBytes());
    ASSERT_GE(journal.size(), 2u);
    EXPECT_EQ(journal[journal.size() - 2], "complete");
    EXPECT_EQ(journal.back(), "allComplete");
    EXPECT_EQ(loader->contentMovie(), nullptr);
    ASSERT_NE(loader->content(), nullptr);
    ScriptPlayer* shown = loader->content()->node()->movie();
    ASSERT_NE(shown, nullptr);

    struct Heard final : MovieUnloadObserver {
        void movieUnloaded(ScriptPlayer* movie) override { movies.push_back(movie); }
        std::vector<ScriptPlayer*> movies;
    } heard;
    player.movieUnloadObservers().add(&heard);
    loader->unload(true, false);
    player.movieUnloadObservers().remove(&heard);
    EXPECT_EQ(heard.movies, std::vector<ScriptPlayer*> { shown });
}

// unloadAndStop with its collection flag asks the player for a full collection at its next chance;
// without the flag none is asked for.
TEST_F(LoaderTest, UnloadAndStopWithItsFlagRequestsACollection)
{
    RUNNING_CODE;
    for (bool collect : { false, true }) {
        SCOPED_TRACE(collect ? "unloadAndStop(true)" : "unloadAndStop(false)");
        LoaderObject* loader = newLoader();
        loadBytes(loader, movieBytes());
        ASSERT_NE(loader->content(), nullptr);
        ASSERT_FALSE(player.gc()->fullCollectionRequested());
        callMethod(loader->toAtom(), "unloadAndStop", { collect ? mvmplus::trueAtom : mvmplus::falseAtom });
        EXPECT_EQ(player.gc()->fullCollectionRequested(), collect);
    }
}

// A load that a listener replaces while the first movie is still being fed: the first movie is
// marked abandoned and reports nothing more, so the new load's progress counts only its own bytes.
TEST_F(LoaderTest, AMovieReplacedWhileLoadingIsAbandonedAndReportsNoMore)
{
    RUNNING_CODE;
    LoaderObject* loader = newLoader();
    std::vector<uint8_t> first = movieBytes();
    std::vector<uint8_t> second = png(4, 2);
    ScriptPlayer* abandoned = nullptr;
    bool replaced = false;
    TestFunction* replace = function([&](int32_t, Atom*) {
        if (replaced)
            return mvmplus::undefinedAtom;
        replaced = true;
        abandoned = loader->contentMovie();
        loadBytes(loader, second);
        return mvmplus::undefinedAtom;
    });
    loader->contentLoaderInfo()->addEventListener(string("progress"), replace, false, 0, false);
    loadBytes(loader, first);
    ASSERT_NE(abandoned, nullptr);
    EXPECT_TRUE(abandoned->isAbandoned());
    EXPECT_NE(loader->contentMovie(), abandoned);
    for (const std::string& line : journal)
        EXPECT_NE(line, "progress " + std::to_string(first.size() + second.size()));
}

// Content shown elsewhere (its requested parent) stays on the display list when it is unloaded:
// unloadAndStop makes the pointer's target be found anew, since a button of the content may have
// been it; a plain unload leaves the pointer's cached answer.
TEST_F(LoaderTest, UnloadAndStopMakesThePointerTargetBeFoundAnew)
{
    RUNNING_CODE;
    testing::TestRasterHost rasterHost;
    StageHost stageHost;
    DisplayList displayList(&player, &rasterHost, &stageHost);
    auto* stage = static_cast<DisplayObjectContainer*>(
        DisplayObject::fromAtom(hold(core->eventDispatch().createStageObject(toplevel, &displayList)->toAtom())));
    for (bool stop : { false, true }) {
        SCOPED_TRACE(stop ? "unloadAndStop" : "unload");
        auto* parent = DisplayObject::fromAtom(hold(construct(mvmplus::api::ClassNumber::Sprite)));
        ASSERT_NE(parent, nullptr);
        SObject::insertChild(parent->node(), displayList.getRoot(), 0, false);
        LoaderObject* loader = newLoader();
        Atom given = hold(construct(mvmplus::api::ClassNumber::LoaderContext));
        toplevel->setPublicProperty(given, "requestedContentParent", parent->toAtom());
        loadBytes(loader, movieBytes(), given);
        DisplayObject* content = loader->content();
        ASSERT_NE(content, nullptr);
        ASSERT_EQ(content->node()->parent(), parent->node());
        auto* button = DisplayObject::fromAtom(hold(construct(mvmplus::api::ClassNumber::SimpleButton)));
        static_cast<DisplayObjectContainer*>(content)->addChild(button);
        displayList.mainSurface()->resetBounds();
        displayList.setBoundsDirty(false);
        displayList.findPointerTarget(SPOINT { 1, 1 }, 0);
        ASSERT_TRUE(displayList.hitCacheValid());
        loader->unload(stop, false);
        EXPECT_EQ(displayList.hitCacheValid(), !stop);
        stage->removeChild(parent);
    }
}

} // namespace
} // namespace tapestry

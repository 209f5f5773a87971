// libFuzzer target: movie loading. The input's first three bytes choose the load (a Loader or none,
// a sound load streamed or raw, a variables target, the main movie, a held response), the version of
// the content it is loaded into and the chunk sizes; the rest is the response body, delivered in
// those chunks through reception and sniffing, the header checks, zlib or LZMA decompression, the
// header fields and frame counting, and the wrapper movies of images and sounds, then ended and
// completed; the timeline steps after each chunk and seeks back at the end, through the tag loop and
// its definition, script and attribute handlers (imports are served by the movie itself). With bit 2
// of the version byte the player plays, so that stream sound starts and its channel is refilled after
// each step. The timeline's root object takes the placements of the display-list tags, and the
// backward seek rebuilds its children. The static texts placed under it are walked, read, hit,
// selected and built into render objects; its shapes and morph shapes are built into render objects
// (fills, edges and stroke outlines); its edit-text fields are set up from their definitions, laid
// out and drawn into render objects, scrolled, exported and laid out again at another width. Those
// nodes and its buttons (their hit-state records read from their data) are hit-tested and searched
// for a mouse target with a touch-tolerance search, and a text snapshot of the root is taken, read,
// searched and selected.
// With bit 3 of the version byte the body goes through a script Loader instead, in the player of a
// VM core with the API library (made for the first such input and kept): whole through loadBytes, in
// the chunks as a file promise's, or in the chunks through the Loader's stream client (which then
// completes or fails), so that the content movie, its first frame, the content the Loader adopts and
// the LoaderInfo's events all run.
// Nothing may crash, read outside the input, hang or reserve memory a declared size only claims.
#include "fuzz/FuzzSupport.h"
#include "fuzz/ImageFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/api/natives/ApplicationDomainObject.h"
#include "runtime/api/natives/LoaderObject.h"
#include "runtime/display/EditTextRendering.h"
#include "runtime/display/HitTesting.h"
#include "runtime/display/MovieTextField.h"
#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/display/TextSnapshot.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/LoaderNative.h"
#include "runtime/movie/NearSearch.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StaticText.h"
#include "runtime/movie/StreamSoundInfo.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/net/URLStream.h"
#include "runtime/player/BoundTextFields.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodFrame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <sanitizer/lsan_interface.h>

namespace {

using namespace tapestry;

class NullLoader final : public LoaderNative {
public:
    explicit NullLoader(uint8_t settings)
        : m_settings(settings)
    {
    }
    void refuseAttachment(const char*) override { }
    void addBytesLoaded(int32_t) override { }
    void setBytesTotal(int32_t) override { }
    void cancelContent() override { }
    void reportError(int32_t, const char*, const char*) override { }
    void reportIoError(int32_t, const char*) override { }
    void reportComplete() override { }
    void markUnloaded() override { }
    bool allowsCodeImport() const override { return !(m_settings & 0x40); }
    bool raisesErrors() const override { return false; }
    bool refusesMarkedContent() const override { return m_settings & 0x80; }
    bool blocksOlderModelContent() const override { return false; }
    bool mayLoad(const char*) const override { return true; }
    int32_t apiCompatibility() const override { return 8; }
    double deblocking() const override { return 0.25; }

private:
    uint8_t m_settings;
};

// The VM core, the player's import services, its sound output and the root object: every block and
// class name handed over is read through, an import is served by the movie itself (layer 0), the
// timeline's sounds go to a mixer and its placements go under one root object.
class FuzzHost final : public TimelineHost {
public:
    bool loadBytecodeBlock(ScriptThread&, const uint8_t* data, int32_t length, bool) override
    {
        for (int32_t i = 0; i < length; ++i)
            m_sum += data[i];
        return true;
    }
    bool bindSymbolClass(ScriptThread&, SCharacter* character, const char* name) override
    {
        m_sum += std::strlen(name) + (character ? static_cast<uint32_t>(character->type) : 0);
        return (m_sum & 7) != 0;
    }
    SecurityContext* securityContextOf(ScriptThread&) override { return reinterpret_cast<SecurityContext*>(this); }
    ScriptPlayer* findMovieByLayer(ScriptThread&, int32_t layer) override { return layer == 0 ? movie : nullptr; }
    int32_t loadMovieForImport(ScriptThread&, const char*, const char*, ScriptPlayer*) override { return 0; }
    SoundMix* soundMix() override { return &m_mix; }
    bool createRootObject(ScriptThread& thread) override
    {
        if (!m_root && thread.player() && thread.player()->gc()) {
            m_root = SObject::create(thread.player());
            m_keeper = std::make_unique<tbgc::GCRoot>(thread.player()->gc(), &m_root, sizeof(m_root));
        }
        thread.setRootObject(m_root);
        return true;
    }

    // The movie imports are served from; the host outlives it (a timeline drops its sounds from the
    // host's mixer when it goes).
    ScriptPlayer* movie = nullptr;
    SObject* root() const { return m_root; }
    void releaseRoot()
    {
        m_root = nullptr;
        m_keeper.reset();
    }

private:
    uint32_t m_sum = 0;
    SoundMix m_mix;
    SObject* m_root = nullptr;
    std::unique_ptr<tbgc::GCRoot> m_keeper;
};

// A platform player whose play timer starts only when asked to.
class FuzzPlayer final : public CorePlayer, public PlayerPlatformHooks {
public:
    explicit FuzzPlayer(ASyncManager* registry = nullptr, tbgc::GC* gc = nullptr)
        : CorePlayer(*this, registry, gc)
    {
    }
    bool handleTabFocusChange() override { return true; }
    bool startPlayTimer(int32_t, int32_t) override { return timerWorks; }
    bool timerWorks = false;
    void stopPlayTimer() override { }
    int32_t handleFSCommand(const char*, const char*, int32_t) override { return 1; }
};

// Lets the stream channel read ahead a few frames, as the mixer would.
void refillStream(ScriptPlayer& movie)
{
    for (int i = 0; i < 8; ++i) {
        StreamSoundInfo* stream = movie.streamSound();
        if (!stream || !stream->channel || !stream->channel->refill())
            return;
    }
}

class TextRasterHost final : public RasterHost {
public:
    int32_t contentVersion() const override { return 10; }
    bool usesVersion8Rules() const override { return true; }
    void requestAbort() override { }
};

// The static texts placed under the root: their glyphs walked, their characters extracted with line
// ends, a hit test, a selection, and their render objects built for a display list's raster; the
// shapes and morph shapes placed there built into fills, edges and stroke outlines the same way.
void exerciseRenderObjects(SObject* root, CorePlayer& player)
{
    if (!root)
        return;
    TextRasterHost rasterHost;
    DisplayList list(&player, &rasterHost);
    if (auto snapshot = TextSnapshot::create(root, false, root)) {
        snapshot->getText(0, snapshot->charCount(), true);
        snapshot->setSelected(0, 3, true);
        snapshot->getSelectedText(true);
        snapshot->hitTestTextNearPos(5, 5, 10);
        snapshot->findText(0, u"a", false);
        snapshot->destroy(false);
    }
    player.placedNodeMakers().textField = &MovieTextField::create;
    for (SObject* node = root->firstChild(); node; node = node->nextSibling()) {
        const bool text = node->kind() == SCharacter::kStaticText;
        if (node->kind() == SCharacter::kEditText) {
            list.mainSurface()->addRef();
            node->setSurface(list.mainSurface());
            RenderContext context;
            RenderObjectBuilder::buildRenderObjects(node, context, nullptr, false, false);
            node->freeRenderObjects();
            if (MovieTextField* field = MovieTextField::attach(node)) {
                RichEdit& edit = field->field();
                edit.setScrollV(edit.maxScrollV());
                edit.scrollToCaret();
                std::string html = edit.exportHtml(0, edit.textLength());
                edit.setBounds({ 0, 700, 0, 300 });
                edit.setHtmlText(html.c_str(), true);
                edit.getBounds();
                // The bound variable changes and the tick's update shows it; formats change over a
                // range and the field is laid out again.
                if (!edit.variablePath().empty()) {
                    player.boundTextFields().setVariableText(edit.variablePath(), html);
                    player.boundTextFields().update();
                }
                edit.getTextRuns(0, edit.textLength());
                edit.applyFormatToRange(1, edit.textLength() - 1, [](ECharFormat& c, EParaFormat& p) {
                    c.styleFlags ^= ECharFormat::kBold;
                    p.leftMargin += 20;
                });
                field->drawToCanvas(nullptr, nullptr, nullptr);
                node->freeRenderObjects();
            }
            node->setSurface(nullptr);
            continue;
        }
        const bool button = node->kind() == SCharacter::kButton;
        if (!text && !button && node->kind() != SCharacter::kShape && node->kind() != SCharacter::kMorphShape)
            continue;
        if (text) {
            int32_t glyphs = 0;
            node->forEachStaticGlyph(
                nullptr,
                [](const StaticGlyph&, void* count) { return ++*static_cast<int32_t*>(count) < 100000 ? 1 : 0; },
                &glyphs);
            node->setTextSelected(glyphs, 0, glyphs / 2, 1);
            char16_t* characters = nullptr;
            int32_t lineEnd = 0;
            if (node->getStaticText(0, glyphs, u"\r\n", &characters, &lineEnd))
                tbgc::sysFree(characters);
            int32_t best = 0x7fffffff;
            int32_t nearest = -1;
            node->hitTestStaticText(0, 100, 100, &best, &nearest);
        }
        list.mainSurface()->addRef();
        node->setSurface(list.mainSurface());
        RenderContext context;
        for (SPOINT point : { SPOINT { 100, 100 }, SPOINT { 2000, 1000 } }) {
            SObject* hit = nullptr;
            HitTesting::hitTest(node, hit, context, nullptr, point, point, nullptr, true, 0, nullptr);
            NearSearch search(point, 160, 160, SRECT { -100000, 100000, -100000, 100000 });
            HitTesting::findMouseTarget(node, hit, context, nullptr, point, point, &search, false, true);
        }
        node->freeRenderObjects();
        RenderObjectBuilder::buildRenderObjects(node, context, nullptr, false, false);
        node->freeRenderObjects();
        if (text)
            node->clearTextSelection();
        node->setSurface(nullptr);
    }
}

// A transfer that reports nothing itself: the input drives the Loader's stream client.
class DrivenTransfer final : public URLStreamTransfer {
public:
    using URLStreamTransfer::URLStreamTransfer;
    bool open(const URLStreamRequest& request) override
    {
        setFinalUrl(request.url);
        return true;
    }
};

URLStreamTransfer* makeDrivenTransfer(ASyncPlayer* player, URLStreamCallback* client)
{
    return new DrivenTransfer(player, client);
}

// The uncaught errors and unhandled events of the content are not written out.
class LoaderFuzzPlayer final : public fuzz::ImageFuzzPlayer {
public:
    using ImageFuzzPlayer::ImageFuzzPlayer;
    void writeTraceLine(const char*) override { }
};

// The player, VM core and toplevel of the inputs that go through a script Loader, made for the first
// of them in a collector of their own: a core with the API library costs as much as a few hundred
// inputs. They live across inputs (each input makes its own Loader, domain and bytes), so what these
// inputs allocate is left out of the leak checks, as for the targets whose core lives across inputs.
struct LoaderPlayer {
    LoaderPlayer()
        : gc(new tbgc::GC(tbgc::GCHeap::instance()))
    {
        tbgc::GCEnterScope scope(gc);
        player = std::make_unique<LoaderFuzzPlayer>(&registry, gc);
        core = std::make_unique<PlayerMvmCore>(player.get(), false, apiLibrary());
        toplevel = core->createPlayerToplevel();
    }

    tbgc::GC* gc;
    ASyncManager registry;
    std::unique_ptr<LoaderFuzzPlayer> player;
    std::unique_ptr<PlayerMvmCore> core;
    PlayerToplevel* toplevel = nullptr;
};

// The body through a script Loader: mode 0 loadBytes, 1 a file promise's chunks, 2 the stream
// client's chunks, then its completion (or, with bit 2 of the settings, its failure).
void runLoader(const uint8_t* data, size_t size, uint8_t settings, uint32_t chunkState)
{
    __lsan_disable();
    static LoaderPlayer* started = new LoaderPlayer();
    tbgc::GC* gc = started->gc;
    tbgc::GCEnterScope scope(gc);
    started->player->setContentVersionOverride(static_cast<uint8_t>(9 + (settings >> 4)));
    PlayerMvmCore* core = started->core.get();
    PlayerToplevel* toplevel = started->toplevel;
    started->player->platformServices().urlStreamTransfer = &makeDrivenTransfer;
    {
        mvmplus::MethodFrame running(core, core->newCodeContext(toplevel->apiDomainEnv(), 11));
        void* held[4] = {};
        tbgc::GCRoot root(gc, held, sizeof(held));
        mvmplus::ExceptionFrame frame(core);
        try {
            mvmplus::ClassClosure* loaders = toplevel->apiClass(mvmplus::api::ClassNumber::Loader);
            mvmplus::Atom argv[2] = { loaders->toAtom(), mvmplus::nullObjectAtom };
            auto* loader = LoaderObject::fromAtom(loaders->construct(0, argv));
            held[0] = loader;
            auto* domain = ApplicationDomainObject::make(
                toplevel->apiClass(mvmplus::api::ClassNumber::ApplicationDomain), nullptr, toplevel->apiDomainEnv());
            held[1] = domain;
            mvmplus::ClassClosure* byteArrays = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
            argv[0] = byteArrays->toAtom();
            auto* bytes = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(byteArrays->construct(0, argv)));
            held[2] = bytes;
            auto nextChunk = [&](size_t offset) {
                chunkState = chunkState * 1103515245u + 12345u;
                return std::min<size_t>(size - offset, 1 + ((chunkState >> 16) % 4096));
            };
            int32_t mode = settings % 3;
            if (mode == 0) {
                if (size > 0)
                    bytes->buffer().write(data, static_cast<uint32_t>(size));
                loader->loadBytes(bytes, false, domain->toAtom(), mvmplus::nullObjectAtom, nullptr,
                    mvmplus::nullObjectAtom, 0, settings & 0x08, nullptr);
            } else if (mode == 1) {
                loader->startPromiseLoad(
                    false, domain->toAtom(), mvmplus::nullObjectAtom, nullptr, mvmplus::nullObjectAtom, 0, true);
                for (size_t offset = 0; offset < size;) {
                    size_t chunk = nextChunk(offset);
                    bytes->buffer().write(data + offset, static_cast<uint32_t>(chunk));
                    loader->promiseProgress(bytes);
                    offset += chunk;
                }
                loader->finishPromiseLoad();
            } else {
                argv[0] = toplevel->apiClass(mvmplus::api::ClassNumber::URLRequest)->toAtom();
                argv[1] = mvmplus::stringAtom(core->internConstantString("http://example.org/content.swf"));
                mvmplus::Atom request = toplevel->apiClass(mvmplus::api::ClassNumber::URLRequest)->construct(1, argv);
                held[3] = mvmplus::atomObject(request);
                loader->load(request, false, domain->toAtom(), mvmplus::nullObjectAtom, nullptr,
                    mvmplus::nullObjectAtom, 0, true, nullptr);
                LoaderStreamClient* client = loader->streamClient();
                if (client && client->opened())
                    client->expectedLength(settings & 0x08 ? static_cast<int32_t>(size) : -1);
                for (size_t offset = 0; loader->streamClient() && offset < size;) {
                    size_t chunk = nextChunk(offset);
                    loader->streamClient()->data(data + offset, static_cast<int32_t>(chunk));
                    offset += chunk;
                }
                if (LoaderStreamClient* running = loader->streamClient()) {
                    if (settings & 0x04)
                        running->failed();
                    else
                        running->complete();
                }
            }
            loader->unload(true, false);
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
        }
    }
    started->player->platformServices().urlStreamTransfer = nullptr;
    __lsan_enable();
}

} // namespace

static int run(
    const uint8_t* data, size_t size, uint8_t settings, uint8_t parentVersion, uint32_t chunkState, tbgc::GC* gc);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    uint8_t settings = data[0];
    uint8_t parentVersion = data[1];
    uint32_t chunkState = data[2] | 1u;
    data += 3;
    size -= 3;

    mvmplus::fuzz::ensureFuzzHeap();
    tbgc::GCEnterFrame frame;
    if (parentVersion & 8) {
        runLoader(data, size, settings, chunkState);
        return 0;
    }
    auto* gc = new tbgc::GC(tbgc::GCHeap::instance());
    tbgc::GCEnterScope scope;
    scope.create(gc);
    int32_t result = run(data, size, settings, parentVersion, chunkState, gc);
    scope.unlockWithoutEdgeWork();
    delete gc;
    return result;
}

static int run(
    const uint8_t* data, size_t size, uint8_t settings, uint8_t parentVersion, uint32_t chunkState, tbgc::GC* gc)
{
    ASyncManager registry;
    FuzzPlayer player(&registry, gc);

    if (parentVersion & 4) {
        // The stage a playing player needs.
        player.attachStage(std::make_unique<fuzz::NullDisplay>(), std::make_unique<fuzz::VersionMovie>());
        player.setReadyToPlay(true);
        player.timerWorks = true;
        player.startPlaying();
    }
    FuzzHost host;
    NullLoader loader(settings);
    ScriptPlayer movie(&player);
    host.movie = &movie;
    movie.setUrl("http://example.org/fuzz.swf");
    movie.setHost(&host);
    if (settings & 0x01)
        movie.setLoader(&loader);
    uint32_t flags = 0;
    if (settings & 0x02)
        flags |= ScriptPlayer::kRequestStreamingSound;
    if (settings & 0x04)
        flags |= ScriptPlayer::kRequestRawSound;
    movie.setRequestFlags(flags);
    if (settings & 0x08)
        movie.setTarget(LoadTarget::Variables);
    movie.setMainMovie(settings & 0x10);
    movie.setParentVersion(parentVersion);
    if (settings & 0x20)
        movie.holdData(4);
    if (parentVersion & 1)
        movie.setBytesTotal(static_cast<int32_t>(size));

    // Chunk sizes from a small generator: 1 to 4096 bytes.
    size_t offset = 0;
    bool start = true;
    while (offset < size) {
        chunkState = chunkState * 1103515245u + 12345u;
        size_t chunk = std::min<size_t>(size - offset, 1 + ((chunkState >> 16) % 4096));
        movie.pushData(data + offset, static_cast<int32_t>(chunk), start);
        movie.stepFrame(1, 0);
        refillStream(movie);
        start = false;
        offset += chunk;
    }
    if (settings & 0x20)
        movie.releaseHeldData(true);
    movie.streamEnd();
    movie.loadComplete(!(parentVersion & 2), movie.getVersion());
    int32_t width = 0;
    int32_t height = 0;
    movie.getStageSize(width, height);
    movie.getDataAsText();
    for (int i = 0; i < 4; ++i) {
        movie.stepFrame(1, 0);
        refillStream(movie);
    }
    movie.seekFrame(0, true);
    movie.findFrameLabel("_down", 0, 1);
    exerciseRenderObjects(host.root(), player);
    // The nodes go before the movie and the player they point at.
    host.releaseRoot();
    gc->destroyAllObjects();
    return 0;
}

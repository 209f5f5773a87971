#include "runtime/movie/LibraryMovie.h"

#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptingTimelineHost.h"
#include "runtime/net/PlayerLoadStream.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerScriptHost.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"

#include <string>

namespace tapestry {

namespace {

// The library's movie and the host it plays under, shared by the layer that keeps them and the
// receiver of their bytes, which may outlive the layer (the stream ends after an unload).
struct Library {
    explicit Library(CorePlayer& player)
        : movie(&player)
    {
    }
    ScriptingTimelineHost host;
    ScriptPlayer movie;
};

class LibraryReceiver final : public PlayerLoadReceiver {
public:
    explicit LibraryReceiver(std::weak_ptr<Library> library)
        : m_library(std::move(library))
    {
    }
    // Dropped before its load ended (the load never started, or was cancelled): the library failed.
    ~LibraryReceiver() override { end(false); }

    void expectLength(int32_t length) override { m_total = length; }
    void append(const uint8_t* bytes, int32_t length) override
    {
        std::shared_ptr<Library> library = m_library.lock();
        if (m_ended || !library || length <= 0 || library->movie.loadError() != kLoadErrorNone)
            return;
        library->movie.pushData(bytes, length, m_first);
        m_first = false;
        m_loaded += length;
    }
    bool isDone() const override { return m_ended; }
    void complete() override { end(true); }
    void fail() override { end(false); }
    bool hasFailed() const override { return m_ended && !m_succeeded; }
    int32_t bytesLoaded() const override { return m_loaded; }
    int32_t bytesTotal() const override { return m_total; }
    // After a redirect the library is the movie of the URL it came from: an import reads that site.
    void setRequestUrl(const std::string& url) override
    {
        if (std::shared_ptr<Library> library = m_library.lock(); library && !url.empty())
            library->movie.setUrl(url.c_str());
    }
    void cancelLoad() override { fail(); }

private:
    void end(bool success)
    {
        if (m_ended)
            return;
        m_ended = true;
        m_succeeded = success;
        std::shared_ptr<Library> library = m_library.lock();
        if (!library)
            return;
        ScriptPlayer& movie = library->movie;
        if (!m_first)
            movie.streamEnd();
        movie.loadComplete(success && !m_first, movie.contentVersion());
    }

    std::weak_ptr<Library> m_library;
    int32_t m_loaded = 0;
    int32_t m_total = -1;
    bool m_first = true;
    bool m_ended = false;
    bool m_succeeded = false;
};

// A library in its layer: it has the layer's number, and its timeline never steps.
class LibraryLayer final : public PlayerMovie {
public:
    LibraryLayer(CorePlayer& player, std::shared_ptr<Library> library)
        : m_player(player)
        , m_library(std::move(library))
    {
    }
    ~LibraryLayer() override
    {
        // The contexts and the script host outlive the library: they must not keep pointing at it.
        ScriptPlayer* movie = &m_library->movie;
        for (SecurityContext* context : m_player.securityContexts().contexts()) {
            if (context->getScriptPlayer() == movie)
                context->setScriptPlayer(nullptr);
        }
        if (PlayerScriptHost* scripts = m_player.scriptHost())
            scripts->forgetMovie(movie);
    }

    int32_t getVersion() const override { return m_library->movie.getVersion(); }
    double frameRate() const override { return m_library->movie.frameRate(); }
    double framePeriod() const override { return m_library->movie.framePeriod(); }
    int32_t currentFrame() const override { return m_library->movie.currentFrame(); }
    void stepFrame() override { }
    const char* url() const override { return m_library->movie.url().url(); }
    int32_t level() const override { return m_library->movie.layerNumber(); }
    bool hasData() const override { return m_library->movie.totalReceived() > 0; }
    ScriptPlayer* scriptMovie() const override { return &m_library->movie; }

private:
    CorePlayer& m_player;
    std::shared_ptr<Library> m_library;
};

} // namespace

LibraryMovies& LibraryMovies::shared()
{
    static LibraryMovies maker;
    return maker;
}

std::unique_ptr<PlayerMovie> LibraryMovies::makeLibraryMovie(CorePlayer& player, int32_t layer, const char* url,
    SecurityContext* importer, std::unique_ptr<PlayerLoadReceiver>& receiver)
{
    receiver.reset();
    if (!url || !*url || !importer)
        return nullptr;
    auto library = std::make_shared<Library>(player);
    ScriptPlayer& movie = library->movie;
    movie.setHost(&library->host);
    movie.setUrl(url);
    movie.setLayerNumber(layer);
    movie.setRequestFlags(ScriptPlayer::kRequestDefinitionsOnly);
    movie.setDefinitionsOnly(true);
    // A context of the library's own URL; local content keeps the local sandbox of its importer.
    SecurityContextTable::Request request;
    request.version = importer->contentVersion();
    request.usesBytecodeVm = importer->usesBytecodeVm();
    const int32_t importerKind = importer->getSandboxType();
    request.requestedKind
        = importerKind == kSandboxLocalWithFile || importerKind == kSandboxLocalWithNetwork ? importerKind : 1;
    request.movie = &movie;
    request.skipLookup = true;
    if (!player.securityContexts().findOrCreate(url, request))
        return nullptr;
    receiver = std::make_unique<LibraryReceiver>(library);
    return std::make_unique<LibraryLayer>(player, std::move(library));
}

} // namespace tapestry

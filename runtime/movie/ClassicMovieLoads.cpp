#include "runtime/movie/ClassicMovieLoads.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/VariablePath.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/LoaderNative.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/ScriptingTimelineHost.h"
#include "runtime/movie/TargetPath.h"
#include "runtime/net/PlayerLoadStream.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/MovieClipLoadRecord.h"
#include "runtime/player/PlayerScriptHost.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/URLRequest.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/text/NodeTextField.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace tapestry {

namespace {

// The clip of the main display list whose target path (slash syntax, as a load request names its
// target) is the path: a level's root for a level name, else the first clip met from the stage's root
// down whose path it is. The player finds it whatever the running code may reach; a path through a
// node without a name still finds its clip.
SObject* findClip(const SObject* node, const std::string& path)
{
    for (const SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        if (child->timeline() && TargetPath::of(child, '/', nullptr, false) == path)
            return const_cast<SObject*>(child);
        if (SObject* found = findClip(child, path))
            return found;
    }
    return nullptr;
}

SObject* clipOfPath(CorePlayer& player, const std::string& path)
{
    ClassicPlayer* classic = player.classicPlayer();
    DisplayList* list = player.mainDisplayList();
    SObject* stageRoot = list ? list->getRoot() : nullptr;
    if (!classic || !stageRoot || path.empty())
        return nullptr;
    const int32_t level = parseLevelNumber(path.c_str(), false, player.getContentVersion() >= 7);
    if (level >= 0)
        return static_cast<SObject*>(classic->levelRoot(level));
    return findClip(stageRoot, path);
}

// The level a clip stands for when it is a level's root (a node right under the stage's root), else
// -1.
int32_t levelOfClip(CorePlayer& player, const SObject* clip)
{
    DisplayList* list = player.mainDisplayList();
    SObject* stageRoot = list ? list->getRoot() : nullptr;
    return clip && stageRoot && clip->parent() == stageRoot ? clip->depth() : -1;
}

// The clip stops its own timeline and lets its children go.
void emptyClip(CorePlayer& player, SObject* clip)
{
    if (ScriptThread* own = clip->thread())
        own->stop();
    std::vector<int32_t> depths;
    for (SObject* child = clip->firstChild(); child; child = child->nextSibling())
        depths.push_back(child->depth());
    for (int32_t depth : depths)
        DisplayListOperations::removeObjectAtDepth(&player, clip, depth, nullptr);
}

// Calls the record's loader's "broadcastMessage" with the event, the target clip (the one given, else
// the one the record's path names; undefined while there is none) and the arguments, in the loader's
// security context.
void broadcastLoadEvent(CorePlayer& player, MovieClipLoadRecord& record, SObject* targetClip, const char* event,
    std::initializer_list<ScriptAtom> arguments)
{
    ScriptObject* loader = record.loader();
    ClassicPlayer* classic = player.classicPlayer();
    if (!loader || !classic)
        return;
    std::vector<ScriptAtom> args;
    ScriptAtom target;
    if (SObject* clip = targetClip ? targetClip : clipOfPath(player, record.targetPath))
        target.setMovieClip(clip, *classic);
    args.push_back(target);
    args.insert(args.end(), arguments);
    // Held for the call: a listener may drop the record's reference.
    loader->incrementRef();
    {
        ClassicPlayer::ContextScope scope(*classic, loader->getSecurityContext());
        broadcastMessage(*classic, loader, event, args.data(), static_cast<int32_t>(args.size()), false);
    }
    loader->decrementRef();
}

ScriptAtom numberAtom(CorePlayer& player, double value)
{
    ScriptAtom atom;
    atom.setNumber(*player.classicPlayer(), value);
    return atom;
}

} // namespace

// ---- the loaded movie ----

// One movie loaded into a level or a clip: the movie, the host its timelines play under (its root
// placed in the level or the clip), its security context of the URL it came from, the stepper of a
// level's movie and the record a completed MovieClipLoader load passed to it.
class ClassicMovieLoads::LoadedMovie {
public:
    LoadedMovie(CorePlayer& player, int32_t level, std::string targetPath)
        : m_player(player)
        , m_level(level)
        , m_targetPath(std::move(targetPath))
        , m_movie(std::make_unique<ScriptPlayer>(&player))
        , m_stepper(*m_movie)
    {
        m_movie->setHost(&m_host);
        // The first frame shows as soon as it is there.
        m_movie->setRequestFlags(ScriptPlayer::kRequestStartAtOnce);
        if (level >= 0)
            m_movie->setLayerNumber(level);
    }

    ~LoadedMovie()
    {
        ScriptPlayer* movie = m_movie.get();
        bool removed = true;
        if (SObject* root = movie->rootObject()) {
            // A root already off the tree (its holder let it go) waits for nothing.
            SObject* parent = root->parent();
            removed = !parent || DisplayListOperations::removeObjectAtDepth(&m_player, parent, root->depth(), nullptr);
        }
        // The contexts and the script host outlive the movie: they must not keep pointing at it.
        for (SecurityContext* context : m_player.securityContexts().contexts()) {
            if (context->getScriptPlayer() == movie)
                context->setScriptPlayer(nullptr);
        }
        if (PlayerScriptHost* scripts = m_player.scriptHost())
            scripts->forgetMovie(movie);
        // A root that stayed on the tree (it waits for its unload) still names the movie: it stays,
        // without this host.
        if (SObject* root = removed ? nullptr : movie->rootObject()) {
            if (ScriptThread* timeline = root->thread())
                timeline->setHost(nullptr);
            movie->setHost(nullptr);
            (void)m_movie.release();
        }
    }
    LoadedMovie(const LoadedMovie&) = delete;
    LoadedMovie& operator=(const LoadedMovie&) = delete;

    // The load begins: the movie takes the URL and a security context of its own URL (local content
    // keeps the local sandbox of the code that loads it).
    void begin(const LegacyLoad& load)
    {
        m_movie->setUrl(load.url.c_str());
        SecurityContext* caller = load.context;
        m_contextVersion = caller ? caller->contentVersion() : load.contentVersion;
        const int32_t callerKind = caller ? caller->getSandboxType() : 0;
        m_requestedKind
            = callerKind == kSandboxLocalWithFile || callerKind == kSandboxLocalWithNetwork ? callerKind : 1;
        makeContext(load.url.c_str());
        // A level's root is there from the start of its load, so that its listener has a target; so
        // is the root of a movie that takes another's place, which its holder shows from now on.
        if (m_level >= 0) {
            placeRoot(*m_movie);
        } else if (m_hostLoader) {
            placeRoot(*m_movie);
            SObject* root = m_movie->rootObject();
            if (root && !m_hostLoader->replaceContent(root))
                DisplayListOperations::removeObjectAtDepth(&m_player, root->parent(), root->depth(), nullptr);
        }
        m_hostParent = nullptr;
    }

    // The movie takes the place of the root of a movie placed inside other content, in the holder
    // the Loader that shows it made: its root goes at the replaced root's place among the holder's
    // children, with its matrix, as its load begins, and the Loader shows it instead.
    void hostIn(SObject* holder, int32_t index, const MATRIX& matrix, LoaderNative* loader)
    {
        m_hostParent = holder;
        m_hostIndex = index;
        m_hostMatrix = matrix;
        m_hostLoader = loader;
    }
    bool isHosted() const { return m_hostLoader != nullptr; }
    LoaderNative* hostLoader() const { return m_hostLoader; }
    // The clip its loader's events name: a hosted movie's root, else the clip of its target path.
    SObject* targetClip() const { return m_hostLoader ? m_movie->rootObject() : clipOfPath(m_player, m_targetPath); }

    // The response came from the URL (after the redirects the load followed): a movie whose context
    // was made for another domain gets a context of that URL, since what it runs is that domain's. A
    // movie that keeps its caller's context keeps it.
    void takeLoadingDomain(const std::string& finalUrl)
    {
        if (m_keepsCallerContext || finalUrl.empty())
            return;
        SecurityContext* own = ownContext();
        std::string was, now;
        UrlResolution(own ? own->url().url() : "").getDomain(was, true);
        UrlResolution(finalUrl.c_str()).getDomain(now, true);
        if (own && was == now)
            return;
        if (own)
            own->setScriptPlayer(nullptr);
        makeContext(finalUrl.c_str());
    }

    // The load keeps the caller's security context on the movie (load flag 0x800): the movie's code
    // runs in a copy of the caller's context (its URL, sandbox and origins) instead of one of the URL
    // it came from. Nothing when the caller's context has gone.
    void keepCallerContext(SecurityContext* caller)
    {
        SecurityContextTable& table = m_player.securityContexts();
        const std::vector<SecurityContext*>& contexts = table.contexts();
        if (!caller || std::find(contexts.begin(), contexts.end(), caller) == contexts.end())
            return;
        ScriptPlayer* movie = m_movie.get();
        for (SecurityContext* context : contexts) {
            if (context->getScriptPlayer() == movie) {
                if (context->cloneSource() == caller)
                    return;
                context->setScriptPlayer(nullptr);
            }
        }
        if (SecurityContext* kept = table.cloneContext(caller))
            kept->setScriptPlayer(movie);
        m_keepsCallerContext = true;
    }

    ScriptPlayer& movie() const { return *m_movie; }
    CorePlayer& player() const { return m_player; }
    ScriptPlayerMovie& stepper() { return m_stepper; }
    int32_t level() const { return m_level; }
    const std::string& targetPath() const { return m_targetPath; }
    // The clip the movie shows in (a level's root for a level).
    SObject* holder() const
    {
        SObject* root = m_movie->rootObject();
        return root && m_level < 0 ? root->parent() : root;
    }

    // A completed load's record replaces the one held before.
    void takeRecord(std::unique_ptr<MovieClipLoadRecord> record)
    {
        m_record = std::move(record);
        m_initSent = false;
    }

    // The load ended with something that reads as a movie or an image.
    void markLoaded() { m_loaded = true; }

    // A movie loaded into the holder of an image of a text field's text tells the field its size
    // once, when its first frame is there.
    void reportImageSizeIfDue()
    {
        SObject* root = m_movie->rootObject();
        if (!m_loaded || m_sizeReported || m_level >= 0 || !root || !root->parent())
            return;
        SObject* holder = root->parent();
        SObject* field = holder->parent();
        NodeTextField* text = field ? field->richEdit() : nullptr;
        int32_t width = 0, height = 0;
        if (!text || !m_movie->getStageSize(width, height))
            return;
        m_sizeReported = true;
        text->imageLoaded(holder, width, height);
    }

    // A level's movie shows where the movie that loaded it shows (the content it belongs to, when
    // that movie is itself placed inside other content, as a course's movie is): the root's matrix is
    // the placement its scripts give it followed by the matrix from that movie's root to the stage.
    // A movie that is itself a level of the stage puts nothing above it.
    void setFrameSource(SecurityContext* context) { m_frameSource = context; }
    SecurityContext* frameSource() const { return m_frameSource; }
    void followFrame()
    {
        SObject* root = m_level > 0 ? m_movie->rootObject() : nullptr;
        if (!root)
            return;
        MATRIX frame;
        if (!frameMatrix(frame)) {
            if (!m_framed)
                return;
            frame = m_frame;
        }
        MATRIX current = root->matrix();
        if (!m_framed) {
            m_own = current;
        } else if (!sameMatrix(current, m_applied)) {
            // Its scripts placed the root since: that placement was made under the frame applied.
            MATRIX inverse;
            if (MATRIX::invert(m_frame, inverse, nullptr))
                MATRIX::concat(current, inverse, m_own);
            else
                m_own = current;
        }
        MATRIX own = m_own;
        MATRIX placed;
        MATRIX::concat(own, frame, placed);
        m_frame = frame;
        m_framed = true;
        if (!sameMatrix(placed, current)) {
            root->setMatrix(placed);
            root->invalidate(SObject::kNeedsRedraw);
        }
        m_applied = root->matrix();
    }

    // Runs the operation with the level's root placed as its scripts placed it (without the frame
    // above it), then puts the frame back above what the operation left; false for any other node,
    // or while the frame adds nothing.
    bool withScriptPlacement(const SObject* node, const std::function<void()>& operation)
    {
        SObject* root = m_level > 0 ? m_movie->rootObject() : nullptr;
        if (!root || root != node || !m_framed || isIdentity(m_frame))
            return false;
        // What its scripts set since the frame was last put above it.
        followFrame();
        MATRIX own = m_own;
        root->setMatrix(own);
        root->updateTransformCache();
        operation();
        // The operation may have taken the root down.
        if (m_movie->rootObject() != root)
            return true;
        m_own = root->matrix();
        own = m_own;
        MATRIX frame = m_frame;
        MATRIX placed;
        MATRIX::concat(own, frame, placed);
        root->setMatrix(placed);
        root->updateTransformCache();
        root->invalidate(SObject::kNeedsRedraw);
        m_applied = root->matrix();
        return true;
    }

    // "onLoadInit" once, after the movie has run its first frame with its record.
    void sendInitIfDue()
    {
        if (!m_record || m_initSent || !m_movie->rootObject() || m_movie->currentFrame() < 0)
            return;
        m_initSent = true;
        broadcastLoadEvent(m_player, *m_record, targetClip(), "onLoadInit", {});
    }

private:
    // The host of the movie's timelines: the root goes into the level or the clip.
    class Host final : public ScriptingTimelineHost {
    public:
        explicit Host(LoadedMovie& owner)
            : m_owner(owner)
        {
        }
        bool createRootObject(ScriptThread& thread) override { return m_owner.placeRoot(thread); }

    private:
        LoadedMovie& m_owner;
    };

    bool placeRoot(ScriptThread& thread)
    {
        ScriptPlayer* movie = thread.movie();
        if (thread.rootObject())
            return true;
        DisplayList* list = m_player.mainDisplayList();
        SObject* parent = nullptr;
        if (m_hostLoader) {
            // Placed once, at the start of its load.
            parent = m_hostParent;
        } else if (m_level >= 0) {
            parent = list ? list->getRoot() : nullptr;
            // The player's new level 0 (after its reset) takes the place of whatever was left there.
            for (SObject* child = parent && m_level == 0 ? parent->firstChild() : nullptr; child;
                 child = child->nextSibling()) {
                if (child->depth() == 0 && !child->isStageVideoNode() && child->movie() != movie) {
                    DisplayListOperations::removeObjectAtDepth(&m_player, parent, 0, nullptr);
                    break;
                }
            }
        } else if (SObject* clip = clipOfPath(m_player, m_targetPath)) {
            // The clip shows the loaded movie from now on instead of its own content.
            emptyClip(m_player, clip);
            parent = clip;
        }
        if (!movie || !parent)
            return false;
        // A level's root is a movie root the player steps; a clip's is a loaded movie's root, which
        // the timeline that shows it steps.
        SCharacter* character = movie->rootCharacter(m_level >= 0 ? SCharacter::kMovieRoot : SCharacter::kMovieCopy);
        if (!character)
            return false;
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter;
        record.character = character;
        record.thread = &thread;
        record.depth = m_level >= 0 ? m_level : 0;
        record.matrix.setFixedIdentity();
        // A hosted root is placed without a parent, then joins its holder where the root it
        // replaces stands.
        SObject* root = DisplayListOperations::placeObject(&m_player, m_hostLoader ? nullptr : parent, record);
        if (!root)
            return false;
        root->setMovie(movie);
        thread.setRootObject(root);
        if (m_hostLoader) {
            SObject::insertChild(root, parent, std::min(m_hostIndex, parent->childCount()), false);
            MATRIX matrix = m_hostMatrix;
            root->setMatrix(matrix);
        }
        return true;
    }

    // A context of the URL for the movie, in the sandbox its load asks for.
    void makeContext(const char* url)
    {
        SecurityContextTable::Request request;
        request.version = m_contextVersion;
        request.requestedKind = m_requestedKind;
        request.movie = m_movie.get();
        request.skipLookup = true;
        m_player.securityContexts().findOrCreate(url, request);
    }

    SecurityContext* ownContext() const
    {
        for (SecurityContext* context : m_player.securityContexts().contexts()) {
            if (context->getScriptPlayer() == m_movie.get())
                return context;
        }
        return nullptr;
    }

    static bool isIdentity(const MATRIX& m)
    {
        return m.tx == 0 && m.ty == 0 && m.getA() == 1 && m.getB() == 0 && m.getC() == 0 && m.getD() == 1;
    }

    static bool sameMatrix(const MATRIX& a, const MATRIX& b)
    {
        return a.tx == b.tx && a.ty == b.ty && a.getA() == b.getA() && a.getB() == b.getB() && a.getC() == b.getC()
            && a.getD() == b.getD();
    }

    // The matrix from the frame source's root to the main display list's root; false when there is
    // no such root on the list now.
    bool frameMatrix(MATRIX& out)
    {
        out.setFixedIdentity();
        if (!m_frameSource)
            return true;
        const std::vector<SecurityContext*>& contexts = m_player.securityContexts().contexts();
        if (std::find(contexts.begin(), contexts.end(), m_frameSource) == contexts.end()) {
            m_frameSource = nullptr;
            return false;
        }
        ScriptPlayer* movie = m_frameSource->getScriptPlayer();
        SObject* source = movie && movie != m_movie.get() ? movie->rootObject() : nullptr;
        DisplayList* list = m_player.mainDisplayList();
        if (!source || !list)
            return false;
        // A movie right under the stage's root is a level of the stage: nothing above.
        if (source->parent() == list->getRoot())
            return true;
        SObject* top = source;
        for (SObject* each = source; each && each->parent(); each = each->parent()) {
            MATRIX matrix = each->matrix();
            MATRIX::concat(out, matrix, out);
            top = each->parent();
        }
        return top == list->getRoot();
    }

    CorePlayer& m_player;
    int32_t m_level;
    std::string m_targetPath;
    SecurityContext* m_frameSource = nullptr;
    int32_t m_contextVersion = 0;
    int32_t m_requestedKind = 1;
    bool m_keepsCallerContext = false;
    // Where a movie that takes another's place inside other content goes (the holder only until
    // its load begins), and the Loader that shows it.
    SObject* m_hostParent = nullptr;
    int32_t m_hostIndex = 0;
    MATRIX m_hostMatrix {};
    LoaderNative* m_hostLoader = nullptr;
    MATRIX m_frame {};
    MATRIX m_own {};
    MATRIX m_applied {};
    bool m_framed = false;
    // Before the movie, whose timelines drop their sounds from the host's mixer when they go.
    Host m_host { *this };
    std::unique_ptr<ScriptPlayer> m_movie;
    ScriptPlayerMovie m_stepper;
    std::unique_ptr<MovieClipLoadRecord> m_record;
    bool m_initSent = false;
    bool m_loaded = false;
    bool m_sizeReported = false;
};

// ---- the level's movie in the player's level list ----

// A level's loaded movie as the player's frame tick steps it; a new load into the level gives the
// level a new movie. Steps nothing once its host went.
class ClassicMovieLoads::LevelMovie final : public PlayerMovie {
public:
    LevelMovie(ClassicMovieLoads& host, int32_t level, std::weak_ptr<LoadedMovie> movie)
        : m_host(&host)
        , m_alive(host.m_alive)
        , m_level(level)
        , m_movie(std::move(movie))
    {
    }

    // A level unloaded: its movie goes.
    ~LevelMovie() override
    {
        if (std::shared_ptr<LoadedMovie> movie = m_movie.lock(); movie && !m_alive.expired())
            m_host->retire(movie);
    }
    LevelMovie(const LevelMovie&) = delete;
    LevelMovie& operator=(const LevelMovie&) = delete;

    int32_t getVersion() const override
    {
        return withMovie(0, [](LoadedMovie& m) { return m.stepper().getVersion(); });
    }
    double frameRate() const override
    {
        return withMovie(0.0, [](LoadedMovie& m) { return m.stepper().frameRate(); });
    }
    double framePeriod() const override
    {
        return withMovie(0.0, [](LoadedMovie& m) { return m.stepper().framePeriod(); });
    }
    int32_t currentFrame() const override
    {
        return withMovie(-1, [](LoadedMovie& m) { return m.stepper().currentFrame(); });
    }
    void stepFrame() override
    {
        if (std::shared_ptr<LoadedMovie> movie = m_movie.lock())
            movie->stepper().stepFrame();
    }
    bool streamSound(StreamSoundStatus& status) const override
    {
        std::shared_ptr<LoadedMovie> movie = m_movie.lock();
        return movie && movie->stepper().streamSound(status);
    }
    const char* url() const override
    {
        std::shared_ptr<LoadedMovie> movie = m_movie.lock();
        return movie ? movie->movie().url().url() : nullptr;
    }
    int32_t frameWidth() const override
    {
        return withMovie(0, [](LoadedMovie& m) { return m.stepper().frameWidth(); });
    }
    int32_t frameHeight() const override
    {
        return withMovie(0, [](LoadedMovie& m) { return m.stepper().frameHeight(); });
    }
    void suspendEmbeddedVideo(bool resume) override
    {
        if (std::shared_ptr<LoadedMovie> movie = m_movie.lock())
            movie->stepper().suspendEmbeddedVideo(resume);
    }
    int32_t level() const override { return m_level; }
    bool hasData() const override
    {
        return withMovie(false, [](LoadedMovie& m) { return m.movie().totalReceived() > 0; });
    }
    void resetContent() override
    {
        if (!m_alive.expired())
            m_movie = m_host->resetLevel(m_level);
    }
    ScriptPlayer* scriptMovie() const override
    {
        std::shared_ptr<LoadedMovie> movie = m_movie.lock();
        return movie ? &movie->movie() : nullptr;
    }

private:
    template <typename T, typename Read> T withMovie(T otherwise, Read read) const
    {
        std::shared_ptr<LoadedMovie> movie = m_movie.lock();
        return movie ? read(*movie) : otherwise;
    }

    ClassicMovieLoads* m_host;
    std::weak_ptr<int> m_alive;
    int32_t m_level;
    std::weak_ptr<LoadedMovie> m_movie;
};

// ---- the receiver ----

// The bytes of a load into a level or a clip, handed to the loaded movie as they arrive. Progress is
// counted here: the bytes received and the length the response announced (else the movie's own).
class ClassicMovieLoads::Receiver final : public PlayerLoadReceiver, public PlayerLoadHost {
public:
    Receiver(std::weak_ptr<LoadedMovie> movie, int32_t version, SecurityContext* caller)
        : m_movie(std::move(movie))
        , m_version(version)
        , m_caller(caller)
    {
    }
    // Dropped before its load ended (never started, or cancelled): the movie's load failed.
    ~Receiver() override { end(false); }

    void expectLength(int32_t length) override { m_total = length; }
    void keepCallerContext() override
    {
        if (std::shared_ptr<LoadedMovie> movie = m_movie.lock())
            movie->keepCallerContext(m_caller);
    }
    void append(const uint8_t* bytes, int32_t length) override
    {
        std::shared_ptr<LoadedMovie> movie = m_movie.lock();
        if (m_ended || !movie || length <= 0)
            return;
        m_loaded += length;
        if (movie->movie().loadError() != kLoadErrorNone)
            return;
        movie->movie().pushData(bytes, length, m_first);
        m_first = false;
    }
    bool isDone() const override { return m_ended; }
    void complete() override { end(true); }
    void fail() override { end(false); }
    bool hasFailed() const override { return m_ended && !m_succeeded; }
    int32_t bytesLoaded() const override { return m_loaded; }
    int32_t bytesTotal() const override
    {
        if (m_total >= 0)
            return m_total;
        std::shared_ptr<LoadedMovie> movie = m_movie.lock();
        return movie ? movie->movie().declaredLength() : -1;
    }
    void setRequestUrl(const std::string& url) override
    {
        if (std::shared_ptr<LoadedMovie> movie = m_movie.lock(); movie && !url.empty())
            movie->movie().setUrl(url.c_str());
    }
    void setResponseHeaders(const HttpHeaders& headers) override
    {
        if (std::shared_ptr<LoadedMovie> movie = m_movie.lock())
            movie->movie().setResponseHeaders(headers);
    }
    void cancelLoad() override { fail(); }

    // ---- PlayerLoadHost: what the load's stream asks of its redirects and URL changes ----
    // A local file the caller's sandbox may show, by the player's rule for its display loads (the
    // player's own loads may).
    bool sandboxPermitsLocal(const std::string& url) override
    {
        if (!m_caller)
            return true;
        SecurityContext* caller = liveCaller();
        std::shared_ptr<LoadedMovie> movie = m_movie.lock();
        return caller && movie
            && checkNavigationUrl(url.c_str(), caller, movie->player(), kOperationDisplay, false) == kNavigationAllowed;
    }
    // A network URL on the settings site's host below its path, unless the caller's URL is on that
    // host too.
    bool isSettingsManagerUrl(const std::string& url) override
    {
        std::shared_ptr<LoadedMovie> movie = m_movie.lock();
        CTGlobals* globals = movie ? movie->player().globals() : nullptr;
        if (!globals || globals->settings().settingsUrl.empty())
            return false;
        const UrlResolution site(globals->settings().settingsUrl.c_str());
        const UrlResolution target(url.c_str());
        if (target.kind() != UrlResolution::kNetwork || !equalsNoCase(target.host(), site.host())
            || std::strncmp(target.path(), site.path(), std::strlen(site.path())) != 0)
            return false;
        SecurityContext* live = liveCaller();
        const UrlResolution caller(live ? live->getFinalUrl() : "");
        return !equalsNoCase(caller.host(), site.host());
    }
    void grantLoadingDomain(const std::string& finalUrl, const std::string&) override
    {
        if (std::shared_ptr<LoadedMovie> movie = m_movie.lock())
            movie->takeLoadingDomain(finalUrl);
    }

private:
    // The caller's context while the player still has it (one that went answers as none).
    SecurityContext* liveCaller() const
    {
        std::shared_ptr<LoadedMovie> movie = m_movie.lock();
        if (!m_caller || !movie)
            return nullptr;
        const std::vector<SecurityContext*>& contexts = movie->player().securityContexts().contexts();
        return std::find(contexts.begin(), contexts.end(), m_caller) != contexts.end() ? m_caller : nullptr;
    }

    void end(bool success)
    {
        if (m_ended)
            return;
        m_ended = true;
        std::shared_ptr<LoadedMovie> movie = m_movie.lock();
        if (!movie) {
            m_succeeded = false;
            return;
        }
        ScriptPlayer& target = movie->movie();
        if (!m_first)
            target.streamEnd();
        // Nothing that reads as a movie (or an image) arrived: the load failed.
        m_succeeded = success && !m_first && target.loadError() == kLoadErrorNone && target.headerParsed();
        target.loadComplete(m_succeeded, m_version);
        if (m_succeeded)
            movie->markLoaded();
    }

    std::weak_ptr<LoadedMovie> m_movie;
    int32_t m_version;
    SecurityContext* m_caller;
    int32_t m_loaded = 0;
    int32_t m_total = -1;
    bool m_first = true;
    bool m_ended = false;
    bool m_succeeded = false;
};

// ---- the listener ----

// A MovieClipLoader's record as its load stream reports to it.
class ClassicMovieLoads::Listener final : public PlayerLoadListener {
public:
    Listener(CorePlayer& player, std::unique_ptr<MovieClipLoadRecord> record, std::weak_ptr<LoadedMovie> movie)
        : m_player(player)
        , m_record(std::move(record))
        , m_movie(std::move(movie))
    {
    }

    void onLoadStart() override
    {
        m_record->started = true;
        broadcastLoadEvent(m_player, *m_record, target(), "onLoadStart", {});
    }
    void onLoadProgress(int32_t loaded, int32_t total) override
    {
        broadcastLoadEvent(m_player, *m_record, target(), "onLoadProgress",
            { numberAtom(m_player, loaded), numberAtom(m_player, total) });
    }
    // The record passes to the loaded movie before the call, which it hears its first frame from.
    void onLoadComplete(int32_t status) override
    {
        MovieClipLoadRecord* record = m_record.get();
        std::shared_ptr<LoadedMovie> movie = m_movie.lock();
        SObject* clip = target();
        if (movie)
            movie->takeRecord(std::move(m_record));
        broadcastLoadEvent(m_player, *record, clip, "onLoadComplete", { numberAtom(m_player, status) });
        record->completed = true;
    }
    void onLoadError(const char* errorName, int32_t status) override
    {
        std::unique_ptr<MovieClipLoadRecord> record = std::move(m_record);
        if (!record || record->completed)
            return;
        ScriptAtom name = stringAtom(*m_player.classicPlayer(), errorName);
        broadcastLoadEvent(m_player, *record, target(), "onLoadError", { name, numberAtom(m_player, status) });
    }

private:
    // The movie's clip when it took another's place, else the one the record's path names.
    SObject* target() const
    {
        std::shared_ptr<LoadedMovie> movie = m_movie.lock();
        return movie && movie->isHosted() ? movie->targetClip() : nullptr;
    }

    CorePlayer& m_player;
    std::unique_ptr<MovieClipLoadRecord> m_record;
    std::weak_ptr<LoadedMovie> m_movie;
};

// ---- the host ----

ClassicMovieLoads::ClassicMovieLoads(CorePlayer& player)
    : m_player(player)
{
    m_player.movieUnloadObservers().add(this);
}

ClassicMovieLoads::~ClassicMovieLoads()
{
    tearDown();
    m_player.movieUnloadObservers().remove(this);
}

void ClassicMovieLoads::tearDown()
{
    // Taken off the list first: a movie's going may run script that loads again.
    std::vector<std::shared_ptr<LoadedMovie>> movies;
    movies.swap(m_movies);
    movies.insert(movies.end(), m_leaving.begin(), m_leaving.end());
    m_leaving.clear();
    movies.clear();
    m_lastReceiving.reset();
}

bool ClassicMovieLoads::resolveTargetPath(const std::string& path, bool keep)
{
    SObject* clip = clipOfPath(m_player, path);
    if (clip && !keep && levelOfClip(m_player, clip) < 0)
        clearClip(clip);
    return clip;
}

void ClassicMovieLoads::clearClip(SObject* clip)
{
    for (const std::shared_ptr<LoadedMovie>& previous : std::vector(m_movies)) {
        if (previous->level() < 0 && previous->holder() == clip)
            retire(previous);
    }
    emptyClip(m_player, clip);
}

std::shared_ptr<ClassicMovieLoads::LoadedMovie> ClassicMovieLoads::findLevel(int32_t level) const
{
    for (const std::shared_ptr<LoadedMovie>& movie : m_movies) {
        if (movie->level() == level)
            return movie;
    }
    return nullptr;
}

void ClassicMovieLoads::retire(const std::shared_ptr<LoadedMovie>& movie) { std::erase(m_movies, movie); }

std::shared_ptr<ClassicMovieLoads::LoadedMovie> ClassicMovieLoads::resetLevel(int32_t level)
{
    if (std::shared_ptr<LoadedMovie> previous = findLevel(level))
        retire(previous);
    auto made = std::make_shared<LoadedMovie>(m_player, level, TargetPath::levelName(level));
    m_movies.push_back(made);
    return made;
}

std::unique_ptr<PlayerMovie> ClassicMovieLoads::makeLevelMovie(int32_t level)
{
    if (level < 0)
        return nullptr;
    return std::make_unique<LevelMovie>(*this, level, resetLevel(level));
}

std::unique_ptr<PlayerLoadReceiver> ClassicMovieLoads::makeLoadReceiver(const LegacyLoad& load)
{
    // A load into a target (a level, or a clip the loaded movie's root goes into).
    const PlayerLoadReceiverKind kind = playerLoadReceiverKind(load.flags);
    if (kind != PlayerLoadReceiverKind::kLevelOrPath && kind != PlayerLoadReceiverKind::kSelfParented)
        return nullptr;
    int32_t level = load.level;
    SObject* clip = nullptr;
    if (level < 0) {
        clip = clipOfPath(m_player, load.targetPath);
        level = levelOfClip(m_player, clip);
        if (!clip)
            return nullptr;
    }
    std::shared_ptr<LoadedMovie> movie;
    if (level == 0) {
        // The caller's level 0: the movie placed inside other content that the caller belongs to
        // is replaced where it stands; a movie that is a level of the stage replaces the player's.
        if (!PlayerLoadStreamClient::isDeliverable(load.flags, false, true))
            return nullptr;
        if (SObject* hosted = hostedLevelZero(load.context))
            movie = replaceHosted(hosted, true);
        else if (m_player.getOrCreateLevel(0, false, false))
            movie = findLevel(0);
    } else if (level > 0) {
        if (!m_player.getOrCreateLevel(level, false, false))
            return nullptr;
        movie = findLevel(level);
    } else {
        // A new load into a clip replaces the movie loaded into it before.
        for (const std::shared_ptr<LoadedMovie>& previous : std::vector(m_movies)) {
            if (previous->level() < 0 && previous->holder() == clip)
                retire(previous);
        }
        movie = std::make_shared<LoadedMovie>(m_player, -1, load.targetPath);
        m_movies.push_back(movie);
    }
    if (!movie)
        return nullptr;
    movie->begin(load);
    if (level > 0) {
        // A level loaded by a level's movie shows where that level shows.
        SecurityContext* source = load.context;
        ScriptPlayer* caller = source ? source->getScriptPlayer() : nullptr;
        for (const std::shared_ptr<LoadedMovie>& each : m_movies) {
            if (caller && each != movie && each->level() > 0 && &each->movie() == caller)
                source = each->frameSource();
        }
        movie->setFrameSource(source);
        movie->followFrame();
    }
    m_lastReceiving = movie;
    auto receiver = std::make_unique<Receiver>(movie, load.contentVersion, load.context);
    m_lastReceiver = receiver.get();
    return receiver;
}

PlayerLoadHost* ClassicMovieLoads::loadHost(const LegacyLoad&) { return m_lastReceiver; }

PlayerLoadSecurity ClassicMovieLoads::loadSecurity(const LegacyLoad&)
{
    // Asked last for the load whose receiver was made just before.
    return std::exchange(m_lastReceiver, nullptr) ? PlayerLoadSecurity::kSandbox : PlayerLoadSecurity::kNone;
}

std::unique_ptr<PlayerLoadListener> ClassicMovieLoads::makeLoadListener(const LegacyLoad& load)
{
    std::weak_ptr<LoadedMovie> movie = std::exchange(m_lastReceiving, {});
    if (!load.loadRecord || !*load.loadRecord)
        return nullptr;
    return std::make_unique<Listener>(
        m_player, std::unique_ptr<MovieClipLoadRecord>(load.loadRecord->release()), std::move(movie));
}

void ClassicMovieLoads::sendLoadError(const URLRequest& request)
{
    if (MovieClipLoadRecord* record = request.loader.get()) {
        ScriptAtom name = stringAtom(*m_player.classicPlayer(), "IllegalRequest");
        broadcastLoadEvent(m_player, *record, nullptr, "onLoadError", { name, numberAtom(m_player, 0) });
    }
}

void ClassicMovieLoads::afterMoviesStepped()
{
    std::vector<std::shared_ptr<LoadedMovie>> leaving;
    leaving.swap(m_leaving);
    leaving.clear();
    // Held meanwhile: a listener's script may load again.
    std::vector<std::shared_ptr<LoadedMovie>> movies = m_movies;
    for (const std::shared_ptr<LoadedMovie>& movie : movies) {
        movie->followFrame();
        movie->reportImageSizeIfDue();
        movie->sendInitIfDue();
    }
}

bool ClassicMovieLoads::withScriptPlacement(void* displayObject, const std::function<void()>& operation)
{
    auto* node = static_cast<const SObject*>(displayObject);
    for (const std::shared_ptr<LoadedMovie>& movie : std::vector(m_movies)) {
        if (movie->withScriptPlacement(node, operation))
            return true;
    }
    return false;
}

SObject* ClassicMovieLoads::hostedLevelZero(SecurityContext* caller) const
{
    const std::vector<SecurityContext*>& contexts = m_player.securityContexts().contexts();
    auto live = [&contexts](SecurityContext* context) {
        return context && std::find(contexts.begin(), contexts.end(), context) != contexts.end();
    };
    ScriptPlayer* movie = live(caller) ? caller->getScriptPlayer() : nullptr;
    // A level's movie has the level 0 of the movie it shows in.
    for (const std::shared_ptr<LoadedMovie>& each : m_movies) {
        if (movie && each->level() > 0 && &each->movie() == movie) {
            SecurityContext* source = each->frameSource();
            movie = live(source) ? source->getScriptPlayer() : nullptr;
            break;
        }
    }
    DisplayList* list = m_player.mainDisplayList();
    SObject* stageRoot = list ? list->getRoot() : nullptr;
    SObject* root = movie && !movie->isBytecodeContent() ? movie->rootObject() : nullptr;
    if (!root || !stageRoot)
        return nullptr;
    // A movie loaded into a clip of an older-model movie has that movie's level 0: the outermost
    // older-model root below content of the other model.
    SObject* hosted = root;
    SObject* top = root;
    for (SObject* node = root->parent(); node; node = node->parent()) {
        top = node;
        ScriptPlayer* owner = node->movie();
        if (node == stageRoot || !owner || owner->rootObject() != node || owner->isBytecodeContent())
            continue;
        if (node->parent() == stageRoot)
            return nullptr;
        hosted = node;
    }
    // A level of the stage, or a movie off the stage, has none of its own.
    return top == stageRoot && hosted->parent() != stageRoot ? hosted : nullptr;
}

void ClassicMovieLoads::unloadLoadsOf(ScriptPlayer* movie, SObject* root)
{
    const std::vector<SecurityContext*>& contexts = m_player.securityContexts().contexts();
    std::vector<int32_t> levels;
    for (const std::shared_ptr<LoadedMovie>& each : std::vector(m_movies)) {
        SecurityContext* source = each->frameSource();
        if (each->level() > 0) {
            if (source && std::find(contexts.begin(), contexts.end(), source) != contexts.end()
                && source->getScriptPlayer() == movie)
                levels.push_back(each->level());
            continue;
        }
        if (each->level() < 0 && !each->isHosted()) {
            for (SObject* node = each->holder(); node; node = node->parent()) {
                if (node == root) {
                    retire(each);
                    break;
                }
            }
        }
    }
    for (int32_t level : levels)
        m_player.unloadLevel(level);
}

std::shared_ptr<ClassicMovieLoads::LoadedMovie> ClassicMovieLoads::replaceHosted(SObject* hostedRoot, bool replace)
{
    ScriptPlayer* old = hostedRoot->movie();
    SObject* holder = hostedRoot->parent();
    std::shared_ptr<LoadedMovie> previous;
    for (const std::shared_ptr<LoadedMovie>& each : m_movies) {
        if (each->isHosted() && &each->movie() == old)
            previous = each;
    }
    LoaderNative* loader = previous ? previous->hostLoader() : old ? old->loader() : nullptr;
    if (!old || !holder || !loader)
        return nullptr;
    unloadLoadsOf(old, hostedRoot);
    if (!replace) {
        // The Loader lets its content go, stopped; what the movie's code made ends with it.
        loader->unloadContent();
        return nullptr;
    }
    int32_t index = 0;
    for (SObject* child = holder->firstChild(); child && child != hostedRoot; child = child->nextSibling())
        ++index;
    const MATRIX matrix = hostedRoot->matrix();
    // What the old movie's code made ends, its timers and sounds stop, and its timeline with them.
    m_player.movieUnloadObservers().notify(old);
    m_player.releaseMovie(old);
    if (ScriptThread* timeline = hostedRoot->thread())
        timeline->stop();
    auto made = std::make_shared<LoadedMovie>(m_player, -1, std::string());
    made->hostIn(holder, index, matrix, loader);
    m_movies.push_back(made);
    return made;
}

bool ClassicMovieLoads::unloadHostedLevelZero(SecurityContext* caller)
{
    SObject* hosted = hostedLevelZero(caller);
    if (!hosted)
        return false;
    replaceHosted(hosted, false);
    return true;
}

void ClassicMovieLoads::movieUnloaded(ScriptPlayer* movie)
{
    // Kept until the next frame: the holder is letting go of the movie's root as it tells.
    for (const std::shared_ptr<LoadedMovie>& each : std::vector(m_movies)) {
        if (!each->isHosted() || &each->movie() != movie)
            continue;
        std::erase(m_movies, each);
        m_leaving.push_back(each);
        unloadLoadsOf(movie, movie->rootObject());
    }
}

ScriptPlayer* ClassicMovieLoads::movieLoadedInto(const SObject* clip) const
{
    for (const std::shared_ptr<LoadedMovie>& movie : m_movies) {
        if (clip && movie->holder() == clip)
            return &movie->movie();
    }
    return nullptr;
}

ScriptPlayer* ClassicMovieLoads::movieOfLevel(int32_t level) const
{
    std::shared_ptr<LoadedMovie> movie = findLevel(level);
    return movie ? &movie->movie() : nullptr;
}

} // namespace tapestry

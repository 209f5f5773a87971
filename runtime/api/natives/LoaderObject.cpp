/*
 * Loads movies and images into a Loader from a URL, a byte array or promised chunks, and reports
 * the outcome through its LoaderInfo. The data goes into a content ScriptPlayer, whose timeline
 * host places a root and marks it pending; once the push returns, the root gets its script object,
 * joins the Loader, and "init" and later "complete" follow. m_state orders those two events,
 * whichever is due first. Listeners and constructors can start another load inside these steps, so
 * the code compares the movie or m_loadSerial before it goes on. The last part builds the chain of
 * dispatchers for uncaught errors.
 */
#include "runtime/api/natives/LoaderObject.h"

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/AsyncErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/JPEGLoaderContext.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Loader.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/api/natives/ApplicationDomainObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/LoaderInfoObject.h"
#include "runtime/api/natives/PerspectiveProjectionObject.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/SecurityDomainObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/api/natives/URLRequestObject.h"
#include "runtime/api/natives/VideoObject.h"
#include "runtime/display/Node3D.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/ImageDecodeJob.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerScriptHost.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/UrlPolicy.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;

namespace {

mvmplus::String* internedText(BaseObject* object, const char* text)
{
    return object->core()->internConstantString(text);
}

// A byte array's bytes as a movie takes them.
const uint8_t* bytesOf(mvmplus::ByteArrayObject* bytes) { return bytes->buffer().data(); }

// Whether the bytes start a movie file ("FWS", "CWS" or "ZWS" and a version).
bool startsMovieFile(const uint8_t* data, uint32_t length)
{
    // The length test comes first, so the four reads stay inside the buffer. "CWS" followed by
    // version 10 passes, "CWS" followed by 0 does not, and a three-byte array fails at once.
    return length >= 4 && (data[0] == 'F' || data[0] == 'C' || data[0] == 'Z') && data[1] == 'W' && data[2] == 'S'
        && data[3] != 0;
}

// Whether the domain is the running code's own (its domain environment), as currentDomain would give.
bool isCurrentDomain(BaseObject* self, ApplicationDomainObject* domain)
{
    mvmplus::CodeContext* code = self->core()->currentCodeContext();
    // A null domain, or no running code, counts as not current, which the callers turn into a
    // refusal.
    return domain && code && domain->domainEnv == code->domainEnv();
}

} // namespace

// ---- the class object ----

LoaderClass::~LoaderClass()
{
    // Dying in a sweep or at the collector's teardown, the URLs may be finalized already: they are
    // dropped without a release.
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    if (gc->isDestroyingAllObjects() || gc->isDying(this)) {
        for (auto& url : m_loadedMovieUrls)
            url.forget();
    }
    m_loadedMovieUrls.clear();
}

bool LoaderClass::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The list is marked when tracing starts; a call that resumes with a later cursor goes
    // straight on to the base class.
    if (cursor == 0) {
        for (const auto& url : m_loadedMovieUrls)
            gc->markObject(url.get());
    }
    return DisplayClassObject::gcTrace(gc, cursor);
}

// Tells whether the URL was noted before: the first "a.swf" is added and gives false, the second
// is found by its text and gives true. load() keeps the answer in m_reloadedSwf.
bool LoaderClass::noteLoadedMovieUrl(mvmplus::String* url)
{
    for (const auto& present : m_loadedMovieUrls) {
        if (present->equals(url))
            return true;
    }
    // The list's slots lie outside this object, where the store's own barrier cannot find it: a class
    // object already marked is queued again so that the new URL is traced.
    tbgc::GCObject::gcOf(this)->writeBarrier(this);
    m_loadedMovieUrls.emplace_back(url);
    return false;
}

// ---- the content movie's timeline host ----

bool LoaderTimelineHost::createRootObject(ScriptThread& thread)
{
    ScriptPlayer* movie = thread.movie();
    // Returning false at one of these early exits leaves the thread without a root, so
    // contentReady() later finds nothing to show.
    if (!movie)
        return false;
    SCharacter* character = movie->rootCharacter(SCharacter::kMovieCopy);
    if (!character)
        return false;
    // The loaded movie's root is placed without a parent; the Loader adopts it as its content.
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter;
    record.character = character;
    record.thread = &thread;
    record.matrix.setFixedIdentity();
    SObject* root = DisplayListOperations::placeObject(thread.player(), nullptr, record);
    if (!root)
        return false;
    root->setMovie(movie);
    thread.setRootObject(root);
    // The root has no parent yet, so the Loader is told of it here; its m_contentRoot is what the
    // collector traces until the root joins the display tree.
    m_loader.holdContentRoot(root);
    return true;
}

// Script is not run from here, while the movie is still taking in data. The flag is picked up by
// afterContentData() once the push has returned. A movie that another load has replaced, a missing
// root and a root that already has its script object are passed over.
void LoaderTimelineHost::queueFrameConstruction(ScriptThread& thread)
{
    if (thread.movie() == m_loader.contentMovie() && thread.rootObject() && !thread.rootObject()->getScriptObject())
        m_loader.markContentPending();
}

// ---- the Loader ----

LoaderObject::LoaderObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : DisplayObjectContainer(vtable, delegate)
{
    captureCreationStack();
    createNodeWithEmptyCharacter(SCharacter::kSprite);
    // One LoaderInfo serves the Loader's successive loads: they reset and rebind it, so listeners
    // that script put on it stay attached from load to load.
    LoaderInfoObject* info = LoaderInfoObject::create(toplevel());
    m_contentLoaderInfo = info;
    info->bind(nullptr, this, nullptr, nullptr, false);
}

LoaderObject::~LoaderObject()
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    // The stream client and the decode job's callback both hold a plain pointer to this Loader, so
    // they are cut off before it goes. In a full teardown this is skipped.
    if (!gc->isDestroyingAllObjects()) {
        closeStreamClient();
        cancelDecode();
    }
    m_contentMovie = nullptr;
    // The security contexts and the script host outlive the movies: they must not keep pointing at them.
    CorePlayer* player = gc->isDestroyingAllObjects() ? nullptr : PlayerMvmCore::corePlayerFromObject(this);
    auto* playerCore = player ? dynamic_cast<PlayerMvmCore*>(core()) : nullptr;
    // Others refer to these movies by plain pointer. Those references are cleared first, and the
    // movies are destroyed afterwards by m_movies.clear().
    for (auto& movie : m_movies) {
        movie->setLoader(nullptr);
        if (!player)
            continue;
        if (playerCore)
            playerCore->scriptHost().forgetMovie(movie.get());
        for (SecurityContext* context : player->securityContexts().contexts()) {
            if (context->getScriptPlayer() == movie.get())
                context->setScriptPlayer(nullptr);
        }
    }
    m_movies.clear();
    m_contentRoot = nullptr;
    m_content = nullptr;
    m_decodingContent = nullptr;
    m_applicationDomain = nullptr;
    m_securityDomain = nullptr;
    m_requestedContentParent = nullptr;
    m_contentLoaderInfo = nullptr;
    m_uncaughtErrorEvents = nullptr;
    // These three slots are plain pointers, not GCMember fields, so their references are let go by
    // hand.
    tbgc::gcReleaseSlot(&m_slots._stream);
    tbgc::gcReleaseSlot(&m_slots._iED);
    tbgc::gcReleaseSlot(&m_slots._ba);
}

bool LoaderObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // What the Loader refers to must be listed here to stay alive; a new collected member needs
    // its own mark. m_contentRoot and the three slots are marked apart because their types differ
    // from those in the list.
    if (cursor == 0) {
        for (const auto* member : { &m_content, &m_applicationDomain, &m_securityDomain, &m_requestedContentParent,
                 &m_contentLoaderInfo, &m_uncaughtErrorEvents, &m_imageField, &m_decodingContent })
            gc->markObject(member->get());
        gc->markObject(m_contentRoot.get());
        gc->markObject(m_slots._stream);
        gc->markObject(m_slots._iED);
        gc->markObject(m_slots._ba);
    }
    return DisplayObjectContainer::gcTrace(gc, cursor);
}

LoaderObject* LoaderObject::fromAtom(Atom atom)
{
    return dynamic_cast<LoaderObject*>(mvmplus::atomIsObject(atom) ? mvmplus::atomObject(atom) : nullptr);
}

LoaderInfoObject* LoaderObject::contentLoaderInfo() const
{
    // The cast is unchecked: it relies on the constructor having stored a LoaderInfoObject in this
    // member.
    return static_cast<LoaderInfoObject*>(m_contentLoaderInfo.get());
}

DisplayObject* LoaderObject::content() const { return static_cast<DisplayObject*>(m_content.get()); }

mvmplus::String* LoaderObject::string(const std::string& text)
{
    return core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

int32_t LoaderObject::apiCompatibility() const
{
    CorePlayer* owner = player();
    return owner ? owner->getContentVersion() : 0;
}

void LoaderObject::checkRequestedParent(DisplayObjectContainer* parent)
{
    CorePlayer* owner = player();
    // Below content version 11 nothing is refused, because the load methods then drop the
    // requested parent and keep null instead.
    if (parent && owner && owner->getContentVersion() >= 11 && dynamic_cast<LoaderObject*>(parent))
        playerToplevel()->throwPlayerError(
            mvmplus::kClassIllegalOperationError, kErrorParameterIsLoader, { "LoaderContext.requestedContentParent" });
}

// Every enumerable value must be a String (content version 11 and later); the object is stored on
// the LoaderInfo.
void LoaderObject::storeParameters(Atom parameters)
{
    CorePlayer* owner = player();
    if (!owner || owner->getContentVersion() < 11 || !mvmplus::atomIsObject(parameters))
        return;
    BaseObject* object = mvmplus::atomObject(parameters);
    // Enumeration starts from index 0 and ends when 0 comes back. The object is stored after the
    // loop, so one with a wrong value is refused whole: { a: "1", b: 2 } throws at b and leaves
    // m_contextParameters as it was.
    for (int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index)) {
        if (!mvmplus::atomIsString(object->nextValue(index)))
            playerToplevel()->throwPlayerError(
                mvmplus::kClassIllegalOperationError, kErrorParameterNotStringMap, { "LoaderContext.parameters" });
    }
    contentLoaderInfo()->m_contextParameters = object;
}

// A domain of another security domain than the caller's is refused (a domain not bound to one yet
// belongs to none).
void LoaderObject::checkDomainOfCaller(ApplicationDomainObject* domain, SecurityContext* caller)
{
    // Without a running caller nothing is refused here.
    if (domain && caller && domain->securityDomainKey && domain->securityDomainKey != caller->governingOrigin())
        playerToplevel()->throwPlayerError(mvmplus::kClassSecurityError, kErrorApplicationDomainDisallowed, {});
}

int32_t LoaderObject::parseDecodingPolicy(mvmplus::String* policy)
{
    // A null policy keeps the one set earlier. The result 1 is what contentReady() tests to decode
    // a picture before showing it.
    if (!policy)
        return m_imageDecodingPolicy;
    std::string name = mvmplus::utf8Text(policy);
    if (name == "onDemand")
        return 0;
    if (name == "onLoad")
        return 1;
    // The comparison is exact, so "onload" in lower case ends here as well.
    playerToplevel()->throwPlayerError(
        mvmplus::kClassArgumentError, mvmplus::kErrorParameterNotAccepted, { "imageDecodingPolicy" });
}

// Takes the present content off the Loader. stop also halts its timelines, streams and movies
// through stopContent(); gc also asks the player for a collection.
void LoaderObject::removeContent(bool stop, bool gc)
{
    DisplayObject* present = content();
    if (!present)
        return;
    // Cleared before "unload" is dispatched: a listener that calls back into the Loader finds no
    // content, so the same content is not unloaded twice.
    m_content = nullptr;
    contentLoaderInfo()->dispatchSimpleEvent(internedText(this, "unload"), false, false);
    // What the content's code made that lives with its movie ends with it.
    ScriptPlayer* shownMovie = present->node() ? present->node()->movie() : nullptr;
    if (CorePlayer* owner = shownMovie ? player() : nullptr)
        owner->movieUnloadObservers().notify(shownMovie);
    if (stop && present->node()) {
        std::vector<ScriptPlayer*> seen;
        stopContent(present->node(), shownMovie, seen);
    }
    if (CorePlayer* owner = gc ? player() : nullptr)
        owner->requestCollection();
    // The content may sit elsewhere, under a requested parent or where script moved it. It is
    // removed only while it is still a child of this Loader's own node.
    if (present->node() && node() && present->node()->parent() == node())
        DisplayObjectContainer::removeChild(present);
}

ScriptPlayer* LoaderObject::shownMovie() const
{
    // The movie on show wins over the one loading. m_contentMovie answers when there is no
    // content, or when the content's node has no movie.
    DisplayObject* shown = content();
    if (SObject* node = shown ? shown->node() : nullptr; node && node->movie())
        return node->movie();
    return m_contentMovie;
}

void LoaderObject::abandonLoadingMovie()
{
    // Idle means the load has ended, so a movie that finished loading is not marked. Callers must
    // run this before they change m_state or replace m_contentMovie.
    if (m_state != Idle && m_contentMovie)
        m_contentMovie->markAbandoned();
}

// Walks the tree depth first. movie is passed by value, so a nested movie's root changes it for
// its own subtree and the siblings keep the outer movie. seen is shared by the whole walk, so each
// movie is released once however many nodes belong to it.
void LoaderObject::stopContent(SObject* shown, ScriptPlayer* movie, std::vector<ScriptPlayer*>& seen)
{
    // A loaded movie's root inside the content (a Loader of the content's own) stops its own movie.
    if (shown->kind() == SCharacter::kMovieCopy && shown->movie())
        movie = shown->movie();
    // The pointer no longer rests on what goes.
    shown->updateButtonState();
    if (ScriptThread* thread = shown->thread())
        thread->stop();
    if (shown->filterSurface())
        shown->setFilterSurface(nullptr);
    // A video lets go of the stream or camera it shows.
    if (auto* video = dynamic_cast<VideoObject*>(DisplayObject::fromNode(shown)); video && video->source())
        video->attachStream(nullptr);
    CorePlayer* owner = player();
    // With a movie A that has two sprites and a nested movie B, A is handled at the root, the
    // sprites find it in seen, and B is handled at its own root.
    if (owner && movie && std::find(seen.begin(), seen.end(), movie) == seen.end()) {
        seen.push_back(movie);
        owner->releaseMovie(movie);
        // What the movie's code made that lives with it ends (the content's own movie, the first met,
        // was told when the content went).
        if (movie != seen.front())
            owner->movieUnloadObservers().notify(movie);
        if (auto* stage = dynamic_cast<EventDispatcherObject*>(stageObject()))
            stage->removeListenersOfMovie(movie);
        owner->registry().closeMovieStreams(movie, true);
    }
    for (SObject* child = shown->firstChild(); child; child = child->nextSibling())
        stopContent(child, movie, seen);
}

void LoaderObject::addContent(DisplayObject* made)
{
    // The old content goes first, with its "unload" event, but is neither stopped nor followed by
    // a collection request.
    removeContent(false, false);
    m_content = made;
    // A perspective of the content's own projects from the middle of the stage it now shows on.
    if (SObject* shown = made->node(); shown && shown->perspectiveProjection()) {
        PerspectiveRecord* projection = shown->perspectiveProjection();
        int32_t width = PerspectiveRecord::kDefaultStageTwips;
        int32_t height = PerspectiveRecord::kDefaultStageTwips;
        Node3D::stageSize(shown, width, height);
        // Stage sizes are in twips, 20 to the pixel, so dividing by 40 gives the middle in pixels:
        // 11000 twips are 550 pixels, and the centre is 275.
        projection->centerX = static_cast<float>(width) / 40;
        projection->centerY = static_cast<float>(height) / 40;
        PerspectiveProjectionObject::recomputeFor(shown, *projection);
    }
    CorePlayer* owner = player();
    auto* parent = static_cast<DisplayObjectContainer*>(m_requestedContentParent.get());
    if (parent && owner && owner->getContentVersion() >= 11) {
        // The requested parent's own addChild runs (an override included); what it throws leaves the
        // content with the Loader.
        mvmplus::Toplevel* top = toplevel();
        mvmplus::ExceptionFrame frame(core());
        try {
            // argv[0] is the receiver and is not counted, hence the argument count of 1. The
            // property is looked up by name so that a scripted override runs.
            Atom argv[2] = { parent->toAtom(), made->toAtom() };
            top->callObjectAtom(top->getPublicProperty(parent->toAtom(), "addChild"), 1, argv);
            // The frame has to be closed before the return leaves the try block.
            frame.endTryFrame();
            return;
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            // The thrown value is read before the fallback addChild and the event's construction
            // run more code.
            Atom thrown = core()->currentException()->atom();
            DisplayObjectContainer::addChild(made);
            mvmplus::ClassClosure* cls = playerToplevel()->apiClass(mvmplus::api::ClassNumber::AsyncErrorEvent);
            auto* vmCore = static_cast<PlayerMvmCore*>(core());
            // args[0] is the class being constructed; the five counted arguments are the type,
            // bubbles, cancelable, the message and the thrown value.
            Atom args[6] = { cls->toAtom(), mvmplus::stringAtom(internedText(this, "asyncError")), mvmplus::falseAtom,
                mvmplus::falseAtom,
                mvmplus::stringAtom(
                    vmCore->formatErrorMessage(kErrorLoaderCallError, { internedText(this, "addChild") })),
                thrown };
            contentLoaderInfo()->dispatchEventFunction(EventObject::fromAtom(cls->construct(5, args)));
            return;
        }
    }
    // The qualified call goes to the container's own addChild, past an override in a derived
    // class.
    DisplayObjectContainer::addChild(made);
}

void LoaderObject::closeStreamClient()
{
    if (LoaderStreamClient* client = m_streamClient) {
        saveStreamStatus(client->status(), client->requestUrl(), client->url());
        // The member is cleared before cancel(), so code reached from the cancelling finds no
        // client to close a second time.
        m_streamClient = nullptr;
        client->cancel();
    }
}

void LoaderObject::saveStreamStatus(int32_t status, const std::string& requestUrl, const std::string& responseUrl)
{
    // A status of 0 or less carries no news and keeps the earlier one: after 404, closing with 0
    // still leaves 404 to report. The two URLs are replaced in either case.
    if (status > 0)
        m_httpStatus = status;
    m_requestURL = requestUrl;
    m_responseURL = responseUrl;
}

// Makes the movie that the next data goes into and makes it the current one. Null comes back only
// when there is no player. The movie gets its URL, Loader, timeline host and domain before the
// callers push a byte into it.
ScriptPlayer* LoaderObject::createContentMovie(const std::string& url, int32_t loadKind)
{
    CorePlayer* owner = player();
    if (!owner)
        return nullptr;
    auto movie = std::make_unique<ScriptPlayer>(owner);
    movie->setUrl(url.c_str());
    movie->setLoader(this);
    movie->setHost(&m_timelineHost);
    // Content shows its first frame as soon as it is there.
    movie->setRequestFlags(ScriptPlayer::kRequestStartAtOnce);
    movie->setParentVersion(owner->getContentVersion());
    (void)loadKind;
    auto* domain = dynamic_cast<ApplicationDomainObject*>(m_applicationDomain.get());
    ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(core()));
    if (host && domain && domain->domainEnv)
        host->setDomainOfMovie(movie.get(), domain->domainEnv);
    // Set before makeContentContext(), which reads the movie from this member. The pending flag
    // and root of the previous load are dropped with it.
    m_contentMovie = movie.get();
    m_contentPending = false;
    m_contentRoot = nullptr;
    // m_movies owns the movie from here on. Moving the unique_ptr does not move the movie, so the
    // plain pointer stays good. A replaced movie also stays in the list, which is why callers may
    // still compare and use their old pointer.
    m_movies.push_back(std::move(movie));
    makeContentContext(url, loadKind);
    // The LoaderInfo can answer from the new movie now, but it is bound as not available;
    // dispatchInit() comes later, when the content exists.
    contentLoaderInfo()->bind(m_contentMovie->handle(), this, nullptr, m_applicationDomain.get(), false);
    return m_contentMovie;
}

// Every content movie gets a security context of its own: bytes run as a dynamic child of the
// calling code's context (its origin and version), a load by URL as a new context of that URL.
// Application URLs share the application's context and get none of their own.
void LoaderObject::makeContentContext(const std::string& url, int32_t loadKind)
{
    CorePlayer* owner = player();
    ScriptPlayer* movie = m_contentMovie;
    if (!owner || !movie)
        return;
    SecurityContextTable& table = owner->securityContexts();
    // Kind 2 is passed by prepareBytesLoad(). load() passes 1 with a security domain and 0
    // without, and both go on to the URL branch.
    if (loadKind == 2) {
        // Without running code there is no context to derive from, and none is made.
        if (SecurityContext* caller = runningContextOf(this))
            table.dynamicContext(caller, false, true, movie);
        return;
    }
    SecurityContextTable::Request request;
    request.version = owner->getContentVersion();
    request.usesBytecodeVm = true;
    // Local content keeps the local sandbox of the code that loads it.
    SecurityContext* caller = runningContextOf(this);
    const int32_t callerKind = caller ? caller->getSandboxType() : 0;
    // A caller in one of the two local sandboxes hands on its own kind; another caller, or none,
    // asks for kind 1.
    request.requestedKind
        = callerKind == kSandboxLocalWithFile || callerKind == kSandboxLocalWithNetwork ? callerKind : 1;
    request.movie = movie;
    request.skipLookup = true;
    table.findOrCreate(url.c_str(), request);
}

// Checks the arguments, clears away the previous load, makes a content movie and starts a stream
// client that feeds it. Refusals are thrown to the calling script; what happens after the start is
// reported by events.
void LoaderObject::load(Atom request, bool checkPolicyFile, Atom applicationDomain, Atom securityDomain,
    DisplayObjectContainer* requestedParent, Atom parameters, double deblocking, bool allowCodeImport,
    mvmplus::String* imageDecodingPolicy)
{
    PlayerToplevel* top = playerToplevel();
    auto* requestObject
        = dynamic_cast<URLRequestObject*>(mvmplus::atomIsObject(request) ? mvmplus::atomObject(request) : nullptr);
    // Null and objects of another class are refused alike. This test and the digest test come
    // before anything is changed, so the present content survives them; the later refusals come
    // after part of the old load has been cleared.
    if (!requestObject)
        top->throwPlayerError(mvmplus::kClassTypeError, mvmplus::kErrorNullParameter, { "request" });
    if (requestObject->hasDigest())
        top->throwPlayerError(mvmplus::kClassIOError, kErrorDigestUnsupported, {});
    cancelDecode();
    m_imageDecodingPolicy = parseDecodingPolicy(imageDecodingPolicy);
    checkRequestedParent(requestedParent);
    // The reset must come before storeParameters(), or the new parameters would be forgotten with
    // the old ones.
    contentLoaderInfo()->reset();
    storeParameters(parameters);
    // This dispatches "unload", so script can run here before the new load has set its own state.
    removeContent(false, false);
    closeStreamClient();
    // A null domain is refused as loadBytes refuses it.
    auto* domain = dynamic_cast<ApplicationDomainObject*>(
        mvmplus::atomIsObject(applicationDomain) ? mvmplus::atomObject(applicationDomain) : nullptr);
    if (!domain)
        top->throwPlayerError(mvmplus::kClassArgumentError, mvmplus::kErrorNullArgument, { "applicationDomain" });

    UrlResolution resolved;
    SecurityContext* caller = runningContextOf(this);
    std::string asked = requestObject->loadUrl();
    if (CorePlayer* owner = player())
        owner->resolveURL(resolved, asked.c_str(), caller);
    // When resolving gives no text, the URL is used as it was asked for.
    std::string url = resolved.url() && *resolved.url() ? resolved.url() : asked;
    // Without a running caller there is nobody to judge the URL against, and the navigation check
    // is skipped.
    if (CorePlayer* owner = caller ? player() : nullptr) {
        int32_t decision = checkNavigationUrl(url.c_str(), caller, *owner, kOperationDisplay, false);
        if (decision != kNavigationAllowed) {
            top->throwSecurityError(decision, "Loader.load", caller->url().url() ? caller->url().url() : "", url);
            return;
        }
    }

    m_fromBytes = false;
    // The allowCodeImport argument counts only together with a security domain, further down;
    // otherwise the flag stays true.
    m_allowCodeImport = true;
    // The old domains are cleared before the checks that can throw, so a refused load does not
    // leave them behind.
    m_applicationDomain = nullptr;
    m_securityDomain = nullptr;
    m_securityReported = false;
    checkDomainOfCaller(domain, caller);
    if (mvmplus::atomIsObject(securityDomain)) {
        // A security domain is accepted only from a caller whose sandbox type is 0, and then only
        // when it has that caller's own governing origin. An object of another class is refused as
        // well.
        if (caller && caller->getSandboxType() != 0)
            top->throwPlayerError(
                mvmplus::kClassSecurityError, kErrorSandboxLocalSecurityDomain, { caller->url().url(), url.c_str() });
        auto* given = dynamic_cast<SecurityDomainObject*>(mvmplus::atomObject(securityDomain));
        if (caller && (!given || given->origin() != caller->governingOrigin()))
            top->throwPlayerError(mvmplus::kClassSecurityError, kErrorSecurityDomainDisallowed, {});
        m_securityDomain = mvmplus::atomObject(securityDomain);
        m_allowCodeImport = allowCodeImport;
    }

    m_reloadedSwf = false;
    CorePlayer* owner = player();
    // Only the last four characters count, in either case: "Movie.SWF" matches, while
    // "movie.swf?v=1" ends in "?v=1" and does not. A URL shorter than four characters gives an
    // empty suffix.
    std::string suffix = url.size() >= 4 ? url.substr(url.size() - 4) : std::string();
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::tolower(c); });
    if (owner && owner->getContentVersion() >= 19 && suffix == ".swf") {
        if (!isCurrentDomain(this, domain))
            top->throwPlayerError(mvmplus::kClassIllegalOperationError, kErrorMultipleDomainsUnsupported, {});
        if (auto* cls = dynamic_cast<LoaderClass*>(playerToplevel()->apiClass(mvmplus::api::ClassNumber::Loader)))
            m_reloadedSwf = cls->noteLoadedMovieUrl(string(url));
    }
    // Set before createContentMovie(), which takes the movie's code domain from this member.
    m_applicationDomain = domain;
    contentLoaderInfo()->m_applicationDomain = domain;
    // The movie still loading is marked while m_contentMovie points at it; the next call replaces
    // that pointer.
    abandonLoadingMovie();

    ScriptPlayer* movie = createContentMovie(url, m_securityDomain ? 1 : 0);
    m_requestedContentParent = owner && owner->getContentVersion() >= 11 ? requestedParent : nullptr;
    // -1 stands for no status yet, so a load that fails before a response sends no "httpStatus".
    m_httpStatus = -1;
    if (!movie)
        top->throwPlayerError(mvmplus::kClassIOError, kErrorUrlStreamNotOpen, {});

    URLStreamRequest streamRequest;
    streamRequest.url = url;
    streamRequest.method = requestObject->isPost() ? "POST" : "GET";
    requestObject->body(streamRequest.body);
    streamRequest.headers = requestObject->headerText();
    auto* client = new LoaderStreamClient(this, movie);
    client->setBodyLimit(m_bodyLimit);
    // The client and the per-load state below are in place before start(), since a permission
    // answer can come back inside that call and reach this Loader.
    m_streamClient = client;
    m_state = Loading;
    // Each load gets a new serial. Failure reports and the decode callback compare it to see
    // whether a newer load has taken over.
    ++m_loadSerial;
    m_deblockingFilter = deblocking;
    m_bytesLoaded = 0;
    m_bytesTotal = 0;
    m_url = url;
    // Without a policy file the player decides now; with one, its answer sets the state before the
    // stream opens.
    m_policyState = 0;
    if (!checkPolicyFile && owner)
        m_policyState = caller && owner->checkLoadAllowedNow(caller, url.c_str()) != 1 ? 4 : 1;
    LoaderStreamClient::Checks checks;
    checks.caller = caller;
    checks.checkPolicyFile = checkPolicyFile;
    // Kind 4 marks a load into a security domain, which makes the client ask for permission before
    // it opens the stream.
    checks.requestKind = m_securityDomain ? 4 : 2;
    checks.uploadFlagged = requestObject->needsUploadPermission();
    client->setChecks(checks);
    // A failed start is undone before the throw: the client is dropped and cancelled and the state
    // goes back to Idle, so the script gets an error instead of an event.
    if (!client->start(streamRequest)) {
        m_streamClient = nullptr;
        client->cancel();
        m_state = Idle;
        top->throwPlayerError(mvmplus::kClassIOError, kErrorUrlStreamNotOpen, {});
    }
}

// The part that loadBytes() and startPromiseLoad() share: it checks the context values that bytes
// may not have, then makes the movie. Each refusal is thrown before a new movie exists.
void LoaderObject::prepareBytesLoad(
    bool checkPolicyFile, Atom applicationDomain, Atom securityDomain, bool allowCodeImport, double deblocking)
{
    PlayerToplevel* top = playerToplevel();
    m_fromBytes = true;
    m_allowCodeImport = allowCodeImport;
    m_deblockingFilter = deblocking;
    // The security domain is tested before the policy-file flag.
    if (mvmplus::atomIsObject(securityDomain))
        top->throwPlayerError(
            mvmplus::kClassIllegalOperationError, kErrorParameterMustBeNull, { "LoaderContext.securityDomain" });
    if (checkPolicyFile)
        top->throwPlayerError(
            mvmplus::kClassIllegalOperationError, kErrorParameterMustBeFalse, { "LoaderContext.checkPolicyFile" });
    auto* domain = dynamic_cast<ApplicationDomainObject*>(
        mvmplus::atomIsObject(applicationDomain) ? mvmplus::atomObject(applicationDomain) : nullptr);
    if (!domain)
        top->throwPlayerError(mvmplus::kClassArgumentError, mvmplus::kErrorNullArgument, { "applicationDomain" });
    SecurityContext* caller = runningContextOf(this);
    checkDomainOfCaller(domain, caller);
    m_applicationDomain = domain;
    contentLoaderInfo()->m_applicationDomain = domain;
    // Bytes have no URL of their own, so the movie goes under the caller's URL, or an empty one
    // when no code is running.
    createContentMovie(caller ? caller->url().url() : "", 2);
}

void LoaderObject::loadBytes(mvmplus::ByteArrayObject* bytes, bool checkPolicyFile, Atom applicationDomain,
    Atom securityDomain, DisplayObjectContainer* requestedParent, Atom parameters, double deblocking,
    bool allowCodeImport, mvmplus::String* imageDecodingPolicy)
{
    PlayerToplevel* top = playerToplevel();
    // The LoaderInfo is reset before the bytes are looked at, so even a call with null bytes
    // clears what the last load told it.
    contentLoaderInfo()->reset();
    storeParameters(parameters);
    m_bytesLoaded = 0;
    m_bytesTotal = 0;
    if (!bytes)
        top->throwPlayerError(mvmplus::kClassTypeError, mvmplus::kErrorNullParameter, { "bytes" });
    if (bytes->buffer().isShareable())
        top->throwPlayerError(mvmplus::kClassError, mvmplus::kErrorSharedByteArrayRefused, {});
    cancelDecode();
    m_imageDecodingPolicy = parseDecodingPolicy(imageDecodingPolicy);
    removeContent(false, false);
    // Measured after removeContent(), whose "unload" listeners may change the array. If one
    // empties it, the length is 0 here and the load is refused as empty.
    uint32_t length = bytes->buffer().length();
    if (length == 0)
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorLoadBytesEmpty, {});
    checkRequestedParent(requestedParent);
    abandonLoadingMovie();
    // Movie bytes bring one application domain only: the current one (content version 19 on).
    CorePlayer* owner = player();
    if (startsMovieFile(bytesOf(bytes), length) && owner && owner->getContentVersion() >= 19
        && !isCurrentDomain(this,
            dynamic_cast<ApplicationDomainObject*>(
                mvmplus::atomIsObject(applicationDomain) ? mvmplus::atomObject(applicationDomain) : nullptr)))
        top->throwPlayerError(mvmplus::kClassIllegalOperationError, kErrorMultipleDomainsUnsupported, {});
    prepareBytesLoad(checkPolicyFile, applicationDomain, securityDomain, allowCodeImport, deblocking);
    // Bytes need no policy file, so they count as allowed from the start.
    m_policyState = 1;
    m_requestedContentParent = owner && owner->getContentVersion() >= 11 ? requestedParent : nullptr;

    // The movie is fed at once, from a copy: a listener may change the array meanwhile.
    std::vector<uint8_t> copy(bytesOf(bytes), bytesOf(bytes) + length);
    ScriptPlayer* movie = m_contentMovie;
    if (!movie)
        return;
    m_state = Loading;
    ++m_loadSerial;
    m_feedingBytes = true;
    // The guard's destructor clears the flag on each return below and also when an exception
    // leaves the function.
    struct Feeding {
        bool& flag;
        ~Feeding() { flag = false; }
    } feeding { m_feedingBytes };
    movie->setBytesTotal(static_cast<int32_t>(copy.size()));
    // The last argument marks the first piece of the data; here the first piece is the whole file.
    movie->pushData(copy.data(), static_cast<int32_t>(copy.size()), true);
    // Script run by the push may have started another load. The movie itself is still owned by
    // m_movies, so comparing the pointer is valid, but the rest of this load is dropped.
    if (movie != m_contentMovie)
        return;
    afterContentData();
    if (movie != m_contentMovie)
        return;
    // Ending the stream can make a root pending that the push did not, so afterContentData() runs
    // once more before loadComplete().
    movie->streamEnd();
    afterContentData();
    if (movie == m_contentMovie)
        movie->loadComplete(true, owner ? owner->getContentVersion() : 0);
}

// Opens a load whose bytes come later, through promiseProgress(), and which finishPromiseLoad()
// ends. No data is pushed here; "open" goes out last, when the state is complete.
void LoaderObject::startPromiseLoad(bool checkPolicyFile, Atom applicationDomain, Atom securityDomain,
    DisplayObjectContainer* requestedParent, Atom parameters, double deblocking, bool allowCodeImport)
{
    contentLoaderInfo()->reset();
    storeParameters(parameters);
    m_bytesLoaded = 0;
    m_bytesTotal = 0;
    removeContent(false, false);
    checkRequestedParent(requestedParent);
    // Off while prepareBytesLoad() runs, because that can throw; a refused start then leaves no
    // load that would accept chunks.
    m_promiseActive = false;
    prepareBytesLoad(checkPolicyFile, applicationDomain, securityDomain, allowCodeImport, deblocking);
    m_promiseActive = true;
    m_state = Loading;
    ++m_loadSerial;
    m_policyState = 1;
    CorePlayer* owner = player();
    m_requestedContentParent = owner && owner->getContentVersion() >= 11 ? requestedParent : nullptr;
    notifyOpen();
}

void LoaderObject::promiseProgress(mvmplus::ByteArrayObject* bytes)
{
    if (!bytes)
        playerToplevel()->throwPlayerError(mvmplus::kClassTypeError, mvmplus::kErrorNullParameter, { "bytes" });
    uint32_t length = bytes->buffer().length();
    ScriptPlayer* movie = m_contentMovie;
    // A chunk that is empty, or that comes outside an active load, is passed over and the array
    // keeps its contents.
    if (!m_promiseActive || length == 0 || !movie)
        return;
    std::vector<uint8_t> copy(bytesOf(bytes), bytesOf(bytes) + length);
    // The array is emptied once its bytes are copied, so the sender can fill it with the next
    // chunk. This comes before the push, which can run script.
    bytes->buffer().clear();
    // Nothing counted yet means this is the first chunk. With chunks of 100 and 50 bytes, the
    // first is pushed at a count of 0, and the second once addBytesLoaded() has counted 100.
    movie->pushData(copy.data(), static_cast<int32_t>(copy.size()), m_bytesLoaded == 0);
    afterContentData();
}

void LoaderObject::finishPromiseLoad()
{
    ScriptPlayer* movie = m_contentMovie;
    if (!m_promiseActive || !movie)
        return;
    // Cleared first, so a second call, or a late chunk, finds no active load.
    m_promiseActive = false;
    // The full size is known only now: it is what has arrived, 150 bytes for chunks of 100 and 50.
    movie->setBytesTotal(static_cast<int32_t>(m_bytesLoaded));
    movie->streamEnd();
    afterContentData();
    CorePlayer* owner = player();
    if (movie == m_contentMovie)
        movie->loadComplete(true, owner ? owner->getContentVersion() : 0);
}

void LoaderObject::dispatchPromiseIOError(int32_t id)
{
    m_promiseActive = false;
    contentLoaderInfo()->dispatchIOErrorEvent(internedText(this, "ioError"), false, false, id, nullptr);
}

void LoaderObject::close()
{
    // Either a stream or a promise load must be open. Content already on show is left in place;
    // removing it is unload()'s part.
    if (!m_streamClient && !m_promiseActive)
        playerToplevel()->throwPlayerError(mvmplus::kClassIOError, kErrorUrlStreamNotOpen, {});
    cancelDecode();
    closeStreamClient();
    m_promiseActive = false;
}

void LoaderObject::unload(bool stop, bool gc)
{
    // Reset before the content goes, so "unload" listeners already see a LoaderInfo without the
    // old load's details.
    contentLoaderInfo()->reset();
    removeContent(stop, gc);
    m_state = Idle;
    cancelDecode();
    m_applicationDomain = nullptr;
    core()->flushCaches();
    m_promiseActive = false;
}

// ---- the load's notifications ----

void LoaderObject::notifyOpen() { contentLoaderInfo()->dispatchSimpleEvent(internedText(this, "open"), false, false); }

void LoaderObject::addBytesLoaded(int32_t length)
{
    if (length <= 0)
        return;
    m_bytesLoaded += static_cast<uint32_t>(length);
    contentLoaderInfo()->dispatchProgressEvent(
        internedText(this, "progress"), false, false, m_bytesLoaded, m_bytesTotal);
}

void LoaderObject::setBytesTotal(int32_t total)
{
    // A negative total counts as 0. Without the clamp, -1 would turn into 4294967295 in the
    // unsigned field.
    m_bytesTotal = static_cast<uint32_t>(std::max(total, 0));
    contentLoaderInfo()->dispatchProgressEvent(
        internedText(this, "progress"), false, false, m_bytesLoaded, m_bytesTotal);
}

void LoaderObject::afterContentData()
{
    if (!m_contentPending)
        return;
    // Cleared before contentReady(), which runs constructors and listeners: a root that one of
    // them makes pending is then not lost.
    m_contentPending = false;
    contentReady();
}

// Turns the placed root into the Loader's content: the script object is constructed, the object is
// added as a child and "init" goes out. A picture that should be decoded first stops halfway, and
// decodeFinished() does the rest.
void LoaderObject::contentReady()
{
    ScriptPlayer* movie = m_contentMovie;
    SObject* root = movie ? movie->rootObject() : nullptr;
    ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(core()));
    if (!root || !host)
        return;
    // The root joins the Loader's node first: a node without a parent reads as destroyed to the
    // script host. Its script object is the movie's document class, else a MovieClip.
    if (node() && !root->parent())
        SObject::insertChild(root, node(), node()->childCount(), false);
    BaseObject* constructed = host->constructScriptObject(root, false);
    DisplayObject* made = constructed ? DisplayObject::fromAtom(constructed->toAtom()) : nullptr;
    // The constructor may have started another load, in which case this object is no longer the
    // one to show.
    if (!made || movie != m_contentMovie)
        return;
    cancelDecode();
    // When no decode can be started, the content is shown at once, as with the other policy.
    if (m_imageDecodingPolicy == 1 && startDecode(made))
        return;
    addContent(made);
    contentLoaderInfo()->m_lastContent = made;
    notifyInit();
}

void LoaderObject::stopLoadingContent()
{
    // This has to come first: it reads m_state and m_contentMovie, which the lines below clear.
    abandonLoadingMovie();
    cancelDecode();
    closeStreamClient();
    m_contentMovie = nullptr;
    m_contentPending = false;
    m_state = Idle;
}

void LoaderObject::unloadContent()
{
    // Unlike a plain unload(), this also drops the movie still loading, so it cannot bring in new
    // content afterwards. The shown content is then stopped, without a request for a collection.
    stopLoadingContent();
    unload(true, false);
}

bool LoaderObject::replaceContent(SObject* root)
{
    ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(core()));
    // The new root must already be a child of this Loader's node. Until its script object exists,
    // a false result leaves the current load and content untouched.
    if (!root || !host || !node() || root->parent() != node())
        return false;
    BaseObject* constructed = host->constructScriptObject(root, false);
    DisplayObject* made = constructed ? DisplayObject::fromAtom(constructed->toAtom()) : nullptr;
    if (!made)
        return false;
    // A movie still loading here stops loading: nothing of it arrives after the new one.
    stopLoadingContent();
    // What showed unloads; the new root is shown where it was placed, not moved above the rest.
    DisplayObject* present = content();
    if (present && present->node() != root) {
        m_content = nullptr;
        contentLoaderInfo()->dispatchSimpleEvent(internedText(this, "unload"), false, false);
        if (present->node() && present->node()->parent() == node())
            DisplayObjectContainer::removeChild(present);
    }
    // Neither "init" nor "complete" is dispatched for a replacement, and the LoaderInfo is not
    // bound again.
    m_content = made;
    contentLoaderInfo()->m_lastContent = made;
    return true;
}

// Tries to decode a picture in the background before it is shown. True means decodeFinished() will
// go on with it; false means the caller has to show it now.
bool LoaderObject::startDecode(DisplayObject* made)
{
    ScriptPlayer* movie = m_contentMovie;
    CorePlayer* owner = player();
    if (!movie || !owner || !isImageContent(movie->contentKind()))
        return false;
    // The picture movie's bitmap is its character 1.
    SCharacter* picture = movie->findCharacter(1);
    BitmapBits* store = picture ? picture->bitmap() : nullptr;
    BackgroundWorkManager* queue
        = store ? BackgroundWorkManager::sharedBackgroundWorkManager(owner, &owner->registry()) : nullptr;
    if (!queue)
        return false;
    DisplayList* list = displayList();
    // Captured by value, so a job that ends after another load has begun sees a different serial
    // and does nothing.
    const uint32_t serial = m_loadSerial;
    ImageDecodeJob* job = ImageDecodeJob::start(
        *queue, *store, owner, &owner->registry(), list ? list->bitmapCache() : nullptr, [this, serial] {
            if (serial == m_loadSerial)
                decodeFinished();
        });
    if (!job)
        return false;
    m_decodeJobId = job->id();
    // Traced by gcTrace(), which keeps the object alive while the job runs. The Decoding state
    // meanwhile holds back "init" and makes the script's content getter answer null.
    m_decodingContent = made;
    m_state = Decoding;
    return true;
}

void LoaderObject::cancelDecode()
{
    const int32_t id = m_decodeJobId;
    // The fields are cleared even when no job runs, so this can be called at the start of a new
    // load without a test. With an id of 0 the function ends before it looks for a player.
    m_decodeJobId = 0;
    m_decodingContent = nullptr;
    CorePlayer* owner = id ? player() : nullptr;
    if (!owner)
        return;
    // The job may have ended meanwhile: it is reached through the registry, never kept.
    if (auto* job = dynamic_cast<ImageDecodeJob*>(findNetworkASync(owner->registry(), id)))
        job->cancelJob();
}

void LoaderObject::decodeFinished()
{
    auto* made = static_cast<DisplayObject*>(m_decodingContent.get());
    m_decodeJobId = 0;
    m_decodingContent = nullptr;
    if (!made)
        return;
    // CompletePending makes notifyInit() send "init" and then go straight on to "complete".
    m_state = CompletePending;
    addContent(made);
    contentLoaderInfo()->m_lastContent = made;
    notifyInit();
}

void LoaderObject::notifyInit()
{
    if (m_state == Decoding)
        return;
    LoaderInfoObject* info = contentLoaderInfo();
    ScriptPlayer* movie = m_contentMovie;
    info->dispatchInit();
    // An "init" listener may have started another load, and m_state then belongs to that one.
    if (movie != m_contentMovie)
        return;
    // Completion came before "init" and was put off. The state becomes InitSent first, because
    // notifyComplete() would otherwise put it off again.
    if (m_state == CompletePending) {
        m_state = InitSent;
        notifyComplete();
    } else if (m_state == Loading) {
        m_state = InitSent;
    }
}

void LoaderObject::dispatchHttpStatus()
{
    // A live client has the newest status and URLs; without one, the values saved when it closed
    // are used.
    if (m_streamClient)
        saveStreamStatus(m_streamClient->status(), m_streamClient->requestUrl(), m_streamClient->url());
    if (m_httpStatus <= 0)
        return;
    contentLoaderInfo()->dispatchHTTPStatusEvent(
        internedText(this, "httpStatus"), false, false, m_httpStatus, m_requestURL.c_str(), m_responseURL.c_str());
}

void LoaderObject::notifyComplete()
{
    // "complete" must not come before "init". If the data ends first, the state goes from Loading
    // to CompletePending here; notifyInit() later sets InitSent and calls again, and that call
    // runs through to Idle.
    if (m_state != InitSent) {
        if (m_streamClient)
            saveStreamStatus(m_streamClient->status(), m_streamClient->requestUrl(), m_streamClient->url());
        m_state = CompletePending;
        return;
    }
    // Idle before the events go out: a listener that starts a new load then does not mark this
    // finished movie as abandoned.
    m_state = Idle;
    dispatchHttpStatus();
    if (LoaderStreamClient* client = m_streamClient) {
        m_streamClient = nullptr;
        client->cancel();
    }
    m_requestedContentParent = nullptr;
    ScriptPlayer* movie = m_contentMovie;
    LoaderInfoObject* info = contentLoaderInfo();
    info->dispatchSimpleEvent(internedText(this, "complete"), false, false);
    if (auto* playerCore = dynamic_cast<PlayerMvmCore*>(core()))
        playerCore->broadcastAllComplete(info->toAtom());
    // The load is done: what it shows keeps its movie (unless a listener started another load).
    if (m_contentMovie == movie)
        m_contentMovie = nullptr;
    // A picture inside a text field reports its size to the field's layout. The conversion drops
    // fractions, so a width of 120.7 is passed as 120.
    if (auto* field = dynamic_cast<TextFieldObject*>(m_imageField.get())) {
        if (RichEdit* engine = field->engine()) {
            engine->onImageLoaded(node(), static_cast<int32_t>(info->width()), static_cast<int32_t>(info->height()));
        }
    }
}

void LoaderObject::reportComplete() { notifyComplete(); }

void LoaderObject::failLoad(int32_t id)
{
    m_state = Idle;
    // Taken before the events, whose listeners can start a new load and raise the serial.
    const uint32_t serial = m_loadSerial;
    // A security or attachment error has already told the script about this failure, so no
    // "ioError" follows it.
    if (!m_securityReported && !m_attachmentReported) {
        LoaderInfoObject* info = contentLoaderInfo();
        if (m_contentMovie)
            info->bind(m_contentMovie->handle(), this, content(), m_applicationDomain.get(), false);
        dispatchHttpStatus();
        info->dispatchIOErrorEvent(internedText(this, "ioError"), false, false, id, string(m_url));
    }
    // A listener that started another load owns the loader's state now.
    if (serial != m_loadSerial)
        return;
    m_securityReported = false;
    m_attachmentReported = false;
    closeStreamClient();
    m_contentMovie = nullptr;
    m_requestedContentParent = nullptr;
}

// Ends the load with a security error. Null texts become empty strings, and the clean-up is
// skipped when a listener has started another load.
void LoaderObject::failSecurity(int32_t id, const char* a, const char* b)
{
    m_state = Idle;
    const uint32_t serial = m_loadSerial;
    dispatchHttpStatus();
    contentLoaderInfo()->dispatchSecurityErrorEvent(id, string(a ? a : ""), string(b ? b : ""));
    if (serial != m_loadSerial)
        return;
    closeStreamClient();
    m_contentMovie = nullptr;
    m_requestedContentParent = nullptr;
}

void LoaderObject::reportSendRefused(int32_t id, const std::string& callerUrl)
{
    // Set before the failure is reported, so that a failLoad() arising from the refusal does not
    // add an "ioError".
    m_securityReported = true;
    failSecurity(id, callerUrl.c_str(), m_url.c_str());
}

void LoaderObject::refuseAttachment(const char* url)
{
    m_attachmentReported = true;
    failSecurity(kErrorAttachmentLoadRefused, url, "");
}

void LoaderObject::cancelContent()
{
    // Only the stream and the pending content go; the state, the movie and what is on show stay as
    // they are.
    closeStreamClient();
    m_contentPending = false;
}

void LoaderObject::reportError(int32_t id, const char* url, const char* otherUrl)
{
    // While errors are to be raised the calling script gets an exception; otherwise the same id
    // and URLs go out as an event.
    if (raisesErrors())
        playerToplevel()->throwPlayerError(mvmplus::kClassSecurityError, id, { url, otherUrl });
    m_securityReported = true;
    failSecurity(id, url, otherUrl);
}

// The URL argument is not used: failLoad() names m_url, the address the load was started with.
void LoaderObject::reportIoError(int32_t id, const char*) { failLoad(id); }

// ---- the stream client ----

LoaderStreamClient::LoaderStreamClient(LoaderObject* loader, ScriptPlayer* movie)
    : URLStreamClientBase(tbgc::GCObject::gcOf(loader))
    , m_loader(loader)
    , m_movie(movie)
{
}

bool LoaderStreamClient::gcTrace(tbgc::GC* gc)
{
    // The client keeps its Loader alive until cancel() clears the pointer. The movie needs no
    // mark, as the Loader's m_movies owns it.
    if (m_loader)
        gc->markObject(m_loader);
    return true;
}

bool LoaderStreamClient::start(const URLStreamRequest& request)
{
    return startTransfer(PlayerMvmCore::corePlayerFromObject(m_loader), request);
}

bool LoaderStreamClient::needsPermission() const
{
    // Relies on m_customHeaders, which startQueued() fills from the request before the first call.
    return m_checks.requestKind == 4 || !m_customHeaders.empty() || m_checks.uploadFlagged;
}

bool LoaderStreamClient::startQueued(URLStreamTransfer& transfer, const URLStreamRequest& request)
{
    if (isCancelled())
        return false;
    m_customHeaders = customHeaderNames(request.headers);
    // With no caller to judge, or nothing to ask about, the transfer opens at once and its result
    // is the answer.
    if (!m_checks.caller || (!m_checks.checkPolicyFile && !needsPermission()))
        return transfer.open(request);
    m_pending = request;
    LifeScope scope(this);
    m_openFailed = false;
    m_askingNow = true;
    // ask() can be answered before it returns and run script that destroys this client. The weak
    // pointer shows that, and no member may be touched afterwards.
    std::weak_ptr<int> alive = m_alive;
    ask(m_checks.checkPolicyFile);
    if (alive.expired())
        return false;
    m_askingNow = false;
    // True also covers an answer still to come: the stream opens later, from the callback. While
    // m_askingNow is set, a failed open is returned here instead of being reported by failed().
    return !m_openFailed;
}

void LoaderStreamClient::ask(bool policy)
{
    CorePlayer* player = m_loader ? PlayerMvmCore::corePlayerFromObject(m_loader) : nullptr;
    if (!player) {
        m_openFailed = true;
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    const char* callerUrl = m_checks.caller->getFinalUrl();
    // The answer may come after the client is gone, so the callback tests the weak pointer before
    // it uses this.
    LoadPermissionRequest* request = LoadPermissionRequest::create(
        player, m_checks.caller,
        [this, alive, policy](LoadPermissionRequest&, bool allowed) {
            if (!alive.expired())
                answered(policy, allowed);
        },
        callerUrl ? callerUrl : "", m_pending.url.c_str(), LoadPermissionRequest::siteRuleFor(m_checks.caller));
    // The first round asks about the data, for the policy file. The custom header names are left
    // to the second round, where policy is false.
    request->needsData = policy || m_checks.requestKind == 4 || m_checks.uploadFlagged;
    request->needsHeaders = !policy && !m_customHeaders.empty();
    request->headerNames = request->needsHeaders ? m_customHeaders : std::vector<std::string> {};
    request->checkLoadAllowed();
}

void LoaderStreamClient::answered(bool policy, bool allowed)
{
    if (isCancelled() || !m_loader)
        return;
    LifeScope scope(this);
    if (policy) {
        // A refused policy file does not end the load. It is recorded as state 4, and the client
        // goes on to ask for sending or to open the stream.
        m_loader->setPolicyState(allowed ? 1 : 4);
        if (isCancelled())
            return;
        if (needsPermission())
            ask(false);
        else
            openPending();
        return;
    }
    if (allowed) {
        openPending();
        return;
    }
    // Several reasons can hold at once, and the first match names the error: an upload into a
    // security domain gives the upload error, custom headers alone the header error.
    int32_t id = m_checks.uploadFlagged ? kErrorSandboxUploadData
        : m_checks.requestKind == 4     ? kErrorSandboxLoadData
                                        : kErrorSandboxHttpHeaders;
    const char* callerUrl = m_checks.caller->url().url();
    m_loader->reportSendRefused(id, callerUrl ? callerUrl : "");
}

void LoaderStreamClient::openPending()
{
    URLStreamTransfer* transfer = m_transfer;
    if (transfer && !transfer->open(m_pending)) {
        m_openFailed = true;
        // Answered later, the failure to open is the load's to report.
        if (!m_askingNow)
            failed();
    }
}

void LoaderStreamClient::cancel()
{
    // A true result ends the call here, so a repeated cancel does not go through the Loader again.
    if (beginCancel())
        return;
    if (m_loader) {
        // Saved while the Loader is still known; after the next line no callback can reach it.
        m_loader->saveStreamStatus(status(), m_requestUrl, m_url);
        m_loader = nullptr;
    }
    endCancel();
}

bool LoaderStreamClient::opened()
{
    if (isCancelled())
        return false;
    ReportScope scope(this);
    // m_opened is 1 once the stream is open and 2 once it has ended, well or badly.
    m_opened = 1;
    m_loader->notifyOpen();
    // An "open" listener may have closed the load, and the result tells the transfer whether to go
    // on.
    return !isCancelled();
}

void LoaderStreamClient::responseHeaders(const HttpHeaders& headers, int32_t status)
{
    if (isCancelled())
        return;
    m_status = status;
    m_movie->setResponseHeaders(headers);
}

void LoaderStreamClient::expectedLength(int32_t length)
{
    if (isCancelled())
        return;
    ReportScope scope(this);
    // The announced length is tested before the body arrives, so a file over the limit fails
    // early; data() tests again as the bytes come in.
    if (passesBodyLimit(length, true)) {
        failed();
        return;
    }
    m_movie->setBytesTotal(std::max(length, 0));
}

bool LoaderStreamClient::urlChanged(const char* url)
{
    if (isCancelled())
        return false;
    std::string target = url ? url : "";
    if (UrlResolution::isRefusedUrlChange(target.c_str(), requestUrl().c_str())) {
        failed();
        return false;
    }
    // The target is compared with the URL first requested, not with the previous step of a chain
    // of redirects.
    if (!isSameSiteUrl(target.c_str(), requestUrl().c_str(), true))
        m_movie->setRedirectedAway(true);
    m_url = target;
    m_movie->setUrl(target.c_str());
    return true;
}

void LoaderStreamClient::data(const uint8_t* bytes, int32_t length)
{
    if (isCancelled() || length <= 0)
        return;
    ReportScope scope(this);
    if (passesBodyLimit(length, false)) {
        failed();
        return;
    }
    // Read before the push, which raises the count.
    bool first = m_movie->totalReceived() == 0;
    m_movie->pushData(bytes, length, first);
    // The push can run script that cancels this client, and m_loader is null after that.
    if (!isCancelled())
        m_loader->afterContentData();
}

void LoaderStreamClient::complete()
{
    if (isCancelled() || m_opened == 2)
        return;
    ReportScope scope(this);
    // Set before the work below, so that a later complete() or failed() returns at once.
    m_opened = 2;
    // Copied to locals because cancel() clears m_loader. The order is the one loadBytes() uses:
    // end the stream, show pending content, then complete, with a test for cancelling after each
    // step that can run script.
    LoaderObject* loader = m_loader;
    ScriptPlayer* movie = m_movie;
    releaseTransfer();
    movie->streamEnd();
    if (isCancelled())
        return;
    loader->afterContentData();
    if (isCancelled())
        return;
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(loader);
    movie->loadComplete(true, player ? player->getContentVersion() : 0);
}

void LoaderStreamClient::failed()
{
    if (isCancelled() || m_opened == 2)
        return;
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(m_loader);
    if (!player || player->isClosing())
        return;
    ReportScope scope(this);
    // Chosen before m_opened is overwritten: a stream that had opened never completed, one that
    // had not was not found.
    int32_t id = m_opened == 1 ? kErrorLoadNeverCompleted : kErrorUrlNotFound;
    m_opened = 2;
    m_loader->saveStreamStatus(status(), m_requestUrl, m_url);
    m_loader->failLoad(id);
}

// ---- the uncaught-error chain ----

namespace {

// The movie root above a node: a loaded-movie or main-timeline root, or the stage's root node.
SObject* movieRootAbove(SObject* node)
{
    // The search starts at the parent, so a node that is itself a movie root finds the one above
    // it.
    for (SObject* p = node ? node->parent() : nullptr; p; p = p->parent()) {
        int32_t kind = p->kind();
        if (kind == SCharacter::kMovieCopy || kind == SCharacter::kMovieRoot)
            return p;
    }
    return nullptr;
}

bool mayAccess(SecurityContext* accessor, SecurityContext* origin)
{
    // A missing accessor is refused, and a context may reach itself without the access check.
    return accessor && (accessor == origin || accessor->canAccess(origin, false));
}

UncaughtErrorStop stopOf(EventDispatcherObject* object, BaseObject* events)
{
    return { object, dynamic_cast<EventDispatcherObject*>(events) };
}

} // namespace

LoaderInfoObject* rootLoaderInfoOf(DisplayObject* root)
{
    SObject* node = root ? root->node() : nullptr;
    if (!node)
        return nullptr;
    ScriptPlayer* movie = node->movie();
    // A loaded movie's root shares its Loader's contentLoaderInfo, so both sides see the same
    // object. Other roots get one of their own, made on first use and cached on the root.
    if (auto* loader = dynamic_cast<LoaderObject*>(movie ? movie->loader() : nullptr))
        return loader->contentLoaderInfo();
    if (auto* cached = dynamic_cast<LoaderInfoObject*>(root->cachedLoaderInfo()))
        return cached;
    LoaderInfoObject* made = LoaderInfoObject::create(root->toplevel());
    root->setCachedLoaderInfo(made);
    // Bound with the current domain of the running code.
    ApplicationDomainObject* domain = nullptr;
    if (mvmplus::CodeContext* code = root->core()->currentCodeContext()) {
        auto* top = static_cast<PlayerToplevel*>(root->toplevel());
        domain = ApplicationDomainObject::make(
            top->apiClass(mvmplus::api::ClassNumber::ApplicationDomain), runningContextOf(root), code->domainEnv());
    }
    made->bind(movie ? movie->handle() : nullptr, nullptr, root, domain, true);
    return made;
}

UncaughtErrorChain buildUncaughtErrorChain(SecurityContext* origin, ScriptPlayer* runningMovie)
{
    UncaughtErrorChain chain;
    ScriptPlayer* movie = origin ? origin->getScriptPlayer() : nullptr;
    // A context without a movie falls back to the running movie. Without an origin there is no
    // starting node, and the chain comes back empty.
    if (origin && !movie)
        movie = runningMovie;
    SObject* node = movie ? movie->rootObject() : nullptr;
    LoaderInfoObject* target = nullptr;
    // Bounded: a chain never has more levels than there are movies loading each other.
    for (int32_t level = 0; node && level < 64; ++level) {
        DisplayObject* root = DisplayObject::fromNode(node);
        LoaderInfoObject* info = rootLoaderInfoOf(root);
        if (!info)
            break;
        auto* loader = dynamic_cast<LoaderObject*>(info->m_loader.get());
        // A Loader that may not access the error's origin ends the climb, since the next node is
        // found through it. A LoaderInfo without access is only left out of its level.
        if (loader && !mayAccess(loader->securityContext(), origin))
            loader = nullptr;
        LoaderInfoObject* shown = mayAccess(root->securityContext(), origin) ? info : nullptr;
        if (!target) {
            target = info;
            chain.target = stopOf(info, info->m_uncaughtErrorEvents.get());
        }
        // The target already has its own place in the chain and is not listed again as a stop.
        if (shown == target)
            shown = nullptr;
        UncaughtErrorStop infoStop = shown ? stopOf(shown, shown->m_uncaughtErrorEvents.get()) : UncaughtErrorStop {};
        UncaughtErrorStop loaderStop
            = loader ? stopOf(loader, loader->m_uncaughtErrorEvents.get()) : UncaughtErrorStop {};
        // If main movie M loads A, and A loads B, an error in B has B's info as target. The levels
        // are then B's Loader alone, A's info with A's Loader, and M's info alone. An error in M
        // itself has a target and no levels.
        if (level > 0 || loaderStop.object)
            chain.levels.emplace_back(infoStop, loaderStop);
        node = loader ? movieRootAbove(loader->node()) : nullptr;
    }
    return chain;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::LoaderObject;

tapestry::LoaderInfoObject* DisplayObject_loaderInfo_get(tapestry::DisplayObject* self)
{
    return tapestry::rootLoaderInfoOf(self->rootObject());
}

double Loader__getJPEGLoaderContextdeblockingfilter(LoaderObject* self, Atom context)
{
    tapestry::CorePlayer* player = self->player();
    if (!player || player->getContentVersion() < 10 || !atomIsObject(context))
        return 0;
    auto* top = static_cast<tapestry::PlayerToplevel*>(self->toplevel());
    if (!top->apiClass(ClassNumber::JPEGLoaderContext)->isInstance(context))
        return 0;
    ExceptionFrame frame(self->core());
    try {
        // Reading the property can run a scripted getter, and an error thrown there gives 0, the
        // same as no filter setting.
        double value = atomToNumber(top->getPublicProperty(context, "deblockingFilter"));
        frame.endTryFrame();
        return value;
    } catch (Exception*) {
        frame.beginCatchFrame();
        return 0;
    }
}

void Loader__loadBytes(LoaderObject* self, ByteArrayObject* bytes, bool checkPolicyFile, Atom applicationDomain,
    Atom securityDomain, tapestry::DisplayObjectContainer* requestedContentParent, Atom parameters,
    double deblockingFilter, bool allowCodeExecution, String* imageDecodingPolicy)
{
    self->loadBytes(bytes, checkPolicyFile, applicationDomain, securityDomain, requestedContentParent, parameters,
        deblockingFilter, allowCodeExecution, imageDecodingPolicy);
}

void Loader__unload(LoaderObject* self, bool stop, bool gc) { self->unload(stop, gc); }

void Loader__close(LoaderObject* self) { self->close(); }

tapestry::DisplayObject* Loader_content_get(LoaderObject* self)
{
    tapestry::DisplayObject* content = self->content();
    tapestry::SecurityContext* caller = tapestry::runningContextOf(self);
    if (!content || !caller || self->state() == LoaderObject::Decoding)
        return nullptr;
    // Comes after the null test because it asks the content for its context; it throws when the
    // caller may not read that side.
    tapestry::checkSideAccess(self, "Loader.content", caller, content->securityContext());
    return content;
}

tapestry::LoaderInfoObject* Loader_contentLoaderInfo_get(LoaderObject* self) { return self->contentLoaderInfo(); }

tapestry::EventDispatcherObject* Loader__getUncaughtErrorEvents(LoaderObject* self)
{
    return dynamic_cast<tapestry::EventDispatcherObject*>(self->m_uncaughtErrorEvents.get());
}

void Loader__setUncaughtErrorEvents(LoaderObject* self, Atom value)
{
    // A value that is not an object clears the dispatcher.
    self->m_uncaughtErrorEvents = atomIsObject(value) ? atomObject(value) : nullptr;
}

void Loader__load(LoaderObject* self, Atom request, bool checkPolicyFile, Atom applicationDomain, Atom securityDomain,
    tapestry::DisplayObjectContainer* requestedContentParent, Atom parameters, double deblockingFilter,
    bool allowCodeExecution, String* imageDecodingPolicy)
{
    self->load(request, checkPolicyFile, applicationDomain, securityDomain, requestedContentParent, parameters,
        deblockingFilter, allowCodeExecution, imageDecodingPolicy);
}

void Loader__loadFilePromiseStart(LoaderObject* self, bool checkPolicyFile, Atom applicationDomain, Atom securityDomain,
    tapestry::DisplayObjectContainer* requestedContentParent, Atom parameters, double deblockingFilter,
    bool allowCodeExecution)
{
    self->startPromiseLoad(checkPolicyFile, applicationDomain, securityDomain, requestedContentParent, parameters,
        deblockingFilter, allowCodeExecution);
}

void Loader__promiseLoadCompleted(LoaderObject* self) { self->finishPromiseLoad(); }

// Closing ends the load just as completing does: the bytes received so far are taken as the whole
// file.
void Loader__promiseLoadClose(LoaderObject* self) { self->finishPromiseLoad(); }

void Loader__promiseLoadProgress(LoaderObject* self, ByteArrayObject* bytes) { self->promiseProgress(bytes); }

void Loader__dispatchIOErrorEvent(LoaderObject* self, int32_t id) { self->dispatchPromiseIOError(id); }

} // namespace mvmplus::api::native

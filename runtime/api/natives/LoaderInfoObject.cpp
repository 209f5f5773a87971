/*
 * Keeps what is known about one loaded movie or picture and answers script queries about it: the
 * class in the first half holds the state, the native accessors in the second half read it. bind
 * attaches a movie handle, loader and content; update copies size, type and, for a movie, versions
 * and frame rate into the fields; dispatchInit does that again and then sends "init". Accessors
 * reach the movie through contentMovie, which falls back on the displayed content once the
 * handle's movie is gone. Many answers also depend on comparing the running code's security
 * context with those of the loader and the content. A refusal may be an error, an event, a null or
 * a shortened URL, depending on the accessor.
 */
#include "runtime/api/natives/LoaderInfoObject.h"

#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/LoaderInfo.h"
#include "generated/api/ApiLibrary/LoaderInfo.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ApplicationDomainObject.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/LoaderObject.h"
#include "runtime/api/natives/SandboxBridge.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/UrlVariables.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;

namespace {

// Null stands for every kind outside this list, movies included. update takes it as the sign to
// leave its fields as they are.
const char* mimeTypeOf(int32_t kind)
{
    switch (kind) {
    case kContentJpeg:
        return "image/jpeg";
    case kContentPng:
        return "image/png";
    case kContentGif:
        return "image/gif";
    case kContentJpegXr:
        return "image/jpegxr";
    case kContentVtf:
        return "image/vtf";
    default:
        return nullptr;
    }
}

} // namespace

LoaderInfoObject::LoaderInfoObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

// Gives back the count that bind took on the movie handle.
LoaderInfoObject::~LoaderInfoObject() { releaseHandle(); }

bool LoaderInfoObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The members are marked in the first step; steps with a cursor above zero only go on with the
    // base class's tracing. A new collected member has to join this list, or the collector does
    // not see that this object holds it.
    if (cursor == 0) {
        for (const auto* member :
            { &m_loader, &m_lastContent, &m_applicationDomain, &m_sharedEvents, &m_uncaughtErrorEvents,
                &m_contextParameters, &m_movieParameters, &m_parentBridge, &m_childBridge, &m_bytes })
            gc->markObject(member->get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

LoaderInfoObject* LoaderInfoObject::fromAtom(Atom atom)
{
    // A non-object atom becomes a null pointer first, and dynamic_cast of null is null, so wrong
    // atoms and objects of other classes both end as null.
    return dynamic_cast<LoaderInfoObject*>(mvmplus::atomIsObject(atom) ? mvmplus::atomObject(atom) : nullptr);
}

LoaderInfoObject* LoaderInfoObject::create(mvmplus::Toplevel* toplevel)
{
    auto* player = static_cast<PlayerToplevel*>(toplevel);
    mvmplus::ClassClosure* cls = player->apiClass(mvmplus::api::ClassNumber::LoaderInfo);
    Atom argv[1] = { cls->toAtom() };
    // argv[0] is the class itself as receiver and is not counted, hence the count of 0 beside an
    // array of one.
    return fromAtom(cls->constructWith(&mvmplus::ClassClosure::createNativeInstance<LoaderInfoObject>, 0, argv));
}

// Each call makes a new dispatcher, so listeners added to an earlier one are not carried over. The
// single counted argument is a null target, which makes the dispatcher the target of its own
// events.
void LoaderInfoObject::makeSharedEvents()
{
    auto* player = static_cast<PlayerToplevel*>(toplevel());
    mvmplus::ClassClosure* cls = player->apiClass(mvmplus::api::ClassNumber::EventDispatcher);
    Atom argv[2] = { cls->toAtom(), mvmplus::nullObjectAtom };
    m_sharedEvents = mvmplus::atomObject(cls->construct(1, argv));
}

void LoaderInfoObject::releaseHandle()
{
    if (m_movieHandle)
        m_movieHandle->release();
    // Cleared so that a second call does nothing; bind, reset, contentMovie and the destructor can
    // all call this without knowing whether a handle is still held.
    m_movieHandle = nullptr;
}

// Ties the object to new content and drops the bridges, their setters and the bytes of the former
// one. The shared event dispatcher and both parameter objects are left alone; reset is what clears
// the parameters.
void LoaderInfoObject::bind(ScriptPlayerHandle* movieHandle, BaseObject* loader, BaseObject* content,
    BaseObject* applicationDomain, bool available)
{
    // Counted before the old handle is released, since both may be the same one: a count of 1 goes
    // to 2 and back to 1, where the other order would let it reach 0 while still needed.
    if (movieHandle)
        ++movieHandle->refCount;
    releaseHandle();
    m_movieHandle = movieHandle;
    m_loader = loader;
    m_lastContent = content;
    m_applicationDomain = applicationDomain;
    m_available = available;
    m_uncaughtErrorEvents = nullptr;
    m_parentBridge = nullptr;
    m_childBridge = nullptr;
    m_parentBridgeSetter = nullptr;
    m_childBridgeSetter = nullptr;
    m_parentBridgeBlock = false;
    m_childBridgeBlock = false;
    m_bytes = nullptr;
    // update reads the handle and the content, so it comes after both are stored. When the content
    // is not available yet, dispatchInit does this later.
    if (available)
        update();
}

// Returns to the state before any content. With m_available false, the accessors that go through
// requireInformation raise Error 2099 until bind or dispatchInit sets it again. The loader and the
// shared event dispatcher stay.
void LoaderInfoObject::reset()
{
    m_width = 0;
    m_height = 0;
    m_swfVersion = 0;
    m_marloweVersion = 0;
    m_frameRate = 0;
    m_available = false;
    m_contentType.clear();
    m_isSwf = false;
    m_applicationDomain = nullptr;
    releaseHandle();
    m_lastContent = nullptr;
    m_contextParameters = nullptr;
    // movieParameters returns the object it holds for as long as there is one, so it must go here
    // for the next movie's URL to be decoded.
    m_movieParameters = nullptr;
    m_parentBridgeBlock = false;
    m_childBridge = nullptr;
    m_childBridgeBlock = false;
    m_bytes = nullptr;
}

// Either side can be null and callers have to test for it. The content side in particular is null
// while the loader has no content yet.
LoaderInfoObject::Sides LoaderInfoObject::securityContexts()
{
    if (auto* loader = dynamic_cast<EventDispatcherObject*>(m_loader.get())) {
        auto* owner = dynamic_cast<LoaderObject*>(loader);
        DisplayObject* content = owner ? owner->content() : nullptr;
        return { loader->securityContext(), content ? content->securityContext() : nullptr };
    }
    // Without a loader the running code's context stands for both sides, so checkSideAccess finds
    // caller and side equal and lets the call through.
    SecurityContext* running = runningContextOf(this);
    return { running, running };
}

void LoaderInfoObject::dispatchInit()
{
    // Set even when no handle is bound, in which case no event is sent. It comes before the event
    // so that an "init" listener can read the width or height without Error 2099.
    m_available = true;
    if (!m_movieHandle)
        return;
    // Refreshes the fields first, because listeners read them while the event is being dispatched.
    update();
    dispatchSimpleEvent(core()->internConstantString("init"), false, false);
}

// Looks the movie up on every call, because the handle outlives the movie it points to. Null is a
// normal result that callers must handle. Once the handle's movie is gone the call also gives up
// the handle, after which dispatchInit no longer sends its event.
ScriptPlayer* LoaderInfoObject::contentMovie()
{
    if (m_movieHandle && m_movieHandle->movie)
        return m_movieHandle->movie;
    // The movie is gone: what remains is the content it left.
    releaseHandle();
    if (DisplayObject* content = m_lastContent ? DisplayObject::fromAtom(m_lastContent->toAtom()) : nullptr) {
        if (SObject* node = content->node())
            return node->movie();
    }
    return nullptr;
}

// Copies the facts out of the movie so that they can be read as plain fields. Without a movie, or
// with a kind that is neither a movie nor a known picture, the earlier values stay.
void LoaderInfoObject::update()
{
    ScriptPlayer* movie = contentMovie();
    if (!movie)
        return;
    if (movie->contentKind() == kContentMovie) {
        m_contentType = "application/x-thunderly-lumen";
        m_isSwf = true;
        m_swfVersion = movie->getVersion();
        m_marloweVersion = (movie->fileAttributes() & ScriptPlayer::kAttributeBytecode) ? 3 : 2;
        // Only the maxima of the frame rectangle count, in whole pixels.
        m_width = movie->frameRect().xmax / 20;
        // The minimum is not subtracted: a rectangle from 200 to 8200 gives 8200 / 20 = 410, not
        // 400.
        m_height = movie->frameRect().ymax / 20;
        m_frameRate = movie->frameRate();
        // Called for its effect, not its result: the parameters are made while the movie is at
        // hand, and stay readable after it has gone.
        movieParameters();
        return;
    }
    const char* mime = mimeTypeOf(movie->contentKind());
    if (!mime)
        return;
    // A picture takes its size from the display object showing it, not from a frame rectangle.
    // With no content to ask, width and height keep their former values.
    if (DisplayObject* content = m_lastContent ? DisplayObject::fromAtom(m_lastContent->toAtom()) : nullptr) {
        m_width = content->getNumericProperty(DisplayObject::kWidth);
        m_height = content->getNumericProperty(DisplayObject::kHeight);
    }
    m_contentType = mime;
    // Version and frame rate are not touched for a picture; with this flag false,
    // requireInformation raises 2098 before they can be read.
    m_isSwf = false;
}

// Returns normally when the caller may reach the side and throws otherwise. With a context missing
// there is nothing to compare and it simply returns, so the loader and content getters answer null
// for that case before calling.
void checkSideAccess(BaseObject* self, const char* member, SecurityContext* caller, SecurityContext* side)
{
    if (!caller || !side || caller == side)
        return;
    const int32_t access = caller->classifyAccess(side);
    if (access == 1)
        return;
    auto* top = static_cast<PlayerToplevel*>(self->toplevel());
    const char* callerUrl = caller->url().url() ? caller->url().url() : "";
    const char* sideUrl = side->url().url() ? side->url().url() : "";
    // Result 2 has an error of its own; any other refusal is passed on as the code from
    // classifyAccess. The URLs were turned from null into "" above because both go into the
    // message.
    if (access == 2)
        top->throwPlayerError(mvmplus::kClassSecurityError, kErrorSandboxAccess, { member, callerUrl, sideUrl });
    top->throwSecurityError(access, member, callerUrl, sideUrl);
}

BaseObject* LoaderInfoObject::movieParameters()
{
    // With the parameters already made, movie stays null and the test below returns the held
    // object without looking for the movie. The same return gives null for pictures and for movies
    // without the bytecode attribute.
    ScriptPlayer* movie = m_movieParameters ? nullptr : contentMovie();
    if (!movie || movie->contentKind() != kContentMovie
        || !(movie->fileAttributes() & ScriptPlayer::kAttributeBytecode))
        return m_movieParameters.get();
    mvmplus::Toplevel* top = toplevel();
    mvmplus::ClassClosure* objects = top->builtinClass(mvmplus::kClassObject);
    Atom argv[1] = { objects->toAtom() };
    BaseObject* made = mvmplus::atomObject(objects->construct(0, argv));
    // Stored before decoding, so the object is reachable from gcTrace while the strings are
    // allocated. A URL without a query leaves an empty object here, not null.
    m_movieParameters = made;
    // The variables of the URL's query, up to a '#'.
    struct Sink final : UrlVariableSink {
        BaseObject* target;
        explicit Sink(BaseObject* object)
            : target(object)
        {
        }
        void setVariable(const std::string& name, const std::string& value) override
        {
            // The name is interned because it serves as a property key; the value is an ordinary
            // string. Both are passed with their length, so a zero byte within them does not cut
            // them short. A name given twice keeps the later value.
            mvmplus::MvmCore* core = target->core();
            target->setAtomProperty(
                mvmplus::stringAtom(core->internStringUTF8(name.data(), static_cast<int32_t>(name.size()))),
                mvmplus::stringAtom(core->newStringUTF8(value.data(), static_cast<int32_t>(value.size()))));
        }
    } sink(made);
    std::string url = movie->url().url() ? movie->url().url() : "";
    size_t query = url.find('?');
    size_t hash = url.find('#');
    // A '?' after the '#' belongs to the fragment and is ignored. In "movie.swf?a=1#b" the '?' is
    // at 9 and the '#' at 13, so the 5 characters "a=1#b" are handed over and stopAtHash ends them
    // at the '#'. In "movie.swf#x?a=1" the '#' at 9 precedes the '?' at 11, and nothing is
    // decoded.
    if (query != std::string::npos && (hash == std::string::npos || query < hash)) {
        UrlVariableDecode decode;
        decode.player = PlayerMvmCore::corePlayerFromObject(this);
        decode.target = &sink;
        decode.contentVersion = movie->getVersion();
        decode.stopAtHash = true;
        decodeUrlVariables(decode, url.c_str() + query + 1, url.size() - query - 1);
    }
    return made;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::LoaderInfoObject;

namespace {

// The information must be there (Error 2099) and, for movie properties, be a movie's (2098).
void requireInformation(LoaderInfoObject* self, bool movieOnly)
{
    auto* toplevel = static_cast<tapestry::PlayerToplevel*>(self->toplevel());
    // The flag alone is not enough, since it stays set when the movie goes away. This test is
    // first, so content that is not ready raises 2099 even where a movie is required.
    if (!self->isAvailable() || !self->contentMovie())
        toplevel->throwPlayerError(kClassError, tapestry::kErrorLoadedObjectIncomplete, {});
    if (movieOnly && !self->isSwf())
        toplevel->throwPlayerError(kClassError, tapestry::kErrorLoadedObjectNotMovie, {});
}

} // namespace

namespace {

tapestry::PlayerToplevel* playerTop(LoaderInfoObject* self)
{
    return static_cast<tapestry::PlayerToplevel*>(self->toplevel());
}

// Null text gives an empty String, not a null one. The length of -1 has it measured up to the
// terminating zero.
String* textOf(LoaderInfoObject* self, const char* text) { return self->core()->newStringUTF8(text ? text : "", -1); }

// Whether code of the accessor may reach the target (the same context always may).
bool reaches(tapestry::SecurityContext* accessor, tapestry::SecurityContext* target)
{
    // A missing context on either side means no access. The question has a direction: the accessor
    // asks about the target, so swapping the arguments can change the answer.
    return accessor && target && (accessor == target || accessor->canAccess(target, false));
}

// The scheme and authority of a URL with a trailing "/", or "" when it has none.
std::string siteRoot(const std::string& url)
{
    size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    // Starts behind the three characters of "://", whose slashes would otherwise be taken for the
    // path: with the scheme's end at 4, the search begins at 7. A URL that stops after its
    // authority has no further slash and is kept whole.
    size_t path = url.find('/', scheme + 3);
    return (path == std::string::npos ? url : url.substr(0, path)) + "/";
}

// A bridge as the running code sees it: itself for the code that set it, nothing while blocked, else
// a proxy made for the running code's toplevel.
Atom bridgeFor(LoaderInfoObject* self, BaseObject* bridge, tapestry::SecurityContext* setter, bool blocked)
{
    if (!bridge)
        return nullObjectAtom;
    // Tested before the block, so the code that set a bridge still gets it back while others are
    // shown nothing.
    if (setter && tapestry::runningContextOf(self) == setter)
        return bridge->toAtom();
    if (blocked)
        return nullObjectAtom;
    return tapestry::SandboxBridgeProxy::create(self->toplevel(), bridge)->toAtom();
}

// Stores a bridge when the caller may reach the side that offers it: null clears it, another
// non-object raises ArgumentError 2004.
void setBridge(LoaderInfoObject* self, Atom door, bool allowed, const char* name, tbgc::GCMember<BaseObject>& bridge,
    tapestry::SecurityContext*& setter)
{
    tapestry::SecurityContext* caller = tapestry::runningContextOf(self);
    // The right to set is judged before the value is looked at, so a refused caller gets the
    // security error even when the value is bad too.
    if (!allowed)
        playerTop(self)->throwPlayerError(kClassSecurityError, tapestry::kErrorLoaderInfoPropertyRefused,
            { caller ? caller->url().url() : "", name });
    // Undefined is kept apart from null: it takes the error branch along with numbers and strings
    // instead of clearing the bridge.
    if (door != undefinedAtom && atomIsNull(door)) {
        bridge = nullptr;
    } else if (door == undefinedAtom || !atomIsObject(door)) {
        playerTop(self)->throwPlayerError(kClassArgumentError, kErrorInvalidParameter, {});
    } else {
        bridge = atomObject(door);
    }
    // bridgeFor hands the bare bridge to this context, so it has to change together with the
    // bridge. A throw above leaves both as they were.
    setter = caller;
}

} // namespace

// Without a debugger the answer is null whatever the argument. With one, a non-object and then a
// caller whose sandbox type is not 3 raise errors, while an object that is not on display, or has
// no root, gives null.
tapestry::LoaderInfoObject* LoaderInfo_static_getLoaderInfoByDefinition(tapestry::LoaderInfoClass* self, Atom object)
{
    auto* core = dynamic_cast<tapestry::PlayerMvmCore*>(self->core());
    if (!core || !core->debugger())
        return nullptr;
    auto* top = static_cast<tapestry::PlayerToplevel*>(self->toplevel());
    if (!atomIsObject(object))
        top->throwPlayerError(kClassArgumentError, kErrorInvalidArgumentValue, { "object" });
    tapestry::SecurityContext* caller = tapestry::runningContextOf(self);
    if (!caller || caller->getSandboxType() != 3)
        top->throwPlayerError(kClassSecurityError, tapestry::kErrorSandboxApplicationDomainAccess,
            { caller ? caller->url().url() : "", "" });
    // The movie whose toplevel made the object: a display object's movie, through its root.
    auto* shown = tapestry::DisplayObject::fromAtom(object);
    tapestry::DisplayObject* root = shown ? shown->rootObject() : nullptr;
    return root ? tapestry::rootLoaderInfoOf(root) : nullptr;
}

String* LoaderInfo_loaderURL_get(LoaderInfoObject* self)
{
    tapestry::SecurityContext* loaderSide = self->securityContexts().loader;
    // A missing context gives null, whereas a context without a URL gives an empty string.
    return loaderSide ? textOf(self, loaderSide->url().url()) : nullptr;
}

bool LoaderInfo_isURLInaccessible_get(LoaderInfoObject* self)
{
    tapestry::SecurityContext* caller = tapestry::runningContextOf(self);
    tapestry::ScriptPlayer* movie = self->contentMovie();
    if (!movie || !caller)
        return true;
    tapestry::SecurityContext* content = self->securityContexts().content;
    // Content of another sandbox hides its URL only when a redirect took the load away from the
    // requested origin.
    if (content && content != caller && caller->classifyAccess(content) != 1)
        return movie->isRedirectedAway();
    // Reached when the caller is the content or may access it, which gives false, or when there is
    // no content side yet, which gives true.
    return !content;
}

String* LoaderInfo_url_get(LoaderInfoObject* self)
{
    tapestry::ScriptPlayer* movie = self->contentMovie();
    if (!movie)
        return nullptr;
    std::string url = movie->url().url() ? movie->url().url() : "";
    // An inaccessible URL is shortened, not withheld: the caller still gets scheme and authority,
    // or an empty string when the URL has no "://".
    return textOf(self, (LoaderInfo_isURLInaccessible_get(self) ? siteRoot(url) : url).c_str());
}

tapestry::ApplicationDomainObject* LoaderInfo_applicationDomain_get(LoaderInfoObject* self)
{
    auto* domain = dynamic_cast<tapestry::ApplicationDomainObject*>(self->m_applicationDomain.get());
    tapestry::SecurityContext* caller = tapestry::runningContextOf(self);
    if (!domain || !caller || !domain->securityContext)
        return nullptr;
    // A missing domain or context has quietly given null above; only a known domain that the
    // caller may not reach raises the error.
    if (!reaches(caller, domain->securityContext))
        playerTop(self)->throwPlayerError(kClassSecurityError, tapestry::kErrorSandboxApplicationDomainAccess,
            { caller->url().url(), domain->securityContext->url().url() });
    return domain;
}

Atom LoaderInfo_parentSandboxBridge_get(LoaderInfoObject* self)
{
    return bridgeFor(self, self->m_parentBridge.get(), self->m_parentBridgeSetter, self->m_parentBridgeBlock);
}

void LoaderInfo_parentSandboxBridge_set(LoaderInfoObject* self, Atom door)
{
    // The parent's bridge is offered by the loader's side, so the caller must reach the loader's
    // context. With no loader the attempt counts as refused and raises the security error.
    auto* loader = dynamic_cast<tapestry::EventDispatcherObject*>(self->m_loader.get());
    bool allowed = loader && reaches(tapestry::runningContextOf(self), loader->securityContext());
    setBridge(self, door, allowed, "parentSandboxBridge", self->m_parentBridge, self->m_parentBridgeSetter);
}

Atom LoaderInfo_childSandboxBridge_get(LoaderInfoObject* self)
{
    return bridgeFor(self, self->m_childBridge.get(), self->m_childBridgeSetter, self->m_childBridgeBlock);
}

void LoaderInfo_childSandboxBridge_set(LoaderInfoObject* self, Atom door)
{
    auto* content = dynamic_cast<tapestry::DisplayObject*>(self->m_lastContent.get());
    // The content given to bind comes first; the loader's current content is asked only when that
    // is missing or no display object.
    if (!content) {
        auto* loader = dynamic_cast<tapestry::LoaderObject*>(self->m_loader.get());
        content = loader ? loader->content() : nullptr;
    }
    // The mirror of the parent's bridge: here it is the content's context that the caller must
    // reach.
    bool allowed = content && reaches(tapestry::runningContextOf(self), content->securityContext());
    setBridge(self, door, allowed, "childSandboxBridge", self->m_childBridge, self->m_childBridgeSetter);
}

bool LoaderInfo_sameDomain_get(LoaderInfoObject* self)
{
    requireInformation(self, false);
    LoaderInfoObject::Sides sides = self->securityContexts();
    // Compares governing origins, not contexts, so two separate contexts with equal origins count
    // as the same domain. A missing side gives false.
    return sides.loader && sides.content && sides.loader->governingOrigin() == sides.content->governingOrigin();
}

// Content answers for the trust between it and its loader only with one of its grants.
bool LoaderInfo_parentAllowsChild_get(LoaderInfoObject* self)
{
    requireInformation(self, false);
    LoaderInfoObject::Sides sides = self->securityContexts();
    // The content is the accessor here and the loader the target. reaches is false without
    // content, so hasGrant is not called on null.
    return reaches(sides.content, sides.loader) && sides.content->hasGrant();
}

bool LoaderInfo_childAllowsParent_get(LoaderInfoObject* self)
{
    requireInformation(self, false);
    LoaderInfoObject::Sides sides = self->securityContexts();
    // The grant asked for is the content's here as well, although access is then judged from the
    // loader's side.
    if (!sides.loader || !sides.content || !sides.content->hasGrant())
        return false;
    return sides.loader == sides.content || sides.loader->classifyAccess(sides.content) == 1;
}

tapestry::LoaderObject* LoaderInfo_loader_get(LoaderInfoObject* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    // Content below version 10 gets Error 2099 while loading is incomplete; from version 10 on the
    // loader can be read before that.
    if (player && player->getContentVersion() < 10)
        requireInformation(self, false);
    tapestry::SecurityContext* caller = tapestry::runningContextOf(self);
    tapestry::SecurityContext* loaderSide = self->securityContexts().loader;
    if (!caller || !loaderSide)
        return nullptr;
    tapestry::checkSideAccess(self, "LoaderInfo.loader", caller, loaderSide);
    return dynamic_cast<tapestry::LoaderObject*>(self->m_loader.get());
}

tapestry::DisplayObject* LoaderInfo_content_get(LoaderInfoObject* self)
{
    tapestry::SecurityContext* caller = tapestry::runningContextOf(self);
    tapestry::SecurityContext* contentSide = self->securityContexts().content;
    if (!caller || !contentSide)
        return nullptr;
    tapestry::checkSideAccess(self, "LoaderInfo.content", caller, contentSide);
    // The access check above comes first, so a caller without access to the content gets an error
    // instead of the object.
    if (auto* loader = dynamic_cast<tapestry::LoaderObject*>(self->m_loader.get()); loader && loader->content())
        return loader->content();
    // A loader without content has already led to null through its null content side, so this
    // serves an object with no loader and takes the display object from the movie's root node.
    tapestry::ScriptPlayer* movie = self->contentMovie();
    return movie ? tapestry::DisplayObject::fromNode(movie->rootObject()) : nullptr;
}

ByteArrayObject* LoaderInfo_bytes_get(LoaderInfoObject* self)
{
    tapestry::ScriptPlayer* movie = self->contentMovie();
    if (!movie)
        return nullptr;
    auto* loader = dynamic_cast<tapestry::LoaderObject*>(self->m_loader.get());
    // Refusal here is an event, not a throw: the caller receives null and a security error event
    // carries the URLs of both sides. An object without a loader skips the test.
    if (loader && loader->policyState() != 1) {
        tapestry::ScriptPlayer* shown = self->contentMovie();
        tapestry::SecurityContext* loaderSide = self->securityContexts().loader;
        self->dispatchSecurityErrorEvent(tapestry::kErrorSandboxAccessAllowDomain,
            textOf(self, loaderSide ? loaderSide->url().url() : ""), textOf(self, shown->url().url()),
            textOf(self, ""));
        return nullptr;
    }
    auto* bytes = static_cast<ByteArrayObject*>(self->m_bytes.get());
    // One byte array is made and kept, so repeated reads return the same object and script that
    // holds it sees later refills.
    if (!bytes) {
        ClassClosure* cls = self->toplevel()->builtinClass(builtin::ClassNumber::ByteArray);
        Atom argv[1] = { cls->toAtom() };
        bytes = static_cast<ByteArrayObject*>(atomObject(cls->construct(0, argv)));
        self->m_bytes = bytes;
    }
    uint32_t received = movie->loadedLength() > 0 ? static_cast<uint32_t>(movie->loadedLength()) : 0;
    // The length decides whether to refill: an array of 4096 bytes is cleared and rewritten once
    // the movie has 10000, while an equal length leaves contents and position alone.
    if (bytes->buffer().length() != received) {
        bytes->buffer().clear();
        if (received > 0)
            bytes->buffer().write(movie->movieData(), received);
        // Writing moves the position to the end, so it is set back for script to read from the
        // first byte.
        bytes->buffer().setPosition(0);
    }
    return bytes;
}

uint32_t LoaderInfo_bytesLoaded_get(LoaderInfoObject* self)
{
    tapestry::ScriptPlayer* movie = self->contentMovie();
    // Counts totalReceived, whereas the bytes getter goes by loadedLength.
    return movie ? static_cast<uint32_t>(movie->totalReceived()) : 0;
}

uint32_t LoaderInfo_bytesTotal_get(LoaderInfoObject* self)
{
    tapestry::ScriptPlayer* movie = self->contentMovie();
    // A total that is not positive is reported as 0; cast directly, -1 would become 4294967295.
    return movie && movie->bytesTotal() > 0 ? static_cast<uint32_t>(movie->bytesTotal()) : 0;
}

uint32_t LoaderInfo_swfVersion_get(LoaderInfoObject* self)
{
    requireInformation(self, true);
    return static_cast<uint32_t>(self->swfVersion());
}

uint32_t LoaderInfo_marloweVersion_get(LoaderInfoObject* self)
{
    requireInformation(self, true);
    return static_cast<uint32_t>(self->marloweVersion());
}

double LoaderInfo_frameRate_get(LoaderInfoObject* self)
{
    requireInformation(self, true);
    return self->frameRate();
}

int32_t LoaderInfo_width_get(LoaderInfoObject* self)
{
    requireInformation(self, false);
    // Pictures are allowed here, and a fractional size loses its fraction: 100.5 is reported as
    // 100.
    return static_cast<int32_t>(self->width());
}

int32_t LoaderInfo_height_get(LoaderInfoObject* self)
{
    requireInformation(self, false);
    return static_cast<int32_t>(self->height());
}

String* LoaderInfo_contentType_get(LoaderInfoObject* self)
{
    // Raises no error before loading is complete, unlike width and height: the type is null until
    // update has set it, and again after reset.
    return self->contentType().empty() ? nullptr : self->core()->internStringLatin1(self->contentType().c_str());
}

tapestry::EventDispatcherObject* LoaderInfo_sharedEvents_get(LoaderInfoObject* self)
{
    return static_cast<tapestry::EventDispatcherObject*>(self->m_sharedEvents.get());
}

// The loader's context parameters (content version 11 and later), else the movie's own.
Atom LoaderInfo__getArgs(LoaderInfoObject* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    // Both conditions count: content of version 10 gets the movie's own parameters even when the
    // loader supplied some. With neither object the result is undefined, not null.
    if (self->m_contextParameters && player && player->getContentVersion() >= 11)
        return self->m_contextParameters->toAtom();
    BaseObject* own = self->movieParameters();
    return own ? own->toAtom() : undefinedAtom;
}

tapestry::EventDispatcherObject* LoaderInfo__getUncaughtErrorEvents(LoaderInfoObject* self)
{
    return static_cast<tapestry::EventDispatcherObject*>(self->m_uncaughtErrorEvents.get());
}

void LoaderInfo__setUncaughtErrorEvents(LoaderInfoObject* self, Atom value)
{
    // Any value that is not an object clears the member without raising an error.
    self->m_uncaughtErrorEvents = atomIsObject(value) ? atomObject(value) : nullptr;
}

} // namespace mvmplus::api::native

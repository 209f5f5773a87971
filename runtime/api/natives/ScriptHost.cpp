/*
 * Runs the script side of the player's movies: it gives them a toplevel and a domain, loads their
 * code blocks, binds classes to characters and builds the script objects of display nodes. A
 * movie's scope is made on first use from the scope its security origin shares, and later lookups
 * go through it. Nodes wait in queues until executeQueuedActions runs a phase: constructions
 * first, then frame scripts, then the load events of finished roots. Script errors are caught
 * around the single step and reported, so that one failing script does not stop the rest. The
 * vectors hold garbage-collected pointers, which gcTrace has to mark.
 */
#include "runtime/api/natives/ScriptHost.h"

#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/MorphShape.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/SimpleButton.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/StaticText.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/LoaderInfoObject.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/CorePlayerDebugger.h"
#include "runtime/player/PlayerEventDispatch.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/workers/SafepointThreadScope.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::ClassClosure;

// The script side of one movie: the toplevel its scripts run in (its security origin's) and its
// domain (the origin's, unless the movie was given one of its own).
struct ScriptHost::MovieScope {
    ScriptPlayer* movie = nullptr;
    PlayerToplevel* toplevel = nullptr;
    mvmplus::DomainEnv* domainEnv = nullptr;
};

// What the movies of one security origin share: a toplevel, and the domain below the API library's
// made for the origin's first movie. Movies without a security context share the null origin's.
struct ScriptHost::OriginScope {
    const SecurityOrigin* origin = nullptr;
    PlayerToplevel* toplevel = nullptr;
    mvmplus::DomainEnv* domainEnv = nullptr;
};

// A class bound to a character of a movie; a null character stands for the movie's root.
struct ScriptHost::Binding {
    ScriptPlayer* movie = nullptr;
    SCharacter* character = nullptr;
    ClassClosure* cls = nullptr;
    std::string name;
};

// The host registers as an exact root, so the references in its vectors reach the collector
// through gcTrace. A new member that holds such pointers needs a loop there as well.
ScriptHost::ScriptHost(PlayerMvmCore* core)
    : tbgc::GCRoot(core->gc(), tbgc::GCRoot::Exact {})
    , m_core(core)
{
}

ScriptHost::~ScriptHost() = default;

// Gives null for a core whose script host is of another class, as well as for a null core.
ScriptHost* ScriptHost::of(PlayerMvmCore* core)
{
    return core ? dynamic_cast<ScriptHost*>(&core->scriptHost()) : nullptr;
}

std::unique_ptr<PlayerScriptHost> ScriptHost::make(PlayerMvmCore* core) { return std::make_unique<ScriptHost>(core); }

// Marks the whole set in one call and returns false, as no part of the work is left for a further
// step.
bool ScriptHost::gcTrace(tbgc::GC* gc)
{
    for (const OriginScope& scope : m_origins)
        gc->markObject(scope.domainEnv);
    for (const auto& scope : m_movies)
        gc->markObject(scope->domainEnv);
    for (const Binding& binding : m_bindings)
        gc->markObject(binding.cls);
    for (mvmplus::ScriptEnv* script : m_pendingScripts)
        gc->markObject(script);
    for (SObject* node : m_pendingConstructions)
        gc->markObject(node);
    for (SObject* node : m_pendingFrameScripts)
        gc->markObject(node);
    for (SObject* node : m_completedRoots)
        gc->markObject(node);
    for (const RegisteredFont& entry : m_registeredFonts)
        gc->markObject(entry.font);
    return false;
}

// ---- registered fonts ----

void ScriptHost::registerFont(
    PlayerToplevel* toplevel, int32_t selector, const std::string& name, mvmplus::BaseObject* font)
{
    // A font registered again under the same toplevel, selector and name replaces the earlier
    // entry, so findRegisteredFont has one match at most. The new entry goes to the end of the
    // list.
    std::erase_if(m_registeredFonts, [&](const RegisteredFont& entry) {
        return entry.toplevel == toplevel && entry.selector == selector && entry.name == name;
    });
    m_registeredFonts.push_back(RegisteredFont { toplevel, selector, name, font });
}

std::vector<mvmplus::BaseObject*> ScriptHost::registeredFonts(PlayerToplevel* toplevel, int32_t selector) const
{
    std::vector<mvmplus::BaseObject*> fonts;
    for (const RegisteredFont& entry : m_registeredFonts) {
        if (entry.toplevel == toplevel && entry.selector == selector)
            fonts.push_back(entry.font);
    }
    return fonts;
}

// The return value and the out parameter answer different questions: true means the name is
// registered, while font stays null if the registered object's class is not bound to a font
// character. False means that no such registration exists for the movie's toplevel.
bool ScriptHost::findRegisteredFont(ScriptPlayer* movie, const char* key, int32_t selector, SCharacter*& font)
{
    font = nullptr;
    if (!movie || !key)
        return false;
    PlayerToplevel* toplevel = toplevelForMovie(movie);
    for (const RegisteredFont& entry : m_registeredFonts) {
        if (entry.toplevel == toplevel && entry.selector == selector && entry.name == key) {
            // Kind -1 accepts whatever character is bound and leaves the font test to the next
            // line. Asking for the font kind here would make characterBoundTo request an abort of
            // the player on a mismatch.
            SCharacter* character = characterBoundTo(entry.font->vtable()->traits(), -1);
            font = character && character->type == SCharacter::kFont ? character : nullptr;
            return true;
        }
    }
    return false;
}

// ---- movies ----

void ScriptHost::forgetMovie(ScriptPlayer* movie)
{
    // Removes the entries that hold the movie's raw pointer. The origin's scope stays, so a later
    // movie of the same origin gets the same toplevel.
    std::erase_if(m_movies, [movie](const std::unique_ptr<MovieScope>& scope) { return scope->movie == movie; });
    std::erase_if(m_bindings, [movie](const Binding& binding) { return binding.movie == movie; });
    std::erase_if(m_completedRoots, [movie](SObject* node) { return node->movie() == movie; });
}

const ScriptHost::MovieScope* ScriptHost::findScope(const ScriptPlayer* movie) const
{
    // A copy of a loaded movie shares the scope of the movie it copies.
    if (movie && movie->copySource())
        movie = movie->copySource();
    for (const auto& scope : m_movies) {
        if (scope->movie == movie)
            return scope.get();
    }
    return nullptr;
}

// Finds the movie's scope or makes it. The scopes are held by unique_ptr, so a returned reference
// stays valid when m_movies grows, until forgetMovie drops the scope.
ScriptHost::MovieScope& ScriptHost::scopeOf(ScriptPlayer* movie)
{
    if (movie && movie->copySource())
        movie = movie->copySource();
    if (const MovieScope* found = findScope(movie))
        return *const_cast<MovieScope*>(found);
    OriginScope& origin = scopeOfOrigin(originOf(movie));
    auto scope = std::make_unique<MovieScope>();
    scope->movie = movie;
    scope->toplevel = origin.toplevel;
    scope->domainEnv = origin.domainEnv;
    // The scope is stored before the stage is made: creating the stage can run script, and a
    // lookup of this movie from there must find this scope instead of making a second one.
    m_movies.push_back(std::move(scope));
    MovieScope& made = *m_movies.back();
    createStage(made);
    return made;
}

// Goes from code to movie by comparing domains. Movies of one origin can share a domain, so the
// first of them that has a security context answers for the code, which need not be the movie the
// code came from.
SecurityContext* ScriptHost::securityContextOfCode(const mvmplus::CodeContext* context) const
{
    mvmplus::DomainEnv* domainEnv = context ? context->domainEnv() : nullptr;
    if (!domainEnv)
        return nullptr;
    for (const auto& scope : m_movies) {
        if (scope->domainEnv != domainEnv)
            continue;
        if (SecurityContext* found = securityContextOf(scope->movie))
            return found;
    }
    return nullptr;
}

// A copy of a loaded movie has its source's context, as the contexts are searched by the source
// movie. Gives null without a player, which constructScriptObject relies on.
SecurityContext* ScriptHost::securityContextOf(const ScriptPlayer* movie) const
{
    CorePlayer* player = m_core->player();
    if (!player)
        return nullptr;
    if (movie && movie->copySource())
        movie = movie->copySource();
    for (SecurityContext* context : player->securityContexts().contexts()) {
        if (context->getScriptPlayer() == movie)
            return context;
    }
    return nullptr;
}

const SecurityOrigin* ScriptHost::originOf(const ScriptPlayer* movie) const
{
    CorePlayer* player = m_core->player();
    if (!player)
        return nullptr;
    if (movie && movie->copySource())
        movie = movie->copySource();
    for (const SecurityContext* context : player->securityContexts().contexts()) {
        // Origins are compared by address in scopeOfOrigin, so two movies share a toplevel when
        // their contexts return the same origin object. A movie without a context falls through to
        // null and joins the null origin.
        if (context->getScriptPlayer() == movie)
            return context->governingOrigin();
    }
    return nullptr;
}

ScriptHost::OriginScope& ScriptHost::scopeOfOrigin(const SecurityOrigin* origin)
{
    for (OriginScope& scope : m_origins) {
        if (scope.origin == origin)
            return scope;
    }
    OriginScope scope;
    scope.origin = origin;
    scope.toplevel = m_core->createPlayerToplevel();
    // The origin's own domain sits below the API library's, so its scripts see the API while their
    // definitions go into the child. If the toplevel has no API domain, domainEnv stays null and
    // the loading and binding methods answer false.
    if (mvmplus::DomainEnv* base = scope.toplevel->apiDomainEnv())
        scope.domainEnv
            = mvmplus::DomainEnv::newDomainEnv(m_core, mvmplus::Domain::newDomain(m_core, base->domain()), base);
    m_origins.push_back(scope);
    return m_origins.back();
}

// Changes this movie's scope alone; the origin and its other movies keep the shared domain. Call
// it before the movie's blocks are loaded, because blocks already loaded stay in the domain they
// were loaded into.
void ScriptHost::setDomainOfMovie(ScriptPlayer* movie, mvmplus::DomainEnv* domainEnv)
{
    if (movie && domainEnv)
        scopeOf(movie).domainEnv = domainEnv;
}

void ScriptHost::createStage(MovieScope& scope)
{
    // The stage of the display list the movie plays on is made once, before any script object of
    // the list: its objects find the stage above them.
    SObject* root = scope.movie->rootObject();
    DisplayList* list = root ? root->getDisplayList() : nullptr;
    // A list whose root already has a script object has its stage, made for an earlier movie on
    // the same list.
    if (!list || !list->getRoot() || list->getRoot()->getScriptObject())
        return;
    mvmplus::ExceptionFrame frame(m_core);
    try {
        m_core->eventDispatch().createStageObject(scope.toplevel, list);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        reportError(scope.toplevel);
    }
}

// Several movies can play on one display list, as a loaded movie does inside its parent's, so a
// list already collected is not added again.
std::vector<DisplayList*> ScriptHost::displayLists() const
{
    std::vector<DisplayList*> lists;
    for (const auto& scope : m_movies) {
        SObject* root = scope->movie ? scope->movie->rootObject() : nullptr;
        DisplayList* list = root ? root->getDisplayList() : nullptr;
        if (list && std::find(lists.begin(), lists.end(), list) == lists.end())
            lists.push_back(list);
    }
    return lists;
}

PlayerToplevel* ScriptHost::toplevelForMovie(ScriptPlayer* movie) { return scopeOf(movie).toplevel; }

mvmplus::DomainEnv* ScriptHost::domainOfMovie(ScriptPlayer* movie) { return scopeOf(movie).domainEnv; }

// Reads the core's current exception, so it belongs in a catch block, after beginCatchFrame.
void ScriptHost::reportError(PlayerToplevel* toplevel)
{
    m_core->handleUncaughtException(m_core->currentException(), nullptr, toplevel);
}

// ---- script blocks and symbol classes ----

bool ScriptHost::loadScriptBlock(ScriptPlayer* movie, const uint8_t* bytes, int32_t length, bool queueEntry)
{
    // An empty block with a valid pointer passes this test and is left to handleActionBlock.
    if (!movie || !bytes || length < 0)
        return false;
    MovieScope& scope = scopeOf(movie);
    if (!scope.domainEnv)
        return false;
    mvmplus::ExceptionFrame frame(m_core);
    try {
        // The movie's buffer may go before the pool that reads the block.
        mvmplus::CodeBuffer* code = mvmplus::CodeBuffer::newCopy(m_core->gc(), bytes, static_cast<uint32_t>(length));
        // The block's names are bound at the newest API version; its context answers that version, so
        // that code entered under the context (a compiled body links no frame of its own) looks names
        // up at the version they were bound at, not at the movie's.
        const int32_t api = mvmplus::kNewestApiVersionIndex;
        mvmplus::CodeContext* context = m_core->newCodeContext(scope.domainEnv, movie->getVersion(), api);
        // The flag is set before the block is handled, so code of the main movie already runs
        // under it. Version 9 gives false and version 10 gives true.
        if (movie->isMainMovie())
            m_core->setRootMovieAboveVersion9(movie->getVersion() > 9);
        mvmplus::ScriptEnv* entry
            = mvmplus::handleActionBlock(m_core, code, scope.toplevel, scope.domainEnv->domain(), context, api);
        // The entry script is only queued here; runPendingScripts starts it later, so several
        // blocks can be loaded before the first entry script runs.
        if (queueEntry && entry)
            m_pendingScripts.push_back(entry);
        frame.endTryFrame();
        return true;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        reportError(scope.toplevel);
        return false;
    }
}

// The list is swapped out first, so a script that loads further blocks queues them for the next
// call and does not disturb this loop. Each script has its own exception frame, and an error in
// one leaves the others to run.
void ScriptHost::runPendingScripts()
{
    std::vector<mvmplus::ScriptEnv*> scripts;
    scripts.swap(m_pendingScripts);
    for (mvmplus::ScriptEnv* script : scripts) {
        // A script that already has its global was started by some other path and must not be
        // started again.
        if (script->global())
            continue;
        mvmplus::ExceptionFrame frame(m_core);
        try {
            script->ensureGlobal();
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
            reportError(dynamic_cast<PlayerToplevel*>(script->toplevel()));
        }
    }
}

// Binds the class only after its checks have passed, so a refused class leaves an earlier binding
// in place. A null character binds the movie's root. Errors are reported here and the caller sees
// false.
bool ScriptHost::bindSymbolClass(ScriptPlayer* movie, SCharacter* character, const char* className)
{
    if (!movie || !className)
        return false;
    MovieScope& scope = scopeOf(movie);
    if (!scope.domainEnv)
        return false;
    PlayerToplevel* toplevel = scope.toplevel;
    mvmplus::ExceptionFrame frame(m_core);
    try {
        ClassClosure* cls = toplevel->getClassByNameIn(
            scope.domainEnv, m_core->internStringUTF8(className, static_cast<int32_t>(std::strlen(className))));
        if (character) {
            int32_t kind = character->type;
            // Kinds outside this set cannot carry a class. Kind 7 is accepted, while kind 8 leads
            // to the abort request and the error below.
            bool bindable = (kind >= 0 && kind <= 7) || kind == 9 || kind == 10 || kind == 12 || kind == 13;
            if (!bindable) {
                // The abort is requested before the throw, because the catch below only reports
                // the error and returns false; the throw alone would let the player go on with the
                // movie.
                if (CorePlayer* player = m_core->player())
                    player->requestAbort();
                const char* url = movie->url().url();
                m_core->throwFormattedError(toplevel->apiClass(m_core->apiLibrary().invalidSwfError),
                    kErrorMovieInvalidData,
                    { m_core->internStringUTF8(url ? url : "", url ? static_cast<int32_t>(std::strlen(url)) : 0) });
            }
        } else {
            ClassClosure* sprite = toplevel->apiClass(mvmplus::api::ClassNumber::Sprite);
            // The root becomes a display object with children, so its class must be Sprite or
            // derive from it; MovieClip passes as a subclass of Sprite.
            if (!cls->ivtable()->traits()->isSubtypeOf(sprite->ivtable()->traits())) {
                if (CorePlayer* player = m_core->player())
                    player->requestAbort();
                toplevel->throwPlayerError(mvmplus::kClassTypeError, kErrorRootClassNotSprite, { className });
            }
        }
        // One movie and character pair has one binding, and the latest wins. The same class may
        // still be bound to several characters.
        auto same = [&](const Binding& binding) { return binding.movie == movie && binding.character == character; };
        m_bindings.erase(std::remove_if(m_bindings.begin(), m_bindings.end(), same), m_bindings.end());
        m_bindings.push_back(Binding { movie, character, cls, className });
        frame.endTryFrame();
        return true;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        reportError(toplevel);
        return false;
    }
}

// Passing a null character asks for the class of the movie's root, following the convention of the
// bindings.
ClassClosure* ScriptHost::findClassOfCharacter(ScriptPlayer* movie, const SCharacter* character) const
{
    for (const Binding& binding : m_bindings) {
        if (binding.movie == movie && binding.character == character)
            return binding.cls;
    }
    return nullptr;
}

SCharacter* ScriptHost::characterOfClass(ScriptPlayer* movie, const char* className)
{
    if (!movie || !className)
        return nullptr;
    MovieScope& scope = scopeOf(movie);
    if (!scope.domainEnv)
        return nullptr;
    mvmplus::ExceptionFrame frame(m_core);
    try {
        ClassClosure* cls = scope.toplevel->getClassByNameIn(
            scope.domainEnv, m_core->internStringUTF8(className, static_cast<int32_t>(std::strlen(className))));
        frame.endTryFrame();
        // The base classes are searched too, so the name of a subclass of a bound class finds the
        // character bound to its base.
        return characterBoundTo(cls->ivtable()->traits(), -1);
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        reportError(scope.toplevel);
        return nullptr;
    }
}

tbgc::RCObject* ScriptHost::readPlaceMetadata(ScriptPlayer* movie, const uint8_t* bytes, int32_t length)
{
    if (!movie || !bytes || length <= 0)
        return nullptr;
    PlayerToplevel* toplevel = toplevelForMovie(movie);
    mvmplus::ExceptionFrame frame(m_core);
    try {
        mvmplus::ByteArrayBuffer input(toplevel);
        input.write(bytes, static_cast<uint32_t>(length));
        // Writing leaves the position behind the data, so it goes back to the start before the
        // object is read.
        input.setPosition(0);
        Atom value = toplevel->readObject(3, static_cast<mvmplus::DataInput*>(&input));
        frame.endTryFrame();
        return mvmplus::atomIsObject(value) ? mvmplus::atomObject(value) : nullptr;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        reportError(toplevel);
        return nullptr;
    }
}

// Walks from the class up through its bases and takes the first one with a bound character, so the
// nearest binding wins. If B extends A and only A is bound to a character, the traits of B match
// nothing at first and then give A's character.
SCharacter* ScriptHost::characterBoundTo(const mvmplus::Traits* traits, int32_t kind) const
{
    for (const mvmplus::Traits* link = traits; link; link = link->base()) {
        for (const Binding& binding : m_bindings) {
            if (!binding.character || binding.cls->ivtable()->traits() != link)
                continue;
            // A loaded movie's character counts as a sprite, so a caller that asks for a sprite
            // accepts it too.
            int32_t bound
                = binding.character->type == SCharacter::kMovieCopy ? SCharacter::kSprite : binding.character->type;
            // A mismatch ends the search at once and does not try the bases: the nearest bound
            // class has the wrong kind of character, and the player is asked to abort.
            if (kind != -1 && bound != kind) {
                if (CorePlayer* player = m_core->player())
                    player->requestAbort();
                return nullptr;
            }
            return binding.character;
        }
    }
    return nullptr;
}

// Defined once in the movie under a reserved id and shared by the sprites that script makes
// without a character. If the movie has something other than a sprite at that id, the result is
// null and no sprite is made.
SCharacter* ScriptHost::reservedSpriteCharacter(ScriptPlayer* movie)
{
    if (!movie)
        return nullptr;
    if (movie->isDefined(kReservedSpriteId)) {
        SCharacter* existing = movie->findCharacter(kReservedSpriteId);
        return existing && existing->type == SCharacter::kSprite ? existing : nullptr;
    }
    SCharacter* character = movie->defineCharacter(kReservedSpriteId);
    if (!character)
        return nullptr;
    character->type = SCharacter::kSprite;
    character->bounds.setEmpty();
    character->edgeBounds.setEmpty();
    character->kind.sprite.frameCount = 1;
    return character;
}

namespace {

// The movie's reserved character of the kind at the id, defined with empty bounds and no definition
// data on first use; null when the id holds another kind.
SCharacter* reservedScriptCharacter(ScriptPlayer* movie, int32_t id, int32_t kind)
{
    SCharacter* character = movie->isDefined(id) ? movie->findCharacter(id) : nullptr;
    if (!movie->isDefined(id)) {
        character = movie->defineCharacter(id);
        if (!character)
            return nullptr;
        character->type = kind;
        character->bounds.setEmpty();
        character->edgeBounds.setEmpty();
    }
    return character && character->type == kind ? character : nullptr;
}

} // namespace

namespace {

// A node placed by script for the character, which belongs to the movie unless it names its own.
SObject* placeScriptNode(CorePlayer* player, ScriptPlayer* movie, SCharacter* character)
{
    if (!player || !character)
        return nullptr;
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kPlacedByScript;
    record.character = character;
    SObject* node = DisplayListOperations::placeObject(player, nullptr, record);
    if (node)
        node->setMovie(character->owner ? character->owner : movie);
    return node;
}

// A node placed by script for the running movie's reserved character of that id and kind.
SObject* placeReservedNode(CorePlayer* player, ScriptPlayer* movie, int32_t id, int32_t kind)
{
    // The player is tested first, so that without one no reserved character is defined in the
    // movie.
    SCharacter* character = player && movie ? reservedScriptCharacter(movie, id, kind) : nullptr;
    return character ? placeScriptNode(player, movie, character) : nullptr;
}

} // namespace

SObject* ScriptHost::newShapeNode()
{
    return placeReservedNode(m_core->player(), movieOfRunningCode(), kReservedShapeId, SCharacter::kShape);
}

// A character passed in brings its own movie along; without one the button uses the reserved
// character of the running movie. A character that is not a button gives null.
SObject* ScriptHost::newButtonNode(SCharacter* character)
{
    ScriptPlayer* movie = character ? character->owner : movieOfRunningCode();
    if (!character && movie) {
        // Made here, the reserved button has no records at all (not records still to come).
        bool made = !movie->isDefined(kReservedButtonId);
        character = reservedScriptCharacter(movie, kReservedButtonId, SCharacter::kButton);
        if (character && made)
            character->dataLength = 0;
    }
    if (!character || character->type != SCharacter::kButton)
        return nullptr;
    return placeScriptNode(m_core->player(), movie, character);
}

SObject* ScriptHost::newSharedVideoNode(int32_t width, int32_t height)
{
    ScriptPlayer* movie = movieOfRunningCode();
    if (!movie)
        return nullptr;
    // The first call fixes the size, because the character is shared: after a request for 320 by
    // 240 the bounds run to 6400 and 4800, and a later request for another size gets a node with
    // the same bounds.
    if (!movie->isDefined(kReservedVideoId)) {
        SCharacter* defined = movie->defineCharacter(kReservedVideoId);
        if (!defined)
            return nullptr;
        defined->type = SCharacter::kVideo;
        defined->bounds = { 0, width * 20, 0, height * 20 };
        defined->edgeBounds = defined->bounds;
        defined->kind.video.fixedFrame = 0xffff;
    }
    // The character is known to be defined by now, so this call finds it and does not make one
    // with empty bounds. It still gives null if the id holds another kind.
    return placeReservedNode(m_core->player(), movie, kReservedVideoId, SCharacter::kVideo);
}

// Having no movie counts as success, since there is nothing to reserve in. False means that the id
// holds another kind or that the character could not be defined.
bool ScriptHost::reserveTextLineCharacter()
{
    ScriptPlayer* movie = movieOfRunningCode();
    return !movie || reservedScriptCharacter(movie, kReservedTextLineId, SCharacter::kTextLine);
}

SObject* ScriptHost::newEditTextNode()
{
    return placeReservedNode(m_core->player(), movieOfRunningCode(), kReservedEditTextId, SCharacter::kEditText);
}

// The current security context names the movie whose code is running; constructScriptObject makes
// that context current before a constructor runs. Code running outside such a context falls back
// to the main movie.
ScriptPlayer* ScriptHost::movieOfRunningCode() const
{
    CorePlayer* player = m_core->player();
    SecurityContext* context = player ? player->securityContexts().current() : nullptr;
    if (ScriptPlayer* movie = context ? context->getScriptPlayer() : nullptr)
        return movie;
    for (const auto& scope : m_movies) {
        if (scope->movie && scope->movie->isMainMovie())
            return scope->movie;
    }
    return nullptr;
}

SObject* ScriptHost::newSpriteObject(SCharacter* character, bool isMovieClip)
{
    CorePlayer* player = m_core->player();
    if (!player)
        return nullptr;
    // Without a character the sprite draws its movie's shared empty sprite.
    if (!character)
        character = reservedSpriteCharacter(movieOfRunningCode());
    // Also catches the case where neither a running movie nor its reserved sprite could be found.
    if (!character || (character->type != SCharacter::kSprite && character->type != SCharacter::kMovieCopy))
        return nullptr;
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kPlacedByScript;
    SCharacter* copy = nullptr;
    if (character->type == SCharacter::kMovieCopy) {
        // A loaded movie's character is copied whole: the node owns its copy.
        copy = static_cast<SCharacter*>(tbgc::sysAlloc(sizeof(SCharacter), tbgc::kSysAllocZero));
        if (!copy)
            return nullptr;
        std::memcpy(static_cast<void*>(copy), static_cast<const void*>(character), sizeof(SCharacter));
        // The byte copy also took over links that belong to the original character: its place in
        // the bucket chain, its export name and its GPU shapes. They are cleared so that the two
        // do not share them.
        copy->nextInBucket = nullptr;
        copy->exportName = nullptr;
        copy->gpuShapes[SCharacter::kGpuNormal] = nullptr;
        copy->gpuShapes[SCharacter::kGpuMask] = nullptr;
        record.flags |= PlaceRecord::kDataFromSource;
    }
    record.character = copy ? copy : character;
    SObject* node = DisplayListOperations::placeObject(player, nullptr, record);
    // Until a node takes it, the copy belongs to this method, so a failed placement has to free
    // it.
    if (!node) {
        tbgc::sysFree(copy);
        return nullptr;
    }
    // From here on the node owns the copy. A plain sprite character stays with its movie, and its
    // node must not get this flag.
    if (copy)
        node->setFlags(SObject::kOwnsCharacter);
    node->setMovie(character->owner);
    // A sprite node without a thread cannot play. The player is asked to abort, but the node is
    // still returned, so a non-null result does not prove that a thread exists.
    if (!node->thread()) {
        player->requestAbort();
        return node;
    }
    // A plain Sprite has no timeline for script to control, so its thread is stopped at once; a
    // MovieClip goes on playing.
    if (!isMovieClip)
        node->thread()->stop();
    return node;
}

// ---- construction and frame scripts ----

uint32_t ScriptHost::defaultClassOfKind(int32_t kind)
{
    switch (kind) {
    case SCharacter::kShape:
        return mvmplus::api::ClassNumber::Shape;
    case SCharacter::kButton:
        return mvmplus::api::ClassNumber::SimpleButton;
    case SCharacter::kStaticText:
        return mvmplus::api::ClassNumber::StaticText;
    case SCharacter::kSprite:
    case SCharacter::kMovieCopy:
    case SCharacter::kMovieRoot:
        return mvmplus::api::ClassNumber::MovieClip;
    case SCharacter::kMorphShape:
        return mvmplus::api::ClassNumber::MorphShape;
    case SCharacter::kEditText:
        return mvmplus::api::ClassNumber::TextField;
    case SCharacter::kVideo:
        return mvmplus::api::ClassNumber::Video;
    case SCharacter::kGeneratedBitmap:
        return mvmplus::api::ClassNumber::Bitmap;
    default:
        // Zero means that the kind has no default class. Unless a class is bound to it, a node of
        // such a character gets no script object.
        return 0;
    }
}

// Duplicates are allowed: runQueue puts a node in its order once, and constructScriptObject
// returns the object that is already there.
void ScriptHost::queueConstruction(SObject* node)
{
    if (node)
        m_pendingConstructions.push_back(node);
}

void ScriptHost::queueConstructionIfScripted(SObject* node)
{
    DisplayObject* parent = node && node->parent() ? DisplayObject::fromNode(node->parent()) : nullptr;
    // Nodes under a parent that has no script object, or whose children have not been constructed
    // yet, are not queued here.
    if (parent && parent->hasFlag(DisplayObject::kChildrenConstructed))
        queueConstruction(node);
}

// Nodes are queued whether or not they have a frame script; runQueue drops those without one when
// the phase starts.
void ScriptHost::queueFrameScript(SObject* node)
{
    if (node)
        m_pendingFrameScripts.push_back(node);
}

void ScriptHost::dispatchTimelineRemoval(SObject* node)
{
    DisplayObject* object = DisplayObject::fromNode(node);
    if (!object)
        return;
    mvmplus::ExceptionFrame frame(m_core);
    try {
        object->dispatchEvent("removed", true);
        // Asked after the "removed" handlers have run, since they can change where the object is.
        // The node must still be linked when this method is called, or the second event would not
        // go out.
        if (object->isOnStage())
            object->broadcastToSubtree("removedFromStage");
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        reportError(dynamic_cast<PlayerToplevel*>(object->toplevel()));
    }
}

// Builds the script object of a node, announces it and sets it as a property of its parent. It can
// be called repeatedly: a node that has its object gets it back without new events. Null means
// that nothing was built, because the node is destroyed, an abort was requested, no class fits or
// the constructor failed.
BaseObject* ScriptHost::constructScriptObject(SObject* node, bool dispatchAdded)
{
    CorePlayer* player = m_core->player();
    if (!node || (node->flags() & SObject::kDestroyed) || (player && player->abortRequested()))
        return nullptr;
    if (tbgc::RCObject* present = node->getScriptObject())
        return dynamic_cast<BaseObject*>(present);
    SCharacter* character = node->character();
    ScriptPlayer* movie = node->movie();
    if (!character || !movie)
        return nullptr;
    MovieScope& scope = scopeOf(movie);
    PlayerToplevel* toplevel = scope.toplevel;
    bool isRoot = movie->rootObject() == node;
    // The root is looked up under the null character, which is how bindSymbolClass stores the
    // class of a movie's root.
    ClassClosure* cls = findClassOfCharacter(movie, isRoot ? nullptr : character);
    std::string className;
    // The name is needed for the error message below. A class bound under several names gives the
    // last one, and a default class leaves the name empty.
    if (cls) {
        for (const Binding& binding : m_bindings) {
            if (binding.cls == cls)
                className = binding.name;
        }
    } else if (uint32_t number = defaultClassOfKind(isRoot ? SCharacter::kMovieRoot : character->type)) {
        cls = toplevel->apiClass(number);
    }
    if (!cls)
        return nullptr;

    // Event dispatch and constructor code can change the core's dispatch target. It is saved here
    // and put back after the try block, on success and on failure alike.
    BaseObject* previousTarget = m_core->currentDispatchTarget();
    DisplayObject* made = nullptr;
    // The constructor runs as the code of its class's block (its API version and compatibility) and
    // with the movie's security context current, as code the movie runs.
    std::optional<mvmplus::MethodFrame> code;
    // The optional keeps the frame alive beyond this condition, until the method returns. The
    // parent's property is therefore also set under this context.
    if (mvmplus::CodeContext* context = toplevel->codeContextOfObject(cls))
        code.emplace(m_core, context);
    std::optional<SecurityContextScope> security;
    // Finding a context implies that there is a player, as securityContextOf gives null without
    // one, so player can be used here.
    if (SecurityContext* context = securityContextOf(movie))
        security.emplace(player->securityContexts(), context);
    mvmplus::ExceptionFrame frame(m_core);
    try {
        Atom argv[1] = { cls->toAtom() };
        made = DisplayObject::fromAtom(DisplayObject::constructForNode(cls, node, 0, argv));
        // The class must produce a display object attached to this very node; a class outside the
        // DisplayObject family, or an object tied to another node, ends in the error.
        if (!made || made->node() != node)
            toplevel->throwPlayerError(
                mvmplus::kClassTypeError, kErrorSymbolClassNotDisplayObject, { className.c_str() });
        // A termination request that came up during the constructor is raised here, so that no
        // events go out from a worker that is ending.
        if (m_core->interruptReason() == mvmplus::kWorkerTermination)
            m_core->throwTermination(toplevel);
        if (dispatchAdded) {
            made->dispatchEvent("added", true);
            // An "added" handler may already have brought the object onto the stage, so this is
            // tested afterwards. The stage link is set first, so that listeners of "addedToStage"
            // can reach the stage.
            if (node->getDisplayList() && !made->isOnStage()) {
                made->setStageLink();
                made->dispatchEvent("addedToStage", false);
            }
        }
        // A sprite placed by the timeline plays only when its class is a MovieClip.
        int32_t kind = character->type;
        // The comparison with the movie spares a movie's own main thread, which keeps running
        // whatever the class of its root is.
        if ((kind == SCharacter::kSprite || kind == SCharacter::kMovieCopy)
            && !made->hasFlag(DisplayObject::kIsMovieClip) && node->thread() && node->thread() != movie) {
            node->thread()->stop();
        }
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        made = nullptr;
        reportError(toplevel);
    }
    m_core->setCurrentDispatchTarget(previousTarget);
    if (!made)
        return nullptr;
    // Roots of movies without a loader wait for the end of the phase, where finishCompletedRoots
    // sends their load events.
    if (isRoot && !movie->loader())
        m_completedRoots.push_back(node);

    SObject* parent = node->parent();
    const char* name = node->instanceName();
    BaseObject* owner = parent ? dynamic_cast<BaseObject*>(parent->getScriptObject()) : nullptr;
    // An automatic name ("instance1", "root1") makes no property of the parent.
    bool autoNamed = node->flags() & DisplayListOperations::kAutoNamed;
    // A child named "btn" becomes the property btn of its parent. The assignment has its own
    // exception frame because it runs code of the parent, such as a setter: if that throws, the
    // error is reported and the built object is still returned.
    if (name && *name && owner && !autoNamed) {
        mvmplus::ExceptionFrame assign(m_core);
        try {
            mvmplus::String* key = m_core->internStringUTF8(name, static_cast<int32_t>(std::strlen(name)));
            owner->setAtomProperty(mvmplus::stringAtom(key), made->toAtom());
            assign.endTryFrame();
        } catch (mvmplus::Exception*) {
            assign.beginCatchFrame();
            reportError(toplevel);
        }
    }
    return made;
}

// Sorts the queued nodes into display-list order, then either builds their objects or runs their
// frame scripts. Parents come before their children: if P has the children A and B and the queue
// holds B, P, B, the order is P, B.
void ScriptHost::runQueue(std::vector<SObject*>& queue, QueueMode mode)
{
    if (queue.empty())
        return;
    // Mark the queued nodes and collect the highest ancestor of each; the depth-first walks of those
    // ancestors give the marked nodes back in display-list order, each once.
    std::unordered_set<SObject*> marked;
    std::vector<SObject*> tops;
    for (SObject* node : queue) {
        if (!node || (node->flags() & SObject::kDestroyed))
            continue;
        if (mode == QueueMode::FrameScripts) {
            auto* clip = dynamic_cast<MovieClipObject*>(DisplayObject::fromNode(node));
            if (!clip || !clip->hasFrameScript())
                continue;
        }
        marked.insert(node);
        SObject* top = node;
        while (top->parent())
            top = top->parent();
        if (std::find(tops.begin(), tops.end(), top) == tops.end())
            tops.push_back(top);
    }
    // Cleared before the nodes are processed, so whatever is queued from here on is new work and
    // not left over from this pass.
    queue.clear();
    std::vector<SObject*> ordered;
    std::vector<SObject*> stack;
    for (SObject* top : tops) {
        stack.push_back(top);
        while (!stack.empty()) {
            SObject* node = stack.back();
            stack.pop_back();
            // erase answers 1 only the first time, so a node that was queued twice is taken once.
            if (marked.erase(node))
                ordered.push_back(node);
            // Children pushed last first, so that the first child is walked first.
            std::vector<SObject*> children;
            for (SObject* child = node->firstChild(); child; child = child->nextSibling())
                children.push_back(child);
            // The stack gives back its last entry first. For the children A, B and C it receives
            // C, B, A, and A is walked next together with its whole subtree before B.
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }

    if (mode == QueueMode::Construct) {
        // The queue may grow while it runs: constructions queue the children they place.
        queue = std::move(ordered);
        // The loop goes by index and reads the size anew each time, because queue is the member
        // that queueConstruction appends to; growth may move its storage, which would break
        // iterators.
        for (size_t i = 0; i < queue.size(); ++i)
            constructScriptObject(queue[i], true);
        queue.clear();
        return;
    }
    // The order was fixed before the first script ran. A node queued by one of these scripts stays
    // in the member for the next phase.
    for (SObject* node : ordered) {
        // The object is looked up again, since an earlier script in this loop may have changed
        // what the node carries.
        auto* clip = dynamic_cast<MovieClipObject*>(DisplayObject::fromNode(node));
        if (clip && clip->timeline()) {
            clip->runFrameScript(clip->timeline()->currentFrame());
            // A jump requested by the script takes effect after the script has ended, not in the
            // middle of it.
            clip->applyPendingGoto();
        }
        // Objects for nodes placed by the script or its jump are built before the next frame
        // script runs, so that script can already use them.
        runConstructions();
    }
}

// Works through the queue in the order it was filled, without runQueue's sorting, and repeats
// until no construction queues another. The swap gives each round its own list while new nodes
// collect in the member.
void ScriptHost::runConstructions()
{
    std::vector<SObject*> queue;
    queue.swap(m_pendingConstructions);
    for (size_t i = 0; i < queue.size(); ++i)
        constructScriptObject(queue[i], true);
    // Constructions may queue more.
    if (!m_pendingConstructions.empty())
        runConstructions();
}

// With false it announces that the frame is constructed, between the constructions and the frame
// scripts, so listeners find the new objects in place. With true it sends the end of the frame,
// after the scripts.
void ScriptHost::broadcastToStages(bool exitFrame)
{
    if (exitFrame) {
        m_core->broadcastExitFrame(nullptr);
        return;
    }
    m_core->broadcastFrameConstructed(nullptr);
    m_core->broadcastFrameLabel(nullptr);
}

void ScriptHost::executeQueuedActions()
{
    mvmplus::CallStackNode frame(m_core, mvmplus::pseudoFrameName(m_core, "[execute-queued]"));
    // Nothing of the phase runs while the player is stopped in its debugger (a frame step the
    // debugger asks for in the stop waits for the script to go on).
    if (CorePlayer* player = m_core->player()) {
        if (const CorePlayerDebugger* debugger = player->ownDebugger(); debugger && debugger->stoppedInDebugger())
            return;
    }
    TelemetrySpan span(m_core->telemetry(), ".mw.actions");
    // After a verification error the phase does not run, and the queues stay as they are.
    if (m_core->verifyErrorSeen())
        return;
    // Other script threads of the isolates may stop at a safepoint while the phase runs. An error
    // that escapes the phase goes on to the handler outside it, when there is one, once the thread
    // has left the safepoints; without one it ends here.
    SafepointThreadScope safepoint(m_core);
    // Read before phase is set up, because phase then becomes the core's current frame and the
    // test would always be true.
    const bool handledOutside = m_core->exceptionFrame() != nullptr;
    mvmplus::ExceptionFrame phase(m_core);
    try {
        // The order matters: the objects must exist before "frame constructed" is announced and
        // before frame scripts use them, and load events wait until the scripts of the frame have
        // run.
        runQueue(m_pendingConstructions, QueueMode::Construct);
        broadcastToStages(false);
        runQueue(m_pendingFrameScripts, QueueMode::FrameScripts);
        broadcastToStages(true);
        finishCompletedRoots();
        phase.endTryFrame();
    } catch (mvmplus::Exception* escaped) {
        phase.beginCatchFrame();
        safepoint.leave();
        if (handledOutside)
            m_core->throwException(escaped);
    }
}

void ScriptHost::finishCompletedRoots()
{
    std::vector<SObject*> roots;
    // Swapped out first, so roots completed by a listener wait for the next phase and do not
    // disturb the loop.
    roots.swap(m_completedRoots);
    for (SObject* node : roots) {
        ScriptPlayer* movie = (node->flags() & SObject::kDestroyed) ? nullptr : node->movie();
        DisplayObject* root = movie ? DisplayObject::fromNode(node) : nullptr;
        auto* info = root ? dynamic_cast<LoaderInfoObject*>(root->cachedLoaderInfo()) : nullptr;
        // "init" goes out in any case, "complete" only if the movie has loaded fully by now.
        // Otherwise movieLoadCompleted sends it later, when it finds the root no longer waiting.
        if (info)
            dispatchLoadEvents(info, true, movie->isLoadComplete());
    }
}

void ScriptHost::movieLoadCompleted(ScriptPlayer* movie)
{
    SObject* node = movie->rootObject();
    // A root still waiting for the end of its frame phase sends "complete" there, after "init".
    if (!node || (node->flags() & SObject::kDestroyed) || std::ranges::count(m_completedRoots, node))
        return;
    DisplayObject* root = DisplayObject::fromNode(node);
    auto* info = root ? dynamic_cast<LoaderInfoObject*>(root->cachedLoaderInfo()) : nullptr;
    // The info may by now describe another movie or not be ready yet; "complete" goes out only if
    // it still stands for this one.
    if (info && info->isAvailable() && info->contentMovie() == movie)
        dispatchLoadEvents(info, false, true);
}

// Sends "init" before "complete" when both are due, so listeners see them in that order. An
// escaping error is reported to the toplevel of the info object.
void ScriptHost::dispatchLoadEvents(LoaderInfoObject* info, bool init, bool complete)
{
    mvmplus::ExceptionFrame frame(m_core);
    try {
        if (init)
            info->dispatchInit();
        if (complete)
            info->dispatchSimpleEvent(m_core->internConstantString("complete"), false, false);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        reportError(dynamic_cast<PlayerToplevel*>(info->toplevel()));
    }
}

} // namespace tapestry

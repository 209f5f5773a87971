#pragma once

#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/player/PlayerScriptHost.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mvmplus {
class BaseObject;
class ClassClosure;
class CodeContext;
class DomainEnv;
class ScriptEnv;
class Traits;
} // namespace mvmplus

namespace tapestry {

class DisplayList;
class PlayerMvmCore;
class LoaderInfoObject;
class PlayerToplevel;
class SecurityContext;
struct SecurityOrigin;

// The script host of a VM core: it joins the movies' display lists to script code.
//
// Script blocks load into the domain of their movie (one per movie, below the API library's) and
// queue their entry scripts; SymbolClass records bind class names of that domain to characters, or
// the document class to the movie's root. Every display node the timeline places is queued for the
// construction of its script object: the class bound to its character, else the default class of
// its kind (a Shape, SimpleButton, StaticText, MovieClip, MorphShape, TextField, Video or Bitmap).
// Once per frame the queued constructions, then the queued frame scripts, run in display-list order
// (parents before children, each node once), between the frameConstructed and exitFrame
// broadcasts; the phase runs with the thread registered for the isolates' safepoints, and an error
// that escapes it goes on only to a handler outside it.
//
// An exactly traced collector root: it keeps the queued nodes, the pending entry scripts, the movies'
// domains and the bound classes.
class ScriptHost final : public PlayerScriptHost, public tbgc::GCRoot {
public:
    explicit ScriptHost(PlayerMvmCore* core);
    ~ScriptHost() override;

    // The host of a core, or null when another one is installed.
    static ScriptHost* of(PlayerMvmCore* core);
    // The factory the API library installs (PlatformApiLibrary::makeScriptHost).
    static std::unique_ptr<PlayerScriptHost> make(PlayerMvmCore* core);

    // ---- movies ----
    // The toplevel that runs the movie's scripts: one per security origin (the governing origin of
    // the movie's security context; movies without one share a toplevel), made on first use.
    PlayerToplevel* toplevelForMovie(ScriptPlayer* movie);
    // The security context of a movie whose domain the code behind the context was loaded into, or
    // null (no such movie, or one without a security context).
    SecurityContext* securityContextOfCode(const mvmplus::CodeContext* context) const;
    // The movie's domain: the one made for its origin's first movie, unless the movie was given
    // one of its own.
    mvmplus::DomainEnv* domainOfMovie(ScriptPlayer* movie);
    void setDomainOfMovie(ScriptPlayer* movie, mvmplus::DomainEnv* domainEnv);
    // The display lists the host's movies play on, each once, in the order the movies came.
    std::vector<DisplayList*> displayLists() const;

    // ---- script blocks and symbol classes ----
    bool loadScriptBlock(ScriptPlayer* movie, const uint8_t* bytes, int32_t length, bool queueEntry) override;
    void forgetMovie(ScriptPlayer* movie) override;
    void runPendingScripts() override;
    // A character of kind 0 to 7, 9, 10, 12 or 13 takes any class (another kind: InvalidSWFError
    // 2136 and the player's abort); the document class must be Sprite or derive from it (TypeError
    // 2023 and the player's abort).
    bool bindSymbolClass(ScriptPlayer* movie, SCharacter* character, const char* className) override;
    // The class bound to the character (or to the root of the movie when character is null), or null.
    mvmplus::ClassClosure* findClassOfCharacter(ScriptPlayer* movie, const SCharacter* character) const;
    SCharacter* characterOfClass(ScriptPlayer* movie, const char* className) override;
    bool findRegisteredFont(ScriptPlayer* movie, const char* key, int32_t selector, SCharacter*& font) override;
    tbgc::RCObject* readPlaceMetadata(ScriptPlayer* movie, const uint8_t* bytes, int32_t length) override;
    // The character bound to the class of the traits or to the nearest of its bases that has one, in
    // any movie; with a kind (-1: any) a character of another kind (a loaded movie counts as a
    // sprite) asks the player to abort and answers null.
    SCharacter* characterBoundTo(const mvmplus::Traits* traits, int32_t kind) const;
    // The node of a text field that script constructs: placed (off any display list) for the
    // running code's movie's reserved edit-text character (kReservedEditTextId, no definition data),
    // made on first use. Null without a movie, or when the id holds another kind.
    SObject* newEditTextNode();
    static constexpr int32_t kReservedEditTextId = 65529;
    // The node of a shape that script constructs: placed (off any display list) for the running
    // code's movie's reserved empty shape (kReservedShapeId, no definition data), which every such
    // shape of the movie shares, made on first use. Null without a movie, or when the id holds
    // another kind.
    SObject* newShapeNode();
    static constexpr int32_t kReservedShapeId = 65528;
    // The node of a button that script constructs: placed (off any display list) for the button
    // character given, else (null) for the running code's movie's reserved empty button
    // (kReservedButtonId, no records), made on first use. Null without a movie, or when the id holds
    // another kind.
    SObject* newButtonNode(SCharacter* character);
    static constexpr int32_t kReservedButtonId = 65526;
    // The node of a sprite that script constructs: placed (off any display list) for the sprite or
    // loaded-movie character given (a loaded movie's character is copied for the node), else (null)
    // for the shared empty sprite of the running code's movie, with its timeline at the first frame;
    // a sprite that is not a MovieClip keeps its timeline stopped. Null when the reserved id holds
    // another kind.
    SObject* newSpriteObject(SCharacter* character, bool isMovieClip);
    // The movie's reserved empty sprite (one frame), made on first use; null when the id holds
    // another kind.
    static constexpr int32_t kReservedSpriteId = 65530;
    static SCharacter* reservedSpriteCharacter(ScriptPlayer* movie);
    // The node of a Video that script constructs in content of version 9 or below: placed (off any
    // display list) for the running code's movie's video character kReservedVideoId, which every
    // such Video of the movie shares, defined on first use at the first one's size. Null without a
    // movie, or when the id holds another kind.
    SObject* newSharedVideoNode(int32_t width, int32_t height);
    static constexpr int32_t kReservedVideoId = 0xfff7;
    // The running code's movie's entry of kind 14 under kReservedTextLineId, which lists that its
    // code makes text engine lines, made on first use. False when the id holds another kind; true
    // without a movie.
    bool reserveTextLineCharacter();
    static constexpr int32_t kReservedTextLineId = 0xfff1;

    // ---- construction and frame scripts ----
    void queueConstruction(SObject* node) override;
    void queueConstructionIfScripted(SObject* node) override;
    void queueFrameScript(SObject* node) override;
    void dispatchTimelineRemoval(SObject* node) override;
    void executeQueuedActions() override;
    void movieLoadCompleted(ScriptPlayer* movie) override;
    // Constructs the node's script object (bound or default class; none for other kinds) and, with
    // dispatchAdded, sends it "added" and, on a display list, "addedToStage". A named node becomes
    // the property of that name of its parent's script object. Errors are reported; null then.
    mvmplus::BaseObject* constructScriptObject(SObject* node, bool dispatchAdded);
    // The API class number of the default class of a character kind; 0 for kinds without one.
    static uint32_t defaultClassOfKind(int32_t kind);

    // ---- registered fonts ----
    // The two registries of fonts that scripts registered in a toplevel (selector 0 classic fonts, 1
    // embedded-outline fonts), each from a name to a Font object, in the order of registration; the
    // font character behind an entry is the one its object's class is bound to. Registering a name
    // present in the registry first removes the earlier entry.
    struct RegisteredFont {
        PlayerToplevel* toplevel;
        int32_t selector;
        std::string name;
        mvmplus::BaseObject* font;
    };
    void registerFont(PlayerToplevel* toplevel, int32_t selector, const std::string& name, mvmplus::BaseObject* font);
    // The Font objects of a toplevel's registry in order.
    std::vector<mvmplus::BaseObject*> registeredFonts(PlayerToplevel* toplevel, int32_t selector) const;

    // The movie of the running code's security context, else the player's main movie.
    ScriptPlayer* movieOfRunningCode() const;

    bool gcTrace(tbgc::GC* gc) override;

private:
    struct MovieScope;
    struct OriginScope;
    struct Binding;
    enum class QueueMode { Construct, FrameScripts };

    MovieScope& scopeOf(ScriptPlayer* movie);
    const SecurityOrigin* originOf(const ScriptPlayer* movie) const;
    // The security context whose movie is the movie, or null.
    SecurityContext* securityContextOf(const ScriptPlayer* movie) const;
    OriginScope& scopeOfOrigin(const SecurityOrigin* origin);
    // Makes the Stage of the display list under the movie's root unless it has one.
    void createStage(MovieScope& scope);
    const MovieScope* findScope(const ScriptPlayer* movie) const;
    // Puts the queue in display-list order, each node once, and runs it.
    void runQueue(std::vector<SObject*>& queue, QueueMode mode);
    void runConstructions();
    void reportError(PlayerToplevel* toplevel);
    void broadcastToStages(bool exitFrame);
    // The roots whose script objects were made since the last frame phase, of movies that no Loader
    // loaded (a Loader finishes its content's load itself): each LoaderInfo that script made for one
    // sends "init" and, when the movie's bytes are all in, "complete".
    void finishCompletedRoots();
    // Dispatches the events on the LoaderInfo, reporting an error a listener throws.
    void dispatchLoadEvents(LoaderInfoObject* info, bool init, bool complete);

    PlayerMvmCore* m_core;
    std::vector<OriginScope> m_origins;
    std::vector<std::unique_ptr<MovieScope>> m_movies;
    std::vector<Binding> m_bindings;
    std::vector<mvmplus::ScriptEnv*> m_pendingScripts;
    std::vector<SObject*> m_pendingConstructions;
    std::vector<SObject*> m_pendingFrameScripts;
    std::vector<SObject*> m_completedRoots;
    std::vector<RegisteredFont> m_registeredFonts;
};

} // namespace tapestry

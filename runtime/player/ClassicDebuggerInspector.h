#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/telemetry/PlayerDebugger.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

class ClassicDebuggerInspector;
class CorePlayer;
class ScriptObject;
class SecurityContext;

// What the older model's inspector asks of the room that sees the movies: the running code while the
// player is stopped in it (the chain of action contexts, innermost first, each with its activation
// object and the registers the movie's debug information names at its offset) and the display
// trees of the movies for the hello.
class ClassicDebuggerMovies {
public:
    struct Register {
        std::string name;
        // The register in the frame's window.
        ScriptAtom* slot = nullptr;
        // The register holds one of the function's parameters.
        bool parameter = false;
    };
    struct Frame {
        // The frame's activation object (null: the frame has none).
        ScriptObject* activation = nullptr;
        // The activation object is the player's global object (its registers are not listed).
        bool global = false;
        // The named registers below the frame's register count, in the debug information's order.
        std::vector<Register> registers;
        // The number of parameters the frame's function declares.
        int32_t parameterCount = 0;
    };
    virtual ~ClassicDebuggerMovies() = default;
    // The frame at the depth (0: the innermost) of the code stopped in; false without one.
    virtual bool frameAt(int32_t depth, Frame& out) = 0;
    // The timeline the variables of the code stopped in are looked up from (null: level 0's root
    // clip).
    virtual void* variableTimeline() { return nullptr; }
    // The security context those variables are looked up in: the one of the movie stopped in (null:
    // the root movie's).
    virtual SecurityContext* variableContext() { return nullptr; }
    // Where the code stopped: the movie's index, its current action offset and the line starts
    // around it (the offset and lines -1 for bytecode content); false when no known movie is
    // stopped in.
    virtual bool breakPosition(DebuggerHost::BreakPosition& /*out*/) { return false; }
    // The clips of every movie's display tree, each placed with its target path and its members
    // (the hello).
    virtual void reportDisplayTrees(PlayerDebugger& /*agent*/, ClassicDebuggerInspector& /*inspector*/) { }
};

// The older model's answers to the debugger's inspection commands when the player has no bytecode
// VM core: members of the objects the debugger knows (the object table: an object reported to the
// debugger, kept as a weak handle, named by its debugger id), member changes, watches, the frame
// inquiry over the frames of the code stopped in, the variables and registers of that code (object
// id 0) and the model's values on the wire.
class ClassicDebuggerInspector final : public DebuggerInspector {
public:
    explicit ClassicDebuggerInspector(CorePlayer& player);
    ~ClassicDebuggerInspector() override;
    ClassicDebuggerInspector(const ClassicDebuggerInspector&) = delete;
    ClassicDebuggerInspector& operator=(const ClassicDebuggerInspector&) = delete;

    bool isVm() const override { return false; }
    // Who knows the movies: the frames of the code stopped in and the display trees (none: no
    // frames, no display trees in the hello, and id 0 names only the
    // variables of level 0's root clip).
    void setMovies(ClassicDebuggerMovies* movies) { m_movies = movies; }
    ClassicDebuggerMovies* movies() const { return m_movies; }

    // ---- the object table ----
    void addObject(ScriptObject* object);
    void removeObject(int32_t id);
    // The live object of the id, or null (an id never becomes a pointer of its own).
    ScriptObject* objectWithId(int32_t id) const;
    size_t objectCount() const;
    void clearObjects();
    // The objects of the table that were collected leave it, each reported removed (message 4).
    void reportCollectedObjects(PlayerDebugger& agent);

    // The hello's report of the objects the debugger knows: each one's creation and members (under
    // the squelch rules).
    void reportKnownObjects(PlayerDebugger& agent);

    // ---- the objects made before a connection ----
    // A debug launch keeps, weakly, each object the model makes while no debugger is connected;
    // whenever the list has doubled the collected ones leave it, so it holds about the live ones.
    void addPendingObject(ScriptObject* object);
    // The hello's report of the kept objects still alive: each one's creation, its entry in the
    // table and its members (under the squelch rules); the list is then emptied.
    void reportPendingObjects(PlayerDebugger& agent);
    size_t pendingObjectCount() const;
    // The hello's report of the members of every global object of the security contexts' origins,
    // under the id the debugger knows "_global" by (-2), under the squelch rules.
    void reportGlobalMembers(PlayerDebugger& agent);
    // The values of the object's accessor members, its own and its prototype chain's, each read
    // through its getter and reported as the object's member (while connected and not squelched;
    // the object is then marked as reported).
    void reportAccessorMembers(PlayerDebugger& agent, ScriptObject* object);
    // A clip placed on the display list: it enters the table and is reported with its target path
    // and its members (message 13, then the member reports).
    void reportPlacedClip(PlayerDebugger& agent, ScriptObject* clip, const std::string& targetPath);
    // The member reports of the object's own members (under the squelch rules).
    void reportMembers(PlayerDebugger& agent, ScriptObject* object);
    // A value as the member reports carry it (objects enter the table).
    PlayerDebugger::MemberValue memberValue(ScriptAtom value);

    // A value's text on the wire: a number's radix-10 text, "true" or "false", an object's or a
    // clip's id as text (the object enters the table), else the model's text of the value.
    std::string valueText(ScriptAtom value);

    // A value of the debugger's (type name, value text) in the model (none without the model).
    std::optional<ScriptAtom> parseValue(const std::string& typeName, const std::string& valueText);

    // ---- commands ----
    void getFrame(DataRecorder& out, int32_t depth) override;
    void getMember(DataRecorder& out, uint32_t objectId, const std::string& name, uint32_t flags) override;
    void setMember(
        uint32_t objectId, const std::string& name, const std::string& typeName, const std::string& valueText) override;
    WatchResult setWatch(uint32_t objectId, const std::string& name, uint32_t flags, uint16_t tag) override;

    // ---- watches ----
    // The watch flag a member write tests.
    static constexpr uint16_t kWatchWrite = 2;
    // The watch words of a watched member (false when it is not watched).
    bool watchFlags(const ScriptObject* object, const std::string& name, uint16_t& flags, uint16_t& tag) const;
    // A member was written: a watch whose flags share a bit with the mask (2 for writes) halts the
    // player with reason 2. True when it did.
    bool checkWatch(const ScriptObject* object, const std::string& name, uint16_t mask);

private:
    class Root;
    struct Watch {
        int32_t object = 0;
        std::string name;
        uint16_t flags = 0;
        uint16_t tag = 0;
    };
    void putValue(DataRecorder& out, uint32_t parent, const std::string& name, ScriptAtom value, uint32_t attributes);
    void putMembers(DataRecorder& out, uint32_t parent, ScriptObject* object, uint32_t flags);
    // A clip's listing after its script members: its named children, its display properties ("_x"
    // ...) and "_parent" when it has a parent.
    void putClipMembers(DataRecorder& out, uint32_t parent, void* clip);
    // Reads the member through the model's member read (its getter called as the debugger's own
    // call); false when the read failed (the value stays).
    bool callGetter(ScriptObject* object, const std::string& name, ScriptAtom& value);
    // The frame's records of the frame inquiry (after its header).
    void putFrame(DataRecorder& out, const ClassicDebuggerMovies::Frame& frame);
    // The register of the innermost frame named so (null when none).
    ScriptAtom* currentRegister(const std::string& name);
    // A variable of the code stopped in (false when not found).
    bool findVariable(const std::string& name, ScriptAtom& value);
    Root& root();
    // The model asks of member writes only while watches exist.
    void countWatches();

    CorePlayer& m_player;
    std::unique_ptr<Root> m_root;
    std::vector<Watch> m_watches;
    ClassicDebuggerMovies* m_movies = nullptr;
};

} // namespace tapestry

#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/telemetry/PlayerDebugger.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

class CorePlayer;
class ScriptObject;

// The older model's answers to the debugger's inspection commands when the player has no bytecode
// VM core: members of the objects the debugger knows (the object table: an object reported to the
// debugger, kept as a weak handle, named by its debugger id), member changes, watches, the frame
// inquiry (this player runs no actions, so it has no frames) and the model's values on the wire.
class ClassicDebuggerInspector final : public DebuggerInspector {
public:
    explicit ClassicDebuggerInspector(CorePlayer& player);
    ~ClassicDebuggerInspector() override;
    ClassicDebuggerInspector(const ClassicDebuggerInspector&) = delete;
    ClassicDebuggerInspector& operator=(const ClassicDebuggerInspector&) = delete;

    bool isVm() const override { return false; }

    // ---- the object table ----
    void addObject(ScriptObject* object);
    void removeObject(int32_t id);
    // The live object of the id, or null (an id never becomes a pointer of its own).
    ScriptObject* objectWithId(int32_t id) const;
    size_t objectCount() const;
    void clearObjects();

    // The hello's report of the objects the debugger knows: each one's creation and members (under
    // the squelch rules).
    void reportKnownObjects(PlayerDebugger& agent);
    // The hello's report of the members of every global object of the security contexts' origins,
    // under the id the debugger knows "_global" by (-2), under the squelch rules.
    void reportGlobalMembers(PlayerDebugger& agent);
    // A value as the member reports carry it (objects enter the table).
    PlayerDebugger::MemberValue memberValue(ScriptAtom value);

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
    // Reads the member through the model's member read (its getter called as the debugger's own
    // call); false when the read failed (the value stays).
    bool callGetter(ScriptObject* object, const std::string& name, ScriptAtom& value);
    Root& root();
    // The model asks of member writes only while watches exist.
    void countWatches();

    CorePlayer& m_player;
    std::unique_ptr<Root> m_root;
    std::vector<Watch> m_watches;
};

} // namespace tapestry

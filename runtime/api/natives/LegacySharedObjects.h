#pragma once

#include "runtime/classic/ScriptAtom.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

class ClassicPlayer;
class CorePlayer;
class LegacyNetConnections;
class ScriptObject;
class StringRep16;
struct NativeCallInfo;

// The older model's remote shared objects (class 2106) over rtmp's RemoteSharedObject: getRemote's
// find (203) and create (205), then connect (0) through an older-model NetConnection, send (1),
// close (3), getSize (4), the update rate (5) and clear (6). The object (kind 19) keeps its record as native data
// (the record goes with it) and its data object (kind 20) as its read-only "data" member; members the
// natives store into the data object become pending changes (the model's member-change report). The
// server's events reach the object's "onSync" with the change list, "onStatus" (an error it does not
// take goes to its connection's statuses) and the methods of the handlers it calls, each in the
// object's security context. Each network step sends what is due.
//
// getSize (4) is the size of the object's file image; flush (2) answers only for a local copy.
// Not built: a String persistence (the local copy, refused as a failure).
class LegacySharedObjects final {
public:
    LegacySharedObjects(CorePlayer& player, ClassicPlayer& classic, LegacyNetConnections& connections);
    ~LegacySharedObjects();
    LegacySharedObjects(const LegacySharedObjects&) = delete;
    LegacySharedObjects& operator=(const LegacySharedObjects&) = delete;

    void routine(NativeCallInfo* info);
    void service();
    size_t count() const { return m_records.size(); }

    class Record;
    // An object that goes takes its record off the list.
    void forgetRecord(Record* record);

private:
    friend class Record;
    void coerceArguments(NativeCallInfo* info);
    void find(NativeCallInfo* info);
    void create(NativeCallInfo* info);
    std::optional<std::pair<std::string, std::string>> keyOf(ScriptAtom name, ScriptAtom uri);
    void reportFailure();
    double now() const;
    double framePeriod() const;
    static void reportChange(ScriptObject* object, StringRep16* name);

    CorePlayer& m_player;
    ClassicPlayer& m_classic;
    LegacyNetConnections& m_connections;
    std::vector<Record*> m_records;
};

} // namespace tapestry

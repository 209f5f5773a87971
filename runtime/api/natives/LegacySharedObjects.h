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
class SecurityContext;
class StringRep16;
struct SharedObjectOrigin;
struct SharedObjectPaths;
struct NativeCallInfo;

// The older model's shared objects (class 2106). Local ones: getLocal's find (202) and create (204)
// over the player's shared-object list (its records beside the platform API's), their ".sol" file
// read at creation, flush (2), getSize (4), clear (6) and the whole-site operations. Remote ones over rtmp's
// RemoteSharedObject: getRemote's find (203) and create (205), a String persistence keeping a local ".sor" copy (each
// property's pending state in its flag byte; what the server had not acknowledged is sent again),
// then connect (0) through an older-model NetConnection, send (1), close (3), the update rate (5).
// The object (kind 19) keeps its record as native data and its data object (kind 20) as its
// read-only "data" member; every store into the data object is reported (the model's member-change
// report): a local object becomes dirty, a remote one gets the property pending. The server's events
// reach the object's "onSync" with the change list, "onStatus" (an error it does not take goes to
// its connection's statuses) and the methods of the handlers it calls, each in the object's
// security context. The list's pass (each frame, and with a flush when the movies are reset) sends
// what is due, does requested closes and flushes. Files are written in AMF0 with the object's
// version as data word (0 for a local object), so the platform API reads a local one back.
//
// deleteAll (206) and getDiskUsage (207) answer application content only. A member deleted from a
// remote object's data object is sent as a removal. A store into an object nested in the data
// object is a change of the data member that holds it (classic's ChangeTracking.h): the member is
// sent again whole, and a local object is written again.
class LegacySharedObjects final {
public:
    LegacySharedObjects(CorePlayer& player, ClassicPlayer& classic, LegacyNetConnections& connections);
    // Flushes and takes the model's records off the player's list.
    ~LegacySharedObjects();
    LegacySharedObjects(const LegacySharedObjects&) = delete;
    LegacySharedObjects& operator=(const LegacySharedObjects&) = delete;

    void routine(NativeCallInfo* info);
    size_t count() const { return records().size(); }

    class Record;
    // An object that goes takes its record off the list.
    void forgetRecord(Record* record);

private:
    friend class Record;
    std::vector<Record*> records() const;
    void coerceArguments(NativeCallInfo* info);
    void findLocal(NativeCallInfo* info);
    void createLocal(NativeCallInfo* info);
    void findRemote(NativeCallInfo* info);
    void createRemote(NativeCallInfo* info);
    void siteOperation(NativeCallInfo* info, bool remove);
    Record* registerRecord(ScriptObject* self, const std::string& name, const SharedObjectPaths& paths,
        const SharedObjectOrigin& origin, bool applicationContent, uint16_t flags);
    SharedObjectOrigin originOf(SecurityContext* context) const;
    bool secureAllowed(SecurityContext* context) const;
    void reportFailure();
    double now() const;
    double framePeriod() const;
    static void reportChange(ScriptObject* object, StringRep16* name);

    CorePlayer& m_player;
    ClassicPlayer& m_classic;
    LegacyNetConnections& m_connections;
};

} // namespace tapestry

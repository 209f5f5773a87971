/*
 * Gives a test listener objects of the older model without running a script. The constructor
 * installs them under a global object, a native function turns each broadcast into one line of
 * text, and the line goes to the caller's vector. The native receives only its call info, so a
 * static pointer leads it to that vector, which must therefore outlive the log object.
 */
#pragma once

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContextTable.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace tapestry::test {

// Listener objects of a player's older model: under the global object of a site's security context,
// each named object ("Mouse", "Key", "Stage") gets a broadcastMessage that appends "<object>.<event>"
// to the log (":on" or ":off" after it for a Boolean argument). One log at a time.
class ClassicListenerLog {
public:
    ClassicListenerLog(CorePlayer& player, std::vector<std::string>& log, std::initializer_list<const char*> objects)
    {
        // Set ahead of the early return below, so the pointer is live even when no global object
        // was had and no listener installed.
        s_log = &log;
        SecurityContext* context = player.securityContexts().getContextForUrl("http://listeners.example/m.swf", 8);
        SecurityContextScope scope(player.securityContexts(), context);
        ClassicPlayer* classic = player.classicPlayer();
        ScriptObject* global = classic ? getGlobalObject(*classic, true) : nullptr;
        if (!global)
            return;
        for (const char* name : objects) {
            ScriptObject* object = ScriptObject::newScriptObject(*classic, 0);
            // One native serves all the names; logBroadcast reads this member back from its this
            // object to know which one was called.
            SetMemberByName(object, "logName", stringAtom(*classic, name), 0);
            addNativeFunction(*classic, object, "broadcastMessage", &logBroadcast, 0);
            SetMemberByName(global, name, objectAtom(object), 0);
        }
    }
    ~ClassicListenerLog() { s_log = nullptr; }
    ClassicListenerLog(const ClassicListenerLog&) = delete;
    ClassicListenerLog& operator=(const ClassicListenerLog&) = delete;

private:
    static std::string textOf(ClassicPlayer& player, ScriptAtom value)
    {
        char* chars = scriptAtomToCString(player, value);
        std::string text(chars ? chars : "");
        // The text was copied above, so the buffer can go before returning.
        tbgc::sysFreeIfSet(chars);
        return text;
    }
    static void logBroadcast(NativeCallInfo* info)
    {
        ScriptObject* self = objectOf(info->thisAtom);
        MemberSlot* name = self ? self->findMemberByName("logName") : nullptr;
        // A call without an event name, or on an object without "logName", logs nothing.
        if (!s_log || !name || info->argc < 1)
            return;
        std::string entry = textOf(*info->player, name->value) + "." + textOf(*info->player, info->args[0]);
        if (info->argc > 1)
            entry += scriptAtomToBoolean(*info->player, info->args[1]) ? ":on" : ":off";
        s_log->push_back(entry);
    }

    static inline std::vector<std::string>* s_log = nullptr;
};

} // namespace tapestry::test

/*
 * Stands in for the player's event dispatch by turning the dispatch calls for simple, plain,
 * throttle and full-screen events into a line of text, which `deliver` journals before it runs the
 * target's action. Queries are answered from maps and flags that the test sets beforehand.
 * Uncaught errors bypass the journal and go to two lists of their own.
 */
#pragma once

#include "runtime/player/PlayerEventDispatch.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/BaseObject.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tapestry::test {

// Event dispatch for the player's tests: listener lists the test fills, and a journal of every
// event dispatched ("<type> to <listener name>"). A listener may be given an action that runs when
// it receives an event (to throw, or to change the lists during a broadcast).
class RecordingEventDispatch : public PlayerEventDispatch {
public:
    void snapshotListeners(Listeners list, mvmplus::BaseObject*, mvmplus::RCList<mvmplus::BaseObject>& out) override
    {
        // A list the test never filled is created empty here, so nothing is added. Actions that
        // later change `lists` leave the entries already in `out` alone.
        for (mvmplus::BaseObject* listener : lists[list])
            out.add(listener);
    }
    void dispatchSimpleEvent(mvmplus::BaseObject* target, mvmplus::String* type, bool, bool) override
    {
        deliver(target, textOf(type));
    }
    void dispatchPlainEvent(mvmplus::BaseObject* target, mvmplus::String* type, mvmplus::Atom related) override
    {
        // Recorded before delivery, so the entry is there even if the listener's action throws.
        relatedObjects.push_back(related);
        deliver(target, textOf(type));
    }
    void dispatchThrottleEvent(mvmplus::BaseObject* target, mvmplus::String* state, double) override
    {
        deliver(target, "throttle:" + textOf(state));
    }
    void dispatchFullScreenEvent(mvmplus::BaseObject* stage, bool fullScreen, bool) override
    {
        deliver(stage, fullScreen ? "fullScreen:on" : "fullScreen:off");
    }
    void takeInvalidatingContexts(mvmplus::BaseObject*, std::vector<SecurityContext*>& out) override
    {
        // Replaces whatever `out` held; a second call yields an empty list unless the test refills
        // it.
        out = invalidating;
        invalidating.clear();
    }
    // An object without an entry gets a null context.
    SecurityContext* securityContextOf(mvmplus::BaseObject* object) override { return contexts[object]; }
    bool isOnDisplayList(mvmplus::BaseObject*) override { return true; }
    bool frameLabelIsCurrent(mvmplus::BaseObject* label) override { return currentLabels[label]; }
    bool dispatchUncaughtError(SecurityContext* context, mvmplus::Toplevel*, mvmplus::Atom error) override
    {
        // Both lists grow together, so the same index in each describes one error.
        uncaughtErrors.push_back(error);
        uncaughtContexts.push_back(context);
        if (onUncaughtError)
            onUncaughtError();
        // Read after the callback, which can therefore still change the answer.
        return preventDefault;
    }

    static std::string textOf(mvmplus::String* string)
    {
        if (!string)
            return "(null)";
        // The length is passed on, so text with embedded zero characters is kept whole.
        mvmplus::Utf8StringBuffer bytes(string);
        return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
    }

    std::map<Listeners, std::vector<mvmplus::BaseObject*>> lists;
    std::map<mvmplus::BaseObject*, std::string> names;
    std::map<mvmplus::BaseObject*, std::function<void()>> actions;
    std::map<mvmplus::BaseObject*, SecurityContext*> contexts;
    std::map<mvmplus::BaseObject*, bool> currentLabels;
    std::vector<SecurityContext*> invalidating;
    std::vector<std::string> journal;
    std::vector<mvmplus::Atom> relatedObjects;
    std::vector<mvmplus::Atom> uncaughtErrors;
    std::vector<SecurityContext*> uncaughtContexts;
    std::function<void()> onUncaughtError;
    bool preventDefault = false;

private:
    void deliver(mvmplus::BaseObject* target, const std::string& type)
    {
        // Journaled first, so a throwing action still leaves its line. A "resize" event to a
        // listener named "a" gives "resize to a"; an unnamed target leaves the end blank.
        journal.push_back(type + " to " + names[target]);
        auto action = actions.find(target);
        // An empty function is skipped, since calling one would throw.
        if (action != actions.end() && action->second)
            action->second();
    }
};

} // namespace tapestry::test
